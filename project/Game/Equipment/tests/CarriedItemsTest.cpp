/*
 * Tests the smoke bottle, scent bottle and animal caller a player carries, and the recorder that
 * scores a call's rhythm. The fixture writes sample data to a temporary folder, loads populations
 * and an item table from it, and installs them with an event system as the global instances. A
 * test sets an item up on the index of an added entry, equips it, then drives it with control
 * states through ProcessInput or by sending its use event. Results are read from the entry's
 * count, the deer population's interest points, the acts asked of the holder and the events sent.
 */
#include "Base/Clock.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "EquipmentTool.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/AnimalCaller.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/SmokeBottleItem.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"
#include "PopulationTool.h"
#include "ScenarioTestSupport.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
uint32_t CarriedKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Remembers the sense-scale records the player would receive.
class CSenseScaleListener final : public NEvent::CEventHandler
{
public:
    // Subscribes through the event system installed at that moment, so a listener must be created
    // after SetUp. Declared as a local of the test body, it is destroyed, and so unsubscribed,
    // before TearDown clears that system.
    CSenseScaleListener()
    {
        event.Parse("player_sense_scale");
        event.Subscribe(this);
    }
    ~CSenseScaleListener() override { event.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void* data) override
    {
        // The record is copied, because the pointer belongs to the sender and need not stay valid
        // once the handler returns.
        records.push_back(*static_cast<const SPlayerSenseScale*>(data));
    }
    CSendEvent event;
    std::vector<SPlayerSenseScale> records;
};
} // namespace

namespace NCarriedItemsTest
{
// A character whose layers take every act, or none, and that remembers them.
class CActingCharacter final : public CCharacter
{
public:
    // Every act asked for is noted before the answer is given, so acts shows what an item tried
    // even if the character refuses it. The layer index is dropped: one call adds one entry,
    // whatever the layer.
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        acts.push_back(act.c_str());
        return takesActs;
    }
    std::vector<std::string> acts;
    bool takesActs = true;
};

