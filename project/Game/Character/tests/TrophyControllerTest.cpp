/*
 * Tests the trophy photo controller against a fake world that returns fixed values and records the
 * calls it gets. The controller asks that world for the camera, the capture, texts and folders, so
 * a test sets the fake's fields, calls the controller and reads both back. The fixture puts the
 * screenshot folder in a temporary home and feeds input by writing action states directly. Covered
 * are loading settings, photo size and name, the steps from capture to preview to upload, and the
 * orbiting camera.
 */
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Character/CharacterController.h"
#include "Game/Gui/GuiImage.h"
#include "GameSystem/Input/InputActionMap.h"
#include "TestSupport/TempHome.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace NTrophyControllerTest
{
using namespace NCharacterSystem;

constexpr float kTrophyTestPi = std::numbers::pi_v<float>;

uint32_t Key(const char* name) { return MakeKeyFromString(name); }

// The game as the camera sees it: a flat ground, a fixed clock, a capture
// that writes a plain picture, and a record of what it was asked.
class CFakeTrophyWorld final : public ITrophyPhotoWorld
{
public:
    // With 0.1 seconds per frame, a loop of 30 frames stands for 3 seconds, enough for the orbit
    // values to reach their limits.
    float GetFrameTime() const override { return 0.1f; }
    float GetTerrainHeight(const CVector3f&) const override { return ground; }
    CMatrix4f GetCameraTransform() const override { return camera; }
    // What the controller sets is what it reads back next, so the camera field always shows the
    // result of the last orbit.
    void SetCameraTransform(const CMatrix4f& transform) override { camera = transform; }
    void PlayEffect(int32_t effectId, const CMatrix4f&) override { effects.push_back(effectId); }
    void FlashScreen(const CVector3f&, float level, float speed) override
    {
        flashLevel = level;
        flashSpeed = speed;
    }
    void RequestCapture() override { ++captureRequests; }
    bool IsCaptureDone() const override { return captureDone; }
    bool ShowCapture(CGuiImage&) override { return captureDone; }
    void DropCapture() override { ++drops; }
    // Writes a real bitmap file, because the confirm test expects a JPEG in the folder afterwards
    // and needs an image that can be read. The bitmap is released whether or not saving worked.
    bool SaveCapture(const std::string& path) override
    {
        FIBITMAP* bitmap = FreeImage_Allocate(64, 36, 24);
        if (!bitmap)
            return false;
        RGBQUAD colour{40, 120, 200, 0};
        FreeImage_FillBackground(bitmap, &colour, 0);
        const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0) != 0;
        FreeImage_Unload(bitmap);
        return saved;
    }
    void GetBackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = backWidth;
        height = backHeight;
    }
    std::string GetScreenshotFolder() const override { return folder; }
    std::string GetText(const std::string& key) const override
    {
        for (const auto& [from, to] : texts)
            if (from == key)
                return to;
        // An unknown key comes back unchanged. The name test without a reserve text depends on
        // this case and expects "Unknown reserve".
        return key;
    }
    int32_t GetReserveNumber() const override { return 2; }
    void GetLocalTime(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute) const override
    {
        // Month, day, hour and minute have one digit each, so the zero padding shows in the file
        // name: 9 and 5 become "0905".
        year = 2026, month = 3, day = 7, hour = 9, minute = 5;
    }
    bool UploadPhoto(const std::string& path, int32_t animalId) override
    {
        uploads.emplace_back(path, animalId);
        return true;
    }
    void LeaveTrophyShot() override { ++leaves; }

    float ground = 10.0f;
    CMatrix4f camera;
    std::vector<int32_t> effects;
    float flashLevel = 0.0f;
    float flashSpeed = 0.0f;
    int32_t captureRequests = 0;
    bool captureDone = false;
    int32_t drops = 0;
    int32_t backWidth = 1280;
    int32_t backHeight = 720;
    std::string folder;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, int32_t>> uploads;
    int32_t leaves = 0;
};

class TrophyControllerTest : public testing::Test
{
protected:
    // The folder must exist before a photo is saved. The map and its actions are enabled here, so
    // a test only has to set the state of an action.
    TrophyControllerTest() : m_actions(nullptr, "trophy_test", 94)
    {
        m_world->folder = m_home / "Pictures/theTervok/Screenshots/";
        std::filesystem::create_directories(m_world->folder);
        m_controller.SetWorld(m_world);
        m_actions.SetEnabled(true);
        m_actions.EnableAllActions();
    }

    // Simulates a held key without a device by writing the action's state. The pointer is used
    // unchecked, so the action number must exist in the map. The state stays held over later
    // frames until Release clears both fields.
    void Hold(uint32_t action, float value = 1.0f)
    {
        Input::SActionState& state = *m_actions.GetActionState(action, -1);
        state.firstFrame = 1;
        state.value = value;
    }
    void Release(uint32_t action)
    {
        Input::SActionState& state = *m_actions.GetActionState(action, -1);
        state.firstFrame = 0;
        state.value = 0.0f;
    }
    // Returns bare file names in whatever order the directory gives them, so compare the order
    // only when there is a single file.
    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_world->folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Declared first and so destroyed last: the temporary home outlasts the world and the
    // controller that use its folder.
    NTest::CTempHome m_home;
    std::shared_ptr<CFakeTrophyWorld> m_world = std::make_shared<CFakeTrophyWorld>();
    CTrophyController m_controller;
    Input::CInputActionMap m_actions;
};

