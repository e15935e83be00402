/*
 * Takes a cutscene from request to finish with three state machines that Update advances: the
 * location, the play state and the screen fade. A play event reaches StartPlayback, which enters
 * loading or playing. UpdateLoading waits for streaming to settle; UpdatePlaying runs the start
 * sequence, watches the cutscene, runs the end sequence and calls LeavePlayback. The phases wait
 * on one another through m_fadeState, m_countdown and the pending, playing and finished flags.
 * SetProperties has to come first, since it sets the file name and subscribes to the events.
 */
#include "Game/WorldObjects/CutsceneObject.h"

#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/World/Cutscene/Cutscene.h"
#include "Game/World/Cutscene/CutsceneManager.h"
#include "Game/World/WorldInterface.h"
#include "Game/WorldObjects/Teleport.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/RenderEngine.h"
#include "Gui/QZGui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr uint32_t kCinematicKey = 0xd2e3f5dau;
constexpr uint32_t kControlledKey = 0x8c4a731bu;
constexpr uint32_t kFadeTimeKey = 0x941c4771u;
constexpr uint32_t kFadeAroundKey = 0x5b997291u;
constexpr uint32_t kFadeBeforeEndKey = 0x7ad39a8bu;
constexpr uint32_t kFadeAlphaKey = 0x96f0755du;
constexpr uint32_t kFadeColourKey = 0x92890535u;
constexpr uint32_t kFollowKey = 0xbd1bc4e7u;
constexpr uint32_t kPlayKey = 0x1a518747u;
constexpr uint32_t kStopKey = 0x6e334a03u;
constexpr uint32_t kEnableKey = 0x1523c5bfu;
constexpr uint32_t kDisableKey = 0xaf2c988fu;
constexpr uint32_t kStartEventsKey = 0xfa3d1836u;
constexpr uint32_t kEndEventsKey = 0x9ded931fu;
constexpr uint32_t kNoLocationKey = 0xfc582aacu;
constexpr uint32_t kNoLoadingScreenKey = 0xe51fe639u;
constexpr uint32_t kHideHudKey = 0x8a2dcfd5u;
constexpr uint32_t kTeleportRangeKey = 0x25114d20u;
// UpdateLoading wants more than this many idle updates in a row, so the sixth one passes.
constexpr int32_t kSettleUpdates = 5;
constexpr float kMinLoadingSeconds = 3.0f;
// Both sequences count with m_countdown: one update sets it to 1, four more raise it to 5 and the
// next one goes on.
constexpr int32_t kSequenceFrames = 5;
// StepFade ends a fade at alpha 0 or 1, which is also where one may begin. Moving alpha first,
// from 1 to 0.99 or from 0 to 0.01, keeps a fade from ending before it has started.
constexpr float kFadeStep = 0.01f;
// A fade time of zero or less would stall the renderer's own fade step.
constexpr float kShortestFadeSeconds = 0.001f;

uint32_t CutsceneObjectKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void SendNamed(const char* name) { CSendEvent::SendMsg(name, "", nullptr); }

