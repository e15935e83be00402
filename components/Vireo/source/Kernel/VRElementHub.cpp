/*
 * Keeps the table of live elements and tells interested code about their creation, deletion and
 * attribute changes. Elements are reached through handles that combine a slot with a generation,
 * so a handle kept after deletion stops resolving. Creation builds the element, gives it a slot
 * and a handle, then runs the triggers; deletion runs the triggers first, then unlinks, retires
 * the slot and destroys. Callbacks may change the trigger and listener tables while these are
 * being walked, so the walks copy or recheck what they use.
 */
#include "Kernel/VRElementHub.h"

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"

#include <algorithm>

namespace Vireo
{
namespace
{
// Handle layout: slot index + 1 in the low bits (never 0, never all ones),
// the slot's generation above.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
// At most 1048574 slots, so the highest low part is 0xFFFFE and no handle can equal the -1
// reference.
constexpr uint32_t kMaxSlots = kIndexMask - 1;
// The remaining 12 bits, so generations run from 0 to 4095.
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

// Slot 4 in generation 2 gives 0x200005.
constexpr ELEMENTREF MakeHandle(uint32_t slot, uint32_t generation)
{
    return (generation << kIndexBits) | (slot + 1);
}
} // namespace

CElementHub::CElementHub() = default;

// Runs no deletion triggers: listeners and triggers are dropped before the elements are destroyed.
CElementHub::~CElementHub()
{
    for (TTriggerDataVector*& bucket : m_Listeners)
    {
        VRDestroy(bucket);
        bucket = nullptr;
    }
    m_CreationTriggers.clear();
    // The elements go before the heap their maps release into.
    for (SHandleSlot& slot : m_Slots)
    {
        // Free slots hold null, which DestroyElement ignores.
        DestroyElement(slot.m_Element);
        slot.m_Element = nullptr;
    }
    m_ElementCount = 0;
}

const STypeInfo2* CElementHub::GetClassInfo(const char* className) const
{
    return m_Heap.FindType(HashAttributeName(className));
}

// Gives the slot of a live element, or -1. For -1 the low part 0xFFFFF yields slot 1048574, which
// is past the largest possible table.
int32_t CElementHub::SlotOf(ELEMENTREF reference) const
{
    // With a low part of 0 this wraps around to a huge number; the next test rejects that case by
    // name.
    const uint32_t slot = (reference & kIndexMask) - 1;
    if ((reference & kIndexMask) == 0 || slot >= m_Slots.size())
        return -1;
    const SHandleSlot& entry = m_Slots[slot];
    if (!entry.m_Element || entry.m_Generation != reference >> kIndexBits)
        return -1;
    return int32_t(slot);
}

CElement* CElementHub::GetElement(const ELEMENTREF& reference) const
{
    const int32_t slot = SlotOf(reference);
    return slot < 0 ? nullptr : m_Slots[size_t(slot)].m_Element;
}

bool CElementHub::ContainsElement(const ELEMENTREF& reference) const { return SlotOf(reference) >= 0; }

// Takes over the element. If the table is full it is destroyed here and the caller gets null.
CElement* CElementHub::Register(CElement* element)
{
    if (!element)
        return nullptr;
    uint32_t slot = 0;
    if (!m_FreeSlots.empty())
    {
        // Freed slots go to the back and are taken from the front, so the one free longest is
        // reused first and its generation advances slowly.
        slot = m_FreeSlots.front();
        m_FreeSlots.pop_front();
    }
    else if (m_Slots.size() < kMaxSlots)
    {
        slot = uint32_t(m_Slots.size());
        m_Slots.push_back({nullptr, 0});
    }
    else
    {
        DestroyElement(element);
        return nullptr;
    }
    m_Slots[slot].m_Element = element;
    // The handle is set before the triggers run, so a callback can already look the element up by
    // its id.
    element->SetId(MakeHandle(slot, m_Slots[slot].m_Generation));
    ++m_ElementCount;
    RunCreationTriggers(element, true);
    return element;
}

CElement* CElementHub::CreateElement(const uint32_t* classKey, const CAttributeMap* templateMap,
                                     int32_t presentation)
{
    const STypeInfo2* record = classKey ? m_Heap.FindType(*classKey) : nullptr;
    if (!record)
        return nullptr;
    // Stands in until Register knows the slot and sets the real handle.
    const ELEMENTREF placeholder = ELEMENTREF(-1);
    CElement* element =
        templateMap ? m_Factory.Create(record->classBit, this, *templateMap, placeholder, presentation)
                    : m_Factory.Create(record->classBit, this, placeholder, presentation);
    return Register(element);
}

CElement* CElementHub::CreateElement(const uint32_t* classKey, int32_t presentation)
{
    return CreateElement(classKey, nullptr, presentation);
}

CElement* CElementHub::CreateElement(const char* className, int32_t presentation)
{
    const uint32_t key = HashAttributeName(className);
    return CreateElement(&key, nullptr, presentation);
}

CElement* CElementHub::CreateElement(const char* className, const CAttributeMap* templateMap,
                                     int32_t presentation)
{
    const uint32_t key = HashAttributeName(className);
    return CreateElement(&key, templateMap, presentation);
}

// Returns false only if the reference names no live element. Children are not deleted with their
// parent; they stay registered without one.
bool CElementHub::DeleteElement(const ELEMENTREF& reference)
{
    CElement* element = GetElement(reference);
    if (!element)
        return false;
    // Copied, because a trigger may destroy the element and the caller's reference may point into
    // it.
    const ELEMENTREF id = element->GetId();
    // The element is still registered and linked here, so callbacks can resolve it and read its
    // tree.
    RunCreationTriggers(element, false);
    const int32_t slot = SlotOf(id);
    if (slot < 0 || m_Slots[size_t(slot)].m_Element != element)
        return true; // a deletion trigger deleted it already

    // No link may point at freed memory.
    if (CElement* parent = element->GetParent())
        parent->RemoveChild(element);
    while (CElement* child = element->GetFirstChild())
    {
        element->RemoveChild(child);
        // Makes sure the child's link is cleared even if RemoveChild left it pointing here.
        if (child->GetParent() == element)
            child->SetParent(nullptr);
    }

    SHandleSlot& entry = m_Slots[size_t(slot)];
    entry.m_Element = nullptr;
    // Makes existing handles to this slot stale; after 4095 it returns to 0.
    entry.m_Generation = (entry.m_Generation + 1) & kGenerationMask;
    m_FreeSlots.push_back(uint32_t(slot));
    --m_ElementCount;
    // Comes after the slot is emptied, so a lookup during destruction no longer finds the element.
    DestroyElement(element);
    return true;
}

void CElementHub::RegisterCreationTrigger(const uint32_t* classKey, CElementCreationTriggers* triggers)
{
    // Duplicates are kept: a record registered twice is called twice, and each unregister removes
    // one entry. The hub stores only the pointer.
    m_CreationTriggers.emplace(*classKey, triggers);
}

void CElementHub::UnregisterCreationTrigger(const uint32_t* classKey, CElementCreationTriggers* triggers)
{
    auto [first, last] = m_CreationTriggers.equal_range(*classKey);
    const auto found =
        std::find_if(first, last, [triggers](const auto& entry) { return entry.second == triggers; });
    if (found != last)
        m_CreationTriggers.erase(found);
}

// Key -1 first, then the element's own class key, each in registration
// order. A record removed by an earlier callback is not called.
void CElementHub::RunCreationTriggers(CElement* element, bool created)
{
    // Both keys are read before the first callback runs.
    for (const uint32_t key : {kAllClasses, element->GetClassRecord()->key})
    {
        // A copy, since a callback may add or remove triggers and invalidate the iterators.
        TVector<CElementCreationTriggers*> records;
        auto [first, last] = m_CreationTriggers.equal_range(key);
        for (auto it = first; it != last; ++it)
            records.push_back(it->second);
        for (CElementCreationTriggers* record : records)
        {
            auto [from, to] = m_CreationTriggers.equal_range(key);
            if (std::none_of(from, to, [record](const auto& entry) { return entry.second == record; }))
                continue;
            auto callback = created ? record->m_OnCreate : record->m_OnDelete;
            if (callback)
                callback(element, record->m_UserData);
        }
    }
}

void CElementHub::RegisterTrigger(const uint32_t* classKey, const uint32_t* attributeKey,
                                  CElementAttributeTrigger* listener)
{
    const STypeInfo2* record = m_Heap.FindType(*classKey);
    if (!record)
        return;
    // Different attribute keys can share a bucket, which is why each entry stores its full key.
    TTriggerDataVector*& bucket = m_Listeners[*attributeKey % kListenerBuckets];
    if (!bucket)
        bucket = VRCreate<TTriggerDataVector>("TTriggerDataVector", "Vireo::CElementHub::RegisterTrigger",
                                              __LINE__);
    if (bucket)
        bucket->push_back({record->classBit, *attributeKey, listener});
}

void CElementHub::RemoveAttributeListener(const uint32_t* classKey, const uint32_t* attributeKey,
                                          CElementAttributeTrigger* listener)
{
    const STypeInfo2* record = m_Heap.FindType(*classKey);
    TTriggerDataVector*& bucket = m_Listeners[*attributeKey % kListenerBuckets];
    if (!record || !bucket)
        return;
    const auto found = std::find_if(bucket->begin(), bucket->end(), [&](const STriggerData& entry) {
        return entry.m_ClassBit == record->classBit && entry.m_AttributeKey == *attributeKey &&
               entry.m_Listener == listener;
    });
    if (found == bucket->end())
        return;
    bucket->erase(found);
    // An empty bucket is freed and set to null, which a running OnAttributeChanged checks for on
    // each pass.
    if (bucket->empty())
    {
        VRDestroy(bucket);
        bucket = nullptr;
    }
}

void CElementHub::OnAttributeChanged(CElement* element, const uint32_t* attributeKey)
{
    const uint32_t key = *attributeKey;
    TTriggerDataVector* const* bucket = &m_Listeners[key % kListenerBuckets];
    if (!*bucket)
        return;
    // Listeners may add or remove entries of this bucket while it is walked:
    // the walk keeps to the entries there at its start, read afresh each time.
    const size_t count = (*bucket)->size();
    // An entry matches if its class bit is in the element's mask, so a listener on node (bit 3)
    // also hears a model whose mask contains that bit. Bit 63 is left out of the comparison.
    const uint64_t isAMask = element->GetClassRecord()->isAMask & ~(uint64_t(1) << 63);
    for (size_t i = 0; i < count && *bucket && i < (*bucket)->size(); ++i)
    {
        // Copied, because a callback that adds a listener can reallocate the vector.
        const STriggerData entry = (**bucket)[i];
        if (entry.m_AttributeKey != key || !(entry.m_ClassBit & isAMask))
            continue;
        if (entry.m_Listener && entry.m_Listener->m_Callback)
            entry.m_Listener->m_Callback(element, attributeKey, entry.m_Listener->m_UserData);
    }
}
} // namespace Vireo
