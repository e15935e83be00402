/*
 * Ties a set of hub elements to one presentation and keeps the flat list of those that are live at
 * its time. Elements are created with the presentation's id as owner, and a creation trigger for
 * all classes uses that id to keep m_Elements in step with the hub. CElementGraph changes parent
 * links, CSceneGraph::Rebuild walks the tree from the root into a list ended by -1, and Traverse
 * hands that list to a traverser. The presentation also files data blocks by key in a small hash
 * table. Once DetachFromHub has run, the element operations do nothing or report failure.
 */
#include "Kernel/VRPresentation.h"

#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRTimeContext.h"

#include <algorithm>
#include <cstring>

namespace Vireo
{
namespace
{
// Created returns a reference, so the "no element" answer needs an object that outlives the call.
const ELEMENTREF g_NoPresentationElement = ELEMENTREF(-1);
// Process-wide: ids are never reused.
int32_t g_PresentationCounter = 0;
} // namespace

CElementRefList::CElementRefList() : m_Entries(kGrowth, 0) { Reset(); }

void CElementRefList::Reset()
{
    m_Count = 0;
    // The terminator in the first slot makes an empty list readable at once. The allocated entries
    // are kept for the next fill.
    m_Entries[0] = ELEMENTREF(-1);
}

void CElementRefList::Append(const ELEMENTREF& reference)
{
    // Growing as soon as the last slot is used leaves a free slot behind the entries, so Terminate
    // can write without checking. The first Append overwrites the terminator from Reset, so the
    // list has no valid end until Terminate is called.
    m_Entries[m_Count++] = reference;
    if (m_Count >= m_Entries.size())
        m_Entries.resize(m_Entries.size() + kGrowth, 0);
}

void CElementRefList::Terminate() { m_Entries[m_Count] = ELEMENTREF(-1); }

bool CElementGraph::SetParent(const ELEMENTREF& child, const ELEMENTREF& parent)
{
    CElement* element = m_Hub->GetElement(child);
    if (!element)
        return false;
    CElement* newParent = nullptr;
    if (parent != ELEMENTREF(-1))
    {
        // The new parent is checked before the old link is cut, so a refused move leaves the tree
        // as it was.
        newParent = m_Hub->GetElement(parent);
        if (!newParent || !newParent->CanAdopt(element))
            return false;
    }
    // Moving an element to the parent it already has also takes this path and puts it last among
    // its siblings.
    if (CElement* oldParent = element->GetParent())
        oldParent->RemoveChild(element);
    element->SetParent(newParent);
    if (newParent)
        newParent->AppendChild(element);
    return true;
}

bool CElementGraph::InsertBefore(const ELEMENTREF& child, const ELEMENTREF& sibling, const ELEMENTREF& parent)
{
    // The sibling is the insertion mark and must still be in place after the child is removed from
    // its old parent, so it cannot be the child itself.
    if (child == sibling)
        return false;
    CElement* element = m_Hub->GetElement(child);
    if (!element)
        return false;
    // Without a parent there is no order to keep: the call becomes a plain detach and the sibling
    // is ignored.
    if (parent == ELEMENTREF(-1))
        return SetParent(child, parent);
    CElement* newParent = m_Hub->GetElement(parent);
    if (!newParent || !newParent->CanAdopt(element))
        return false;
    CElement* before = m_Hub->GetElement(sibling);
    // The sibling must be one of the new parent's children, so an unknown reference is refused
    // here. A parent without children skips the test and accepts any sibling.
    if (newParent->GetFirstChild())
    {
        bool listed = false;
        for (CElement::CChildIterator it(newParent); it.Current() && !listed;)
            listed = it.Next() == before;
        if (!listed)
            return false;
    }
    if (CElement* oldParent = element->GetParent())
        oldParent->RemoveChild(element);
    element->SetParent(newParent);
    newParent->InsertChildBefore(element, before);
    return true;
}

void CSceneGraph::Rebuild()
{
    // Clearing first means each early return below leaves an empty, terminated list and not the
    // previous one.
    m_List.Reset();
    if (m_List.m_Root == ELEMENTREF(-1) || m_List.m_Time == -1)
        return;
    CElement* root = m_Hub->GetElement(m_List.m_Root);
    if (!root)
        return;
    Collect(root, m_List.m_Time);
    m_List.Terminate();
}

// Depth first in child order; an element that is not live at its parent's
// time is left out with its whole subtree.
void CSceneGraph::Collect(CElement* element, int32_t parentTime)
{
    // UpdateTimeContext fills in the time that the children see as their parent's. It starts out
    // as this element's parent time.
    int32_t childTime = parentTime;
    if (!UpdateTimeContext(element, &parentTime, &m_List.m_Time, &childTime))
        return;
    // The element is appended before its children, so a parent comes earlier in the list than its
    // descendants.
    m_List.Append(element->GetId());
    for (CElement::CChildIterator it(element); it.Current();)
        Collect(it.Next(), childTime);
    // Listed elements leave here with their activity cached, except those outside the "element"
    // classes, for which IsGlobalActive stores nothing.
    if (!element->HasAttribute(NNodeIndex::kGlobalActive, 0, nullptr))
        IsGlobalActive(element);
}

CPresentation::CPresentation(CElementHub* hub, const char* name) : m_Id(++g_PresentationCounter), m_Hub(hub)
{
    if (name)
    {
        // Always terminated: a longer name is cut.
        std::strncpy(m_Name, name, kNameSize - 1);
        m_Name[kNameSize - 1] = '\0';
    }
    m_SceneGraph = VRCreate<CSceneGraph>("CSceneGraph", "Vireo::CPresentation::CPresentation", __LINE__, hub);
    m_Processor =
        VRCreate<CEventProcessor>("CEventProcessor", "Vireo::CPresentation::CPresentation", __LINE__, hub);
    m_Registrar =
        VRCreate<CEventRegistrar>("CEventRegistrar", "Vireo::CPresentation::CPresentation", __LINE__);
    m_Dispatch =
        VRCreate<CEventDispatch>("CEventDispatch", "Vireo::CPresentation::CPresentation", __LINE__, this);
    m_CreationTriggers = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CPresentation::CPresentation", __LINE__,
        CElementCreationTriggers{&CPresentation::OnElementCreated, &CPresentation::OnElementDeleted, this});
    // The trigger is registered for all classes, so the callbacks also hear of elements of other
    // owners and have to filter by id.
    const uint32_t allClasses = CElementHub::kAllClasses;
    if (m_CreationTriggers)
        hub->RegisterCreationTrigger(&allClasses, m_CreationTriggers);
}

