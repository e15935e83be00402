#pragma once
#include "Base/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class IRenderBlock;
struct SGpuResource;

// The per-instance data an owner embeds first in its own record.
struct SRenderInstanceData
{
    // Writers fill world[frame & 1]; the draw reads world[(frame - 1) & 1].
    CMatrix4f world[2];
    CMatrix4f previousWorld;
    uint8_t lod[2] = {255, 255};
    uint8_t lodFraction[2] = {0, 0};
    std::shared_ptr<void> textureSlots[2];
    std::shared_ptr<void> extraSlots[4];
    uint8_t colour0[4] = {255, 255, 255, 255};
    uint8_t colour1[4] = {255, 255, 255, 255};
    uint8_t colour2[4] = {0, 0, 0, 0};
    uint8_t colour3[4] = {0, 0, 0, 0};
    uint8_t marker = 0;
    void* metadata = nullptr;
};

// One placement of a render block in a frame, taken from a fixed pool.
// Owners never delete it: QueueInstanceRelease hands it back, and the
// frame end frees it once no draw list can name it.
class CRenderBlockInstance
{
public:
    static constexpr uint32_t kReleaseBit = 1u << 0;
    static constexpr uint32_t kFreeBit = 1u << 2;
    // Drawing bits the owner sets: mirrored instances cull the other side,
    // marked ones leave 4 in the stencil buffer. Bit 0 is the release bit
    // here, so the mark has a bit of its own.
    static constexpr uint32_t kMirroredBit = 1u << 1;
    static constexpr uint32_t kStencilMarkBit = 1u << 3;
    static constexpr int kPoolSize = 0xF000;

    // A record of the pool, or null (with a diagnostic) when all are taken.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* record) noexcept;
    static CRenderBlockInstance* Create() { return new CRenderBlockInstance; }

    uint32_t GetFlags() const { return m_word & 0xFFu; }
    void SetDrawFlags(uint32_t bits, bool on)
    {
        bits &= kMirroredBit | kStencilMarkBit;
        m_word = on ? (m_word | bits) : (m_word & ~bits);
    }
    bool IsQueuedForRelease() const { return (m_word & kReleaseBit) != 0; }
    SRenderInstanceData* GetRenderData() const { return m_renderData; }
    void SetRenderData(SRenderInstanceData* data) { m_renderData = data; }
    IRenderBlock* GetRenderBlock() const { return m_renderBlock; }
    void SetRenderBlock(IRenderBlock* block) { m_renderBlock = block; }
    // The record's place in the pool.
    int GetPoolIndex() const;

private:
    friend struct SInstancePool;
    friend void QueueInstanceRelease(CRenderBlockInstance* record);
    // Flags in the low 8 bits, the free link (signed) in the upper 24.
    uint32_t m_word;
    SRenderInstanceData* m_renderData;
    IRenderBlock* m_renderBlock;
};

// Records in use.
int GetLiveInstanceCount();
void QueueInstanceRelease(CRenderBlockInstance* record);
// Frees the list queued before the previous flush; the frame end calls it.
void FlushInstanceReleases();

// A 3 x 4 bone matrix.
struct alignas(16) SBoneMatrix
{
    float m[3][4];
};

// The bone matrices that skinned instances share, double-buffered like the
// world matrix, and the GPU resources made from them by the owner.
class CSkinningPaletteData
{
public:
    CSkinningPaletteData() = default;
    CSkinningPaletteData(const CSkinningPaletteData&) = delete;
    CSkinningPaletteData& operator=(const CSkinningPaletteData&) = delete;
    // The arrays go at once; the GPU resources after the draws that may use them.
    ~CSkinningPaletteData();

    void Initialise(int32_t boneCount);
    void Allocate(int32_t boneCount);
    void FreeArrays();
    void QueueGpuRelease();

    std::unique_ptr<SBoneMatrix[]> bones[2];
    SGpuResource* resources[4] = {};
    int32_t boneCount = 0;
};

// Releases a GPU resource at the fifth draw end from now.
void QueueDelayedGpuRelease(SGpuResource* resource);
// Once at the end of every draw.
void ReleaseDelayedGpuResources();
size_t GetDelayedGpuReleaseCount();
} // namespace NGraphicsEngine