// The sample reserve's populations (deer among them), an item table, the
// events the items listen to and the controls they read; each installed
// while the test runs.
class CarriedItemsTest : public testing::Test
{
protected:
    // The order matters: the files must be on disk before they are loaded, and the types are
    // loaded before the populations are set up from them. A failed ASSERT leaves SetUp at once and
    // googletest then skips the test body, but still runs TearDown.
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        std::string error;
        ASSERT_TRUE(NPopulationTool::WritePopulationData(folder.Path(), error)) << error;
        CPropertyContainer types;
        CPropertyContainer paperDolls;
        ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/animal_types.bin", types));
        ASSERT_TRUE(NPopulationFiles::LoadFile(folder / "Settings/paperdoll_specifications.bin", paperDolls));
        populations.LoadAnimalTypeFiles(types, paperDolls);
        populations.SetPopulationsFile(folder / "Settings/populations.bin");
        populations.SetupPopulations(1, true);
        // Several tests expect zero interest points, which would hold trivially if no population
        // had been made.
        ASSERT_FALSE(populations.GetPopulations().empty());
        CAnimalPopulationManager::SetInstance(&populations);

        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(folder.Path(), "items.bin",
                                                   NEquipmentTool::DefaultClasses(), error))
            << error;
        CPropertyContainer settings;
        settings.SetString(CarriedKey("items_file"), (folder / "items.bin").c_str());
        ASSERT_TRUE(items.InitializeSystem(&settings));
        items.SetInventory(&inventory);
        CItemManager::SetInstance(&items);
        controls.SetEnabled(true);
    }
    // Clears the global pointers while the members they point to still exist, since the fixture's
    // members are destroyed only after TearDown.
    void TearDown() override
    {
        CItemManager::SetInstance(nullptr);
        CAnimalPopulationManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Returns the index that Setup and GetItemInfo take, not the id. It relies on AddItem putting
    // the new entry last, so adding id 10 several times gives each bottle an entry and a count of
    // its own.
    int32_t AddEntry(int32_t id, int32_t type, int32_t count)
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = 8;
        entry.count = count;
        items.AddItem(entry);
        return int32_t(items.GetItemCount()) - 1;
    }

    // The control's state this frame: pressed now (went down), held or up.
    void SetControl(uint32_t action, bool down, bool held)
    {
        // The state is written straight into the map, in place of real input. If frame moves from
        // 10 to 11, a fresh press gets firstFrame 11, a control held from before gets 10, and one
        // that is up gets 0. A press is told from a hold by firstFrame being equal to updateFrame,
        // so the counter has to advance on every call.
        Input::SActionState& state = *controls.GetActionState(action, 0);
        ++frame;
        state.updateFrame = frame;
        state.pressed = down || held;
        state.firstFrame = down ? frame : held ? frame - 1 : 0;
        state.value = state.pressed ? 1.0f : 0.0f;
    }

    // Sends the event with no data to whichever items listen. For the bottles this is the moment
    // of use that spends a charge; ProcessInput before it only asks the holder for the act.
    void Send(const char* event) { CSendEvent::SendMsg(event, "", nullptr); }

    // Sums over the populations of every type, so one attracting use can count more than once.
    // That suits a check that nothing at all was drawn; DeerInterests is the one for exact
    // numbers.
    size_t InterestCount(int32_t id) const
    {
        size_t count = 0;
        for (const auto& population : populations.GetPopulations())
            for (const SInterestRecord& record : population->GetInterests())
                count += record.id == id ? 1 : 0;
        return count;
    }

    // The first deer population's interest points (every population of the
    // type gets each).
    std::vector<const SInterestRecord*> DeerInterests() const
    {
        // Holds pointers to the records, not copies, so the tests call this again after each use
        // instead of keeping an old result. It is empty when the deer have no points and also when
        // no population is named "deer".
        std::vector<const SInterestRecord*> found;
        for (const auto& population : populations.GetPopulations())
        {
            if (std::string(population->GetType().GetName()) != "deer")
                continue;
            for (const SInterestRecord& record : population->GetInterests())
                found.push_back(&record);
            break;
        }
        return found;
    }

    // Members are destroyed in reverse order, so the event system and the folder outlive the
    // populations, items and holder declared after them.
    NTest::CDiagnostics diagnostics;
    CEventSystem events;
    NTest::CTempFolder folder;
    CAnimalPopulationManager populations;
    CItemManager items;
    CInventory inventory;
    Input::CInputActionMap controls{nullptr, "items", 64};
    uint32_t frame = 10;
    CActingCharacter holder;
};

// Both kinds of bottle get the same values, attracting deer included; only is_scent_away differs.
// A difference in behaviour between them therefore comes from that one setting.
CPropertyContainer ScentSettings(bool cover)
{
    CPropertyContainer settings;
    settings.SetString(CarriedKey("animal_type"), "deer");
    settings.SetInt(CarriedKey("attracts"), 1);
    settings.SetFloat(CarriedKey("probability"), 0.75f);
    settings.SetInt(CarriedKey("is_scent_away"), cover ? 1 : 0);
    settings.SetFloat(CarriedKey("smell_sense_scale"), 0.5f);
    settings.SetFloat(CarriedKey("lifetime"), 60.0f);
    return settings;
}

CPropertyContainer CallerSettings(int32_t callerType, float probability)
{
    CPropertyContainer settings;
    settings.SetInt(CarriedKey("caller_type"), callerType);
    // A reference to the child inside settings, so the values set through it are part of the
    // container returned. No timing tolerances are given, which leaves the recorder at its 0.2 s
    // for notes and pauses.
    CPropertyContainer& deer = settings.CreateChild(CarriedKey("attracted_animals")).CreateChild(0u);
    deer.SetString(CarriedKey("animal_type"), "deer");
    deer.SetString(CarriedKey("optimal_call_sequence"), "0.5, 0.3, 0.5");
    deer.SetInt(CarriedKey("attracts"), 1);
    deer.SetFloat(CarriedKey("initial_radius"), 50.0f);
    deer.SetFloat(CarriedKey("max_radius"), 400.0f);
    deer.SetFloat(CarriedKey("radius_increase"), 2.0f);
    deer.SetFloat(CarriedKey("min_radius"), 10.0f);
    deer.SetFloat(CarriedKey("lifetime"), 120.0f);
    deer.SetFloat(CarriedKey("probability"), probability);
    return settings;
}

