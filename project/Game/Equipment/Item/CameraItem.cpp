/*
 * Runs the hand-held photo camera, from raising and zooming to a finished picture with a list of
 * the animals in it. A photo spans several calls of ProcessControls: one requests the capture and
 * raises the pending flag, and a later one finds it done in CompletePhoto, which converts the
 * bitmap, collects the animals in view and queues a snapshot for the online service. The pose and
 * the capture are passed in through SPose and IPhotoCapture, which keeps this sequence apart from
 * the character and the renderer. The pending flag and the photo size are shared by all cameras.
 */
#include "Game/Equipment/Item/CameraItem.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/Binoculars.h"
#include "Game/Equipment/Item/ImageConvert.h"
#include "Game/Player/Player.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmEventLists.h"
#include "System/Weather.h"
#include "platform/System/FileSystem.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace
{
uint32_t CameraKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr uint32_t kCameraZoomIn = 31;
constexpr uint32_t kCameraZoomOut = 32;
constexpr uint32_t kCameraZoomIn2 = 33;
constexpr uint32_t kCameraZoomOut2 = 34;

// Shared by every camera: one photo is processed at a time.
bool g_photoPending = false;
// Each camera's ReadSettings writes into these, so the settings read last decide the size for all
// of them.
int32_t g_photoWidth = 640;
int32_t g_photoHeight = 480;

class CRendererCapture final : public IPhotoCapture
{
public:
    void Request(const std::string& fileName) override
    {
        if (NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance())
            engine->RequestFrameCapture(fileName.c_str());
    }
    bool IsDone() const override
    {
        const NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
        // Without an engine a capture is never done, and a pending photo goes on waiting.
        return engine && engine->IsFrameCaptureDone();
    }
    std::string GetFileName() const override
    {
        const NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
        // An empty name tells CompletePhoto that there is no picture to work on.
        return engine ? engine->GetFrameCaptureFileName() : std::string();
    }
};

CRendererCapture& RendererCapture()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static CRendererCapture capture;
    return capture;
}
} // namespace

bool CCameraItem::IsPhotoPending() { return g_photoPending; }
void CCameraItem::SetPhotoPending(bool pending) { g_photoPending = pending; }
int32_t CCameraItem::GetPhotoWidth() { return g_photoWidth; }
int32_t CCameraItem::GetPhotoHeight() { return g_photoHeight; }

// A capture set on the item takes the place of the renderer's.
IPhotoCapture& CCameraItem::Capture() const { return m_capture ? *m_capture : RendererCapture(); }

void CCameraItem::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CCameraItem::ReadSettings(const CPropertyContainer& settings)
{
    SetHolder(nullptr);
    std::string text;
    if (settings.GetString(CameraKey("model"), text) && !text.empty())
        CreateModel(text);
    text.clear();
    if (settings.GetString(CameraKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    int32_t hand = 0;
    settings.GetInt(CameraKey("attach_hand"), hand);
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    // Without this group m_zoom keeps the values it was built with.
    if (settings.Contains(CameraKey("zoom_settings")))
        ReadZoomSettings(settings.GetChild(CameraKey("zoom_settings")), m_zoom);
    settings.GetInt(CameraKey("shoot_effect_id"), m_shootEffect);
    settings.GetInt(CameraKey("no_pics_effect_id"), m_noPicturesEffect);
    settings.GetInt(CameraKey("screenshot_width"), g_photoWidth);
    settings.GetInt(CameraKey("screenshot_height"), g_photoHeight);
    SetTransform(Transform());
}

void CCameraItem::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    m_equipAttachPoint = attachPoint;
    SetEnabled(true);
    SetModelVisible(true);
}

void CCameraItem::Unequip(int32_t attachPoint)
{
    m_equipAttachPoint = attachPoint;
    CItem::Unequip(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
}

bool CCameraItem::IsZooming(bool& usesOverlay) const
{
    // Set whatever the answer is, so it means something only when the result is true.
    usesOverlay = true;
    const CGameCharacter* holder = GetHolder();
    return holder && holder->IsUsingOptics();
}

bool CCameraItem::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    // An enabled camera keeps the visibility that Equip gave it; following the holder goes on in
    // both cases.
    if (!IsEnabled())
        SetModelVisible(showWhenDisabled);
    FollowHolder();
    return true;
}

void CCameraItem::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    const auto* human = dynamic_cast<const CCharacter*>(character);
    SPose pose;
    // For anything but a human the pose keeps its defaults, yet ProcessControls still runs, so a
    // pending photo can be completed.
    if (human)
    {
        pose.inUsePose = human->IsInUsePose(false);
        pose.idleUsePose = human->IsInUsePoseIdle(true);
    }
    ProcessControls(character, inputMap, pose, OpticsFrameTime());
}

