/*
 * Lets objects placed in world data play a music track, hold an adaptive-music condition or choose
 * the next track group, each driven by events loaded in SetProperties. A track builds one request
 * there and then moves between idle, waiting and queued as events arrive and Update polls the
 * music queue. A condition selector repeats its request to the condition controller while active,
 * and a group selector acts once per event.
 */
#include "Game/Sound/MusicObjects.h"

#include "Base/PropertyContainer.h"
#include "Game/Sound/GameMusic.h"
#include "SoundLibrary/SModMusic.h"

#include <algorithm>

namespace
{
using NSoundLibrary::CSMod_Music;
using NSoundLibrary::SMusicRequest;

uint32_t MusicObjectKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The selectors' keys. Their names are ours; the stored hashes are what
// world data carries, and each name here hashes to its hash.
const uint32_t kConditionInputKey = MusicObjectKey("condition_id");          // 0x2978ccd3
const uint32_t kConditionValueKey = MusicObjectKey("condition_value");       // 0x0cd3b8fe
const uint32_t kConditionPriorityKey = MusicObjectKey("condition_priority"); // 0x24c7b0a0
// Only the hashes of these two are known.
constexpr uint32_t kConditionActivateKey = 0x2b02e753u;
constexpr uint32_t kConditionDeactivateKey = 0x821ea875u;
const uint32_t kTrackGroupKey = MusicObjectKey("track_group_id");                 // 0x4b4af967
const uint32_t kTrackGroupSelectKey = MusicObjectKey("event_select_track_group"); // 0xccfc3036

// Used for starting a track. Stopping and queue checks go to GetMusicModule directly, so they
// still reach the module while it is disabled.
CSMod_Music* EnabledMusicOfObjects()
{
    CSMod_Music* music = NSoundLibrary::GetMusicModule();
    return music && music->IsEnabled() ? music : nullptr;
}

// The fallback relies on GetInt leaving its output alone when the key is absent.
int32_t ReadMusicObjectInt(const CPropertyContainer& node, const char* name, int32_t fallback)
{
    int32_t value = fallback;
    node.GetInt(MusicObjectKey(name), value);
    return value;
}
} // namespace

// --- music track ----------------------------------------------------------------------

CMusicTrack::CMusicTrack() = default;

// A track that is waiting or queued still reports its end, so listeners to the finished event are
// not left hanging when the object goes away.
CMusicTrack::~CMusicTrack()
{
    if (m_state == E_IDLE)
        return;
    if (CSMod_Music* music = NSoundLibrary::GetMusicModule())
        music->StopTrack(m_request);
    SendFinished();
}

void CMusicTrack::SendFinished() { m_finishedPlaying.Send(); }

void CMusicTrack::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    int32_t enabled = 0;
    // Runs before the first request is built; SetEnabled then just stores the flag, as it returns
    // early without a request.
    if (node.GetInt(MusicObjectKey("enabled"), enabled))
        SetEnabled(enabled != 0);
    CSendEvent::LoadAndSubscribe(m_enableEvent, MusicObjectKey("event_enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvent, MusicObjectKey("event_disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_playEvent, MusicObjectKey("event_play"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvent, MusicObjectKey("event_stop"), this, "", node);
    CSendEvent::Load(m_finishedPlaying, MusicObjectKey("event_finished_playing"), "", node);

    auto request = std::make_shared<SMusicRequest>();
    request->trackId = ReadMusicObjectInt(node, "track_id", -1);
    // Negative priorities in the data are raised to 0.
    request->priority = std::max(ReadMusicObjectInt(node, "priority", 0), 0);
    if (ReadMusicObjectInt(node, "trimmed", 0) != 0)
    {
        request->flags |= SMusicRequest::E_TRIMMED;
        node.GetFloat(MusicObjectKey("duration"), request->duration);
        request->duration = std::max(request->duration, 0.0f);
    }
    if (ReadMusicObjectInt(node, "diegetic", 0) != 0)
    {
        // The world matrix is read for diegetic tracks only; for others GetTransform returns
        // whatever m_world already held.
        request->flags |= SMusicRequest::E_POSITIONED;
        node.GetMatrix(MusicObjectKey("world"), m_world);
        request->position = m_world.GetTranslation();
    }
    if (ReadMusicObjectInt(node, "has_markers", 0) != 0)
        request->flags |= SMusicRequest::E_HAS_MARKERS;
    if (ReadMusicObjectInt(node, "wait_for_marker", 0) != 0)
        request->flags |= SMusicRequest::E_WAIT_FOR_MARKER;
    m_request = request;
}

bool CMusicTrack::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

// Returns true once the request is queued, also when it already was. A disabled track or module
// puts the object in E_WAITING, and Update tries again. A rejected request leaves the state as it
// was, so an idle track stays idle while a waiting one keeps trying.
bool CMusicTrack::Play()
{
    CSMod_Music* music = EnabledMusicOfObjects();
    if (!m_enabled || !music)
        m_state = E_WAITING;
    // Queued counts as well: the track starts when the higher one ends.
    else if (m_state != E_QUEUED && music->Play(m_request) != CSMod_Music::E_PLAY_REJECTED)
        m_state = E_QUEUED;
    return m_state == E_QUEUED;
}

bool CMusicTrack::Update(float dt)
{
    (void)dt;
    if (m_state == E_WAITING)
        Play();
    else if (m_state == E_QUEUED)
    {
        CSMod_Music* music = NSoundLibrary::GetMusicModule();
        if (!music || !music->IsTrackQueued(m_request))
        {
            // Set before the event goes out, so a Play caused by the event starts from idle and is
            // not overwritten afterwards.
            m_state = E_IDLE;
            SendFinished();
        }
    }
    return true;
}

// Disabling keeps the wish to play: a waiting track stays waiting, and a playing one becomes
// waiting before it is stopped, so Update does not report it as finished. A track queued behind
// another stays E_QUEUED, and Update ends it with the finished event once the queue no longer
// holds it.
void CMusicTrack::SetEnabled(bool enabled)
{
    CGameObject::SetEnabled(enabled);
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!m_request)
        return;
    if (enabled)
    {
        if (m_state == E_WAITING)
            Play();
        return;
    }
    CSMod_Music* music = NSoundLibrary::GetMusicModule();
    if (m_state == E_WAITING || !music)
        return;
    // A playing track starts again from its start once enabled.
    if (music->IsTrackPlaying(m_request))
        m_state = E_WAITING;
    music->StopTrack(m_request);
}

