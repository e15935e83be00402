/*
 * Runs the trophy photo mode, in which a camera orbits the target animal while the player frames a
 * picture and keeps or discards it. UpdateControl polls for a finished capture, then moves the
 * camera. TakePhoto asks the engine for a capture, a later CheckCapture puts it into the preview,
 * ConfirmPhoto writes it to disk and DiscardPhoto frees it. Camera, terrain, capture and upload
 * calls go through ITrophyPhotoWorld, whose default, CGameTrophyWorld, copes with absent engine
 * singletons. The captured texture stays the engine's, so the preview has to let go of it first.
 */
#include "Game/Character/CharacterController.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/ImageConvert.h"
#include "Game/Gui/GuiImage.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/System/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>

namespace NCharacterSystem
{
namespace
{
constexpr float kTrophyPi = std::numbers::pi_v<float>;

// The numbers are the ids handed to GetActionState, so they are written out and not left to the
// order of the list.
enum ETrophyAction : uint32_t
{
    E_TROPHY_LOOK_UP = 1,
    E_TROPHY_LOOK_DOWN = 2,
    E_TROPHY_LOOK_LEFT = 3,
    E_TROPHY_LOOK_RIGHT = 4,
    E_TROPHY_MOVE_FORWARD = 10,
    E_TROPHY_MOVE_BACKWARD = 11,
    E_TROPHY_MOVE_LEFT = 12,
    E_TROPHY_MOVE_RIGHT = 13,
    E_TROPHY_ZOOM_IN = 31,
    E_TROPHY_ZOOM_OUT = 32,
    E_TROPHY_ZOOM_IN2 = 33,
    E_TROPHY_ZOOM_OUT2 = 34,
    E_TROPHY_SHOT_UP = 92,
    E_TROPHY_SHOT_DOWN = 93,
};

uint32_t TrophyKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool TrophyHeld(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = actions.GetActionState(action, -1);
    return state && state->firstFrame != 0;
}

// An inactive action counts as 0, so Orbit can multiply each value into its step without testing
// for a pressed key.
float TrophyValue(Input::CInputActionMap& actions, uint32_t action)
{
    const Input::SActionState* state = actions.GetActionState(action, -1);
    return state && state->firstFrame != 0 ? state->value : 0.0f;
}

// The engine's capture seen as a texture; the engine keeps it and frees it
// when the capture is dropped.
class CCaptureTexture final : public NGraphicsEngine::CTextureBase
{
public:
    explicit CCaptureTexture(NGraphicsEngine::STextureResource* record)
    {
        m_record = record;
        m_name = "trophy_capture";
    }
    // Clears the borrowed record before the base destructor runs, so that the base part finds no
    // record of the engine's to deal with.
    ~CCaptureTexture() override { m_record = nullptr; }
    uint32_t GetMemorySize() const override { return 0; }
    void* Lock(uint32_t, int32_t&) override { return nullptr; }
    void Unlock(uint32_t) override {}
    bool Reload() override { return false; }
    std::string GetName() const override { return m_name; }
    bool WriteToStream(NLibrary::CStream&) const override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }
    bool ReportMemory(std::vector<NGraphicsEngine::SMemoryRecord>&, uint32_t) const override { return false; }
};

class CGameTrophyWorld final : public ITrophyPhotoWorld
{
public:
    float GetFrameTime() const override
    {
        return Base::StepFrameTime(0.0f);
    }
    float GetTerrainHeight(const CVector3f& position) const override { return ::GetTerrainHeight(position); }
    CMatrix4f GetCameraTransform() const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras ? cameras->GetActiveCamera().world : CMatrix4f();
    }
    void SetCameraTransform(const CMatrix4f& transform) override
    {
        if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
            cameras->GetActiveCamera().SetWorld(transform);
    }
    void PlayEffect(int32_t effectId, const CMatrix4f& transform) override
    {
        if (CEffectSystem* effects = CEffectSystem::GetInstance())
            effects->PlayEffect(effectId, &transform);
    }
    void FlashScreen(const CVector3f& colour, float level, float speed) override
    {
        NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
        NGraphicsEngine::CPostEffectsManager* fade = engine ? engine->GetPostEffectsManager() : nullptr;
        // Written as a negated test so that a NaN speed is turned away along with zero and
        // negative ones, before the division below.
        if (!fade || !(speed > 0.0f))
            return;
        const float rgb[3] = {colour.x, colour.y, colour.z};
        fade->SetFade(rgb, level);
        // The speed becomes a duration: a speed of 2 fades for 0.5. The colour and level are set
        // first, and the fade then starts from that colour.
        fade->StartFadeFromColour(rgb, 1.0f / speed);
    }
    void RequestCapture() override
    {
        if (NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance())
            engine->RequestFrameCapture();
    }
    bool IsCaptureDone() const override
    {
        const NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
        // Without an engine this stays false, so CheckCapture keeps waiting and shows nothing.
        return engine && engine->IsFrameCaptureDone();
    }
    bool ShowCapture(CGuiImage& preview) override
    {
        const NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
        NGraphicsEngine::STextureResource* record = engine ? engine->GetFrameCaptureTexture() : nullptr;
        if (!record)
            return false;
        // The preview gets a wrapper that only borrows the record. DropCapture must therefore come
        // after the preview's ClearTexture, as DiscardPhoto does it.
        preview.SetTexture(std::make_shared<CCaptureTexture>(record), 0.0f, 0.0f, 1.0f, 1.0f);
        return true;
    }
    void DropCapture() override
    {
        if (NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance())
            engine->ReleaseFrameCapture();
    }
    bool SaveCapture(const std::string& path) override
    {
        const NGraphicsEngine::IGraphicsEngine* engine = NGraphicsEngine::IGraphicsEngine::GetInstance();
        NGraphicsEngine::STextureResource* record = engine ? engine->GetFrameCaptureTexture() : nullptr;
        return record && NGraphicsEngine::SaveTextureToBmp(path.c_str(), record);
    }
    void GetBackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = NGraphicsEngine::g_displayMode.width;
        height = NGraphicsEngine::g_displayMode.height;
    }
    std::string GetScreenshotFolder() const override
    {
        const CPathManager* paths = CPathManager::GetInstance();
        // An empty string means there is no folder; BuildPhotoName passes it on and ConfirmPhoto
        // then writes nothing.
        return paths ? paths->GetDirectory(CPathManager::KeyOf("ScreenshotsDirectory")) : std::string();
    }
    std::string GetText(const std::string& key) const override
    {
        const CLocator* locator = CLocator::GetInstance();
        // Without a locator the key itself comes back, which BuildPhotoName recognises as a
        // missing text.
        return locator ? locator->GetText(key) : key;
    }
    int32_t GetReserveNumber() const override
    {
        const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
        return populations ? populations->GetReserve() : 0;
    }
    void GetLocalTime(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute) const override
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The C library counts tm_year from 1900 and tm_mon from 0, so 124 and 2 become 2024 and
        // 3.
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
    }
    bool UploadPhoto(const std::string& path, int32_t animalId) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
        // One photo at a time: the slot is free while nothing uploads.
        if (!connection || client->GetNumFilesUploading() > 0)
            return false;
        return connection->IfConnected([&](CQuilmSession& session) {
            session.UploadAnimalPhoto(path, animalId);
            return true;
        });
    }
    void LeaveTrophyShot() override
    {
        // The player and the GUI are handled separately: a missing player does not keep the trophy
        // screen from being told to hide.
        if (const CCharacterManager* characters = CCharacterManager::GetInstance())
            if (const std::shared_ptr<CPlayer>& player = characters->GetPlayer())
                player->SetControllerMode(0);
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(1, "gui_hide_trophyshot");
    }
};

