#pragma once

#include "Kernel/VRElementFactory.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"
#include "Kernel/VRVariantHeap.h"

#include <cstdint>
#include <deque>

namespace Vireo
{
class CAttributeMap;
class CElement;
struct STypeInfo2;

// Observer of element creation and deletion, owned by its registrant.
struct CElementCreationTriggers
{
    void (*m_OnCreate)(CElement* element, void* userData);
    void (*m_OnDelete)(CElement* element, void* userData);
    void* m_UserData;
};

// Observer of attribute writes, owned by its registrant.
struct CElementAttributeTrigger
{
    void (*m_Callback)(CElement* element, const uint32_t* attributeKey, void* userData);
    void* m_UserData;
};

// Owns every element of one kernel and hands out their references: 32-bit
// handles from a table (a slot index and the slot's generation), never 0 and
// never -1. A handle goes stale when its element is deleted; the hub refuses
// stale handles, and a freed slot is reused last so an old handle stays
// stale for a long time (4096 reuses of the same slot).
class CElementHub
{
public:
    static constexpr uint32_t kListenerBuckets = 3001;
    static constexpr uint32_t kAllClasses = 0xFFFFFFFFu;

    struct STriggerData
    {
        uint64_t m_ClassBit;
        uint32_t m_AttributeKey;
        CElementAttributeTrigger* m_Listener;
    };
    using TTriggerDataVector = TVector<STriggerData>;

    CElementHub();
    ~CElementHub();
    CElementHub(const CElementHub&) = delete;
    CElementHub& operator=(const CElementHub&) = delete;

    // Also the hub's attribute type manager.
    CVariantHeap& GetVariantHeap() { return m_Heap; }
    const STypeInfo2* GetClassInfo(const char* className) const;

    // Null for a class no record has, or when the handle table is full.
    CElement* CreateElement(const uint32_t* classKey, int32_t presentation);
    CElement* CreateElement(const char* className, int32_t presentation);
    CElement* CreateElement(const char* className, const CAttributeMap* templateMap, int32_t presentation);
    CElement* CreateElement(const uint32_t* classKey, const CAttributeMap* templateMap, int32_t presentation);

    // Runs the deletion triggers, takes the element out of the tree (its
    // parent's list; its children become roots) and destroys it. False for a
    // reference that names no live element.
    bool DeleteElement(const ELEMENTREF& reference);
    CElement* GetElement(const ELEMENTREF& reference) const;
    bool ContainsElement(const ELEMENTREF& reference) const;
    size_t GetElementCount() const { return m_ElementCount; }

    void RegisterCreationTrigger(const uint32_t* classKey, CElementCreationTriggers* triggers);
    void UnregisterCreationTrigger(const uint32_t* classKey, CElementCreationTriggers* triggers);
    void RegisterTrigger(const uint32_t* classKey, const uint32_t* attributeKey,
                         CElementAttributeTrigger* listener);
    void RemoveAttributeListener(const uint32_t* classKey, const uint32_t* attributeKey,
                                 CElementAttributeTrigger* listener);
    void OnAttributeChanged(CElement* element, const uint32_t* attributeKey);

private:
    struct SHandleSlot
    {
        CElement* m_Element;
        uint32_t m_Generation;
    };

    CElement* Register(CElement* element);
    int32_t SlotOf(ELEMENTREF reference) const;
    void RunCreationTriggers(CElement* element, bool created);

    CElementFactory m_Factory;
    CVariantHeap m_Heap;
    TVector<SHandleSlot> m_Slots;
    std::deque<uint32_t, VR_ALLOCATOR<uint32_t>> m_FreeSlots;
    size_t m_ElementCount = 0;
    TMultiMap<uint32_t, CElementCreationTriggers*> m_CreationTriggers;
    TTriggerDataVector* m_Listeners[kListenerBuckets] = {};
};
} // namespace Vireo
