/*
 * Writes keyframe track values into element attributes and moves elements by their velocity, once
 * per "onUpdate" event, for the presentation the focus notifications last made current. An
 * "animate" event files its tracks under the event's target, and the update evaluates them against
 * the clock of the nearest time context above that target. Velocities arrive through an attribute
 * listener and are applied after the tracks. The tables live in a data object that goes with its
 * presentation, so context and data each clear their link when the other is destroyed. Listeners
 * may run in the middle of an update, so track entries are removed only through the data object's
 * drop methods.
 */
#include "Kernel/VRAnimationTrackContext.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRTimeContext.h"

#include <utility>

namespace Vireo
{
namespace
{
// The constructor and the destructor both loop over this table, so a kind added here is registered
// and removed alike. It also needs a case in OnKernelNotify, whose default ignores it.
constexpr int32_t kAnimateNotifyKinds[] = {
    CKernel::NOTIFY_PRESENTATION_ADDED,
    CKernel::NOTIFY_PRESENTATION_REMOVED,
    CKernel::NOTIFY_FOCUS_PUSHED,
    CKernel::NOTIFY_FOCUS_POPPING,
};
constexpr int32_t kAnimateUpdatePriority = 0x8000;
constexpr int32_t kAnimateEventPriority = 1000;
constexpr int32_t kAnimateSlideChangePriority = 1000;
constexpr int32_t kAnimateEventParam1 = 11;
// Stored in an entry's m_Track to mark it dead during a walk. It shares its value with
// kAnimateAnyTarget, but that one goes only to the registrar, so the two never meet.
constexpr ELEMENTREF kAnimateDroppedTrack = ELEMENTREF(-1);
constexpr ELEMENTREF kAnimateAnyTarget = ELEMENTREF(-1);

const char* const kAnimateOnUpdateName = "onUpdate";
const char* const kAnimateEventName = "animate";
const char* const kAnimateSlideChangeName = "onslidechange";

CAnimationTrackContext* AnimationContextOf(void* userData)
{
    return static_cast<CAnimationTrackContext*>(userData);
}

// The nearest time context above the element: its clock drives the tracks.
const CElement* EnclosingAnimationClock(const CElement* target)
{
    // The search starts at the parent, so a target that is itself a time context runs on the clock
    // outside it and not on its own.
    for (const CElement* element = target->GetParent(); element; element = element->GetParent())
    {
        if (IsTimeContext(element))
            return element;
    }
    return nullptr;
}
CAnimationTrackContextData* AnimationDataOf(const CPresentation* presentation)
{
    // OnFocusPopped hands on whatever GetFocus returns, so null is accepted here and simply leaves
    // no current data.
    if (!presentation)
        return nullptr;
    return static_cast<CAnimationTrackContextData*>(presentation->GetData(CAnimationTrackContextData::kKey));
}
} // namespace

CAnimationTrackContextData::CAnimationTrackContextData(CAnimationTrackContext* context) : m_Context(context)
{
    // Joining the context's live set lets the context purge deleted elements from this object and
    // clear m_Context when it is destroyed first.
    if (m_Context)
        m_Context->Attach(this);
}

CAnimationTrackContextData::~CAnimationTrackContextData()
{
    if (m_Context)
        m_Context->Detach(this);
}

// The table is keyed by target, so finding entries by anything else takes a scan of the whole
// table.
template <class TPredicate> void CAnimationTrackContextData::DropTracks(TPredicate drop)
{
    for (auto it = m_Tracks.begin(); it != m_Tracks.end();)
    {
        if (!drop(it->second))
            ++it;
        else if (m_Walking > 0)
        {
            // Update may hold an iterator to this very entry, and erasing it would leave that
            // iterator dangling. The mark keeps the node in place until PurgeDroppedTracks.
            it->second.m_Track = kAnimateDroppedTrack;
            m_HasDropped = true;
            ++it;
        }
        else
            it = m_Tracks.erase(it);
    }
}

void CAnimationTrackContextData::DropTarget(ELEMENTREF target)
{
    auto [first, last] = m_Tracks.equal_range(target);
    // Leaving early keeps m_HasDropped unset when nothing matched, which spares the purge a
    // pointless scan.
    if (first == last)
        return;
    if (m_Walking == 0)
    {
        m_Tracks.erase(first, last);
        return;
    }
    for (; first != last; ++first)
        first->second.m_Track = kAnimateDroppedTrack;
    m_HasDropped = true;
}

void CAnimationTrackContextData::PurgeDroppedTracks()
{
    // Updates can nest when a listener triggers another one. With two walks open the inner one
    // lowers the count from 2 to 1 and purges nothing; the outer one reaches 0 and erases the
    // marked entries.
    if (m_Walking > 0 || !m_HasDropped)
        return;
    m_HasDropped = false;
    std::erase_if(m_Tracks, [](const auto& entry) { return entry.second.m_Track == kAnimateDroppedTrack; });
}

CAnimationTrackContext::CAnimationTrackContext(CKernel* kernel) : m_Kernel(kernel)
{
    for (const int32_t kind : kAnimateNotifyKinds)
        m_Kernel->AddNotify(kind, &OnKernelNotify, this, -1);

    CElementHub* hub = m_Kernel->GetElementHub();
    m_VelocityListener = VRCreate<CElementAttributeTrigger>(
        "CElementAttributeTrigger", "Vireo::CAnimationTrackContext::CAnimationTrackContext", __LINE__,
        &OnVelocityChanged, this);
    RegisterVelocityTriggers(hub, m_VelocityListener);

    m_UpdateListener = VRCreate<CHandleEventTriggers>("CHandleEventTriggers",
                                                      "Vireo::CAnimationTrackContext::CAnimationTrackContext",
                                                      __LINE__, &OnUpdate, this, kAnimateUpdatePriority);
    m_AnimateListener = VRCreate<CHandleEventTriggers>(
        "CHandleEventTriggers", "Vireo::CAnimationTrackContext::CAnimationTrackContext", __LINE__, &OnAnimate,
        this, kAnimateEventPriority);
    m_SlideChangeListener = VRCreate<CHandleEventTriggers>(
        "CHandleEventTriggers", "Vireo::CAnimationTrackContext::CAnimationTrackContext", __LINE__,
        &OnSlideChange, this, kAnimateSlideChangePriority);

    // The creation callback is null: only deletions matter, and they are heard for all classes
    // because a target can be of any class.
    m_DeletionTrigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CAnimationTrackContext::CAnimationTrackContext", __LINE__,
        nullptr, &OnElementDeleted, this);
    const uint32_t allClasses = CElementHub::kAllClasses;
    if (hub && m_DeletionTrigger)
        hub->RegisterCreationTrigger(&allClasses, m_DeletionTrigger);
}