// Plays a rhythm of note and pause lengths (in frames of 0.1 s), then a long
// pause; the recorder sees the button as the frames go.
void PlayRhythm(CCallSequence& recorder, const std::vector<int>& frames, int silentFrames = 40)
{
    // The first entry is a note and the entries then alternate, so {5, 3, 5} is 0.5 s down, 0.3 s
    // up and 0.5 s down. The default 40 silent frames add 4 s, long enough to end the rhythm. In a
    // list of even length the last pause simply runs into that silence.
    bool pressed = true;
    for (const int count : frames)
    {
        for (int i = 0; i < count; ++i)
            recorder.Update(0.1f, pressed);
        pressed = !pressed;
    }
    for (int i = 0; i < silentFrames; ++i)
        recorder.Update(0.1f, false);
}
} // namespace NCarriedItemsTest
using namespace NCarriedItemsTest;

// --- smoke bottle ------------------------------------------------------------

TEST(SmokeBottleWindTest, TheCloudRisesAndDriftsAtMostFourTenthsPerAxis)
{
    struct SCase
    {
        float strength;
        CVector3f direction;
        CVector3f drift;
    };
    // The rows fit a drift of strength times direction times 0.04, cut to 0.4 either way: 5 x -0.5
    // x 0.04 = -0.1, while 100 x 0.7 x 0.04 = 2.8 becomes 0.4. The rise stays 0.05 without wind
    // and with a wind blowing straight up, so the wind's own vertical part has no effect.
    const SCase cases[] = {
        {0.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.05f, 0.0f}},
        {5.0f, {1.0f, 0.0f, -0.5f}, {0.2f, 0.05f, -0.1f}},
        {100.0f, {0.7f, 0.0f, -0.7f}, {0.4f, 0.05f, -0.4f}},
        {100.0f, {0.0f, 1.0f, 0.1f}, {0.0f, 0.05f, 0.4f}},
    };
    for (const SCase& c : cases)
    {
        const CVector3f drift = CSmokeBottleItem::WindDrift(c.strength, c.direction);
        EXPECT_NEAR(drift.x, c.drift.x, 1e-6f) << c.strength;
        EXPECT_FLOAT_EQ(drift.y, c.drift.y);
        EXPECT_NEAR(drift.z, c.drift.z, 1e-6f) << c.strength;
    }
}

TEST_F(CarriedItemsTest, ASmokeBottleWithoutItsEffectStillUsesOnePuff)
{
    // The count starts at 2 to tell the steps apart. The event before Equip leaves it at 2, the
    // input only adds the act, and the second event brings it to 1. Had ProcessInput spent a puff
    // as well, the final count would be 0. The unknown effect name leaves no smoke system but does
    // not save the puff.
    const int32_t index = AddEntry(11, 0, 2);
    CPropertyContainer settings;
    settings.SetString(CarriedKey("smoke_fx"), "no_such_smoke");
    auto bottle = std::make_shared<CSmokeBottleItem>();
    bottle->Setup(index, settings);
    Send("alt_use_item");
    EXPECT_EQ(items.GetItemInfo(index).count, 2) << "disabled: not in the hands";
    bottle->Equip(9);
    holder.SetItemTimer(1.0f);
    SetControl(NKeyMap::ACTION_USE_ITEM, true, true);
    bottle->ProcessInput(1.0f, &holder, &controls);
    EXPECT_THAT(holder.acts, testing::ElementsAre("UB_ACT_USE"));
    Send("alt_use_item");
    EXPECT_EQ(items.GetItemInfo(index).count, 1);
    EXPECT_TRUE(bottle->GetSmokeSystems().empty());
}

