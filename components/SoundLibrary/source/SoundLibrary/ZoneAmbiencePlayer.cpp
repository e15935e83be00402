/*
 * Turns the scan's statistics per sound set into ambience that plays around the listener.
 * UpdateScan smooths one entry per set, sorts the entries by share and trims them to the pool
 * size. UpdateFocus then walks that order, gives each entry a focus from a running value, and
 * starts, feeds or stops its sounds. An active entry has a main loop, and only the one ranked
 * first spawns looping and non-looping details. The order left by UpdateScan therefore decides who
 * may play, who follows the listener and how much focus the water gets.
 */
#include "SoundLibrary/ZoneAmbiencePlayer.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>
#include <cmath>

namespace NSoundLibrary
{
namespace
{
uint32_t ZoneKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Connections the ambience feeds, by slot.
enum EZoneConnection : int32_t
{
    E_CONNECTION_TIME = 0,
    E_CONNECTION_RAIN = 1,
    E_CONNECTION_DISTANCE = 3,
    E_CONNECTION_VALUE = 5,
    E_CONNECTION_HEIGHT = 6,
    E_CONNECTION_GRADIENT = 8,
    E_CONNECTION_WIND = 9,
};

// An instance without a 3D interface counts as infinitely far, so the range check in
// UpdateLoopingDetails stops it.
float DistanceOfInstance(ISoundInstance& instance)
{
    const ISound3DInterface* placement = instance.Get3DInterfacePointer();
    return placement ? GetDistanceToListener(placement->GetPosition()) : FLT_MAX;
}

void PlaceZoneInstance(ISoundInstance& instance, const CVector3f& position)
{
    if (ISound3DInterface* placement = instance.Get3DInterfacePointer())
        placement->SetPosition(position);
}
} // namespace

// The instance limit is the switch for the whole block: when it is missing, zero, negative or too
// large, no other key is read and the settings stay as they came in.
void ReadZoneSpawnSettings(const CPropertyContainer& container, SZoneSpawnSettings& settings)
{
    int32_t limit = 0;
    if (!container.GetInt(ZoneKey("spawn_instance_limit"), limit) || limit <= 0)
        return;
    // The limit sizes a ring of slots: a hostile one must not.
    if (limit > SZoneSpawnSettings::kMaxInstanceLimit)
    {
        DebugPrintf("ENVIRONMENT: \"spawn_instance_limit\" %d above %d, detail left out\n", limit,
                    SZoneSpawnSettings::kMaxInstanceLimit);
        return;
    }
    settings.instanceLimit = limit;
    container.GetFloat(ZoneKey("spawn_dt"), settings.interval.centre);
    container.GetFloat(ZoneKey("spawn_dt_deviation"), settings.interval.deviation);
    container.GetFloat(ZoneKey("spawn_distance"), settings.distance.centre);
    container.GetFloat(ZoneKey("spawn_distance_min"), settings.distance.min);
    container.GetFloat(ZoneKey("spawn_distance_max"), settings.distance.max);
    container.GetFloat(ZoneKey("spawn_distance_deviation"), settings.distance.deviation);
    // Two keys fill the same field; when both are present, the second read wins.
    container.GetFloat(ZoneKey("lifetime"), settings.lifetime);
    container.GetFloat(ZoneKey("spawn_lifetime"), settings.lifetime);
    container.GetFloat(ZoneKey("spawn_spread"), settings.spread);
}

CZoneAmbiencePlayer::CZoneAmbiencePlayer(CSMod_Environment& owner, const std::vector<SEnvironmentSoundSet>& sets)
    : m_owner(owner), m_sets(sets)
{
}

void CZoneAmbiencePlayer::Load(const CPropertyContainer& zones)
{
    const uint32_t settingsKey = ZoneKey("settings");
    if (zones.GetEntryKind(settingsKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& settings = zones.GetChild(settingsKey);
    // Both counts are the file's: a missing one empties the pool.
    int32_t maxPlaying = 0;
    int32_t poolSize = 0;
    settings.GetInt(ZoneKey("pool_max_playing"), maxPlaying);
    settings.GetInt(ZoneKey("pool_size"), poolSize);
    // Negative counts become zero before the cast, since -1 as unsigned would be 4294967295 and
    // lift the limit altogether.
    m_poolMaxPlaying = uint32_t(std::max(maxPlaying, 0));
    m_poolSize = uint32_t(std::max(poolSize, 0));
    settings.GetFloat(ZoneKey("information_smoothing"), m_informationSmoothing);
    settings.GetFloat(ZoneKey("dynamic_smoothing_min_distance"), m_dynamicSmoothingMinDistance);
    settings.GetFloat(ZoneKey("dynamic_smoothing_max_distance"), m_dynamicSmoothingMaxDistance);
    settings.GetFloat(ZoneKey("max_focus_delta"), m_maxFocusDelta);
    settings.GetFloat(ZoneKey("max_gradient_delta"), m_maxGradientDelta);
    settings.GetFloat(ZoneKey("max_gradient_value"), m_maxGradientValue);
}

// Matched sets are erased from the statistics as the entries are updated, so what is left for the
// second loop are the sets that have no entry yet.
void CZoneAmbiencePlayer::UpdateScan(ScanStatistics statistics)
{
    for (SZoneAmbienceEntry& entry : m_entries)
    {
        const auto found = statistics.find(entry.setIndex);
        if (found == statistics.end())
        {
            // A set the scan no longer sees fades by a fixed part per scan: with a smoothing of
            // 0.25, a share of 0.8 goes to 0.6 and then 0.45, and at 0.01 or less it becomes zero.
            // Its position and distance stay, and the entry itself remains until the pool pushes
            // it out.
            entry.share = std::fabs(entry.share) <= 0.01f ? 0.0f : entry.share - entry.share * m_informationSmoothing;
            continue;
        }
        const SSetScanStatistics& seen = found->second;
        entry.share = ApproachValue(entry.share, seen.weightSum, m_informationSmoothing, 0.01f);
        // The gradient follows the count by a limited step per scan: from 10 towards 20 with a
        // delta of 2 it reaches 12. The delta must not be negative, or the bounds would cross.
        entry.gradient = std::clamp(seen.weightedCount, entry.gradient - m_maxGradientDelta,
                                    entry.gradient + m_maxGradientDelta);
        if (entry.share < 0.95f)
        {
            // The distance from the previous scan steers this blend, and only afterwards is it
            // measured again from the moved position.
            BlendTowardsByDistance(entry.position, seen.nearestPoint, m_informationSmoothing, entry.distance,
                                   m_dynamicSmoothingMinDistance, m_dynamicSmoothingMaxDistance);
            entry.distance = GetDistanceToListener(entry.position);
        }
        else
        {
            // With nearly the whole share the listener counts as inside the zone: the position
            // jumps without smoothing, and the zero distance passes any positive trigger radius.
            entry.position = seen.nearestPoint;
            entry.distance = 0.0f;
        }
        statistics.erase(found);
    }
    for (const auto& [setIndex, seen] : statistics)
    {
        // A new entry takes the scan's values unsmoothed, so its share can rank it first at once;
        // its focus is still limited by the step in UpdateFocus.
        SZoneAmbienceEntry entry;
        entry.setIndex = setIndex;
        entry.position = seen.nearestPoint;
        entry.distance = seen.nearestDistance;
        entry.share = seen.weightSum;
        entry.gradient = seen.weightedCount;
        // An index outside the sets still gets an entry and a rank, but UpdateFocus does not play
        // it.
        if (setIndex >= 0 && size_t(setIndex) < m_sets.size())
        {
            const SEnvironmentSoundSet& set = m_sets[size_t(setIndex)];
            if (set.nonLooping.instanceLimit != 0)
                entry.nonLoopingDetails.SetLimits(uint32_t(set.nonLooping.instanceLimit), 1);
            // The ring has one slot more than the limit. SpawnLooping adds only while fewer loops
            // than the limit are live, so a limit of 3 means at most 3 counted loops in 4 slots.
            if (set.looping.instanceLimit != 0)
                entry.loopingDetails = CTimedSoundInstanceRingBuffer(uint32_t(set.looping.instanceLimit) + 1);
        }
        m_entries.push_back(std::move(entry));
    }
    // Entries with equal shares keep their order, so they do not swap ranks from scan to scan. New
    // entries were appended and so rank behind older ones of the same share.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const SZoneAmbienceEntry& a, const SZoneAmbienceEntry& b) { return a.share > b.share; });
    // The cut relies on the sort above: the entries with the smallest shares go, together with the
    // instances they hold.
    if (m_entries.size() > m_poolSize)
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(m_poolSize), m_entries.end());
}

void CZoneAmbiencePlayer::UpdateFocus(float dt, float focus, float& waterFocus, float focusGain,
                                      float waterFraction)
{
    // The running value shrinks with each active entry and once for the water. With focus 1, gain
    // 0.5, water 0.5 and active entries of share 0.8 and 0.4, the first aims at 0.8, the water
    // gets 0.5, and the second aims at 0.4 * 0.25 = 0.1.
    float running = focus;
    bool waterRanked = false;
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        SZoneAmbienceEntry& entry = m_entries[i];
        // The water takes its place ahead of the first entry with a smaller share; an entry of
        // equal share still comes before it.
        if (!waterRanked && entry.share < waterFraction)
        {
            waterFocus = running;
            waterRanked = true;
            running *= focusGain;
        }
        // The step is per call and not scaled by dt, so the speed of the fade depends on how often
        // this runs.
        entry.focus = std::clamp(entry.share * running, entry.focus - m_maxFocusDelta,
                                 entry.focus + m_maxFocusDelta);
        // This has to be tested first, because the conditions after it index m_sets.
        const bool known = entry.setIndex >= 0 && size_t(entry.setIndex) < m_sets.size();
        const bool active = known && m_sets[size_t(entry.setIndex)].minFocus < entry.focus &&
                            i < m_poolMaxPlaying &&
                            entry.distance < m_sets[size_t(entry.setIndex)].triggerRadius;
        if (active)
        {
            UpdateActive(i, entry, m_sets[size_t(entry.setIndex)], dt, running, waterRanked);
            // Only active entries use up focus; an inactive one leaves the running value whole for
            // those behind it.
            running *= focusGain;
        }
        else if (entry.time > kStopAfterSeconds)
            StopInactive(entry);
        // The time counts from the last start of the main loop, not from when the entry became
        // inactive. A loop that has just started is thus not stopped at once when its entry drops
        // out, while one that has played for long is.
        entry.time += dt;
    }
    // No entry ranked below the water, so it takes what the active ones left, or the full focus
    // when there are no entries.
    if (!waterRanked)
        waterFocus = running;
}

void CZoneAmbiencePlayer::UpdateActive(size_t index, SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set,
                                       float dt, float runningFocus, bool waterRanked)
{
    // A failed creation leaves the pointer empty and is tried again on the next update.
    if (!entry.main)
        entry.main = m_owner.CreateInstance(set.bankId, set.soundIds[SEnvironmentSoundSet::E_MAIN]);
    if (entry.main)
    {
        CVector3f listener;
        // Without a listener the loop keeps the entry's position.
        if (index == 0 && !waterRanked && GetListenerPosition(listener))
            SetSoundInstancePosition(entry.main, m_owner.PlaceOnGround(listener));
        else
            PlaceZoneInstance(*entry.main, entry.position);
        // The inputs are set before the start, so that the loop does not begin with values it was
        // never given.
        if (set.connectionSetup != -1)
            ApplyInputs(entry, *entry.main, set.connectionSetup, entry.focus);
        if (!entry.main->IsPlaying())
        {
            entry.main->Start();
            entry.time = 0.0f;
        }
    }
    uint32_t live = 0;
    // This has to come before SpawnLooping, which compares the live count with the limit.
    UpdateLoopingDetails(entry, set, dt, live);
    // An entry that has lost the first rank keeps feeding the looping details it has, but adds no
    // new ones.
    if (index != 0)
        return;
    SpawnLooping(entry, set, dt, live, waterRanked);
    SpawnNonLooping(entry, set, dt, runningFocus, waterRanked);
}

void CZoneAmbiencePlayer::UpdateLoopingDetails(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set,
                                               float dt, uint32_t& live)
{
    for (size_t slot = 0; slot < entry.loopingDetails.GetSize(); ++slot)
    {
        const std::shared_ptr<CTimedSoundInstance>& timed = entry.loopingDetails.GetAt(slot);
        // What passes here is playing and has time left. A loop whose time ran out in an earlier
        // update is skipped, even if it still reports playing, and so no longer counts as live.
        if (!timed || !timed->instance || !timed->instance->IsPlaying() || timed->time <= 0.0f)
            continue;
        timed->time -= dt;
        if (timed->time <= 0.0f)
        {
            timed->instance->Stop(false);
            timed->time = 0.0f;
            continue;
        }
        if (DistanceOfInstance(*timed->instance) >= set.looping.distance.max)
        {
            timed->instance->Stop(false);
            continue;
        }
        if (set.connectionSetup != -1)
            ApplyInputs(entry, *timed->instance, set.connectionSetup, entry.focus);
        ++live;
    }
}

// Adds one looping detail when the timer runs out. At the limit the timer stands still rather than
// running on, so a freed place is filled only after the rest of the interval.
void CZoneAmbiencePlayer::SpawnLooping(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt,
                                       uint32_t live, bool waterRanked)
{
    // A timer that is already negative on entry means no spawning, and a limit of zero or less
    // stops here too, because live is never below zero.
    if (entry.loopingTimer < 0.0f || live >= uint32_t(std::max(set.looping.instanceLimit, 0)))
        return;
    entry.loopingTimer -= dt;
    if (entry.loopingTimer >= 0.0f)
        return;
    // The new interval is drawn before the instance is created, so a failed creation waits a full
    // interval instead of being tried on every update.
    entry.loopingTimer = RandomAroundCentre(set.looping.interval);
    const std::shared_ptr<ISoundInstance> instance =
        m_owner.CreateInstance(set.bankId, set.soundIds[SEnvironmentSoundSet::E_DETAIL_LOOPING]);
    if (!instance)
        return;
    CVector3f listener;
    // Behind the water the detail sounds from the zone itself instead of around the listener.
    if (waterRanked)
        SetSoundInstancePosition(instance, entry.position);
    else if (GetListenerPosition(listener))
    {
        CVector3f forward;
        CVector3f up;
        CSoundSystemCore::GetInstance()->GetListenerPointer()->GetOrientation(forward, up);
        // The view direction is flattened to the ground plane, with world z held in the vector's
        // y.
        CVector2f direction(forward.x, forward.z);
        direction.Normalize();
        // The spread is a part of half a turn: 0.5 allows 90 degrees to either side, which is the
        // half circle in front of the listener.
        direction.Rotate(RandomAngle(set.looping.spread));
        // Each axis draws its own distance, so the point can leave the rotated direction: (0.6,
        // 0.8) with draws of 10 and 20 gives (6, 16).
        direction.x *= RandomAroundCentreClamped(set.looping.distance);
        direction.y *= RandomAroundCentreClamped(set.looping.distance);
        const CVector3f point(listener.x + direction.x, listener.y, listener.z + direction.y);
        SetSoundInstancePosition(instance, m_owner.PlaceOnGround(point));
    }
    if (set.connectionSetup != -1)
        ApplyInputs(entry, *instance, set.connectionSetup, entry.focus);
    // The ring starts what it takes.
    entry.loopingDetails.Add(instance, set.looping.lifetime);
}

// Works like SpawnLooping but checks no live count here; the limits given to the container in
// UpdateScan apply instead.
void CZoneAmbiencePlayer::SpawnNonLooping(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt,
                                          float runningFocus, bool waterRanked)
{
    if (entry.nonLoopingTimer < 0.0f)
        return;
    entry.nonLoopingTimer -= dt;
    if (entry.nonLoopingTimer >= 0.0f)
        return;
    entry.nonLoopingTimer = RandomAroundCentre(set.nonLooping.interval);
    const std::shared_ptr<ISoundInstance> instance =
        m_owner.CreateInstance(set.bankId, set.soundIds[SEnvironmentSoundSet::E_DETAIL_NON_LOOPING]);
    if (!instance)
        return;
    CVector3f listener;
    if (!waterRanked && GetListenerPosition(listener))
    {
        // The axes are drawn apart, each on a random side, so draws of 10 and -5 put the sound 10
        // along x and 5 back along z.
        listener.x += RandomSignedDistance(set.nonLooping.distance);
        listener.z += RandomSignedDistance(set.nonLooping.distance);
        SetSoundInstancePosition(instance, m_owner.PlaceOnGround(listener));
    }
    else
        SetSoundInstancePosition(instance, entry.position);
    // These sounds get the running focus, not the entry's smoothed one, so the zone's share does
    // not make them weaker: at a share of 0.4 they still get 1 when the running value is 1.
    if (set.connectionSetup != -1)
        ApplyInputs(entry, *instance, set.connectionSetup, runningFocus);
    // An instance that does not start is not kept.
    if (instance->Start())
        entry.nonLoopingDetails.Add(instance);
}

// Works in steps over several updates: a call stops what still plays, and a later call releases it
// once it no longer reports playing. UpdateFocus therefore calls this on each update while the
// entry is inactive.
void CZoneAmbiencePlayer::StopInactive(SZoneAmbienceEntry& entry)
{
    if (entry.main)
    {
        if (entry.main->IsPlaying())
            entry.main->Stop(false);
        else
            entry.main.reset();
    }
    // One loop that still plays keeps the whole ring from being cleared, since clearing would also
    // take away loops that have not ended yet.
    bool loopingPlays = false;
    for (size_t slot = 0; slot < entry.loopingDetails.GetSize(); ++slot)
    {
        const std::shared_ptr<CTimedSoundInstance>& timed = entry.loopingDetails.GetAt(slot);
        loopingPlays = loopingPlays || (timed && timed->instance && timed->instance->IsPlaying());
    }
    if (loopingPlays)
    {
        for (size_t slot = 0; slot < entry.loopingDetails.GetSize(); ++slot)
            if (const std::shared_ptr<CTimedSoundInstance>& timed = entry.loopingDetails.GetAt(slot);
                timed && timed->instance)
                timed->instance->Stop(false);
    }
    else
        entry.loopingDetails.Clear();
    if (entry.nonLoopingDetails.IsPlaying())
        entry.nonLoopingDetails.StopAll();
    else
        entry.nonLoopingDetails.Clear();
}

// The callers leave this out when the set has no connection setup (-1). The value is the entry's
// focus for loops and the running focus for non-looping details.
void CZoneAmbiencePlayer::ApplyInputs(const SZoneAmbienceEntry& entry, ISoundInstance& instance, int32_t setup,
                                      float value) const
{
    const CConnectionSetups& setups = m_owner.GetConnectionSetups();
    CVector3f listener;
    // Height is measured from the water level, so it is negative below the surface; without a
    // listener it is zero.
    const float height = GetListenerPosition(listener) ? listener.y - m_owner.GetWaterLevel() : 0.0f;
    // A maximum of zero would divide by zero and gives a gradient of 0 instead. The result is not
    // clamped: 30 of 60 gives 0.5, 90 of 60 gives 1.5.
    const float gradient = m_maxGradientValue != 0.0f ? entry.gradient / m_maxGradientValue : 0.0f;
    const std::pair<int32_t, float> inputs[] = {
        {E_CONNECTION_VALUE, value},
        {E_CONNECTION_DISTANCE, entry.distance},
        {E_CONNECTION_HEIGHT, height},
        {E_CONNECTION_GRADIENT, gradient},
        {E_CONNECTION_TIME, m_owner.GetInputValue(1)},
        {E_CONNECTION_RAIN, m_owner.GetInputValue(2)},
        {E_CONNECTION_WIND, m_owner.GetInputValue(3)},
    };
    for (const auto& [connection, input] : inputs)
        setups.Set(instance, setup, connection, input);
}

// The main loops pause and resume, but the details are dropped when pausing. Their timers are
// kept, so after resuming new ones spawn when the old intervals run out.
void CZoneAmbiencePlayer::SetPaused(bool paused)
{
    for (SZoneAmbienceEntry& entry : m_entries)
    {
        if (entry.main)
            entry.main->SetPaused(paused);
        if (paused)
        {
            entry.loopingDetails.Clear();
            entry.nonLoopingDetails.Clear();
        }
    }
}

// Lets go of the instances but keeps the entries with their share, focus and rank, so the next
// UpdateFocus creates the main loops of active entries again without a new scan.
void CZoneAmbiencePlayer::DropInstances()
{
    for (SZoneAmbienceEntry& entry : m_entries)
    {
        entry.main.reset();
        entry.loopingDetails.Clear();
        entry.nonLoopingDetails.Clear();
    }
}
} // namespace NSoundLibrary
