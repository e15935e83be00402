/*
 * Answers the steering probes' questions about the world: ground, trees and bushes, static models,
 * characters and random numbers. A probe calls the world object, which turns the engine's own
 * objects into small plain records and hands them to the probe's visitor. The default world looks
 * up the running game's data at the time of the call, while one built with a terrain and a cell
 * lookup reads those instead. Both take trees through the same cell walk, which hands on whole
 * cells, so the visitor does the fine distance test. Identities are object addresses, good for
 * comparing but not for keeping past the object's life.
 */
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"

#include "Base/Debug.h"
#include "Game/AI/AITerrain.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/WorldGrid.h"
#include "platform/System/Random.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// The model cells are 64 m across.
constexpr int32_t kModelCellLevel = 6;

// One placed tree or bush as the tree probe sees it; false for one without
// a collider or a trunk.
bool VegetationTree(CVegetationModel& model, const float box[6], NSteeringProbes::STree& tree)
{
    const SVegetationType* type = model.GetType();
    // Written as a negated comparison so that a NaN radius is refused along with zero and negative
    // ones.
    if (!type || !type->hasCollision || !(type->trunkRadius > 0.0f))
        return false;
    const CMatrix4f& placed = model.GetTransform();
    const CVector3f foot = placed.GetTranslation();
    // The trunk may stand off the model's origin; it turns with the model.
    const CVector3f offset(type->trunkCentreOffset[0], 0.0f, type->trunkCentreOffset[2]);
    tree.position = CVector3f::TransformCoord(offset, placed);
    // The turned offset can gain height on a tilted model, so the height is taken from the foot
    // again.
    tree.position.y = foot.y;
    tree.trunkRadius = type->trunkRadius;
    // Measured from the foot, because TreeProbe adds position.y back: a box value of 12 over a
    // foot at 4 gives a top of 8.
    tree.top = box[4] - foot.y;
    tree.collisionKind = type->vegetationType;
    tree.identity = reinterpret_cast<uintptr_t>(&model);
    return true;
}

// The terrain is held by pointer and not owned, so it must outlive this object. A null terrain or
// an empty cell lookup means the running game's own.
class CGameProbeWorld final : public NSteeringProbes::IProbeWorld
{
public:
    CGameProbeWorld() = default;
    CGameProbeWorld(const IAITerrain& terrain, TVegetationModelCellAt cellAt)
        : m_terrain(&terrain), m_cellAt(std::move(cellAt))
    {
    }
    const IAITerrain& GetTerrain() const override { return m_terrain ? *m_terrain : GetLandscapeAITerrain(); }
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const NSteeringProbes::STree&)>& visit) const override
    {
        if (m_cellAt)
        {
            ForEachVegetationTree(m_cellAt, boxMin, boxMax, visit);
            return;
        }
        ForEachVegetationTree(&GetResidentModelCell, boxMin, boxMax, [&visit](const NSteeringProbes::STree& tree) {
            // Once per run: the landscape's trees have reached the probes.
            static std::atomic<bool> reported{false};
            // The exchange lets one caller through even when several threads arrive together.
            if (!reported.exchange(true))
                DebugPrintf("CGameProbeWorld: the animals' probes reach their first tree, "
                            "a trunk of %.2f m at (%.0f, %.0f)\n",
                            double(tree.trunkRadius), double(tree.position.x), double(tree.position.z));
            return visit(tree);
        });
    }
    // The static models of every loaded collection whose sphere comes within
    // the radius of the centre.
    void ForEachModel(const CVector3f& centre, float radius,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>& visit) const override
    {
        // The hits of all collections are gathered first and visited afterwards, so the visitor
        // doesn't run inside a grid walk.
        std::vector<SSphereHit> hits;
        for (CModelCollection* collection = CModelCollection::GetFirst(); collection;
             collection = collection->GetNext())
            CSphereCallback(collection->GetGrid(), *collection, centre, hits, radius).WalkAll();
        for (const SSphereHit& hit : hits)
        {
            if (!hit.record || !hit.record->instance || !hit.record->instance->model)
                continue;
            NSteeringProbes::SModelSphere sphere;
            sphere.centre = hit.centre;
            // The radius comes from the model, the centre from the hit; a hit without a record,
            // instance or model was dropped above because this line needs all three.
            sphere.radius = hit.record->instance->model->radius;
            sphere.identity = reinterpret_cast<uintptr_t>(hit.record);
            visit(sphere);
        }
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>& visit) const override
    {
        const CCharacterManager* manager = CCharacterManager::GetInstance();
        if (!manager)
            return;
        for (const NCharacterSystem::CCharacterBase* character : manager->GetCharacters())
        {
            if (!character)
                continue;
            const CMatrix4f& world = character->GetWorldTransform();
            NSteeringProbes::SCharacter other;
            other.identity = reinterpret_cast<uintptr_t>(character);
            other.position = CVector3f(world.m[3][0], world.m[3][1], world.m[3][2]);
            other.velocity = character->GetWorldVelocity();
            // Characters face along -z.
            CVector3f forward(-world.m[2][0], 0.0f, -world.m[2][2]);
            const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
            // A model axis that points straight up or down leaves no ground direction; -z then
            // stands in and avoids a division by zero.
            other.forward = length > 0.0f ? forward * (1.0f / length) : CVector3f(0.0f, 0.0f, -1.0f);
            visit(other);
        }
    }
    int Random() const override { return NPlatform::Rand(); }

