/*
 * Applies attribute, slide and time events to elements and rebuilds the focused presentation's
 * element list on update. The context registers node-state triggers with the hub and creates a
 * bridge, which is notified when presentations are added or removed and when the focus moves. For
 * an added presentation the bridge hooks in a processor trigger and a set of listeners, and for a
 * removed one it unhooks them. The trigger queues follow-up events; the listeners change
 * attributes, time contexts or the scene graph. Follow-ups and rebuilds go to the presentation the
 * context holds as focused, so Focus must keep up with the kernel.
 */
#include "Kernel/VRSceneGraphContext.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRTimeContext.h"

#include <cmath>
#include <cstring>

namespace Vireo
{
namespace
{
namespace NSceneEvent = NAttributeName::event;
// GetKey and Focus must use the same key, or the data attached in SetUp would not be found again.
constexpr uint32_t kSceneGraphContextKey = SAttributeMapId("SceneGraphContext");
// The bridge's constructor and destructor both loop over this list, so a kind added here is also
// removed; it needs a case in OnPresentationEvent as well.
constexpr int32_t kSceneGraphNotifications[] = {CKernel::NOTIFY_PRESENTATION_ADDED,
                                                CKernel::NOTIFY_PRESENTATION_REMOVED,
                                                CKernel::NOTIFY_FOCUS_PUSHED, CKernel::NOTIFY_FOCUS_POPPING};
constexpr int32_t kSceneGraphPriority = 0x3FFFFFFF;

// The writes that invalidate cached node state, as (class, attribute index).
struct SNodeStateInput
{
    uint32_t m_Class;
    uint32_t m_Index;
};
constexpr SNodeStateInput kNodeStateInputs[] = {
    {NClassName::k_asset, 0},       {NClassName::k_asset, 1}, {NClassName::k_transparent, 7},
    {NClassName::k_transparent, 8}, {NClassName::k_node, 17}, {NClassName::k_node, 11},
    {NClassName::k_node, 13},       {NClassName::k_node, 9},
};
// One record serves all the inputs above. It is registered and removed by address, so it has to
// outlive the registrations.
CElementAttributeTrigger g_NodeStateListener{&OnNodeAttributeChangedTrigger, nullptr};

TString SceneEventParam1(const CElement* event)
{
    TString text;
    event->GetString(NSceneEvent::k_param1.AsKey(), &text, -1, nullptr);
    return text;
}

// Gives 0 when the event has no such value. Only the lowest-addressed byte is looked at: on a
// little-endian machine a 32-bit 1 reads as 1, but 256 reads as 0.
uint8_t SceneEventParam2FirstByte(const CElement* event)
{
    const auto* value =
        static_cast<const uint8_t*>(event->GetValuePtr(NSceneEvent::k_param2.AsKey(), nullptr, -1));
    return value ? *value : 0;
}

// Seconds to whole milliseconds, toward zero, kept within 32 bits.
int32_t SecondsToMilliseconds(float seconds)
{
    // Worked in double because float cannot hold 2147483647 exactly. 2.5 gives 2500, and 3000000
    // seconds, or 3e9 ms, is held at INT32_MAX.
    const double milliseconds = std::trunc(double(seconds) * 1000.0);
    // Only NaN differs from itself. It has to be caught before the cast, since it passes both
    // range tests and converting it to an integer is undefined.
    if (!(milliseconds == milliseconds))
        return 0;
    if (milliseconds >= 2147483647.0)
        return INT32_MAX;
    if (milliseconds <= -2147483648.0)
        return INT32_MIN;
    return int32_t(milliseconds);
}
} // namespace

uint32_t CSceneGraphContextData::GetKey() const { return kSceneGraphContextKey; }

// The user data is null because this static record belongs to no single bridge; OnSet gets its
// bridge from the listener data given in SetUp.
CHandleEventTriggers CSceneGraphTraverserBridge::s_SetListener{&CSceneGraphTraverserBridge::OnSet, nullptr,
                                                               kSceneGraphPriority};

CSceneGraphContext::CSceneGraphContext(CKernel* kernel) : m_Kernel(kernel)
{
    CElementHub* hub = kernel->GetElementHub();
    for (const SNodeStateInput& input : kNodeStateInputs)
        hub->RegisterTrigger(&input.m_Class, &input.m_Index, &g_NodeStateListener);
    m_Bridge = VRCreate<CSceneGraphTraverserBridge>("CSceneGraphTraverserBridge",
                                                    "Vireo::CSceneGraphContext::CSceneGraphContext", __LINE__,
                                                    kernel, this);
}

CSceneGraphContext::~CSceneGraphContext()
{
    // The bridge goes first: its notifications call back into this context, and its destructor
    // stops them. The hub is still needed afterwards to remove the triggers, so the kernel and its
    // hub must outlive the context.
    VRDestroy(m_Bridge);
    m_Bridge = nullptr;
    CElementHub* hub = m_Kernel->GetElementHub();
    for (const SNodeStateInput& input : kNodeStateInputs)
        hub->RemoveAttributeListener(&input.m_Class, &input.m_Index, &g_NodeStateListener);
}

// Null means that nothing has the focus. The data pointer is looked up here and then kept, so it
// is as current as the last call. The cast relies on no other data class using this key.
void CSceneGraphContext::Focus(CPresentation* presentation)
{
    m_FocusedPresentation = presentation;
    m_FocusedData = presentation
                        ? static_cast<CSceneGraphContextData*>(presentation->GetData(kSceneGraphContextKey))
                        : nullptr;
}

CSceneGraphTraverserBridge::CSceneGraphTraverserBridge(CKernel* kernel, CSceneGraphContext* context)
    : m_Kernel(kernel), m_Context(context)
{
    const char* method = "Vireo::CSceneGraphTraverserBridge::CSceneGraphTraverserBridge";
    m_ProcessorTrigger = VRCreate<CEventProcessorTriggers>(
        "CEventProcessorTriggers", method, __LINE__,
        CEventProcessorTriggers{&CSceneGraphTraverserBridge::OnSetWatch, this, 0x3FFFFFFE});
    // The listener records are made once per bridge and shared by the presentations it sets up.
    // They carry the bridge as user data, unlike s_SetListener.
    const auto makeListener = [&](auto callback, int32_t priority) {
        return VRCreate<CHandleEventTriggers>("CHandleEventTriggers", method, __LINE__,
                                              CHandleEventTriggers{callback, this, priority});
    };
    m_SlideChange = makeListener(&CSceneGraphTraverserBridge::OnRestart, kSceneGraphPriority);
    m_Play = makeListener(&CSceneGraphTraverserBridge::OnPlay, kSceneGraphPriority);
    m_Pause = makeListener(&CSceneGraphTraverserBridge::OnPause, kSceneGraphPriority);
    m_GoToTime = makeListener(&CSceneGraphTraverserBridge::OnGoToTime, kSceneGraphPriority);
    // Priority 1: the rebuild runs before the other listeners of "onUpdate".
    m_Update = makeListener(&CSceneGraphTraverserBridge::OnUpdate, 1);
    for (const int32_t kind : kSceneGraphNotifications)
        kernel->AddNotify(kind, &CSceneGraphTraverserBridge::OnPresentationEvent, this, -1);
}

CSceneGraphTraverserBridge::~CSceneGraphTraverserBridge()
{
    // Notifications stop before the records are destroyed, so that a late SetUp or TakeDown cannot
    // use a freed record.
    for (const int32_t kind : kSceneGraphNotifications)
        m_Kernel->RemoveNotify(kind, &CSceneGraphTraverserBridge::OnPresentationEvent, this, -1);
    VRDestroy(m_ProcessorTrigger);
    for (CHandleEventTriggers* record : {m_SlideChange, m_Play, m_Pause, m_GoToTime, m_Update})
        VRDestroy(record);
}

void CSceneGraphTraverserBridge::OnPresentationEvent(int32_t kind, void* data, void* userData)
{
    auto* bridge = static_cast<CSceneGraphTraverserBridge*>(userData);
    auto* presentation = static_cast<CPresentation*>(data);
    // The cases below rely on a presentation being given, so a notification without one is
    // ignored, focus changes included.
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
        bridge->m_Context->Focus(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_POPPING:
        // The presentation passed in is the one named by the notification, not the next to have
        // focus, so the new focus is read from the kernel. The old data pointer is dropped before
        // that.
        bridge->m_Context->m_FocusedData = nullptr;
        bridge->m_Context->Focus(bridge->m_Kernel->GetFocus());
        break;
    default:
        break;
    }
}

// Target -1 is used for each listener, so the handlers find the element concerned from the event
// itself. Each name, record and listener value added here has to be matched in TakeDown.
void CSceneGraphTraverserBridge::SetUp(CPresentation* presentation)
{
    if (m_ProcessorTrigger)
        presentation->GetEventProcessor()->AddTriggers(0, m_ProcessorTrigger);
    CEventRegistrar* registrar = presentation->GetEventRegistrar();
    const ELEMENTREF anyTarget = ELEMENTREF(-1);
    const intptr_t self = reinterpret_cast<intptr_t>(this);
    registrar->AddListener(anyTarget, "set", &s_SetListener, self);
    registrar->AddListener(anyTarget, "setbatch", &s_SetListener, self);
    registrar->AddListener(anyTarget, "onslidechange", m_SlideChange, 0);
    registrar->AddListener(anyTarget, "play", m_Play, 0);
    registrar->AddListener(anyTarget, "pause", m_Pause, 0);
    registrar->AddListener(anyTarget, "gototime", m_GoToTime, 0);
    registrar->AddListener(anyTarget, "onUpdate", m_Update, 0);
    auto* data = VRCreateSized<CSceneGraphContextData>(
        "CSceneGraphContextData", "Vireo::CSceneGraphTraverserBridge::OnPresentationEvent", __LINE__);
    // AddData fails when all 31 slots are in use. Ownership has then not passed on, so the object
    // is destroyed and its memory freed here, in two steps because it came from a sized
    // allocation.
    if (data && !presentation->AddData(data))
    {
        data->~CSceneGraphContextData();
        VRDeleteSized(data);
    }
}

// Reverses the hooks of SetUp. The context data is left attached, because the presentation
// destroys it with itself.
void CSceneGraphTraverserBridge::TakeDown(CPresentation* presentation)
{
    if (m_ProcessorTrigger)
        presentation->GetEventProcessor()->RemoveTriggers(0, m_ProcessorTrigger);
    CEventRegistrar* registrar = presentation->GetEventRegistrar();
    const ELEMENTREF anyTarget = ELEMENTREF(-1);
    const intptr_t self = reinterpret_cast<intptr_t>(this);
    registrar->RemoveListener(anyTarget, "setbatch", &s_SetListener, self);
    registrar->RemoveListener(anyTarget, "set", &s_SetListener, self);
    registrar->RemoveListener(anyTarget, "onslidechange", m_SlideChange, 0);
    registrar->RemoveListener(anyTarget, "play", m_Play, 0);
    registrar->RemoveListener(anyTarget, "pause", m_Pause, 0);
    registrar->RemoveListener(anyTarget, "gototime", m_GoToTime, 0);
    registrar->RemoveListener(anyTarget, "onUpdate", m_Update, 0);
}

// Null for an event without a target or with one that is gone.
CElement* CSceneGraphTraverserBridge::TargetOf(const ELEMENTREF* event) const
{
    // The reference is resolved first to the event and then to its target, and either may no
    // longer exist.
    const CElement* element = event ? m_Kernel->GetElement(*event) : nullptr;
    return element ? m_Kernel->GetElement(GetEventTarget(element)) : nullptr;
}

// Pre-order: every element of the class "component" itself gets
// "oncomponentactivate"; scenes and others get none but are walked.
void CSceneGraphTraverserBridge::ActivateComponents(CElement* element, CPresentation* presentation)
{
    if (element->GetClassRecord()->key == NClassName::k_component)
        presentation->QueueEvent(m_Kernel->CreateEvent(element->GetId(), "oncomponentactivate", nullptr, -1));
    // The loop header has no step: Next returns the child and moves the iterator on.
    for (CElement::CChildIterator it(element); it.Current();)
        ActivateComponents(it.Next(), presentation);
}

// Looks at set events and queues what should follow from them; the attribute itself is written by
// OnSet. Events go to the focused presentation, and without one nothing is queued. The result is
// false on each path, whether or not something was queued.
bool CSceneGraphTraverserBridge::OnSetWatch(const ELEMENTREF* event, void* userData)
{
    auto* bridge = static_cast<CSceneGraphTraverserBridge*>(userData);
    const CElement* element = bridge->m_Kernel->GetElement(*event);
    CPresentation* presentation = bridge->m_Context->m_FocusedPresentation;
    if (!element || !presentation)
        return false;
    const TString& name = GetEventName(element);
    if (name == "set")
    {
        CElement* target = bridge->TargetOf(event);
        if (!target)
            return false;
        const TString param1 = SceneEventParam1(element);
        if (param1 == "slide")
        {
            // The new slide value is not compared with the old one, so setting the same slide
            // again also queues the event. OnRestart answers it by restarting the target's time
            // context.
            const ELEMENTREF change =
                bridge->m_Kernel->CreateEvent(target->GetId(), "onslidechange", nullptr, -1);
            presentation->QueueEvent(change);
        }
        else if (param1 == "active" && SceneEventParam2FirstByte(element) == 1)
            bridge->ActivateComponents(target, presentation);
        return false;
    }
    // Here any nonzero first byte activates, while a single set needs exactly 1: a value of 2
    // activates in a batch but not alone. A batch that sets "slide" queues no "onslidechange".
    if (name == "setbatch" && SceneEventParam1(element) == "active" &&
        SceneEventParam2FirstByte(element) != 0)
    {
        const ELEMENTREF* targets = nullptr;
        int32_t count = 0;
        if (!GetEventTargetList(element, &targets, &count))
            return false;
        // Copied: the walk creates events, which may move the array's storage.
        const TVector<ELEMENTREF> list(targets, targets + count);
        // Each reference is resolved only when its turn comes, so a target that has gone by then
        // is skipped.
        for (const ELEMENTREF reference : list)
            if (CElement* target = bridge->m_Kernel->GetElement(reference))
                bridge->ActivateComponents(target, presentation);
    }
    return false;
}

// Writes the event's second parameter to the target, under the attribute named by the first. With
// "active" and 1, the target's "active" becomes 1. The bridge comes from the listener data, as the
// record's user data is null. The result is true even when nothing could be written.
bool CSceneGraphTraverserBridge::OnSet(const ELEMENTREF* event, void*, intptr_t listenerData)
{
    auto* bridge = reinterpret_cast<CSceneGraphTraverserBridge*>(listenerData);
    const CElement* element = bridge->m_Kernel->GetElement(*event);
    if (!element)
        return true;
    const TString& name = GetEventName(element);
    // The name is turned into an id at run time, so events can set any attribute by name, with no
    // table of known ones here.
    const int32_t attribute = SAttributeMapId(SceneEventParam1(element)).AsKey();
    const int32_t value = NSceneEvent::k_param2.AsKey();
    if (name == "set")
    {
        if (CElement* target = bridge->TargetOf(event))
            target->CopyAttribute(attribute, value, *element);
        return true;
    }
    if (name == "setbatch")
    {
        const ELEMENTREF* targets = nullptr;
        int32_t count = 0;
        if (!GetEventTargetList(element, &targets, &count))
            return true;
        // The loop runs over its own copy and so does not depend on the event's storage while
        // attributes are being written.
        const TVector<ELEMENTREF> list(targets, targets + count);
        for (const ELEMENTREF reference : list)
            if (CElement* target = bridge->m_Kernel->GetElement(reference))
                target->CopyAttribute(attribute, value, *element);
    }
    return true;
}

// Handles "onslidechange", including the ones OnSetWatch queues, so a change of slide starts the
// target's time afresh.
bool CSceneGraphTraverserBridge::OnRestart(const ELEMENTREF* event, void* userData, intptr_t)
{
    if (CElement* target = static_cast<CSceneGraphTraverserBridge*>(userData)->TargetOf(event))
        RestartTimeContext(target);
    return true;
}

// Resumes the target's time context; like the pause and restart handlers, it does nothing when the
// target is gone.
bool CSceneGraphTraverserBridge::OnPlay(const ELEMENTREF* event, void* userData, intptr_t)
{
    if (CElement* target = static_cast<CSceneGraphTraverserBridge*>(userData)->TargetOf(event))
        ResumeTimeContext(target);
    return true;
}

bool CSceneGraphTraverserBridge::OnPause(const ELEMENTREF* event, void* userData, intptr_t)
{
    if (CElement* target = static_cast<CSceneGraphTraverserBridge*>(userData)->TargetOf(event))
        PauseTimeContext(target);
    return true;
}

bool CSceneGraphTraverserBridge::OnGoToTime(const ELEMENTREF* event, void* userData, intptr_t)
{
    auto* bridge = static_cast<CSceneGraphTraverserBridge*>(userData);
    CElement* target = bridge->TargetOf(event);
    if (!target)
        return true;
    float seconds = 0.0f;
    // The event needs no null check here: TargetOf found a target, which it can do only through a
    // live event. Seconds stays 0 if no time is written.
    bridge->m_Kernel->GetElement(*event)->GetFloat(NSceneEvent::k_time.AsKey(), &seconds, -1, nullptr);
    // A time of 1.5 becomes 1500; out-of-range values are clamped and NaN becomes 0.
    const int32_t milliseconds = SecondsToMilliseconds(seconds);
    SetTimeContextTime(target, &milliseconds);
    return true;
}

// Ignores the event and rebuilds the focused presentation, whichever presentation the event came
// through.
bool CSceneGraphTraverserBridge::OnUpdate(const ELEMENTREF*, void* userData, intptr_t)
{
    auto* bridge = static_cast<CSceneGraphTraverserBridge*>(userData);
    CPresentation* presentation = bridge->m_Context->m_FocusedPresentation;
    if (!presentation)
        return true;
    CSceneGraph* sceneGraph = presentation->GetSceneGraph();
    // The time is set first because Rebuild collects the live elements at the time stored in the
    // list; the other order would use the previous update's time.
    sceneGraph->SetTime(*bridge->m_Kernel->GetTime());
    sceneGraph->Rebuild();
    return true;
}
} // namespace Vireo
