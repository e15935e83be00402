/*
 * Plays the ambience around the listener by sampling the ground near it. InitEx reads the settings
 * into sound sets, a zone lookup table and a pattern of scan points, and creates the weather,
 * water, zone and geometry helpers the settings call for. UpdateEx then alternates two passes:
 * ScanPass visits the pattern and hands its statistics to the zone player and the water sounds,
 * and FocusPass sends the focus value on to them and the weather. Reverb and geometry follow the
 * zone player's current set, so they are updated after it.
 */
#include "SoundLibrary/SModEnvironment.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/EnvironmentGeometry.h"
#include "SoundLibrary/EnvironmentWaterSounds.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundLibrary/WeatherSounds.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace NSoundLibrary
{
namespace
{
uint32_t EnvKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// q(0) ... q(7); beyond, the rule itself is solved.
constexpr float kCircleBases[] = {1.0f, 0.618f, 0.544f, 0.519f, 0.509f, 0.504f, 0.502f, 0.501f};
// With 31 circles the solved base already rounds to 0.5 as a float, so larger counts would give
// the same result.
constexpr uint32_t kMaxCircleBaseCircles = 31;
constexpr int32_t kInputTime = 1;
constexpr int32_t kInputRain = 2;
constexpr int32_t kInputWind = 3;
// Ground this little above the water counts as the shore.
constexpr float kShoreHeight = 2.0f;
// Water 2.5 deep has a wetness of 0.25; from a depth of 10 on it is 1.
constexpr float kWetDepth = 10.0f;

// A draw of 0 gives -1 and one of 32767 gives 1, so the jitter goes both ways.
float ScanJitterRandom() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }
} // namespace

// --- scan-point pattern ---------------------------------------------------------

float SScanPointPattern::CircleBase(uint32_t circles)
{
    // The base q solves q + q^2 + ... + q^(n+1) = 1. That is 1 for no circles and 0.618 for one,
    // as 0.618 + 0.382 = 1.
    const uint32_t n = std::min(circles, kMaxCircleBaseCircles);
    if (n < std::size(kCircleBases))
        return kCircleBases[n];
    // The sum rises with q: halve the interval until it is tight.
    double low = 0.5;
    // At 0.5 the sum stays just below 1 and at 1 it is n + 1, so the solution lies between. Forty
    // halvings narrow the interval far below float precision.
    double high = 1.0;
    for (int step = 0; step < 40; ++step)
    {
        const double q = (low + high) / 2;
        double sum = 0.0;
        double power = 1.0;
        for (uint32_t k = 0; k <= n; ++k)
            sum += power *= q;
        (sum > 1.0 ? high : low) = q;
    }
    return float((low + high) / 2);
}

bool SScanPointPattern::Build(int32_t circles, int32_t directions, float scaling, float growth, float offset)
{
    // Cleared before the checks, so a refused build leaves an empty pattern: the scan loops have
    // nothing to visit and GetWeight returns 0.
    points.clear();
    halfGaps.clear();
    circleCount = 0;
    directionCount = 0;
    circleBase = 1.0f;
    if (circles <= 0 || directions <= 0 || uint32_t(circles) > kMaxCircles ||
        uint32_t(directions) > kMaxDirections)
        return false;
    circleCount = uint32_t(circles);
    directionCount = uint32_t(directions);
    circleBase = CircleBase(circleCount);
    float g = 1.0f;
    float previous = 0.0f;
    for (uint32_t i = 0; i < circleCount; ++i)
    {
        // Scaling 10, growth 2 and offset 5 give the radii 15, 25 and 45 and the half gaps 7.5, 5
        // and 10. The first gap is measured from the centre.
        const float radius = g * scaling + offset;
        for (uint32_t k = 0; k < directionCount; ++k)
        {
            const float angle = 2.0f * 3.14159265f * float(k) / float(directionCount);
            // Points are stored circle after circle, so point k of circle i sits at i *
            // directionCount + k. ScanPass relies on this order.
            points.emplace_back(radius * std::sin(angle), radius * std::cos(angle));
        }
        halfGaps.push_back((radius - previous) / 2.0f);
        previous = radius;
        g *= growth;
    }
    return true;
}