CAnimationTrackContext::~CAnimationTrackContext()
{
    for (const int32_t kind : kAnimateNotifyKinds)
        m_Kernel->RemoveNotify(kind, &OnKernelNotify, this, -1);
    VRDestroy(m_UpdateListener);
    VRDestroy(m_AnimateListener);
    VRDestroy(m_SlideChangeListener);

    CElementHub* hub = m_Kernel->GetElementHub();
    // The hub must let go of the listener before it is destroyed, or it would keep a pointer to
    // freed memory. The deletion trigger below follows the same order.
    UnregisterVelocityTriggers(hub, m_VelocityListener);
    VRDestroy(m_VelocityListener);
    const uint32_t allClasses = CElementHub::kAllClasses;
    if (hub && m_DeletionTrigger)
        hub->UnregisterCreationTrigger(&allClasses, m_DeletionTrigger);
    VRDestroy(m_DeletionTrigger);

    // Data outlives the context until its presentation goes.
    for (CAnimationTrackContextData* data : m_LiveData)
        data->m_Context = nullptr;
}

void CAnimationTrackContext::Attach(CAnimationTrackContextData* data) { m_LiveData.insert(data); }

void CAnimationTrackContext::Detach(CAnimationTrackContextData* data)
{
    m_LiveData.erase(data);
    // Data goes with its presentation.
    if (m_CurrentData == data)
    {
        m_CurrentData = nullptr;
        m_CurrentPresentation = nullptr;
    }
}

