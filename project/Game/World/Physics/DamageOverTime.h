#pragma once
#include <cstdint>

// Wounds that bleed over time: up to 64 entries, each adding its rate to its
// owner's accumulated damage until its duration runs out, for up to 64
// owners. A plain value; the animal population keeps one.
struct SDamageOverTimeTable
{
    static constexpr int32_t kCapacity = 64;

    struct SEntry
    {
        float duration = 0.0f; // seconds left
        float rate = 0.0f;     // damage per second
        bool permanent = false;
        int32_t stackKey = -1; // -1 never stacks
    };

    // Entries of the same owner and stack key weaken by falloff each.
    void Add(SEntry entry, float falloff, int32_t ownerId);
    void Update(float dt);
    // The owner's accumulated damage, which starts again from 0.
    float TakeAccumulated(int32_t ownerId);
    // What the owner's timed entries will still do, plus what has accumulated.
    float Total(int32_t ownerId) const;
    void RemoveOwner(int32_t ownerId);

    SEntry entries[kCapacity] = {};
    int32_t entryOwner[kCapacity] = {};
    int32_t entryCount = 0;
    float accumulated[kCapacity] = {};
    int32_t ownerIds[kCapacity] = {};
    int32_t ownerCount = 0;

private:
    int32_t FindOwner(int32_t ownerId) const;
    void RemoveEntryAt(int32_t index);
    void RemoveOwnerAt(int32_t index);
};