float SScanPointPattern::GetWeight(uint32_t circle) const
{
    // Inner circles count more: with two circles of eight directions the base is 0.544 and the
    // points weigh 0.068 and 0.037.
    return directionCount ? std::pow(circleBase, float(circle + 1)) / float(directionCount) : 0.0f;
}

// --- module ---------------------------------------------------------------------

CSMod_Environment::CSMod_Environment(bool enabled, uint32_t pauseCount)
    : CSMod_Base("Environment", enabled, pauseCount)
{
    // Child 0 is the place of the weather sounds. It stays empty unless InitEx finds
    // weather_content, and GetWeatherSounds then returns null.
    m_children.resize(1);
}

CSMod_Environment::~CSMod_Environment() = default;

NDetail::CWeatherSounds* CSMod_Environment::GetWeatherSounds() const
{
    return dynamic_cast<NDetail::CWeatherSounds*>(GetChild(0));
}

void CSMod_Environment::SetInputValue(int32_t id, float value)
{
    switch (id)
    {
    case kInputTime:
        m_input1 = value;
        break;
    case kInputRain:
        m_input2 = value;
        break;
    case kInputWind:
        // Wind is never negative, and with a positive limit it moves by at most that much per
        // call: from 5 with a limit of 2, a request for 10 gives 7 and the same request again
        // gives 9. A limit of 0 lets it jump.
        value = std::max(value, 0.0f);
        if (m_inputWindMaxDelta > 0.0f)
            value = std::clamp(value, m_input3 - m_inputWindMaxDelta, m_input3 + m_inputWindMaxDelta);
        m_input3 = value;
        break;
    default:
        break;
    }
}

float CSMod_Environment::GetInputValue(int32_t id) const
{
    switch (id)
    {
    case kInputTime:
        return m_input1;
    case kInputRain:
        return m_input2;
    case kInputWind:
        return m_input3;
    default:
        return 0.0f;
    }
}

// Weather and water are loaded before the zones because both are handed m_rainSetNames, in which
// ReadSoundSet then looks up names. The result is false when no sound set names a bank, even if
// weather or water was set up.
bool CSMod_Environment::InitEx(const std::string& path)
{
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    if (!root.HasChildByName("sound_module_settings"))
    {
        DebugPrintf("ENVIRONMENT: \"%s\" holds no \"sound_module_settings\"\n", path.c_str());
        return false;
    }
    const CPropertyContainer& settings = root.GetChild(EnvKey("sound_module_settings"));
    ReadCommonSettings(settings);
    if (settings.HasChildByName("scanpoints_settings"))
        ReadScanPoints(settings.GetChild(EnvKey("scanpoints_settings")));
    if (settings.HasChildByName("connection_setups"))
        m_connectionSetups.Load(settings.GetChild(EnvKey("connection_setups")));
    if (settings.HasChildByName("settings"))
        ReadSettings(settings.GetChild(EnvKey("settings")));
    if (settings.HasChildByName("weather_content"))
    {
        auto weather = std::make_shared<NDetail::CWeatherSounds>(IsEnabled(), GetPauseCount(), *this);
        weather->Load(settings.GetChild(EnvKey("weather_content")), m_rainSetNames);
        SetChildModule(0, std::move(weather));
    }
    if (settings.HasChildByName("water_content"))
    {
        m_water = std::make_unique<CEnvironmentWaterSounds>(*this);
        m_water->Load(settings, m_rainSetNames);
    }
    if (settings.HasChildByName("zones"))
        ReadZones(settings.GetChild(EnvKey("zones")));
    if (settings.HasChildByName("environment_geometry"))
    {
        m_geometry = std::make_unique<CEnvironmentGeometry>(*this);
        m_geometry->Load(settings.GetChild(EnvKey("environment_geometry")));
    }
    DebugPrintf("ENVIRONMENT: %zu sound sets, %zu scan points, %zu sound banks\n", m_soundSets.size(),
                m_pattern.GetPointCount(), m_banks.size());
    return std::any_of(m_soundSets.begin(), m_soundSets.end(),
                       [](const SEnvironmentSoundSet& set) { return set.bankId >= 0; });
}

