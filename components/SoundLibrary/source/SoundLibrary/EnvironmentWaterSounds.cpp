/*
 * Drives one looping water sound from scan results and a focus value. UpdateScan and UpdateFocus
 * smooth the raw input into position, distance, wetness and focus, and UpdateScan marks the
 * changed channels in a dirty mask. UpdateInstance then decides from focus and distance whether
 * the loop should run, and ApplyChannels sends it the marked values. UpdateFocus uses the depth
 * and fraction of the last scan, while UpdateScan publishes the focus of the last UpdateFocus, so
 * their order decides which of them works with older data. Smoothing steps count calls, not
 * seconds.
 */
#include "SoundLibrary/EnvironmentWaterSounds.h"

#include "Base/PropertyContainer.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary
{
namespace
{
uint32_t WaterKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Drops negative ids, so an entry that yields no id (-1) cannot make IsWaterZone(-1) true.
void AppendWaterZone(std::vector<int32_t>& zones, int32_t id)
{
    if (id >= 0)
        zones.push_back(id);
}
} // namespace

CEnvironmentWaterSounds::CEnvironmentWaterSounds(CSMod_Environment& owner) : m_owner(owner)
{
    // Both vectors need kChannelCount entries before the first SetChannel or ApplyChannels, which
    // index by channel number.
    m_channels.current.assign(kChannelCount, 0.0f);
    m_channels.thresholds.assign(kChannelCount, SThresholdedChannels::SThreshold{0.001f, 0.0f});
}

CEnvironmentWaterSounds::~CEnvironmentWaterSounds() = default;

void CEnvironmentWaterSounds::Load(const CPropertyContainer& settings,
                                   const std::map<std::string, int32_t>& rainSetNames)
{
    if (settings.GetEntryKind(WaterKey("water_settings")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& values = settings.GetChild(WaterKey("water_settings"));
        values.GetFloat(WaterKey("information_smoothing"), m_informationSmoothing);
        values.GetFloat(WaterKey("dynamic_smoothing_min_distance"), m_dynamicSmoothingMinDistance);
        values.GetFloat(WaterKey("dynamic_smoothing_max_distance"), m_dynamicSmoothingMaxDistance);
        values.GetFloat(WaterKey("max_focus_delta"), m_maxFocusDelta);
    }
    if (settings.GetEntryKind(WaterKey("water_content")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& content = settings.GetChild(WaterKey("water_content"));
        if (content.GetInt(WaterKey("sound_bank_id"), m_bankId))
            m_owner.RegisterSoundBank(m_bankId);
        content.GetInt(WaterKey("sound_id"), m_soundIds[0]);
        content.GetInt(WaterKey("connection_setup"), m_connectionSetup);
        content.GetFloat(WaterKey("trigger_radius"), m_triggerRadius);
        content.GetFloat(WaterKey("min_focus"), m_minFocus);
        std::string rain;
        // A name that is not in the map leaves the rain sound set unchanged, which is -1 from the
        // start.
        if (content.GetString(WaterKey("rain_sound_set"), rain))
            if (const auto found = rainSetNames.find(rain); found != rainSetNames.end())
                m_rainSoundSet = found->second;
    }
    // The zones may come as a container of single values or as one integer list; both forms end up
    // in the same vector.
    const uint32_t zonesKey = WaterKey("water_zones");
    if (settings.GetEntryKind(zonesKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& zones = settings.GetChild(zonesKey);
        for (auto it = zones.FirstValue(); it != zones.End(); it = zones.NextValue(it))
        {
            int32_t id = -1;
            if (zones.ValueAt(it).GetInt(id))
                AppendWaterZone(m_waterZones, id);
        }
    }
    else if (const CPropertyValue::IntList* list = settings.GetValue(zonesKey).GetIntList())
        for (const int32_t id : *list)
            AppendWaterZone(m_waterZones, id);
    // Distance and depth are lengths, not fractions, and get a first threshold a hundred times
    // that of focus and wetness.
    for (const uint8_t channel : {E_CHANNEL_DISTANCE, E_CHANNEL_DEPTH})
        m_channels.thresholds[channel] = {0.1f, 0.0f};
    for (const uint8_t channel : {E_CHANNEL_FOCUS, E_CHANNEL_WETNESS})
        m_channels.thresholds[channel] = {0.001f, 0.0f};
}

bool CEnvironmentWaterSounds::IsWaterZone(int32_t gameZoneId) const
{
    return std::find(m_waterZones.begin(), m_waterZones.end(), gameZoneId) != m_waterZones.end();
}

void CEnvironmentWaterSounds::SetChannel(uint8_t channel, float value)
{
    if (channel >= kChannelCount)
        return;
    // The end values skip the threshold so that a fade really arrives: a last step from 0.0005 to
    // 0 is smaller than 0.001 but must still be sent.
    if (value > 0.0f && value < 1.0f)
    {
        SetChannelValueThresholded(m_channels, channel, value, 0.0f);
        return;
    }
    if (value == m_channels.current[channel])
        return;
    m_channels.current[channel] = value;
    // One bit per channel: channel 5 sets the bit worth 32.
    m_channels.dirtyMask = uint16_t(m_channels.dirtyMask | (1u << channel));
}

float CEnvironmentWaterSounds::WaterCurve(float fraction)
{
    if (fraction < 0.1f)
        return fraction;
    // The steep middle part makes a little water count for a lot: a fraction of 0.15 gives 0.1 +
    // 0.8 * 0.05 / 0.1 = 0.5.
    if (fraction < 0.2f)
        return 0.1f + 0.8f * (fraction - 0.1f) / 0.1f;
    if (fraction <= 0.4f)
        return 0.9f + 0.1f * (fraction - 0.2f) / 0.2f;
    return 1.0f;
}

void CEnvironmentWaterSounds::UpdateScan(const SWaterScanStatistics& statistics)
{
    m_waterDepth = statistics.depth;
    m_waterFraction = ApproachValue(m_waterFraction, statistics.fraction, m_informationSmoothing, 0.01f);
    // From 95 percent water on, the listener counts as surrounded: the position jumps to the
    // nearest point and the distance is 0 instead of gliding.
    if (m_waterFraction < 0.95f)
    {
        // The blend works with the distance of the previous scan; it is measured again below from
        // the moved position.
        BlendTowardsByDistance(m_position, statistics.nearestPoint, m_informationSmoothing, m_distance,
                               m_dynamicSmoothingMinDistance, m_dynamicSmoothingMaxDistance);
        m_distance = GetDistanceToListener(m_position);
    }
    else
    {
        m_position = statistics.nearestPoint;
        m_distance = 0.0f;
    }
    // Wetness moves by at most 0.05 per scan, so going from 0 to 1 takes about 20 scans.
    m_wetness = std::clamp(statistics.wetness, m_wetness - 0.05f, m_wetness + 0.05f);
    SetChannel(E_CHANNEL_FOCUS, m_focus);
    SetChannel(E_CHANNEL_WETNESS, m_wetness);
    // Distance and depth go straight to the threshold function, because SetChannel would pass on
    // every change of a value at or above 1.
    SetChannelValueThresholded(m_channels, E_CHANNEL_DISTANCE, m_distance, 0.0f);
    CVector3f listener;
    // Positive while the listener is below the water level, and 0 when the listener's position is
    // unknown.
    const float depth = GetListenerPosition(listener) ? m_owner.GetWaterLevel() - listener.y : 0.0f;
    SetChannelValueThresholded(m_channels, E_CHANNEL_DEPTH, depth, 0.0f);
    // ApplyChannels clears the dirty mask, so the channels set so far are remembered here for a
    // loop created later.
    m_channelsEverSet = uint16_t(m_channelsEverSet | m_channels.dirtyMask);
}

void CEnvironmentWaterSounds::UpdateFocus(float focus)
{
    // A positive water depth gives the full focus; otherwise the share of water scales it, so a
    // fraction of 0.15 halves it.
    const float wanted = m_waterDepth > 0.0f ? focus : focus * WaterCurve(m_waterFraction);
    // With the default limit of 0.1 a jump from 0 to 1 is spread over about ten calls.
    m_focus = std::clamp(wanted, m_focus - m_maxFocusDelta, m_focus + m_maxFocusDelta);
}

void CEnvironmentWaterSounds::UpdateInstance()
{
    if (m_focus > m_minFocus && m_distance <= m_triggerRadius)
    {
        if (!m_instance)
        {
            m_instance = m_owner.CreateInstance(m_bankId, m_soundIds[0]);
            if (!m_instance)
                return;
            // A new loop hears every channel the old one had.
            m_channels.dirtyMask = m_channelsEverSet;
        }
        // Position and channels go out before Start, so the loop begins with its current
        // parameters.
        ApplyChannels();
        if (!m_instance->IsPlaying())
            m_instance->Start();
        return;
    }
    if (!m_instance)
        return;
    // Letting go takes more than one call: the first asks the loop to stop, and a later one drops
    // it once it no longer plays. If water comes back in between, the same instance is used again.
    if (m_instance->IsPlaying())
        m_instance->Stop(false);
    else
        m_instance.reset();
}

void CEnvironmentWaterSounds::ApplyChannels()
{
    if (m_instance)
    {
        if (ISound3DInterface* placement = m_instance->Get3DInterfacePointer())
            placement->SetPosition(m_position);
        const CConnectionSetups& setups = m_owner.GetConnectionSetups();
        for (uint8_t channel = 0; channel < kChannelCount; ++channel)
            if (m_channels.dirtyMask & (1u << channel))
                setups.Set(*m_instance, m_connectionSetup, channel, m_channels.current[channel]);
    }
    // Cleared even without an instance; m_channelsEverSet still tells a new loop what to fetch.
    m_channels.dirtyMask = 0;
}

void CEnvironmentWaterSounds::StopInstance()
{
    if (m_instance)
        m_instance->Stop(false);
}

void CEnvironmentWaterSounds::SetPaused(bool paused)
{
    if (m_instance)
        m_instance->SetPaused(paused);
}
} // namespace NSoundLibrary