CAnimalCharacter* AnimalOf(const std::shared_ptr<CGameObject>& object)
{
    // A null object gives null, as does one that is not an animal, so an expired target can be
    // passed straight in.
    return dynamic_cast<CAnimalCharacter*>(object.get());
}

// Keeps a UTF-8 sequence whole at the cut.
void CutAtCharacter(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    // Steps back while the first byte to be dropped is a continuation byte (binary 10xxxxxx). With
    // a limit of 4, "abc" followed by a two-byte letter has its second half at index 4, so the cut
    // moves to 3 and leaves "abc". Reading text[end] is in range because the text is longer than
    // the limit here.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}
} // namespace

CTrophyController::CTrophyController()
    : m_preview(std::make_unique<CGuiImage>()), m_world(std::make_shared<CGameTrophyWorld>())
{
    m_preview->SetPosition(0.0f, 0.0f);
    m_preview->SetSize(0.999f, 0.999f);
    m_preview->SetVisible(false);
    // The preview is attached only if the GUI already has a root window; otherwise it is left
    // without a parent.
    if (CGuiSystem* gui = CGuiSystem::GetInstance(); gui && gui->GetRootWindow())
        m_preview->SetParent(gui->GetRootWindow());
}

CTrophyController::~CTrophyController() = default;

