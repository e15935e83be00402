/*
 * Ties the element hub, the presentations and their events together. An event aimed at -1 waits in
 * m_GlobalEvents until the next Update hands that list to the presentations; one aimed at an
 * element goes to the queue of the listed presentation that owns the element. Removal, updates,
 * immediate events and traversal run with their presentation on top of the focus stack. Callbacks
 * run by Notify may change the lists meanwhile, hence the walks by index and the copied
 * references. The hub is created first and destroyed last, because presentations and events are
 * made with it.
 */
#include "Kernel/VRKernel.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VRImportStream.h"
#include "Kernel/VRPerformanceMonitor.h"
#include "Kernel/VRPresentation.h"

#include <algorithm>
#include <cstring>

namespace Vireo
{
CKernel::CKernel()
{
    m_Hub = VRCreate<CElementHub>("CElementHub", "Vireo::CKernel::CKernel", __LINE__);
    m_Traverser = VRCreate<CElementTraverser>("CElementTraverser", "Vireo::CKernel::CKernel", __LINE__);
    RegisterAttributeTypes(&m_Hub->GetVariantHeap());
    // One event serves every Update. Auto-delete is switched off below because it is handed to
    // each presentation in turn, frame after frame; the destructor deletes it by its reference.
    m_UpdateEvent = Vireo::CreateEvent(m_Hub, ELEMENTREF(-1), "onUpdate", nullptr, -1);
    if (m_UpdateEvent)
    {
        m_UpdateEventRef = m_UpdateEvent->GetId();
        SetEventAutoDelete(m_UpdateEvent, false);
    }
    m_Monitor =
        VRCreate<CPerformanceMonitor>("CPerformanceMonitor", "Vireo::CKernel::CKernel", __LINE__, this);
    m_GlobalEvents.reserve(kGlobalEventReserve);
}

CKernel::~CKernel()
{
    // The count is read afresh each round, since removal notifications may change the list. A
    // presentation made here but listed twice takes two rounds: the first drops one entry, the
    // second drops the other and destroys it.
    while (const uint32_t count = m_Presentations.Count())
    {
        CPresentation* presentation = m_Presentations[count - 1];
        // Asked before the deletion, which erases the entry in m_Created and may free the object.
        const bool createdHere = IsCreatedHere(presentation);
        DeletePresentation(presentation);
        // An added presentation outlives the kernel: it must not reach the hub.
        if (!createdHere)
            presentation->DetachFromHub();
    }
    // Made here, removed and never deleted: still the kernel's.
    while (!m_Created.empty())
    {
        CPresentation* presentation = m_Created.back();
        m_Created.pop_back();
        VRDestroy(presentation);
    }
    // From here on no presentation is listed or owned. The update event has to go while the hub
    // still exists to delete it.
    VRDestroy(m_Monitor);
    m_Monitor = nullptr;
    m_Hub->DeleteElement(m_UpdateEventRef);
    m_UpdateEvent = nullptr;
    VRDestroy(m_Traverser);
    m_Traverser = nullptr;
    VRDestroy(m_Hub);
    m_Hub = nullptr;
}

// The pop takes whatever is on top, so the work must leave the focus stack as it found it.
template <class TWork> void CKernel::InFocus(CPresentation* presentation, TWork work)
{
    PushFocus(presentation);
    work();
    PopFocus();
}

bool CKernel::IsCreatedHere(const CPresentation* presentation) const
{
    return std::find(m_Created.begin(), m_Created.end(), presentation) != m_Created.end();
}

CPresentation* CKernel::CreatePresentation(const char* name)
{
    CPresentation* presentation =
        VRCreate<CPresentation>("CPresentation", "Vireo::CKernel::CreatePresentation", __LINE__, m_Hub, name);
    if (!presentation)
        return nullptr;
    // Recorded as owned before it is listed, so a callback on the added notification already finds
    // it deletable. If listing fails, the presentation is still returned and the destructor frees
    // it.
    m_Created.push_back(presentation);
    AddPresentation(presentation);
    return presentation;
}

// Duplicates are not filtered: a presentation added twice is listed, notified and updated twice.
// When the array cannot grow, nothing is listed and nobody is notified.
void CKernel::AddPresentation(CPresentation* presentation)
{
    // A null entry would end the list early.
    if (!presentation || !m_Presentations.Append(presentation))
        return;
    Notify(NOTIFY_PRESENTATION_ADDED, presentation);
}

// Takes out the first matching entry only, so a presentation listed twice stays listed once. One
// that is not listed is ignored.
void CKernel::Detach(CPresentation* presentation)
{
    const int32_t index =
        m_Presentations.FindIf([presentation](CPresentation* entry) { return entry == presentation; });
    if (index >= 0)
        m_Presentations.RemoveAt(uint32_t(index));
}

void CKernel::RemovePresentation(CPresentation* presentation)
{
    if (!presentation)
        return;
    // Callbacks hear of the removal while the presentation is still listed, in focus and holding
    // its elements. Queued events are dropped before the elements they may refer to are deleted,
    // and the entry leaves the list only after the focus is popped.
    InFocus(presentation, [&] {
        Notify(NOTIFY_PRESENTATION_REMOVED, presentation);
        presentation->DropQueuedEvents();
        presentation->DeleteAllElements();
    });
    Detach(presentation);
}

void CKernel::DeletePresentation(CPresentation* presentation)
{
    if (!presentation)
        return;
    // Runs first because its callbacks may change m_Created and the list; both are searched only
    // afterwards.
    RemovePresentation(presentation);
    // Only what this kernel made, and only once it is listed no more.
    const auto created = std::find(m_Created.begin(), m_Created.end(), presentation);
    if (created == m_Created.end())
        return;
    // Still listed after one removal means it was added more than once; it lives until its last
    // entry goes.
    if (m_Presentations.FindIf([presentation](CPresentation* entry) { return entry == presentation; }) >= 0)
        return;
    m_Created.erase(created);
    VRDestroy(presentation);
}

// The notification is sent for activation and deactivation alike, even if nothing changed.
// Callbacks get only the presentation, not the flag.
void CKernel::ActivatePresentation(CPresentation* presentation, bool active)
{
    if (!presentation)
        return;
    presentation->SetActive(active);
    Notify(NOTIFY_PRESENTATION_ACTIVATED, presentation);
}

// Begin and end are sent as a pair, also when there is no importer or the import fails, so a
// listener can rely on the end to undo what it did at the beginning. A null name reaches the
// importer as an empty string.
bool CKernel::StreamPresentation(const char* name, CImportStream* importer, CPresentation* presentation, bool)
{
    Notify(NOTIFY_STREAM_BEGIN, presentation);
    const bool imported = importer && importer->Import(TString(name ? name : ""), presentation);
    Notify(NOTIFY_STREAM_END, presentation);
    return imported;
}

// Pushed before the notification, so GetFocus already returns the new presentation inside the
// callbacks.
void CKernel::PushFocus(CPresentation* presentation)
{
    m_Focus.push_back(presentation);
    Notify(NOTIFY_FOCUS_PUSHED, presentation);
}

void CKernel::PopFocus()
{
    if (m_Focus.empty())
        return;
    // Sent before the entry goes: callbacks still see the old focus. They may also pop it
    // themselves, so emptiness is tested again below.
    Notify(NOTIFY_FOCUS_POPPING, m_Focus.back());
    if (!m_Focus.empty())
        m_Focus.pop_back();
}

// Kinds out of range are ignored. Equal registrations are kept side by side, and each needs a
// RemoveNotify of its own.
void CKernel::AddNotify(int32_t kind, TNotifyCallback callback, void* userData, int32_t value)
{
    if (kind < 0 || kind >= NOTIFY_KIND_COUNT)
        return;
    m_Notifications[kind].Append({userData, value, callback});
}

void CKernel::RemoveNotify(int32_t kind, TNotifyCallback callback, void* userData, int32_t value)
{
    if (kind < 0 || kind >= NOTIFY_KIND_COUNT)
        return;
    CLightweightArray<SNotifyData>& list = m_Notifications[kind];
    // All three values must match the ones given to AddNotify; the first such entry goes and the
    // others keep their order.
    const int32_t index = list.FindIf([&](const SNotifyData& entry) {
        return entry.m_Callback == callback && entry.m_UserData == userData && entry.m_Value == value;
    });
    if (index >= 0)
        list.RemoveAt(uint32_t(index));
}

// The count is taken at the start; each entry is read afresh, so a removed
// entry is never called.
void CKernel::Notify(int32_t kind, void* data)
{
    if (kind < 0 || kind >= NOTIFY_KIND_COUNT)
        return;
    CLightweightArray<SNotifyData>& list = m_Notifications[kind];
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count && i < list.Count(); ++i)
    {
        // Copied, because the callback may add or remove entries, which can move the array or
        // shift its items.
        const SNotifyData entry = list[i];
        if (entry.m_Callback)
            entry.m_Callback(kind, data, entry.m_UserData);
    }
}

