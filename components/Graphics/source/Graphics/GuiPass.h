#pragma once
// The pass of the engine's own window GUI: it draws the instances the GUI
// gives it in the order of their keys, with one fixed GUI render state, into
// whatever target is bound (the back buffer among the overlay passes).
#include "Graphics/PassContext.h"
#include "Graphics/RenderPass.h"

#include <cstdint>
#include <vector>

class alignas(16) CGuiPass : public NGraphicsEngine::IRenderPass
{
public:
    static constexpr int32_t kId = -87;

    struct SEntry
    {
        int32_t key = 0;
        NGraphicsEngine::CRenderBlockInstance* instance = nullptr;
    };

    CGuiPass() = default;
    ~CGuiPass() override = default;

    void AddChildPass(NGraphicsEngine::IRenderPass*) override {}
    void RemoveChildPass(NGraphicsEngine::IRenderPass*) override {}
    void SetState(int, int32_t) override {}
    int32_t GetState(int) const override { return 0; }
    NGraphicsEngine::SPassContext* GetContext() override { return &m_context; }
    void SetUserFlag(bool) override {}
    bool GetUserFlag() const override { return false; }
    void SetRenderTargetSet(NGraphicsEngine::SRenderTargetSet*) override {}
    NGraphicsEngine::SRenderTargetSet* GetRenderTargetSet() const override { return nullptr; }
    void AddInstance(NGraphicsEngine::CRenderBlockInstance*, bool, bool) override {}
    void AddInstanceToPass(NGraphicsEngine::CRenderBlockInstance*) override {}
    void AddInstanceToDrawList(NGraphicsEngine::CRenderBlockInstance*) override {}
    void ClearDrawList() override { m_entries.clear(); }
    void SetClearColour(bool on) override { m_clearColour = on; }
    void SetClearDepth(bool on) override { m_clearDepth = on; }
    void SetClearStencil(bool on) override { m_clearStencil = on; }
    // Kept for callers; the clear always uses colour 0.
    void SetClearColourValue(float r, float g, float b, float a) override;
    void SetClearDepthValue(float depth) override { m_clearDepthValue = depth; }
    void SetClearStencilValue(int32_t stencil) override { m_clearStencilValue = stencil; }
    void SetEnabled(bool) override {}
    bool IsEnabled() const override { return m_enabled; }
    void DrawStandalone() override {}
    void SetSorted(bool) override {}
    bool GetCopyFramebuffer() const override { return false; }
    void SetCopyFramebuffer(bool, NGraphicsEngine::STextureResource*) override {}
    bool GetKeepDepth() const override { return false; }
    void SetKeepDepth(bool) override {}
    const NGraphicsEngine::CCamera* GetCamera() const override { return m_camera; }
    void SetCamera(const NGraphicsEngine::CCamera* camera) override { m_camera = camera; }
    int32_t GetId() const override { return kId; }
    void Draw() override;

    // The GUI adds its image windows' instances under their keys.
    void AddEntry(int32_t key, NGraphicsEngine::CRenderBlockInstance* instance)
    {
        m_entries.push_back({key, instance});
    }
    // The first entry of that instance only.
    void RemoveEntry(const NGraphicsEngine::CRenderBlockInstance* instance);
    const std::vector<SEntry>& GetEntries() const { return m_entries; }

    bool GetClearColour() const { return m_clearColour; }
    bool GetClearDepth() const { return m_clearDepth; }
    bool GetClearStencil() const { return m_clearStencil; }

private:
    void Clear(NGraphicsEngine::SDeviceContext& dc) const;

    bool m_clearColour = false;
    bool m_clearDepth = true;
    bool m_clearStencil = false;
    bool m_enabled = true;
    const NGraphicsEngine::CCamera* m_camera = nullptr;
    float m_clearColourValue[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    float m_clearDepthValue = 0.0f;
    int32_t m_clearStencilValue = 0;
    NGraphicsEngine::SPassContext m_context;
    std::vector<SEntry> m_entries;
};

namespace NGraphicsEngine
{
// What the GUI pass sets before each kind it draws.
void ApplyGuiRenderState(SDeviceContext& dc);
} // namespace NGraphicsEngine