void CCameraItem::ProcessControls(CGameCharacter* character, Input::CInputActionMap* inputMap,
                                  const SPose& pose, float dt)
{
    // Comes before the input and regardless of the pose, so lowering the camera does not hold up a
    // photo. A capture requested further down is looked at in the next call at the earliest.
    CompletePhoto();
    // Time counts only in the idle use pose, so the raising movement does not use up the wait.
    // Stopping at exactly 0 is what lets the test below compare with == 0.0f.
    if (pose.idleUsePose)
        m_raiseCooldown = std::max(0.0f, m_raiseCooldown - dt);
    // One action does two things: it raises a lowered camera and takes the picture with a raised
    // one.
    if (character && ActionWentDown(inputMap, NKeyMap::ACTION_RAISE_WEAPON))
    {
        if (!pose.inUsePose)
        {
            character->DoAct(NAnimationVocabulary::UB_ACT_RAISE_ITEM);
            m_raiseCooldown = kRaiseCooldown;
        }
        else if (pose.idleUsePose && m_raiseCooldown == 0.0f)
        {
            const int32_t count = GetCount();
            // A count of -1 also allows a picture, so it works as an unlimited supply; 0 leads to
            // the effect for no pictures.
            if (count >= 1 || count == -1)
            {
                // Starts again at 1 after the highest number. The file name carries the time as
                // well, which tells pictures with the same number apart.
                m_photoNumber = m_photoNumber >= kMaxPhotoNumber ? 1 : m_photoNumber + 1;
                RequestScreenshot();
                character->DoAct(NAnimationVocabulary::UB_ACT_USE);
                PlayEffectAtCamera(m_shootEffect);
                g_photoPending = true;
            }
            else
                PlayEffectAtCamera(m_noPicturesEffect);
        }
    }
    // The pose was read before the raise above, so a raise begun in this call does not yet count
    // as raised here.
    if (character && pose.inUsePose && ActionWentDown(inputMap, NKeyMap::ACTION_LOWER_WEAPON))
        character->DoAct(NAnimationVocabulary::UB_ACT_LOWER_ITEM);
    if (pose.inUsePose)
    {
        if (ActionHeld(inputMap, kCameraZoomIn) || ActionHeld(inputMap, kCameraZoomIn2))
            m_zoom.ZoomIn(dt);
        if (ActionHeld(inputMap, kCameraZoomOut) || ActionHeld(inputMap, kCameraZoomOut2))
            m_zoom.ZoomOut(dt);
    }
}

void CCameraItem::PlayEffectAtCamera(int32_t id) const
{
    if (CEffectSystem* effects = CEffectSystem::GetInstance())
        effects->PlayEffect(id, &Transform());
}

std::string CCameraItem::PhotoFileName(int year, int month, int day, int hour, int minute, int second,
                                       int32_t number)
{
    char name[64];
    // 7 March 2024, 09:05:02, with number 12 becomes 240307_090502_012.bmp. Year first and padded
    // with zeros, the names sort by time within a century.
    std::snprintf(name, sizeof name, "%02i%02i%02i_%02i%02i%02i_%03i.bmp", year % 100, month, day, hour,
                  minute, second, number);
    return name;
}

void CCameraItem::RequestScreenshot()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string folder =
        paths ? paths->GetDirectory(CPathManager::KeyOf("ScreenshotsDirectory")) : std::string();
    // With no path manager or no screenshot folder, no capture is requested.
    if (folder.empty())
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's own structure, where plain localtime would return a shared one.
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
    const std::string name = PhotoFileName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                           local.tm_hour, local.tm_min, local.tm_sec, m_photoNumber);
    // Folder and name are joined as they are, so the folder has to end in a separator.
    Capture().Request(NPlatform::NormalizePath(folder + name));
}

bool CCameraItem::IsInFrame(float x, float y, float aspect) const
{
    // Wider than 3:2: the wide limits.
    const bool wide = aspect * 2.0f > 3.0f;
    // 16:9 gives 3.56 and takes the wide pair, 4:3 gives 2.67 and takes the other; exactly 3:2 is
    // not wide. Indices 0 and 1 are the normal limits, 2 and 3 the wide ones, with the horizontal
    // limit first.
    const float horizontal = wide ? m_frameLimits[2] : m_frameLimits[0];
    const float vertical = wide ? m_frameLimits[3] : m_frameLimits[1];
    return std::fabs(x) < horizontal && std::fabs(y) < vertical;
}

bool CCameraItem::IsAnimalInFrame(const NGraphicsEngine::CCamera& camera,
                                  const CAnimalCharacter& animal) const
{
    const NCharacterSystem::CCharacterBase* base = animal.GetCharacterBase();
    if (!base)
        return false;
    int bone = 0;
    // A skeleton without this bone gives a negative index, which is raised to bone 0.
    if (const auto& skeleton = base->GetSkeleton())
        bone = std::max(skeleton->FindBoneIndex("Spine"), 0);
    // A single bone stands for the whole animal: a head inside the frame does not count while this
    // point is outside.
    const CVector3f at = base->GetBoneWorldTransform(bone).GetTranslation();
    const CMatrix4f& m = camera.viewProjection;
    // Row vector times matrix, with an implied fourth component of 1. The depth column is left out
    // because no distance limit is tested.
    const float x = at.x * m.m[0][0] + at.y * m.m[1][0] + at.z * m.m[2][0] + m.m[3][0];
    const float y = at.x * m.m[0][1] + at.y * m.m[1][1] + at.z * m.m[2][1] + m.m[3][1];
    const float w = at.x * m.m[0][3] + at.y * m.m[1][3] + at.z * m.m[2][3] + m.m[3][3];
    // Behind the eye nothing is in frame.
    if (w <= 0.0f)
        return false;
    // Dividing by w gives screen coordinates with 0 at the centre: x = 2 at w = 10 lies at 0.2.
    return IsInFrame(x / w, y / w, camera.GetAspect());
}

