/*
 * Decides whether two physics objects may collide, from the 32-bit filter word that each one
 * carries. A word packs a layer, a system group and two subsystem ids. The group test comes first
 * and can veto a pair; otherwise a bit table with one row per layer decides. The table starts with
 * every pair enabled, and the game's step list then edits it through the same enable and disable
 * methods open to other callers. Group numbers come from a shared counter or from a locked list of
 * released ones.
 */
#include "Physics/PfxGroupFilter.h"

#include <algorithm>

namespace
{
enum EFilterOp
{
    E_OFF,     // layer L collides with no layer
    E_ON,      // layer L collides with every layer
    E_ENABLE,  // A-B
    E_DISABLE, // !A-B
};

struct SFilterStep
{
    EFilterOp op;
    int a;
    // Ignored for E_OFF and E_ON, whose entries hold 0 here; for the pair operations 0 is a real
    // layer.
    int b;
};

// The order matters: later steps override earlier ones.
constexpr SFilterStep kGameLayerSteps[] = {
    {E_OFF, 23, 0},      {E_ENABLE, 23, 19},  {E_ENABLE, 23, 18},  {E_ENABLE, 23, 12},  {E_ENABLE, 23, 0},
    {E_OFF, 25, 0},      {E_OFF, 26, 0},      {E_ENABLE, 26, 19},  {E_ENABLE, 26, 12},

    {E_DISABLE, 2, 2},   {E_DISABLE, 2, 3},   {E_DISABLE, 2, 4},   {E_DISABLE, 2, 14},  {E_DISABLE, 2, 13},
    {E_DISABLE, 2, 6},   {E_DISABLE, 5, 4},   {E_DISABLE, 5, 14},  {E_DISABLE, 5, 13},  {E_DISABLE, 12, 4},
    {E_DISABLE, 12, 14}, {E_DISABLE, 9, 4},   {E_DISABLE, 9, 14},  {E_DISABLE, 9, 13},  {E_DISABLE, 9, 3},
    {E_DISABLE, 6, 6},   {E_DISABLE, 27, 4},  {E_DISABLE, 27, 14}, {E_DISABLE, 27, 13}, {E_DISABLE, 27, 3},
    {E_DISABLE, 27, 19}, {E_DISABLE, 28, 19},

    {E_ENABLE, 17, 17},  {E_OFF, 8, 0},       {E_ENABLE, 8, 8},    {E_ENABLE, 8, 17},   {E_ENABLE, 8, 18},
    {E_ENABLE, 17, 18},  {E_ENABLE, 8, 13},

    {E_DISABLE, 2, 17},  {E_DISABLE, 2, 7},   {E_DISABLE, 2, 16},  {E_DISABLE, 7, 7},   {E_DISABLE, 16, 16},
    {E_DISABLE, 16, 7},  {E_DISABLE, 17, 7},  {E_DISABLE, 17, 16}, {E_DISABLE, 16, 13}, {E_DISABLE, 7, 13},
    {E_DISABLE, 18, 7},  {E_DISABLE, 18, 16}, {E_DISABLE, 19, 7},  {E_DISABLE, 19, 16}, {E_ENABLE, 19, 8},

    {E_ON, 22, 0},       {E_DISABLE, 22, 7},  {E_DISABLE, 22, 16}, {E_DISABLE, 22, 13}, {E_DISABLE, 22, 6},
    {E_DISABLE, 22, 4},  {E_DISABLE, 22, 10}, {E_DISABLE, 22, 22}, {E_DISABLE, 22, 2},  {E_DISABLE, 10, 7},
    {E_DISABLE, 10, 16}, {E_ENABLE, 10, 17},  {E_ENABLE, 10, 8},   {E_DISABLE, 6, 16},  {E_DISABLE, 6, 7},
    {E_ENABLE, 8, 6},

    {E_OFF, 11, 0},      {E_ENABLE, 11, 6},   {E_ENABLE, 11, 5},   {E_OFF, 15, 0},      {E_ENABLE, 15, 14},
    {E_ENABLE, 16, 3},   {E_OFF, 20, 0},      {E_ENABLE, 20, 19},  {E_ENABLE, 20, 18},  {E_OFF, 21, 0},
    {E_ENABLE, 21, 17},  {E_ENABLE, 21, 8},   {E_ENABLE, 21, 3},

    {E_ON, 24, 0},       {E_DISABLE, 24, 24}, {E_DISABLE, 24, 10}, {E_DISABLE, 24, 11}, {E_DISABLE, 24, 3},
    {E_DISABLE, 24, 14}, {E_DISABLE, 24, 4},  {E_DISABLE, 24, 15}, {E_DISABLE, 24, 20}, {E_DISABLE, 24, 21},
};

// The mask keeps the shift below the word's width, so layer 33 gives the bit of layer 1.
uint32_t LayerBit(int layer) { return 1u << (layer & 31); }
} // namespace

hkpCustomGroupFilter::hkpCustomGroupFilter()
{
    // Layer pairs that no later call touches stay enabled.
    for (uint32_t& row : m_table)
        row = 0xffffffffu;
}

