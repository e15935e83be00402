/*
 * Holds the tuning and the smoothed state of a single water loop. The update methods change that
 * state, UpdateInstance starts or stops the loop from it, and the getters only read it. The owner
 * is kept by reference and must outlive the object.
 */
#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundUtilities.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class CSMod_Environment;
class ISoundInstance;
struct SWaterScanStatistics;

// One water loop that follows how much of the scanned ground is water and
// moves smoothly towards the nearest water; its channels feed the loop's
// parameters through a connection setup.
class CEnvironmentWaterSounds
{
public:
    // Must not exceed 16, because the dirty masks are kept in 16 bits with one bit per channel.
    static constexpr uint8_t kChannelCount = 10;
    // The values index the channel vectors and are passed to the connection setup as they are, so
    // they must stay below kChannelCount and match the numbers used there.
    enum EChannel : uint8_t
    {
        E_CHANNEL_DISTANCE = 3,
        E_CHANNEL_FOCUS = 5,
        E_CHANNEL_DEPTH = 6,
        E_CHANNEL_WETNESS = 8,
    };

    explicit CEnvironmentWaterSounds(CSMod_Environment& owner);
    ~CEnvironmentWaterSounds();

    // The environment's settings; rain set names resolve "rain_sound_set".
    void Load(const CPropertyContainer& settings, const std::map<std::string, int32_t>& rainSetNames);
    void UpdateScan(const SWaterScanStatistics& statistics);
    void UpdateFocus(float focus);
    void UpdateInstance();
    // UpdateInstance calls this on each pass while the loop is wanted; the dirty mask is empty
    // afterwards.
    void ApplyChannels();
    bool IsWaterZone(int32_t gameZoneId) const;
    // Values strictly between 0 and 1 are thresholded; 0 and 1 always arrive.
    void SetChannel(uint8_t channel, float value);

    // Piecewise linear through (0, 0), (0.1, 0.1), (0.2, 0.9), (0.4, 1).
    static float WaterCurve(float fraction);

    const CVector3f& GetPosition() const { return m_position; }
    float GetDistance() const { return m_distance; }
    float GetWaterFraction() const { return m_waterFraction; }
    float GetWaterDepth() const { return m_waterDepth; }
    float GetWetness() const { return m_wetness; }
    float GetFocus() const { return m_focus; }
    float GetTriggerRadius() const { return m_triggerRadius; }
    int32_t GetRainSoundSet() const { return m_rainSoundSet; }
    int32_t GetBankId() const { return m_bankId; }
    const std::vector<int32_t>& GetWaterZones() const { return m_waterZones; }
    const SThresholdedChannels& GetChannels() const { return m_channels; }
    const std::shared_ptr<ISoundInstance>& GetInstance() const { return m_instance; }
    void StopInstance();
    void SetPaused(bool paused);

private:
    CSMod_Environment& m_owner;
    std::vector<int32_t> m_waterZones;
    SThresholdedChannels m_channels;
    // Channels marked in any scan so far; they are sent again to a newly created loop.
    uint16_t m_channelsEverSet = 0;
    float m_focus = 0.0f;
    float m_maxFocusDelta = 0.1f;
    int32_t m_bankId = -1;
    std::array<int32_t, 3> m_soundIds{-1, -1, -1};
    int32_t m_connectionSetup = -1;
    int32_t m_rainSoundSet = -1;
    // The loop runs up to and including this distance, but only with a focus strictly above
    // m_minFocus.
    float m_triggerRadius = 100.0f;
    float m_minFocus = 0.001f;
    CVector3f m_position;
    // Measured to the smoothed m_position, not to the nearest point of the scan.
    float m_distance = 0.0f;
    float m_waterFraction = 0.0f;
    float m_wetness = 0.0f;
    // Taken from the scan without smoothing.
    float m_waterDepth = 0.0f;
    // Null until the loop is first wanted, and again after a stopped loop has ended.
    std::shared_ptr<ISoundInstance> m_instance;
    // Shared by the water fraction and the position, so changing it affects both.
    float m_informationSmoothing = 0.5f;
    float m_dynamicSmoothingMinDistance = 10.0f;
    float m_dynamicSmoothingMaxDistance = 150.0f;
};
} // namespace NSoundLibrary