void CTrophyController::SetWorld(std::shared_ptr<ITrophyPhotoWorld> world)
{
    // Null brings back the game's own world, so m_world stays set and the other methods use it
    // without a check.
    m_world = world ? std::move(world) : std::make_shared<CGameTrophyWorld>();
}

void CTrophyController::Load(const CPropertyContainer& section)
{
    LoadBaseFromChild(section);
    // The section gives the pitch limits in degrees, while the fields hold radians. Locals keep
    // the two units apart: the preset -90 becomes about -1.57.
    float minPitch = -90.0f;
    float maxPitch = 0.0f;
    section.GetFloat(TrophyKey("MinPitch"), minPitch);
    section.GetFloat(TrophyKey("MaxPitch"), maxPitch);
    m_minPitch = minPitch * kTrophyPi / 180.0f;
    m_maxPitch = maxPitch * kTrophyPi / 180.0f;
    // Orbit passes these limits to std::clamp, which requires the lower one not to exceed the
    // upper. MinDistance must stay at or below MaxDistance, MinPitch at or below MaxPitch, and
    // MaxHeight must not be negative.
    section.GetFloat(TrophyKey("MinDistance"), m_minDistance);
    section.GetFloat(TrophyKey("MaxDistance"), m_maxDistance);
    section.GetFloat(TrophyKey("MaxHeight"), m_maxHeight);
    section.GetFloat(TrophyKey("ZoomSpeed"), m_zoomSpeed);
    section.GetFloat(TrophyKey("RotationSpeed"), m_rotationSpeed);
    section.GetFloat(TrophyKey("PanSpeed"), m_panSpeed);
    section.GetFloat(TrophyKey("MaxPanDistance"), m_maxPanDistance);
    section.GetInt(TrophyKey("MaxPhotoWidth"), m_maxPhotoWidth);
    m_springConstant = 50.0f;
    m_springDrag = 10.0f;
    section.GetFloat(TrophyKey("SpringConstant"), m_springConstant);
    section.GetFloat(TrophyKey("SpringDrag"), m_springDrag);
    m_shootEffect = 17;
    m_discardEffect = 18;
    section.GetInt(TrophyKey("ShootEffectId"), m_shootEffect);
    section.GetInt(TrophyKey("DiscardEffectId"), m_discardEffect);
}

// Puts the orbit back to its starting values. The target is left as it is, so one given through
// SetTarget beforehand is still followed.
void CTrophyController::Activate(CCharacterBase& character)
{
    (void)character;
    m_capturing = false;
    // A plain -45, not degrees: the orbit's clamp takes it to the min pitch.
    m_pitch = -45.0f;
    m_yaw = 0.0f;
    m_distance = 2.0f;
    m_pan = CVector3f(0.0f, 0.0f, 0.0f);
    m_heightOffset = 0.0f;
}

void CTrophyController::Deactivate(CCharacterBase& character)
{
    (void)character;
    ReleaseTarget();
    DiscardPhoto();
}

void CTrophyController::SetTarget(const std::weak_ptr<CGameObject>& target) { m_target = target; }

// Marks the animal as released, lets its body fade and forgets it. The locked pointer keeps the
// object alive while its flags are set. A second call finds an expired pointer and changes
// nothing, so both ConfirmPhoto and Deactivate may call this.
void CTrophyController::ReleaseTarget()
{
    if (const std::shared_ptr<CGameObject> target = m_target.lock())
    {
        if (CAnimalCharacter* animal = AnimalOf(target))
        {
            animal->GetAI().releasedByTrophyShot = true;
            // The body may go now that its photo is done.
            if (CPopulationAnimal* entry = animal->GetPopulationEntry())
                entry->fading = true;
        }
    }
    m_target.reset();
}