void CSMod_Environment::ReadScanPoints(const CPropertyContainer& settings)
{
    // A missing count stays 0, which Build refuses, so there is no scan pattern unless the
    // settings give both counts.
    int32_t circles = 0;
    int32_t directions = 0;
    float scaling = 1.0f;
    float growth = 1.0f;
    float offset = 0.0f;
    settings.GetInt(EnvKey("circle_count"), circles);
    settings.GetInt(EnvKey("direction_count"), directions);
    settings.GetFloat(EnvKey("scaling"), scaling);
    settings.GetFloat(EnvKey("growth"), growth);
    settings.GetFloat(EnvKey("offset"), offset);
    settings.GetFloat(EnvKey("offset_front"), m_offsetFront);
    settings.GetFloat(EnvKey("scan_point_deviation"), m_scanPointDeviation);
    if (!m_pattern.Build(circles, directions, scaling, growth, offset))
        DebugPrintf("ENVIRONMENT: no scan points from %d circles of %d directions (1..%u and 1..%u)\n", circles,
                    directions, SScanPointPattern::kMaxCircles, SScanPointPattern::kMaxDirections);
}

void CSMod_Environment::ReadSettings(const CPropertyContainer& settings)
{
    // Each missing key counts as 1, unlike the start values.
    m_focusGain = 1.0f;
    // With both speeds at 1, AttenuateFocus has no slope: the focus is full up to a speed of 1 and
    // zero above it.
    m_focusMinSpeed = 1.0f;
    m_focusMaxSpeed = 1.0f;
    settings.GetFloat(EnvKey("focus_gain"), m_focusGain);
    settings.GetFloat(EnvKey("focus_min_speed"), m_focusMinSpeed);
    settings.GetFloat(EnvKey("focus_max_speed"), m_focusMaxSpeed);
    settings.GetFloat(EnvKey("input_wind_max_delta"), m_inputWindMaxDelta);
}

void CSMod_Environment::RegisterSoundBank(int32_t bankId)
{
    if (bankId < 0 || m_banks.count(bankId))
        return;
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    std::shared_ptr<ISoundBank> bank = core ? core->GetSoundBank(bankId).lock() : nullptr;
    if (!bank)
        DebugPrintf("ENVIRONMENT: the sound core has no bank %d\n", bankId);
    // A bank the core lacks is stored as an empty pointer, so its message appears once per id.
    // LoadEx and UnloadEx skip such entries.
    m_banks[bankId] = std::move(bank);
}

// The sound sets must be read before the lookup table, which turns their names into indexes, and
// before the zone player, which is built on m_soundSets.
void CSMod_Environment::ReadZones(const CPropertyContainer& zones)
{
    if (zones.HasChildByName("sound_sets"))
    {
        const CPropertyContainer& sets = zones.GetChild(EnvKey("sound_sets"));
        for (auto it = sets.FirstChild(); it != sets.End(); it = sets.NextChild(it))
            ReadSoundSet(sets.ChildAt(it));
    }
    if (zones.HasChildByName("lookup_table"))
        ReadLookupTable(zones.GetChild(EnvKey("lookup_table")));
    m_zonePlayer = std::make_unique<CZoneAmbiencePlayer>(*this, m_soundSets);
    m_zonePlayer->Load(zones);
}