std::string BaseName(const std::string& path)
{
    // Both separators count, so a path that mixes them still gives its last part. A path without
    // either is returned whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

CVector3f CameraPosition()
{
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f();
}

// Null when there is no render engine; the callers test for this and go on without a fade.
NGraphicsEngine::CPostEffectsManager* CutsceneScreenFade()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

void SwitchCameraControl(bool on)
{
    if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        control->SetActive(on);
}

float DistanceSquared(const CVector3f& a, const CVector3f& b)
{
    const CVector3f d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
} // namespace

CCutsceneObject::CCutsceneObject() { m_skipEvents.Parse("cutscene.skip"); }

CCutsceneObject::~CCutsceneObject()
{
    // The counts of loading screens and camera cutscenes are shared by all objects. An object
    // destroyed in the middle of playback has to take its own share back, here and in
    // StopCutscene, or the counts would stay too high.
    HideLoadingScreen();
    if (m_locationState != kLocationNone && !m_noLocation)
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->RequestUnloadLocation(GetLocationName());
    if (m_cutscene && m_playing)
        StopCutscene();
    if (CCutsceneManager* manager = CCutsceneManager::GetInstance())
        manager->ReleaseCutscene(m_cutscene);
    m_playEvents.Unsubscribe(this);
    m_stopEvents.Unsubscribe(this);
}

// The extension stays in the name: "data/KM01_02.abc" gives
// "global/cutscenes/km01_02.abc.location". Requests, unloads and the FinishedLoading event all
// build on this string, so they change together.
std::string CCutsceneObject::GetLocationName() const
{
    return "global/cutscenes/" + ToLower(BaseName(m_fileName)) + ".location";
}

void CCutsceneObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    std::string file;
    if (node.GetString(CutsceneObjectKey("filename"), file))
    {
        const CPathManager* paths = CPathManager::GetInstance();
        m_fileName = paths ? paths->GetFullPath(file) : file;
    }
    node.GetBool(kCinematicKey, m_cinematicController);
    node.GetBool(kControlledKey, m_controlledObjects);
    node.GetFloat(kFadeTimeKey, m_fadeTime);
    node.GetBool(kFadeAroundKey, m_fadeAroundPlayback);
    node.GetBool(kFadeBeforeEndKey, m_fadeBeforeEnd);
    node.GetFloat(kFadeAlphaKey, m_fadeColour[3]);
    CVector4f colour;
    // Read after the separate alpha, so the w of a full colour replaces it.
    if (node.GetVec4(kFadeColourKey, colour))
    {
        m_fadeColour[0] = colour.x;
        m_fadeColour[1] = colour.y;
        m_fadeColour[2] = colour.z;
        m_fadeColour[3] = colour.w;
    }
    node.GetBool(kFollowKey, m_followPlacement);
    CSendEvent::LoadAndSubscribe(m_playEvents, kPlayKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvents, kStopKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_enableEvents, kEnableKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, kDisableKey, this, "", node);
    CSendEvent::Load(m_startEvents, kStartEventsKey, "", node);
    CSendEvent::Load(m_endEvents, kEndEventsKey, "", node);
    node.GetBool(kNoLocationKey, m_noLocation);
    node.GetFloat(CutsceneObjectKey("range"), m_range);
    node.GetBool(kNoLoadingScreenKey, m_noLoadingScreen);
    node.GetBool(kHideHudKey, m_hideHud);
    float teleportRange = 0.0f;
    // Kept squared so that it compares directly with CameraDistanceSquared. Without the key the
    // default of 250000 stays, which is a range of 500.
    if (node.GetFloat(kTeleportRangeKey, teleportRange))
        m_teleportRangeSquared = teleportRange * teleportRange;

    // With no fade to drive, both sequences take their short path and do not cover the screen.
    if (!CutsceneScreenFade())
    {
        m_fadeAroundPlayback = false;
        m_fadeBeforeEnd = false;
    }

    // The opening cutscenes keep the HUD and play wherever the player is.
    const bool opening =
        m_fileName.find("km00_01") != std::string::npos || m_fileName.find("km00_02") != std::string::npos ||
        m_fileName.find("km00_03") != std::string::npos || m_fileName.find("km00_04") != std::string::npos;
    m_hideHud = !opening;
    // The names are searched for in the whole path and with their case. km01_01b gets the same
    // reach without counting as an opening cutscene. The square root of FLT_MAX is used because
    // UpdateLocation squares the range, and the result has to stay finite.
    if (opening || m_fileName.find("km01_01b") != std::string::npos)
    {
        m_range = std::sqrt(FLT_MAX);
        m_teleportRangeSquared = FLT_MAX;
    }
    if (m_fileName.find("km00_01") != std::string::npos)
        m_noLoadingScreen = true;

    if (!m_noLocation)
    {
        // The event's name comes from the file name, which a second call may have changed. The old
        // subscription goes first, or the object would still answer to the previous location.
        m_locationEvent.Unsubscribe(this);
        m_locationEvent = CSendEvent();
        m_locationEvent.Parse((GetLocationName() + ".FinishedLoading").c_str());
        m_locationEvent.Subscribe(this);
    }
    // The constructor has already parsed this event, so it is dropped and built afresh before the
    // object subscribes.
    m_skipEvents.Unsubscribe(this);
    m_skipEvents = CSendEvent();
    m_skipEvents.Parse("cutscene.skip");
    m_skipEvents.Subscribe(this);

    CMatrix4f world;
    if (node.GetMatrix(CutsceneObjectKey("world"), world))
        SetTransform(world);
    if (m_cutscene)
        m_cutscene->SetTime(0.0f);
    // LeavePlayback leaves the object disabled. Reading the properties again makes it playable
    // once more, unless the node says otherwise.
    m_enabled = true;
    node.GetBool(CutsceneObjectKey("enabled"), m_enabled);
    // A cutscene that is running starts over from the beginning; StartCutscene sees m_playing and
    // does not count it a second time.
    if (m_playing)
        m_startPending = true;
}