// --- scent bottle ------------------------------------------------------------

TEST_F(CarriedItemsTest, APutAwayScentIgnoresItsUseUntilEquippedAgain)
{
    const int32_t index = AddEntry(10, 0, 5);
    auto bottle = std::make_shared<CUrineBottle>();
    bottle->Setup(index, ScentSettings(false));
    // Equip followed by PutAway checks that the bottle stops reacting to the event again, not
    // merely that it starts out inactive. The refused use leaves the count at 5 and adds no point;
    // the one after the second Equip takes it to 4 and adds a single point carrying the configured
    // values.
    bottle->Equip(9);
    bottle->PutAway();
    Send("alt_use_item");
    EXPECT_EQ(items.GetItemInfo(index).count, 5);
    EXPECT_EQ(DeerInterests().size(), 0u);
    bottle->Equip(9);
    Send("alt_use_item");
    EXPECT_EQ(items.GetItemInfo(index).count, 4);
    const auto deer = DeerInterests();
    ASSERT_EQ(deer.size(), 1u);
    EXPECT_EQ(deer[0]->id, CUrineBottle::kInterestId);
    EXPECT_FLOAT_EQ(deer[0]->probability, 0.75f);
    EXPECT_FLOAT_EQ(deer[0]->lifetime, 60.0f);
    EXPECT_TRUE(deer[0]->attracts);
}

TEST_F(CarriedItemsTest, ACoverScentScalesThePlayersSmellAndDrawsNoAnimal)
{
    CSenseScaleListener player;
    const int32_t index = AddEntry(10, 0, 3);
    auto bottle = std::make_shared<CUrineBottle>();
    bottle->Setup(index, ScentSettings(true));
    bottle->Equip(9);
    Send("alt_use_item");
    // The settings still say that the scent attracts deer with probability 0.75, so this shows
    // that the cover flag overrides them. The same use sends one sense-scale record with the
    // configured scale and lifetime.
    EXPECT_EQ(InterestCount(CUrineBottle::kInterestId), 0u);
    ASSERT_EQ(player.records.size(), 1u);
    EXPECT_EQ(player.records[0].sense, 2);
    EXPECT_FLOAT_EQ(player.records[0].scale, 0.5f);
    EXPECT_FLOAT_EQ(player.records[0].lifetime, 60.0f);
}

// -2 refuses both the input and the use; -1 never runs out.
TEST_F(CarriedItemsTest, TheCountDecidesWhetherABottleCanBeUsed)
{
    struct SCase
    {
        int32_t count;
        bool usable;
        int32_t after;
    };
    // Interest points stay from one case to the next, so each case compares with the number just
    // before its own use. Counts -1 and 1 add one point each, giving 0, 1, 1 and 2 after the four
    // cases. Only the 1 goes down, to 0; -2, -1 and 0 are left as they are.
    const SCase cases[] = {{-2, false, -2}, {-1, true, -1}, {0, false, 0}, {1, true, 0}};
    for (const SCase& c : cases)
    {
        const int32_t index = AddEntry(10, 0, c.count);
        auto bottle = std::make_shared<CUrineBottle>();
        bottle->Setup(index, ScentSettings(false));
        bottle->Equip(9);
        holder.acts.clear();
        SetControl(NKeyMap::ACTION_USE_ITEM, true, true);
        bottle->ProcessInput(1.0f, &holder, &controls);
        EXPECT_EQ(holder.acts.size(), c.usable ? 1u : 0u) << c.count;
        const size_t before = DeerInterests().size();
        Send("alt_use_item");
        EXPECT_EQ(DeerInterests().size(), before + (c.usable ? 1u : 0u)) << c.count;
        EXPECT_EQ(items.GetItemInfo(index).count, c.after) << c.count;
        bottle->Unequip(2);
    }
    // A held control that went down earlier starts no use.
    holder.acts.clear();
    auto held = std::make_shared<CUrineBottle>();
    held->Setup(AddEntry(10, 0, 3), ScentSettings(false));
    SetControl(NKeyMap::ACTION_USE_ITEM, false, true);
    held->ProcessInput(1.0f, &holder, &controls);
    EXPECT_TRUE(holder.acts.empty());
}