void CSMod_Environment::ReadSoundSet(const CPropertyContainer& entry)
{
    SEnvironmentSoundSet set;
    std::string name;
    entry.GetString(EnvKey("name"), name);
    int32_t bankId = -1;
    if (entry.GetInt(EnvKey("sound_bank_id"), bankId) && bankId >= 0)
    {
        set.bankId = bankId;
        RegisterSoundBank(bankId);
    }
    entry.GetInt(EnvKey("sound_id"), set.soundIds[SEnvironmentSoundSet::E_MAIN]);
    // This value and the radius and focus below are read into locals and taken over only when
    // valid, so a bad one leaves the set's default: a min_focus of 0.5 is accepted, 1 is ignored.
    int32_t setup = -1;
    if (entry.GetInt(EnvKey("connection_setup"), setup) && setup >= 0)
        set.connectionSetup = setup;
    float radius = 0.0f;
    if (entry.GetFloat(EnvKey("trigger_radius"), radius) && radius > 0.0f)
        set.triggerRadius = radius;
    float minFocus = 0.0f;
    if (entry.GetFloat(EnvKey("min_focus"), minFocus) && minFocus >= 0.0f && minFocus < 1.0f)
        set.minFocus = minFocus;
    if (entry.HasChildByName("detail_looping"))
    {
        const CPropertyContainer& detail = entry.GetChild(EnvKey("detail_looping"));
        detail.GetInt(EnvKey("sound_id"), set.soundIds[SEnvironmentSoundSet::E_DETAIL_LOOPING]);
        ReadZoneSpawnSettings(detail, set.looping);
    }
    if (entry.HasChildByName("detail_non_looping"))
    {
        const CPropertyContainer& detail = entry.GetChild(EnvKey("detail_non_looping"));
        detail.GetInt(EnvKey("sound_id"), set.soundIds[SEnvironmentSoundSet::E_DETAIL_NON_LOOPING]);
        ReadZoneSpawnSettings(detail, set.nonLooping);
    }
    entry.GetFloat(EnvKey("occlusion"), set.occlusion);
    entry.GetFloat(EnvKey("occlusion_box_scale"), set.occlusionBoxScale);
    entry.GetInt(EnvKey("reverb_id"), set.reverbId);
    std::string rain;
    if (entry.GetString(EnvKey("rain_sound_set"), rain))
    {
        const auto found = m_rainSetNames.find(rain);
        if (found != m_rainSetNames.end())
            set.rainSoundSet = found->second;
        else
            DebugPrintf("ENVIRONMENT: sound set \"%s\" names no rain set \"%s\"\n", name.c_str(), rain.c_str());
    }
    // Set and name are added together so that one index serves both vectors. A set without a bank
    // is added too.
    m_soundSets.push_back(set);
    m_soundSetNames.push_back(name);
}

int32_t CSMod_Environment::FindSoundSet(const std::string& name) const
{
    // When two sets share a name, the first one read is found.
    const auto found = std::find(m_soundSetNames.begin(), m_soundSetNames.end(), name);
    return found == m_soundSetNames.end() ? -1 : int32_t(found - m_soundSetNames.begin());
}

std::string CSMod_Environment::GetSoundSetName(int32_t index) const
{
    return index >= 0 && size_t(index) < m_soundSetNames.size() ? m_soundSetNames[size_t(index)] : std::string();
}

void CSMod_Environment::ReadLookupTable(const CPropertyContainer& table)
{
    for (auto it = table.FirstChild(); it != table.End(); it = table.NextChild(it))
    {
        const CPropertyContainer& entry = table.ChildAt(it);
        int32_t climate = -1;
        entry.GetInt(EnvKey("climate_zone_id"), climate);
        // The id sizes the table: a hostile one must not.
        if (climate < 0 || climate > kMaxZoneId)
        {
            DebugPrintf("ENVIRONMENT: lookup entry with climate zone id %d left out (0..%d)\n", climate, kMaxZoneId);
            continue;
        }
        // The table only grows. A climate id that appears twice updates the same entry, and game
        // zones that the later one does not name keep their sets.
        if (size_t(climate) >= m_lookup.size())
            m_lookup.resize(size_t(climate) + 1);
        SLookupEntry& lookup = m_lookup[size_t(climate)];
        std::string name;
        if (entry.GetString(EnvKey("default_sound_set"), name))
            lookup.defaultSet = FindSoundSet(name);
        if (!entry.HasChildByName("game_zone_sound_sets"))
            continue;
        const CPropertyContainer& zones = entry.GetChild(EnvKey("game_zone_sound_sets"));
        for (auto zoneIt = zones.FirstChild(); zoneIt != zones.End(); zoneIt = zones.NextChild(zoneIt))
        {
            const CPropertyContainer& zone = zones.ChildAt(zoneIt);
            int32_t gameZone = -1;
            zone.GetInt(EnvKey("game_zone_id"), gameZone);
            if (gameZone < 0 || gameZone > kMaxZoneId)
            {
                DebugPrintf("ENVIRONMENT: game zone id %d of climate zone %d left out (0..%d)\n", gameZone, climate,
                            kMaxZoneId);
                continue;
            }
            std::string setName;
            zone.GetString(EnvKey("sound_set"), setName);
            // Game zones that are passed over hold -1, as does one with an unknown set name;
            // LookupSoundSet answers both with the default set.
            if (size_t(gameZone) >= lookup.gameZoneSets.size())
                lookup.gameZoneSets.resize(size_t(gameZone) + 1, -1);
            lookup.gameZoneSets[size_t(gameZone)] = FindSoundSet(setName);
        }
    }
}

