#pragma once
// The picture elements of the hand-held GPS device on its screen: each block
// a small textured mesh placed in the screen plane by a rotation, a scale
// and an offset, then carried by the device's world matrix. The device code
// sizes the dynamic buffer, fills the vertices and sets the placement every
// frame; blocks can also come from model files or generic blocks.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

class CRenderBlockTervokMateDisplay : public CRenderBlock
{
public:
    // Position x, y, z, a fourth component, u, v.
    static constexpr uint32_t kStride = 24;
    // The lift above the display surface every block gets.
    static constexpr float kSurfaceLift = 0.01f;

    class CRenderBlockTypeTervokMateDisplay : public CRenderBlockType
    {
    public:
        CRenderBlockTypeTervokMateDisplay();
        ~CRenderBlockTypeTervokMateDisplay() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    // No version byte; the vertices are taken as they stand. False for a
    // body cut short or indices past the vertices.
    bool Read(NLibrary::CStream& stream) override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // Grows (never shrinks) the dynamic buffer to hold this many vertices.
    void ReserveVertices(uint32_t count);
    // Rotation about z, scale (x by the aspect too), then the offset with
    // the surface lift: the placement in the display before its world matrix.
    CMatrix4f GetDisplayTransform() const;

    uint32_t vertexCapacity = 0;
    uint32_t primitiveCount = 0;
    float rotation = 0.0f;
    float aspect = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float offsetZ = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

CRenderBlockTervokMateDisplay::CRenderBlockTypeTervokMateDisplay* GetTervokMateDisplayRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeTervokMateDisplayRenderBlockType();
} // namespace NGraphicsEngine
