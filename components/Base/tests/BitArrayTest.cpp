/*
 * Checks an array of elements 1 to 32 bits wide, packed into 32-bit words, where the shift is the
 * base-2 logarithm of the width. Set cuts a value to that width, access past the count is
 * harmless, and a failed Load leaves the array empty.
 */
#include "Base/BitArray.h"

#include "Base/Stream.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

TEST(BitArray, ElementsOfEachWidth)
{
    for (uint32_t shift = 0; shift <= 5; ++shift)
    {
        SCOPED_TRACE(shift);
        CBitArray bits(shift);
        bits.Resize(100);
        // One word more than the whole words: 100 elements of 1 bit take 3 + 1, of 32 bits 100 +
        // 1.
        EXPECT_EQ(bits.GetWordCount(), ((100u << shift) >> 5) + 1);
        // Width 32 is separate because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = shift == 5 ? 0xffffffffu : (1u << (1u << shift)) - 1;
        for (uint32_t i = 0; i < 100; ++i)
            bits.Set(i, i * 2654435761u);
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_EQ(bits.Get(i), (i * 2654435761u) & mask) << i;
        bits.Set(100, 1); // past the end: ignored
        EXPECT_EQ(bits.Get(100), 0u);
    }
    CBitArray copy(1);
    copy.Resize(3);
    copy.Set(2, 3);
    CBitArray other = copy;
    EXPECT_EQ(other.Get(2), 3u);
    EXPECT_EQ(other.GetShift(), 1u);
}

TEST(BitArray, LoadChecksTheWordsAreThere)
{
    // 40 one-bit elements in two words. 5 is binary 101, which sets elements 0 and 2; the top bit
    // of the second word is element 63, beyond the count.
    std::string stored = Le32(40) + Le32(0x00000005) + Le32(0x80000000);
    NLibrary::CRamStream good(stored.data(), stored.size());
    CBitArray bits;
    ASSERT_TRUE(bits.Load(good));
    EXPECT_EQ(bits.GetCount(), 40u);
    EXPECT_EQ(bits.Get(0), 1u);
    EXPECT_EQ(bits.Get(1), 0u);
    EXPECT_EQ(bits.Get(2), 1u);
    EXPECT_EQ(bits.Get(39), 0u);

    // The element count is never swapped.
    NLibrary::g_readBigEndian = true;
    NLibrary::CRamStream again(stored.data(), stored.size());
    EXPECT_TRUE(bits.Load(again));
    NLibrary::g_readBigEndian = false;
    EXPECT_EQ(bits.GetCount(), 40u);

    const std::string empty = Le32(0);
    NLibrary::CRamStream zero(empty.data(), empty.size());
    EXPECT_TRUE(bits.Load(zero));
    EXPECT_EQ(bits.GetCount(), 0u);

    CDiagnostics diagnostics;
    // 64 bits need at least two words and one follows; "ab" is too short even for the count.
    for (const std::string& bad : {Le32(64) + Le32(1), Le32(0xffffffff) + Le32(1), std::string("ab")})
    {
        NLibrary::CRamStream stream(bad.data(), bad.size());
        EXPECT_FALSE(bits.Load(stream));
        EXPECT_EQ(bits.GetCount(), 0u);
        EXPECT_EQ(bits.Get(0), 0u);
    }
    EXPECT_TRUE(diagnostics.Saw("CBitArray"));
}