void CCameraItem::CompletePhoto()
{
    if (!g_photoPending || !Capture().IsDone())
        return;
    // Cleared before anything below can fail, so a lost photo does not leave all cameras waiting.
    g_photoPending = false;
    const std::string bitmap = Capture().GetFileName();
    if (bitmap.empty())
        return;
    const std::filesystem::path jpeg = std::filesystem::path(bitmap).replace_extension(".jpg");
    // A failed conversion leaves the bitmap on disk and the animal list of the previous photo in
    // place.
    if (!ConvertImageFile(bitmap, jpeg.string(), g_photoWidth, g_photoHeight))
        return;
    std::error_code code;
    // With an error code the call reports failure without throwing; a bitmap that cannot be
    // removed does not stop the photo.
    std::filesystem::remove(bitmap, code);

    m_lastAnimals.clear();
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    const CPlayer* player = CPlayer::GetInstance();
    // Without a player the threshold is 0, so the share of the screen rules out no animal.
    const float minimumShare = player ? player->GetSkills().screenCoverageThreshold : 0.0f;
    if (cameras && characters)
    {
        for (NCharacterSystem::CCharacterBase* base : characters->GetCharacters())
        {
            // Other characters fail the cast, and a null pointer passes through it as null.
            const auto* animal =
                dynamic_cast<const CAnimalCharacter*>(base ? base->GetGameCharacter() : nullptr);
            CPopulationAnimal* entry = animal ? animal->GetPopulationEntry() : nullptr;
            // The camera is the one active now, when the capture is done, not the one at the
            // moment of the press.
            if (!entry || !IsAnimalInFrame(cameras->GetActiveCamera(), *animal) ||
                entry->screenShare < minimumShare)
                continue;
            // Whatever its name says, this is called for living animals as well as dead ones; the
            // dead state is recorded separately below.
            if (populations)
                populations->ReportKilledAnimal(*entry);
            const CVector3f position = entry->GetWorldPosition(true);
            // Floor keeps the grid even across zero: -3.2 becomes -4, where a bare cast would give
            // -3.
            m_lastAnimals.push_back({entry->serialNumber, int32_t(std::floor(position.x)),
                                     int32_t(std::floor(position.y)), int32_t(std::floor(position.z)),
                                     entry->IsDead() ? 1 : 0, entry->GetThreatState(),
                                     entry->identified ? 1 : 0});
        }
    }

    std::string named;
    for (const SPhotoAnimal& a : m_lastAnimals)
        named += (named.empty() ? ": animal " : ", animal ") + std::to_string(a.individual);
    DebugPrintf("CCameraItem: photo %s taken, %zu animals in frame%s\n", jpeg.filename().string().c_str(),
                m_lastAnimals.size(), named.c_str());

    CQuilmClient* client = CQuilmClient::GetInstance();
    CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
    // By now the picture and the animal list are finished, so being offline only skips the
    // snapshot. A connection implies a client, which makes the last test valid.
    if (!cameras || !connection || !client->IsServiceConnected())
        return;
    const NGraphicsEngine::CCamera& view = cameras->GetActiveCamera();
    // Radians to whole degrees, rounded down: 1.0 is 57.3 degrees and is sent as 57.
    const int32_t fov = int32_t(std::floor(view.GetFov() * 180.0f / 3.1415927f));
    CVector3f angles;
    view.world.GetEulerAngles(angles);
    const CWorldTime* worldTime = CWorldTime::GetInstance();
    // Hours to whole minutes: 13.5 becomes 810.
    const int32_t minutes = worldTime ? int32_t(std::floor(worldTime->timeOfDay * 60.0f)) : 0;
    const CWeather* sky = CWeather::GetInstance();
    const int32_t weather = sky ? int32_t(std::floor(sky->severity)) : 0;
    std::unique_ptr<CQuilmPhotoAnimalList> list;
    for (const SPhotoAnimal& a : m_lastAnimals)
    {
        // The list can only be built from a first animal, so it is made on demand; with none in
        // frame a null pointer is passed on.
        if (!list)
            list = std::make_unique<CQuilmPhotoAnimalList>(a.individual, a.x, a.y, a.z, a.dead != 0,
                                                           a.identified != 0, a.threatState);
        else
            list->Append(a.individual, a.x, a.y, a.z, a.dead != 0, a.identified != 0, a.threatState);
    }
    // The list is still owned here and freed on return, so the pointer is valid only during this
    // call.
    connection->QueuePhotoSnapshot(jpeg.string(), view.world.GetTranslation(), angles, weather, minutes, fov,
                                   list.get());
}
