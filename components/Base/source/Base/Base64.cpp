/*
 * Converts between bytes and Base64 text, three bytes to four 6-bit digits. Decoding looks each
 * character up in a table built at compile time and gathers digits in groups of four; encoding
 * walks the bytes in steps of three and pads the last group.
 */
#include "Base/Base64.h"

#include <array>
#include <cstdint>

namespace
{
constexpr int kBase64NotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeBase64Indices()
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<int8_t, 256> indices{};
    for (auto& index : indices)
        index = kBase64NotInAlphabet;
    for (size_t i = 0; i < alphabet.size(); ++i)
        indices[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return indices;
}

constexpr std::array<int8_t, 256> kBase64Indices = MakeBase64Indices();

// For "TWFu" the digits are 19, 22, 5 and 46, which give 77, 97 and 110, or "Man".
void AppendBase64Group(std::string& out, const int (&c)[4], size_t bytes)
{
    const char decoded[3] = {static_cast<char>((c[0] << 2) | (c[1] >> 4)),
                             static_cast<char>(((c[1] & 15) << 4) | (c[2] >> 2)),
                             static_cast<char>(((c[2] & 3) << 6) | c[3])};
    out.append(decoded, bytes);
}
} // namespace

std::string Base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    int group[4] = {0, 0, 0, 0};
    size_t filled = 0;
    for (const char ch : text)
    {
        // The cast matters where char is signed: a character above 127 would otherwise be a
        // negative index.
        const int index = kBase64Indices[static_cast<unsigned char>(ch)];
        if (index == kBase64NotInAlphabet)
            break;
        group[filled++] = index;
        if (filled == 4)
        {
            AppendBase64Group(out, group, 3);
            filled = 0;
        }
    }
    if (filled > 0)
    {
        // Clears digits left over from the previous group. Two digits yield one byte and three
        // yield two, so "TQ" decodes to "M".
        for (size_t i = filled; i < 4; ++i)
            group[i] = 0;
        AppendBase64Group(out, group, filled - 1);
    }
    return out;
}

std::string Base64Encode(std::string_view bytes)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3)
    {
        const size_t left = bytes.size() - at;
        uint32_t group = uint32_t(static_cast<unsigned char>(bytes[at])) << 16;
        if (left > 1)
            group |= uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8;
        if (left > 2)
            group |= uint32_t(static_cast<unsigned char>(bytes[at + 2]));
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        // A missing byte counts as zero bits in the group, and "=" replaces the digits that hold
        // none of the input.
        text += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? alphabet[group & 63] : '=';
    }
    return text;
}
