#pragma once
#include "platform/Physics/PhysicsWorld.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// The world's collision filter on two 32-bit filter words: bits 0-4 the
// layer, 5-9 the subsystem id, 10-14 the subsystem id it does not collide
// with, 16-31 the system group. Two objects of the same non-zero system group
// meet only when neither one's subsystem id is the other's excluded id; the
// 32 x 32 layer table decides the rest.
class hkpCustomGroupFilter : public NPlatform::IPhysicsOverlapFilter
{
public:
    static constexpr int kLayerCount = 32;

    // Every layer collides with every layer.
    hkpCustomGroupFilter();

    static uint32_t CalcFilterInfo(uint32_t layer, uint32_t systemGroup = 0, uint32_t subsystemId = 0,
                                   uint32_t subsystemDontCollideWith = 0);
    static uint32_t GetLayer(uint32_t info) { return info & 0x1f; }
    static uint32_t GetSystemGroup(uint32_t info) { return info >> 16; }

    // Symmetric edits of the table; the masks name layers by bit.
    void EnableCollisionsUsingBitfield(uint32_t layersA, uint32_t layersB);
    void DisableCollisionsUsingBitfield(uint32_t layersA, uint32_t layersB);
    void EnableCollisionsBetween(int layerA, int layerB);
    void DisableCollisionsBetween(int layerA, int layerB);
    // Layer collides with every layer (on) or none (off).
    void SetLayerCollidesWithAll(int layer, bool collides);

    // The game's table of layers.
    void SetupGameLayers();

    bool IsLayerPairEnabled(int layerA, int layerB) const;
    uint32_t GetLayerMask(int layer) const { return m_table[layer & 31]; }
    bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const override;

    // A system group no object has: one given back earlier, else the next
    // never used. Groups are 16 bits, so a long run must give them back.
    uint32_t GetNewSystemGroup();
    // The owner of the group has gone; the group may be handed out again.
    void ReleaseSystemGroup(uint32_t group);

private:
    uint32_t m_table[kLayerCount];
    std::atomic<uint32_t> m_nextSystemGroup{1};
    std::mutex m_freeGroupsLock;
    std::vector<uint32_t> m_freeGroups;
};