void CCutsceneObject::PostLoad()
{
    CGameObject::PostLoad();
    // Only the first teleport among the children is kept, and LeavePlayback uses it at the end.
    for (size_t i = 0; i < GetChildCount(); ++i)
    {
        const std::shared_ptr<CGameObject> child = GetChild(i);
        if (child && child->IsKindOf("CTeleport"))
        {
            m_teleportChild = child;
            break;
        }
    }
    Teleport(m_matrix);
    if (GetChildCount() > 0)
        TeleportChildren();
}

void CCutsceneObject::SetTransform(const CMatrix4f& matrix)
{
    m_matrix = matrix;
    if (m_cutscene && m_followPlacement)
        m_cutscene->SetWorldMatrix(m_matrix);
}

bool CCutsceneObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_matrix;
    return true;
}

bool CCutsceneObject::GetWorldBoundingBox(CAABB& box) const
{
    return m_cutscene && m_cutscene->GetBoundingBox(box);
}

bool CCutsceneObject::HierarchicalUpdate(float dt, bool isChild)
{
    (void)isChild;
    Update(dt);
    for (size_t i = 0; i < GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = GetChild(i))
            child->HierarchicalUpdate(dt, true);
    return true;
}

bool CCutsceneObject::Update(float dt)
{
    // The steps below send events, and their handlers may drop the last outside reference to this
    // object. The local pointer keeps it alive until the function returns.
    const std::shared_ptr<CGameObject> keepAlive = GetSelfPointer();
    UpdateLocation();
    if (m_playState == kLoading)
        UpdateLoading(dt);
    else if (m_playState == kPlaying)
        UpdatePlaying();
    // Comes last, so a fade chosen by the loading or playing step takes its first step in the same
    // update.
    StepFade();
    return true;
}

void CCutsceneObject::CoverScreen()
{
    if (NGraphicsEngine::CPostEffectsManager* fade = CutsceneScreenFade())
        fade->SetFade(m_fadeColour, 1.0f);
}

// One step of the running fade; without a fade controller a fade ends at
// once, so nothing waits on it.
void CCutsceneObject::StepFade()
{
    if (m_fadeState == kFadeNone)
        return;
    NGraphicsEngine::CPostEffectsManager* fade = CutsceneScreenFade();
    if (!fade)
    {
        m_fadeState = kFadeNone;
        return;
    }
    const float seconds = std::max(m_fadeTime, kShortestFadeSeconds);
    if (m_fadeState == kFadeDown)
    {
        fade->SetFade(m_fadeColour, fade->GetFadeAlpha() - kFadeStep);
        fade->StartFadeFromColour(m_fadeColour, seconds);
    }
    else
    {
        // Fading up goes on with the colour the screen already has, while fading down uses the
        // object's own colour.
        float colour[3];
        std::copy_n(fade->GetFadeColour(), 3, colour);
        fade->SetFade(colour, fade->GetFadeAlpha() + kFadeStep);
        fade->StartFadeToColour(colour, seconds);
    }
    if (fade->GetFadeAlpha() <= 0.0f || fade->GetFadeAlpha() >= 1.0f)
        m_fadeState = kFadeNone;
}

float CCutsceneObject::CameraDistanceSquared(const CVector3f& point) const
{
    return DistanceSquared(CameraPosition(), point);
}

void CCutsceneObject::UpdateLocation()
{
    const float distanceSquared = CameraDistanceSquared(m_matrix.GetTranslation());
    // From the play request until LeavePlayback the distance is ignored, so a camera that moves
    // far away cannot unload the location under a running cutscene.
    if (m_playRequested)
    {
        if (m_locationState == kLocationNone)
            RequestLocation();
        return;
    }
    // The 10 extra units keep a camera near the edge from loading and unloading again and again:
    // with a range of 500 the location is requested below 500 and released above 510. Disabling
    // the object releases a loaded location at any distance.
    if (m_locationState == kLocationNone && m_enabled && distanceSquared < m_range * m_range)
        RequestLocation();
    else if (m_locationState == kLocationLoaded &&
             (distanceSquared > (m_range + 10.0f) * (m_range + 10.0f) || !m_enabled))
        ReleaseLocation();
}

