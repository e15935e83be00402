#pragma once
// The sea: one still surface at 200 m drawn over the render patches that dip
// below it, with small waves near the camera, a planar reflection and the
// two effects around the camera (light shafts under water, shore waves).
#include "Base/AppSystem.h"
#include "Base/Vector.h"
#include "Graphics/Camera.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPatch;
class CPatchManager;
class CRenderBlockHolderPool;

namespace NGraphicsEngine
{
class IRenderPass;
class CRenderPass;
class CRenderBlockInstance;
class CReflectionPass;
class CWaterGodraysRenderBlock;
class CWaterWavesRenderBlock;
class ITextureBase;
struct STextureResource;
struct SSurfaceResource;
struct SRenderTargetSet;
} // namespace NGraphicsEngine

namespace NWaterSurface
{
constexpr float kSeaLevel = 200.0f;
constexpr int kNoiseEntries = 34;
using NoiseTable = float[kNoiseEntries][4];

// The 16 gradients turned by the clock's step count and the permutation,
// the same at every build for the same count.
void BuildWaveNoiseTable(uint32_t stepCount, NoiseTable& table);
// Period-16 gradient noise, mirrored about both axes.
float WaveNoise(const NoiseTable& table, float u, float v);
// The waves' offset from sea level at (x, z); none beyond about 67 m.
float WaveOffset(const NoiseTable& table, float x, float z, const CVector3f& camera);
// The offset on the plane of the drawn mesh's triangle over (x, z), the
// mesh of the node (level, cell x, cell z).
float MeshWaveOffset(const NoiseTable& table, int level, int cellX, int cellZ, const CVector3f& position,
                     const CVector3f& camera);
// 16 near (under about 111 m from the patch's centre), 4 beyond.
int DistanceClass(const float boxMin[3], int level, const CVector3f& camera);
} // namespace NWaterSurface

// The 4-byte water handle of a render patch: a record of the water's pool,
// the level with the water-present bit, the distance class.
struct CWaterPatch
{
    static constexpr uint16_t kNoSlot = 0xFFFF;
    static constexpr uint8_t kPresent = 0x80;

    uint16_t slot = kNoSlot;
    uint8_t levelBits = 0;
    uint8_t distanceClass = 0;

    bool IsPresent() const { return (levelBits & kPresent) != 0; }
    void SetPresent(bool on) { levelBits = uint8_t(on ? (levelBits | kPresent) : (levelBits & ~kPresent)); }
    int GetLevel() const { return levelBits & 0x7F; }

    // Takes a fresh record and water block for the level.
    void Alloc(int level);
    void Release();
    // From the visibility job: the distance class, whether the patch holds
    // water and the block's size and centre; a new handle at once, a
    // distance-class change within the frame's allowance.
    void Update(const CPatch& patch, const CVector3f& camera);
    // Adds the block's instance to the water pass.
    void Submit() const;
};
static_assert(sizeof(CWaterPatch) == 4, "the water handle is four bytes");

// The water's pool of block holders.
CRenderBlockHolderPool& GetWaterHolderPool();

class CWaterPatchManager : public CSingle<CWaterPatchManager>
{
public:
    static constexpr int32_t kWaterPassId = 49;
    static constexpr int32_t kPostWaterPassId = 54;
    static constexpr int32_t kGodraysPassId = 64;
    static constexpr int kReflectionSize = 256;
    static constexpr int kBumpSize = 512;
    static constexpr int kBumpLevels = 6;
    static constexpr float kReflectionFar = 40000.0f;
    static constexpr float kShoreWaveRadius = 150.0f;

    CWaterPatchManager();
    ~CWaterPatchManager() override;
    CWaterPatchManager(const CWaterPatchManager&) = delete;
    CWaterPatchManager& operator=(const CWaterPatchManager&) = delete;

