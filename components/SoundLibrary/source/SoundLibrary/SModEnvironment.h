#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/ZoneAmbiencePlayer.h"

#include <array>
#include <cfloat>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class CEnvironmentGeometry;
class CEnvironmentWaterSounds;
class IReverb;
class ISoundBank;
class ISoundInstance;
namespace NDetail
{
class CWeatherSounds;
}

// The points around the listener the environment samples: circles growing
// outwards, each point weighted by its circle so that the near ground counts
// most. Points are x, z pairs, circle-major.
struct SScanPointPattern
{
    // More would cost a frame more than it tells.
    static constexpr uint32_t kMaxCircles = 64;
    static constexpr uint32_t kMaxDirections = 256;

    uint32_t circleCount = 0;
    uint32_t directionCount = 0;
    float circleBase = 1.0f;
    std::vector<CVector2f> points;
    std::vector<float> halfGaps;

    // The q with q + q^2 + ... + q^(n+1) = 1.
    static float CircleBase(uint32_t circles);
    // False (and an empty pattern) for counts of 0 or beyond the limits.
    bool Build(int32_t circles, int32_t directions, float scaling, float growth, float offset);
    float GetWeight(uint32_t circle) const;
    size_t GetPointCount() const { return points.size(); }
};

// Where the water lies around the listener, from one scan pass.
struct SWaterScanStatistics
{
    CVector3f nearestPoint;
    float nearestDistance = FLT_MAX;
    bool nearestIsWet = false;
    float count = 0.0f;
    float wetness = 0.0f; // a sum during the scan, then the average
    float depth = 0.0f;   // likewise
    float fraction = 0.0f;
    float listenerDepth = 0.0f;
};

// The ambience of the world around the listener: it samples the landscape on
// a pattern of points, ranks the ambience sets it finds, follows the water
// and the weather, and picks the reverb. The game reaches it as the SFX
// group's first child and feeds it the time of day, the weather, the water
// level and two queries of the landscape.
class CSMod_Environment : public CSMod_Base
{
public:
    // Whether the point lies in the landscape; its climate zone, game zone
    // and how deep into the zone's border it lies.
    using ZoneQuery = bool (*)(const CVector3f& point, int32_t& climateZoneId, int32_t& gameZoneId,
                               uint32_t& count);
    using HeightQuery = float (*)(const CVector3f& point);
    // Climate and game zone ids index the lookup table.
    static constexpr int32_t kMaxZoneId = 255;
    static constexpr int32_t kReverbPasses = 10;

    struct SLookupEntry
    {
        int32_t defaultSet = -1;
        std::vector<int32_t> gameZoneSets;
    };

    CSMod_Environment(bool enabled, uint32_t pauseCount);
    ~CSMod_Environment() override;

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;
    void SetInputValue(int32_t id, float value) override;
    float GetInputValue(int32_t id) const;

    void SetWaterLevel(float level) { m_waterLevel = level; }
    float GetWaterLevel() const { return m_waterLevel; }
    void SetQueries(ZoneQuery zone, HeightQuery height)
    {
        m_zoneQuery = zone;
        m_heightQuery = height;
    }
    ZoneQuery GetZoneQuery() const { return m_zoneQuery; }
    HeightQuery GetHeightQuery() const { return m_heightQuery; }

    // At most one per update, so that a crowded scan spreads its starts.
    std::shared_ptr<ISoundInstance> CreateInstance(int32_t bankId, int32_t soundId);
    // A lightning strike, heard later by its distance; any thread.
    void PlayThunder(const CVector3f& position);

    // The ground under a point, or the water level where the ground lies no
    // more than 2 units above it; the point's own height without a query.
    CVector3f PlaceOnGround(const CVector3f& point) const;
    bool GetTerrainHeight(const CVector3f& point, float& out) const;
    // Fetches a bank once per id for loading with the module.
    void RegisterSoundBank(int32_t bankId);
    // The set of that name; -1 for none.
    int32_t FindSoundSet(const std::string& name) const;
    // "" for no set.
    std::string GetSoundSetName(int32_t index) const;
    // The rain set of the zone the listener is in; -1 for none.
    int32_t GetCurrentZoneRainSet() const;

