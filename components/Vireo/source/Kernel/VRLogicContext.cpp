/*
 * Matches events against the logic rules of a presentation and queues what the firing rules result
 * in. The bridge listens to the kernel: each added presentation gets a data object and a trigger
 * in its event processor. Rules are filed by target and event name with the presentation in focus
 * when they are created. An event reported by the trigger is looked up there, and each firing rule
 * raises an event reference that lists its results and goes through the same queue. Only
 * presentations added after the context exists are set up, and the kernel must outlive the
 * context.
 */
#include "Kernel/VRLogicContext.h"

#include "Base/Debug.h"
#include "Kernel/VRAttributeMaps.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicRules.h"

#include <algorithm>

namespace Vireo
{
namespace
{
constexpr uint32_t kLogicContextKey = SAttributeMapId("LogicContext");
constexpr uint32_t kLogicEventClassKey = NClassName::k_logicevent;
constexpr uint32_t kEventRefClassKey = NClassName::k_eventref;
constexpr int32_t kLogicLocalOnly = -1;
// Registration and removal both walk this one list, so the two cannot drift apart.
constexpr int32_t kLogicNotifications[] = {CKernel::NOTIFY_PRESENTATION_ADDED,
                                           CKernel::NOTIFY_PRESENTATION_REMOVED, CKernel::NOTIFY_FOCUS_PUSHED,
                                           CKernel::NOTIFY_FOCUS_POPPING};
namespace NLogicEvent = NAttributeName::event;

// The references of an "eventref", copied: matching may rewrite the array.
TVector<ELEMENTREF> ReferencedEvents(const CElement& eventRef)
{
    void* elements = nullptr;
    int32_t count = 0;
    // A missing or empty array gives an empty list, so such a reference expands to nothing.
    if (!eventRef.GetArray(NAttributeName::eventref::k_referenceeventarray.AsKey(), &elements, &count,
                           kLogicLocalOnly, nullptr) ||
        !elements || count <= 0)
        return {};
    const ELEMENTREF* first = static_cast<const ELEMENTREF*>(elements);
    return TVector<ELEMENTREF>(first, first + count);
}
} // namespace

CLogicContextData::CLogicContextData(CLogicContext* context, CPresentation* presentation)
    : m_Presentation(presentation), m_Context(context)
{
    // Reused by every outermost match, so the room is taken once rather than for each event.
    m_Matches.reserve(kMatchReserve);
}

// The pointer is null if the context went first or never adopted this data; otherwise the context
// must drop its entry before the object is gone.
CLogicContextData::~CLogicContextData()
{
    if (m_Context)
        m_Context->Forget(this);
}

uint32_t CLogicContextData::GetKey() const { return kLogicContextKey; }

// Filing a rule twice has no effect. The target and name read here are stored with it, because the
// listener can only be removed under the key it was added with, whatever the element says later.
void CLogicContextData::File(const CElement& rule)
{
    const ELEMENTREF reference = rule.GetId();
    if (IsFiled(reference))
        return;
    const SFiling filing{GetEventTarget(&rule), CEventRegistrar::NameKey(GetEventName(&rule).c_str())};
    // No record is needed, as nothing is called through the registrar here: the rule's reference
    // travels as listener data and MatchRules reads it back.
    m_Rules.AddListener(filing.m_Target, filing.m_NameKey, nullptr, intptr_t(reference));
    m_Filed.emplace(reference, filing);
}

// A rule that is not filed here is ignored; OnRuleDeleted relies on this, as it asks every
// presentation's data.
void CLogicContextData::Unfile(const ELEMENTREF& rule)
{
    const auto found = m_Filed.find(rule);
    if (found == m_Filed.end())
        return;
    // Copied out, since the erase below ends the life of the map entry.
    const SFiling filing = found->second;
    m_Filed.erase(found);
    m_Rules.RemoveListener(filing.m_Target, filing.m_NameKey, nullptr, intptr_t(rule));
}

// Tells how many rules in a row led to this event. One that no rule raised in this focus bracket
// counts as 0.
int32_t CLogicContextData::DepthOf(const ELEMENTREF& event) const
{
    const auto found = m_ChainDepth.find(event);
    return found == m_ChainDepth.end() ? 0 : found->second;
}

void CLogicContextData::NoteDepth(const ELEMENTREF& event, int32_t depth)
{
    int32_t& noted = m_ChainDepth[event];
    // The longest chain wins: an event noted at 3 and then reached again at 1 stays at 3, so a
    // short path cannot hide a cycle.
    noted = std::max(noted, depth);
}

// Without this, depths would add up over separate brackets and ordinary repeated events would look
// like a cycle. The cycle message may appear again afterwards too.
void CLogicContextData::EndBracket()
{
    m_ChainDepth.clear();
    m_CycleReported = false;
}

// The trigger and the notifications hold this object's address, so it must stay in place until
// both are withdrawn.
CEventTraverserBridge::CEventTraverserBridge(CKernel* kernel, CLogicContext* context)
    : m_Kernel(kernel), m_Context(context), m_Trigger{&CEventTraverserBridge::OnEvent, this, kPriority}
{
    for (const int32_t kind : kLogicNotifications)
        kernel->AddNotify(kind, &CEventTraverserBridge::OnPresentationEvent, this, -1);
}

CEventTraverserBridge::~CEventTraverserBridge()
{
    for (const int32_t kind : kLogicNotifications)
        m_Kernel->RemoveNotify(kind, &CEventTraverserBridge::OnPresentationEvent, this, -1);
}

// Returns true whether or not a rule fired or an event was given.
bool CEventTraverserBridge::OnEvent(const ELEMENTREF* event, void* userData)
{
    if (event)
        static_cast<CEventTraverserBridge*>(userData)->m_Context->MatchEvent(*event);
    return true;
}

void CEventTraverserBridge::OnPresentationEvent(int32_t kind, void* data, void* userData)
{
    auto* bridge = static_cast<CEventTraverserBridge*>(userData);
    auto* presentation = static_cast<CPresentation*>(data);
    // The focus stack accepts null, so a focus notification can arrive without a presentation.
    if (!presentation)
        return;
    switch (kind)
    {
    case CKernel::NOTIFY_PRESENTATION_ADDED:
        bridge->SetUp(presentation);
        break;
    case CKernel::NOTIFY_PRESENTATION_REMOVED:
        bridge->TakeDown(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_PUSHED:
    case CKernel::NOTIFY_FOCUS_POPPING:
        bridge->m_Context->OnFocus(kind, presentation);
        break;
    default:
        break;
    }
}

// Gives the presentation its data once and its trigger once, however often it is added.
void CEventTraverserBridge::SetUp(CPresentation* presentation)
{
    // A presentation added again keeps its data and its rules.
    CLogicContextData* data = m_Context->FindData(presentation);
    if (!data)
    {
        data = VRCreateSized<CLogicContextData>("CLogicContextData",
                                                "Vireo::CEventTraverserBridge::OnPresentationEvent", __LINE__,
                                                m_Context, presentation);
        if (!data)
            return;
        if (!presentation->AddData(data))
        {
            // The presentation refused the data and the context has not adopted it, so the
            // destructor must not ask the context to forget it.
            data->m_Context = nullptr;
            data->~CLogicContextData();
            VRDeleteSized(data);
            return;
        }
        m_Context->Adopt(data);
    }
    // A presentation listed twice is announced twice; a second trigger would match each event
    // twice.
    if (data->m_TriggerAdded)
        return;
    presentation->GetEventProcessor()->AddTriggers(0, &m_Trigger);
    data->m_TriggerAdded = true;
}

// Only the trigger goes. The data stays with the presentation for a later SetUp, and rules leave
// through OnRuleDeleted when their elements are deleted.
void CEventTraverserBridge::TakeDown(CPresentation* presentation)
{
    CLogicContextData* data = m_Context->FindData(presentation);
    if (!data || !data->m_TriggerAdded)
        return;
    presentation->GetEventProcessor()->RemoveTriggers(0, &m_Trigger);
    data->m_TriggerAdded = false;
}

CLogicContext::CLogicContext(CKernel* kernel)
    : m_Kernel(kernel), m_Heap(&kernel->GetElementHub()->GetVariantHeap())
{
    const CElementCreationTriggers record{&CLogicContext::OnRuleCreated, &CLogicContext::OnRuleDeleted, this};
    m_CreationTriggers = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CLogicContext::CLogicContext", __LINE__, record);
    // Asks the hub to report only elements of the logic event class, both when created and when
    // deleted.
    if (m_CreationTriggers)
        kernel->GetElementHub()->RegisterCreationTrigger(&kLogicEventClassKey, m_CreationTriggers);
    m_Bridge = VRCreate<CEventTraverserBridge>("CEventTraverserBridge", "Vireo::CLogicContext::CLogicContext",
                                               __LINE__, kernel, this);
    // One map serves all raised events; Raise overwrites its target and name each time.
    m_Template = VRCreateSized<CAttributeMapEventRef>(
        "CAttributeMapEventRef", "Vireo::CLogicContext::CLogicContext", __LINE__, m_Heap);
    m_Expanding.reserve(16);
}

CLogicContext::~CLogicContext()
{
    // No presentation may call a matcher that is gone.
    for (CLogicContextData* data : m_Data)
    {
        if (m_Bridge && data->m_TriggerAdded)
            data->m_Presentation->GetEventProcessor()->RemoveTriggers(0, m_Bridge->GetTrigger());
        data->m_TriggerAdded = false;
        // The presentations keep their data objects, so these are not freed here; they are only
        // cut loose, and their destructors will not call back into this context.
        data->m_Context = nullptr;
    }
    m_Data.clear();
    if (m_Template)
    {
        m_Template->~CAttributeMap();
        VRDeleteSized(m_Template);
    }
    // Must follow the loop above, because the triggers taken out there are part of the bridge.
    VRDestroy(m_Bridge);
    // The hub holds the record's address, so it is unregistered before it is freed.
    if (m_CreationTriggers)
        m_Kernel->GetElementHub()->UnregisterCreationTrigger(&kLogicEventClassKey, m_CreationTriggers);
    VRDestroy(m_CreationTriggers);
}

CLogicContextData* CLogicContext::FindData(const CPresentation* presentation) const
{
    return m_Data.Find(presentation);
}

// Follows the kernel's focus stack itself: after a pop the focus is the
// presentation below, not the one popped.
CPresentation* CLogicContext::GetFocusedPresentation() { return m_Data.Focus(m_Kernel->GetFocus()); }

CLogicContextData* CLogicContext::GetFocusedData() { return m_Data.FocusedData(m_Kernel->GetFocus()); }

void CLogicContext::OnFocus(int32_t kind, CPresentation* presentation)
{
    // Chains are counted per focus bracket.
    if (CLogicContextData* data = FindData(presentation))
        data->EndBracket();
    // A push is reported after it has happened, a pop while the old presentation is still on the
    // kernel's stack. So the pop only resets the focus here, and later lookups ask the kernel for
    // the one below.
    if (kind == CKernel::NOTIFY_FOCUS_PUSHED)
    {
        m_Data.SetFocus(presentation);
        return;
    }
    m_Data.ResetFocus();
}

void CLogicContext::Adopt(CLogicContextData* data) { m_Data.Adopt(data); }

void CLogicContext::Forget(CLogicContextData* data) { m_Data.Forget(data); }

// A rule carries no filing place of its own: it belongs to whichever presentation has the focus,
// so rules must be created inside that presentation's focus bracket.
void CLogicContext::OnRuleCreated(CElement* element, void* userData)
{
    if (!IsLogicEventElement(element))
        return;
    auto* context = static_cast<CLogicContext*>(userData);
    CLogicContextData* data = context->GetFocusedData();
    if (!data)
    {
        // Nowhere to file it: no presentation of this context is being built.
        DebugPrintf("Vireo: logic event \"%s\" created with no presentation in focus is not filed\n",
                    GetEventName(element).c_str());
        return;
    }
    data->File(*element);
}

void CLogicContext::OnRuleDeleted(CElement* element, void* userData)
{
    auto* context = static_cast<CLogicContext*>(userData);
    // Out of whichever presentation filed it, whatever has the focus now.
    for (CLogicContextData* data : context->m_Data)
        data->Unfile(element->GetId());
}

// Where the trigger enters. An event that arrives with no known presentation in focus matches
// nothing.
void CLogicContext::MatchEvent(const ELEMENTREF& event)
{
    if (CLogicContextData* data = GetFocusedData())
        Match(*data, event, 0);
}

// Expands event references recursively until plain events are left, and matches those; other
// elements are ignored.
void CLogicContext::Match(CLogicContextData& data, const ELEMENTREF& reference, int32_t inheritedDepth)
{
    const ELEMENTREF eventRef = reference; // the argument may live in an array we rewrite
    const CElement* event = m_Kernel->GetElementHub()->GetElement(eventRef);
    if (!event)
        return;
    // A referenced event may have no depth of its own. If a reference noted at 2 names such an
    // event, the event counts as 2 as well, so the chain is not lost in the expansion.
    const int32_t depth = std::max(inheritedDepth, data.DepthOf(eventRef));
    if (IsEventRefElement(event))
    {
        // Holds the references on the current path only. A naming B naming A is stopped at the
        // second A, while an event named twice side by side is matched twice.
        if (std::find(m_Expanding.begin(), m_Expanding.end(), eventRef) != m_Expanding.end())
        {
            DebugPrintf("Vireo: event reference %u refers to itself; not expanded again\n",
                        unsigned(eventRef));
            return;
        }
        m_Expanding.push_back(eventRef);
        for (const ELEMENTREF referenced : ReferencedEvents(*event))
            Match(data, referenced, depth);
        m_Expanding.pop_back();
        return;
    }
    if (!IsEventElement(event))
        return;
    MatchRules(data, eventRef, *event, depth);
}

void CLogicContext::MatchRules(CLogicContextData& data, const ELEMENTREF& reference, const CElement& event,
                               int32_t depth)
{
    // Creating the raised events can run foreign triggers; a nested match
    // gathers into a list of its own.
    CEventRegistrar::TListenerList nested;
    CEventRegistrar::TListenerList& matches = data.m_Matching ? nested : data.m_Matches;
    // Only the call that set the flag may clear it; a nested one would otherwise free the shared
    // list while the outer loop still walks it.
    const bool outer = !data.m_Matching;
    data.m_Matching = true;
    matches.clear();
    // The list is a snapshot. A rule filed during the loop waits for the next event, and one
    // deleted meanwhile is still listed but no longer found in the hub.
    data.m_Rules.GetListeners(GetEventTarget(&event), GetEventName(&event).c_str(), matches);

    CElementHub* hub = m_Kernel->GetElementHub();
    for (size_t i = 0; i < matches.size(); ++i)
    {
        // The event may have gone with an earlier rule's side effects.
        const CElement* current = hub->GetElement(reference);
        CElement* rule = hub->GetElement(ELEMENTREF(matches[i].m_Data));
        if (!current || !rule)
            continue;
        if (DoesRuleFire(rule, current))
            Raise(data, *rule, *current, depth);
    }
    matches.clear();
    if (outer)
        data.m_Matching = false;
}

// Queues the rule's results as one event reference carrying the target and name of the event that
// set it off.
void CLogicContext::Raise(CLogicContextData& data, CElement& rule, const CElement& event, int32_t depth)
{
    const int32_t resultDepth = depth + 1;
    // A chain that uses each rule once is at most as long as the number of rules. With two rules,
    // events at depth 0 and 1 raise results at 1 and 2; an event at depth 2 would give 3 and is
    // stopped.
    if (size_t(resultDepth) > data.GetRuleCount())
    {
        // Longer than the rule count: some rule has come round again, and
        // would for ever.
        if (!data.m_CycleReported)
            DebugPrintf("Vireo: logic rules of presentation %d go round a cycle at event \"%s\"; its results "
                        "are not raised\n",
                        data.m_Presentation->GetId(), GetEventName(&event).c_str());
        // Keeps the message to one per focus bracket; EndBracket resets it.
        data.m_CycleReported = true;
        return;
    }
    if (!m_Template)
        return;
    const ELEMENTREF target = GetEventTarget(&event);
    m_Template->SetElementRef(NLogicEvent::k_targetid.AsKey(), &target, true);
    m_Template->SetString(NLogicEvent::k_name.AsKey(), &GetEventName(&event), true);

    // The new event belongs to the rule's owner, not to that of the triggering event.
    CElement* raised =
        m_Kernel->GetElementHub()->CreateElement(&kEventRefClassKey, m_Template, rule.GetOwner());
    if (!raised)
        return;
    const ELEMENTREF* results = nullptr;
    const int32_t count = GetLogicEventResults(&rule, &results);
    // Copied, because the pointer leads to an array that is not ours, while the list is still
    // needed after the new event has been written to. Without results the list is empty.
    const TVector<ELEMENTREF> copied(results, results + (results ? count : 0));
    raised->SetElementRefArray(NAttributeName::eventref::k_referenceeventarray.AsKey(), copied.data(),
                               int32_t(copied.size()));
    // Noted before queueing, so the depth is known when the processor hands the event back to
    // Match. The results are noted as well, in case one is met other than through this reference.
    data.NoteDepth(raised->GetId(), resultDepth);
    for (const ELEMENTREF result : copied)
        data.NoteDepth(result, resultDepth);
    // Queued rather than matched on the spot, so a chain of rules advances through the event
    // processor instead of through recursion here.
    data.m_Presentation->QueueEvent(raised->GetId());
}
} // namespace Vireo