CPresentation::~CPresentation()
{
    // This has to run while the hub and the trigger are still attached, because the deletion loop
    // relies on OnElementDeleted to shrink m_Elements.
    DeleteAllElements();
    for (uint32_t slot = 0; slot < m_DataSlotCount; ++slot)
    {
        if (!m_DataKeys[slot] || !m_Data[slot])
            continue;
        // Blocks still filed here are destroyed with the presentation, so AddData hands over
        // ownership until RemoveData gives it back. The slot is emptied first, so a lookup during
        // the block's destructor does not find it.
        IData* data = m_Data[slot];
        m_DataKeys[slot] = 0;
        m_Data[slot] = nullptr;
        data->~IData();
        VRDeleteSized(data);
    }
    VRDestroy(m_Dispatch);
    VRDestroy(m_Registrar);
    VRDestroy(m_Processor);
    DetachFromHub();
    VRDestroy(m_SceneGraph);
    m_Elements.clear();
}

void CPresentation::DetachFromHub()
{
    if (!m_Hub)
        return;
    const uint32_t allClasses = CElementHub::kAllClasses;
    // The hub must drop the trigger before it is destroyed, since it holds a pointer to it.
    if (m_CreationTriggers)
        m_Hub->UnregisterCreationTrigger(&allClasses, m_CreationTriggers);
    VRDestroy(m_CreationTriggers);
    m_CreationTriggers = nullptr;
    m_Elements.clear();
    // The null hub marks the detached state that the other methods test. It also makes a second
    // call return at once, as when the destructor follows an earlier detach.
    m_Hub = nullptr;
}

void CPresentation::OnElementCreated(CElement* element, void* userData)
{
    auto* presentation = static_cast<CPresentation*>(userData);
    if (element->GetOwner() == presentation->m_Id)
        presentation->m_Elements.insert(element);
}

void CPresentation::OnElementDeleted(CElement* element, void* userData)
{
    auto* presentation = static_cast<CPresentation*>(userData);
    if (element->GetOwner() == presentation->m_Id)
        presentation->m_Elements.erase(element);
}

ELEMENTREF& CPresentation::GetRoot() { return m_SceneGraph->GetRoot(); }

void CPresentation::SetRoot(const ELEMENTREF& root) { m_SceneGraph->SetRoot(root); }

CElement* CPresentation::GetElement(const ELEMENTREF& reference) const
{
    return m_Hub ? m_Hub->GetElement(reference) : nullptr;
}

ELEMENTREF CPresentation::GetParentId(const ELEMENTREF& reference) const
{
    const CElement* element = GetElement(reference);
    const CElement* parent = element ? element->GetParent() : nullptr;
    // An unknown element and an element without a parent both give -1.
    return parent ? parent->GetId() : ELEMENTREF(-1);
}