// The checks are separate and ordered, so one channel may serve several events: shared by enable
// and play, it enables the track first and then plays it.
void CMusicTrack::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvent.Contains(channel))
        SetEnabled(true);
    if (m_disableEvent.Contains(channel))
        SetEnabled(false);
    if (m_playEvent.Contains(channel))
        Play();
    if (m_stopEvent.Contains(channel))
    {
        if (CSMod_Music* music = NSoundLibrary::GetMusicModule())
            music->StopTrack(m_request);
        if (m_state != E_IDLE)
            SendFinished();
        m_state = E_IDLE;
    }
}

// --- condition selector ---------------------------------------------------------------

void CMusicConditionSelector::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // Shared by the three reads below, so each copy depends on its own GetInt succeeding. Missing
    // or negative data leaves the member's default in place.
    int32_t value = -1;
    if (node.GetInt(kConditionInputKey, value) && value >= 0)
        m_inputIndex = value;
    if (node.GetInt(kConditionValueKey, value) && value >= 0)
        m_value = value;
    if (node.GetInt(kConditionPriorityKey, value) && value >= 0)
        m_priority = value;
    CSendEvent::LoadAndSubscribe(m_activateEvent, kConditionActivateKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_deactivateEvent, kConditionDeactivateKey, this, "", node);
}

bool CMusicConditionSelector::Update(float dt)
{
    (void)dt;
    if (!m_active)
        return false;
    // Asked again on each update, which renews the hold of an equal top level and lets a refused
    // selector take over once the stronger level runs out. Nothing is withdrawn on deactivation;
    // the last hold simply expires.
    if (NGameSoundLibrary::CGameMusicTervok* music = NGameSoundLibrary::CGameMusicTervok::GetInstance())
        music->GetConditionController().Request(m_inputIndex, m_value, m_priority, kHoldSeconds);
    return true;
}

void CMusicConditionSelector::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // Without a valid input index the selector never becomes active. Deactivation is checked
    // second, so it wins if one channel carries both events.
    if (m_activateEvent.Contains(channel) && m_inputIndex >= 0)
    {
        m_active = true;
        // Needed because an inactive selector has left the update list by returning false from
        // Update.
        RequestUpdate();
    }
    if (m_deactivateEvent.Contains(channel))
    {
        // Update answers false and the object leaves the list.
        m_active = false;
    }
}

// --- track group selector -------------------------------------------------------------

void CMusicTrackGroupSelector::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetInt(kTrackGroupKey, m_trackGroup);
    CSendEvent::LoadAndSubscribe(m_selectEvent, kTrackGroupSelectKey, this, "", node);
}

void CMusicTrackGroupSelector::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // A negative group means none was set, and the event is ignored.
    if (!m_selectEvent.Contains(channel) || m_trackGroup < 0)
        return;
    // The module's enabled flag is not consulted here, so a group can be chosen while music is
    // disabled, provided the adaptive module exists.
    if (CSMod_Music* music = NSoundLibrary::GetMusicModule())
        if (NSoundLibrary::CSMod_AdaptiveMusic* adaptive = music->GetAdaptiveMusic())
            adaptive->SetNextGroup(m_trackGroup);
}
