/*
 * Checks the text form of an object reference: two names, an object id and an instance id,
 * separated by the character 7. MakeObjectIdName writes it and ParseObjectIdName reads the two ids
 * back.
 */
#include "GameSystem/World/WorldObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
TEST(ObjectIdNameTest, ReferencesRoundTripIncludingIdsAboveTheSignedRange)
{
    std::string text;
    MakeObjectIdName("rock", "location", 42, 0x80000005u, text);
    // 0x80000005 is written as a signed number, 5 - 2147483648 = -2147483643. The literal is split
    // because \x07 would swallow the digits 42 as part of the escape.
    EXPECT_EQ(text, std::string("rock\x07location\x07") + "42\x07-2147483643");

    uint32_t objectId = 0;
    uint32_t instanceId = 0;
    ASSERT_TRUE(ParseObjectIdName(text, objectId, instanceId));
    EXPECT_EQ(objectId, 42u);
    EXPECT_EQ(instanceId, 0x80000005u);
}

// Three separators are what makes a text valid. Names may be empty, text after a number is ignored
// and a missing number reads as 0. On failure both outputs keep their old values, here 111 and
// 222.
TEST(ObjectIdNameTest, TextsReadAsTheFilesWriteThem)
{
    struct SCase
    {
        std::string text;
        bool parsed;
        uint32_t objectId;
        uint32_t instanceId;
    } cases[] = {
        {std::string("\x07\x07") + "7\x07" + "9", true, 7, 9},
        {std::string("a\x07"
                     "b\x07"
                     "4294967295\x07"
                     "12 trailing"),
         true, 0xffffffffu, 12},
        {std::string("a\x07"
                     "b\x07"
                     "x\x07"),
         true, 0, 0},
        {std::string("a\x07"
                     "b\x07"
                     "7"),
         false, 111, 222},
        {std::string("no separators"), false, 111, 222},
        {std::string(), false, 111, 222},
    };
    for (const SCase& c : cases)
    {
        uint32_t objectId = 111;
        uint32_t instanceId = 222;
        EXPECT_EQ(ParseObjectIdName(c.text, objectId, instanceId), c.parsed) << c.text;
        EXPECT_EQ(objectId, c.objectId) << c.text;
        EXPECT_EQ(instanceId, c.instanceId) << c.text;
    }
}
} // namespace
