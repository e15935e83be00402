/*
 * Checks that MakeKeyFromString and HashStdString give the same lookup3 hash with seed 0 through
 * their different overloads, and that the interned form yields a PropertyIdString.
 */
#include "Base/Key.h"
#include "Base/SymbolTableTags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace
{
struct SKeyCase
{
    const char* text;
    uint32_t key;
};

// Reference values from an independent implementation of lookup3.
constexpr SKeyCase kKeyCases[] = {
    {"", 0xdeadbeef},
    {"abc", 0x0e397631},
    {"save", 0xd8ffd86c},
    {"hello world!", 0x4b8946db},  // 12 bytes: the tail step only
    {"hello world!!", 0xbdfd2524}, // 13 bytes: one mix and a one-byte tail
    {"Four score and seven years ago", 0x17770551},
};
} // namespace

TEST(MakeKeyFromString, MatchesLookup3ForBothOverloads)
{
    for (const SKeyCase& c : kKeyCases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MakeKeyFromString(c.text), c.key);
        EXPECT_EQ(MakeKeyFromString(std::string(c.text)), c.key);
        EXPECT_EQ(HashStdString(c.text), c.key);
        EXPECT_EQ(MakeKeyFromString<uint32_t>(c.text), c.key);
    }
}

TEST(MakeKeyFromString, HashesBytesAsTheyStand)
{
    EXPECT_NE(MakeKeyFromString("Save"), MakeKeyFromString("save"));
    // Null hashes like empty text. The cast selects the const char* overload.
    EXPECT_EQ(MakeKeyFromString(static_cast<const char*>(nullptr)), 0xdeadbeefu);
}

TEST(MakeKeyFromString, TextStopsAtZeroButStringKeepsIt)
{
    const char embedded[] = "ab\0cd";
    // The explicit length 5 keeps the zero and the "cd" after it; the const char* overload stops
    // at the zero and hashes "ab".
    const std::string withZero(embedded, 5);
    EXPECT_EQ(MakeKeyFromString(embedded), 0xfbb3a8dfu);
    EXPECT_EQ(MakeKeyFromString(embedded), MakeKeyFromString("ab"));
    EXPECT_EQ(MakeKeyFromString(withZero), 0x4f69adc6u);
    EXPECT_EQ(HashStdString(withZero), 0x4f69adc6u);
}

TEST(MakeKeyFromString, KeysOrderAsUnsigned)
{
    static_assert(std::is_same_v<decltype(MakeKeyFromString("")), uint32_t>);
    // "save" has its top bit set: as a signed value it would sort first.
    const std::set<uint32_t> keys{MakeKeyFromString("save"), MakeKeyFromString("abc")};
    EXPECT_EQ(*keys.begin(), 0x0e397631u);
}

TEST(MakeKeyFromString, InternedOverloadGivesPropertyNames)
{
    // Null gives id 0, so that id stands for no name and a real name must get another.
    const PropertyIdString none = MakeKeyFromString<PropertyIdString>(nullptr);
    const PropertyIdString cls = MakeKeyFromString<PropertyIdString>("_CLASS");
    EXPECT_EQ(none.GetId(), 0);
    EXPECT_NE(cls.GetId(), 0);
    EXPECT_EQ(cls.GetText(), "_CLASS");
    EXPECT_EQ(cls, PropertyIdString("_CLASS"));
}
