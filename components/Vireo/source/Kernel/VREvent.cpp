/*
 * Reads and writes the attributes of event elements and creates such elements through the hub.
 * Each getter asks for the event's own value and falls back to a fixed default when there is none,
 * so callers need no separate test for a missing attribute. The three class tests accept null, but
 * the other functions use the event or hub pointer unchecked. Events created here belong to the
 * hub and are deleted through it by reference.
 */
#include "Kernel/VREvent.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

namespace Vireo
{
namespace
{
// Addressed by key: on every event class the key resolves to the fixed
// index, and on anything else it cannot land in an unrelated slot.
namespace NEvent = NAttributeName::event;
constexpr int32_t kLocalOnly = -1;

// The fallbacks are at namespace scope because GetEventName and EventReference return references,
// which must stay valid when the event holds no value.
const TString g_NoEventName;
const ELEMENTREF g_NoElement = ELEMENTREF(-1);

bool EventFlag(const CElement* event, int32_t key, bool defaultValue)
{
    // A stored byte counts as true when it is not 0; the default applies when GetByte reports no
    // value, not when the value is 0.
    uint8_t value = 0;
    return event->GetByte(key, &value, kLocalOnly, nullptr) ? value != 0 : defaultValue;
}

const ELEMENTREF& EventReference(const CElement* event, int32_t key)
{
    // The pointer carries no type, so the attribute's type is checked before the cast; otherwise a
    // value of another type would be read as a handle. A missing or mistyped value gives -1, which
    // no live element has.
    const void* value = event->GetValuePtr(key, nullptr, kLocalOnly);
    const bool isReference = event->GetAttributeType(key, kLocalOnly) == VT_ELEMENTREF;
    return value && isReference ? *static_cast<const ELEMENTREF*>(value) : g_NoElement;
}
} // namespace

bool IsEventElement(const CElement* element) { return element && element->IsA(NClassBit::event); }

bool IsEventRefElement(const CElement* element) { return element && element->IsA(NClassBit::eventref); }

bool IsLogicEventElement(const CElement* element)
{
    // This compares the class's own bit instead of asking IsA, so a class whose record has a
    // different bit fails even if it derives from logicevent.
    return element && element->GetClassRecord()->classBit == NClassBit::logicevent;
}

const TString& GetEventName(const CElement* event)
{
    // The cast only satisfies the parameter type. The fallback string is shared by all events, so
    // nothing may write through it.
    return *event->GetStringPtr(NEvent::k_name.AsKey(), const_cast<TString*>(&g_NoEventName), kLocalOnly);
}

void SetEventName(CElement* event, const char* name)
{
    // A null name is stored as an empty string, unlike a null class below, which leaves the
    // attribute as it is.
    const TString text(name ? name : "");
    event->SetString(NEvent::k_name.AsKey(), &text);
}

void SetEventClass(CElement* event, const char* eventClass)
{
    if (!eventClass)
        return;
    const TString text(eventClass);
    event->SetString(NEvent::k_class.AsKey(), &text);
}

bool GetEventAutoDelete(const CElement* event)
{
    // An event without the attribute reads as true, so the event processor deletes it after use
    // unless it is told otherwise.
    return EventFlag(event, NEvent::k_autodelete.AsKey(), true);
}

void SetEventAutoDelete(CElement* event, bool autoDelete)
{
    if (autoDelete)
    {
        // True is what a missing value reads as, so the attribute is reset and only false is ever
        // stored here.
        event->ResetAttribute(NEvent::k_autodelete.AsKey(), -1);
        return;
    }
    const BOOLEAN no = 0;
    event->SetBool(NEvent::k_autodelete.AsKey(), &no);
}

const ELEMENTREF& GetEventTarget(const CElement* event)
{
    return EventReference(event, NEvent::k_targetid.AsKey());
}

void SetEventTarget(CElement* event, const ELEMENTREF& target)
{
    event->SetElementRef(NEvent::k_targetid.AsKey(), &target);
}

bool GetEventTargetList(const CElement* event, const ELEMENTREF** first, int32_t* count)
{
    void* elements = nullptr;
    // On failure the caller's first pointer is left untouched, so the result must be checked
    // before it is used.
    if (!event->GetArray(NEvent::k_targetidlist.AsKey(), &elements, count, kLocalOnly, nullptr))
        return false;
    if (first)
        *first = static_cast<const ELEMENTREF*>(elements);
    return true;
}

const ELEMENTREF& GetEventActiveElement(const CElement* event)
{
    return EventReference(event, NEvent::k_activeelementid.AsKey());
}

bool IsEventBubbly(const CElement* event) { return EventFlag(event, NEvent::k_isbubbly.AsKey(), false); }

int32_t GetEventBubbleType(const CElement* event)
{
    uint8_t value = 0;
    if (!event->GetByte(NEvent::k_bubbletype.AsKey(), &value, kLocalOnly, nullptr))
        return 0;
    // The byte is read as signed: a stored 0xFF comes back as -1, where plain widening would give
    // 255.
    return static_cast<int8_t>(value);
}

bool IsEventGlobal(const CElement* event) { return EventFlag(event, NEvent::k_global.AsKey(), false); }

void SetEventGlobal(CElement* event, bool global)
{
    const BOOLEAN value = global ? 1 : 0;
    event->SetBool(NEvent::k_global.AsKey(), &value);
}

CElement* CreateEvent(CElementHub* hub, const ELEMENTREF& target, const char* name, const char* eventClass,
                      int32_t presentation)
{
    const uint32_t key = NClassName::k_event;
    CElement* event = hub->CreateElement(&key, presentation);
    // The hub returns null when it cannot create the element, for example when its handle table is
    // full, so this must be tested before the setters use the event.
    if (!event)
        return nullptr;
    SetEventTarget(event, target);
    SetEventName(event, name);
    SetEventClass(event, eventClass);
    return event;
}

CElement* CreateLogicEvent(CElementHub* hub, const CAttributeMap* templateMap, int32_t presentation)
{
    const uint32_t key = NClassName::k_logicevent;
    return hub->CreateElement(&key, templateMap, presentation);
}

int32_t GetLogicEventResults(const CElement* event, const ELEMENTREF** first)
{
    // With no array the result is 0 and the caller's pointer is not written, so the count has to
    // be looked at first.
    void* elements = nullptr;
    int32_t count = 0;
    if (!event->GetArray(NAttributeName::logicevent::k_resultslist.AsKey(), &elements, &count, kLocalOnly,
                         nullptr))
        return 0;
    if (first)
        *first = static_cast<const ELEMENTREF*>(elements);
    return count;
}

void SetLogicEventResults(CElement* event, const ELEMENTREF* results, int32_t count)
{
    event->SetElementRefArray(NAttributeName::logicevent::k_resultslist.AsKey(), results, count);
}

CElement* CreateElementOfClass(CElementHub* hub, const CAttributeMap* templateMap, int32_t presentation,
                               uint32_t classKey)
{
    return hub->CreateElement(&classKey, templateMap, presentation);
}

bool DeleteElement(CElementHub* hub, const ELEMENTREF& reference) { return hub->DeleteElement(reference); }
} // namespace Vireo
