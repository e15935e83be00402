#pragma once
// The member definitions of TPropertyContainer, for the units that build an
// instance (PropertyContainer.cpp builds the three of this library).
#include "Base/PropertyContainer.h"

#include <cstring>
#include <utility>

#define TPC_TEMPLATE template <class TKey, class TAllocator, class THash>
#define TPC TPropertyContainer<TKey, TAllocator, THash>

TPC_TEMPLATE TPC* TPC::NewChild()
{
    typename std::allocator_traits<TAllocator>::template rebind_alloc<TPropertyContainer> allocator;
    TPropertyContainer* child = allocator.allocate(1);
    allocator.construct(child);
    return child;
}

TPC_TEMPLATE void TPC::DeleteChild(TPropertyContainer* child)
{
    if (!child)
        return;
    child->~TPropertyContainer();
    typename std::allocator_traits<TAllocator>::template rebind_alloc<TPropertyContainer>().deallocate(child, 1);
}

TPC_TEMPLATE template <class TValue> CPropertyValue* TPC::NewValue(TValue&& source)
{
    typename std::allocator_traits<TAllocator>::template rebind_alloc<CPropertyValue> allocator;
    CPropertyValue* value = allocator.allocate(1);
    allocator.construct(value, std::forward<TValue>(source), kStorage);
    return value;
}

TPC_TEMPLATE void TPC::DeleteValue(CPropertyValue* value)
{
    if (!value)
        return;
    value->~CPropertyValue();
    typename std::allocator_traits<TAllocator>::template rebind_alloc<CPropertyValue>().deallocate(value, 1);
}

TPC_TEMPLATE void TPC::SChildDeleter::operator()(TPropertyContainer* child) const { DeleteChild(child); }

TPC_TEMPLATE void TPC::SEntry::Destroy()
{
    if (kind == kEntryChild)
        DeleteChild(Child());
    else if (kind == kEntryValue)
        DeleteValue(Value());
    kind = kEntryNone;
    payload = nullptr;
}

TPC_TEMPLATE void TPC::SEntry::Copy(const SEntry& source)
{
    kind = kEntryNone;
    payload = nullptr;
    if (source.kind == kEntryChild)
    {
        TPropertyContainer* child = NewChild();
        child->Assign(*source.Child());
        payload = child;
    }
    else if (source.kind == kEntryValue)
        payload = NewValue(*source.Value());
    else
        return;
    kind = source.kind;
}

TPC_TEMPLATE TPC& TPC::operator=(TPropertyContainer&& other) noexcept
{
    if (&other != this)
    {
        Clear();
        m_entries.swap(other.m_entries);
    }
    return *this;
}

TPC_TEMPLATE uint32_t TPC::GetEntryKind(const TKey& key) const
{
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? kEntryNone : found->second.kind;
}

TPC_TEMPLATE const TPC& TPC::GetChild(const TKey& key) const
{
    static const TPropertyContainer empty;
    if (m_entries.empty())
        return empty;
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second.kind != kEntryChild)
        return empty;
    return *found->second.Child();
}

TPC_TEMPLATE TPC& TPC::GetChild(const TKey& key)
{
    if (!m_entries.empty())
    {
        const auto found = m_entries.find(key);
        if (found != m_entries.end() && found->second.kind == kEntryChild)
            return *found->second.Child();
    }
    // Discards whatever a caller wrote into it after an earlier miss.
    static thread_local TPropertyContainer empty;
    empty.Clear();
    return empty;
}

TPC_TEMPLATE const CPropertyValue& TPC::GetValue(const TKey& key) const
{
    static const CPropertyValue empty(kStorage);
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second.kind != kEntryValue)
        return empty;
    return *found->second.Value();
}

TPC_TEMPLATE CPropertyValue& TPC::GetValue(const TKey& key)
{
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->second.kind == kEntryValue)
        return *found->second.Value();
    static thread_local CPropertyValue empty(kStorage);
    empty.Clear();
    return empty;
}

TPC_TEMPLATE bool TPC::GetBool(const TKey& key, bool& out) const
{
    int32_t value = 0;
    if (!GetInt(key, value))
        return false;
    out = value != 0;
    return true;
}

// Builds the new payload before touching the slot, so that a source that
// lives under this very key (or inside its subtree) is copied intact.
TPC_TEMPLATE TPC& TPC::ReplaceEntry(const TKey& key, SEntry& fresh)
{
    SEntry& slot = m_entries.try_emplace(key).first->second;
    slot.Destroy();
    slot = fresh;
    fresh = SEntry{};
    return *this;
}

TPC_TEMPLATE int TPC::SetValue(const TKey& key, const CPropertyValue& value)
{
    SEntry fresh{kEntryValue, NewValue(value)};
    ReplaceEntry(key, fresh);
    return kResultOk;
}

TPC_TEMPLATE int TPC::SetValue(const TKey& key, CPropertyValue&& value)
{
    SEntry fresh{kEntryValue, NewValue(std::move(value))};
    ReplaceEntry(key, fresh);
    return kResultOk;
}

