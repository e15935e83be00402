#pragma once
#include "Physics/PfxHeightFieldInstance.h"

class CTerrainMap;
class CTerrainMapStreamPatchGame;

// The ground collision of one resident patch: its heights are the terrain
// map's own height routine at whole metres, so bodies, characters and rays
// meet the ground that GetTerrainHeight returns, displacement included.
class CLandscapeHeightField final : public CPfxSampledHeightField
{
public:
    CLandscapeHeightField(CPhysicsSystem& system, const SPfxHeightFieldInfo& info, IPfxInstance* instance,
                          const CTerrainMap& map, const CTerrainMapStreamPatchGame& record,
                          const CVector3f& corner);

    float GetHeightAt(int x, int z) const override;
    bool GetHeightRows(int xCount, int zCount, float* out) const override;

private:
    const CTerrainMap& m_map;
    const CTerrainMapStreamPatchGame& m_record;
};

// The terrain map's extent of a patch's height field: 516 samples a side,
// 1 m apart, heights 0..2200.
std::shared_ptr<CPfxHeightFieldInstance> CreatePatchHeightField(CPhysicsSystem& system,
                                                                const CTerrainMap& map,
                                                                const CTerrainMapStreamPatchGame& record,
                                                                const CVector3f& corner);
