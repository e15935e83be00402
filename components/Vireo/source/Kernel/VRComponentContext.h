/*
 * Declares the data object that is attached to a presentation and the context that creates it and
 * remembers which one has the focus.
 */
#pragma once

#include "Kernel/VRLightweightUtils.h"
#include "Kernel/VRPresentation.h"

#include <cstdint>

namespace Vireo
{
class CKernel;
struct CElementCreationTriggers;

// Nothing fills it yet.
struct SComponentInfo
{
};

class CComponentContextData : public CPresentation::IData
{
public:
    uint32_t GetKey() const override;
    const CLightweightArray<SComponentInfo*>& GetComponents() const { return m_Components; }

private:
    CLightweightArray<SComponentInfo*> m_Components;
};

// The kernel context reserved for components: per presentation it keeps an
// (empty) table of component records and follows the focus.
class CComponentContext
{
public:
    explicit CComponentContext(CKernel* kernel);
    ~CComponentContext();
    // Not copyable: the kernel and the hub hold this object's address, and a copy would destroy
    // the same two triggers again.
    CComponentContext(const CComponentContext&) = delete;
    CComponentContext& operator=(const CComponentContext&) = delete;

    CPresentation* GetFocusedPresentation() const { return m_FocusedPresentation; }
    // Looked up once per focus change, so data attached to the presentation later shows up only
    // after the next change.
    CComponentContextData* GetFocusedData() const { return m_FocusedData; }

private:
    static void OnPresentationEvent(int32_t kind, void* data, void* userData);
    static void OnElementChanged(CElement* element, void* userData);
    void Focus(CPresentation* presentation);

    CKernel* m_Kernel;
    // Both triggers are owned here and lent to the hub while registered; null if creating them
    // failed.
    CElementCreationTriggers* m_SceneTrigger = nullptr;
    CElementCreationTriggers* m_ComponentTrigger = nullptr;
    CPresentation* m_FocusedPresentation = nullptr;
    CComponentContextData* m_FocusedData = nullptr;
};
} // namespace Vireo
