/*
 * Takes a presentation's queued events through prioritized triggers and on to the listeners
 * registered for them. ProcessEvent detaches the pending batch, runs the kind-0 triggers until no
 * follow-ups remain or the pass limit is hit, then runs kind 1, and kind 2 on what was left
 * unhandled, and deletes last. Events travel as references and are looked up again around
 * callbacks, because a callback may delete them. CEventDispatch joins in as a kind-1 trigger and
 * asks the registrar who listens.
 */
#include "Kernel/VREventDispatch.h"

#include "Base/Debug.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRPresentation.h"

#include <algorithm>

namespace Vireo
{
namespace
{
constexpr ELEMENTREF kListEnd = ELEMENTREF(-1);
// Stands in for the last priority of an empty list. It equals CEventDispatch::kPriority, so a
// first record with that priority is added without a sort.
constexpr int32_t kDefaultPriority = 0x3FFFFFFF;

bool ShouldDeleteProcessedEvent(const CElement* element)
{
    // Only events: a stray element in the queue is never the processor's to delete.
    return IsEventElement(element) && GetEventAutoDelete(element) && !IsEventGlobal(element);
}
} // namespace

CEventProcessor::CEventProcessor(CElementHub* hub)
    : m_Hub(hub), m_Filling(&m_FollowUpA), m_Current(&m_PendingC)
{
    for (TReferenceList* list : {&m_FollowUpA, &m_FollowUpB, &m_PendingC, &m_PendingD})
        list->reserve(kReserve);
    // Filled, not just reserved, because RunTriggers and DispatchEvent write to this list by
    // index.
    m_Unhandled.assign(kReserve, kListEnd);
}

CEventProcessor::~CEventProcessor() = default;

void CEventProcessor::AddTriggers(int32_t kind, CEventProcessorTriggers* record)
{
    if (kind < 0 || kind >= kKindCount || !record)
        return;
    TVector<CEventProcessorTriggers*>& triggers = m_Triggers[kind];
    // Read before the push, since afterwards back() is the new record. The list is already sorted,
    // so a record equal to the last one belongs at the end: adding 20 to 10, 20 needs no sort,
    // adding 5 does.
    const int32_t lastPriority = triggers.empty() ? kDefaultPriority : triggers.back()->m_Priority;
    triggers.push_back(record);
    if (record->m_Priority == lastPriority)
        return;
    std::stable_sort(triggers.begin(), triggers.end(),
                     [](const CEventProcessorTriggers* a, const CEventProcessorTriggers* b) {
                         return a->m_Priority < b->m_Priority;
                     });
}

void CEventProcessor::RemoveTriggers(int32_t kind, CEventProcessorTriggers* record)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    TVector<CEventProcessorTriggers*>& triggers = m_Triggers[kind];
    // One entry goes per call, so a record added twice to a kind has to be removed twice.
    const auto found = std::find(triggers.begin(), triggers.end(), record);
    if (found != triggers.end())
        triggers.erase(found);
}

void CEventProcessor::QueueEvent(const ELEMENTREF& event)
{
    (m_Processing ? m_Filling : m_Current)->push_back(event);
}

void CEventProcessor::ProcessEvent(const TReferenceList* globalEvents, const ELEMENTREF* event, uint8_t mode)
{
    // The pending lists are swapped before any trigger runs. If the batch is in m_PendingC, events
    // queued during kinds 1 and 2 land in m_PendingD and wait for the next call instead of growing
    // the batch being walked.
    TReferenceList& batch = *m_Current;
    m_Current = m_Current == &m_PendingC ? &m_PendingD : &m_PendingC;

    // The single event is inserted first and the global ones then go in front of it: with P
    // pending, event E and global G, the batch becomes G, E, P.
    if (mode == MODE_IMMEDIATE && event)
        batch.insert(batch.begin(), *event);
    if (globalEvents)
        batch.insert(batch.begin(), globalEvents->begin(), globalEvents->end());

    // While this is set, QueueEvent writes to m_Filling, which RunFollowUpPasses drains before the
    // flag is cleared.
    m_Processing = true;
    RunTriggers(0, batch, nullptr);
    RunFollowUpPasses(batch);
    m_Processing = false;

    // Added after the kind-0 passes, so kind-0 triggers do not see this event here, while kinds 1
    // and 2 do.
    if (mode == MODE_UPDATE && event)
        batch.push_back(*event);
    RunTriggers(1, batch, &m_Unhandled);
    RunTriggers(2, m_Unhandled, nullptr);
    // Deletion waits until kind 2 is done, because the later phases look the same references up
    // again.
    DeleteProcessed(batch);
    batch.clear();
}