// --- call recorder -------------------------------------------------------------

TEST(CallSequenceTest, AnExactRhythmScoresOneAndEachMissCostsItsShare)
{
    struct SCase
    {
        const char* name;
        std::vector<int> frames;
        float score;
    };
    // Optimal 0.5, 0.3, 0.5 with tolerances 0.2: a note 0.2 off gives 0 for
    // its third; each missing or extra entry costs 0.25 (a pause counts once
    // the next note starts).
    const SCase cases[] = {
        {"exact", {5, 3, 5}, 1.0f},
        {"first note off by its tolerance", {7, 3, 5}, 2.0f / 3.0f},
        {"the first note alone", {5}, 1.0f - 0.5f},
        {"a pause and a note more", {5, 3, 5, 3, 5}, 1.0f - 0.5f},
    };
    for (const SCase& c : cases)
    {
        CCallSequence recorder;
        recorder.Reset();
        recorder.SetOptimal("0.5, 0.3, 0.5");
        PlayRhythm(recorder, c.frames);
        EXPECT_EQ(recorder.GetState(), CCallSequence::STATE_ENDED) << c.name;
        EXPECT_NEAR(recorder.GetScore(), c.score, 1e-4f) << c.name;
    }
}

TEST(CallSequenceTest, EntriesPastSixtyThreeAreNotRecordedAndTheRhythmStillEnds)
{
    CCallSequence recorder;
    recorder.Reset();
    // Eighty one-frame entries overrun the recorder's fixed space. The surplus is dropped without
    // stopping the timing, so the silence afterwards still brings it to STATE_ENDED.
    PlayRhythm(recorder, std::vector<int>(80, 1));
    EXPECT_EQ(recorder.GetRecordedCount(), CCallSequence::kMaxEntries);
    EXPECT_EQ(recorder.GetState(), CCallSequence::STATE_ENDED);
}

TEST(CallSequenceTest, SettingsReadAsTheDataGivesThem)
{
    CPropertyContainer settings;
    // Commas, tabs, line ends and spaces all separate entries. With the 70 ones the text holds 73,
    // and the surplus past kMaxEntries is dropped. An unreadable entry keeps its place as 0, so
    // 0.25 stays at index 1. Tolerances of 0 and -1 are not taken over and both read as 0.2.
    std::string many = "x, 0.25\t1e-1\r\n";
    for (int i = 0; i < 70; ++i)
        many += " 1";
    settings.SetString(CarriedKey("optimal_call_sequence"), many.c_str());
    settings.SetFloat(CarriedKey("valid_timing_range_note"), 0.0f);
    settings.SetFloat(CarriedKey("valid_timing_range_pause"), -1.0f);
    CCallSequence recorder;
    recorder.Reset();
    recorder.ReadSettings(settings);
    EXPECT_EQ(recorder.GetOptimalCount(), CCallSequence::kMaxEntries);
    EXPECT_EQ(recorder.GetOptimal(0), 0.0f) << "not a number: 0, as atof reads it";
    EXPECT_FLOAT_EQ(recorder.GetOptimal(1), 0.25f);
    EXPECT_FLOAT_EQ(recorder.GetOptimal(2), 0.1f);
    EXPECT_FLOAT_EQ(recorder.GetNoteTolerance(), 0.2f);
    EXPECT_FLOAT_EQ(recorder.GetPauseTolerance(), 0.2f);
}

// --- animal caller ---------------------------------------------------------------

