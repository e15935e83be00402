#pragma once
#include <cstdint>
#include <functional>
#include <memory>

class CVector3f;
class CVegetationModelPatch;
class IAITerrain;
namespace NSteeringProbes
{
class IProbeWorld;
struct STree;
} // namespace NSteeringProbes

// The running game's terrain, trees, models and characters for the probes.
const NSteeringProbes::IProbeWorld& GetGameProbeWorld();

// The model cell (64 m, level 6) that a ring slot holds for the cell x, z;
// null when there is none. It may hold another cell of the same slot.
using TVegetationModelCellAt = std::function<CVegetationModelPatch*(int32_t x, int32_t z)>;
// The landscape's resident model cells.
CVegetationModelPatch* GetResidentModelCell(int32_t x, int32_t z);

// Every tree and bush with a collider in the model cells the box overlaps:
// its trunk's place, radius, top over the ground, collision kind and the
// placed model as identity. Slots holding another cell and trunks of no
// radius add nothing. Stops when the visitor answers false.
void ForEachVegetationTree(const TVegetationModelCellAt& cellAt, const CVector3f& boxMin, const CVector3f& boxMax,
                           const std::function<bool(const NSteeringProbes::STree&)>& visit);

// The game's probe world over another terrain and other model cells (a
// scene's ground and its own vegetation).
std::unique_ptr<NSteeringProbes::IProbeWorld> MakeGameProbeWorld(const IAITerrain& terrain,
                                                                  TVegetationModelCellAt cellAt);
