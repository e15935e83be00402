#pragma once
#include "Graphics/RenderPass.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NGraphicsEngine
{
class CCamera;
struct SLight;
} // namespace NGraphicsEngine

// One of the two passes of a UI layer: opaque items first, then a
// transparent pass sorted back to front. Filled by the render adapter while
// it applies, drawn by the render engine's overlay list after the scene.
class CRenderPassVireo final : public NGraphicsEngine::CRenderPass
{
public:
    static constexpr int kLightSlots = 3;

    CRenderPassVireo(int16_t priority, bool transparent, std::shared_ptr<NGraphicsEngine::CCamera> camera);
    ~CRenderPassVireo() override;

    void ClearDrawList() override { m_items.clear(); }
    void AddInstanceToDrawList(NGraphicsEngine::CRenderBlockInstance* instance) override;
    void Draw() override;

    bool IsTransparent() const { return m_transparent; }
    const std::vector<NGraphicsEngine::CRenderBlockInstance*>& GetItems() const { return m_items; }
    NGraphicsEngine::CCamera* GetUiCamera() const { return m_uiCamera.get(); }
    // The first free light slot takes the light; false when all three are full.
    bool AddLight(NGraphicsEngine::SLight* light);
    void ClearLights();
    NGraphicsEngine::SLight* GetLight(int slot) const { return m_lights[slot]; }
    // The pass priority orders the overlay list: lower draws first.
    void SetPriority(int16_t priority) { SetPassId(priority); }
    int16_t GetPriority() const { return int16_t(GetId()); }

    float fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fogNear = 0.0f;
    float fogFar = 0.0f;
    bool fogEnable = false;

private:
    void SortBackToFront(const NGraphicsEngine::CCamera& camera);

    NGraphicsEngine::SLight* m_lights[kLightSlots] = {};
    std::shared_ptr<NGraphicsEngine::CCamera> m_uiCamera;
    std::unique_ptr<NGraphicsEngine::CCamera> m_drawCamera;
    bool m_transparent;
    std::vector<NGraphicsEngine::CRenderBlockInstance*> m_items;
};
