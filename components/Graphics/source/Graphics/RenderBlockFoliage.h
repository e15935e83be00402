#pragma once
// Leaf cards of trees and bushes: alpha-tested or blended geometry bending
// with the wind, faded out with distance (farther when the camera zooms in),
// drawn through one of a family of pixel-shader permutations and lit by up
// to four point lights.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockFoliage : public CRenderBlock
{
public:
    enum EFlags : uint32_t
    {
        E_NO_SPECULAR = 0x01,
        E_NO_TRANSLUCENCY = 0x02,
        E_NO_SNOW = 0x04, // set once read
        E_WATER = 0x08,
        E_LOW_RES_SHADOW = 0x10,
        E_NO_DEPTH_ALPHA_TEST = 0x20, // shadow and depth passes
        E_SIMPLE = 0x40,
    };
    static constexpr int kPixelShaderCount = 44;
    static constexpr int kSimpleNoSnowEntry = 41;
    static constexpr int kSimpleEntry = 42;
    static constexpr int kSimpleWaterEntry = 43;
    // Added to the landscape's near distance before the zoom divides it.
    static constexpr float kFarOffset = 20.0f;

    class CRenderBlockFoliageType : public CRenderBlockType
    {
    public:
        CRenderBlockFoliageType();
        ~CRenderBlockFoliageType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        uint32_t GetPassMembership() const override { return 3; }
        void Bind(SPassContext& context) override;
        void BindDepth(SPassContext& context) override;
        void BindDepthVelocity(SPassContext& context) override;

        // The smallest fade an instance is drawn above.
        float DrawnThreshold() const { return multisampling ? 4.0f / 255.0f : 128.0f / 255.0f; }
        // The name a pixel-shader table entry is loaded under; null for the
        // entries never made.
        static const char* PixelShaderName(int entry, char* buffer, size_t size);

        // Written by the landscape each frame on the main thread.
        float windPhase = 0.0f;
        float windFactor = 2.0f;
        bool multisampling = false;
        SShaderResource* vsShadow = nullptr;
        SShaderResource* vsVelocity = nullptr;
        SShaderResource* psShadow = nullptr;
        SShaderResource* psDepth = nullptr;
        SShaderResource* psVelocity = nullptr;
        SShaderResource* vsMain = nullptr;
        SShaderResource* pixelShaders[kPixelShaderCount] = {};
        SShaderResource* vsSimple = nullptr;
        SVertexDeclarationResource* fullDeclaration = nullptr;
        SVertexDeclarationResource* positionUvDeclaration = nullptr;

    private:
        void SetWindConstant(SPassContext& context) const;
        void SetDistanceConstant(SPassContext& context) const;
        void BindDepthWith(SPassContext& context, SShaderResource* vertex, SShaderResource* pixel);
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    void SetModelExtent(float size, float lowestY) override;
    void Setup(SPassContext& context) override;
    void SetupDepth(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    void DrawDepth(SPassContext& context, CRenderBlockInstance& instance) override;

    // 1 up to the far distance, 0 a fade range beyond it.
    static float ComputeFade(const SPassContext& context, const CMatrix4f& world);
    // The pixel-shader table entry Draw picks without the simple variant.
    int PermutationEntry() const { return int((flags & 0x1Bu) | E_NO_SNOW); }
    // The entry drawn with: the simple variant's is chosen in Setup.
    int PixelShaderEntry() const
    {
        if (!(flags & E_SIMPLE))
            return PermutationEntry();
        return (flags & E_WATER) ? kSimpleWaterEntry : (flags & E_NO_SNOW) ? kSimpleNoSnowEntry : kSimpleEntry;
    }

    float parameters[5] = {0.5f, 10.0f, 1.6f, 1.8f, 1.0f};
    uint32_t flags = 0;
    float simpleParameters[5] = {0.0f, 5.0f, 0.0f, 10.0f, 10.0f};
    float lightRadius = 5.0f;
    uint32_t indexCount = 0;
    // The impostor crossfade of the vegetation type the block belongs to:
    // the crossfade box's centre (model space) and half its width and height.
    float crossfadeCentre[3] = {0.0f, 0.0f, 0.0f};
    float crossfadeHalfSize[2] = {0.5f, 0.5f};

private:
    bool Drawable() const { return m_vertexBuffer && m_indexBuffer; }
};

CRenderBlockFoliage::CRenderBlockFoliageType* GetFoliageRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeFoliageRenderBlockType();
} // namespace NGraphicsEngine
