/*
 * Turns enter and exit events into location themes, runs a priority stack that switches adaptive
 * music on and off, and moves the sound listener with the camera. An entry event goes through
 * HandleEvent to OnEnter, which replaces the one current cue and may mark it pending. A landmark
 * then plays at once, while a lodge or campsite waits until Update finds the cue's position in
 * view. The same Update advances the condition controller afterwards. UpdateSoundListener shares
 * none of this state.
 */
#include "Game/Sound/GameMusic.h"

#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/Profiler.h"
#include "SoundLibrary/SModMusic.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace NGameSoundLibrary
{
namespace
{
using NSoundLibrary::CSMod_AdaptiveMusic;
using NSoundLibrary::CSMod_Music;
using NSoundLibrary::SMusicRequest;

std::unique_ptr<CGameMusicTervok> g_gameMusicTervok;

// In subscription order: the three entries, then the three exits.
constexpr const char* kGameMusicEvents[6] = {"player_enter_lodge", "player_enter_campsite",
                                             "player_enter_landmark", "player_exit_lodge",
                                             "player_exit_campsite", "player_exit_landmark"};
constexpr int32_t kGameMusicCuePriority = 128;

constexpr float kListenerVelocitySmoothing = 0.1f;
constexpr float kMaxListenerSpeed = 100.0f;
constexpr float kMinListenerSpeed = 0.01f;
// The trace says where the listener is once it has moved this far.
constexpr float kListenerLogDistance = 50.0f;

// Exact comparison works because lodge and campsite cues copy their position unchanged from the
// location. A landmark cue normally takes the player's position, so it rarely counts as the same
// place.
bool SameCuePosition(const CVector3f& a, const CVector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

CSMod_Music* EnabledGameMusicModule()
{
    CSMod_Music* music = NSoundLibrary::GetMusicModule();
    return music && music->IsEnabled() ? music : nullptr;
}

float SmoothListenerAxis(float raw, float previous)
{
    float value = std::fabs(raw - previous) > kListenerVelocitySmoothing ? previous + (raw - previous) * 0.5f : raw;
    value = std::clamp(value, -kMaxListenerSpeed, kMaxListenerSpeed);
    // Never a standstill of a hair: the mixer reads direction from it.
    if (value > 0.0f && value < kMinListenerSpeed)
        value = kMinListenerSpeed;
    else if (value < 0.0f && value > -kMinListenerSpeed)
        value = -kMinListenerSpeed;
    return value;
}
} // namespace

SMusicCue SMusicCue::Make(int32_t trackId, const CVector3f& position)
{
    SMusicCue cue;
    cue.position = position;
    cue.request = std::make_shared<SMusicRequest>();
    cue.request->trackId = trackId;
    cue.request->priority = kGameMusicCuePriority;
    return cue;
}

// The request exists even here, so users of the cue need no null check before reading it; track -1
// is what makes PlayNow pass it over.
SMusicCue SMusicCue::Empty()
{
    SMusicCue cue = Make(-1, CVector3f(0.0f, 0.0f, 0.0f));
    cue.request->priority = 0;
    return cue;
}

// --- the music condition controller -----------------------------------------------------

bool CMusicConditionController::IsEnabled() const
{
    const CSMod_Music* music = EnabledGameMusicModule();
    return music && music->GetAdaptiveMusic();
}

// Keeps priorities strictly rising towards the top, with m_top at the last level, or -1 when there
// is none. An equal priority lengthens the top hold and never shortens it; a higher one goes on
// top and leaves the level below to resume later.
void CMusicConditionController::PushPriority(uint32_t priority, float hold)
{
    if (m_top < 0)
    {
        m_levels.assign(1, {priority, hold});
        m_top = 0;
        return;
    }
    SLevel& top = m_levels[size_t(m_top)];
    if (top.priority >= priority)
    {
        top.hold = std::max(top.hold, hold);
        return;
    }
    m_levels.resize(size_t(m_top) + 1);
    m_levels.push_back({priority, hold});
    ++m_top;
}

void CMusicConditionController::Request(int32_t input, int32_t value, int32_t priority, float hold)
{
    // Checked before the input is set, so a weaker request changes nothing while a stronger level
    // is held. An equal priority passes and may overwrite the input.
    const bool below = m_top >= 0 && uint32_t(priority) < m_levels[size_t(m_top)].priority;
    if (below)
        return;
    if (!IsEnabled())
    {
        if (m_state == E_SWITCHING_ON || m_state == E_ON)
            Enter(E_SWITCHING_OFF);
        return;
    }
    EnabledGameMusicModule()->GetAdaptiveMusic()->SetInput(input, value);
    PushPriority(uint32_t(priority), hold);
    if (m_state == E_OFF || m_state == E_SWITCHING_OFF)
        Enter(E_SWITCHING_ON);
}

// The state changes even when there is no adaptive module to start or stop, so the state machine
// keeps moving while music is unavailable.
void CMusicConditionController::Enter(int32_t state)
{
    m_state = state;
    m_timer = 0.0f;
    CSMod_Music* music = EnabledGameMusicModule();
    CSMod_AdaptiveMusic* adaptive = music ? music->GetAdaptiveMusic() : nullptr;
    if (!adaptive)
        return;
    if (state == E_ON)
    {
        // Music that is still running is not restarted within 100 seconds of the last E_ON. This
        // matters when a request arrives during E_SWITCHING_OFF, before Enter(E_OFF) has called
        // Stop.
        const bool running = adaptive->GetState() != CSMod_AdaptiveMusic::E_OFF;
        if (!(running && m_cooldown > 0.0f))
            adaptive->Start();
        m_cooldown = kCooldownSeconds;
    }
    else if (state == E_OFF)
        adaptive->Stop();
}

void CMusicConditionController::Update(float dt)
{
    m_timer += dt;
    m_cooldown = std::max(m_cooldown - dt, 0.0f);
    if (m_top >= 0)
    {
        // The top hold alone runs down. With priority 5 held for 2 s under priority 9 held for 1
        // s, the lower level still has its full 2 s when the upper one is popped.
        SLevel& top = m_levels[size_t(m_top)];
        top.hold -= dt;
        if (top.hold <= 0.0f)
        {
            m_levels.pop_back();
            --m_top;
        }
    }
    // Runs after the holds, so the last level's expiry moves E_ON to E_SWITCHING_OFF in this same
    // update; Stop follows in the next one unless a request comes between.
    switch (m_state)
    {
    case E_SWITCHING_ON:
        Enter(E_ON);
        break;
    case E_ON:
        if (m_top < 0 || !IsEnabled())
            Enter(E_SWITCHING_OFF);
        break;
    case E_SWITCHING_OFF:
        Enter(E_OFF);
        break;
    default:
        break;
    }
}

// --- the game music ---------------------------------------------------------------------

CGameMusicTervok::CGameMusicTervok(std::shared_ptr<IGameMusicWorld> world)
    : m_cue(SMusicCue::Empty()), m_world(std::move(world))
{
}

CGameMusicTervok::~CGameMusicTervok()
{
    if (CSMod_Music* music = NSoundLibrary::GetMusicModule())
        music->StopTrack(m_cue.request);
    for (CSendEvent& handle : m_events)
        handle.Unsubscribe(this);
}

CGameMusicTervok* CGameMusicTervok::CreateInstance(std::shared_ptr<IGameMusicWorld> world)
{
    // A later call returns the existing instance and ignores the world passed to it.
    if (g_gameMusicTervok)
        return g_gameMusicTervok.get();
    g_gameMusicTervok = std::make_unique<CGameMusicTervok>(std::move(world));
    SetInstance(g_gameMusicTervok.get());
    for (size_t i = 0; i < std::size(kGameMusicEvents); ++i)
    {
        CSendEvent& handle = g_gameMusicTervok->m_events[i];
        handle.Parse("");
        handle.Parse(kGameMusicEvents[i]);
        handle.Subscribe(g_gameMusicTervok.get());
    }
    return g_gameMusicTervok.get();
}

void CGameMusicTervok::DeleteInstance() { g_gameMusicTervok.reset(); }

void CGameMusicTervok::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // Indexes 0 to 2 of m_events double as EKind values, and 3 to 5 are the exits, so the order of
    // kGameMusicEvents must match the enum.
    for (int32_t kind = E_LODGE; kind <= E_LANDMARK; ++kind)
        if (m_events[kind].Contains(channel))
            OnEnter(kind);
    for (size_t exit = 3; exit < 6; ++exit)
        if (m_events[exit].Contains(channel))
        {
            m_cue.timer = 0.0f;
            m_pending = nullptr;
        }
}

void CGameMusicTervok::OnEnter(int32_t kind)
{
    // The world is asked for a location only when the remembered one has expired. A newly found
    // one resets the cue with its timer at 0, so the entry that finds it stays silent.
    std::shared_ptr<const SMusicLocation> location = m_location.lock();
    if (!location && m_world)
    {
        location = m_world->GetCurrentLocation();
        m_location = location;
        if (location)
            m_cue = SMusicCue::Make(kLocationTrack, location->position);
    }
    if (!location)
        return;
    int32_t track = kLocationTrack;
    CVector3f position = location->position;
    if (kind == E_CAMPSITE)
        position = location->campsitePosition;
    else if (kind == E_LANDMARK)
    {
        track = kLandmarkTrack;
        if (!m_world || !m_world->GetPlayerPosition(position))
            position = location->position;
    }
    // Both results must be taken before m_cue is replaced, since Make starts the timer at 0 again.
    // A refused entry therefore restarts the wait too: returning to the same lodge after 20 s is
    // silent, and another 30 s must pass.
    const bool same = SameCuePosition(position, m_cue.position);
    const bool sound = same ? m_cue.timer > kSamePlaceSeconds : m_cue.timer > kNewPlaceSeconds;
    // The old cue's request goes with it: the queue only watches requests.
    m_cue = SMusicCue::Make(track, position);
    m_pending = nullptr;
    if (!sound)
        return;
    DebugPrintf("CGameMusicTervok: theme %d for entering a %s\n", track,
                kind == E_LODGE ? "lodge" : kind == E_CAMPSITE ? "campsite" : "landmark");
    // Points into this object's own cue, so replacing m_cue must go along with resetting
    // m_pending, as above.
    m_pending = &m_cue;
    if (kind == E_LANDMARK)
        PlayNow();
}

void CGameMusicTervok::PlayNow()
{
    CSMod_Music* music = EnabledGameMusicModule();
    if (music && m_pending && m_pending->request && m_pending->request->trackId >= 0)
        music->Play(m_pending->request);
    // The timer and the pending mark are reset even if nothing could be played, so a cue that
    // comes into view while music is disabled is dropped, not retried.
    m_cue.timer = 0.0f;
    m_pending = nullptr;
}

void CGameMusicTervok::Update(float dt)
{
    m_cue.timer += dt;
    if (m_pending && m_world && m_world->IsPointInView(m_pending->position))
        PlayNow();
    m_conditions.Update(dt);
}

// --- the listener -----------------------------------------------------------------------

void UpdateSoundListener(float dt, const CMatrix4f& camera)
{
    if (!NSoundLibrary::CSoundSystem::GetInstance() || !NSoundLibrary::CSoundSystemCore::HasInstance())
        return;
    NSoundLibrary::IListener* listener = NSoundLibrary::CSoundSystemCore::GetInstance()->GetListenerPointer();
    if (!listener)
        return;
    PROFILE_SCOPE("UpdateSoundListener", "SOUND");
    CVector3f old;
    // The old position has to be read before SetPosition, because the velocity below is derived
    // from the difference.
    listener->GetPosition(old);
    const CVector3f position = camera.GetTranslation();
    listener->SetPosition(position);
    // Starts far away so that the first call normally logs; after that the squared distance must
    // exceed 2500.
    static CVector3f logged(1e9f, 1e9f, 1e9f);
    if (CVector3f::DistanceSquared(logged, position) > kListenerLogDistance * kListenerLogDistance)
    {
        logged = position;
        DebugPrintf("UpdateSoundListener: the listener is at (%.0f, %.0f, %.0f)\n", position.x, position.y,
                    position.z);
    }
    if (dt > 0.0f)
    {
        CVector3f previous;
        listener->GetVelocity(previous);
        const CVector3f raw = (position - old) * (1.0f / dt);
        listener->SetVelocity(CVector3f(SmoothListenerAxis(raw.x, previous.x), SmoothListenerAxis(raw.y, previous.y),
                                        SmoothListenerAxis(raw.z, previous.z)));
    }
    const CVector3f forward = camera.GetRow(2) * -1.0f;
    CVector3f up = camera.GetRow(1) * -1.0f;
    // Removes the part of up that lies along forward, leaving the two at right angles. The
    // projection is exact only if the matrix's third row has unit length.
    up = (up - forward * CVector3f::Dot(up, forward)).Normalized();
    listener->SetOrientation(forward, up);
}
} // namespace NGameSoundLibrary
