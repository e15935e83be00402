#pragma once
// A decal on a skinned character: skinned decal vertices that the decal
// system writes, drawn with the skin batches and bone palettes of the
// SkinnedGeneral block it lies on. Never read from files.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"

#include <cstdint>
#include <memory>

namespace NGraphicsEngine
{
class CRenderBlockSkinnedGeneral;
struct SShaderResource;
struct SVertexDeclarationResource;

// Decal slots hold this many vertices.
constexpr uint32_t kDecalVertexCapacity = 768;

class CRenderBlockDecalSkinned : public CRenderBlock
{
public:
    static constexpr uint32_t kStride = 36;

    class CRenderBlockTypeDecalSkinned : public CRenderBlockType
    {
    public:
        CRenderBlockTypeDecalSkinned();
        ~CRenderBlockTypeDecalSkinned() override;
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
    // False (nothing changed) when the buffer already holds 768 vertices;
    // otherwise a dynamic write-only buffer of 768 replaces the old one.
    bool EnsureDecalVertexBuffer();

    uint32_t triangleCount = 0;
    // Not owned; must outlive the decal.
    CRenderBlockSkinnedGeneral* sourceBlock = nullptr;
    uint32_t decalWord = 0;
};

CRenderBlockDecalSkinned::CRenderBlockTypeDecalSkinned* GetDecalSkinnedRenderBlockType();
std::unique_ptr<IRenderBlockType> MakeDecalSkinnedRenderBlockType();
} // namespace NGraphicsEngine
