#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>
#include <utility>

namespace Vireo
{
// A listener, owned by whoever registers it. The listener data is
// pointer-sized: registrants pass object pointers there.
struct CHandleEventTriggers
{
    bool (*m_Callback)(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    void* m_UserData;
    int32_t m_Priority; // lower first; 0x3FFFFFFF is the usual value
};

struct CEventProcessorTriggers
{
    bool (*m_Callback)(const ELEMENTREF* event, void* userData);
    void* m_UserData;
    int32_t m_Priority;
};

// Listener lists by (target, event name). Target -1 stands for any target,
// the name "*" (key -1) for any name. Lists stay sorted by priority, equal
// priorities in order of addition, null records last. It never calls them.
class CEventRegistrar
{
public:
    struct SListener
    {
        CHandleEventTriggers* m_Record;
        intptr_t m_Data;
        bool operator==(const SListener&) const = default;
    };
    using TListenerList = TVector<SListener>;

    static int32_t NameKey(const char* name);

    void AddListener(const ELEMENTREF& target, const char* name, CHandleEventTriggers* record, intptr_t data);
    void AddListener(const ELEMENTREF& target, const int32_t& nameKey, CHandleEventTriggers* record,
                     intptr_t data);
    void RemoveListener(const ELEMENTREF& target, const char* name, CHandleEventTriggers* record,
                        intptr_t data);
    void RemoveListener(const ELEMENTREF& target, const int32_t& nameKey, CHandleEventTriggers* record,
                        intptr_t data);
    // Appends, in call order: (target, name), (target, any name) and, for a
    // real target, (any target, name) and (any target, any name).
    void GetListeners(const ELEMENTREF& target, const char* name, TListenerList& listeners) const;

private:
    using TKey = std::pair<ELEMENTREF, int32_t>;
    void Append(const TKey& key, TListenerList& listeners) const;

    TMap<TKey, TListenerList> m_Lists;
};
} // namespace Vireo