namespace NCarriedItemsTest
{
// A caller in the holder's hands: raised, then played through the controls.
class CallerTest : public CarriedItemsTest
{
protected:
    // Each call replaces the caller with a new one on an entry of its own, already equipped.
    // Caller type 0 draws animals by interest points; type 1 asks a population to answer. A
    // maxCallingTime of 0 means no limit.
    void Make(int32_t callerType, float probability, float maxCallingTime = 0.0f)
    {
        CPropertyContainer settings = CallerSettings(callerType, probability);
        settings.SetFloat(CarriedKey("max_calling_time"), maxCallingTime);
        caller = std::make_shared<CAnimalCaller>();
        caller->Setup(AddEntry(50, 4, -1), settings);
        caller->SetHolder(&holder);
        caller->Equip(9);
    }
    // One frame of the control held or up.
    void Frame(bool held)
    {
        // Going down is worked out from the frame before: a run of held frames gives one press
        // followed by holds. wasHeld outlives Make, so release the control before raising a new
        // caller.
        SetControl(NKeyMap::ACTION_USE_ITEM, held && !wasHeld, held);
        wasHeld = held;
        caller->ProcessInput(1.0f, &holder, &controls);
        // Each frame advances the held item by 0.1 s, so frame counts read as tenths of a second
        // here, just as in PlayRhythm.
        caller->UpdateHeldItem(0.1f, false);
    }
    void Play(const std::vector<int>& frames, int silentFrames = 40)
    {
        bool held = true;
        for (const int count : frames)
        {
            for (int i = 0; i < count; ++i)
                Frame(held);
            held = !held;
        }
        for (int i = 0; i < silentFrames; ++i)
            Frame(false);
    }
    // One press and release brings the caller to the ready pose and is not part of a rhythm. Play
    // must come after this, or its first note would be spent on raising. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void Raise()
    {
        Frame(true);
        Frame(false);
        ASSERT_EQ(caller->GetCallState(), CAnimalCaller::CALL_READY);
    }

    std::shared_ptr<CAnimalCaller> caller;
    bool wasHeld = false;
};
} // namespace NCarriedItemsTest