void CAnimationTrackContext::OnKernelNotify(int32_t kind, void* presentation, void* context)
{
    CAnimationTrackContext* self = AnimationContextOf(context);
    CPresentation* target = static_cast<CPresentation*>(presentation);
    switch (kind)
    {
    case CKernel::NOTIFY_PRESENTATION_ADDED:
        self->AddContextData(target);
        break;
    case CKernel::NOTIFY_PRESENTATION_REMOVED:
        self->RemoveListeners(target);
        break;
    case CKernel::NOTIFY_FOCUS_PUSHED:
        self->OnFocusPushed(target);
        break;
    case CKernel::NOTIFY_FOCUS_POPPING:
        self->OnFocusPopped(target);
        break;
    default:
        break;
    }
}

void CAnimationTrackContext::AddContextData(CPresentation* presentation)
{
    if (!presentation)
        return;
    auto* data = VRCreateSized<CAnimationTrackContextData>(
        "CAnimationTrackContextData", "Vireo::CAnimationTrackContext::AddContextData", __LINE__, this);
    if (!data)
        return;
    if (!presentation->AddData(data))
    {
        // The presentation did not take the object, so it is destroyed here. Its destructor
        // detaches it from m_LiveData, which would otherwise keep a dangling pointer.
        data->~CAnimationTrackContextData();
        VRDeleteSized(data);
        return;
    }
    // Starting from the current time keeps the first update from moving elements by the whole time
    // the kernel has already counted.
    data->m_LastUpdateTime = *m_Kernel->GetTime();

    CEventRegistrar* registrar = presentation->GetEventRegistrar();
    if (!registrar)
        return;
    registrar->AddListener(kAnimateAnyTarget, kAnimateOnUpdateName, m_UpdateListener, 0);
    registrar->AddListener(kAnimateAnyTarget, kAnimateEventName, m_AnimateListener, 0);
    registrar->AddListener(kAnimateAnyTarget, kAnimateSlideChangeName, m_SlideChangeListener, 0);
}

// Undoes the three AddListener calls with the same arguments. The data object stays and goes later
// with the presentation.
void CAnimationTrackContext::RemoveListeners(CPresentation* presentation)
{
    CEventRegistrar* registrar = presentation ? presentation->GetEventRegistrar() : nullptr;
    if (!registrar)
        return;
    registrar->RemoveListener(kAnimateAnyTarget, kAnimateOnUpdateName, m_UpdateListener, 0);
    registrar->RemoveListener(kAnimateAnyTarget, kAnimateEventName, m_AnimateListener, 0);
    registrar->RemoveListener(kAnimateAnyTarget, kAnimateSlideChangeName, m_SlideChangeListener, 0);
}

void CAnimationTrackContext::OnFocusPushed(CPresentation* presentation)
{
    // The data is looked up once here and cached; for a presentation without data it is null, and
    // the handlers that use it then do nothing.
    m_CurrentPresentation = presentation;
    m_CurrentData = AnimationDataOf(presentation);
}

void CAnimationTrackContext::OnFocusPopped(CPresentation* /*presentation*/)
{
    // Sent before the pop: the focus is still the presentation being popped.
    m_CurrentData = nullptr;
    m_CurrentPresentation = m_Kernel->GetFocus();
    m_CurrentData = AnimationDataOf(m_CurrentPresentation);
}

bool CAnimationTrackContext::OnUpdate(const ELEMENTREF* /*event*/, void* context, intptr_t /*listenerData*/)
{
    AnimationContextOf(context)->Update();
    return true;
}

