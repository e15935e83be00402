/*
 * Delivers events to contract elements by name. During traversal the context files contract
 * elements in the table of the focused presentation; each presentation's data object listens on
 * its event processor, looks the event's class up in that table and queues one addressed copy per
 * element found. Context and data object point at each other and either may go first, so both
 * destructors end in Detach, which removes the event trigger and cuts the link.
 */
#include "Kernel/VRContractContext.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VRKernel.h"

#include <algorithm>

namespace Vireo
{
namespace
{
constexpr uint32_t kContractContextKey = SAttributeMapId("ContractContext");
constexpr uint32_t kContractClassKey = NClassName::k_contract;
constexpr uint32_t kContractEventClassKey = NClassName::k_event;
constexpr uint32_t kContractTraversalKeys[] = {NClassName::k_behavior, NClassName::k_contract};
constexpr int32_t kContractTraversalKind = 1;
// A nonzero value keeps a lookup on the element itself, so a name or mark on a parent is not
// mistaken for its own.
constexpr int32_t kContractLocalOnly = -1;
constexpr SAttributeMapId kContractClassName{"_AKContractClass"};
constexpr SAttributeMapId kContractInitialized{"__contractinitialized"};
constexpr int32_t kContractNotifications[] = {CKernel::NOTIFY_PRESENTATION_ADDED,
                                              CKernel::NOTIFY_PRESENTATION_REMOVED,
                                              CKernel::NOTIFY_FOCUS_PUSHED, CKernel::NOTIFY_FOCUS_POPPING};

// The id a contract name is filed and looked up by; the empty name has one
// too, so an event without a class reaches only contracts named "".
uint32_t ContractKey(const TString* name) { return HashAttributeName(name ? name->c_str() : ""); }
} // namespace

CContractContextData::CContractContextData(CContractContext* context, CPresentation* presentation)
    : m_Context(context),
      m_Presentation(presentation), m_Trigger{&CContractContextData::OnEvent, this, kPriority}
{
    // All filings of one key sit in a single bucket, so one event gathers at most this many
    // receivers and the vector need not grow.
    m_Receivers.reserve(CContractTable::kFilingsPerBucket);
    presentation->GetEventProcessor()->AddTriggers(0, &m_Trigger);
    m_TriggerAdded = true;
}

CContractContextData::~CContractContextData() { Detach(); }

// May run twice, first from the context's destructor and later from this object's own: the cleared
// flag and the null context leave the second call nothing to do.
void CContractContextData::Detach()
{
    if (m_TriggerAdded)
        m_Presentation->GetEventProcessor()->RemoveTriggers(0, &m_Trigger);
    m_TriggerAdded = false;
    // The context's destructor loops until its set is empty and relies on this call to shrink it.
    if (m_Context)
        m_Context->Forget(this);
    m_Context = nullptr;
}

uint32_t CContractContextData::GetKey() const { return kContractContextKey; }

bool CContractContextData::OnEvent(const ELEMENTREF* event, void* userData)
{
    if (event)
        static_cast<CContractContextData*>(userData)->CopyEvent(*event);
    // The answer is the same whether or not copies were queued.
    return false;
}

// The copies made here carry a target, so the target test below stops them when they pass through
// this trigger themselves; without it each copy would be copied again.
void CContractContextData::CopyEvent(const ELEMENTREF& reference)
{
    CElementHub* hub = m_Presentation->GetElementHub();
    const CElement* event = hub->GetElement(reference);
    // An "eventref" only stands for other events; they come on their own.
    if (!IsEventElement(event) || IsEventRefElement(event) || GetEventTarget(event) != ELEMENTREF(-1))
        return;
    const TString* eventClass =
        event->GetStringPtr(NAttributeName::event::k_class.AsKey(), nullptr, kContractLocalOnly);
    const uint32_t key = ContractKey(eventClass);

    // Gathered first: creating the copies runs triggers that may unfile.
    m_Receivers.clear();
    m_Table.ForEachFiled(key, [this](ELEMENTREF element) { m_Receivers.push_back(element); });
    for (const ELEMENTREF receiver : m_Receivers)
    {
        // Looked up again on every pass: creating the previous copy ran triggers that may have
        // deleted the event or a receiver, and an element pointer kept from before could be stale.
        const CElement* source = hub->GetElement(reference);
        if (!source || !hub->ContainsElement(receiver))
            continue;
        CElement* copy = hub->CreateElement(&kContractEventClassKey, source->GetAttributeMap(), -1);
        if (!copy)
            continue;
        // The copy starts out with the source's attributes, so its target, auto-delete and global
        // settings must be overwritten before it is queued. Nothing here keeps the copy, hence the
        // auto-delete.
        SetEventTarget(copy, receiver);
        SetEventAutoDelete(copy, true);
        SetEventGlobal(copy, false);
        m_Presentation->QueueEvent(copy->GetId());
    }
    m_Receivers.clear();
}

CContractContext::CContractContext(CKernel* kernel) : m_Kernel(kernel), m_Hub(kernel->GetElementHub())
{
    for (const int32_t kind : kContractNotifications)
        kernel->AddNotify(kind, &CContractContext::OnPresentationEvent, this, -1);
    const CElementTraverseTriggers traversal{&CContractContext::OnTraverse, 0x7FFFFFFF, this};
    m_TraversalTrigger = VRCreate<CElementTraverseTriggers>(
        "CElementTraverseTriggers", "Vireo::CContractContext::CContractContext", __LINE__, traversal);
    if (m_TraversalTrigger)
        kernel->GetElementTraverser()->RegisterTraverse(kContractTraversalKind, kContractTraversalKeys,
                                                        m_TraversalTrigger);
    // The creation slot stays null because filing waits for a traversal; only deletion matters
    // here.
    const CElementCreationTriggers deletion{nullptr, &CContractContext::OnContractDeleted, this};
    m_DeletionTrigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CContractContext::CContractContext", __LINE__, deletion);
    if (m_DeletionTrigger)
        m_Hub->RegisterCreationTrigger(&kContractClassKey, m_DeletionTrigger);
}

CContractContext::~CContractContext()
{
    // No presentation may call a copier of a context that is gone.
    while (!m_Data.empty())
        m_Data.back()->Detach();
    if (m_DeletionTrigger)
        m_Hub->UnregisterCreationTrigger(&kContractClassKey, m_DeletionTrigger);
    VRDestroy(m_DeletionTrigger);
    if (m_TraversalTrigger)
        m_Kernel->GetElementTraverser()->UnregisterTraverse(kContractTraversalKind, kContractTraversalKeys,
                                                            m_TraversalTrigger);
    VRDestroy(m_TraversalTrigger);
    for (const int32_t kind : kContractNotifications)
        m_Kernel->RemoveNotify(kind, &CContractContext::OnPresentationEvent, this, -1);
}

CContractContextData* CContractContext::FindData(const CPresentation* presentation) const
{
    return m_Data.Find(presentation);
}

// Follows the kernel's focus stack itself: after a pop the focus is the
// presentation below, not the one popped.
CPresentation* CContractContext::GetFocusedPresentation() { return m_Data.Focus(m_Kernel->GetFocus()); }

CContractContextData* CContractContext::GetFocusedData() { return m_Data.FocusedData(m_Kernel->GetFocus()); }

void CContractContext::OnPresentationEvent(int32_t kind, void* data, void* userData)
{
    auto* context = static_cast<CContractContext*>(userData);
    auto* presentation = static_cast<CPresentation*>(data);
    switch (kind)
    {
    case CKernel::NOTIFY_PRESENTATION_ADDED:
        if (presentation)
            context->SetUp(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_PUSHED:
        context->m_Data.SetFocus(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_POPPING:
        // Only drops the remembered focus; the next focus getter passes the kernel's current one
        // in again.
        context->m_Data.ResetFocus();
        break;
    default:
        break; // the data goes with its presentation
    }
}

void CContractContext::SetUp(CPresentation* presentation)
{
    // A presentation added again keeps its data and its filings.
    if (FindData(presentation))
        return;
    auto* data = VRCreateSized<CContractContextData>(
        "CContractContextData", "Vireo::CContractContext::OnPresentationEvent", __LINE__, this, presentation);
    if (!data)
        return;
    if (!presentation->AddData(data))
    {
        // This object was not adopted into m_Data, so the link is cut first: the destructor then
        // still removes the event trigger but does not ask the context to forget an entry it does
        // not have.
        data->m_Context = nullptr;
        data->~CContractContextData();
        VRDeleteSized(data);
        return;
    }
    m_Data.Adopt(data);
}

void CContractContext::Forget(CContractContextData* data) { m_Data.Forget(data); }

void CContractContext::OnTraverse(int32_t, CElement* element, void* userData)
{
    // The trigger is registered with a key list that also names the behavior class, so the
    // element's own class is checked before filing.
    if (element && element->GetClassRecord()->key == kContractClassKey)
        static_cast<CContractContext*>(userData)->FileContract(*element);
}

void CContractContext::FileContract(CElement& element)
{
    CContractContextData* data = GetFocusedData();
    // Without focused data the element stays unmarked and gets another chance at a later
    // traversal. The mark sits on the element, not in the table, so an element already filed for
    // one presentation is not filed for a second.
    if (!data || element.HasAttribute(kContractInitialized.AsKey(), kContractLocalOnly, nullptr))
        return;
    const TString* name = element.GetStringPtr(kContractClassName.AsKey(), nullptr, kContractLocalOnly);
    if (name)
        data->m_Table.File(element.GetId(), ContractKey(name)); // a full bucket drops it
    const BOOLEAN yes = 1;
    // Set even if there was no name or the bucket was full: a name given afterwards is not filed
    // while the mark stands.
    element.SetBool(kContractInitialized.AsKey(), &yes);
}

void CContractContext::OnContractDeleted(CElement* element, void* userData)
{
    auto* context = static_cast<CContractContext*>(userData);
    // The element does not record which table holds it, so all are asked; a table without it is
    // left unchanged.
    for (CContractContextData* data : context->m_Data)
        data->m_Table.Unfile(element->GetId());
}
} // namespace Vireo
