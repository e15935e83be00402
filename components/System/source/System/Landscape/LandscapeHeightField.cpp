/*
 * Supplies the physics side with one terrain patch's ground heights, singly or in rows, reading
 * them from the terrain map on request instead of keeping a copy. Both queries first check that
 * the field has a body. CreatePatchHeightField fixes the size and passes a callback that builds
 * the sampled field for the new instance.
 */
#include "System/Landscape/LandscapeHeightField.h"

#include "System/Landscape/TerrainMap.h"

CLandscapeHeightField::CLandscapeHeightField(CPhysicsSystem& system, const SPfxHeightFieldInfo& info,
                                             IPfxInstance* instance, const CTerrainMap& map,
                                             const CTerrainMapStreamPatchGame& record,
                                             const CVector3f& corner)
    : CPfxSampledHeightField(system, info, corner, instance), m_map(map), m_record(record)
{
}

float CLandscapeHeightField::GetHeightAt(int x, int z) const
{
    if (!HasBody())
        return 0.0f;
    return m_map.GetPatchHeight(m_record, static_cast<float>(x), static_cast<float>(z));
}

bool CLandscapeHeightField::GetHeightRows(int xCount, int zCount, float* out) const
{
    // On false nothing has been written to out, so the caller must not read it.
    if (!HasBody())
        return false;
    m_map.GetPatchHeightRows(m_record, xCount, zCount, out);
    return true;
}

std::shared_ptr<CPfxHeightFieldInstance> CreatePatchHeightField(CPhysicsSystem& system,
                                                                const CTerrainMap& map,
                                                                const CTerrainMapStreamPatchGame& record,
                                                                const CVector3f& corner)
{
    const CVector3f extent(516.0f, 2200.0f, 516.0f);
    const CVector3f scale(1.0f, 1.0f, 1.0f);
    return MakePfxInstance<CPfxHeightFieldInstance>(
        system, extent, scale,
        [&](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
            // The field keeps references to map and record, not copies, so both must outlive it.
            return std::make_unique<CLandscapeHeightField>(owner, info, instance, map, record, corner);
        });
}