private:
    const IAITerrain* m_terrain = nullptr;
    TVegetationModelCellAt m_cellAt;
};
} // namespace

CVegetationModelPatch* GetResidentModelCell(int32_t x, int32_t z)
{
    // Without a ring, or outside it, there is no cell to ask for. A cell that does come back still
    // needs its x and z compared, as ForEachVegetationTree does.
    const CVegetationRing* ring = GetVegetationRing(CVegetationManager::E_RING_MODELS);
    if (!ring || !ring->IsInside(x, z))
        return nullptr;
    return GetVegetationCell(x, z);
}

void ForEachVegetationTree(const TVegetationModelCellAt& cellAt, const CVector3f& boxMin, const CVector3f& boxMax,
                           const std::function<bool(const NSteeringProbes::STree&)>& visit)
{
    if (!cellAt)
        return;
    const SGridCell first = WorldToGridCell(kModelCellLevel, boxMin.x, boxMin.z);
    const SGridCell last = WorldToGridCell(kModelCellLevel, boxMax.x, boxMax.z);
    // Both ends are included, so a box that lies within a single cell still visits that cell.
    for (int32_t z = first.z; z <= last.z; ++z)
        for (int32_t x = first.x; x <= last.x; ++x)
        {
            CVegetationModelPatch* cell = cellAt(x, z);
            // The ring slot may still hold another cell of the same slot.
            if (!cell || cell->x != x || cell->z != z)
                continue;
            // One record is reused for all visits, so a visitor must copy what it wants to keep.
            NSteeringProbes::STree tree;
            // Trees are not clipped to the box: a valid one anywhere in the cell is passed on. A
            // refusal by the visitor leaves all the loops at once, bushes and later cells
            // included.
            for (int i = 0; i < cell->GetTreeCount(); ++i)
                if (cell->GetTreeBox(i).valid && VegetationTree(cell->GetTree(i), cell->GetTreeBox(i).box, tree) &&
                    !visit(tree))
                    return;
            for (int i = 0; i < cell->GetBushCount(); ++i)
                if (cell->GetBushBox(i).valid && VegetationTree(cell->GetBush(i), cell->GetBushBox(i).box, tree) &&
                    !visit(tree))
                    return;
        }
}

std::unique_ptr<NSteeringProbes::IProbeWorld> MakeGameProbeWorld(const IAITerrain& terrain,
                                                                  TVegetationModelCellAt cellAt)
{
    // An empty cellAt doesn't mean a world without trees: ForEachTree then falls back to the
    // landscape's resident cells.
    return std::make_unique<CGameProbeWorld>(terrain, std::move(cellAt));
}

const NSteeringProbes::IProbeWorld& GetGameProbeWorld()
{
    // Made at the first call and shared from then on; it stores no world data, so it needs no
    // refresh when the landscape or the characters change.
    static const CGameProbeWorld world;
    return world;
}
