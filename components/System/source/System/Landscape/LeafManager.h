#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <array>
#include <cstdint>
#include <memory>

class CVegetationModel;
struct SLeafType;

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
struct SRenderInstanceData;
class ITextureBase;
class CRenderPass;

// Every falling leaf in one block: three vertex buffers used in turn, so
// the render thread reads one the main thread is not filling.
class CRenderBlockLeaves final : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 24;
    static constexpr uint32_t kMaxLeaves = 100;
    static constexpr uint32_t kBufferBytes = kMaxLeaves * 4 * kStride;

    class CRenderBlockLeavesType final : public CRenderBlockType
    {
    public:
        CRenderBlockLeavesType();
        ~CRenderBlockLeavesType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        std::shared_ptr<ITextureBase> texture;
    };

    CRenderBlockLeaves();
    ~CRenderBlockLeaves() override;

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The next buffer in turn, locked; null without one.
    void* LockNextBuffer();
    void UnlockBuffer();
    uint32_t vertexCount = 0;
    uint32_t GetCurrentBuffer() const { return m_current; }

private:
    std::array<SVertexBufferResource*, 3> m_buffers{};
    uint32_t m_current = 0;
};
CRenderBlockLeaves::CRenderBlockLeavesType* GetLeavesRenderBlockType();
} // namespace NGraphicsEngine

// One falling leaf.
struct SLeaf
{
    // Rows 0..2 the leaf's axes, row 3 its position.
    CMatrix4f frame;
    float lifetime = 8.0f;
    float swingAngle = 0.0f;
    float swingRate = 0.0f;
    float spin = 0.0f;
    float floorHeight = 0.0f;
    float fallSpeed = 0.0f;
    int32_t checkCountdown = 0;
    const SLeafType* type = nullptr;
};

// Keeps at most 100 leaves falling from the trees being drawn, moves them
// with the wind and draws them in one block.
class CLeafManager
{
public:
    static constexpr int32_t kMaxLeaves = 100;
    static constexpr float kLifetime = 8.0f;

    CLeafManager();
    virtual ~CLeafManager();
    CLeafManager(const CLeafManager&) = delete;
    CLeafManager& operator=(const CLeafManager&) = delete;

    // A drawn tree whose type names a leaf type may shed one.
    void Spawn(const CVegetationModel& tree, const CVector3f& camera);
    // Moves the leaves, drops the dead ones and draws the rest.
    void Update(const CVector3f& camera);
    // One leaf's step; false when it died.
    bool Simulate(SLeaf& leaf, const CVector3f& camera, float windStrength, const CVector3f& windDirection,
                  float dt) const;

    // The manager's own rand() rule: [-1, 1].
    float NextSignedFloat();
    int32_t NextValue();

    int32_t GetActiveCount() const { return m_activeCount; }
    SLeaf& GetLeaf(int32_t i) { return *m_leaves[size_t(i)]; }
    float GetSpawnRate() const { return m_spawnRate; }
    void SetSpawnRate(float rate) { m_spawnRate = rate; }
    NGraphicsEngine::CRenderBlockLeaves* GetBlock() const { return m_block.get(); }
    // Frames that drew leaves since start; the first one is noted.
    uint32_t drawnFrames = 0;

    // Four vertices of a leaf, 24 bytes each.
    static void WriteVertices(const SLeaf& leaf, uint8_t* out);

private:
    void Remove(int32_t i);

    std::array<std::unique_ptr<SLeaf>, kMaxLeaves> m_leaves;
    float m_spawnRate = 0.0f;
    int32_t m_activeCount = 0;
    bool m_visible = true;
    CMatrix4f m_frames[3];
    std::unique_ptr<NGraphicsEngine::CRenderBlockLeaves> m_block;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_instanceData;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    uint32_t m_seed = 0;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownKind;
};