// Events that kind-0 triggers queue join the batch pass by pass.
void CEventProcessor::RunFollowUpPasses(TReferenceList& batch)
{
    // Passes 0 to 63 deliver their events; whatever is queued when pass 64 would start is dropped.
    for (int32_t pass = 0; !m_Filling->empty(); ++pass)
    {
        TReferenceList& followUps = *m_Filling;
        if (pass == kMaxFollowUpPasses)
        {
            DebugPrintf(
                "Vireo: event processing stopped after %d follow-up passes, %zu queued events dropped\n",
                int(kMaxFollowUpPasses), followUps.size());
            // The dropped events are deleted by the usual rule, since after the clear no queue
            // would refer to them.
            DeleteProcessed(followUps);
            followUps.clear();
            return;
        }
        // Switched before the triggers run, so events they queue go to the other list and the one
        // being walked does not change.
        m_Filling = m_Filling == &m_FollowUpA ? &m_FollowUpB : &m_FollowUpA;
        // Joining the batch is what brings follow-ups to kinds 1 and 2 and to the final deletion.
        batch.insert(batch.end(), followUps.begin(), followUps.end());
        RunTriggers(0, followUps, nullptr);
        followUps.clear();
    }
}

void CEventProcessor::DeleteProcessed(const TReferenceList& list)
{
    // By index: deletion triggers may queue further events into other lists.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const ELEMENTREF reference = list[i];
        const CElement* element = m_Hub->GetElement(reference);
        // A reference listed twice is stale the second time and is skipped.
        if (element && ShouldDeleteProcessedEvent(element))
            m_Hub->DeleteElement(reference);
    }
}

void CEventProcessor::DropPending()
{
    for (TReferenceList* list : {&m_PendingC, &m_PendingD, &m_FollowUpA, &m_FollowUpB})
    {
        // Only auto-deleting, non-global events are destroyed; other elements merely lose their
        // place in the queue.
        DeleteProcessed(*list);
        list->clear();
    }
}

void CEventProcessor::RunTriggers(int32_t kind, const TReferenceList& list, TReferenceList* unhandled)
{
    // Counts the entries written to the unhandled list. It stays 0 when the kind has no triggers,
    // and the end mark then goes to index 0.
    size_t count = 0;
    if (!m_Triggers[kind].empty())
    {
        // By index and by value: triggers may queue into this very list.
        for (size_t i = 0; i < list.size() && list[i] != kListEnd; ++i)
        {
            const ELEMENTREF reference = list[i];
            const CElement* element = m_Hub->GetElement(reference);
            if (!element)
                continue; // deleted by an earlier trigger: never offered again
            // An eventref is not delivered itself: the events in its array are, each judged
            // handled or not on its own. Final deletion walks the batch, so it reaches those
            // events only if they are queued themselves.
            if (!IsEventRefElement(element))
            {
                DispatchEvent(kind, reference, unhandled, count);
                continue;
            }
            const ELEMENTREF* referenced = nullptr;
            int32_t referencedCount = 0;
            void* elements = nullptr;
            if (!element->GetArray(NAttributeName::eventref::k_referenceeventarray.AsKey(), &elements,
                                   &referencedCount, -1, nullptr))
                continue;
            referenced = static_cast<const ELEMENTREF*>(elements);
            // Copied: a trigger may rewrite the array while it is walked.
            const TReferenceList targets(referenced, referenced + referencedCount);
            for (const ELEMENTREF target : targets)
                DispatchEvent(kind, target, unhandled, count);
        }
    }
    // The end mark hides entries left over from an earlier call. Index count is valid because
    // DispatchEvent grows the list as soon as it is full.
    if (unhandled)
        (*unhandled)[count] = kListEnd;
}

