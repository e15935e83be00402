#pragma once
// The night sky: 2000 fixed points on a sphere around the camera that turns
// with the hour and fades in as the sun sinks.
#include "Base/Matrix.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class CRenderPass;
class CRenderBlockInstance;
struct SShaderResource;
struct SVertexDeclarationResource;
struct SRenderInstanceData;

// Position on the sphere and a size value.
struct SStarVertex
{
    float x, y, z, w;
};
static_assert(sizeof(SStarVertex) == 16, "star vertices are 16 bytes");

// The star field of every run: a generator of its own seeded with 1, so
// nothing else that draws random numbers moves the stars.
std::vector<SStarVertex> BuildStarField(int count);

class CStarsRenderBlock : public CRenderBlock
{
public:
    class CStarsRenderBlockType : public CRenderBlockType
    {
    public:
        CStarsRenderBlockType();
        ~CStarsRenderBlockType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        // Written each frame by the atmosphere; 0 draws nothing, 128 and
        // above draws at full alpha.
        uint8_t brightness = 0;
        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    ~CStarsRenderBlock() override;
    IRenderBlockType* GetType() const override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    // A static buffer of the stars; the old one is released.
    void SetStarVertices(const SStarVertex* data, int count);
    int GetStarCount() const { return m_starCount; }

private:
    int m_starCount = 0;
};

CStarsRenderBlock::CStarsRenderBlockType* GetStarsRenderBlockType();
} // namespace NGraphicsEngine

class CStars
{
public:
    static constexpr int32_t kStarsPassId = 40;
    static constexpr int kStarCount = 2000;

    CStars();
    ~CStars();
    CStars(const CStars&) = delete;
    CStars& operator=(const CStars&) = delete;

    // Queues the stars and turns them to the hour around the camera.
    void Update(float hours, const CVector3f& camera);
    void SetEnabled(bool on);
    void SetBrightness(uint8_t brightness);

    NGraphicsEngine::CRenderPass* GetPass() const { return m_pass; }
    NGraphicsEngine::CStarsRenderBlock* GetBlock() const { return m_block; }
    const CMatrix4f& GetOrientation() const { return m_orientation; }

private:
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_matrices;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    NGraphicsEngine::CStarsRenderBlock* m_block = nullptr;
    CMatrix4f m_orientation;
    uint8_t m_brightness = 0;
    // The first frame drawn with a brightness is said once.
    bool m_drawnReported = false;
    // Kept here when no factory takes it.
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownType;
    NGraphicsEngine::IRenderBlockType* m_type = nullptr;
};