    // The noise table, the reflection's targets and pass, and the water's
    // three passes. Without a render engine only the table is built.
    void Init();
    // The passes the reflection draws again, whoever owns them: the
    // terrain's reflection pass, the sky's and the weather's. The list
    // outlives any one water, so that a pass made before the water (or a
    // water made again after a reload) is listed all the same; an owner
    // takes its pass off before it lets the pass go.
    static void AddReflectedPass(NGraphicsEngine::IRenderPass* pass);
    static void RemoveReflectedPass(NGraphicsEngine::IRenderPass* pass);
    static const std::vector<NGraphicsEngine::IRenderPass*>& GetReflectedPasses();
    // Lists every reflected pass in this water's reflection, once it exists.
    void ListReflectedPasses();
    // Per frame, on the main thread: shore waves, the passes' records, the
    // slow wave clock, the reflection camera and the noise table.
    void Update(const NGraphicsEngine::CCamera& camera, float frameTime, uint32_t stepCount);

    // The reflection camera for a main camera at the given world matrix.
    static void BuildReflectionWorld(const CMatrix4f& main, CMatrix4f& out);

    // The frame's water-update allowance, reset to 1 by the patch manager.
    static int s_allowance;

    // Copies the noise table under its lock (the sea asks from the physics
    // thread while the main thread rebuilds it).
    void CopyNoiseTable(NWaterSurface::NoiseTable& out) const;
    float GetWaveOffsetAt(int level, int cellX, int cellZ, const CVector3f& position,
                          const CVector3f& camera) const;

    const NGraphicsEngine::CCamera* GetReflectionCamera() const
    {
        return m_reflectionPass ? &m_reflectionCamera : nullptr;
    }
    NGraphicsEngine::CCamera& GetReflectionCameraObject() { return m_reflectionCamera; }
    NGraphicsEngine::CRenderPass* GetWaterPass() const { return m_waterPass; }
    NGraphicsEngine::CRenderPass* GetGodraysPass() const { return m_godraysPass; }
    NGraphicsEngine::CRenderPass* GetPostWaterPass() const { return m_postWaterPass; }
    NGraphicsEngine::CReflectionPass* GetReflectionPass() const { return m_reflectionPass; }
    NGraphicsEngine::STextureResource* GetReflectionTarget() const { return m_reflectionTarget; }
    NGraphicsEngine::STextureResource* GetBumpCompositeTarget() const { return m_bumpTarget; }
    NGraphicsEngine::CWaterGodraysRenderBlock* GetGodraysBlock() const { return m_godrays.get(); }
    NGraphicsEngine::CWaterWavesRenderBlock* GetWavesBlock() const { return m_waves.get(); }
    float GetSlowWaveTime() const { return m_slowWaveTime; }
    // Water blocks placed since start-up (for the run's report).
    static int GetPlacedCount();

private:
    void CreateTargets();
    void CreatePasses();
    void ReleaseGpuResources();

    NGraphicsEngine::CRenderPass* m_waterPass = nullptr;
    NGraphicsEngine::CReflectionPass* m_reflectionPass = nullptr;
    NGraphicsEngine::CCamera m_reflectionCamera;
    NGraphicsEngine::STextureResource* m_reflectionTarget = nullptr;
    NGraphicsEngine::SSurfaceResource* m_reflectionSurface = nullptr;
    NGraphicsEngine::SSurfaceResource* m_reflectionDepth = nullptr;
    NGraphicsEngine::SRenderTargetSet* m_reflectionSet = nullptr;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_bumpMap;
    NGraphicsEngine::STextureResource* m_bumpTarget = nullptr;
    float m_slowWaveTime = 0.0f;
    NGraphicsEngine::CRenderPass* m_godraysPass = nullptr;
    std::unique_ptr<NGraphicsEngine::CWaterGodraysRenderBlock> m_godrays;
    NGraphicsEngine::CRenderBlockInstance* m_godraysInstance = nullptr;
    NGraphicsEngine::CRenderPass* m_postWaterPass = nullptr;
    std::unique_ptr<NGraphicsEngine::CWaterWavesRenderBlock> m_waves;
    NGraphicsEngine::CRenderBlockInstance* m_wavesInstance = nullptr;
    mutable std::mutex m_noiseLock;
    NWaterSurface::NoiseTable m_noise = {};
    bool m_typesRegistered = false;
};

// The wave offset of the water surface at a position, seen from the camera
// position; 0 where no drawn patch covers it or there is no water manager.
// Safe beside the visibility job: it reads the patch manager's snapshot of
// the drawn patches, taken after the job's wait.
float GetWaterHeight(const CWaterPatchManager* manager, const CVector3f& position, const CVector3f& camera);