int32_t CSMod_Environment::LookupSoundSet(int32_t climateZoneId, int32_t gameZoneId) const
{
    if (climateZoneId < 0 || size_t(climateZoneId) >= m_lookup.size())
        return -1;
    // With a default set of 2 and game zone sets of -1 and 5, game zone 1 gives 5, while 0 and 7
    // give 2.
    const SLookupEntry& entry = m_lookup[size_t(climateZoneId)];
    if (gameZoneId >= 0 && size_t(gameZoneId) < entry.gameZoneSets.size() &&
        entry.gameZoneSets[size_t(gameZoneId)] >= 0)
        return entry.gameZoneSets[size_t(gameZoneId)];
    return entry.defaultSet;
}

void CSMod_Environment::LoadEx(bool flag)
{
    (void)flag;
    SSoundLoadOptions streamed;
    streamed.kind = 1;
    size_t loading = 0;
    for (const auto& [id, bank] : m_banks)
        if (bank)
        {
            bank->AddRef();
            bank->Load(E_LOAD_SAMPLES, streamed, std::string());
            ++loading;
        }
    DebugPrintf("ENVIRONMENT: loading %zu sound banks\n", loading);
}

void CSMod_Environment::UnloadEx()
{
    // The zone player lets go of its instances before the banks below can be unloaded.
    if (m_zonePlayer)
        m_zonePlayer->DropInstances();
    for (const auto& [id, bank] : m_banks)
        if (bank)
        {
            bank->Release();
            if (bank->GetRefCount() == 0)
                bank->Unload(E_LOAD_ALL);
        }
}

void CSMod_Environment::OnEnabled(bool enabled)
{
    if (enabled)
        return;
    if (m_water)
        m_water->StopInstance();
    if (m_zonePlayer)
        m_zonePlayer->Reset();
}

void CSMod_Environment::SetPaused(bool paused)
{
    if (m_water)
        m_water->SetPaused(paused);
    if (m_zonePlayer)
        m_zonePlayer->SetPaused(paused);
}

// Gives out at most one new instance per update, as UpdateEx renews the permission. Null can
// therefore mean "not now", and a caller that still wants the sound must ask again in a later
// update. A failed creation does not use up the permission.
std::shared_ptr<ISoundInstance> CSMod_Environment::CreateInstance(int32_t bankId, int32_t soundId)
{
    if (!m_mayCreateInstance || bankId < 0 || soundId < 0)
        return nullptr;
    std::shared_ptr<ISoundInstance> instance;
    CreateSoundFromBank(instance, bankId, soundId, m_mixer);
    if (instance)
        m_mayCreateInstance = false;
    return instance;
}

void CSMod_Environment::PlayThunder(const CVector3f& position)
{
    if (NDetail::CWeatherSounds* weather = GetWeatherSounds())
        weather->PlayThunder(position);
}

bool CSMod_Environment::GetTerrainHeight(const CVector3f& point, float& out) const
{
    // Without a height query out is left untouched, so a caller that ignores the result must set
    // it beforehand.
    if (!m_heightQuery)
        return false;
    out = m_heightQuery(point);
    return true;
}