void CKernel::FireEvent(const char* eventName, const char* contractName)
{
    const CElement* event = Vireo::CreateEvent(m_Hub, ELEMENTREF(-1), eventName, contractName, -1);
    if (event)
        QueueEvent(event->GetId());
}

// Takes a reference to an event already in the hub; anything that is no event element is ignored.
void CKernel::QueueEvent(const ELEMENTREF& event)
{
    // Copied, as the argument may refer into a list that grows here, such as m_GlobalEvents.
    const ELEMENTREF reference = event;
    CElement* element = m_Hub->GetElement(reference);
    if (!IsEventElement(element))
        return;
    const ELEMENTREF target = GetEventTarget(element);
    if (target == ELEMENTREF(-1))
    {
        // The mark keeps DropEvent away from the event: every presentation is to see it, and
        // DeleteGlobalEvents clears it up after the update.
        SetEventGlobal(element, true);
        m_GlobalEvents.push_back(reference);
        return;
    }
    if (const CElement* targetElement = m_Hub->GetElement(target))
    {
        for (uint32_t i = 0; i < m_Presentations.Count(); ++i)
        {
            CPresentation* presentation = m_Presentations[i];
            // An element's owner is the id of its presentation, so the event goes to the first
            // listed presentation with that id.
            if (presentation && presentation->GetId() == targetElement->GetOwner())
            {
                presentation->QueueEvent(reference);
                return;
            }
        }
    }
    // Aimed at no listed presentation: it would wait in the hub for ever.
    DropEvent(reference);
}

