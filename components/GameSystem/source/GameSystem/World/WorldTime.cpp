/*
 * Moves the in-game clock on by the frame time, rolls day and year over, and saves the time of day
 * and the time scale. Both advancing calls do nothing unless running is set, and Advance also
 * needs a clock instance.
 */
#include "GameSystem/World/WorldTime.h"

#include "Base/Clock.h"
#include "Base/Hash.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <bit>

namespace
{
const uint16_t kFieldTimeOfDay = 0;
const uint16_t kFieldTimeScale = 1;
} // namespace

void CWorldTime::Advance()
{
    if (!running)
        return;
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!clock)
        return;
    AdvanceBy(clock->GetStepFrameTime());
}

void CWorldTime::AdvanceBy(float seconds)
{
    if (!running)
        return;
    // In hours: 1800 seconds at scale 1 give 1800 / 3600 * 2 = 1 hour.
    timeOfDay += timeScale * seconds / 3600.0f * 2.0f;
    NormalizeDate();
}

void CWorldTime::NormalizeDate()
{
    const float dayLength = static_cast<float>(hoursPerDay);
    // With 24 hours a day, 24.5 becomes 0.5 on the next day.
    if (timeOfDay >= dayLength)
    {
        ++day;
        timeOfDay -= dayLength;
    }
    else if (timeOfDay < 0.0f)
    {
        --day;
        timeOfDay += dayLength;
    }
    // With 365 days, day 366 becomes day 1 of the next year.
    if (day > daysPerYear)
    {
        day = 1;
        ++year;
    }
    else if (day < 0)
    {
        --year;
        day = daysPerYear;
    }
}

uint32_t CWorldTime::GetSaveKey()
{
    static const uint32_t key = HashLittle("WorldTime", 9, 0);
    return key;
}

void CWorldTime::Save(CSaveContainer& container) const
{
    container.BeginObject(GetSaveKey(), 0);
    container.WriteField(kFieldTimeOfDay, &timeOfDay, sizeof(timeOfDay));
    container.WriteField(kFieldTimeScale, &timeScale, sizeof(timeScale));
    container.EndObject();
}

bool CWorldTime::Load(CSaveContainer& container)
{
    if (!container.OpenObject(GetSaveKey(), 0))
        return false;
    // The floats are saved as their four raw bytes, so they are read as an integer and their bits
    // taken back unchanged.
    int32_t bits = 0;
    if (container.ReadInt32(kFieldTimeOfDay, bits))
        timeOfDay = std::bit_cast<float>(bits);
    if (container.ReadInt32(kFieldTimeScale, bits))
        timeScale = std::bit_cast<float>(bits);
    return true;
}