void CEventProcessor::DispatchEvent(int32_t kind, ELEMENTREF reference, TReferenceList* unhandled,
                                    size_t& count)
{
    TVector<CEventProcessorTriggers*>& triggers = m_Triggers[kind];
    bool handled = false;
    // A trigger that handles the event does not stop the others; the results are ORed. The index
    // and the fresh size() keep the loop usable if a callback adds triggers.
    for (size_t i = 0; i < triggers.size(); ++i)
    {
        // A trigger that deleted the event ends its delivery.
        if (!m_Hub->ContainsElement(reference))
            return;
        const CEventProcessorTriggers* record = triggers[i];
        if (record->m_Callback)
            handled |= record->m_Callback(&reference, record->m_UserData);
    }
    if (handled || !unhandled || !m_Hub->ContainsElement(reference))
        return;
    (*unhandled)[count++] = reference;
    // One slot must stay free for the end mark: the 1024th unhandled event makes count equal to
    // the size, and the list grows to 2048.
    if (count >= unhandled->size())
        unhandled->resize(unhandled->size() + kReserve, kListEnd);
}

CEventDispatch::CEventDispatch(CPresentation* presentation)
    : m_Presentation(presentation), m_Registrar(presentation->GetEventRegistrar()),
      m_Hub(presentation->GetElementHub()), m_Trigger{&CEventDispatch::OnEvent, this, kPriority}
{
    m_Listeners.reserve(CEventProcessor::kReserve);
    // The processor keeps the address of m_Trigger, so this object must stay in place until the
    // destructor removes it, and the presentation must outlive it.
    presentation->GetEventProcessor()->AddTriggers(1, &m_Trigger);
}

CEventDispatch::~CEventDispatch() { m_Presentation->GetEventProcessor()->RemoveTriggers(1, &m_Trigger); }

bool CEventDispatch::OnEvent(const ELEMENTREF* event, void* userData)
{
    return static_cast<CEventDispatch*>(userData)->HandleEvent(event);
}

bool CEventDispatch::HandleEvent(const ELEMENTREF* event)
{
    // A null or stale reference gives a null element, which the class test below turns into "not
    // handled".
    const CElement* element = event ? m_Hub->GetElement(*event) : nullptr;
    if (!IsEventElement(element))
        return false;
    const ELEMENTREF target = GetEventTarget(element);

    // A listener that processes an event of another presentation at once
    // re-enters a dispatch; the nested call gathers into a list of its own.
    CEventRegistrar::TListenerList nested;
    CEventRegistrar::TListenerList& listeners = m_Dispatching ? nested : m_Listeners;
    // Only the outermost call may clear the flag. If a nested one did, the next dispatch would
    // refill m_Listeners while the outer loop is still walking it.
    const bool outer = !m_Dispatching;
    m_Dispatching = true;
    listeners.clear();
    // Gathered before the first call, so the name is not read afterwards.
    m_Registrar->GetListeners(target, GetEventName(element).c_str(), listeners);

    const ELEMENTREF reference = *event;
    bool handled = false;
    for (size_t i = 0; i < listeners.size() && m_Hub->ContainsElement(reference); ++i)
    {
        const CEventRegistrar::SListener entry = listeners[i];
        if (entry.m_Record && entry.m_Record->m_Callback)
            handled |= entry.m_Record->m_Callback(&reference, entry.m_Record->m_UserData, entry.m_Data);
    }
    if (outer)
        m_Dispatching = false;
    return handled;
}
} // namespace Vireo
