/*
 * Keeps a fixed-size table of damage entries, each tied to an owner id, and sums what they deal
 * per owner. Add files an entry, Update turns elapsed time into accumulated damage, and
 * TakeAccumulated collects it. Both lists stay packed: a removal moves the last element into the
 * gap, so order is not kept and an index may name another element afterwards.
 */
#include "Game/World/Physics/DamageOverTime.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cmath>

int32_t SDamageOverTimeTable::FindOwner(int32_t ownerId) const
{
    for (int32_t i = 0; i < ownerCount; ++i)
        if (ownerIds[i] == ownerId)
            return i;
    return -1;
}

void SDamageOverTimeTable::RemoveEntryAt(int32_t index)
{
    --entryCount;
    entries[index] = entries[entryCount];
    entryOwner[index] = entryOwner[entryCount];
}

void SDamageOverTimeTable::RemoveOwnerAt(int32_t index)
{
    const int32_t id = ownerIds[index];
    // Runs backwards because the entry moved into the gap comes from the end, which has already
    // been checked.
    for (int32_t i = entryCount - 1; i >= 0; --i)
        if (entryOwner[i] == id)
            RemoveEntryAt(i);
    --ownerCount;
    ownerIds[index] = ownerIds[ownerCount];
    accumulated[index] = accumulated[ownerCount];
}

void SDamageOverTimeTable::Add(SEntry entry, float falloff, int32_t ownerId)
{
    if (entryCount >= kCapacity)
    {
        DebugPrintf("WARNING: DOT cap hit!\n");
        int32_t weakest = 0;
        // The entry with the least damage left goes: 5 s at 3 (15) before 2 s at 10 (20).
        for (int32_t i = 1; i < entryCount; ++i)
            if (entries[i].duration * entries[i].rate < entries[weakest].duration * entries[weakest].rate)
                weakest = i;
        RemoveEntryAt(weakest);
    }
    if (FindOwner(ownerId) < 0)
    {
        if (ownerCount >= kCapacity)
        {
            DebugPrintf("WARNING: DOT Id cap hit!\n");
            int32_t weakest = 0;
            for (int32_t i = 1; i < ownerCount; ++i)
                if (Total(ownerIds[i]) < Total(ownerIds[weakest]))
                    weakest = i;
            // Takes the evicted owner's entries along with it.
            RemoveOwnerAt(weakest);
        }
        ownerIds[ownerCount] = ownerId;
        accumulated[ownerCount] = 0.0f;
        ++ownerCount;
    }
    else if (entry.stackKey != -1)
    {
        int32_t stacked = 0;
        for (int32_t i = 0; i < entryCount; ++i)
            if (entryOwner[i] == ownerId && entries[i].stackKey == entry.stackKey)
                ++stacked;
        // Each earlier entry with the same owner and key weakens the new one: with falloff 0.5 and
        // two present, a rate of 8 becomes 2.
        entry.rate *= std::pow(falloff, float(stacked));
    }
    entries[entryCount] = entry;
    entryOwner[entryCount] = ownerId;
    ++entryCount;
}

void SDamageOverTimeTable::Update(float dt)
{
    for (int32_t i = 0; i < entryCount;)
    {
        SEntry& entry = entries[i];
        const int32_t owner = FindOwner(entryOwner[i]);
        // The last step counts only the time left: 0.3 s at rate 10 adds 3, even if dt is 0.5.
        const float span = entry.permanent ? dt : std::min(entry.duration, dt);
        if (owner >= 0)
            accumulated[owner] += entry.rate * span;
        entry.duration -= dt;
        if (!entry.permanent && entry.duration <= 0.0f)
        {
            // The index stays, since another entry may now be in this place.
            RemoveEntryAt(i);
            continue;
        }
        ++i;
    }
    // An owner with nothing accumulated is done; its entries go with it.
    for (int32_t i = ownerCount - 1; i >= 0; --i)
        if (accumulated[i] <= 0.0f)
            RemoveOwnerAt(i);
}

float SDamageOverTimeTable::TakeAccumulated(int32_t ownerId)
{
    const int32_t owner = FindOwner(ownerId);
    if (owner < 0)
        return 0.0f;
    const float value = accumulated[owner];
    // The owner keeps its slot until the next Update, which drops it unless its entries have added
    // more.
    accumulated[owner] = 0.0f;
    return value;
}

float SDamageOverTimeTable::Total(int32_t ownerId) const
{
    const int32_t owner = FindOwner(ownerId);
    if (owner < 0)
        return 0.0f;
    float total = accumulated[owner];
    // Permanent entries have no end to reckon with, so only what they have already accumulated
    // counts.
    for (int32_t i = 0; i < entryCount; ++i)
        if (entryOwner[i] == ownerId && !entries[i].permanent)
            total += entries[i].duration * entries[i].rate;
    return total;
}

void SDamageOverTimeTable::RemoveOwner(int32_t ownerId)
{
    const int32_t owner = FindOwner(ownerId);
    if (owner >= 0)
        RemoveOwnerAt(owner);
}
