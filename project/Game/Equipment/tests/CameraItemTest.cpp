/*
 * Checks a camera item from the control press to the finished JPEG, and the image conversion on
 * its own. The fixture's Frame writes one input state and runs ProcessControls, which asks the
 * fake capture for a bitmap. The test writes that bitmap itself and marks the capture done, and a
 * later Frame converts it. Screenshots go to a temporary folder through the shared path manager.
 */
#include "Game/Equipment/Item/CameraItem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/ImageConvert.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Settings/KeyMap.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace NCameraItemTest
{
// A character that takes every act and remembers them.
class CPosingCharacter final : public CCharacter
{
public:
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        acts.push_back(act.c_str());
        return true;
    }
    std::vector<std::string> acts;
};

// Captures named frames into files the test writes itself.
class CFileCapture final : public IPhotoCapture
{
public:
    void Request(const std::string& fileName) override { requested.push_back(fileName); }
    bool IsDone() const override { return done; }
    std::string GetFileName() const override { return requested.empty() ? std::string() : requested.back(); }
    std::vector<std::string> requested;
    // The test sets this once it has written the file, so it decides when a capture completes.
    bool done = false;
};

// Returns false when the bitmap cannot be allocated or saved; the image is released whether or not
// the save worked.
bool WriteBitmap(const std::string& path, int width, int height)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (!bitmap)
        return false;
    RGBQUAD colour{40, 120, 200, 0};
    FreeImage_FillBackground(bitmap, &colour, 0);
    const bool saved = FreeImage_Save(FIF_BMP, bitmap, path.c_str(), 0);
    FreeImage_Unload(bitmap);
    return saved;
}

class CameraItemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        paths.SetDirectory(CPathManager::KeyOf("ScreenshotsDirectory"), folder.Path() + "/");
        CPathManager::SetInstance(&paths);
        controls.SetEnabled(true);
        camera.Setup(0, CPropertyContainer());
        camera.SetCapture(&capture);
        // The pending flag is static and would otherwise carry over from one test to the next.
        CCameraItem::SetPhotoPending(false);
    }
    void TearDown() override
    {
        CCameraItem::SetPhotoPending(false);
        // The manager belongs to the fixture, so the shared pointer is cleared before it goes.
        CPathManager::SetInstance(nullptr);
    }
    // One frame with the raise control pressed now, or not.
    void Frame(bool raise, const CCameraItem::SPose& pose, float dt)
    {
        Input::SActionState& state = *controls.GetActionState(NKeyMap::ACTION_RAISE_WEAPON, 0);
        ++frame;
        // The frame number moves on at each call and firstFrame equals it while pressed, so
        // consecutive raise frames read as separate presses, not one long hold.
        state.updateFrame = frame;
        state.pressed = raise;
        state.firstFrame = raise ? frame : 0;
        state.value = raise ? 1.0f : 0.0f;
        camera.ProcessControls(&holder, &controls, pose, dt);
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    Input::CInputActionMap controls{nullptr, "camera", 64};
    CPosingCharacter holder;
    CFileCapture capture;
    CCameraItem camera;
    uint32_t frame = 10;
    // In this pose a press can take a photo; in the lowered one it raises the item.
    const CCameraItem::SPose idle{true, true};
    const CCameraItem::SPose lowered{false, false};
};
} // namespace NCameraItemTest

using namespace NCameraItemTest;

TEST_F(CameraItemTest, PhotosAreNumberedFromOneAndWrapAfter999)
{
    Frame(true, idle, 0.016f);
    ASSERT_EQ(capture.requested.size(), 1u);
    const std::string first = std::filesystem::path(capture.requested[0]).filename().string();
    // The timestamp varies, so only the length and the tail are compared. The tail starts at 13,
    // after six date digits, an underscore and six time digits.
    EXPECT_EQ(first.size(), std::string("YYMMDD_hhmmss_001.bmp").size());
    EXPECT_EQ(first.substr(13), "_001.bmp");
    EXPECT_TRUE(CCameraItem::IsPhotoPending());
    // One photo is already taken, so these 998 presses reach number 999. The capture never reports
    // done here, so a pending photo does not hold up the next.
    for (int i = 2; i <= 999; ++i)
        Frame(true, idle, 0.016f);
    EXPECT_EQ(camera.GetPhotoNumber(), 999);
    Frame(true, idle, 0.016f);
    EXPECT_EQ(camera.GetPhotoNumber(), 1);
    EXPECT_EQ(CCameraItem::PhotoFileName(2026, 3, 7, 9, 5, 4, 12), "260307_090504_012.bmp");
}

TEST_F(CameraItemTest, APressSoonAfterRaisingTakesNoPhoto)
{
    Frame(true, lowered, 0.016f);
    ASSERT_EQ(holder.acts.size(), 1u);
    EXPECT_EQ(holder.acts[0], "UB_ACT_RAISE_ITEM");
    // The cooldown runs only in the idle use pose.
    Frame(false, {true, false}, 1.0f);
    // Idle time adds up to 0.5, 0.7 and 0.9 seconds over these frames: the first press is refused,
    // the last accepted. The 1.0 second before them would have been enough had it counted.
    Frame(true, idle, 0.5f);
    EXPECT_TRUE(capture.requested.empty());
    Frame(false, idle, 0.2f);
    Frame(true, idle, 0.2f);
    EXPECT_EQ(capture.requested.size(), 1u);
    EXPECT_EQ(holder.acts.back(), "UB_ACT_USE");
}

