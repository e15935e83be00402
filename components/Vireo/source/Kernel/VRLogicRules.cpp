/*
 * Decides whether a rule element answers an event by comparing attributes of the two elements.
 * DoesRuleFire checks the texts first, then the typed parameter, and resolves the rule's active
 * element only for a rule that has matched so far. IsSameParameter reads each side into a small
 * view that owns nothing and compares the views at once, so the elements must not change in
 * between.
 */
#include "Kernel/VRLogicRules.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRNodeState.h"

#include <cstring>

namespace Vireo
{
namespace
{
namespace NRuleEvent = NAttributeName::event;

// One side of a parameter comparison.
struct SRuleValue
{
    int32_t m_Type = VT_NONE;
    uint32_t m_Bits = 0;          // values of up to four bytes
    const void* m_Data = nullptr; // wider plain values and array elements
    int32_t m_Bytes = 0;
    const TString* m_Text = nullptr;
};

SRuleValue ReadRuleValue(const CElement* element, int32_t attribute)
{
    SRuleValue value;
    const CAttributeMap* map = element->GetAttributeMap();
    if (!map->HasValue(attribute))
        return value;
    value.m_Type = map->GetAttributeType(attribute);
    if (value.m_Type == VT_STRING)
    {
        value.m_Text = map->GetStringPtr(attribute, nullptr, nullptr);
        return value;
    }
    if (IsArrayType(value.m_Type))
    {
        void* elements = nullptr;
        if (!map->GetArrayBytes(attribute, &elements, &value.m_Bytes))
            value.m_Bytes = 0;
        value.m_Data = elements;
        return value;
    }
    const int32_t width = ValueTypeWidth(value.m_Type);
    const void* stored = map->GetValuePtr(attribute, nullptr, nullptr);
    // A type without a known width keeps zero bytes and a null pointer, so two such values of the
    // same type compare equal.
    if (!stored || width == 0)
        return value;
    // Copying into zeroed bits lets widths mix: on a little-endian target a one-byte 1 equals a
    // four-byte 1.
    if (width <= 4)
        std::memcpy(&value.m_Bits, stored, size_t(width));
    else
    {
        value.m_Data = stored;
        value.m_Bytes = width;
    }
    return value;
}

bool IsBitsValue(const SRuleValue& value)
{
    // An absent value belongs here with bits 0, so it equals a stored integer 0. Integer 1 and
    // float 1.0f differ, because the float's bits are 0x3F800000.
    return value.m_Type == VT_NONE || (ValueTypeWidth(value.m_Type) > 0 && ValueTypeWidth(value.m_Type) <= 4);
}

// Reads as text; absent and non-text values read as the empty text.
const TString& RuleText(const CElement* element, int32_t attribute)
{
    // Static, because the function returns a reference that must outlive the call.
    static const TString s_Empty;
    const TString* text = element->GetAttributeMap()->GetStringPtr(attribute, nullptr, nullptr);
    return text ? *text : s_Empty;
}
} // namespace

bool IsSameParameter(const CElement* first, const CElement* second, int32_t attribute)
{
    const SRuleValue a = ReadRuleValue(first, attribute);
    const SRuleValue b = ReadRuleValue(second, attribute);
    if (IsBitsValue(a) || IsBitsValue(b))
        return IsBitsValue(a) && IsBitsValue(b) && a.m_Bits == b.m_Bits;
    if (a.m_Type != b.m_Type)
        return false;
    // A string whose text pointer is null matches nothing, not even another such string.
    if (a.m_Type == VT_STRING)
        return a.m_Text && b.m_Text && *a.m_Text == *b.m_Text;
    if (a.m_Bytes != b.m_Bytes)
        return false;
    return a.m_Bytes == 0 ||
           (a.m_Data && b.m_Data && std::memcmp(a.m_Data, b.m_Data, size_t(a.m_Bytes)) == 0);
}

bool DoesRuleFire(CElement* rule, const CElement* event)
{
    if (!rule || !event)
        return false;
    if (RuleText(rule, NRuleEvent::k_name.AsKey()) != RuleText(event, NRuleEvent::k_name.AsKey()))
        return false;
    if (RuleText(rule, NRuleEvent::k_param1.AsKey()) != RuleText(event, NRuleEvent::k_param1.AsKey()))
        return false;
    if (!IsSameParameter(rule, event, NRuleEvent::k_param2.AsKey()))
        return false;
    const ELEMENTREF activeElement = GetEventActiveElement(rule);
    if (activeElement == ELEMENTREF(-1))
        return true;
    CElement* active = rule->GetReferencedElement(&activeElement);
    // A reference that resolves to no element blocks the rule; only -1 means no condition.
    return active && IsGlobalActive(active);
}
} // namespace Vireo
