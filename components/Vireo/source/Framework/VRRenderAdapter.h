#pragma once

#include <cstdint>

namespace Vireo
{
class CElement;
class CElementHub;
class CKernel;
class CPresentation;
struct CElementCreationTriggers;

// The bridge from the kernel's apply pass to a renderer: begin, one call
// per applied presentation, end; and a last look at every model and image
// buffer element before the kernel destroys it. Built after the kernel and
// destroyed before it.
class CRenderAdapter
{
public:
    CRenderAdapter(CKernel* kernel, void* renderContext);
    virtual ~CRenderAdapter();
    CRenderAdapter(const CRenderAdapter&) = delete;
    CRenderAdapter& operator=(const CRenderAdapter&) = delete;

    virtual void Reserved1() {}
    virtual void SetAspectRatio(uint32_t) {}
    virtual void Reserved3() {}
    virtual void OnBeginApply() = 0;
    virtual void OnApplyPresentation(CPresentation* presentation) = 0;
    virtual void OnEndApply() = 0;
    // The element still exists.
    virtual void OnElementDestroyed(CElement* element) = 0;

    CKernel* GetKernel() const { return m_Kernel; }
    CElementHub* GetElementHub() const { return m_Hub; }
    void* GetRenderContext() const { return m_RenderContext; }

private:
    static void OnNotify(int32_t kind, void* data, void* adapter);
    static void OnBufferDestroyed(CElement* element, void* adapter);

    CKernel* m_Kernel;
    CElementHub* m_Hub;
    void* m_RenderContext;
    CElementCreationTriggers* m_Trigger = nullptr;
};
} // namespace Vireo