CVector3f CSMod_Environment::PlaceOnGround(const CVector3f& point) const
{
    float ground = 0.0f;
    if (!GetTerrainHeight(point, ground))
        return point;
    // With the water level at 10, ground at 13 puts the point at 13, while ground at 12 or lower
    // puts it on the water surface at 10.
    return CVector3f(point.x, ground > m_waterLevel + kShoreHeight ? ground : m_waterLevel, point.z);
}

int32_t CSMod_Environment::GetCurrentZoneRainSet() const
{
    const int32_t set = m_zonePlayer ? m_zonePlayer->GetCurrentSet() : -1;
    return set >= 0 && size_t(set) < m_soundSets.size() ? m_soundSets[size_t(set)].rainSoundSet : -1;
}

float CSMod_Environment::AttenuateFocus(float focus, float speed, float minSpeed, float maxSpeed)
{
    // With limits of 10 and 30, a focus of 0.8 at speed 20 is halved to 0.4. Equal limits do not
    // reach the division, as these two tests catch the speeds on both sides.
    if (speed <= minSpeed)
        return focus;
    if (speed >= maxSpeed)
        return 0.0f;
    return focus * (1.0f - (speed - minSpeed) / (maxSpeed - minSpeed));
}

void CSMod_Environment::UpdateEx(float dt)
{
    if (!IsEnabled() || IsPaused())
        return;
    m_mayCreateInstance = true;
    m_passTimer += dt;
    // Phase 0 scans and any other value runs the focus pass, so the two take turns and each runs
    // on every second active update.
    if (m_passPhase == 0)
    {
        ScanPass();
        m_passTimer = 0.0f;
        m_passPhase = 4;
        return;
    }
    FocusPass(m_passTimer);
    m_passTimer = 0.0f;
    m_passPhase = 0;
}