TPC_TEMPLATE int TPC::SetInt(const TKey& key, int32_t value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetInt(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetFloat(const TKey& key, float value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetFloat(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetString(const TKey& key, const char* text)
{
    CPropertyValue temporary(kStorage);
    temporary.SetString(text);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetVec2(const TKey& key, const CVector2f& value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetVec2(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetVec3(const TKey& key, const CVector3f& value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetVec3(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetVec4(const TKey& key, const CVector4f& value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetVec4(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE int TPC::SetMatrix(const TKey& key, const CMatrix4f& value)
{
    CPropertyValue temporary(kStorage);
    temporary.SetMatrix(value);
    return SetValue(key, std::move(temporary));
}

TPC_TEMPLATE TPC& TPC::CreateChild(const TKey& key)
{
    TPropertyContainer* child = NewChild();
    SEntry fresh{kEntryChild, child};
    ReplaceEntry(key, fresh);
    return *child;
}

TPC_TEMPLATE TPC& TPC::SetChild(const TKey& key, const TPropertyContainer& source)
{
    SEntry fresh;
    fresh.Copy(SEntry{kEntryChild, const_cast<TPropertyContainer*>(&source)});
    TPropertyContainer* child = fresh.Child();
    ReplaceEntry(key, fresh);
    return *child;
}

TPC_TEMPLATE int TPC::RemoveEntry(const void* payload)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (it->second.payload != payload)
            continue;
        it->second.Destroy();
        m_entries.erase(it);
        return kResultOk;
    }
    return kResultNotFound;
}

TPC_TEMPLATE typename TPC::OwnedChild TPC::DetachChild(const TPropertyContainer* child)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (it->second.kind != kEntryChild || it->second.payload != child)
            continue;
        OwnedChild owned(it->second.Child());
        m_entries.erase(it);
        return owned;
    }
    return nullptr;
}

TPC_TEMPLATE void TPC::Clear()
{
    for (auto& entry : m_entries)
        entry.second.Destroy();
    m_entries.clear();
}

TPC_TEMPLATE size_t TPC::CountChildren() const
{
    size_t count = 0;
    for (const auto& entry : m_entries)
        count += entry.second.kind == kEntryChild;
    return count;
}

TPC_TEMPLATE typename TPC::Position TPC::SkipTo(Position position, uint32_t kind) const
{
    while (position != m_entries.end() && position->second.kind != kind)
        ++position;
    return position;
}

TPC_TEMPLATE void TPC::Assign(const TPropertyContainer& source)
{
    if (&source == this)
        return;
    // Copy first: source may live inside this container's own tree.
    Map copy;
    for (const auto& entry : source.m_entries)
    {
        auto& slot = copy.try_emplace(copy.end(), entry.first)->second;
        slot.Copy(entry.second);
    }
    Clear();
    m_entries.swap(copy);
}

TPC_TEMPLATE typename TPC::OwnedChild TPC::NewContainer() { return OwnedChild(NewChild()); }

TPC_TEMPLATE typename TPC::OwnedChild TPC::CopyFrom(const TPropertyContainer& source)
{
    OwnedChild copy = NewContainer();
    copy->Assign(source);
    return copy;
}

TPC_TEMPLATE void TPC::MergeFrom(const TPropertyContainer& source)
{
    if (&source == this)
        return;
    for (const auto& [key, entry] : source.m_entries)
    {
        const auto found = m_entries.find(key);
        const uint32_t held = found == m_entries.end() ? kEntryNone : found->second.kind;
        if (entry.kind == kEntryChild)
        {
            TPropertyContainer& target = held == kEntryChild ? *found->second.Child() : CreateChild(key);
            target.MergeFrom(*entry.Child());
        }
        else if (entry.kind == kEntryValue)
        {
            if (held == kEntryValue)
                found->second.Value()->Assign(*entry.Value());
            else
                SetValue(key, *entry.Value());
        }
    }
}

TPC_TEMPLATE int TPC::FindByPath(const char* path, const TPropertyContainer*& out) const
{
    const TPropertyContainer* node = this;
    while (path && *path)
    {
        const char* slash = std::strchr(path, '/');
        const std::string name = slash ? std::string(path, slash) : std::string(path);
        const auto found = node->m_entries.find(THash()(name));
        if (found == node->m_entries.end() || found->second.kind != kEntryChild)
        {
            out = nullptr;
            return kResultNotFound;
        }
        node = found->second.Child();
        path = slash ? slash + 1 : nullptr;
        if (path && !*path)
            break; // a trailing "/" names the child before it
    }
    out = node;
    return kResultOk;
}

TPC_TEMPLATE int TPC::FindByPath(const char* path, TPropertyContainer*& out)
{
    const TPropertyContainer* found = nullptr;
    const int result = static_cast<const TPropertyContainer*>(this)->FindByPath(path, found);
    out = const_cast<TPropertyContainer*>(found);
    return result;
}

TPC_TEMPLATE bool TPC::FindChildrenOfClass(std::vector<TPropertyContainer>& out, const char* className) const
{
    static const TKey classKey = MakeKey("_class");
    out.clear();
    std::string childClass;
    for (Position it = FirstChild(); it != End(); it = NextChild(it))
    {
        const TPropertyContainer& child = ChildAt(it);
        if (!child.GetString(classKey, childClass))
            continue;
        if (!className || childClass == className)
            out.push_back(child);
    }
    return !out.empty();
}

#undef TPC
#undef TPC_TEMPLATE
