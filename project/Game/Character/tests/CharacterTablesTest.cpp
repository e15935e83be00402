/*
 * Feeds hand-built CPropertyContainer trees to CCharacterManager and checks what its readers make
 * of them: resource counts, internal ids, outline and hit colours, fade rates and damage records.
 * The table tests build a tree under keys hashed by TableKey, run a reader, then ask the manager
 * for the result. Tests on animal damage share SAnimalTablesFixture, which registers the internal
 * names before a test reads the animal types. Internal ids are read and looked up through static
 * calls, outside a single manager. The last test needs no table and checks how the manager
 * switches its player on and off.
 */
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

namespace NCharacterTablesTest
{
uint32_t TableKey(const std::string& name) { return MakeKeyFromString(name); }

TEST(CharacterTables, SyncLoadStopsAtTheFirstMissingIndex)
{
    CCharacterManager manager;
    CPropertyContainer root;
    CPropertyContainer& skeletons = root.CreateChild(TableKey("skeletons"));
    // Index 2 is left out on purpose: 0 and 1 count, while skeleton3 lies behind the gap, so the
    // total is 2 and not 3.
    for (int i : {0, 1, 3})
        skeletons.SetString(TableKey("skeleton" + std::to_string(i)), "Characters\\none.skel");
    root.CreateChild(TableKey("state_machines")).SetString(TableKey("afsm0"), "none.afsm");
    // The pair holds skeletons first, then state machines. Each table is counted on its own, so
    // the gap among the skeletons does not shorten the other count.
    const auto [skeletonCount, machineCount] = manager.ReadSyncResources(root);
    EXPECT_EQ(skeletonCount, 2);
    EXPECT_EQ(machineCount, 1);
}

TEST(CharacterTables, InternalsListStopsAtAnEntryThatIsNoObject)
{
    CCharacterManager manager;
    CPropertyContainer root;
    CPropertyContainer& list = root.CreateChild(TableKey("internals"));
    list.CreateChild(TableKey("internal_id_1")).SetString(TableKey("name"), "tables_heart");
    list.CreateChild(TableKey("internal_id_2")).SetString(TableKey("name"), "tables_lung");
    // An integer where an object belongs ends the list. Entry 4 is well formed but comes after it,
    // so a reader that merely skipped the bad entry would return 3 here.
    list.SetInt(TableKey("internal_id_3"), 7);
    list.CreateChild(TableKey("internal_id_4")).SetString(TableKey("name"), "tables_liver");
    EXPECT_EQ(CCharacterManager::ReadInternalsList(root), 2);
    const CCharacterManager::InternalIdString heart("tables_heart"), lung("tables_lung");
    // Compares the distance between the ids and not their values, because the id table is not
    // owned by this manager and may already hold other names.
    EXPECT_EQ(lung.GetId(), heart.GetId() + 1) << "ids follow the list";
}

// One row of input times and the rates expected from them. The marker for a missing key lies below
// -1 so that -1 itself can still be tested as a stored value.
struct SPlayerDefinitionCase
{
    const char* what;
    float fadeOutTime; // below -1: key missing
    float fadeInTime;
    float fadeOutRate;
    float fadeInRate;
};

TEST(CharacterTables, PlayerDefinitionFadeRates)
{
    // A positive out time is inverted, 0.5 giving 2, while zero or a negative time is kept as the
    // rate. The in rate is the inverse of the in time plus the out rate: 0.25 gives 4, and 4 + 2 =
    // 6; in the last row 1 + -1 = 0.
    const SPlayerDefinitionCase cases[] = {
        {"no keys", -2.0f, -2.0f, 5.0f, 10.0f},
        {"times inverted", 0.5f, 0.25f, 2.0f, 6.0f},
        {"zero stays", 0.0f, 0.5f, 0.0f, 2.0f},
        {"negative stays", -1.0f, 1.0f, -1.0f, 0.0f},
    };
    for (const SPlayerDefinitionCase& c : cases)
    {
        // A fresh manager for each row, so that rates read for one case cannot pass for the
        // defaults of another.
        CCharacterManager manager;
        CPropertyContainer root;
        CPropertyContainer& indicators = root.CreateChild(TableKey("target_indicators"));
        if (c.fadeOutTime >= -1.0f)
            indicators.SetFloat(TableKey("target_outline_fade_out_time"), c.fadeOutTime);
        if (c.fadeInTime >= -1.0f)
            indicators.SetFloat(TableKey("target_outline_fade_in_time"), c.fadeInTime);
        manager.ReadPlayerDefinition(root);
        EXPECT_FLOAT_EQ(manager.GetOutlineFadeOutRate(), c.fadeOutRate) << c.what;
        EXPECT_FLOAT_EQ(manager.GetOutlineFadeInRate(), c.fadeInRate) << c.what;
        // No player table was supplied, yet reading the definition must still leave the manager
        // with a player.
        EXPECT_NE(manager.GetPlayer(), nullptr);
    }
}

TEST(CharacterTables, PlayerDefinitionColoursZonesAndHitRate)
{
    CCharacterManager manager;
    // The rate is 0 before the read, so the 4 expected further down can only come from the table.
    EXPECT_FLOAT_EQ(manager.GetHitIndicationFadeRate(), 0.0f);
    CPropertyContainer root;
    CPropertyContainer& indicators = root.CreateChild(TableKey("target_indicators"));
    indicators.SetVec4(TableKey("target_outline_color"), CVector4f(1.0f, 0.5f, 0.0f, 0.4f));
    indicators.SetFloat(TableKey("target_hit_indication_fade_time"), 0.25f);
    root.CreateChild(TableKey("player")).SetFloat(TableKey("Head_DmgMulti"), 3.0f);
    manager.ReadPlayerDefinition(root);
    // Channels are scaled by 255 and the fraction is dropped: 0.5 gives 127.5 and so 127, and 0.4
    // gives 102.
    EXPECT_EQ(manager.GetOutlineColour(), (std::array<uint8_t, 4>{255, 127, 0, 102}));
    EXPECT_EQ(manager.GetHitColour(), (std::array<uint8_t, 4>{255, 0, 0, 102})) << "missing key keeps";
    // The fade time is inverted into a rate: 1 / 0.25 = 4.
    EXPECT_FLOAT_EQ(manager.GetHitIndicationFadeRate(), 4.0f);
    // The zone name plus "_DmgMulti" forms the key. A zone without a key, such as Torso, gets the
    // neutral factor 1.
    EXPECT_FLOAT_EQ(manager.GetHitZoneMultiplier("Head"), 3.0f);
    EXPECT_FLOAT_EQ(manager.GetHitZoneMultiplier("Torso"), 1.0f);

    CCharacter character;
    // Adding a character passes the manager's fade rate on to it, so the definition has to be read
    // first for this value to arrive.
    manager.AddCharacter(&character.GetBase());
    EXPECT_FLOAT_EQ(character.GetHitIndicationFadeRate(), 4.0f);
}

// One animal type with two internals, one of them described.
struct SAnimalTablesFixture : ::testing::Test
{
    // Registers the names and fills root, but leaves ReadAnimalTypes to the tests, so that they
    // can still add entries to the tree beforehand.
    SAnimalTablesFixture()
    {
        CPropertyContainer list;
        CPropertyContainer& internals = list.CreateChild(TableKey("internals"));
        internals.CreateChild(TableKey("internal_id_1")).SetString(TableKey("name"), "fixture_heart");
        internals.CreateChild(TableKey("internal_id_2")).SetString(TableKey("name"), "fixture_lung");
        CCharacterManager::ReadInternalsList(list);

        CPropertyContainer& damage = root.CreateChild(TableKey("animal_types"))
                                         .CreateChild(TableKey("fixture_deer"))
                                         .CreateChild(TableKey("damage_values"));
        // These two values give the base record 10 / 2 = 5 damage per second.
        damage.SetFloat(TableKey("dot_time"), 2.0f);
        damage.SetFloat(TableKey("dot_damage"), 10.0f);
        damage.SetInt(TableKey("confirmed_kill_image_id"), 9);
        damage.SetFloat(TableKey("penetration_loss_multiplier"), 0.5f);
        damage.CreateChild(TableKey("ExternalRagdollPartID")).SetString(TableKey("Head"), "[head_text]");
        CPropertyContainer& heart =
            damage.CreateChild(TableKey("internals")).CreateChild(TableKey("fixture_heart"));
        // Only the multiplier is described; the tests look at what the other fields of this
        // internal become.
        heart.SetFloat(TableKey("multiplier"), 4.0f);
        CPropertyContainer& part =
            damage.CreateChild(TableKey("ragdoll_damage_parts")).CreateChild(TableKey("entry"));
        part.SetString(TableKey("name"), "neck");
        // No dot_time is given for the part, so its duration has to come from the base values.
        part.SetFloat(TableKey("dot_damage"), 4.0f);
    }
    // Looks the id up by name, since its number depends on the order of registration.
    int32_t Internal(const char* name) const { return CCharacterManager::InternalIdString(name).GetId(); }

