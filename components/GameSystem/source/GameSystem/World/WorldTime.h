#pragma once
#include "Base/AppSystem.h"

#include <cstdint>

class CSaveContainer;

// The in-game calendar and clock. The world advances at twice real time,
// scaled by the time scale, while running is set. The world, the sky's day
// cycle, scenarios and loading read and write the members directly.
class CWorldTime : public IAppSystem, public CSingle<CWorldTime>
{
public:
    const char* GetName() const override { return "CWorldTime"; }

    // Once per running frame, from the clock's frame time.
    void Advance();
    // The same step for a given frame time in seconds.
    void AdvanceBy(float seconds);
    // One day forward or back at most, then one year forward or back at most.
    void NormalizeDate();

    // The time of day and the time scale; day and year are not saved.
    void Save(CSaveContainer& container) const;
    // False when the container holds no record; missing fields keep their
    // members.
    bool Load(CSaveContainer& container);
    static uint32_t GetSaveKey();

    int hoursPerDay = 24;
    int daysPerYear = 365;
    int monthsPerYear = 12; // for readers; the date roll ignores it
    int year = 2003;
    int day = 128;
    float timeOfDay = 11.0f; // hours since midnight
    float timeScale = 1.0f;
    bool running = false;
};