    const CConnectionSetups& GetConnectionSetups() const { return m_connectionSetups; }
    const SScanPointPattern& GetScanPattern() const { return m_pattern; }
    const std::vector<SEnvironmentSoundSet>& GetSoundSets() const { return m_soundSets; }
    const std::vector<SLookupEntry>& GetLookupTable() const { return m_lookup; }
    const std::map<int32_t, std::shared_ptr<ISoundBank>>& GetSoundBanks() const { return m_banks; }
    CEnvironmentWaterSounds* GetWaterSounds() const { return m_water.get(); }
    CZoneAmbiencePlayer* GetZonePlayer() const { return m_zonePlayer.get(); }
    CEnvironmentGeometry* GetGeometry() const { return m_geometry.get(); }
    NDetail::CWeatherSounds* GetWeatherSounds() const;
    const SWaterScanStatistics& GetWaterStatistics() const { return m_waterStatistics; }
    const ScanStatistics& GetScanStatistics() const { return m_scanStatistics; }
    int32_t GetCurrentReverbId() const { return m_currentReverbId; }
    int32_t GetReverbCountdown() const { return m_reverbCountdown; }
    int32_t GetPassPhase() const { return m_passPhase; }
    float GetLastFocus() const { return m_lastFocus; }
    float GetFocusGain() const { return m_focusGain; }
    float GetFocusMinSpeed() const { return m_focusMinSpeed; }
    float GetFocusMaxSpeed() const { return m_focusMaxSpeed; }
    float GetInputWindMaxDelta() const { return m_inputWindMaxDelta; }
    float GetOffsetFront() const { return m_offsetFront; }

    // The focus left after the listener's speed: kept up to the minimum
    // speed, gone at the maximum, linear between.
    static float AttenuateFocus(float focus, float speed, float minSpeed, float maxSpeed);

private:
    void ReadScanPoints(const CPropertyContainer& settings);
    void ReadSettings(const CPropertyContainer& settings);
    void ReadZones(const CPropertyContainer& zones);
    void ReadSoundSet(const CPropertyContainer& entry);
    void ReadLookupTable(const CPropertyContainer& table);
    void ScanPass();
    void ScanPoint(const CVector3f& listener, const CVector3f& point, float weight, float listenerHeight);
    void ChooseReverb(const CVector3f& listener);
    void UpdateGeometry();
    void FocusPass(float dt);
    int32_t LookupSoundSet(int32_t climateZoneId, int32_t gameZoneId) const;

    ZoneQuery m_zoneQuery = nullptr;
    HeightQuery m_heightQuery = nullptr;
    SScanPointPattern m_pattern;
    float m_offsetFront = 0.0f;
    float m_scanPointDeviation = 0.0f;
    std::map<int32_t, std::shared_ptr<ISoundBank>> m_banks;
    CConnectionSetups m_connectionSetups;
    float m_input1 = 0.0f;
    float m_input2 = 0.0f;
    float m_input3 = 0.0f;
    float m_inputWindMaxDelta = 0.5f;
    float m_waterLevel = 0.0f;
    float m_passTimer = 0.0f;
    int32_t m_passPhase = 0;
    bool m_mayCreateInstance = true;
    SWaterScanStatistics m_waterStatistics;
    ScanStatistics m_scanStatistics;
    std::unique_ptr<CEnvironmentWaterSounds> m_water;
    std::vector<SLookupEntry> m_lookup;
    std::vector<SEnvironmentSoundSet> m_soundSets;
    std::vector<std::string> m_soundSetNames;
    std::unique_ptr<CZoneAmbiencePlayer> m_zonePlayer;
    int32_t m_currentReverbId = -1;
    int32_t m_reverbCountdown = kReverbPasses;
    std::shared_ptr<IReverb> m_reverb;
    std::unique_ptr<CEnvironmentGeometry> m_geometry;
    float m_focusGain = 1.0f;
    float m_focusMinSpeed = 10.0f;
    float m_focusMaxSpeed = 50.0f;
    float m_lastFocus = 0.0f;
    // Names of the weather's rain sets, for the sets that name one.
    std::map<std::string, int32_t> m_rainSetNames;
};

// The SFX group's environment module; null when the module tree has none.
CSMod_Environment* GetEnvironmentSoundModule();
} // namespace NSoundLibrary
