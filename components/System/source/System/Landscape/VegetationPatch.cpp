/*
 * Chooses where trees and bushes grow in a cell and hands each accepted spot to the Place and
 * PlaceBush of a derived class. BuildVegetationTables fills the shared jitter, selector and angle
 * tables and has to run before Populate reads them. Populate walks a grid of candidates between
 * PrePlace and PostPlace, testing ground, type, spacing and suitability in turn. Trees go first
 * and share one spacing list with the bushes, so bushes give way to them.
 */
#include "System/Landscape/VegetationPatch.h"

#include "Base/Lcg.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationSet.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>

namespace NVegetationPatchDetail
{
// The C library's rand() rule, on a state of its own.
class CVegTableRandom
{
public:
    uint32_t Step()
    {
        m_state = CAtomicLcg::Step(m_state);
        return m_state;
    }
    // Bits 16 to 30 give 0 to 32767, so the result runs from 0 to 1 with both ends possible.
    float Unit() { return float((Step() >> 16) & 0x7FFFu) * (1.0f / 32767.0f); }
    uint8_t Selector() { return uint8_t((Step() >> 16) & 255u); }

private:
    // The fixed start gives the same tables on every build, and so the same candidates for a cell.
    uint32_t m_state = 0;
};

SVegetationTables& VegTables()
{
    static SVegetationTables tables;
    return tables;
}

// Steps a to g of a candidate: the type growing at p, with p.y set, or -1.
int32_t VegCandidateType(const CVegetationSet& set, CVector3f& p, uint8_t selector, bool bush,
                         const CVegetationSpacing& spacing)
{
    const STerrainMaterial* material = GetTerrainMaterial(p);
    if (!material || material->road > 0)
        return -1;
    const SVegetationGroup* group = set.FindGroup(material->vegetationSet);
    if (!group)
        return -1;
    const SVegetationGroup::TSelector& choice = bush ? group->bushSelector : group->treeSelector;
    const int32_t type = choice[size_t(selector % SVegetationGroup::kSelectorSize)];
    if (type < 0 || size_t(type) >= set.GetTypes().size())
        return -1;
    p.y = GetTerrainHeight(p);
    const CVector3f normal = GetTerrainNormal(p);
    // The height is already in p for IsSuitable below. Nothing is reserved here; Populate keeps
    // the spot only once the model has been placed.
    if (!spacing.IsClear(p.x, p.z, set.GetTypes()[size_t(type)].safeRadius))
        return -1;
    if (!set.IsSuitable(type, p, normal.y))
        return -1;
    return type;
}
} // namespace NVegetationPatchDetail

using namespace NVegetationPatchDetail;

void BuildVegetationTables()
{
    SVegetationTables& tables = VegTables();
    // One generator runs through all three loops, so an added, dropped or reordered draw changes
    // every value after it and moves the vegetation.
    CVegTableRandom random;
    for (int t = 0; t < SVegetationTables::kEntries; ++t)
    {
        tables.treeJitter[t][0] = random.Unit() * 4.0f;
        tables.treeJitter[t][1] = random.Unit() * 4.0f;
        tables.treeSelector[t] = random.Selector();
    }
    for (int t = 0; t < SVegetationTables::kEntries; ++t)
    {
        tables.bushJitter[t][0] = random.Unit() * 2.0f;
        tables.bushJitter[t][1] = random.Unit() * 2.0f;
        tables.bushSelector[t] = random.Selector();
    }
    // 3.1415, not pi: the angles the world was made with.
    for (int t = 0; t < SVegetationTables::kEntries; ++t)
        tables.angle[t] = random.Unit() * 2.0f * 3.1415f;
}

const SVegetationTables& GetVegetationTables() { return VegTables(); }

bool CVegetationSpacing::IsClear(float x, float z, float radius) const
{
    // Spots with radii 3 and 4 need a distance of 5, since 9 + 16 = 25, and not 7. Exactly 5 is
    // still clear.
    for (size_t k = 0; k < m_count; ++k)
    {
        const SSpot& spot = m_spots[k];
        const float dx = spot.x - x;
        const float dz = spot.z - z;
        // Squared radii added, not the square of their sum.
        if (dx * dx + dz * dz < radius * radius + spot.radius * spot.radius)
            return false;
    }
    return true;
}

