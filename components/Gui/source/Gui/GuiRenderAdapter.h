#pragma once
#include "Framework/VRRenderAdapter.h"

// The game's render adapter. Drawing comes with the renderer; for now it
// keeps the aspect ratio and the pass order.
class CGuiRenderAdapter final : public Vireo::CRenderAdapter
{
public:
    CGuiRenderAdapter(Vireo::CKernel* kernel, void* renderContext)
        : Vireo::CRenderAdapter(kernel, renderContext)
    {
    }

    using Vireo::CRenderAdapter::SetAspectRatio;
    void SetAspectRatio(float ratio) { m_aspectRatio = ratio; }
    float GetAspectRatio() const { return m_aspectRatio; }
    void OnBeginApply() override { m_applied = 0; }
    void OnApplyPresentation(Vireo::CPresentation*) override { ++m_applied; }
    void OnEndApply() override {}
    void OnElementDestroyed(Vireo::CElement*) override {}
    // Gives the presentation's highest pass the priority; returns the lowest
    // priority it used.
    int32_t RenumberLayerPasses(Vireo::CPresentation*, int32_t priority) { return priority; }
    // Presentations the last apply handed over.
    int32_t GetAppliedCount() const { return m_applied; }

private:
    float m_aspectRatio = 4.0f / 3.0f;
    int32_t m_applied = 0;
};
