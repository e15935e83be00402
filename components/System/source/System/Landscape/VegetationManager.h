#pragma once
#include "System/Landscape/WorldGrid.h"
#include "Base/AppSystem.h"
#include "Base/TimeBudget.h"
#include "Base/Vector.h"
#include "System/Landscape/VegetationPatch.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVegetationSetCollection;
class CVegetationModelStreamPatch;
class CVegetationModelPatch;
class CLeafManager;
class CVegetationGrassPatch;
class CVegetationPatchPS;
class CVegetationPatchFins;
namespace NGraphicsEngine
{
class CCamera;
class CRenderPass;
} // namespace NGraphicsEngine

// A ring of cells around the camera on one grid level: cell (x, z) always
// lives in slot side * (x mod side) + (z mod side).
class CVegetationRing
{
public:
    using TCellMaker = std::function<std::unique_ptr<CVegetationCell>(size_t slot)>;

    // Plain cells unless a maker is given.
    CVegetationRing(int32_t level, int32_t side, int32_t cellsAcross, const TCellMaker& make = {});

    int32_t GetLevel() const { return m_level; }
    int32_t GetSide() const { return m_side; }
    int32_t GetCellsAcross() const { return m_cellsAcross; }
    static int32_t SlotOf(int32_t x, int32_t z, int32_t side) { return side * (x % side) + (z % side); }
    CVegetationCell& GetCell(int32_t x, int32_t z) { return *m_cells[size_t(SlotOf(x, z, m_side))]; }
    CVegetationCell& GetSlot(size_t slot) { return *m_cells[slot]; }
    size_t GetSlotCount() const { return m_cells.size(); }
    bool IsInside(int32_t x, int32_t z) const
    {
        return x >= 0 && z >= 0 && x < m_cellsAcross && z < m_cellsAcross;
    }
    void MarkAllEmpty();

    // Cells rebuilt since the count was last cleared.
    int32_t rebuilds = 0;

private:
    int32_t m_level;
    int32_t m_side;
    int32_t m_cellsAcross;
    std::vector<std::unique_ptr<CVegetationCell>> m_cells;
};

// Visits the side x side square of cells centred on the camera's cell,
// centre first and then square by square outwards; inner is false on the
// outermost square. For even sides the squares reach one cell further
// towards negative x and z.
void ForEachRingCell(const CVector3f& camera, int32_t level, int32_t side,
                     const std::function<void(int32_t x, int32_t z, bool inner)>& step);
// The same around a given centre cell.
void ForEachRingCell(const SGridCell& centre, int32_t side,
                     const std::function<void(int32_t x, int32_t z, bool inner)>& step);

// Runs the vegetation of the landscape: four rings of cells that follow the
// camera, rebuilt within a time budget and drawn every frame, the wind
// sway of the foliage and the vegetation distances of the shaders.
class CVegetationManager : public CSingle<CVegetationManager>
{
public:
    enum ERing : int
    {
        E_RING_MODELS = 0,
        E_RING_IMPOSTORS,
        E_RING_FINS,
        E_RING_GRASS,
        E_RING_COUNT
    };
    static constexpr int kIndexEntries = 4096;
    static constexpr int kRecencyEntries = 4;

    struct SRecentPatch
    {
        int32_t x = 0;
        int32_t z = 0;
        CVegetationModelStreamPatch* patch = nullptr;
    };

    CVegetationManager();
    ~CVegetationManager() override;
    CVegetationManager(const CVegetationManager&) = delete;
    CVegetationManager& operator=(const CVegetationManager&) = delete;

    // Reads every zone's sets and the index table named by the settings'
    // "terrain_mop_pc".
    void Init(const CPropertyContainer* settings);
    bool ReadIndexTable(const std::string& fileName);
    void Update(const CVector3f& camera);

    // The patch's coordinates go to the front of the recency list; the
    // fifth distinct patch releases the oldest.
    void TouchStreamPatch(CVegetationModelStreamPatch& patch);
    const std::vector<SRecentPatch>& GetRecentPatches() const { return m_recent; }

    // Whether the 512 m terrain patch is resident; by default the stream
    // patch manager's answer.
    void SetPatchResidentQuery(std::function<bool(int32_t, int32_t)> query) { m_isResident = std::move(query); }
    const std::array<uint32_t, kIndexEntries>& GetIndexTable() const { return m_indexTable; }
    float GetSwayPhase() const { return m_swayPhase; }
    CLeafManager* GetLeafManager() const { return m_leaves.get(); }

    bool enabled = true;
    bool forest = true;
    bool fins = true;
    bool impostors = true;
    bool models = true;
    bool grass = true;
    bool resetRequest = true;
    bool modelLod = true;
    // How long one update may spend building far cells; the rest wait for
    // the next frames.
    int64_t updateBudgetMicroseconds = 3000;

private:
    bool IsResident(int32_t px, int32_t pz) const;
    void BuildModels(int32_t x, int32_t z, bool inner);
    // One line, once the ring around the view first stands with collision.
    void ReportModelCells();
    // One line, once every cell of the grass ring has grown.
    void ReportGrassCells(int drawn);
    void BuildFins(int32_t x, int32_t z, bool inner);
    void DrawFarRings();
    // One line, once the impostor and fin rings first draw.
    void ReportFarCells(int finsDrawn, int impostorsDrawn);
    void BuildImpostors(int32_t x, int32_t z, bool inner);
    void BuildGrass(int32_t x, int32_t z, bool inner);

    std::vector<SRecentPatch> m_recent;
    std::array<uint32_t, kIndexEntries> m_indexTable{};
    float m_swayPhase = 0.0f;
    bool m_indexFileReady = false;
    bool m_modelCellsReported = false;
    bool m_grassCellsReported = false;
    bool m_farCellsReported = false;
    // The last Update honoured a reset request.
    bool m_resetLastFrame = false;
    // An impostor or fin cell was rebuilt this frame.
    bool m_farRebuilt = false;
    // Where each ring is centred: the camera's cell of the ring's level, held
    // while the camera sways just past its border.
    std::array<SGridCell, E_RING_COUNT> m_ringCentres{};
    bool m_ringCentresSet = false;
    std::unique_ptr<CVegetationSetCollection> m_sets;
    std::unique_ptr<CLeafManager> m_leaves;
    std::function<bool(int32_t, int32_t)> m_isResident;
};

// The detail-dependent values: grass ring side, blades per grass cell side
// and the four vegetation distances.
struct SVegetationDetail
{
    int8_t grassRingSide = 11;
    int32_t grassBlades = 12;
    float distances[4] = {70.0f, 30.0f, 60.0f, 60.0f};
};
const SVegetationDetail& GetVegetationDetail();
// The detail of a level, without applying it.
SVegetationDetail MakeVegetationDetail(int32_t detailLevel);

// Null before CVegetationPatch::Initialize.
CVegetationRing* GetVegetationRing(int ring);
// The ring slots of a cell; callers pass cells inside the world.
CVegetationModelPatch* GetVegetationCell(int32_t x, int32_t z);
CVegetationPatchPS* GetVegetationImpostorCell(int32_t x, int32_t z);
CVegetationPatchFins* GetVegetationFinCell(int32_t x, int32_t z);
CVegetationGrassPatch* GetGrassCell(int32_t x, int32_t z);