bool CPresentation::SetParent(const ELEMENTREF& child, const ELEMENTREF& parent)
{
    return m_Hub && m_SceneGraph->SetParent(child, parent);
}

bool CPresentation::InsertElementBefore(const ELEMENTREF& child, const ELEMENTREF& sibling,
                                        const ELEMENTREF& parent)
{
    return m_Hub && m_SceneGraph->InsertBefore(child, sibling, parent);
}

bool CPresentation::DetachElement(const ELEMENTREF& child) { return SetParent(child, ELEMENTREF(-1)); }

const ELEMENTREF& CPresentation::Created(const CElement* element) const
{
    return element ? element->GetId() : g_NoPresentationElement;
}

const ELEMENTREF& CPresentation::CreateElement(const uint32_t* classKey, const CAttributeMap* templateMap)
{
    // Passing m_Id as the owner is what makes OnElementCreated take the new element into
    // m_Elements.
    return Created(m_Hub ? m_Hub->CreateElement(classKey, templateMap, m_Id) : nullptr);
}

const ELEMENTREF& CPresentation::CreateElement(const char* className, const CAttributeMap* templateMap)
{
    return Created(m_Hub ? m_Hub->CreateElement(className, templateMap, m_Id) : nullptr);
}

const ELEMENTREF& CPresentation::CreateElementFromTemplate(const uint32_t* classKey,
                                                           const CAttributeMap& templateMap)
{
    return CreateElement(classKey, &templateMap);
}

const ELEMENTREF& CPresentation::CreateElementFromTemplate(const char* className,
                                                           const CAttributeMap& templateMap)
{
    return CreateElement(className, &templateMap);
}

// Lookups walk the whole ring, so an entry placed behind a removed one stays
// reachable.
int32_t CPresentation::FindData(uint32_t key) const
{
    // Key 0 marks an empty slot, so it is not searched for.
    if (!key)
        return -1;
    const uint32_t home = key % kDataSlots;
    for (uint32_t step = 0; step < kDataSlots; ++step)
    {
        // The probe wraps round: from the last slot it goes on at slot 0.
        const uint32_t slot = (home + step) % kDataSlots;
        if (m_DataKeys[slot] == key && m_Data[slot])
            return int32_t(slot);
    }
    return -1;
}

bool CPresentation::AddData(IData* data)
{
    if (!data)
        return false;
    const uint32_t key = data->GetKey();
    const uint32_t home = key % kDataSlots;
    for (uint32_t step = 0; step < kDataSlots; ++step)
    {
        // Keys are not compared, so a second block with the same key takes a further slot. A
        // lookup returns whichever comes first from the home slot.
        const uint32_t slot = (home + step) % kDataSlots;
        if (m_Data[slot])
            continue;
        m_DataKeys[slot] = key;
        m_Data[slot] = data;
        return true;
    }
    // The table is full, and the block stays with the caller.
    return false;
}

bool CPresentation::RemoveData(uint32_t key)
{
    const int32_t slot = FindData(key);
    if (slot < 0)
        return false;
    // The block is only taken out, not destroyed: from here on it belongs to the caller.
    m_DataKeys[slot] = 0;
    m_Data[slot] = nullptr;
    return true;
}

CPresentation::IData* CPresentation::GetData(uint32_t key) const
{
    const int32_t slot = FindData(key);
    return slot < 0 ? nullptr : m_Data[slot];
}

void CPresentation::QueueEvent(const ELEMENTREF& event) { m_Processor->QueueEvent(event); }

void CPresentation::ProcessEvent(const TVector<ELEMENTREF>* globalEvents, const ELEMENTREF& event,
                                 uint8_t mode)
{
    if (m_Hub)
        m_Processor->ProcessEvent(globalEvents, &event, mode);
}

void CPresentation::DropQueuedEvents()
{
    if (m_Hub)
        m_Processor->DropPending();
}

void CPresentation::Traverse(const CElementTraverser* traverser) const
{
    // This uses the list as the last Rebuild left it. Changes to the tree since then do not show.
    if (traverser && m_Hub)
        traverser->Traverse(m_SceneGraph->GetElementList().GetEntries(), m_Hub);
}

void CPresentation::DeleteAllElements()
{
    while (m_Hub && !m_Elements.empty())
    {
        // The first element is fetched afresh in each round, because a deletion changes the set
        // through OnElementDeleted and would invalidate a kept iterator.
        CElement* element = *m_Elements.begin();
        if (!m_Hub->DeleteElement(element->GetId()))
            m_Elements.erase(element); // not the hub's any more: never loop on it
    }
}
} // namespace Vireo
