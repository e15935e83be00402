/*
 * Pins the ids that HashAttributeName and SAttributeMapId compute from names, and the layout of
 * the generated name table. The ids must agree between run-time hashing and the header's
 * constants, because either may be used to address an attribute.
 */
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRKernelSTL.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vireo;

TEST(AttributeNameId, HashValues)
{
    struct SCase
    {
        const char* m_Text;
        uint32_t m_Id;
    };
    // The top bit is set in each row, even for the empty string. The last row fixes that
    // characters count as signed: 0xE9 extended to 32 bits is 0xFFFFFFE9.
    const SCase cases[] = {
        {"", 0x80000000u},
        {"abc", 0xB025F862u},
        {"\xE9", 0xFFFFFFE9u},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(HashAttributeName(test.m_Text), test.m_Id) << test.m_Text;

    EXPECT_NE(SAttributeMapId("Active").m_Id, SAttributeMapId("active").m_Id);
    EXPECT_LT(SAttributeMapId("active").AsKey(), 0) << "ids read as negative attribute parameters";
}

TEST(AttributeNameId, OnlyTheFirstHundredCharactersCount)
{
    const std::string hundred(100, 'q');
    EXPECT_EQ(HashAttributeName((hundred + "x").c_str()), HashAttributeName(hundred.c_str()));
    EXPECT_EQ(HashAttributeName((hundred + "xyz").c_str()), HashAttributeName(hundred.c_str()));
    // Within the limit every character counts, so 99 and 100 letters differ.
    EXPECT_NE(HashAttributeName(hundred.substr(1).c_str()), HashAttributeName(hundred.c_str()));
}

TEST(AttributeNameId, StringObjectStopsAtNul)
{
    // The explicit length keeps the NUL and the "c" inside the string object.
    const TString text("ab\0c", 4);
    EXPECT_EQ(SAttributeMapId(text).m_Id, SAttributeMapId("ab").m_Id);
}

TEST(AttributeNameId, HeaderConstants)
{
    // 178 names the classes add (the class table's own count), the five
    // undeclared names, then 38 class names and "global".
    constexpr size_t kCount = sizeof(kAttributeNameTexts) / sizeof(kAttributeNameTexts[0]);
    EXPECT_EQ(kCount, 222u);
    // The blocks follow each other: 0 to 177, then 178 to 182, 183 to 220, and 221, which makes
    // 222.
    EXPECT_STREQ(kAttributeNameTexts[0], "globalactive");
    EXPECT_STREQ(kAttributeNameTexts[177], "memtrackingoverhead");
    EXPECT_STREQ(kAttributeNameTexts[178], "xmlref");
    EXPECT_STREQ(kAttributeNameTexts[183], "element");
    EXPECT_STREQ(kAttributeNameTexts[220], "memory");
    EXPECT_STREQ(kAttributeNameTexts[221], "global");

    EXPECT_EQ(NAttributeName::asset::k_name.m_Id, NAttributeName::event::k_name.m_Id);
    EXPECT_EQ(NAttributeName::event::k_class.m_Id, HashAttributeName("class"));
    EXPECT_EQ(NAttributeName::layer::k_transparent.m_Id, NClassName::k_transparent.m_Id);
    EXPECT_EQ(NAttributeName::event::k_global.m_Id, NClassName::k_global.m_Id);
    EXPECT_EQ(NAttributeName::k_xmlid.m_Id, HashAttributeName("xmlid"));
}
