#pragma once
#include "Physics/PfxListComposer.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationPatch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CMatrix4f;
class CVegetationSet;
class IPfxInstance;
namespace NGraphicsEngine
{
class CCamera;
}

// The 64 m tree-and-bush cell: real models of what the walk placed, their
// static collision as one list shape on layer 18, and their drawing.
class CVegetationModelPatch final : public CVegetationPatch
{
public:
    static constexpr int kMaxTrees = 256;
    static constexpr int kMaxBushes = 1024;
    static constexpr uint32_t kCollisionLayer = 18;
    static constexpr float kWaterLevel = 200.0f;

    struct SModelBox
    {
        float box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        bool valid = false;
    };

    CVegetationModelPatch();
    ~CVegetationModelPatch() override;
    CVegetationModelPatch(const CVegetationModelPatch&) = delete;
    CVegetationModelPatch& operator=(const CVegetationModelPatch&) = delete;

    bool Place(const CVector3f& position, int32_t typeIndex, float angle) override;
    bool PlaceBush(const CVector3f& position, int32_t typeIndex) override;
    void Clear() override;
    void PrePlace(const CVector3f& origin) override;
    void PostPlace() override;

    // The type's one collision body moved to the transform and appended to
    // the list; trees record which model owns each new sub-shape.
    bool PlacePhysics(int32_t typeIndex, const CMatrix4f* transform, int* firstShape, int* shapeCount,
                      CVegetationModel* owner);
    // Swaps the cell's own collision for the stored code once it is there.
    void RefreshCollision();
    // Submits what the camera or the far shadow buffer sees.
    void Update(const NGraphicsEngine::CCamera& camera);
    // Null for an index past the sub-shapes.
    CVegetationModel* GetModelOfShape(uint32_t shape) const;

    int16_t GetTreeCount() const { return m_treeCount; }
    int16_t GetBushCount() const { return m_bushCount; }
    CVegetationModel& GetTree(int i) { return (*m_trees)[size_t(i)]; }
    CVegetationModel& GetBush(int i) { return (*m_bushes)[size_t(i)]; }
    const SModelBox& GetTreeBox(int i) const { return (*m_treeBoxes)[size_t(i)]; }
    const SModelBox& GetBushBox(int i) const { return (*m_bushBoxes)[size_t(i)]; }
    const std::shared_ptr<IPfxInstance>& GetCollision() const { return m_collision; }
    const std::vector<CVegetationModel*>& GetShapeOwners() const { return m_shapeOwners; }

    // Where each object of a cell reaching below the water draws: 0 above,
    // 1 below, from its box and the cell's.
    static bool TreeAboveWater(const float box[6]) { return box[4] >= kWaterLevel; }
    static bool BushAboveWater(const float box[6]);

private:
    CVegetationSet* ModelsSet() const;
    bool BuildModel(CVegetationModel& model, SModelBox& box, const CVector3f& position, int32_t typeIndex,
                    float angle);
    void AddCollisionToWorld();
    void DropCollision();

    std::unique_ptr<std::array<CVegetationModel, kMaxTrees>> m_trees;
    std::unique_ptr<std::array<CVegetationModel, kMaxBushes>> m_bushes;
    std::unique_ptr<std::array<SModelBox, kMaxTrees>> m_treeBoxes;
    std::unique_ptr<std::array<SModelBox, kMaxBushes>> m_bushBoxes;
    int16_t m_treeCount = 0;
    int16_t m_bushCount = 0;
    CPfxListComposer m_collisionList;
    std::shared_ptr<IPfxInstance> m_collision;
    std::vector<CVegetationModel*> m_shapeOwners;
};
