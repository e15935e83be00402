#pragma once
// The binary form of TPropertyFile: reading records and writing them.
#include "Base/Debug.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileBinary.h"
#include "Base/StreamWrite.h"

#include <algorithm>

#define TPF_TEMPLATE template <class TContainer, class TExtender>
#define TPF TPropertyFile<TContainer, TExtender>

TPF_TEMPLATE bool TPF::LoadBinary(NLibrary::CStream& stream, TContainer& target)
{
    if (m_containerStack.empty())
        m_containerStack.push_back(&target);
    return ReadBinaryFile(stream);
}

TPF_TEMPLATE bool TPF::ReadBinaryFile(NLibrary::CStream& stream)
{
    if (DrainLoadedObjects())
        return true;
    if (m_containerStack.empty())
    {
        DebugPrintf("property file %s: no container to read into\n", stream.GetName().c_str());
        return false;
    }
    NPropertyBinary::CFieldReader reader(stream);
    while (!stream.IsEof())
    {
        const ERecord record = ReadRecord(reader, 0);
        if (record == ERecord::None)
            break; // the pass after the last record of a plain file
        if (record == ERecord::Damaged)
        {
            DebugPrintf("property file %s: damaged record, load stopped\n", stream.GetName().c_str());
            return false;
        }
        if (DrainLoadedObjects())
            return true;
        if (m_extender)
            m_extender->OnObjectEnd(*m_containerStack.back());
    }
    return true;
}

TPF_TEMPLATE bool TPF::ReadBinaryContainer(NLibrary::CStream& stream)
{
    if (m_containerStack.empty())
        return false;
    NPropertyBinary::CFieldReader reader(stream);
    return ReadRecord(reader, 0) == ERecord::Read;
}

TPF_TEMPLATE bool TPF::ReadBinaryValue(NLibrary::CStream& stream, CPropertyValue& value)
{
    NPropertyBinary::CFieldReader reader(stream);
    return reader.ReadValue(value);
}

TPF_TEMPLATE bool TPF::ReadLengthString(NLibrary::CStream& stream, std::string& text)
{
    NPropertyBinary::CFieldReader reader(stream);
    return reader.ReadName(text);
}

TPF_TEMPLATE bool TPF::DrainLoadedObjects()
{
    if (!m_extender)
        return false;
    while (!m_loadedObjects.empty())
    {
        SLoadedObject& front = m_loadedObjects.front();
        m_extender->OnObjectEnd(*front.container);
        if (m_extender->TakesObjects())
            front.owned.reset();
        m_loadedObjects.pop_front();
        if (m_extender->ShouldStop() == 1)
            return true;
    }
    return false;
}

TPF_TEMPLATE typename TPF::ERecord TPF::ReadRecord(NPropertyBinary::CFieldReader& reader, int depth)
{
    uint8_t sectionCount = 0;
    if (!reader.ReadU8(sectionCount))
        return ERecord::None;
    const bool swap = NLibrary::g_readBigEndian;
    for (int section = 0; section < sectionCount; ++section)
    {
        uint16_t type = 0, count = 0;
        if (!reader.ReadU16(type, swap) || !reader.ReadU16(count, swap))
            return ERecord::Damaged;
        if (count == 0)
            continue; // whatever the type
        if (type < NPropertyBinary::kSectionNamedChildren || type > NPropertyBinary::kSectionKeyedValues)
        {
            DebugPrintf("property file: invalid section type %u\n", static_cast<unsigned>(type));
            return ERecord::Damaged;
        }
        if (!ReadSection(reader, type, count, depth))
            return ERecord::Damaged;
    }
    return ERecord::Read;
}

TPF_TEMPLATE bool TPF::ReadSection(NPropertyBinary::CFieldReader& reader, uint16_t type, uint16_t count, int depth)
{
    if (type == NPropertyBinary::kSectionExtenderBlock)
        return ReadBlock(reader, count);
    if (!reader.HasAtLeast(count * NPropertyBinary::kMinItemBytes))
    {
        DebugPrintf("property file: %u items do not fit in the %llu bytes left\n", static_cast<unsigned>(count),
                    static_cast<unsigned long long>(reader.GetBytesLeft()));
        return false;
    }
    const bool children = type == NPropertyBinary::kSectionNamedChildren || type == NPropertyBinary::kSectionKeyedChildren;
    for (uint16_t item = 0; item < count; ++item)
    {
        if (!(children ? ReadChildItem(reader, type, depth) : ReadValueItem(reader, type)))
            return false;
    }
    return true;
}

TPF_TEMPLATE bool TPF::ReadKey(NPropertyBinary::CFieldReader& reader, uint16_t type,
                               typename TContainer::KeyType& key)
{
    using Key = typename TContainer::KeyType;
    if (type == NPropertyBinary::kSectionNamedChildren || type == NPropertyBinary::kSectionNamedValues)
    {
        std::string name;
        if (!reader.ReadName(name))
            return false;
        key = typename TContainer::HashType()(name);
        return true;
    }
    // Keyed values of name-hash files follow the swap flag; every other key
    // is read as stored.
    const bool swap = NLibrary::g_readBigEndian && kHashedKeys && type == NPropertyBinary::kSectionKeyedValues;
    uint32_t bits = 0;
    if (!reader.ReadU32(bits, swap))
        return false;
    key = PropertyKeyFromBits<Key>(bits);
    return true;
}