// Deletes only events that ask for it. Global ones are left to DeleteGlobalEvents, and those
// without auto-delete to whoever keeps them.
void CKernel::DropEvent(const ELEMENTREF& event)
{
    const CElement* element = m_Hub->GetElement(event);
    if (IsEventElement(element) && GetEventAutoDelete(element) && !IsEventGlobal(element))
        m_Hub->DeleteElement(event);
}

// Runs a new event at once instead of queueing it. A null presentation means all that are listed,
// and each gets an event of its own, since processing may delete it.
void CKernel::ProcessEvent(const ELEMENTREF& target, const char* eventName, CPresentation* presentation)
{
    // Copied, because the argument may live in an element that the first receiver deletes.
    const ELEMENTREF targetReference = target;
    const auto process = [&](CPresentation* receiver) {
        InFocus(receiver, [&] {
            const CElement* event = Vireo::CreateEvent(m_Hub, targetReference, eventName, nullptr, -1);
            if (event)
                receiver->ProcessEvent(nullptr, event->GetId(), CEventProcessor::MODE_IMMEDIATE);
        });
    };
    if (presentation)
    {
        process(presentation);
        return;
    }
    for (uint32_t i = 0; i < m_Presentations.Count(); ++i)
        if (CPresentation* receiver = m_Presentations[i])
            process(receiver);
}

void CKernel::ProcessEvent(const CElement* target, const char* eventName, CPresentation* presentation)
{
    ProcessEvent(target ? target->GetId() : ELEMENTREF(-1), eventName, presentation);
}

// Unlike the overloads above, hands one and the same event to the listed presentations in turn.
void CKernel::ProcessEvent(const ELEMENTREF& event)
{
    const ELEMENTREF reference = event;
    for (uint32_t i = 0; i < m_Presentations.Count(); ++i)
    {
        // The first presentation may have deleted it: the rest get nothing.
        if (!m_Hub->ContainsElement(reference))
            return;
        if (CPresentation* receiver = m_Presentations[i])
            InFocus(receiver,
                    [&] { receiver->ProcessEvent(nullptr, reference, CEventProcessor::MODE_IMMEDIATE); });
    }
}

