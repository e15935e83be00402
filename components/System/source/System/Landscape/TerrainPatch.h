#pragma once
#include "Graphics/MetaData.h"
#include "Graphics/RenderPass.h"

#include <cstdint>

class CPatch;
#include "System/Landscape/TerrainRenderBlock.h"

// A render patch's terrain: one holder of the terrain pool and its block.
class CTerrainPatch : public NModelSystem::IMetaDataBase
{
public:
    static constexpr uint16_t kNoHolder = 0xFFFF;

    // A pass that marks the frame's terrain drawing while it draws.
    class CTerrainApplyPass final : public NGraphicsEngine::CRenderPass
    {
    public:
        static constexpr int32_t kPassId = 21;
        CTerrainApplyPass();
        void Draw() override;
        static bool IsApplying() { return s_applying; }

    private:
        static bool s_applying;
    };

    CTerrainPatch() = default;
    ~CTerrainPatch() override { Release(); }
    CTerrainPatch(const CTerrainPatch&) = delete;
    CTerrainPatch& operator=(const CTerrainPatch&) = delete;

    // The type, the shared textures and the passes, once; false when there
    // is no render engine to draw with.
    static bool Init();
    // Deletes the passes Init made; the manager's destructor calls it.
    static void DestroyPasses();
    // The terrain's texture detail level from the texture manager's quality
    // (2 - its mip-level skip); at Init and whenever the quality changes.
    static void UpdateDetailLevel();
    static bool IsRenderReady();

    // Takes a holder and builds its block over the box.
    void Build(const float min[3], const float max[3], int level, const CPatch* parent);
    void Release();
    // Bit 0 the main apply pass, bit 1 the reflection apply pass, bits 2 and
    // 3 the shadow buffers' terrain passes.
    void Submit(int passes, uint8_t childrenMask);
    // The textures and shader forms of the frame being built.
    void SetDrawInputs(const NGraphicsEngine::CTerrainRenderBlockCommon::SDrawInputs& inputs);

    NGraphicsEngine::CTerrainRenderBlock* GetBlock() const;
    uint16_t GetHolder() const { return m_holder; }
    bool GetDrawFlag() const { return m_draw; }
    void SetDrawFlag(bool draw) { m_draw = draw; }

    static CTerrainApplyPass* GetApplyPass();
    static CTerrainApplyPass* GetReflectionApplyPass();

private:
    uint16_t m_holder = kNoHolder;
    bool m_draw = false;
};
