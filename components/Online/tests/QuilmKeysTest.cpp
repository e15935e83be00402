/*
 * Pins the names, columns and constants of the protocol, so that an edit which shifts, drops or
 * respells an entry fails here. Table sizes are asserted first, because the indexed checks after
 * them would otherwise read past a shortened table.
 */
#include "Online/QuilmKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

TEST(QuilmKeys, MemberNamesKeepTheProtocolsOrderAndSpelling)
{
    ASSERT_EQ(std::size(NQuilm::kMemberNames), 141u);
    EXPECT_STREQ(NQuilm::kMemberNames[0], "?");
    EXPECT_STREQ(NQuilm::kMemberNames[1], "&");
    EXPECT_STREQ(NQuilm::kMemberNames[2], "err");
    EXPECT_STREQ(NQuilm::kMemberNames[46], "Target_ver");
    EXPECT_STREQ(NQuilm::kMemberNames[140], "hash");
    EXPECT_STREQ(NQuilm::kTargetVer, "Target_ver");
    EXPECT_STREQ(NQuilm::kColour, "colour");
    EXPECT_STREQ(NQuilm::kSpawnLicenses, "spawn_licenses");
    EXPECT_STREQ(NQuilm::kUserId, "user_id");

    // The set holds std::string and so compares text, not pointers; a name entered twice would
    // make it smaller than 141.
    std::set<std::string> distinct(std::begin(NQuilm::kMemberNames), std::end(NQuilm::kMemberNames));
    EXPECT_EQ(distinct.size(), 141u);
}

TEST(QuilmKeys, ItemColumnsEndWithTheTerminatorAfterSeventeenNames)
{
    ASSERT_EQ(std::size(NQuilm::kItemColumns), 18u);
    EXPECT_STREQ(NQuilm::kItemColumns[0], "slot");
    EXPECT_STREQ(NQuilm::kItemColumns[16], "index");
    // The terminator is itself an element, which is why 17 names give a size of 18.
    EXPECT_STREQ(NQuilm::kItemColumns[17], "END_OF_HEADERS");
}

TEST(QuilmKeys, ProtocolConstants)
{
    EXPECT_EQ(std::strlen(NQuilm::kQuilmNoSession), 17u);
    EXPECT_STREQ(NQuilm::kClientName, "Tervok_GameClient");
    EXPECT_EQ(std::strlen(NQuilm::kBase64Alphabet), 64u);
    EXPECT_STREQ(NQuilm::kMethodUploadPhoto, "uploadPhoto");
    EXPECT_STREQ(NQuilm::kMethodPingArray, "pingarray");
}