void CCutsceneObject::RequestLocation()
{
    if (IGameWorld* world = IGameWorld::GetInstance())
        world->RequestGlobalLocation(GetLocationName());
    // Leaving kLocationNone keeps UpdateLocation from repeating the request on each update.
    m_locationState = kLocationRequested;
    RequestUpdate();
}

void CCutsceneObject::ReleaseLocation()
{
    if (IGameWorld* world = IGameWorld::GetInstance())
        world->RequestUnloadLocation(GetLocationName());
    // The manager is handed the pointer before it is reset, as it needs it to know which cutscene
    // to release.
    if (CCutsceneManager* manager = CCutsceneManager::GetInstance())
        manager->ReleaseCutscene(m_cutscene);
    m_cutscene.reset();
    m_locationState = kLocationNone;
}

void CCutsceneObject::OnLocationLoaded()
{
    // The location counts as loaded even when the manager has no cutscene under this file name.
    m_locationState = kLocationLoaded;
    if (const CCutsceneManager* manager = CCutsceneManager::GetInstance())
        if (manager->HasCutscene(m_fileName))
            m_cutscene = manager->GetCutscene(m_fileName);
    DebugPrintf("CCutsceneObject: %s.FinishedLoading, %s\n", GetLocationName().c_str(),
                m_cutscene ? "cutscene held" : "no cutscene to play");
}

void CCutsceneObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    const std::shared_ptr<CGameObject> keepAlive = GetSelfPointer();
    // The enable and disable lists are tested after this block. An event that both enables and
    // plays therefore only enables a disabled object, and the play has to come with a later event.
    // An event in both of those lists leaves the object disabled.
    if (m_enabled)
    {
        if (m_playEvents.Contains(channel))
            StartPlayback();
        // Only the cutscene itself is stopped here. UpdatePlaying then sees that it no longer
        // plays and runs the normal end sequence, which clears m_playing and corrects the counts.
        if (m_stopEvents.Contains(channel) && m_cutscene && m_playing)
            m_cutscene->Stop();
        if (m_skipEvents.Contains(channel) && m_playing && m_cutscene)
        {
            const CCutsceneManager* manager = CCutsceneManager::GetInstance();
            const ICutsceneSkipController* skip = manager ? manager->GetSkipController() : nullptr;
            // Without a manager or a skip controller nothing can refuse, so the skip goes through.
            if (!skip || !skip->IsSkipRefused())
                m_cutscene->Stop();
        }
        if (m_locationEvent.Contains(channel))
            OnLocationLoaded();
    }
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    if (m_disableEvents.Contains(channel))
        m_enabled = false;
}

void CCutsceneObject::SwitchControllers(bool on)
{
    CCutsceneManager* manager = CCutsceneManager::GetInstance();
    if (!manager)
        return;
    if (m_cinematicController)
        manager->GetController().Control(on, false);
    if (m_controlledObjects)
        manager->GetController().SwitchControlled(on);
}

void CCutsceneObject::StartPlayback()
{
    m_playRequested = true;
    SwitchControllers(true);
    if (m_locationState != kLocationLoaded)
    {
        if (m_locationState == kLocationNone)
            RequestLocation();
        m_nextPlayState = kPlaying;
        SetPlayState(kLoading);
    }
    else
    {
        const CVector3f at =
            m_cutscene ? m_cutscene->GetWorldMatrix().GetTranslation() : m_matrix.GetTranslation();
        // With the default range of 500, a camera 300 away gives 90000, under 250000, and playback
        // starts directly. At 600 it gives 360000 and the loading screen comes first.
        if (CameraDistanceSquared(at) <= m_teleportRangeSquared)
            SetPlayState(kPlaying);
        else
        {
            m_nextPlayState = kPlaying;
            SetPlayState(kLoading);
        }
    }
    // Moved only after the distance test; a camera already placed here would make the distance
    // close to zero and the loading screen would be passed over.
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        cameras->GetActiveCamera().SetWorld(m_matrix);
}

