/*
 * Drives the device and the map view it hands out without a running game. The fixture installs an
 * event system and a population manager as global instances, builds a small reserve of three
 * icons, reads it into the device and opens a display frame. The tests then either call the map
 * directly or send named events that reach the device through the event system. Results are read
 * back from the icon list, the digit quads, the current view and the per-sound counters, so
 * nothing has to be rendered or played.
 */
#include "AnimalBodyTestSupport.h"

#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "GameSystem/World/WorldTime.h"
#include "ScenarioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TervokMateTests
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// Two lodges (type 0) far east and far north of the origin, a campsite
// (type 1) near it; the second lodge leaves out its size, so it keeps the
// first one's.
CPropertyContainer ReserveSettings(bool withMarkerCount)
{
    // The layout is a reserve child, an icon group inside it, and one child for each icon. Values
    // left out of an icon are as much a part of the data as those given, because reading carries
    // earlier values forward.
    CPropertyContainer root;
    CPropertyContainer& reserve = root.CreateChild(Key("reserve_1"));
    CPropertyContainer& lodges = reserve.CreateChild(Key("lodge_icons"));
    CPropertyContainer& east = lodges.CreateChild(Key("east"));
    east.SetString(Key("texture"), "GPS\\lodge.dds");
    east.SetVec3(Key("position"), CVector3f(3000.0f, 0.0f, 0.0f));
    east.SetFloat(Key("width"), 0.06f);
    east.SetFloat(Key("height"), 0.06f);
    east.SetFloat(Key("offsetX"), -0.03f);
    east.SetFloat(Key("offsetY"), -0.03f);
    east.SetInt(Key("map_icon_type"), 0);
    CPropertyContainer& north = lodges.CreateChild(Key("north"));
    // Read before "east" despite being created after it, so at that point there is no earlier size
    // to carry over and its width stays 0.
    north.SetVec3(Key("position"), CVector3f(0.0f, 0.0f, 5000.0f));
    CPropertyContainer& camps = reserve.CreateChild(Key("campsite_icons"));
    CPropertyContainer& camp = camps.CreateChild(Key("camp"));
    camp.SetVec3(Key("position"), CVector3f(20.0f, 0.0f, 20.0f));
    camp.SetInt(Key("map_icon_type"), 1);
    // Without this key the map falls back to one position marker, and the first test relies on
    // that default.
    if (withMarkerCount)
        reserve.SetInt(Key("num_map_view_markers"), 3);
    return root;
}

class TervokMateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the device exists and removed after it is gone, so the device has an
        // event system for its whole life.
        CEventSystem::SetInstance(&events);
        device = std::make_shared<CTervokMate>();
        device->SetSelfPointer(device);
        CAnimalPopulationManager::SetInstance(&population);
        // Has to agree with the "reserve_1" child and come before ReadSettings, which fills the
        // map with that reserve's icons.
        population.SetReserve(1);
        settings = ReserveSettings(false);
        settings.SetFloat(Key("clue_id_distance"), 25.0f);
        device->ReadSettings(settings);
        map = device->GetMapView();
        ASSERT_NE(map, nullptr);
        // The map window centred on the origin.
        SGpsDisplay& display = device->GetDisplay();
        // Works out to 4095.5 map units, so the left and top edges below lie at 4031.5.
        const float centre = 16384.0f / 32768.0f * 8191.0f;
        display.mapLeft = centre - 64.0f;
        display.mapTop = centre - 64.0f;
        display.BeginFrame();
    }

    void TearDown() override
    {
        // The device goes first, while the event system is still installed. This also ends the
        // life of the map, so the map pointer must not be used afterwards.
        device.reset();
        CEventSystem::SetInstance(nullptr);
    }

    CEventSystem events;
    CAnimalPopulationManager population;
    CPropertyContainer settings;
    std::shared_ptr<CTervokMate> device;
    // Borrowed from the device, which owns the view.
    CMapView* map = nullptr;
};