TEST_F(CallerTest, AMatchingCallDrawsTheAnimalsWithItsScoreTimesTheProbability)
{
    Make(0, 0.5f);
    Raise();
    Play({5, 3, 5});
    const auto deer = DeerInterests();
    ASSERT_EQ(deer.size(), 1u);
    EXPECT_EQ(deer[0]->id, CAnimalCaller::kInterestId);
    // The rhythm matches the optimal sequence exactly, so its score of 1 times the configured 0.5
    // gives 0.5.
    EXPECT_NEAR(deer[0]->probability, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(deer[0]->lifetime, 120.0f);
    EXPECT_THAT(holder.acts, testing::Contains("UB_ACT_AIM"));
    EXPECT_THAT(holder.acts, testing::Contains("UB_ACT_CALL"));
    EXPECT_THAT(holder.acts, testing::Contains("UB_ACT_UNCALL"));
    EXPECT_EQ(caller->GetCallState(), CAnimalCaller::CALL_READY);
}

// A running scenario hears of the caller raised and of each finished call;
// without one nothing is sent.
TEST_F(CallerTest, TheScenarioHearsTheCallerRaisedAndEachCallGiven)
{
    NScenarioTest::CEventLog log;
    const std::string blown =
        NScenarioTest::CActiveScenario::PlayerEvent(NScenario::CScnPlayerSpawn::E_CALLER_BLOWN);
    const std::string given =
        NScenarioTest::CActiveScenario::PlayerEvent(NScenario::CScnPlayerSpawn::E_CALL_GIVEN);
    log.Listen(blown);
    log.Listen(given);
    Make(0, 1.0f);
    Raise();
    Play({5, 3, 5});
    EXPECT_EQ(log.Count(blown) + log.Count(given), 0) << "no scenario";

    NScenarioTest::CActiveScenario scenario;
    // A new caller is needed, because the one before is already raised and would not go through
    // raising again. The blown event comes with the raising, before any note is played, and the
    // given event only once the rhythm has ended.
    Make(0, 1.0f);
    Raise();
    EXPECT_EQ(log.Count(blown), 1);
    EXPECT_EQ(log.Count(given), 0);
    Play({5, 3, 5});
    EXPECT_EQ(log.Count(given), 1);
    EXPECT_EQ(log.Count(blown), 1) << "calling from the ready pose raises nothing";
}

TEST_F(CallerTest, NothingIsRecordedWhileTheCooldownRuns)
{
    // Of the 4 s of silence after the first rhythm, about 1 s runs off the 5 s cooldown, leaving a
    // little over 4. The second rhythm takes 13 frames, or 1.3 s, and the 40 silent frames another
    // 4 s, which together outlast the rest. Only the third rhythm adds a second interest point.
    Make(0, 1.0f);
    Raise();
    Play({5, 3, 5});
    ASSERT_EQ(DeerInterests().size(), 1u);
    // The long pause that ended the rhythm took 3 s; the rest ran from 5 s.
    EXPECT_GT(caller->GetCallCooldown(), 4.0f);
    EXPECT_LT(caller->GetCallCooldown(), 5.0f);
    // A rhythm inside the remaining cooldown is not heard.
    Play({5, 3, 5}, 0);
    EXPECT_EQ(caller->GetCallRecords()[0].recorder.GetState(), CCallSequence::STATE_ENDED);
    Play({}, 40);
    EXPECT_EQ(DeerInterests().size(), 1u);
    // Once it has run out the next rhythm counts.
    Play({5, 3, 5});
    EXPECT_EQ(DeerInterests().size(), 2u);
}

TEST_F(CallerTest, ACallTimesOutOnlyWithAMaximumCallingTime)
{
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);
    for (const float maximum : {0.0f, 1.0f})
    {
        Make(0, 1.0f, maximum);
        Raise();
        holder.acts.clear();
        // 200 frames of 1/60 s: over 3 s held.
        for (int i = 0; i < 200; ++i)
            Frame(true);
        const auto uncalls = std::count(holder.acts.begin(), holder.acts.end(), "UB_ACT_UNCALL");
        if (maximum == 0.0f)
            EXPECT_EQ(uncalls, 0);
        else
            EXPECT_GE(uncalls, 1);
        // Letting go sets wasHeld back to false, so the first frame of the next round's Raise
        // counts as a fresh press.
        Frame(false);
    }
    // The clock is a local of this test, so the global pointer to it has to be cleared before it
    // goes out of scope.
    Base::CClock::SetInstance(nullptr);
}

TEST_F(CallerTest, AnAnswerIsAskedForWhenTheScoreReachesTheDraw)
{
    // Equality is enough: 0 answers a draw of 0 but not one of 1e-7, and 0.5 answers 0.5 but not
    // 0.6.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {0.0f, 1e-7f}, {0.5f, 0.5f}, {0.5f, 0.6f}};
    for (const auto& [score, draw] : cases)
        EXPECT_EQ(CAnimalCaller::Answers(score, draw), score >= draw) << score << " " << draw;
    Make(1, 1.0f);
    Raise();
    Play({5, 3, 5});
    EXPECT_TRUE(populations.IsCallAnswer());
    ASSERT_NE(populations.GetCallingPopulation(), nullptr);
    EXPECT_STREQ(populations.GetCallingPopulation()->GetType().GetName(), "deer");
    // A caller of type 1 leaves no interest points; its whole result is the answer asked of the
    // deer population.
    EXPECT_EQ(DeerInterests().size(), 0u);
}

TEST_F(CallerTest, AttractedAnimalsWithoutTheirValuesReadZero)
{
    // Only the animal's name is given. The record is still made, its probability falls to 0, and
    // the missing value is reported by name in the diagnostics.
    CPropertyContainer settings;
    settings.CreateChild(CarriedKey("attracted_animals"))
        .CreateChild(0u)
        .SetString(CarriedKey("animal_type"), "deer");
    CAnimalCaller bare;
    bare.Setup(0, settings);
    ASSERT_EQ(bare.GetCallRecords().size(), 1u);
    EXPECT_EQ(bare.GetCallRecords()[0].probability, 0.0f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("without \"probability\", read as 0"));
    EXPECT_FALSE(bare.HasAnimatedModel());
}