void CSMod_Environment::ScanPass()
{
    m_scanStatistics.clear();
    m_waterStatistics = SWaterScanStatistics();
    CVector3f listener;
    const bool hasListener = GetListenerPosition(listener);
    // Positive above the water surface and negative below it; listenerDepth has the opposite sign.
    const float height = listener.y - m_waterLevel;
    m_waterStatistics.listenerDepth = -height;
    if (m_water)
    {
        float ground = 0.0f;
        // The ground right under the listener counts as an extra water point when it lies at or
        // below the water level. With water at 10 and ground at 6, the depth is 4 and the wetness
        // 0.4.
        if (GetTerrainHeight(listener, ground) && ground <= m_waterLevel)
        {
            const float depth = m_waterLevel - ground;
            // A listener under water is itself the nearest point, at distance 0. Above water it is
            // the surface straight below.
            m_waterStatistics.nearestPoint =
                height < 0.0f ? listener : CVector3f(listener.x, m_waterLevel, listener.z);
            m_waterStatistics.nearestDistance = height < 0.0f ? 0.0f : height;
            m_waterStatistics.nearestIsWet = depth > 0.0f;
            m_waterStatistics.count = 1.0f;
            m_waterStatistics.depth = depth;
            m_waterStatistics.wetness = depth > 0.0f ? std::min(depth / kWetDepth, 1.0f) : 0.0f;
        }
        else
        {
            // The position and distance the water sounds now report become the mark to beat, so a
            // shore point takes over only when it is nearer.
            m_waterStatistics.nearestPoint = m_water->GetPosition();
            m_waterStatistics.nearestDistance = m_water->GetDistance();
        }
    }
    CVector3f centre = listener;
    if (m_offsetFront > 0.0f && hasListener)
    {
        CVector3f forward;
        CVector3f up;
        CSoundSystemCore::GetInstance()->GetListenerPointer()->GetOrientation(forward, up);
        // Only the centre of the scan moves ahead; ScanPoint still measures distances from the
        // listener itself.
        centre += forward * m_offsetFront;
    }
    for (uint32_t circle = 0; circle < m_pattern.circleCount; ++circle)
    {
        const float weight = m_pattern.GetWeight(circle);
        // A half gap of 5 and a deviation of 0.5 move a point by up to 2.5 either way on each
        // axis, drawn anew for each point in every pass.
        const float jitter = m_pattern.halfGaps[circle] * m_scanPointDeviation;
        for (uint32_t k = 0; k < m_pattern.directionCount; ++k)
        {
            CVector2f offset = m_pattern.points[size_t(circle) * m_pattern.directionCount + k];
            if (m_scanPointDeviation > 0.0f)
            {
                offset.x += jitter * ScanJitterRandom();
                offset.y += jitter * ScanJitterRandom();
            }
            // The pattern is flat, so its y runs along the world's z. The height starts as the
            // listener's and stays so when there is no height query.
            CVector3f point(centre.x + offset.x, centre.y, centre.z + offset.y);
            GetTerrainHeight(point, point.y);
            ScanPoint(listener, point, weight, height);
        }
    }
    // Turns the sum into a weighted mean: counts of 10 and 2 with weights of 0.3 and 0.1 give 3.2
    // / 0.4 = 8.
    for (auto& [index, seen] : m_scanStatistics)
        seen.weightedCount = seen.weightSum > 0.0f ? seen.weightedCount / seen.weightSum : 0.0f;
    if (m_water)
    {
        if (m_waterStatistics.count > 0.0f)
        {
            m_waterStatistics.depth /= m_waterStatistics.count;
            m_waterStatistics.wetness /= m_waterStatistics.count;
            // The added 1 is the extra point under the listener: 8 water points with a pattern of
            // 31 give 0.25.
            m_waterStatistics.fraction = m_waterStatistics.count / float(m_pattern.GetPointCount() + 1);
        }
        else
        {
            m_waterStatistics.depth = 0.0f;
            m_waterStatistics.wetness = 0.0f;
        }
    }

    if (m_zonePlayer)
    {
        const int32_t leading = m_zonePlayer->GetCurrentSet();
        m_zonePlayer->UpdateScan(m_scanStatistics);
        if (m_zonePlayer->GetCurrentSet() != leading && m_zonePlayer->GetCurrentSet() >= 0)
            DebugPrintf("ENVIRONMENT: \"%s\" leads the ambience\n",
                        GetSoundSetName(m_zonePlayer->GetCurrentSet()).c_str());
    }
    if (m_water)
        m_water->UpdateScan(m_waterStatistics);
    ChooseReverb(listener);
    // Must follow the water's UpdateScan as well, because the water planes are set from its water
    // fraction.
    UpdateGeometry();
}

// A point counts either for the water or for its sound set, not for both, and for neither when
// there is no zone query or the query refuses it.
void CSMod_Environment::ScanPoint(const CVector3f& listener, const CVector3f& point, float weight,
                                  float listenerHeight)
{
    const float depth = point.y <= m_waterLevel ? m_waterLevel - point.y : 0.0f;
    const float distance = CVector3f::Distance(point, listener);
    int32_t climateZone = -1;
    int32_t gameZone = -1;
    uint32_t count = 0;
    if (!m_zoneQuery || !m_zoneQuery(point, climateZone, gameZone, count))
        return;
    // With water sounds present and the listener under water, every point the zone query accepts
    // counts as water, so such a pass gathers no sound set statistics.
    if (m_water && (listenerHeight < 0.0f || depth > 0.0f || m_water->IsWaterZone(gameZone)))
    {
        SWaterScanStatistics& water = m_waterStatistics;
        water.count += 1.0f;
        water.depth += depth;
        water.wetness += depth > 0.0f ? std::min(depth / kWetDepth, 1.0f) : 0.0f;
        const bool wet = depth > 0.0f;
        // Wet ground wins over the shore; once found, only nearer wet ground replaces it.
        const bool replaces = wet ? (!water.nearestIsWet || distance < water.nearestDistance)
                                  : (!water.nearestIsWet && distance < water.nearestDistance);
        // Wet ground at distance 40 takes over from shore at 10, and shore at 5 does not take it
        // back.
        if (replaces)
        {
            water.nearestPoint = point;
            water.nearestDistance = distance;
            water.nearestIsWet = wet;
        }
        return;
    }
    const int32_t set = LookupSoundSet(climateZone, gameZone);
    if (set < 0)
        return;
    SSetScanStatistics& seen = m_scanStatistics[set];
    if (distance < seen.nearestDistance)
    {
        seen.nearestPoint = point;
        seen.nearestDistance = distance;
    }
    // The weight is added even when the count is 0, so empty points lower the mean.
    seen.weightSum += weight;
    seen.weightedCount += float(count) * weight;
}

