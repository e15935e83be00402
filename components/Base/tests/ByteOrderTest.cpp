/*
 * Checks the in-place byte swaps for 3 and 10 words against the compiler's own swap, using one
 * extra word as a guard behind the longest range.
 */
#include "Base/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
// Each word turns around in place and nothing past the last word is touched.
TEST(ByteOrderTest, WordsReverseInPlaceAndStopAtTheirCount)
{
    std::array<uint32_t, 11> words{};
    // The four bytes of each word differ, so a missing or partial swap shows.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0x01020304u + uint32_t(i) * 0x10101010u;
    const std::array<uint32_t, 11> before = words;
    SwapEndianVector3(words.data());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(words[i], __builtin_bswap32(before[i])) << i;
    EXPECT_EQ(words[3], before[3]);

    words = before;
    SwapEndian10(words.data());
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(words[i], __builtin_bswap32(before[i])) << i;
    EXPECT_EQ(words[10], before[10]);
    // Swapping twice must restore the original, including the untouched guard.
    SwapEndian10(words.data());
    EXPECT_EQ(words, before);
}
} // namespace
