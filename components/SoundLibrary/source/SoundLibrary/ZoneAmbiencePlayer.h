#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundUtilities.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class CSMod_Environment;
class ISoundInstance;

// How one kind of detail sound of an ambience set is spawned around the
// listener.
struct SZoneSpawnSettings
{
    static constexpr int32_t kMaxInstanceLimit = 64;

    SRandomRange interval;
    SClampedRandomRange distance{0.0f, 0.0f, FLT_MAX, 0.0f};
    float lifetime = FLT_MAX;
    float spread = 1.0f;
    int32_t instanceLimit = 0;
};

// Reads nothing unless "spawn_instance_limit" is present and above 0.
void ReadZoneSpawnSettings(const CPropertyContainer& container, SZoneSpawnSettings& settings);

// One ambience sound set of the environment.
struct SEnvironmentSoundSet
{
    enum ESound
    {
        E_MAIN = 0,
        E_DETAIL_LOOPING = 1,
        E_DETAIL_NON_LOOPING = 2,
    };
    int32_t bankId = -1;
    std::array<int32_t, 3> soundIds{-1, -1, -1};
    int32_t connectionSetup = -1;
    float triggerRadius = 0.0f;
    float minFocus = 0.0f;
    SZoneSpawnSettings nonLooping;
    SZoneSpawnSettings looping;
    float occlusion = 0.0f;
    float occlusionBoxScale = 0.0f;
    int32_t reverbId = -1;
    int32_t rainSoundSet = -1;
};

// What one scan pass found of a set.
struct SSetScanStatistics
{
    CVector3f nearestPoint;
    float nearestDistance = FLT_MAX;
    float weightSum = 0.0f;
    float weightedCount = 0.0f; // the average count once the scan ends
};
using ScanStatistics = std::map<int32_t, SSetScanStatistics>;

// One ranked ambience set near the listener.
struct SZoneAmbienceEntry
{
    int32_t setIndex = -1;
    CVector3f position;
    float distance = 0.0f;
    float share = 0.0f;
    float gradient = 0.0f;
    float focus = 0.0f;
    float loopingTimer = 0.0f;
    float nonLoopingTimer = 0.0f;
    std::shared_ptr<ISoundInstance> main;
    CTimedSoundInstanceRingBuffer loopingDetails{0};
    TSoundFIFO<ISoundInstance> nonLoopingDetails;
    float time = 0.0f;
};

// Keeps the ambience sets found around the listener ranked by their share of
// the scan, plays a main loop for each and spawns detail sounds around the
// listener for the first; hands the focus down the ranking, giving the water
// its place in it.
class CZoneAmbiencePlayer
{
public:
    static constexpr float kStopAfterSeconds = 2.0f;

    CZoneAmbiencePlayer(CSMod_Environment& owner, const std::vector<SEnvironmentSoundSet>& sets);

    void Load(const CPropertyContainer& zones);
    void UpdateScan(ScanStatistics statistics);
    void UpdateFocus(float dt, float focus, float& waterFocus, float focusGain, float waterFraction);
    int32_t GetCurrentSet() const { return m_entries.empty() ? -1 : m_entries.front().setIndex; }
    float GetCurrentGradient() const { return m_entries.empty() ? 0.0f : m_entries.front().gradient; }
    void SetPaused(bool paused);
    void DropInstances();
    // The environment was disabled.
    void Reset() { m_entries.clear(); }

    const std::vector<SZoneAmbienceEntry>& GetEntries() const { return m_entries; }
    uint32_t GetPoolSize() const { return m_poolSize; }
    uint32_t GetPoolMaxPlaying() const { return m_poolMaxPlaying; }
    float GetMaxGradientValue() const { return m_maxGradientValue; }

private:
    void UpdateActive(size_t index, SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt,
                      float runningFocus, bool waterRanked);
    void UpdateLoopingDetails(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt,
                              uint32_t& live);
    void SpawnLooping(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt, uint32_t live,
                      bool waterRanked);
    void SpawnNonLooping(SZoneAmbienceEntry& entry, const SEnvironmentSoundSet& set, float dt,
                         float runningFocus, bool waterRanked);
    static void StopInactive(SZoneAmbienceEntry& entry);
    void ApplyInputs(const SZoneAmbienceEntry& entry, ISoundInstance& instance, int32_t setup,
                     float value) const;

    CSMod_Environment& m_owner;
    const std::vector<SEnvironmentSoundSet>& m_sets;
    std::vector<SZoneAmbienceEntry> m_entries;
    uint32_t m_poolSize = 4;
    float m_informationSmoothing = 0.05f;
    float m_dynamicSmoothingMinDistance = 10.0f;
    float m_dynamicSmoothingMaxDistance = 50.0f;
    float m_maxGradientDelta = 0.1f;
    uint32_t m_poolMaxPlaying = 3;
    float m_maxFocusDelta = 0.05f;
    float m_maxGradientValue = 1.0f;
};
} // namespace NSoundLibrary