TEST_F(TrophyControllerTest, LoadReadsDegreesAndReplacesTheEffects)
{
    EXPECT_FALSE(m_controller.GetPreview().IsVisible()) << "the preview starts hidden";
    CPropertyContainer section;
    section.SetFloat(Key("MinPitch"), -60.0f);
    section.SetFloat(Key("MinDistance"), 2.5f);
    section.SetInt(Key("MaxPhotoWidth"), 1600);
    section.SetInt(Key("ShootEffectId"), 40);
    m_controller.Load(section);
    // Settings are in degrees and the controller keeps radians: -60 * pi / 180 is about -1.047.
    EXPECT_NEAR(m_controller.GetMinPitch(), -60.0f * kTrophyTestPi / 180.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m_controller.GetMaxPitch(), 0.0f) << "an absent max pitch is 0 degrees";
    EXPECT_FLOAT_EQ(m_controller.GetMinDistance(), 2.5f);
    EXPECT_FLOAT_EQ(m_controller.GetMaxDistance(), 15.0f);
    EXPECT_EQ(m_controller.GetMaxPhotoWidth(), 1600);
    EXPECT_EQ(m_controller.GetShootEffectId(), 40);
    EXPECT_EQ(m_controller.GetDiscardEffectId(), 18);

    // An empty section restores the defaults instead of keeping earlier values. The minimum pitch
    // returns to -90 degrees, which is -pi / 2, and the effect from 40 to 17.
    m_controller.Load(CPropertyContainer());
    EXPECT_NEAR(m_controller.GetMinPitch(), -kTrophyTestPi / 2.0f, 1e-6f) << "the defaults replace the last load";
    EXPECT_EQ(m_controller.GetShootEffectId(), 17);
}

TEST_F(TrophyControllerTest, PhotoSizeShrinksOnlyWideBackBuffers)
{
    struct SCase
    {
        int32_t width, height, photoWidth, photoHeight;
    };
    for (const SCase& c : {SCase{2560, 1440, 1920, 1080}, SCase{1280, 720, 0, 0}, SCase{1920, 1200, 0, 0},
                           SCase{3840, 2160, 1920, 1080}})
    {
        m_world->backWidth = c.width;
        m_world->backHeight = c.height;
        // Starts at -1 so that an output left unwritten cannot pass for the expected 0.
        int32_t width = -1, height = -1;
        m_controller.GetPhotoSize(width, height);
        EXPECT_EQ(width, c.photoWidth) << c.width;
        EXPECT_EQ(height, c.photoHeight) << c.width;
    }
}

// Cleaning replaces characters one for one: separators and colons become "_", and so does a dot
// that follows a dot already written. "../../etc" turns into ".__.__etc", and four dots into
// "._._". For the score, the word in front of the space is dropped, so "Score 152/3" leaves
// "152_3"; an empty text gives "No score".
TEST_F(TrophyControllerTest, PhotoNamesStayInsideTheScreenshotFolder)
{
    struct SCase
    {
        const char* trophyText;
        const char* reserveText;
        const char* expectedName;
    };
    const SCase cases[] = {
        {"", "Green Valley", "2026-03-07 0905 - Green Valley -  (No score).bmp"},
        {"Score 152/3", nullptr, "2026-03-07 0905 - Unknown reserve -  (152_3).bmp"},
        {"..\\x:y", "../../etc", "2026-03-07 0905 - .__.__etc -  (.__x_y).bmp"},
        {"a ..../../passwd", "Lake", "2026-03-07 0905 - Lake -  (._.__.__passwd).bmp"},
    };
    for (const SCase& c : cases)
    {
        m_world->texts.clear();
        if (c.reserveText)
            m_world->texts.emplace_back("[tvk_reserve_2]", c.reserveText);
        m_controller.SetTrophyText(c.trophyText);
        const std::filesystem::path name(m_controller.BuildPhotoName());
        EXPECT_EQ(name.filename().string(), c.expectedName) << c.trophyText;
        // The folder string ends in a slash, so its parent_path is the folder itself. A separator
        // left in the name would make the photo's parent path differ.
        EXPECT_EQ(name.parent_path(), std::filesystem::path(m_world->folder).parent_path()) << c.trophyText;
    }
    m_controller.SetTrophyText(std::string(200, 'x'));
    const std::string name = std::filesystem::path(m_controller.BuildPhotoName()).filename().string();
    EXPECT_NE(name.find(" (" + std::string(64, 'x') + ").bmp"), std::string::npos) << "cut at 64";
    EXPECT_EQ(CTrophyController::CleanNamePart("Élan 1/2"), "Élan 1_2") << "letters of other alphabets stay";
}

