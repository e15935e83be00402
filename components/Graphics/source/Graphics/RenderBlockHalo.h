#pragma once
// Glow sprites: every quad of the source mesh collapses to its centre and
// the vertex shader turns it back into a square facing the camera. Drawn
// additively, never into shadow maps.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;

// Centre, then u, v, size, size and red, green, blue, alpha as bytes.
struct SHaloVertex
{
    float centre[3];
    uint8_t uvSize[4];
    uint8_t colour[4];
};
static_assert(sizeof(SHaloVertex) == 20, "Halo vertices are 20 bytes");

class CRenderBlockHalo : public CRenderBlock
{
public:
    class CRenderBlockTypeHalo : public CRenderBlockType
    {
    public:
        CRenderBlockTypeHalo();
        ~CRenderBlockTypeHalo() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        uint32_t GetPassMembership() const override { return 2; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream& stream) override;
    bool CreateFromGeneric(const CGenericRenderBlock& generic) override;
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
};

// The halo vertices of a generic block: each whole group of six indices
// (one quad) puts its centre, size and the vertices' UVs and colours at the
// vertices it names. A group naming a vertex past the list is skipped.
std::vector<SHaloVertex> BuildHaloVertices(const CGenericRenderBlock& generic);

CRenderBlockHalo::CRenderBlockTypeHalo* GetHaloRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeHaloRenderBlockType();
} // namespace NGraphicsEngine
