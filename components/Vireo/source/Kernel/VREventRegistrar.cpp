/*
 * Stores event listeners in lists keyed by a target and a name key, each sorted by priority. The
 * name "*" and the target -1 act as wildcards at registration. A lookup appends the matching lists
 * from the most specific to the least, so priority decides the order within a list but not between
 * lists.
 */
#include "Kernel/VREventRegistrar.h"

#include "Kernel/VRAttributeMapId.h"

#include <algorithm>
#include <cstring>

namespace Vireo
{
namespace
{
constexpr ELEMENTREF kAnyTarget = ELEMENTREF(-1);
constexpr int32_t kAnyName = -1;

bool ListenerBefore(const CEventRegistrar::SListener& a, const CEventRegistrar::SListener& b)
{
    // A listener without a record sorts behind those with one, and two without count as equal,
    // which keeps the ordering valid for stable_sort.
    return a.m_Record && (!b.m_Record || a.m_Record->m_Priority < b.m_Record->m_Priority);
}
} // namespace

int32_t CEventRegistrar::NameKey(const char* name)
{
    // Tested before hashing to a key, so registering for "*" means any name; null is treated as
    // the empty name.
    if (name && std::strcmp(name, "*") == 0)
        return kAnyName;
    return SAttributeMapId(name ? name : "").AsKey();
}

void CEventRegistrar::AddListener(const ELEMENTREF& target, const char* name, CHandleEventTriggers* record,
                                  intptr_t data)
{
    AddListener(target, NameKey(name), record, data);
}

void CEventRegistrar::AddListener(const ELEMENTREF& target, const int32_t& nameKey,
                                  CHandleEventTriggers* record, intptr_t data)
{
    TListenerList& list = m_Lists[TKey(target, nameKey)];
    // There is no duplicate check: the same record and data added twice are listed twice, and each
    // removal takes one away.
    list.push_back({record, data});
    std::stable_sort(list.begin(), list.end(), ListenerBefore);
}

void CEventRegistrar::RemoveListener(const ELEMENTREF& target, const char* name, CHandleEventTriggers* record,
                                     intptr_t data)
{
    RemoveListener(target, NameKey(name), record, data);
}

void CEventRegistrar::RemoveListener(const ELEMENTREF& target, const int32_t& nameKey,
                                     CHandleEventTriggers* record, intptr_t data)
{
    // Uses find rather than the index operator, so removing from an unknown pair does not create
    // an empty list.
    const auto found = m_Lists.find(TKey(target, nameKey));
    if (found == m_Lists.end())
        return;
    TListenerList& list = found->second;
    // Record and data must both match, so one record can be registered with several data values
    // and lose just one of them.
    const auto entry = std::find(list.begin(), list.end(), SListener{record, data});
    if (entry != list.end())
        list.erase(entry);
}

void CEventRegistrar::Append(const TKey& key, TListenerList& listeners) const
{
    const auto found = m_Lists.find(key);
    if (found != m_Lists.end())
        listeners.insert(listeners.end(), found->second.begin(), found->second.end());
}

void CEventRegistrar::GetListeners(const ELEMENTREF& target, const char* name, TListenerList& listeners) const
{
    // No wildcard test here: an event named "*" has that text's key.
    const int32_t key = SAttributeMapId(name ? name : "").AsKey();
    // For target 7 and name "click" the order is 7 with "click", 7 with any name, any target with
    // "click", any target with any name.
    Append(TKey(target, key), listeners);
    Append(TKey(target, kAnyName), listeners);
    // For target -1 the two lookups above already used the any-target keys; going on would append
    // the same listeners twice.
    if (target == kAnyTarget)
        return;
    Append(TKey(kAnyTarget, key), listeners);
    Append(TKey(kAnyTarget, kAnyName), listeners);
}
} // namespace Vireo