TEST_F(TervokMateTest, ReserveIconsKeepEarlierKeysAndMarkersDefaultToOne)
{
    // Three icons, one position marker, sixteen target markers.
    ASSERT_EQ(map->GetIcons().size(), 3u + 1u + 16u);
    // Entries are read in key order: "north" comes first and has no size.
    const CMapIcon& north = *map->GetIcons()[0];
    ASSERT_FLOAT_EQ(north.position.z, 5000.0f);
    EXPECT_FLOAT_EQ(map->GetIcons()[1]->quad.width, 0.06f);
    EXPECT_FLOAT_EQ(north.quad.width, 0.0f);
    // The list holds 20 icons, but the 17 markers do not count as active until they are placed.
    EXPECT_EQ(map->CountActiveIcons(), 3);
    int32_t type = -1;
    CVector3f where;
    // Active indices run from 0 to 2 here; the campsite is last because its group is read after
    // the lodges.
    ASSERT_TRUE(map->GetActiveIcon(2, type, where));
    EXPECT_EQ(type, 1);
    EXPECT_FALSE(map->GetActiveIcon(3, type, where));

    CPropertyContainer withCount = ReserveSettings(true);
    // Reading again replaces the list instead of adding to it, which the empty result for reserve
    // 2 below shows as well.
    map->ReadReserveIcons(1, withCount);
    EXPECT_EQ(map->GetPositionMarkers().size(), 3u);
    map->ReadReserveIcons(2, withCount);
    EXPECT_TRUE(map->GetIcons().empty()) << "no reserve_2: no icons";
}

TEST_F(TervokMateTest, AFullTargetListReusesTheEarliestMarker)
{
    std::vector<CMapIcon*>& targets = map->GetTargetMarkers();
    // Free slots are handed out in ascending order, and the return value is the slot used.
    for (int32_t i = 0; i < CMapView::kTargetMarkerCount; ++i)
        EXPECT_EQ(map->AddMarker(targets, CVector3f(float(i), 0.0f, 0.0f)), i);
    targets[0]->Renumber(); // marker 0 is now the newest
    // All slots are taken, so the one with the oldest number is overwritten. Slot 0 has just been
    // renumbered, which leaves slot 1 as the oldest.
    EXPECT_EQ(map->AddMarker(targets, CVector3f(99.0f, 0.0f, 0.0f)), 1);
    EXPECT_FLOAT_EQ(targets[1]->position.x, 99.0f);
}