// Runs the tracks first and the velocities second. A track past its last key is not removed: it
// keeps writing its last value until its entry is dropped by a slide change or by the deletion of
// its target or track.
void CAnimationTrackContext::Update()
{
    // The pointer is read once, so the walk counter is raised and lowered on the same object even
    // if a listener changes the focus meanwhile.
    CAnimationTrackContextData* data = m_CurrentData;
    if (!data)
        return;
    const CElementHub* hub = m_Kernel->GetElementHub();

    // Writes reach listeners that may start, stop or delete anything: the
    // walk only marks what goes, and looks elements up afresh each time.
    ++data->m_Walking;
    auto& tracks = data->m_Tracks;
    for (auto it = tracks.begin(); it != tracks.end();)
    {
        const ELEMENTREF key = it->first;
        CElement* target = hub->GetElement(key);
        if (!target || !IsGlobalActive(target))
        {
            // Jumps over the remaining entries of this target. They stay in the table and play
            // again once the target is active.
            it = tracks.upper_bound(key);
            continue;
        }
        const CElement* clock = EnclosingAnimationClock(target);
        uint32_t time = 0;
        // Without a clock, or when the clock has no time value, the entries are skipped and not
        // evaluated at time 0. One reading serves all entries of the target, so its components
        // stay in step.
        const bool timed = clock && clock->GetLong(NTimeContextIndex::kTime, &time, 1, nullptr);
        for (; it != tracks.end() && it->first == key; ++it)
        {
            STrackData& entry = it->second;
            if (!timed || entry.m_Track == kAnimateDroppedTrack)
                continue;
            const CElement* track = hub->GetElement(entry.m_Track);
            // The write for the previous entry may have deleted the target, so the pointer from
            // the outer loop cannot be reused.
            target = hub->GetElement(key);
            if (!track || !target)
                continue;
            // The clock is read as unsigned but key times are signed: 0xFFFFFFFF becomes -1, which
            // lies before a first key at 0 and so gives the first value.
            const int32_t localTime = int32_t(time);
            float value = 0.0f;
            if (EvaluateAnimationTrack(track, &localTime, &value))
                ApplyTrackValue(target, entry.m_Attribute, entry.m_Component, value);
        }
    }
    // The count must drop before the purge, which does nothing while a walk is still open.
    --data->m_Walking;
    data->PurgeDroppedTracks();

    const int32_t now = *m_Kernel->GetTime();
    if (!data->m_Velocities.empty())
    {
        // The difference is taken in 64 bits and then cut to 32, so a clock that wraps still gives
        // a small step: from 2147483647 to -2147483648 the difference is -4294967295, which
        // becomes 1.
        const int32_t elapsed = int32_t(int64_t(now) - int64_t(data->m_LastUpdateTime));
        // Moving an element can change the table through its listeners.
        TVector<std::pair<ELEMENTREF, uint32_t>> moving;
        // An element with both velocities yields two pairs, one per attribute.
        for (const auto& [element, indices] : data->m_Velocities)
        {
            for (const uint32_t index : indices)
                moving.emplace_back(element, index);
        }
        for (const auto& [reference, index] : moving)
        {
            // The list holds references and not pointers, so an element deleted by an earlier move
            // is found missing here and skipped.
            CElement* element = hub->GetElement(reference);
            if (element && IsGlobalActive(element))
                ApplyVelocity(element, &index, elapsed);
        }
    }
    // Stored even when nothing moves, so a velocity set later counts only from the latest update
    // and not from the last movement.
    data->m_LastUpdateTime = now;
}

bool CAnimationTrackContext::OnAnimate(const ELEMENTREF* event, void* context, intptr_t /*listenerData*/)
{
    CAnimationTrackContext* self = AnimationContextOf(context);
    const CElement* element = event ? self->m_Kernel->GetElement(*event) : nullptr;
    if (!element || GetEventName(element) != kAnimateEventName)
        return true;
    const ELEMENTREF target = GetEventTarget(element);
    TString property;
    element->GetString(kAnimateEventParam1, &property, 1, nullptr);
    self->AddTracks(property, element, &target);
    return true;
}