void CCutsceneObject::SetPlayState(int32_t state)
{
    // Tested against the old state before it is overwritten, so the HUD returns on every way out
    // of kPlaying.
    if (m_playState == kPlaying && m_hideHud)
    {
        SendNamed("gui.hud.show");
        SendNamed("gui.aim.show");
    }
    m_playState = state;
    switch (state)
    {
    case kIdle:
        if (m_hideHud)
            SwitchControllers(false);
        // m_playState is already kIdle at this point, so a handler that asks sees the final state.
        m_endEvents.Send();
        break;
    case kLoading:
        ShowLoadingScreen();
        m_fadeState = kFadeDown;
        m_settleFrames = 0;
        m_loadingTime = 0.0f;
        m_loadingDone = false;
        break;
    case kPlaying:
        m_startPending = true;
        // RunStartSequence waits for a running fade. On a partly clear screen that fade is dropped
        // and the sequence can cover the screen at once; at full alpha the fade runs its course
        // first.
        if (m_fadeAroundPlayback)
            if (const NGraphicsEngine::CPostEffectsManager* fade = CutsceneScreenFade();
                fade && fade->GetFadeAlpha() < 1.0f)
                m_fadeState = kFadeNone;
        break;
    default:
        break;
    }
}

void CCutsceneObject::ShowLoadingScreen()
{
    if (!m_noLoadingScreen)
        SendNamed("gui.loadingscreen.show");
    // Set and counted even when the screen itself is suppressed, because HideLoadingScreen takes
    // one off the count whenever this flag is set.
    m_loadingScreenShown = true;
    ++ms_loadingScreens;
}

void CCutsceneObject::HideLoadingScreen()
{
    if (!m_loadingScreenShown)
        return;
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->PostEvent("gui_loading_exit");
    m_loadingScreenShown = false;
    --ms_loadingScreens;
}

void CCutsceneObject::UpdateLoading(float dt)
{
    m_loadingTime += dt;
    if (!m_loadingDone)
    {
        const CResourceStreamer* streamer = CResourceStreamer::GetInstance();
        const IGameWorld* world = IGameWorld::GetInstance();
        const bool idle = (!streamer || streamer->IsIdle()) && (!world || !world->IsStreamingBusy());
        // One busy update sets the count back to zero. The minimum time applies as well: with
        // streaming idle from the start, the screen still stays for three seconds.
        m_settleFrames = idle ? m_settleFrames + 1 : 0;
        if (m_settleFrames > kSettleUpdates && m_loadingTime >= kMinLoadingSeconds)
        {
            m_loadingDone = true;
            m_fadeState = kFadeUp;
        }
        return;
    }
    // The fade up has to finish first, so that the loading screen goes away behind a covered
    // screen.
    if (m_fadeState != kFadeNone)
        return;
    // HideLoadingScreen clears the flag, so its value is saved for the test below.
    const bool shown = m_loadingScreenShown;
    HideLoadingScreen();
    if (shown && m_hideHud)
    {
        m_fadeState = kFadeDown;
        SendNamed("gui.hud.show");
    }
    SetPlayState(m_nextPlayState);
}

void CCutsceneObject::UpdatePlaying()
{
    // UpdateLoading waits for the streamer and not for this pointer, so kPlaying can begin before
    // FinishedLoading has supplied the cutscene. m_startPending stays set until then.
    if (!m_cutscene)
        return;
    if (m_startPending)
        RunStartSequence();
    // The cutscene has ended by itself or was stopped by an event. Otherwise the closing fade
    // starts once the time left is no more than the fade time: with 20 seconds and a fade of 1,
    // from second 19 on.
    if (m_playing && !m_cutscene->IsPlaying())
        m_finished = true;
    else if (m_playing && m_fadeBeforeEnd && m_fadeState == kFadeNone &&
             m_cutscene->GetDuration() - m_cutscene->GetTime() <= m_fadeTime)
        m_fadeState = kFadeUp;
    if (m_finished)
        RunEndSequence();
    // All three flags are clear only after the end sequence is through, so LeavePlayback runs once
    // per playback.
    if (m_startPending || m_playing || m_finished)
        return;
    LeavePlayback();
}

