#pragma once
// A decal on a deformable block, moved by the same deformation weights as
// that block. The decal system writes its 56-byte vertices and sets its
// table. Its type is made by the owner and not registered with the factory.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class CDeformTable;
class ITextureBase;
struct SShaderResource;
struct SVertexDeclarationResource;

// One vertex as the decal system writes it (56 bytes).
struct SDeformableDecalVertex
{
    float position[4];
    int16_t group[4];
    float dent[4];
    float u;
    float v;
    // Four 0..1 values packed at 6 bits (PackUnitFloatsTo6Bit).
    float colour;
    float unused;
};
static_assert(sizeof(SDeformableDecalVertex) == 56);

class CRenderBlockDecalDeformable : public CRenderBlock
{
public:
    // Position (4 floats), group (4 shorts), dent offset (4 floats), u, v,
    // packed colour and one unused float.
    static constexpr uint32_t kStride = 56;
    // Vertex registers of the 256 group weights.
    static constexpr uint32_t kWeightRegister = 10;

    class CRenderBlockTypeDecalDeformable : public CRenderBlockType
    {
    public:
        CRenderBlockTypeDecalDeformable();
        ~CRenderBlockTypeDecalDeformable() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        bool IsOpaque() const override { return false; }
        void Bind(SPassContext& context) override;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
    };

    IRenderBlockType* GetType() const override;
    bool Read(NLibrary::CStream&) override { return false; }
    void Setup(SPassContext& context) override;
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;
    // As the skinned decal's: 768 vertices, here static in the managed pool.
    bool EnsureDecalVertexBuffer();

    std::shared_ptr<ITextureBase> extraTexture;
    uint32_t triangleCount = 0;
    // The table of the deformable block the decal lies on; not owned.
    const CDeformTable* deformTable = nullptr;
    uint32_t unusedWord = 0;
    uint32_t extraTextureFlag = 0;
};

// The type while one exists, else null.
CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable* GetDecalDeformableRenderBlockType();
} // namespace NGraphicsEngine