TPF_TEMPLATE bool TPF::ReadChildItem(NPropertyBinary::CFieldReader& reader, uint16_t type, int depth)
{
    typename TContainer::KeyType key{};
    if (!ReadKey(reader, type, key))
        return false;
    if (depth + 1 > NPropertyBinary::kMaxNesting)
    {
        DebugPrintf("property file: children nested deeper than %d levels\n", NPropertyBinary::kMaxNesting);
        return false;
    }
    TContainer& parent = *m_containerStack.back();
    TContainer& child = parent.CreateChild(key);
    m_containerStack.push_back(&child);
    const ERecord record = ReadRecord(reader, depth + 1);
    m_containerStack.pop_back();
    if (record == ERecord::Read)
        return true;
    parent.RemoveEntry(&child);
    return false;
}

TPF_TEMPLATE bool TPF::ReadValueItem(NPropertyBinary::CFieldReader& reader, uint16_t type)
{
    typename TContainer::KeyType key{};
    if (!ReadKey(reader, type, key))
        return false;
    CPropertyValue value(TContainer::kStorage);
    if (!reader.ReadValue(value))
        return false;
    m_containerStack.back()->SetValue(key, std::move(value));
    return true;
}

TPF_TEMPLATE bool TPF::ReadBlock(NPropertyBinary::CFieldReader& reader, uint16_t count)
{
    if (!reader.HasAtLeast(count))
    {
        DebugPrintf("property file: block of %u bytes is longer than the rest of the file\n",
                    static_cast<unsigned>(count));
        return false;
    }
    if (!m_extender)
        return reader.Skip(count);

    TContainer& current = *m_containerStack.back();
    {
        NPropertyBinary::CSubStream block(reader.GetStream(), count);
        m_extender->ReadBlock(block, count, current);
        block.Finish();
        reader.Consumed(count);
    }
    const size_t first = m_loadedObjects.size();
    for (auto it = current.FirstChild(); it != current.End(); it = current.NextChild(it))
        m_loadedObjects.push_back({&current.ChildAt(it), nullptr});
    if (!m_extender->TakesObjects())
        return true;
    for (size_t i = first; i < m_loadedObjects.size(); ++i)
        m_loadedObjects[i].owned = current.DetachChild(m_loadedObjects[i].container);
    return true;
}

TPF_TEMPLATE bool TPF::WriteBinaryContainer(NLibrary::CStream& stream, const TContainer& container)
{
    return WriteRecord(stream, container, 0);
}

TPF_TEMPLATE bool TPF::WriteKey(NLibrary::CStream& stream, const typename TContainer::KeyType& key, bool child)
{
    if constexpr (kHashedKeys)
        return NPropertyBinary::WriteU32(stream, key, NLibrary::g_writeBigEndian && !child);
    else
    {
        const std::string& name = key.GetText();
        if (name.size() > NPropertyBinary::kMaxNameLength)
        {
            DebugPrintf("property file: name of %zu characters is too long to read back\n", name.size());
            return false;
        }
        return NLibrary::WriteString(stream, name) == sizeof(uint32_t) + name.size();
    }
}

TPF_TEMPLATE bool TPF::WriteRecord(NLibrary::CStream& stream, const TContainer& container, int depth)
{
    constexpr size_t kMaxItems = UINT16_MAX;
    const size_t children = container.CountChildren();
    const size_t values = container.GetEntryCount() - children;
    const size_t sections = (values + kMaxItems - 1) / kMaxItems + (children + kMaxItems - 1) / kMaxItems;
    if (sections > UINT8_MAX)
    {
        DebugPrintf("property file: a container of %zu entries does not fit one record\n", values + children);
        return false;
    }
    if (!NPropertyBinary::WriteU8(stream, static_cast<uint8_t>(sections)))
        return false;

    const bool swap = NLibrary::g_writeBigEndian;
    using namespace NPropertyBinary;
    const uint16_t valueType = kHashedKeys ? kSectionKeyedValues : kSectionNamedValues;
    const uint16_t childType = kHashedKeys ? kSectionKeyedChildren : kSectionNamedChildren;

    size_t left = values;
    for (auto it = container.FirstValue(); it != container.End();)
    {
        const uint16_t count = static_cast<uint16_t>(std::min(left, kMaxItems));
        if (!WriteU16(stream, valueType, swap) || !WriteU16(stream, count, swap))
            return false;
        for (uint16_t i = 0; i < count; ++i, it = container.NextValue(it))
            if (!WriteKey(stream, container.KeyAt(it), false) || !WriteValue(stream, container.ValueAt(it)))
                return false;
        left -= count;
    }
    if (children && depth + 1 > kMaxNesting)
    {
        DebugPrintf("property file: children nested deeper than %d levels\n", kMaxNesting);
        return false;
    }
    left = children;
    for (auto it = container.FirstChild(); it != container.End();)
    {
        const uint16_t count = static_cast<uint16_t>(std::min(left, kMaxItems));
        if (!WriteU16(stream, childType, swap) || !WriteU16(stream, count, swap))
            return false;
        for (uint16_t i = 0; i < count; ++i, it = container.NextChild(it))
            if (!WriteKey(stream, container.KeyAt(it), true) || !WriteRecord(stream, container.ChildAt(it), depth + 1))
                return false;
        left -= count;
    }
    return true;
}

#undef TPF
#undef TPF_TEMPLATE