void CVegetationSpacing::Keep(float x, float z, float radius)
{
    // A full list drops the spot without notice, and later candidates are then not held away from
    // it.
    if (m_count < kCapacity)
        m_spots[m_count++] = {x, z, radius};
}

void CVegetationPatch::ResetBox()
{
    // The box starts inside out, so the first GrowBox sets both corners. A cell with nothing
    // placed keeps its minimum above its maximum.
    std::fill(boxMin, boxMin + 3, FLT_MAX);
    std::fill(boxMax, boxMax + 3, -FLT_MAX);
}

void CVegetationPatch::GrowBox(const float box[6])
{
    for (int axis = 0; axis < 3; ++axis)
    {
        boxMin[axis] = std::min(boxMin[axis], box[axis]);
        boxMax[axis] = std::max(boxMax[axis], box[axis + 3]);
    }
}

void CVegetationPatch::Populate(int32_t cellX, int32_t cellZ, int32_t n)
{
    const SVegetationTables& tables = VegTables();
    const float size = float(1 << level);
    const float originX = float(cellX) * size - 16384.0f;
    const float originZ = float(cellZ) * size - 16384.0f;
    const CClimateZone* climate = CClimateZone::GetInstance();
    // The zone is set before PrePlace and the placing calls, because a derived class may look up
    // its set by it. Without a climate object it is 0.
    zone = int8_t(climate ? climate->GetClimateZone(originX, originZ) : 0);
    const CVegetationSet& set = GetVegetationSet(zone);
    x = cellX;
    z = cellZ;
    PrePlace(CVector3f(originX, 0.0f, originZ));
    seed = cellX + 8 * cellZ;

    // Past 32 the spacing list could not hold the candidates a cell keeps.
    n = std::clamp(n, 0, 32);
    // The divisor is at least 1, so n = 0 walks no trees but causes no division by zero.
    const float step = size / float(std::max(n, 1));
    // The tables repeat every 64 entries of 4 m, or 256 m. Cell 5 at level 6 begins 320 m from the
    // world's edge, and 320 >> 2 = 80 wraps to column 16.
    const int32_t c0 = (int32_t(originX + 16384.0f) >> 2) & 63;
    const int32_t r0 = (int32_t(originZ + 16384.0f) >> 2) & 63;
    // With 32 candidates across 64 m the step is 2, which shifts down to 0; the floor of 1 keeps
    // neighbours from sharing one table entry.
    const int32_t advance = std::max(1, int32_t(step) >> 2);
    auto spacing = std::make_unique<CVegetationSpacing>();
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t row = (r0 + i * advance) & 63;
        for (int32_t j = 0; j < n; ++j)
        {
            const int32_t t = 64 * row + ((c0 + j * advance) & 63);
            CVector3f p(originX + float(j) * step + tables.treeJitter[t][0], 0.0f,
                        originZ + float(i) * step + tables.treeJitter[t][1]);
            const int32_t type = VegCandidateType(set, p, tables.treeSelector[t], false, *spacing);
            // A refusal by Place, such as a full cell, skips only this candidate, and no spacing
            // is kept for it.
            if (type < 0 || !Place(p, type, tables.angle[t]))
                continue;
            spacing->Keep(p.x, p.z, set.GetTypes()[size_t(type)].safeRadius);
        }
    }
    if (level == 6)
    {
        // 2 m steps: the last row and column of the cell stay empty.
        for (int32_t i = 0; i < 31; ++i)
        {
            const int32_t row = (r0 + i) & 63;
            for (int32_t j = 0; j < 31; ++j)
            {
                const int32_t t = 64 * row + ((c0 + j) & 63);
                // The last start is 2 * 30 = 60 and the jitter adds at most 2, so bushes reach no
                // further than 62 m from the cell's origin.
                CVector3f p(originX + 2.0f * float(j) + tables.bushJitter[t][0], 0.0f,
                            originZ + 2.0f * float(i) + tables.bushJitter[t][1]);
                const int32_t type = VegCandidateType(set, p, tables.bushSelector[t], true, *spacing);
                if (type < 0 || !PlaceBush(p, type))
                    continue;
                spacing->Keep(p.x, p.z, set.GetTypes()[size_t(type)].safeRadius);
            }
        }
    }
    // Runs even if nothing was placed, so each PrePlace gets its closing call.
    PostPlace();
}