ELEMENTREF CKernel::CreateEvent(const ELEMENTREF& target, const char* name, const char* eventClass,
                                int32_t owner)
{
    const CElement* event = Vireo::CreateEvent(m_Hub, target, name, eventClass, owner);
    return event ? event->GetId() : ELEMENTREF(-1);
}

// The template alone supplies the attributes, name and target included; -1 is returned when the
// hub creates nothing.
ELEMENTREF CKernel::CreateEvent(const CAttributeMap* templateMap, int32_t owner)
{
    const uint32_t key = NClassName::k_event;
    const CElement* event = m_Hub->CreateElement(&key, templateMap, owner);
    return event ? event->GetId() : ELEMENTREF(-1);
}

bool CKernel::IsUpdateEvent(const char* text) { return text && std::strcmp(text, "onUpdate") == 0; }

bool CKernel::IsOwnList(CPresentation* const* presentations) const
{
    return !presentations || !presentations[0];
}

// The kernel's own list is read afresh by index: a callback may add or
// remove presentations while it is walked.
CPresentation* CKernel::PresentationAt(CPresentation* const* presentations, uint32_t index) const
{
    // No bound is checked here: the walks stop at the first null, so a caller's list must end with
    // one.
    if (!IsOwnList(presentations))
        return presentations[index];
    return index < m_Presentations.Count() ? m_Presentations[index] : nullptr;
}

void CKernel::Update(int32_t time, CPresentation* const* presentations)
{
    // The -1 closes the list, so this one time serves every presentation. A time of -1 gives an
    // empty list and leaves m_Time as it was.
    const int32_t times[2] = {time, -1};
    Update(times, presentations);
}

void CKernel::Update(const int32_t* times, CPresentation* const* presentations)
{
    for (uint32_t i = 0;; ++i)
    {
        CPresentation* presentation = PresentationAt(presentations, i);
        if (!presentation)
            break;
        const bool timed = times && *times != -1;
        // Set before the focus is pushed, so focus callbacks and event handlers already see this
        // presentation's time.
        if (timed)
            m_Time = *times;
        InFocus(presentation, [&] {
            presentation->ProcessEvent(&m_GlobalEvents, m_UpdateEventRef, CEventProcessor::MODE_UPDATE);
        });
        // Steps on only if another time follows. With {10, 20, -1} and three presentations, they
        // run at 10, 20 and 20.
        if (timed && times[1] != -1)
            ++times;
    }
    // Only after the walk, since every presentation is handed the same list.
    DeleteGlobalEvents();
}

void CKernel::DeleteGlobalEvents()
{
    // Events fired while these are deleted wait for the next update.
    const size_t count = m_GlobalEvents.size();
    for (size_t i = 0; i < count; ++i)
    {
        // Copied, because deleting an element may fire events that make the vector grow and move.
        const ELEMENTREF reference = m_GlobalEvents[i];
        const CElement* element = m_Hub->GetElement(reference);
        if (IsEventElement(element) && GetEventAutoDelete(element))
            m_Hub->DeleteElement(reference);
    }
    // Events without auto-delete leave the list too but stay in the hub. If three were counted and
    // a fourth arrived during the deletions, the fourth moves to the front and waits.
    m_GlobalEvents.erase(m_GlobalEvents.begin(), m_GlobalEvents.begin() + std::ptrdiff_t(count));
}

void CKernel::Apply(CPresentation* const* presentations)
{
    // With nothing to traverse, not even the begin and end notifications are sent.
    if (!PresentationAt(presentations, 0))
        return;
    Notify(NOTIFY_APPLY_BEGIN, nullptr);
    for (uint32_t i = 0;; ++i)
    {
        CPresentation* presentation = PresentationAt(presentations, i);
        if (!presentation)
            break;
        // Sent before the focus is pushed, so GetFocus does not yet name this presentation on its
        // account.
        Notify(NOTIFY_APPLY_PRESENTATION, presentation);
        InFocus(presentation, [&] { presentation->Traverse(m_Traverser); });
    }
    Notify(NOTIFY_APPLY_END, nullptr);
}

CElement* CKernel::GetElement(const ELEMENTREF& reference) const { return m_Hub->GetElement(reference); }

bool CKernel::ContainsElement(const ELEMENTREF& reference) const { return m_Hub->ContainsElement(reference); }

bool CKernel::DeleteElement(const ELEMENTREF& reference) { return m_Hub->DeleteElement(reference); }
} // namespace Vireo