TEST_F(TervokMateTest, OnlyTheNearestFarIconOfItsTypeIsHeldAtTheBorder)
{
    ASSERT_GE(map->GetIcons().size(), 3u);
    // Seen from the origin the lodges are 3000 and 5000 away, and both have type 0, so "east" wins
    // the border place and "north" is not held.
    map->Update(0.1f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
    const CMapIcon& north = *map->GetIcons()[0];
    const CMapIcon& east = *map->GetIcons()[1];
    EXPECT_TRUE(east.edge);
    EXPECT_FALSE(north.edge);
    EXPECT_FLOAT_EQ(east.quad.colour[3], CMapView::kEdgeAlpha);
    // Held inside the right border, on the line from the centre.
    EXPECT_NEAR(east.quad.position.x + east.quad.offset.x + east.quad.width, 0.92f, 1e-5f);
    EXPECT_NEAR(east.quad.position.y + east.quad.offset.y, 0.5f, 1e-3f);
    CVector3f where, direction;
    ASSERT_TRUE(device->GetNearestType1Icon(where, direction));
    // The campsite at (20, 20) is the one type 1 icon, so the distance to the lodges plays no
    // part.
    EXPECT_FLOAT_EQ(where.x, 20.0f);
}

TEST_F(TervokMateTest, ClockAndDistanceShowIntegerPartsWithTwoDigits)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    struct SCase
    {
        float timeOfDay;
        int32_t hours;
        int32_t minutes;
    };
    // The fraction of an hour becomes minutes: 13.5 gives 0.5 * 60 = 30, and 7.25 gives 0.25 * 60
    // = 15.
    for (const SCase& c : {SCase{13.5f, 13, 30}, SCase{7.25f, 7, 15}})
    {
        time.timeOfDay = c.timeOfDay;
        device->GetDisplay().BeginFrame();
        map->Update(0.1f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(map->GetHours().value, c.hours);
        EXPECT_EQ(map->GetMinutes().value, c.minutes);
    }
    // "07": two digit quads, the second placed after the first.
    SGpsDisplay& display = device->GetDisplay();
    display.BeginFrame();
    // Still holds 7 from the last case of the loop, a one-digit value that needs the leading zero.
    CNumberDisplay& hours = map->GetHours();
    hours.position = CVector2f(0.63f, 0.05f);
    hours.Draw();
    EXPECT_EQ(display.elements.size(), 2u);
    // Each digit advances the cursor by 0.75 * 0.08 = 0.06, so two of them end at 0.75.
    EXPECT_NEAR(hours.cursor.x, 0.63f + 2.0f * 0.75f * 0.08f, 1e-6f);
}

TEST_F(TervokMateTest, ADigitBeyondItsCopiesIsSkippedButKeepsItsPlace)
{
    SGpsDisplay& display = device->GetDisplay();
    CNumberDisplay number(display, 2, true, 4);
    // The same digit four times, more than the two copies available, so two quads are drawn.
    number.value = 1111;
    number.position = CVector2f(0.0f, 0.0f);
    display.BeginFrame();
    number.Draw();
    EXPECT_EQ(display.elements.size(), 2u);
    // The step is 0.625 * 0.08 = 0.05 and is taken for all four digits, ending at 0.2. Digits
    // after a skipped one would therefore still stand in the right column.
    EXPECT_NEAR(number.cursor.x, 4.0f * 0.625f * 0.08f, 1e-6f);
}

TEST_F(TervokMateTest, AConfirmedKillLocksEventsAndIsNotLookedAtAgain)
{
    NAnimalBodyTest::CTestAnimalWorld world;
    CAnimalType type;
    CAnimalPopulation deer(population, 1, type, 1, 0, "", {}, {});
    CPopulationAnimal& entry = *deer.GetAnimals()[0];
    CAnimalCharacter body(NAnimalBodyTest::DeerDescription(), world);
    // Looking at the body yields its population entry, so the two must be linked before the event
    // is sent.
    body.SetPopulationEntry(&entry);
    device->Equip(CItem::kDefaultAttachPoint);
    // The spawn watching the animal hears of the confirmation.
    CPropertyContainer node;
    node.SetString(NScenario::CScnAnimalSpawn::kTaggedEventKey, "t.tagged");
    const auto spawn = NScenarioTest::MakeObject<NScenario::CScnAnimalSpawn>(node);
    entry.SetScenarioLink(spawn);
    NScenarioTest::CEventLog log;
    log.Listen("t.tagged");

    CSendEvent look;
    look.Parse("look_at_dead_character");
    CSendEvent use;
    use.Parse("use_item");
    look.Send(&body);
    ASSERT_EQ(device->GetLookedAtDeadAnimal(), &entry);
    use.Send();
    EXPECT_EQ(device->GetConfirmedKills(), std::vector<CPopulationAnimal*>{&entry});
    EXPECT_FLOAT_EQ(device->GetEventLockTime(), CTervokMate::kKillLockSeconds);
    EXPECT_EQ(log.Count("t.tagged"), 1);
    use.Send();
    EXPECT_EQ(device->GetGuiSoundCount(6), 0) << "locked: the second use is not handled";
    EXPECT_EQ(log.Count("t.tagged"), 1);
    // Long enough to outlast the lock; without it the next events would be ignored and prove
    // nothing about the confirmed animal.
    device->Update(3.0f);
    look.Send(&body);
    EXPECT_EQ(device->GetLookedAtDeadAnimal(), nullptr) << "already confirmed";
    use.Send();
    EXPECT_EQ(device->GetGuiSoundCount(6), 1) << "nothing to identify";
}

TEST_F(TervokMateTest, UnequippingWithASelectedGameShowsTheMapAndKeepsTheSelection)
{
    device->Equip(CItem::kDefaultAttachPoint);
    device->SelectMiniGame(2);
    device->SwitchView(CTervokMate::VIEW_MINIGAME);
    // Putting the device away leaves the game's view but not the choice of game, which lasts until
    // StopMiniGame sets it to -1.
    device->Unequip(CItem::kDefaultAttachPoint);
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
    EXPECT_EQ(device->GetSelectedMiniGame(), 2);
    device->StopMiniGame();
    EXPECT_EQ(device->GetSelectedMiniGame(), -1);
}

TEST_F(TervokMateTest, TheClipsUsesOpenTheFullMapOrGoBack)
{
    device->Equip(CItem::kDefaultAttachPoint);
    // The uses come from the arms' clips, whose track events carry their own
    // label: the device hears them all the same.
    CSendEvent use;
    use.Parse("use_item", NAnimationSystem::kTrackEventLabel);
    use.Send();
    EXPECT_EQ(device->GetGuiSoundCount(6), 1) << "nothing to identify";
    CSendEvent alt;
    alt.Parse("alt_use_item", NAnimationSystem::kTrackEventLabel);
    device->SwitchView(CTervokMate::VIEW_CLUE);
    alt.Send();
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
    // Already on the map, so the view stays as it is, yet the sound is played again: two alternate
    // uses, two sounds.
    alt.Send();
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
    EXPECT_EQ(device->GetGuiSoundCount(5), 2);
}
} // namespace TervokMateTests
