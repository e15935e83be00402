#pragma once

#include <cstdint>
#include <string>

namespace Vireo
{
// Id of an attribute or class name: h = c + h * 65599 over at most 100
// characters (bytes taken as signed), top bit set so that an id never looks
// like an attribute index.
constexpr uint32_t HashAttributeName(const char* text)
{
    uint32_t hash = 0;
    for (int i = 0; text && text[i] && i < 100; ++i)
        hash = uint32_t(int32_t(static_cast<signed char>(text[i]))) + hash * 65599u;
    return hash | 0x80000000u;
}

struct SAttributeMapId
{
    uint32_t m_Id = 0;

    constexpr SAttributeMapId() = default;
    constexpr explicit SAttributeMapId(const char* text) : m_Id(HashAttributeName(text)) {}
    // Hashes up to the first NUL, like the text form.
    template <class TTraits, class TAlloc>
    explicit SAttributeMapId(const std::basic_string<char, TTraits, TAlloc>& text)
        : m_Id(HashAttributeName(text.c_str()))
    {
    }

    constexpr operator uint32_t() const { return m_Id; }
    // The signed form that attribute parameters carry.
    constexpr int32_t AsKey() const { return int32_t(m_Id); }
};
} // namespace Vireo