    CCharacterManager manager;
    // The name must match the child key under animal_types, otherwise the lookups would ask for a
    // different row.
    AnimalTypeId deer{"fixture_deer"};
    CPropertyContainer root;
};

TEST_F(SAnimalTablesFixture, MissingInternalCopiesTheBaseAndPartsInheritTheDuration)
{
    manager.ReadAnimalTypes(root);
    // The lung is in the internals list but has no entry under the damage values, so it takes over
    // the whole base record, including image 9 and 5 damage per second.
    const auto* lung = manager.GetInternalDamage(deer.GetId(), Internal("fixture_lung"));
    ASSERT_NE(lung, nullptr);
    EXPECT_EQ(lung->confirmedKillImageId, 9);
    EXPECT_FLOAT_EQ(lung->dotPerSecond, 5.0f);

    const auto* heart = manager.GetInternalDamage(deer.GetId(), Internal("fixture_heart"));
    ASSERT_NE(heart, nullptr);
    EXPECT_FLOAT_EQ(heart->multiplier, 4.0f);
    EXPECT_EQ(heart->confirmedKillImageId, 0) << "a described internal starts at the defaults";
    EXPECT_FLOAT_EQ(heart->penetrationLossMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(heart->dotPerSecond, 0.0f) << "no dot_time: no damage over time, not NaN";

    const auto* neck = manager.GetRagdollPartDamage(deer.GetId(), 0);
    ASSERT_NE(neck, nullptr);
    EXPECT_EQ(neck->partKey, MakeKeyFromString("neck"));
    EXPECT_FLOAT_EQ(neck->dotPerSecond, 2.0f) << "4 over the base's 2 seconds";

    EXPECT_EQ(manager.GetBodyPartTextId("Head", deer.GetId()), "[head_text]");
    // Three ways to miss lead to the same general text: a part without an entry, type 0, which is
    // not the deer, and an id beyond the rows.
    EXPECT_EQ(manager.GetBodyPartTextId("Tail", deer.GetId()), "[tvk_gui_body_part_body]");
    EXPECT_EQ(manager.GetBodyPartTextId("Head", 0), "[tvk_gui_body_part_body]");
    EXPECT_EQ(manager.GetBodyPartTextId("Head", 1000), "[tvk_gui_body_part_body]");
    // The damage lookup has no such fallback and returns null for an unknown type, so callers must
    // check the pointer.
    EXPECT_EQ(manager.GetInternalDamage(1000, 0), nullptr);
    EXPECT_EQ(manager.FindInternalRagdoll(MakeKeyFromString("Torso")), nullptr);
}

TEST_F(SAnimalTablesFixture, PartsBeyondTheTableAreSkipped)
{
    CPropertyContainer& parts = root.GetChild(TableKey("animal_types"))
                                    .GetChild(TableKey("fixture_deer"))
                                    .GetChild(TableKey("damage_values"))
                                    .CreateChild(TableKey("ragdoll_damage_parts"));
    // Enough entries to fill the table up to its last column; the surplus must not be written
    // behind it.
    for (int i = 0; i < 70; ++i)
        parts.CreateChild(TableKey("p" + std::to_string(i))).SetString(TableKey("name"), "part");
    manager.ReadAnimalTypes(root);
    const auto* last = manager.GetRagdollPartDamage(deer.GetId(), CCharacterManager::kRagdollPartColumns - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->partKey, MakeKeyFromString("part"));
    EXPECT_EQ(manager.GetRagdollPartDamage(deer.GetId(), CCharacterManager::kRagdollPartColumns), nullptr);
}

TEST_F(SAnimalTablesFixture, PartLookupTakesTheLowestColumnOfAKey)
{
    CPropertyContainer& parts = root.GetChild(TableKey("animal_types"))
                                    .GetChild(TableKey("fixture_deer"))
                                    .GetChild(TableKey("damage_values"))
                                    .CreateChild(TableKey("ragdoll_damage_parts"));
    // The two shank rows differ only in their multiplier, which shows which of them the lookup
    // picked.
    const std::pair<const char*, float> rows[] = {{"hip", 1.5f}, {"shank", 2.0f}, {"shank", 5.0f}};
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        CPropertyContainer& part = parts.CreateChild(TableKey("p" + std::to_string(i)));
        part.SetString(TableKey("name"), rows[i].first);
        part.SetFloat(TableKey("multiplier"), rows[i].second);
    }
    manager.ReadAnimalTypes(root);
    CCharacterManager::SDamageRecord found;
    ASSERT_TRUE(manager.FindRagdollPartDamage(deer.GetId(), MakeKeyFromString("shank"), found));
    // Searches the columns in rising order instead of assuming where each row was placed, so the
    // test holds whichever shank row came first.
    for (size_t column = 0; column < CCharacterManager::kRagdollPartColumns; ++column)
    {
        const auto* cell = manager.GetRagdollPartDamage(deer.GetId(), column);
        ASSERT_NE(cell, nullptr);
        if (cell->partKey != MakeKeyFromString("shank"))
            continue;
        EXPECT_FLOAT_EQ(found.multiplier, cell->multiplier) << "column " << column << " is the lowest";
        // Only the first match counts. Going on would compare the other shank row too, and 2 does
        // not equal 5.
        break;
    }
    EXPECT_FALSE(manager.FindRagdollPartDamage(deer.GetId(), MakeKeyFromString("tail"), found));
    EXPECT_FALSE(manager.FindRagdollPartDamage(1000, MakeKeyFromString("shank"), found)) << "no such row";
}

TEST(CharacterTables, SetPlayerActiveTouchesKinematicOnlyWhenDisabledEqualsFlag)
{
    struct SCase
    {
        bool disabled, flag, kinematicBefore, kinematicAfter;
    };
    // When both arguments agree, the body takes that value. When they differ it keeps its state;
    // those rows start opposite to disabled, so a wrong write of that value would show.
    const SCase cases[] = {{true, true, false, true},
                           {false, false, true, false},
                           {true, false, false, false},
                           {false, true, true, true}};
    for (const SCase& c : cases)
    {
        CCharacterManager manager;
        manager.SetPlayerActive(c.disabled, c.flag); // no player: nothing
        // Without a player the distance is 0. Measured from the origin it would have been 9 + 16 =
        // 25.
        EXPECT_FLOAT_EQ(manager.DistanceSquaredToPlayer(CVector3f(3.0f, 4.0f, 0.0f)), 0.0f);
        CGameCharacter body;
        body.SetKinematic(c.kinematicBefore);
        auto player = std::make_shared<CPlayer>();
        player->SetGameCharacter(&body);
        manager.SetPlayer(player);
        manager.SetPlayerActive(c.disabled, c.flag);
        // The player's disabled state follows the first argument in all four rows, whatever the
        // flag says.
        EXPECT_EQ(player->IsDisabled(), c.disabled);
        EXPECT_EQ(body.IsKinematic(), c.kinematicAfter) << c.disabled << c.flag;
    }
}
} // namespace NCharacterTablesTest
