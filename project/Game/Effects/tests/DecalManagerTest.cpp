#include "Game/Effects/DecalManager.h"

#include <gtest/gtest.h>

namespace DecalManagerTests
{
TEST(DecalManager, RefusesWhileDisabledOrBelowTheFloor)
{
    CDecalManager decals;
    SDecalDescription description;
    description.lifetime = 5.0f;
    EXPECT_EQ(decals.AddDecal(description, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
    decals.SetEnabled(true);
    EXPECT_EQ(decals.AddDecal(description, {0, 199.5f, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
    EXPECT_NE(decals.AddDecal(description, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
}

TEST(DecalManager, ReusesTheShortestLivedRecordOfTheGroupWithANewSerial)
{
    CDecalManager decals;
    decals.SetEnabled(true);
    SDecalDescription longLived;
    longLived.lifetime = 100.0f;
    SDecalDescription shortLived;
    shortLived.lifetime = 1.0f;
    SDecalRecord* first = decals.AddDecal(shortLived, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 0);
    ASSERT_NE(first, nullptr);
    const int32_t firstSerial = first->serial;
    for (int i = 1; i < CDecalManager::kGroupSplit; ++i)
        ASSERT_NE(decals.AddDecal(longLived, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 0), nullptr);
    SDecalRecord* reused = decals.AddDecal(longLived, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 0);
    EXPECT_EQ(reused, first);
    EXPECT_NE(reused->serial, firstSerial);
    // Group 1 still has free records.
    SDecalRecord* other = decals.AddDecal(shortLived, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_GE(other - &decals.GetRecord(0), CDecalManager::kGroupSplit);
}

TEST(DecalManager, ExpiredRecordsAreFreedAndDisablingFreesAll)
{
    CDecalManager decals;
    decals.SetEnabled(true);
    SDecalDescription description;
    description.lifetime = 0.5f;
    SDecalRecord* record = decals.AddDecal(description, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 1);
    ASSERT_NE(record, nullptr);
    decals.Update(0.25f);
    EXPECT_EQ(record->kind, DECAL_WORLD);
    decals.Update(0.25f);
    EXPECT_EQ(record->kind, DECAL_FREE);
    record = decals.AddDecal(description, {0, 250, 0}, {0, 1, 0}, {1, 0, 0}, 1);
    decals.SetEnabled(false);
    EXPECT_EQ(record->kind, DECAL_FREE);
}
} // namespace DecalManagerTests
