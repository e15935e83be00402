/*
 * Attaches component data to presentations as the kernel announces them and keeps the focused
 * presentation and its data at hand. The constructor registers two element triggers and four
 * kernel notifications with this object as user data, and the destructor takes them out again, so
 * the kernel and its hub must outlive it. The element triggers lead to an empty handler; the work
 * happens in OnPresentationEvent, which hands focus changes to Focus.
 */
#include "Kernel/VRComponentContext.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"

namespace Vireo
{
namespace
{
constexpr uint32_t kComponentContextKey = SAttributeMapId("ComponentContext");
constexpr uint32_t kSceneClassKey = NClassName::k_scene;
constexpr uint32_t kComponentClassKey = NClassName::k_component;
constexpr int32_t kComponentNotifications[] = {CKernel::NOTIFY_PRESENTATION_ADDED,
                                               CKernel::NOTIFY_PRESENTATION_REMOVED,
                                               CKernel::NOTIFY_FOCUS_PUSHED, CKernel::NOTIFY_FOCUS_POPPING};
} // namespace

uint32_t CComponentContextData::GetKey() const { return kComponentContextKey; }

CComponentContext::CComponentContext(CKernel* kernel) : m_Kernel(kernel)
{
    CElementHub* hub = kernel->GetElementHub();
    // Both triggers are built from this one record, with the same handler in both callback slots.
    const CElementCreationTriggers record{&CComponentContext::OnElementChanged,
                                          &CComponentContext::OnElementChanged, this};
    m_SceneTrigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CComponentContext::CComponentContext", __LINE__, record);
    if (m_SceneTrigger)
        hub->RegisterCreationTrigger(&kSceneClassKey, m_SceneTrigger);
    m_ComponentTrigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CComponentContext::CComponentContext", __LINE__, record);
    if (m_ComponentTrigger)
        hub->RegisterCreationTrigger(&kComponentClassKey, m_ComponentTrigger);
    for (const int32_t kind : kComponentNotifications)
        kernel->AddNotify(kind, &CComponentContext::OnPresentationEvent, this, -1);
}

CComponentContext::~CComponentContext()
{
    // Repeats the arguments given to AddNotify, so that exactly those registrations are named.
    for (const int32_t kind : kComponentNotifications)
        m_Kernel->RemoveNotify(kind, &CComponentContext::OnPresentationEvent, this, -1);
    CElementHub* hub = m_Kernel->GetElementHub();
    // The hub was given this very pointer, so it has to let go before the trigger is destroyed.
    if (m_SceneTrigger)
        hub->UnregisterCreationTrigger(&kSceneClassKey, m_SceneTrigger);
    VRDestroy(m_SceneTrigger);
    if (m_ComponentTrigger)
        hub->UnregisterCreationTrigger(&kComponentClassKey, m_ComponentTrigger);
    VRDestroy(m_ComponentTrigger);
}

void CComponentContext::OnElementChanged(CElement*, void*) {}

void CComponentContext::Focus(CPresentation* presentation)
{
    m_FocusedPresentation = presentation;
    // The downcast is unchecked: it holds only while data kept under this key is a
    // CComponentContextData.
    m_FocusedData = presentation
                        ? static_cast<CComponentContextData*>(presentation->GetData(kComponentContextKey))
                        : nullptr;
}

void CComponentContext::OnPresentationEvent(int32_t kind, void* data, void* userData)
{
    // The function is static, so the object comes back through userData, registered as this.
    auto* context = static_cast<CComponentContext*>(userData);
    auto* presentation = static_cast<CPresentation*>(data);
    switch (kind)
    {
    case CKernel::NOTIFY_PRESENTATION_ADDED:
        if (presentation)
        {
            auto* componentData = VRCreateSized<CComponentContextData>(
                "CComponentContextData", "Vireo::CComponentContext::OnPresentationEvent", __LINE__);
            if (componentData && !presentation->AddData(componentData))
            {
                // Data the presentation did not take still belongs to this function, so it is
                // destroyed and released here.
                componentData->~CComponentContextData();
                VRDeleteSized(componentData);
            }
        }
        break;
    case CKernel::NOTIFY_FOCUS_PUSHED:
        context->Focus(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_POPPING:
        context->m_FocusedData = nullptr;
        // The new focus is asked of the kernel, not taken from the notification's data.
        context->Focus(context->m_Kernel->GetFocus());
        break;
    default:
        break;
    }
}
} // namespace Vireo