// The effect and the flash play on each call, but a new capture is requested only when none is
// pending. CheckCapture clears the pending flag once the picture has arrived.
void CTrophyController::TakePhoto()
{
    m_world->PlayEffect(m_shootEffect, m_world->GetCameraTransform());
    m_world->FlashScreen(CVector3f(1.0f, 1.0f, 1.0f), kFlashLevel, kFlashSpeed);
    if (m_capturing)
        return;
    m_capturing = true;
    m_world->RequestCapture();
}

// Saves the capture as a bitmap, converts it to a JPEG beside it and offers that for upload. The
// result tells whether the JPEG was made; a refused upload does not change it. The target is
// released and the mode is left on failure too.
bool CTrophyController::ConfirmPhoto()
{
    // The name has to be built before ReleaseTarget, since the species is read from the target.
    const std::string bitmap = BuildPhotoName();
    bool kept = false;
    if (bitmap.empty())
        DebugPrintf("CTrophyController: no screenshot folder, the photo is not kept\n");
    else if (!m_world->SaveCapture(bitmap))
        DebugPrintf("CTrophyController: the photo could not be written to %s\n", bitmap.c_str());
    else
    {
        // Only the last extension is replaced, so a score with a dot survives: "(812.5).bmp"
        // becomes "(812.5).jpg".
        const std::string jpeg = std::filesystem::path(bitmap).replace_extension(".jpg").string();
        int32_t width = 0;
        int32_t height = 0;
        GetPhotoSize(width, height);
        kept = ConvertImageFile(bitmap, jpeg, width, height);
        // The bitmap is deleted only after a successful conversion; if that fails, it stays on
        // disk as the remaining copy. The error_code form keeps a failed removal from throwing.
        if (kept)
        {
            std::error_code code;
            std::filesystem::remove(bitmap, code);
            // The id stays 0 when the target is gone, is no animal or has no population entry; the
            // photo is offered for upload all the same.
            int32_t animalId = 0;
            if (const CAnimalCharacter* animal = AnimalOf(m_target.lock()))
                if (const CPopulationAnimal* entry = animal->GetPopulationEntry())
                    animalId = entry->serialNumber;
            m_world->UploadPhoto(jpeg, animalId);
            DebugPrintf("CTrophyController: trophy photo %s kept\n", jpeg.c_str());
        }
    }
    ReleaseTarget();
    m_world->LeaveTrophyShot();
    return kept;
}

void CTrophyController::DiscardPhoto()
{
    // The preview lets go of the captured texture before the engine frees it.
    m_preview->ClearTexture();
    m_world->DropCapture();
    m_preview->SetUV(0.0f, 0.0f, 1.0f, 1.0f);
    m_preview->SetVisible(false);
}

void CTrophyController::PlayDiscardEffect()
{
    m_world->PlayEffect(m_discardEffect, m_world->GetCameraTransform());
}

// Scales the back buffer down to the width limit and keeps its proportions. With a limit of 1024,
// a 2048 by 1152 buffer has the ratio 0.5 and gives 1024 by 576. A buffer no wider than the limit
// gives 0 by 0, so the caller must not take the result for the real picture size.
void CTrophyController::GetPhotoSize(int32_t& width, int32_t& height) const
{
    int32_t backWidth = 0;
    int32_t backHeight = 0;
    m_world->GetBackBufferSize(backWidth, backHeight);
    width = 0;
    height = 0;
    if (backWidth <= m_maxPhotoWidth)
        return;
    const float ratio = float(m_maxPhotoWidth) / float(backWidth);
    width = int32_t(float(backWidth) * ratio);
    height = int32_t(ratio * float(backHeight));
}

void CTrophyController::UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions)
{
    (void)character;
    // Polled before Orbit and apart from it, because Orbit returns early without a target and a
    // pending capture must still reach the preview.
    CheckCapture();
    Orbit(actions);
}

