#pragma once
// The render patches: 12 levels of 8 x 8 square patches around the camera,
// placed as it moves, each drawing the part of its square that its four
// finer children leave open.
#include "Base/AppSystem.h"
#include "Base/Vector.h"
#include "Graphics/Camera.h"
#include "Graphics/MetaData.h"
#include "System/Landscape/TerrainPatch.h"
#include "System/Landscape/WaterPatchManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace NGraphicsEngine
{
class CTerrainRenderBlockCommon;
class CShadowManager;
class ITextureBase;
} // namespace NGraphicsEngine
class CClimateZone;
class CDistantForest;

// What the visibility job reads besides the cameras, taken on the main
// thread before it starts: the shadow buffers' tests and the loaded texture
// zone with its atlases (normal, diffuse).
struct STerrainFrameInputs
{
    const NGraphicsEngine::CShadowManager* shadows = nullptr;
    const CClimateZone* climate = nullptr;
    int textureZone = -1;
    const NGraphicsEngine::ITextureBase* atlases[2] = {};
    // The terrain type's camera boxes as they stood when the job started:
    // the type's per-frame step writes them while the job runs.
    bool hasDetailBoxes = false;
    float detailBoxes[4][6] = {};
};

class CPatch : public NModelSystem::IMetaDataBase
{
public:
    static constexpr int kFirstLevel = 3;
    static constexpr int kLastLevel = 14;
    static constexpr int kPerLevel = 64;
    static constexpr int kCount = 768;
    static constexpr int32_t kUnplaced = 2147483647;

    CPatch();
    ~CPatch() override;
    CPatch(const CPatch&) = delete;
    CPatch& operator=(const CPatch&) = delete;

    // The terrain's type and passes, then every record emptied; false while
    // rendering is not ready.
    static bool Init();
    // Record (L - 3) 64 + (x mod 8) 8 + (z mod 8).
    static CPatch& Record(int level, int x, int z);
    static CPatch& RecordAt(int number);
    static int RecordNumber(int level, int x, int z);

    void Place(int x, int z);
    void UpdateVisibility(const NGraphicsEngine::CCamera& camera, const NGraphicsEngine::CCamera* reflection,
                          const STerrainFrameInputs& frame = STerrainFrameInputs());
    // The level L + 1 record holding (x >> 1, z >> 1), or null.
    CPatch* GetParent() const;
    const NGraphicsEngine::CTerrainRenderBlockCommon* GetTerrainBlock() const;
    void Clear(int level);
    // Made by Place for the levels above 7 on cells 0 <= x, z < 8 << (14 - L);
    // null otherwise.
    const CDistantForest* GetForest() const { return forest.get(); }
    // Whether the visibility job lets it draw: not over the sea, not near
    // the camera.
    static bool ForestDrawFlag(const float boxMin[3], const float boxMax[3], float cameraX, float cameraZ);

    float boxMin[3] = {};
    float boxMax[3] = {};
    CTerrainPatch terrain;
    // Its water block; the handle's present bit says whether the block has
    // been placed, apart from whether the patch draws water this frame.
    CWaterPatch water;
    std::unique_ptr<CDistantForest> forest;
    int32_t x = kUnplaced;
    int32_t z = kUnplaced;
    uint8_t level = 0;
    uint8_t childrenMask = 0;
    bool marked = false;
    // Open children and ground at or below the sea level.
    bool waterDraw = false;
    // The passes the last visibility run gave it, with this bit for the
    // distant forest.
    static constexpr uint8_t kForestSubmitted = 0x10;
    uint8_t submitted = 0;
};

// The children-mask grids: 14 grids of 8 x 8 bytes.
uint8_t& ChildGridByte(int grid, int a, int b);

class CPatchManager : public CSingle<CPatchManager>
{
public:
    static constexpr int kBudget = 16;

    CPatchManager();
    ~CPatchManager() override;
    CPatchManager(const CPatchManager&) = delete;
    CPatchManager& operator=(const CPatchManager&) = delete;

    static CVector3f GetCellMinCorner(int level, int x, int z);
    static int CameraCell(int level, float coordinate);
    // The cell a level's ring centres on along x (axis 0) or z: the camera's,
    // held while the camera is just past its border (see WorldGrid.h),
    // except that the patch-sized level keeps to the streaming window.
    int CentreCell(int level, const CVector3f& position, int axis) const;

    // Places patches around the camera and starts the visibility job.
    void Update(const NGraphicsEngine::CCamera& camera);
    // Waits for the visibility job.
    void FinishUpdate();
    CPatch* FindDrawnPatch(const CVector3f& position) const;
    // The same from the drawn cells as the last finished visibility run
    // left them: safe from other threads while the next job runs.
    bool FindDrawnNode(const CVector3f& position, int& level, int& x, int& z) const;

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsIdle() const { return m_idle; }
    int32_t GetJobId() const { return m_jobId; }
    int GetBudget() const { return s_budget; }
    int GetPlacedLastUpdate() const { return m_placedLastUpdate; }
    // The stored camera cell of a level; kUnplaced until the level's walk
    // found every record holding its cell.
    int32_t GetStoredCellX(int level) const { return m_cells[level][0]; }
    const std::array<std::array<int8_t, 2>, 64>& GetOffsets() const { return m_offsets; }
    // Terrain blocks the last visibility run sent to the main pass, by level.
    const std::array<int, 15>& GetDrawnByLevel() const { return m_drawnByLevel; }
    // Distant-forest records the last visibility run sent to the forest pass.
    int GetForestsDrawn() const { return m_forestsDrawn; }
    std::string DescribeDrawn() const;

    static bool s_maskChanged;
    static int32_t s_budget;

private:
    static uintptr_t VisibilityJob(uintptr_t manager);
    void RunVisibility();
    bool WalkLevel(int level, int cx, int cz);

    bool m_enabled = true;
    bool m_idle = false;
    int32_t m_jobId = -1;
    int m_placedLastUpdate = 0;
    NGraphicsEngine::CCamera m_camera;
    NGraphicsEngine::CCamera m_reflection;
    bool m_hasReflection = false;
    STerrainFrameInputs m_frameInputs;
    std::array<std::array<int32_t, 2>, 15> m_cells{};
    std::array<std::array<int8_t, 2>, 64> m_offsets{};
    std::array<int, 15> m_drawnByLevel{};
    int m_forestsDrawn = 0;
    struct SDrawnCell
    {
        int32_t x = CPatch::kUnplaced;
        int32_t z = CPatch::kUnplaced;
        bool drawn = false;
    };
    mutable std::mutex m_drawnLock;
    std::array<SDrawnCell, CPatch::kCount> m_drawn{};
};