// The effect plays on both calls, but the capture is requested once. The preview appears only when
// CheckCapture finds the capture done; until then the controller keeps waiting.
TEST_F(TrophyControllerTest, TakePhotoFlashesAndCapturesOnceUntilShown)
{
    m_controller.TakePhoto();
    m_controller.TakePhoto();
    EXPECT_EQ(m_world->effects, (std::vector<int32_t>{17, 17}));
    EXPECT_FLOAT_EQ(m_world->flashLevel, 0.6f);
    EXPECT_FLOAT_EQ(m_world->flashSpeed, 0.4f);
    EXPECT_EQ(m_world->captureRequests, 1) << "a capture under way is not asked again";
    m_controller.CheckCapture();
    EXPECT_TRUE(m_controller.IsCapturing());
    EXPECT_FALSE(m_controller.GetPreview().IsVisible());
    m_world->captureDone = true;
    m_controller.CheckCapture();
    EXPECT_FALSE(m_controller.IsCapturing());
    EXPECT_TRUE(m_controller.GetPreview().IsVisible());
    m_controller.DiscardPhoto();
    EXPECT_FALSE(m_controller.GetPreview().IsVisible());
    EXPECT_EQ(m_world->drops, 1);
}

// The world saves a bitmap, yet just one JPEG may remain, so the intermediate file has to be
// removed. Confirming also releases the animal and clears the target.
TEST_F(TrophyControllerTest, ConfirmedPhotoLeavesOneJpegAndUploadsIt)
{
    auto animal = std::make_shared<CAnimalCharacter>();
    m_controller.SetTarget(animal);
    m_controller.SetTrophyText("Score 140");
    EXPECT_TRUE(m_controller.ConfirmPhoto());
    const std::vector<std::string> files = FolderFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".jpg");
    ASSERT_EQ(m_world->uploads.size(), 1u);
    EXPECT_EQ(m_world->uploads[0].second, 0) << "a body without a population record";
    EXPECT_EQ(m_world->leaves, 1) << "confirming leaves the trophy shot";
    EXPECT_TRUE(animal->GetAI().releasedByTrophyShot);
    EXPECT_EQ(m_controller.GetTarget(), nullptr);

    // Failing to save still leaves the trophy shot, so the count rises to 2 and the player is not
    // stuck in it.
    m_world->folder.clear();
    EXPECT_FALSE(m_controller.ConfirmPhoto()) << "no folder, no photo";
    EXPECT_EQ(m_world->leaves, 2);
}

TEST_F(TrophyControllerTest, OrbitClampsAndZoomsOneStepPerFrame)
{
    auto animal = std::make_shared<CAnimalCharacter>();
    m_controller.SetTarget(animal);
    m_controller.Load(CPropertyContainer());
    m_controller.Activate(animal->GetBase());
    EXPECT_FLOAT_EQ(m_controller.GetPitch(), -45.0f) << "a plain number until the orbit clamps it";
    EXPECT_FLOAT_EQ(m_controller.GetDistance(), 2.0f);

    m_controller.Orbit(m_actions);
    // The limits are in radians, so the starting value of -45 is far below -pi / 2 and is clamped
    // to it. That is a view straight down: the eye is at ground height 10 plus distance 2, which
    // is 12.
    EXPECT_NEAR(m_controller.GetPitch(), -kTrophyTestPi / 2.0f, 1e-6f);
    const CVector3f eye = m_world->camera.GetTranslation();
    EXPECT_NEAR(eye.y, m_world->ground + 2.0f, 1e-4f) << "straight above the ground under the animal";

    m_controller.Load([] {
        CPropertyContainer section;
        section.SetFloat(Key("ZoomSpeed"), 1.0f);
        return section;
    }());
    m_controller.Activate(animal->GetBase());
    m_controller.Orbit(m_actions);
    Hold(31);
    Hold(33);
    m_controller.Orbit(m_actions);
    // The distance drops from 2 to 1, a full step of ZoomSpeed in one frame. Neither the frame
    // time of 0.1 nor the second held key changes the size of the step.
    EXPECT_FLOAT_EQ(m_controller.GetDistance(), 1.0f) << "two zoom keys zoom as one";
    Release(31);
    Release(33);
    Hold(32);
    for (int frame = 0; frame < 30; ++frame)
        m_controller.Orbit(m_actions);
    // Thirty steps of 1 would lead from 1 to 31, but the default maximum distance stops the zoom
    // at 15.
    EXPECT_FLOAT_EQ(m_controller.GetDistance(), 15.0f);

    Hold(92, 1.0f);
    for (int frame = 0; frame < 30; ++frame)
        m_controller.Orbit(m_actions);
    EXPECT_FLOAT_EQ(m_controller.GetHeightOffset(), 1.0f) << "held at the max height";

    m_controller.Deactivate(animal->GetBase());
    EXPECT_EQ(m_controller.GetTarget(), nullptr);
    // Taken after Deactivate has cleared the target, so any change made by the next orbit call
    // would show.
    const CMatrix4f before = m_world->camera;
    m_controller.Orbit(m_actions);
    EXPECT_EQ(m_world->camera, before) << "no target, no orbit";
}
} // namespace NTrophyControllerTest