void CTrophyController::CheckCapture()
{
    if (!m_capturing || !m_world->IsCaptureDone())
        return;
    m_world->ShowCapture(*m_preview);
    m_preview->SetUV(0.0f, 0.0f, 1.0f, 1.0f);
    m_preview->SetVisible(true);
    // Clearing the flag makes the hand-over happen once per request and lets TakePhoto ask for
    // another capture.
    m_capturing = false;
}

// Turns this frame's input into pan, height, distance and angles, limits each, and rebuilds the
// camera from them around the animal. Nothing moves without a living target that has a character
// base.
void CTrophyController::Orbit(Input::CInputActionMap& actions)
{
    // Held for the whole method, since animal and body are plain pointers into the target.
    const std::shared_ptr<CGameObject> target = m_target.lock();
    const CAnimalCharacter* animal = AnimalOf(target);
    const CCharacterBase* body = animal ? animal->GetCharacterBase() : nullptr;
    if (!body)
        return;
    const float dt = m_world->GetFrameTime();
    const CMatrix4f camera = m_world->GetCameraTransform();

    // Pan on the ground, in the camera's frame.
    const CVector3f right = camera.GetRow(0);
    // The camera looks against its third row, which is also why the eye is later placed along plus
    // that row. Dropping y keeps the pan from climbing when the camera is tilted.
    CVector3f forward = camera.GetRow(2) * -1.0f;
    forward.y = 0.0f;
    // A camera looking straight up or down leaves no horizontal direction, and normalising would
    // divide by nearly zero. Forward and backward panning then pause, while sideways panning still
    // works.
    const bool level = forward.Length() > 1e-4f;
    if (level)
        forward.Normalize();
    const float step = m_panSpeed * dt;
    m_pan = m_pan - right * (step * TrophyValue(actions, E_TROPHY_MOVE_LEFT));
    m_pan = m_pan + right * (step * TrophyValue(actions, E_TROPHY_MOVE_RIGHT));
    if (level)
    {
        m_pan = m_pan + forward * (step * TrophyValue(actions, E_TROPHY_MOVE_FORWARD));
        m_pan = m_pan - forward * (step * TrophyValue(actions, E_TROPHY_MOVE_BACKWARD));
    }
    const float panLength = m_pan.Length();
    // Shortens the pan to the allowed radius without changing its direction: a length of 4 with a
    // limit of 2 is scaled by 0.5. The pan is an offset from the bone, so the limit moves along
    // with the animal.
    if (panLength > m_maxPanDistance && panLength > 0.0f)
        m_pan = m_pan * (m_maxPanDistance / panLength);

    // Height shares the pan's step, so PanSpeed sets the pace of both. The offset counts from the
    // ground and cannot go below it.
    m_heightOffset -= step * TrophyValue(actions, E_TROPHY_SHOT_DOWN);
    m_heightOffset += step * TrophyValue(actions, E_TROPHY_SHOT_UP);
    m_heightOffset = std::clamp(m_heightOffset, 0.0f, m_maxHeight);

    // Per frame, and one step however many zoom keys are held.
    if (TrophyHeld(actions, E_TROPHY_ZOOM_IN) || TrophyHeld(actions, E_TROPHY_ZOOM_IN2))
        m_distance -= m_zoomSpeed;
    if (TrophyHeld(actions, E_TROPHY_ZOOM_OUT) || TrophyHeld(actions, E_TROPHY_ZOOM_OUT2))
        m_distance += m_zoomSpeed;
    m_distance = std::clamp(m_distance, m_minDistance, m_maxDistance);

    const float turn = m_rotationSpeed * dt;
    m_yaw += turn * TrophyValue(actions, E_TROPHY_LOOK_LEFT);
    m_yaw -= turn * TrophyValue(actions, E_TROPHY_LOOK_RIGHT);
    m_pitch -= turn * TrophyValue(actions, E_TROPHY_LOOK_UP);
    m_pitch += turn * TrophyValue(actions, E_TROPHY_LOOK_DOWN);
    // Only the pitch is limited; the yaw may run on through full turns.
    m_pitch = std::clamp(m_pitch, m_minPitch, m_maxPitch);

    int32_t bone = 0;
    if (const auto& skeleton = body->GetSkeleton())
        bone = std::max(skeleton->FindBoneIndex("Spine1"), 0);
    CVector3f centre = body->GetBoneWorldTransform(bone).GetTranslation() + m_pan;
    // The centre follows the ground under the panned point.
    centre.y = m_world->GetTerrainHeight(centre) + m_heightOffset;

    CMatrix4f view;
    view.SetRotationEuler(m_yaw, m_pitch, 0.0f);
    CVector3f eye = centre + view.GetRow(2) * m_distance;
    // Lifts the eye out of rising ground, measured under the eye and not under the centre. With
    // the ground at 12 and the eye at 11, it ends up at 12.1.
    eye.y = std::max(eye.y, m_world->GetTerrainHeight(eye) + 0.1f);
    // Row 3 is the position. It is filled in last because the eye is worked out from the rotation
    // in row 2.
    view.SetRow(3, eye, 1.0f);
    m_world->SetCameraTransform(view);
}

