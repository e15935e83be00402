#pragma once
// The distant forest: a render patch's terrain mesh drawn once more as forest
// canopy wherever the landscape's data texture says forest grows.
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"

#include <cstdint>
#include <memory>

class CPatch;

namespace NGraphicsEngine
{
struct SShaderResource;
struct SVertexDeclarationResource;
class ITextureBase;
class CRenderPass;
class IRenderEngine;

// Owns no geometry: it redraws its patch's terrain buffers.
class CTerrainRenderBlockForest final : public CRenderBlock
{
public:
    static constexpr int32_t kPassId = 15;
    static constexpr float kCanopyHeight = 10.0f;

    class CTerrainRenderBlockForestType final : public CRenderBlockType
    {
    public:
        CTerrainRenderBlockForestType();
        ~CTerrainRenderBlockForestType() override;
        using CRenderBlockType::CreateRenderBlock;
        IRenderBlock* CreateRenderBlock() override;
        void Bind(SPassContext& context) override;

        // The vegetation's master and forest switches and the data texture.
        bool CanDraw() const;

        SShaderResource* vertexShader = nullptr;
        SShaderResource* pixelShader = nullptr;
        SVertexDeclarationResource* declaration = nullptr;
        // Data, forest diffuse, global slopes.
        std::shared_ptr<ITextureBase> textures[3];
    };

    IRenderBlockType* GetType() const override;
    void Setup(SPassContext&) override {}
    void Draw(SPassContext& context, CRenderBlockInstance& instance) override;

    // The render patch whose mesh this block draws.
    const CPatch* patch = nullptr;
};

CTerrainRenderBlockForest::CTerrainRenderBlockForestType* GetForestRenderBlockType();
// Once; the terrain and the vegetation both ask for it.
void CreateForestRenderBlockType();
void DestroyForestRenderBlockType();

// Pass 15: its blocks leave 1 in the stencil buffer, so the terrain apply
// pass leaves the canopy alone. Made once per render engine.
CRenderPass* CreateForestPass(IRenderEngine& engine);
CRenderPass* GetForestPass();
void DestroyForestPass();
} // namespace NGraphicsEngine

// A render patch's distant forest: its instance and block, with the draw
// flag the visibility job sets.
class CDistantForest
{
public:
    explicit CDistantForest(const CPatch& owner);
    ~CDistantForest();
    CDistantForest(const CDistantForest&) = delete;
    CDistantForest& operator=(const CDistantForest&) = delete;

    NGraphicsEngine::CRenderBlockInstance* GetInstance() const { return m_instance; }
    const NGraphicsEngine::CTerrainRenderBlockForest* GetBlock() const { return m_block; }

    bool enabled = true;
    bool draw = false;

private:
    NGraphicsEngine::SRenderInstanceData m_data;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    NGraphicsEngine::CTerrainRenderBlockForest* m_block = nullptr;
};
