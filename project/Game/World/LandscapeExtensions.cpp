/*
 * Connects the landscape, climate and weather systems to the game's vegetation callback and to the
 * environment sound module. SetUp registers the callbacks and the destructor takes them back.
 * Update runs on the frame side: it pushes time and weather values into the sound module and plays
 * the last reported lightning strike, which waits in a single slot guarded by a mutex. The static
 * queries need no instance; they unpack the game-zone byte of a position, and the ground factor is
 * computed from that.
 */
#include "Game/World/LandscapeExtensions.h"

#include "Game/World/VegetationZoneCallback.h"
#include "GameSystem/World/WorldTime.h"
#include "SoundLibrary/SModEnvironment.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Weather.h"

#include <algorithm>
#include <iterator>

namespace
{
// The ground factor of each zone type, reached in four intensity steps from
// the neutral value.
constexpr float kGroundFactors[] = {0.5f, 1.0f, 0.0f, 0.7f, 0.8f};
constexpr int kTimeOfDayInput = 1;
constexpr int kWeatherFirstInput = 2;
constexpr int kWeatherSecondInput = 3;
} // namespace

CLandscapeExtensions::CLandscapeExtensions(IResourceWorld* world) : m_world(world) {}

CLandscapeExtensions::~CLandscapeExtensions() { Unregister(); }

void CLandscapeExtensions::SetUp()
{
    // A repeated call keeps the existing callback object and registers it again, which also
    // reaches a climate or weather instance that was absent the first time.
    if (!m_zoneCallback)
        m_zoneCallback = std::make_unique<CVegetationZoneCallback>(m_world);
    if (CClimateZone* climate = CClimateZone::GetInstance())
        climate->SetCallback(m_zoneCallback.get());
    if (CWeather* weather = CWeather::GetInstance())
        weather->SetLightningCallback(&CLandscapeExtensions::OnLightning, this);
}

// The landscape outlives nothing of ours: it must not call a callback that is gone.
void CLandscapeExtensions::Unregister()
{
    CClimateZone* climate = CClimateZone::GetInstance();
    // Only our own callback is withdrawn; one that somebody else has set since stays in place.
    if (climate && m_zoneCallback && climate->GetCallback() == m_zoneCallback.get())
        climate->SetCallback(nullptr);
    if (CWeather* weather = CWeather::GetInstance())
        weather->SetLightningCallback(nullptr, nullptr);
}

// The context is the object SetUp passed as this.
void CLandscapeExtensions::OnLightning(const CVector3f& position, void* context)
{
    static_cast<CLandscapeExtensions*>(context)->OnClimatePosition(position);
}

void CLandscapeExtensions::OnClimatePosition(const CVector3f& position)
{
    const std::lock_guard<std::mutex> guard(m_pendingLock);
    // There is one slot: a second strike before the next update replaces the first.
    m_pendingPosition = position;
    m_positionPending = true;
}

bool CLandscapeExtensions::HasPendingPosition() const
{
    const std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_positionPending;
}

void CLandscapeExtensions::Update()
{
    NSoundLibrary::CSMod_Environment* ambience = NSoundLibrary::GetEnvironmentSoundModule();
    // Leaving here keeps a pending strike and the first-update flag untouched, so both are still
    // handled once the module exists.
    if (!ambience)
        return;
    if (m_firstUpdate)
    {
        m_firstUpdate = false;
        ambience->SetWaterLevel(kWaterLevel);
        ambience->SetQueries(&CLandscapeExtensions::QueryZone, &CLandscapeExtensions::QueryHeight);
    }
    if (const CWorldTime* time = CWorldTime::GetInstance())
        ambience->SetInputValue(kTimeOfDayInput, time->timeOfDay);
    if (const CWeather* weather = CWeather::GetInstance())
    {
        ambience->SetInputValue(kWeatherFirstInput, weather->GetRainAmount());
        ambience->SetInputValue(kWeatherSecondInput, weather->windSpeed);
    }
    CVector3f position;
    {
        // The position is copied out and the flag cleared under the lock, so each stored strike
        // plays once. The lock is released before PlayThunder, and a reporting thread does not
        // wait for the sound module.
        const std::lock_guard<std::mutex> guard(m_pendingLock);
        if (!m_positionPending)
            return;
        m_positionPending = false;
        position = m_pendingPosition;
    }
    ambience->PlayThunder(position);
}

// A zone byte of 0x8C (binary 10001100) gives zone type 3 and intensity 2. The first output is 0
// on success; on false, no output is written.
bool CLandscapeExtensions::QueryGroundType(const CVector3f& position, int& first, int& zoneType,
                                           int& intensity)
{
    if (!CLandscapeManager::GetInstance() || !CTerrainMap::GetInstance())
        return false;
    const uint8_t zone = GetGameZoneByte(position);
    first = 0;
    zoneType = (zone >> 2) & 0x0f;
    intensity = (zone >> 6) & 0x03;
    return true;
}

bool CLandscapeExtensions::QueryZone(const CVector3f& position, int32_t& climateZoneId, int32_t& gameZoneId,
                                     uint32_t& count)
{
    if (!CLandscapeManager::GetInstance() || !CTerrainMap::GetInstance())
        return false;
    const uint8_t zone = GetGameZoneByte(position);
    const CClimateZone* climate = CClimateZone::GetInstance();
    // Without climate zones the id is 0 and the query still succeeds, since the game zone does not
    // depend on them.
    climateZoneId = climate ? climate->GetClimateZone(position) : 0;
    gameZoneId = (zone >> 2) & 0x0f;
    count = (zone >> 6) & 0x03u;
    return true;
}

float CLandscapeExtensions::QueryHeight(const CVector3f& position) { return GetTerrainHeight(position); }

float CLandscapeExtensions::GetGroundFactor(const CVector3f& position)
{
    int first = 0;
    int zoneType = 0;
    int intensity = 0;
    if (!QueryGroundType(position, first, zoneType, intensity))
        return kDefaultGroundFactor;
    return GetGroundFactor(zoneType, intensity);
}

float CLandscapeExtensions::GetGroundFactor(int zoneType, int intensity)
{
    // Four bits can hold types up to 15, but the table ends at 4; the rest get the default.
    if (zoneType < 0 || zoneType >= int(std::size(kGroundFactors)))
        return kDefaultGroundFactor;
    const float neutral = kGroundFactors[0];
    // Intensity 0 to 3 covers a quarter to the whole of the way from neutral to the table value.
    // Type 3 with intensity 2 gives 0.5 + 0.2 * 3 * 0.25 = 0.65; type 0 stays at 0.5 throughout.
    const float factor = neutral + (kGroundFactors[zoneType] - neutral) * float(intensity + 1) * 0.25f;
    // Callers may pass an intensity above 3, which overshoots: type 1 with 7 would reach 1.5 and
    // is cut to 1.
    return std::clamp(factor, 0.0f, 1.0f);
}
