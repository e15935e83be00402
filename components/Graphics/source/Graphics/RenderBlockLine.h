#pragma once
// Coloured, untextured lines and triangles in a dynamic vertex buffer that
// their owner refills every frame: the debug primitives and screen
// rectangles. With the screen-space flag the points are 0..1 from the
// viewport's top-left corner (z = -1) and go through the kind's fixed matrix.
#include "Base/Matrix.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

struct SLineVertex
{
    float position[3];
    uint32_t colour; // R | G << 8 | B << 16 | A << 24
};
static_assert(sizeof(SLineVertex) == 16, "line vertices are 16 bytes");

// Each channel is the low byte of trunc(channel x 255).
uint32_t PackLineColour(const float colour[4]);

// What the two kinds share: the flags, the vertex count and the refill.
class CRenderBlockColoured : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = sizeof(SLineVertex);

    class CTypeColoured : public CRenderBlockType
    {
    public:
        CTypeColoured(const char* name, const float screen[4][4]);
        ~CTypeColoured() override;
        uint32_t GetPassMembership() const override { return 2; }

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        CMatrix4f screenMatrix;

    protected:
        void BindColoured(SPassContext& context, bool alphaBlend) const;
    };

    // Grows the buffer to exactly the generic block's vertex count; never
    // shrinks it, and no vertices leave it as it is.
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext&) override {}
    uint32_t GetUsedVertexCount() const { return m_usedVertices; }

    uint8_t screenSpace = 0;
    uint8_t depthTest = 1;
    uint8_t cullFlag = 0;

protected:
    // Shared by both Draws: states, matrix, stream and the draw call.
    void DrawColoured(SPassContext& context, const CMatrix4f& viewProjection, uint32_t cullMode,
                      uint32_t primitiveType, uint32_t verticesPerPrimitive);

    uint32_t m_usedVertices = 0;
};

class CRenderBlockLine : public CRenderBlockColoured
{
public:
    class CRenderBlockTypeLine : public CTypeColoured
    {
    public:
        CRenderBlockTypeLine();
        ~CRenderBlockTypeLine() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override { BindColoured(context, false); }
    };

    IRenderBlockType* GetType() const override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
};

class CRenderBlockTriangle : public CRenderBlockColoured
{
public:
    class CRenderBlockTypeTriangle : public CTypeColoured
    {
    public:
        CRenderBlockTypeTriangle();
        ~CRenderBlockTypeTriangle() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override { BindColoured(context, true); }
    };

    IRenderBlockType* GetType() const override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
};

CRenderBlockLine::CRenderBlockTypeLine* GetLineRenderBlockType();
CRenderBlockTriangle::CRenderBlockTypeTriangle* GetTriangleRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeLineRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeTriangleRenderBlockType();
} // namespace NGraphicsEngine