// Makes a text usable as part of a file name by turning unwanted bytes into underscores, so "a/b"
// becomes "a_b". The length is cut afterwards, counted in bytes.
std::string CTrophyController::CleanNamePart(const std::string& text)
{
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text)
    {
        // std::isalnum is undefined for negative values, which a plain char can hold for bytes
        // from 0x80 up.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of multi-byte characters are letters of other alphabets.
        const bool kept = std::isalnum(byte) || byte >= 0x80 || c == ' ' || c == '-' || c == '_' || c == '(' ||
                          c == ')' || c == '.';
        char out = kept ? c : '_';
        // No "..": a name never climbs out of the folder.
        if (out == '.' && !clean.empty() && clean.back() == '.')
            out = '_';
        clean.push_back(out);
    }
    CutAtCharacter(clean, kNamePartLimit);
    return clean;
}

// Takes what follows the first blank, or the whole text if there is none, and replaces slashes:
// "Gold 12/5" gives "12_5".
std::string CTrophyController::ScoreOfTrophyText(const std::string& text)
{
    if (text.empty())
        return "No score";
    const size_t blank = text.find(' ');
    std::string score = blank == std::string::npos ? text : text.substr(blank + 1);
    std::replace(score.begin(), score.end(), '/', '_');
    return score;
}

// Joins date, reserve, species and score into the bitmap's path. The outside texts pass through
// CleanNamePart one by one, so each has its own length limit and a long reserve name cannot push
// out the score.
std::string CTrophyController::BuildPhotoName() const
{
    const std::string folder = m_world->GetScreenshotFolder();
    if (folder.empty())
        return {};
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    m_world->GetLocalTime(year, month, day, hour, minute);
    char date[48];
    // The widths are minimums that pad with zeros: 7 March 2024 at 9:05 gives "2024-03-07 0905".
    // The time has no colon, which Windows file names do not allow.
    std::snprintf(date, sizeof date, "%02i-%02i-%02i %02i%02i", year, month, day, hour, minute);

    char reserveKey[48];
    std::snprintf(reserveKey, sizeof reserveKey, "[tvk_reserve_%i]", m_world->GetReserveNumber());
    std::string reserve = m_world->GetText(reserveKey);
    // Getting the key back means that no text was found; the key would otherwise end up in the
    // file name.
    if (reserve == reserveKey)
        reserve = "Unknown reserve";

    std::string species;
    if (const CAnimalCharacter* animal = AnimalOf(m_target.lock()))
        if (const CAnimalType* type = animal->GetAnimalType())
        {
            // The short name's key is preferred and the English one is the fallback. With neither,
            // or without an animal or its type, the species part stays empty.
            const std::string& key = type->speciesNameShort.empty() ? type->speciesNameEnglish
                                                                    : type->speciesNameShort;
            species = key.empty() ? std::string() : m_world->GetText(key);
        }

    const std::string name = std::string(date) + " - " + CleanNamePart(reserve) + " - " +
                             CleanNamePart(species) + " (" + CleanNamePart(ScoreOfTrophyText(m_trophyText)) +
                             ").bmp";
    // No separator is added between folder and name, so the folder text has to end with its own.
    return NPlatform::NormalizePath(folder + name);
}
} // namespace NCharacterSystem
