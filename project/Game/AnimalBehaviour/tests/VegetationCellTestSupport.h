#pragma once
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "System/Landscape/WorldGrid.h"

#include <map>
#include <memory>
#include <utility>

// Named, not anonymous: fixtures hold these.
namespace NVegetationCellTest
{
// The kinds of the set: a tree of the sample set's shape (a 12 m tree whose
// trunk is 0.3 m round, collision kind 3), a knee-high bush (kind 0, 0.5 m)
// and a tree without a collider.
enum ESampleKind : int32_t
{
    E_TREE = 0,
    E_BUSH = 1,
    E_NO_COLLIDER = 2,
};

// Zone 0's vegetation set with the kinds above, their models only boxes,
// and the model cells built from it, found as the landscape's ring finds them.
class CVegetationCells
{
public:
    CVegetationCells()
    {
        auto set = std::make_unique<CVegetationSet>();
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(CPropertyContainer::MakeKey("vegetation_types"));
        for (const char* name : {"tree", "bush", "sapling"})
            list.CreateChild(CPropertyContainer::MakeKey(name))
                .SetString(CPropertyContainer::MakeKey("name"), name);
        set->ReadVegetationTypes(types);
        set->CreateCollision();
        const struct
        {
            float height, trunk;
            int32_t kind;
            bool collider;
        } kinds[] = {{12.0f, 0.3f, 3, true}, {0.8f, 0.5f, 0, true}, {6.0f, 0.3f, 3, false}};
        std::vector<SVegetationType>& built = set->GetTypes();
        for (size_t i = 0; i < built.size() && i < std::size(kinds); ++i)
        {
            auto model = std::make_shared<NModelSystem::CMeshModel>();
            const float lo[3] = {-1.0f, 0.0f, -1.0f}, hi[3] = {1.0f, kinds[i].height, 1.0f};
            std::copy(lo, lo + 3, model->boundsMin);
            std::copy(hi, hi + 3, model->boundsMax);
            built[i].model = std::make_unique<NModelSystem::CModelInstance>(model);
            built[i].trunkRadius = kinds[i].trunk;
            built[i].vegetationType = kinds[i].kind;
            built[i].hasCollision = kinds[i].collider;
            std::fill(std::begin(built[i].trunkCentreOffset), std::end(built[i].trunkCentreOffset), 0.0f);
        }
        m_sets.SetSet(0, std::move(set));
    }

    // The cell that holds the point, filled with the plants: (kind, position).
    CVegetationModelPatch& Fill(const CVector3f& inside, const std::vector<std::pair<int32_t, CVector3f>>& plants)
    {
        const SGridCell at = WorldToGridCell(6, inside.x, inside.z);
        auto& cell = m_cells[{at.x, at.z}];
        if (!cell)
            cell = std::make_unique<CVegetationModelPatch>();
        cell->x = at.x;
        cell->z = at.z;
        cell->zone = 0;
        cell->PrePlace(inside);
        for (const auto& [kind, position] : plants)
        {
            if (kind == E_BUSH)
                cell->PlaceBush(position, kind);
            else
                cell->Place(position, kind, 0.0f);
        }
        cell->PostPlace();
        return *cell;
    }
    // A ring slot: the cell it holds, which may be another one.
    CVegetationModelPatch* CellAt(int32_t x, int32_t z) const
    {
        if (m_slot)
            return m_slot;
        const auto found = m_cells.find({x, z});
        return found == m_cells.end() ? nullptr : found->second.get();
    }
    // Every lookup answers this cell, as a ring slot that holds another.
    void HoldInEverySlot(CVegetationModelPatch* cell) { m_slot = cell; }

private:
    CVegetationSetCollection m_sets{1, false, false};
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<CVegetationModelPatch>> m_cells;
    CVegetationModelPatch* m_slot = nullptr;
};
} // namespace NVegetationCellTest