// Files one entry per track under the target, with the array position as component: three tracks
// give components 0, 1 and 2 of the same attribute. Nothing is added without current data, an
// event and an existing target.
void CAnimationTrackContext::AddTracks(const TString& property, const CElement* event,
                                       const ELEMENTREF* target)
{
    CAnimationTrackContextData* data = m_CurrentData;
    const CElement* element = target ? m_Kernel->GetElementHub()->GetElement(*target) : nullptr;
    if (!data || !event || !element)
        return;
    const SAttributeMapId id(property);
    void* tracks = nullptr;
    int32_t count = 0;
    // By name: declared on "animateevent", a plain event may carry it as well.
    const int32_t tracksArray = NAttributeName::animateevent::k_tracksarray.AsKey();
    if (!event->GetArray(tracksArray, &tracks, &count, 1, nullptr) || !tracks || count <= 0)
        return;
    const int32_t index = element->GetAttributeIndex(id.AsKey());
    // One field can hold both kinds because the attribute map reads non-negative numbers as slot
    // indices and negative ones as name ids.
    const int32_t attribute = index >= 0 ? index : id.AsKey();
    const ELEMENTREF* references = static_cast<const ELEMENTREF*>(tracks);
    // Entries already running for the same property are kept. Equal keys stay in insertion order,
    // so the later animation is written last and wins. Inserting also leaves the iterator of a
    // running walk valid.
    for (int32_t i = 0; i < count; ++i)
        data->m_Tracks.emplace(*target, STrackData{i, attribute, references[i]});
}

bool CAnimationTrackContext::OnSlideChange(const ELEMENTREF* event, void* context, intptr_t /*listenerData*/)
{
    CAnimationTrackContext* self = AnimationContextOf(context);
    const CElement* element = event ? self->m_Kernel->GetElement(*event) : nullptr;
    if (!element)
        return true;
    const ELEMENTREF target = GetEventTarget(element);
    self->StopTracks(&target);
    return true;
}

// The element's own entries are left alone; only its children are dropped, then theirs by
// recursion. It halts below a nested time context because the elements there run on that context's
// clock.
void CAnimationTrackContext::StopTracks(const ELEMENTREF* reference)
{
    CAnimationTrackContextData* data = m_CurrentData;
    const CElement* element = reference ? m_Kernel->GetElementHub()->GetElement(*reference) : nullptr;
    if (!data || !element)
        return;
    for (CElement::CChildIterator it(element); it.Current();)
    {
        const CElement* child = it.Next();
        const ELEMENTREF childReference = child->GetId();
        data->DropTarget(childReference);
        if (!IsTimeContext(child))
            StopTracks(&childReference);
    }
}

// Keeps the velocity table down to non-zero attributes: a non-zero value adds the attribute to the
// element's set, a zero value takes it out.
void CAnimationTrackContext::OnVelocityChanged(CElement* element, const uint32_t* attributeIndex,
                                               void* context)
{
    CAnimationTrackContextData* data = AnimationContextOf(context)->m_CurrentData;
    if (!data || !element || !attributeIndex)
        return;
    const ELEMENTREF reference = element->GetId();
    if (HasNonZeroVelocity(element, attributeIndex))
    {
        data->m_Velocities[reference].insert(*attributeIndex);
        return;
    }
    const auto entry = data->m_Velocities.find(reference);
    if (entry == data->m_Velocities.end())
        return;
    entry->second.erase(*attributeIndex);
    // Removing the empty set lets Update skip the velocity pass by testing the table for
    // emptiness.
    if (entry->second.empty())
        data->m_Velocities.erase(entry);
}

void CAnimationTrackContext::OnElementDeleted(CElement* element, void* context)
{
    AnimationContextOf(context)->Forget(element);
}

// A deleted element leaves every table: as a target, as a track and as a
// moving element.
void CAnimationTrackContext::Forget(const CElement* element)
{
    const ELEMENTREF reference = element->GetId();
    // Only an animation track can appear as m_Track, so other deletions are spared the full scan
    // in DropTracks.
    const bool isTrack = element->GetClassRecord()->key == NClassName::k_animationtrack;
    for (CAnimationTrackContextData* data : m_LiveData)
    {
        // Velocities can be erased at once, even in the middle of an update, because Update moves
        // elements from its own list and not from this table.
        data->m_Velocities.erase(reference);
        data->DropTarget(reference);
        if (isTrack)
            data->DropTracks([reference](const STrackData& entry) { return entry.m_Track == reference; });
    }
}
} // namespace Vireo