// Ids and layer are cut to five bits so they can't spill into the next field. Layer 2, group 3, id
// 1 and excluded id 4 give 0x30000 + 0x1000 + 0x20 + 2 = 0x31022.
uint32_t hkpCustomGroupFilter::CalcFilterInfo(uint32_t layer, uint32_t systemGroup, uint32_t subsystemId,
                                              uint32_t subsystemDontCollideWith)
{
    return (systemGroup << 16) | ((subsystemDontCollideWith & 0x1f) << 10) | ((subsystemId & 0x1f) << 5) |
           (layer & 0x1f);
}

// Writes both directions of each pair, because lookups read only the row of the first layer. With
// bit 8 in A and bit 17 in B, row 17 gains bit 8 and row 8 gains bit 17.
void hkpCustomGroupFilter::EnableCollisionsUsingBitfield(uint32_t layersA, uint32_t layersB)
{
    for (int i = 0; i < kLayerCount; ++i)
    {
        if (layersB & LayerBit(i))
            m_table[i] |= layersA;
        if (layersA & LayerBit(i))
            m_table[i] |= layersB;
    }
}

// Mirrors the enable method, clearing both directions so the table stays symmetric.
void hkpCustomGroupFilter::DisableCollisionsUsingBitfield(uint32_t layersA, uint32_t layersB)
{
    for (int i = 0; i < kLayerCount; ++i)
    {
        if (layersB & LayerBit(i))
            m_table[i] &= ~layersA;
        if (layersA & LayerBit(i))
            m_table[i] &= ~layersB;
    }
}

void hkpCustomGroupFilter::EnableCollisionsBetween(int layerA, int layerB)
{
    EnableCollisionsUsingBitfield(LayerBit(layerA), LayerBit(layerB));
}

void hkpCustomGroupFilter::DisableCollisionsBetween(int layerA, int layerB)
{
    DisableCollisionsUsingBitfield(LayerBit(layerA), LayerBit(layerB));
}

// Covers the layer's pair with itself as well.
void hkpCustomGroupFilter::SetLayerCollidesWithAll(int layer, bool collides)
{
    if (collides)
        EnableCollisionsUsingBitfield(LayerBit(layer), 0xffffffffu);
    else
        DisableCollisionsUsingBitfield(LayerBit(layer), 0xffffffffu);
}

// The last step touching a pair wins. Layer 23 is switched off and given 19, 18, 12 and 0, yet it
// ends up colliding with 22 and 24 too, since their later E_ON steps set its bit again.
void hkpCustomGroupFilter::SetupGameLayers()
{
    for (const SFilterStep& step : kGameLayerSteps)
    {
        switch (step.op)
        {
        case E_OFF:
            SetLayerCollidesWithAll(step.a, false);
            break;
        case E_ON:
            SetLayerCollidesWithAll(step.a, true);
            break;
        case E_ENABLE:
            EnableCollisionsBetween(step.a, step.b);
            break;
        case E_DISABLE:
            DisableCollisionsBetween(step.a, step.b);
            break;
        }
    }
}

bool hkpCustomGroupFilter::IsLayerPairEnabled(int layerA, int layerB) const
{
    return (m_table[layerA & 31] & LayerBit(layerB)) != 0;
}

bool hkpCustomGroupFilter::IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const
{
    const uint32_t group = GetSystemGroup(infoA);
    // Subsystem ids count only inside one shared nonzero group.
    if (group != 0 && group == GetSystemGroup(infoB))
    {
        const uint32_t idA = (infoA >> 5) & 0x1f, excludedA = (infoA >> 10) & 0x1f;
        const uint32_t idB = (infoB >> 5) & 0x1f, excludedB = (infoB >> 10) & 0x1f;
        // One side's exclusion is enough. Two words of the same group with both ids left at 0
        // exclude each other, as id 0 matches excluded id 0.
        if (idA == excludedB || idB == excludedA)
            return false;
    }
    return IsLayerPairEnabled(int(GetLayer(infoA)), int(GetLayer(infoB)));
}

// Reuses the most recently released group before drawing a new number; the lock covers only the
// list, as the counter is atomic.
uint32_t hkpCustomGroupFilter::GetNewSystemGroup()
{
    {
        std::lock_guard<std::mutex> guard(m_freeGroupsLock);
        if (!m_freeGroups.empty())
        {
            const uint32_t group = m_freeGroups.back();
            m_freeGroups.pop_back();
            return group;
        }
    }
    // Groups have 16 bits in the filter word, so a count of 0x10000 masks to 0 and forces a second
    // draw.
    uint32_t group = m_nextSystemGroup.fetch_add(1, std::memory_order_relaxed) & 0xffffu;
    // Group 0 means "none"; after a wrap it is skipped.
    if (group == 0)
        group = m_nextSystemGroup.fetch_add(1, std::memory_order_relaxed) & 0xffffu;
    return group;
}

// A released group can be handed out again at once, so objects still carrying it would share it
// with the new owner.
void hkpCustomGroupFilter::ReleaseSystemGroup(uint32_t group)
{
    group &= 0xffffu;
    if (group == 0)
        return;
    std::lock_guard<std::mutex> guard(m_freeGroupsLock);
    // A second release of a listed group is dropped; otherwise two callers could receive the same
    // number.
    if (std::find(m_freeGroups.begin(), m_freeGroups.end(), group) == m_freeGroups.end())
        m_freeGroups.push_back(group);
}
