#pragma once
#include "GameSystem/Saves/SaveContainer.h"

#include <cstdint>
#include <cstring>

// A trigger's save record lives under its 64-bit object id.
namespace NTriggerRecord
{
inline void Begin(CSaveContainer& container, uint64_t id)
{
    container.BeginObject(uint32_t(id), uint32_t(id >> 32));
}
inline bool Open(CSaveContainer& container, uint64_t id)
{
    return container.OpenObject(uint32_t(id), uint32_t(id >> 32));
}
inline void WriteBool(CSaveContainer& container, uint16_t field, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    container.WriteField(field, &byte, 1);
}
template <class T> void WriteValue(CSaveContainer& container, uint16_t field, const T& value)
{
    container.WriteField(field, &value, sizeof(T));
}
// A float field of exactly four bytes; out is untouched otherwise.
inline bool ReadFloat(const CSaveContainer& container, uint16_t field, float& out)
{
    CSaveContainer::SFieldInfo info;
    if (!container.FindField(field, info) || info.size != 4)
        return false;
    std::memcpy(&out, container.GetFieldData(info), 4);
    return true;
}
// A field of exactly the value's size; out is untouched otherwise.
template <class T> bool ReadValue(const CSaveContainer& container, uint16_t field, T& out)
{
    CSaveContainer::SFieldInfo info;
    if (!container.FindField(field, info) || info.size != sizeof(T))
        return false;
    std::memcpy(&out, container.GetFieldData(info), sizeof(T));
    return true;
}
} // namespace NTriggerRecord