TEST_F(CameraItemTest, FramingIsNarrowerOnWideDisplays)
{
    struct SCase
    {
        float x, y, aspect;
        bool inFrame;
    };
    // A point 0.85 across is inside at 4:3 but outside at 16:9, where 0.65 still fits.
    const SCase cases[] = {
        {0.85f, 0.0f, 4.0f / 3.0f, true},   {0.85f, 0.0f, 16.0f / 9.0f, false},
        {0.65f, 0.85f, 16.0f / 9.0f, true}, {0.0f, 0.9f, 4.0f / 3.0f, false},
        {0.0f, -0.89f, 1.5f, true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(camera.IsInFrame(c.x, c.y, c.aspect), c.inFrame) << c.x << " " << c.y << " " << c.aspect;
}

TEST_F(CameraItemTest, ACompletedPhotoBecomesAJpegOfThePhotoSize)
{
    Frame(true, idle, 0.016f);
    ASSERT_EQ(capture.requested.size(), 1u);
    const std::string bitmap = capture.requested[0];
    // The fake capture only records a name, so the test supplies the file. Its 1024 by 768 has the
    // same 4:3 shape as the 640 by 480 result.
    ASSERT_TRUE(WriteBitmap(bitmap, 1024, 768));
    // Not done yet: nothing happens.
    Frame(false, idle, 0.016f);
    EXPECT_TRUE(std::filesystem::exists(bitmap));
    capture.done = true;
    Frame(false, idle, 0.016f);
    EXPECT_FALSE(CCameraItem::IsPhotoPending());
    EXPECT_FALSE(std::filesystem::exists(bitmap));
    const std::string jpeg = std::filesystem::path(bitmap).replace_extension(".jpg").string();
    // The type is read from the file's contents, so a bitmap merely renamed to .jpg would fail.
    ASSERT_EQ(FreeImage_GetFileType(jpeg.c_str(), 0), FIF_JPEG);
    FIBITMAP* read = FreeImage_Load(FIF_JPEG, jpeg.c_str(), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(read), 640u);
    EXPECT_EQ(FreeImage_GetHeight(read), 480u);
    FreeImage_Unload(read);
}

TEST_F(CameraItemTest, AFailedConversionKeepsTheBitmapAndClearsThePhoto)
{
    NTest::CDiagnostics diagnostics;
    Frame(true, idle, 0.016f);
    const std::string bitmap = capture.requested.at(0);
    {
        std::FILE* file = std::fopen(bitmap.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The BM signature marks the file as a bitmap, so the failure comes at loading and not at
        // format detection.
        std::fputs("BM not really", file);
        std::fclose(file);
    }
    capture.done = true;
    Frame(false, idle, 0.016f);
    EXPECT_FALSE(CCameraItem::IsPhotoPending());
    EXPECT_TRUE(std::filesystem::exists(bitmap));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(bitmap).replace_extension(".jpg")));
    EXPECT_NE(diagnostics.Text().find("Unable to load source bitmap"), std::string::npos)
        << diagnostics.Text();
}

TEST(ImageConvertTest, RefusesWhatItCannotReadOrWrite)
{
    NTest::CTempFolder folder;
    const std::string bitmap = folder / "in.bmp";
    ASSERT_TRUE(WriteBitmap(bitmap, 32, 16));
    const std::string junk = folder / "junk.qqq";
    {
        std::FILE* file = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("nothing an image reader knows", file);
        std::fclose(file);
    }
    struct SCase
    {
        std::string source, destination, message;
    };
    // Each row stops at a different step: recognising the source, finding a writer for the
    // destination's extension, and loading the source.
    const SCase cases[] = {
        {junk, folder / "out.jpg", "Unknown input format"},
        {bitmap, folder / "out.zzz", "Unknown output format"},
        {folder / "missing.bmp", folder / "out.jpg", "Unable to load source bitmap"},
    };
    for (const SCase& c : cases)
    {
        // Made anew for each row, so a message from an earlier row cannot satisfy this one.
        NTest::CDiagnostics diagnostics;
        EXPECT_FALSE(ConvertImageFile(c.source, c.destination, 16, 8)) << c.message;
        EXPECT_NE(diagnostics.Text().find(c.message), std::string::npos) << diagnostics.Text();
        EXPECT_FALSE(std::filesystem::exists(c.destination)) << c.message;
    }
    // Without a size the picture keeps its own.
    ASSERT_TRUE(ConvertImageFile(bitmap, folder / "same.jpg", 0, 480));
    FIBITMAP* read = FreeImage_Load(FIF_JPEG, (folder / "same.jpg").c_str(), 0);
    ASSERT_NE(read, nullptr);
    // A zero width leaves the source's 32 in place even though a height of 480 is given.
    EXPECT_EQ(FreeImage_GetWidth(read), 32u);
    FreeImage_Unload(read);
}
