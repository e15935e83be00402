/*
 * Connects a renderer's virtual methods to the kernel's apply notifications and the hub's
 * destruction triggers. The constructor registers static functions with this as user data; they
 * cast it back and call the virtual methods, and the destructor undoes the registrations. The
 * targets are pure virtual here, so no notification may arrive while this base constructor or
 * destructor runs.
 */
#include "Framework/VRRenderAdapter.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"

namespace Vireo
{
namespace
{
constexpr uint32_t kModelBufferKey = NClassName::k_modelbuffer;
constexpr uint32_t kImageBufferKey = NClassName::k_imagebuffer;
constexpr int32_t kApplyKinds[] = {CKernel::NOTIFY_APPLY_BEGIN, CKernel::NOTIFY_APPLY_PRESENTATION,
                                   CKernel::NOTIFY_APPLY_END};
} // namespace

CRenderAdapter::CRenderAdapter(CKernel* kernel, void* renderContext)
    : m_Kernel(kernel), m_Hub(kernel->GetElementHub()), m_RenderContext(renderContext)
{
    for (const int32_t kind : kApplyKinds)
        m_Kernel->AddNotify(kind, &CRenderAdapter::OnNotify, this, -1);
    m_Trigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CRenderAdapter::CRenderAdapter", 53,
        CElementCreationTriggers{nullptr, &CRenderAdapter::OnBufferDestroyed, this});
    // Without the trigger object the apply notifications stay registered, but no buffer
    // destruction is reported. The destructor tests the same pointer.
    if (!m_Trigger)
        return;
    m_Hub->RegisterCreationTrigger(&kModelBufferKey, m_Trigger);
    m_Hub->RegisterCreationTrigger(&kImageBufferKey, m_Trigger);
}

CRenderAdapter::~CRenderAdapter()
{
    for (const int32_t kind : kApplyKinds)
        m_Kernel->RemoveNotify(kind, &CRenderAdapter::OnNotify, this, -1);
    if (!m_Trigger)
        return;
    // The hub was given this pointer under both keys, so both registrations go before the trigger
    // is destroyed.
    m_Hub->UnregisterCreationTrigger(&kModelBufferKey, m_Trigger);
    m_Hub->UnregisterCreationTrigger(&kImageBufferKey, m_Trigger);
    VRDestroy(m_Trigger);
}

void CRenderAdapter::OnNotify(int32_t kind, void* data, void* adapter)
{
    auto* self = static_cast<CRenderAdapter*>(adapter);
    switch (kind)
    {
    case CKernel::NOTIFY_APPLY_BEGIN:
        self->OnBeginApply();
        break;
    case CKernel::NOTIFY_APPLY_PRESENTATION:
        self->OnApplyPresentation(static_cast<CPresentation*>(data));
        break;
    case CKernel::NOTIFY_APPLY_END:
        self->OnEndApply();
        break;
    default:
        break;
    }
}

void CRenderAdapter::OnBufferDestroyed(CElement* element, void* adapter)
{
    static_cast<CRenderAdapter*>(adapter)->OnElementDestroyed(element);
}
} // namespace Vireo