void CSMod_Environment::ChooseReverb(const CVector3f& listener)
{
    const int32_t set = m_zonePlayer ? m_zonePlayer->GetCurrentSet() : -1;
    const bool underWater = listener.y < m_waterLevel;
    const int32_t wanted =
        underWater || set < 0 || size_t(set) >= m_soundSets.size() ? -1 : m_soundSets[size_t(set)].reverbId;
    // A change must be wanted on kReverbPasses scans in a row, as one pass that wants the current
    // reverb again restarts the countdown. The id taken over is the one wanted on the last of
    // these passes, even if earlier ones wanted another.
    if (wanted == m_currentReverbId)
    {
        m_reverbCountdown = kReverbPasses;
        return;
    }
    --m_reverbCountdown;
    if (m_reverbCountdown != 0)
        return;
    if (m_reverb)
        m_reverb->SetActive(false);
    m_reverb.reset();
    // Recorded even when the core has no such reverb, so a missing one is not asked for again
    // while the same id is wanted.
    m_currentReverbId = wanted;
    m_reverbCountdown = kReverbPasses;
    DebugPrintf("ENVIRONMENT: reverb %d after %d scan passes\n", wanted, kReverbPasses);
    if (wanted < 0)
        return;
    if (CSoundSystemCore* core = CSoundSystemCore::GetInstance())
        m_reverb = core->GetReverb(wanted).lock();
    if (m_reverb)
        m_reverb->SetActive(true);
}

void CSMod_Environment::UpdateGeometry()
{
    if (!m_geometry)
        return;
    const int32_t set = m_zonePlayer ? m_zonePlayer->GetCurrentSet() : -1;
    const bool inZone = set >= 0 && size_t(set) < m_soundSets.size();
    m_geometry->UpdateZoneBox(inZone ? m_soundSets[size_t(set)].occlusionBoxScale : 0.0f,
                              inZone ? m_soundSets[size_t(set)].occlusion : 0.0f,
                              m_zonePlayer ? m_zonePlayer->GetCurrentGradient() : 0.0f);
    if (m_water)
        m_geometry->UpdateWaterPlanes(m_water->GetWaterFraction());
}

void CSMod_Environment::FocusPass(float dt)
{
    float focus = CSMod_Root::HasInstance()
                      ? CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(GetFocusTargetId())
                      : CFocusSystem::kDefaultFocus;
    CVector3f velocity;
    if (GetListenerVelocity(velocity))
        focus = AttenuateFocus(focus, velocity.Length(), m_focusMinSpeed, m_focusMaxSpeed);
    m_lastFocus = focus;
    // Starts as the plain focus and goes through the zone player's UpdateFocus before the water
    // uses it. Without a zone player the water gets the plain focus; the weather gets focus
    // itself, not this value.
    float waterFocus = focus;
    if (m_zonePlayer)
        m_zonePlayer->UpdateFocus(dt, focus, waterFocus, m_focusGain, m_water ? m_water->GetWaterFraction() : 0.0f);
    if (m_water)
    {
        m_water->UpdateFocus(waterFocus);
        m_water->UpdateInstance();
    }
    if (NDetail::CWeatherSounds* weather = GetWeatherSounds())
        weather->SetFocusValue(focus);
}

CSMod_Environment* GetEnvironmentSoundModule()
{
    if (!CSMod_Root::HasInstance())
        return nullptr;
    // Null also results when the sfx group is missing or its environment place holds no module of
    // this type.
    const CSMod_Base* sfx = CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_SFX);
    return sfx ? dynamic_cast<CSMod_Environment*>(sfx->GetChild(CSMod_SFX::E_ENVIRONMENT)) : nullptr;
}
} // namespace NSoundLibrary