void CCutsceneObject::RunStartSequence()
{
    if (m_countdown == 0)
    {
        if (!m_fadeAroundPlayback)
        {
            m_startPending = false;
            StartCutscene();
            return;
        }
        // The screen is covered before the view jumps to the cutscene.
        if (m_fadeState != kFadeNone)
            return;
        CoverScreen();
        SwitchCameraControl(false);
        m_countdown = 1;
        return;
    }
    if (m_countdown < kSequenceFrames)
    {
        ++m_countdown;
        return;
    }
    // The count has run out, but the screen stays covered for as many further updates as the
    // cutscene needs to become ready.
    if (!m_cutscene->IsReady())
        return;
    HideLoadingScreen();
    SendNamed("gui.cutscene");
    m_startPending = false;
    StartCutscene();
    if (m_fadeAroundPlayback)
        m_fadeState = kFadeDown;
    // The end sequence uses the same counter and takes 0 as its first step.
    m_countdown = 0;
}

void CCutsceneObject::StartCutscene()
{
    HideLoadingScreen();
    if (m_followPlacement)
        m_cutscene->SetWorldMatrix(m_matrix);
    m_cutscene->Play(0.0f);
    // A restart while playing skips this block, so the shared count rises once for each
    // StopCutscene that lowers it.
    if (!m_playing)
    {
        m_playing = true;
        if (m_cutscene->HasCameraTrack())
        {
            ++ms_cameraCutscenes;
            SendNamed("_cutscene_start");
        }
    }
    if (!m_startEvents.IsEmpty())
        m_startEvents.Send();
}

// Needs a cutscene that StartCutscene has started. Both callers make sure of this through
// m_playing or m_finished, which keeps the shared count from falling below zero.
void CCutsceneObject::StopCutscene()
{
    m_cutscene->Stop();
    m_playing = false;
    if (!m_cutscene->HasCameraTrack())
        return;
    if (--ms_cameraCutscenes < 0)
        DebugPrintf("ERROR: s_NumCameraCutscenesPlaying is %i for cutscene %s. It is possible that you have "
                    "stopped this cutscene twice.\n",
                    ms_cameraCutscenes, m_fileName.c_str());
}

void CCutsceneObject::RunEndSequence()
{
    // The first pass stops the cutscene. Without a closing fade the sequence ends there; otherwise
    // the screen is held covered while the counter runs to 5, and m_finished stays set so that
    // UpdatePlaying keeps calling.
    if (m_countdown == 0)
    {
        StopCutscene();
        if (!m_fadeBeforeEnd)
        {
            m_finished = false;
            return;
        }
        CoverScreen();
        m_fadeState = kFadeNone;
        m_countdown = 1;
        return;
    }
    if (m_countdown < kSequenceFrames)
    {
        ++m_countdown;
        return;
    }
    if (m_hideHud)
        m_fadeState = kFadeDown;
    m_finished = false;
    m_countdown = 0;
    std::string name = BaseName(m_fileName);
    // A name without a dot is kept whole, since npos as a length takes everything.
    // "data/KM01_02.abc" sends "dbg_end_cutscene_KM01_02", with its case unchanged.
    name = name.substr(0, name.find_last_of('.'));
    SendNamed(("dbg_end_cutscene_" + name).c_str());
}

void CCutsceneObject::LeavePlayback()
{
    m_playRequested = false;
    // Further play events are ignored until an enable event arrives or the properties are read
    // again. It also lets UpdateLocation release the location on a later update.
    m_enabled = false;
    if (m_hideHud)
        if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        {
            // Control comes back with the active camera's present matrix as its override, so it
            // takes over from the view on screen.
            control->SetActive(true);
            if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
                control->SetOverrideTransform(cameras->GetActiveCamera().world, 0, 0.0f);
        }
    // The child is held weakly and may be gone. The lock then gives null, the cast passes null on,
    // and playback ends in kIdle.
    const std::shared_ptr<CGameObject> child = m_teleportChild.lock();
    auto* teleport = dynamic_cast<CTeleport*>(child.get());
    CMatrix4f target;
    if (teleport && teleport->GetTransform(target) &&
        CameraDistanceSquared(target.GetTranslation()) <= m_teleportRangeSquared)
    {
        SwitchControllers(true);
        teleport->TeleportPlayer();
        SwitchControllers(false);
        SetPlayState(kLoading);
        return;
    }
    SetPlayState(kIdle);
}
