/*
 * Pins HashLittle to fixed results for several texts and seeds, since stored or hard-coded hashes
 * stop matching if even one bit of the output changes.
 */
#include "Base/Hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
uint32_t Hash(const char* text, uint32_t seed = 0) { return HashLittle(text, std::strlen(text), seed); }
} // namespace

TEST(HashLittle, PublishedValues)
{
    EXPECT_EQ(Hash(""), 0xdeadbeefu);
    EXPECT_EQ(Hash("", 0xdeadbeef), 0xbd5b7ddeu);
    EXPECT_EQ(Hash("Four score and seven years ago"), 0x17770551u);
    EXPECT_EQ(Hash("Four score and seven years ago", 1), 0xcd628161u);
    EXPECT_EQ(Hash("abc"), 0x0e397631u);
    EXPECT_EQ(Hash("save"), 0xd8ffd86cu);
}
