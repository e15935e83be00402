/*
 * Drives a character through stance changes, permission checks, weapon handling, resets and custom
 * animations, and checks the result on its rule layers. The base fixture writes one small state
 * machine, and each layer runs its own instance of it. A test puts layers into named states, sends
 * a request to the character, then reads back state names, modifiers, control fields or events.
 * Derived fixtures add an item manager with an inventory, or a temporary rig and clip with a real
 * animation control. The event, character, item, path and animation managers are reached through
 * process-wide instance pointers, so each fixture sets them before use and clears them before the
 * objects behind them are destroyed.
 */
#include "AnimationTestSupport.h"
#include "EquipmentTool.h"
#include "StateMachineTestSupport.h"

#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/Player/Player.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace NCharacterStanceTest
{
using NAnimationSystem::StateIdString;
namespace NVocabulary = NAnimationVocabulary;

// Remembers the names of the events it hears.
class CStanceEventLog final : public NEvent::CEventHandler
{
public:
    // Handles and names grow together, so index i in one belongs to index i in the other.
    // HandleEvent relies on this to turn a channel back into a name.
    explicit CStanceEventLog(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
        {
            m_handles.emplace_back();
            m_handles.back().Parse(name);
            m_handles.back().Subscribe(this);
            m_names.push_back(name);
        }
    }
    // The subscriptions hold a plain pointer to this log, so they must end with it. Tests keep the
    // log as a local, so it goes while the fixture's event system is still in place.
    ~CStanceEventLog() override
    {
        for (CSendEvent& handle : m_handles)
            handle.Unsubscribe(this);
    }
    // A channel carries no name here, so it is matched against each handle. Names are stored in
    // the order the events arrive, which lets a test compare the whole sequence or just the last
    // one.
    void HandleEvent(CEventChannel* channel, void*) override
    {
        for (size_t i = 0; i < m_handles.size(); ++i)
            if (m_handles[i].Contains(channel))
                heard.push_back(m_names[i]);
    }
    std::vector<std::string> heard;

private:
    std::vector<CSendEvent> m_handles;
    std::vector<std::string> m_names;
};

// What the locomotion step reads and writes of the animation.
class CLocomotionSource final : public NCharacterSystem::ICharacterAnimationSource
{
public:
    bool GetAnimationTime(float& time) const override
    {
        time = fullTime;
        return true;
    }
    size_t GetBaseLayerAnimationCount() const override { return 0; }
    float GetBaseLayerAnimationWeight(size_t) const override { return 0.0f; }
    size_t GetLayerCount() const override { return 4; }
    bool IsLayerAnimationFinished(size_t) const override { return false; }
    bool IsLayerBlendFinished(size_t) const override { return true; }
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const override
    {
        return {};
    }
    // A layer without an entry in durations has no length to report: the call answers false and
    // leaves out untouched.
    bool GetAnimationDuration(size_t layer, float& out) const override
    {
        const auto found = durations.find(layer);
        if (found == durations.end())
            return false;
        out = found->second;
        return true;
    }
    // upperPosition starts at -1, which is no fraction of a clip, so a test can tell that this was
    // not called.
    void SetPlayPosition(float fraction) override { upperPosition = fraction; }
    void SetLayerPlaybackSpeed(size_t layer, float speed) override { speeds[layer] = speed; }

    float fullTime = 0.0f;
    std::map<size_t, float> durations;
    float upperPosition = -1.0f;
    std::map<size_t, float> speeds;
};

// One machine for every layer: the stance states, a few upper-body poses and
// the custom-animation state, with the acts the requests offer.
class CharacterStanceTest : public testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    // The machine is shared by layers of different kinds, so full-body, upper-body and left-arm
    // states sit side by side in it.
    CharacterStanceTest()
    {
        CEventSystem::SetInstance(&m_events);
        NSampleData::CStateMachineWriter writer;
        // The second member lists the transitions that lead out of a state. A state with an empty
        // list refuses every act, and the tests use such states as layers that say no.
        const std::vector<std::pair<const char*, std::vector<std::string>>> states = {
            {"S_STAND_IDLE", {"STAND_CROUCH"}},
            {"S_STAND_NAVIGATION", {}},
            {"S_STAND_TO_CROUCH", {}},
            {"S_CROUCH_TO_STAND", {}},
            {"S_CROUCH_TO_PRONE", {}},
            {"S_PRONE_TO_CROUCH", {}},
            {"S_CROUCH_IDLE", {}},
            {"S_PRONE_IDLE", {"PRONE_STAND"}},
            {"S_DEAD", {}},
            {"S_PLAYING_CUSTOM_ANIMATION", {"CUSTOM_ABORT"}},
            {"UB_S_WIELDPOSE_STAND_IDLE", {"UB_STAND", "UB_CROUCH", "UB_RELOAD", "UB_UNWIELD"}},
            {"UB_S_WIELDPOSE_STAND_NAVIGATION", {}},
            {"UB_S_WIELDPOSE_STAND_RELOAD", {}},
            {"UB_S_STAND_UNWIELD", {}},
            {"UB_S_STAND_WIELD", {}},
            {"UB_S_PRONE_WIELD", {}},
            {"UB_S_AIMPOSE_STAND_IDLE", {}},
            {"LA_S_IDLE", {}},
        };
        for (const auto& [name, transitions] : states)
            writer.State(name, transitions);
        // One pose that holds fire.
        writer.State("UB_S_AIMPOSE_STAND_SHOOT", {}, {{"CanFire", 0}});
        // The arguments are the transition's name, the state it leads to and the act that triggers
        // it. ACT_STAND on a layer in S_PRONE_IDLE, for example, takes PRONE_STAND to
        // S_PRONE_TO_CROUCH, while ACT_CROUCH finds no way out of that state.
        writer.Transition("STAND_CROUCH", "S_STAND_TO_CROUCH", "ACT_CROUCH");
        writer.Transition("PRONE_STAND", "S_PRONE_TO_CROUCH", "ACT_STAND");
        writer.Transition("CUSTOM_ABORT", "S_STAND_IDLE", "ACT_ABORT_CUSTOM_ANIMATION");
        writer.Transition("UB_STAND", "UB_S_WIELDPOSE_STAND_NAVIGATION", "ACT_STAND");
        writer.Transition("UB_CROUCH", "UB_S_WIELDPOSE_STAND_NAVIGATION", "ACT_CROUCH");
        writer.Transition("UB_RELOAD", "UB_S_WIELDPOSE_STAND_RELOAD", "UB_ACT_RELOAD");
        writer.Transition("UB_UNWIELD", "UB_S_STAND_UNWIELD", "UB_ACT_UNWIELD");
        // A restarted layer returns to this state whatever its kind, so even a reset upper body is
        // expected to read S_STAND_IDLE.
        writer.SetInitialState("S_STAND_IDLE");
        m_machine = Load(writer);
    }
    // This body runs after the members of a derived fixture are gone but before this fixture's
    // own, so derived members are still destroyed with the event system in place. The pointers are
    // cleared before m_manager and m_events, which they refer to, disappear.
    ~CharacterStanceTest() override
    {
        CCharacterManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Four layers starting in the given states.
    void GiveLayers(CCharacter& character,
                    const std::vector<const char*>& starts = {"S_STAND_IDLE", "UB_S_WIELDPOSE_STAND_IDLE",
                                                              "S_STAND_IDLE", "LA_S_IDLE"})
    {
        std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers;
        for (const char* start : starts)
        {
            // Each layer gets its own instance over the shared machine, so moving one layer leaves
            // the others where they are.
            auto instance = std::make_shared<NAnimationSystem::CStateMachineInstance>(m_machine);
            instance->SetOwner(&character.GetBase());
            layers.push_back(std::make_shared<NCharacterSystem::CRuleSystem>(instance));
            layers.back()->SetState(StateIdString(start));
        }
        // The slots beyond the given starts become null pointers. A test that names two states
        // therefore has a full body and an upper body but no arms.
        layers.resize(CCharacter::kLayerSlots);
        character.SetLayers(std::move(layers), 0);
    }
    // Forces the state directly, without asking for a transition, so it also works from states
    // that have no way out. The layer's slot must be filled, since the pointer is not checked.
    static void Pose(CCharacter& character, size_t layer, const char* state)
    {
        character.GetLayer(layer)->SetState(StateIdString(state));
    }
    static const StateIdString& StateOf(const CCharacter& character, size_t layer)
    {
        return character.GetLayer(layer)->GetCurrentStateName();
    }
    // The character becomes the player's.
    void MakePlayer(CCharacter& character)
    {
        // The manager is installed here and not in the constructor, so a test that skips this call
        // runs with no player at all. Once it is installed, any other character still counts as an
        // agent, because the player points at this one.
        CCharacterManager::SetInstance(&m_manager);
        m_manager.SetPlayer(m_player);
        m_player->SetGameCharacter(&character);
    }

    CEventSystem m_events;
    std::shared_ptr<NAnimationSystem::CStateMachine> m_machine;
    CCharacterManager m_manager;
    std::shared_ptr<CPlayer> m_player = std::make_shared<CPlayer>();
};

TEST_F(CharacterStanceTest, StanceChangesAnswerTheirSourceOrDestination)
{
    struct SCase
    {
        const char* state;
        int32_t source, destination;
    };
    // The argument of GetStance picks the end of a change that is reported. S_CROUCH_TO_PRONE
    // answers 1 with false, for the stance it leaves, and 2 with true, for the stance it reaches.
    // A settled stance gives the same number both ways, and 3 stands for states that have no
    // stance, such as S_DEAD.
    const SCase cases[] = {
        {"S_STAND_IDLE", 0, 0},
        {"S_STAND_NAVIGATION", 0, 0},
        {"S_CROUCH_IDLE", 1, 1},
        {"S_PRONE_IDLE", 2, 2},
        {"S_STAND_TO_CROUCH", 0, 1},
        {"S_CROUCH_TO_STAND", 1, 0},
        {"S_CROUCH_TO_PRONE", 1, 2},
        {"S_PRONE_TO_CROUCH", 2, 1},
        {"S_DEAD", 3, 3},
        {"S_PLAYING_CUSTOM_ANIMATION", 3, 3},
    };
    CCharacter character;
    GiveLayers(character);
    for (const SCase& c : cases)
    {
        Pose(character, 0, c.state);
        EXPECT_EQ(character.GetStance(false), c.source) << c.state;
        EXPECT_EQ(character.GetStance(true), c.destination) << c.state;
    }
    CCharacter bodiless;
    EXPECT_EQ(bodiless.GetStance(true), 3) << "no full-body layer";
}

// Builds a machine of seven states: ALL with the six flags at 1, and for each flag a NO_ state in
// which that flag alone is 0. Layer 0 stays in ALL while layer 1 moves through the others. This
// shows that one refusing layer is enough to withdraw a permission, and that each test reads its
// own flag and none of the others.
TEST_F(CharacterStanceTest, EachPermissionTestReadsItsOwnStateFlag)
{
    struct SCase
    {
        const char* flag;
        std::function<bool(const CGameCharacter&)> test;
        // What the character's weapons ask of it, where they ask.
        std::function<bool(const IWeaponUser&)> weaponTest;
    };
    const SCase cases[] = {
        {"CanAimInState", [](const CGameCharacter& c) { return c.StatesAllowAim(); },
         [](const IWeaponUser& u) { return u.StatesAllowAim(); }},
        {"CanUseInventory", [](const CGameCharacter& c) { return c.StatesAllowInventory(); }, nullptr},
        {"CanChangeStanceInState", [](const CGameCharacter& c) { return c.StatesAllowStanceChange(); }, nullptr},
        {"AutoCockOnReloadInState", [](const CGameCharacter& c) { return c.StatesAutoCockOnReload(); },
         [](const IWeaponUser& u) { return u.StatesAutoCockOnReload(); }},
        {"CanFire", [](const CGameCharacter& c) { return c.StatesAllowFire(); },
         [](const IWeaponUser& u) { return u.StatesAllowFire(); }},
        {"CanUseLookAtIK", [](const CGameCharacter& c) { return c.StatesAllowLookAtIK(); }, nullptr},
    };
    NSampleData::CStateMachineWriter writer;
    std::vector<NSampleData::SFlag> all;
    for (const SCase& c : cases)
        all.push_back({c.flag, 1});
    writer.State("ALL", {}, all);
    for (const SCase& c : cases)
    {
        std::vector<NSampleData::SFlag> flags = all;
        // The std::string makes this a comparison of contents, not of pointers.
        for (NSampleData::SFlag& flag : flags)
            flag.value = std::string(flag.key) == c.flag ? 0 : 1;
        writer.State(std::string("NO_") + c.flag, {}, flags);
    }
    writer.SetInitialState("ALL");
    const auto machine = Load(writer);

    CCharacter character;
    // The slots after the first two stay null, and the checks below expect such empty slots not to
    // count as a refusal.
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers(CCharacter::kLayerSlots);
    for (size_t i = 0; i < 2; ++i)
        layers[i] = std::make_shared<NCharacterSystem::CRuleSystem>(
            std::make_shared<NAnimationSystem::CStateMachineInstance>(machine));
    // The vector is handed over without a move, so the test keeps its pointers to the same rule
    // systems and can change layer 1 afterwards.
    character.SetLayers(layers, 0);
    const std::unique_ptr<IWeaponUser> holder = MakeCharacterWeaponUser(&character);
    ASSERT_NE(holder, nullptr);
    for (const SCase& c : cases)
    {
        EXPECT_TRUE(c.test(character)) << c.flag;
        // An empty std::function tests as false. Calling one would throw, so the rows with nullptr
        // must skip the weapon's side.
        if (c.weaponTest)
        {
            EXPECT_TRUE(c.weaponTest(*holder)) << c.flag;
        }
        layers[1]->SetState(StateIdString(std::string("NO_") + c.flag));
        EXPECT_FALSE(c.test(character)) << c.flag << " off on one layer";
        if (c.weaponTest)
        {
            EXPECT_FALSE(c.weaponTest(*holder)) << c.flag << " off for the character's weapons";
        }
        for (const SCase& other : cases)
        {
            if (&other == &c)
                continue;
            EXPECT_TRUE(other.test(character)) << other.flag << " with " << c.flag << " off";
        }
        layers[1]->SetState(StateIdString("ALL"));
    }
}

TEST_F(CharacterStanceTest, AStanceChangeNeedsBothTheFullBodyAndTheUpperBody)
{
    CCharacter character;
    character.Init(CCharacterInfo());
    GiveLayers(character, {"S_PRONE_IDLE", "UB_S_AIMPOSE_STAND_IDLE", "S_STAND_IDLE", "LA_S_IDLE"});
    MakePlayer(character);
    CStanceEventLog log({"gui.player.do.stand", "gui.player.do.run", "gui.player.do.crouch"});

    // Layer 0 could leave S_PRONE_IDLE on ACT_STAND, but the aiming pose on layer 1 has no
    // transitions. The request must ask both layers before it moves either, or the full body would
    // rise while the arms stay behind.
    EXPECT_FALSE(character.Stand()) << "the upper body refuses";
    EXPECT_EQ(StateOf(character, 0), StateIdString("S_PRONE_IDLE")) << "nothing moved";
    EXPECT_TRUE(log.heard.empty());

    // The arms are not asked: neither has a way out on the act.
    Pose(character, 1, "UB_S_WIELDPOSE_STAND_IDLE");
    // For the player, walk decides which event announces a successful Stand: do.run when it is
    // false, do.stand when it is true.
    character.GetControl().walk = false;
    EXPECT_TRUE(character.Stand());
    EXPECT_EQ(StateOf(character, 0), StateIdString("S_PRONE_TO_CROUCH"));
    EXPECT_EQ(StateOf(character, 1), StateIdString("UB_S_WIELDPOSE_STAND_NAVIGATION"));
    EXPECT_EQ(log.heard, (std::vector<std::string>{"gui.player.do.run"}));

    // The request above moved both layers into states without transitions, so both are put back
    // before Stand can succeed again.
    Pose(character, 0, "S_PRONE_IDLE");
    Pose(character, 1, "UB_S_WIELDPOSE_STAND_IDLE");
    character.GetControl().walk = true;
    EXPECT_TRUE(character.Stand());
    EXPECT_EQ(log.heard.back(), "gui.player.do.stand");
    // Layer 0 is now in S_PRONE_TO_CROUCH, which has no way out, so a second request has to wait
    // until the change is over.
    EXPECT_FALSE(character.Crouch()) << "mid-change";

    // An agent changes stance silently.
    CCharacter agent;
    // The character manager is still installed here, but its player points at the other character.
    // The log also listens for do.crouch, so an empty list shows that the agent's crouch sent
    // nothing.
    agent.Init(CCharacterInfo());
    GiveLayers(agent);
    log.heard.clear();
    EXPECT_TRUE(agent.Crouch());
    // The layer is in S_STAND_TO_CROUCH, so the destination already reads 1 while the source would
    // still read 0.
    EXPECT_EQ(agent.GetStance(true), 1);
    EXPECT_TRUE(log.heard.empty());
}

TEST_F(CharacterStanceTest, TheSampleMachinesCrouchAndStandTheWholeBody)
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    CPathManager paths;
    paths.SetMasterRoot(std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
    CPathManager::SetInstance(&paths);
    NAnimationSystem::IAnimationManager animations;
    NAnimationSystem::IAnimationManager::SetInstance(&animations);
    {
        // The inner block destroys the character before the path and animation managers it was
        // built with are uninstalled.
        CCharacterInfo description;
        description.baseStateMachine = "Animations\\Player\\player_full_body.afsm";
        description.upperBodyStateMachine = "Animations\\Player\\player_upper_body.afsm";
        CCharacter character(description);
        ASSERT_TRUE(character.GetLayer(1));
        EXPECT_FALSE(character.Stand()) << "already standing";
        EXPECT_TRUE(character.Crouch());
        // GetStance(false) would still answer 0 during the change from standing to crouching.
        // Reading 1 after this update means that the full body has reached the crouch.
        character.UpdateRules(true);
        EXPECT_EQ(character.GetStance(false), 1);
        EXPECT_TRUE(character.Stand());
        character.UpdateRules(true);
        EXPECT_EQ(character.GetStance(false), 0);
        EXPECT_EQ(StateOf(character, 1), StateIdString("UB_S_WIELDPOSE_STAND_IDLE"));
    }
    NAnimationSystem::IAnimationManager::SetInstance(nullptr);
    CPathManager::SetInstance(nullptr);
#else
    GTEST_SKIP() << "no sample data";
#endif
}

TEST_F(CharacterStanceTest, ResetStateRestartsEveryLayerButTheRightArm)
{
    CCharacter character;
    GiveLayers(character, {"S_DEAD", "UB_S_AIMPOSE_STAND_IDLE", "S_CROUCH_IDLE", "UB_S_STAND_WIELD"});
    // The flags, the kinematic switch and the velocity are all set to something other than their
    // reset values, so the checks below can tell a reset from a character that was never touched.
    character.GetControl().actionFlags.fill(true);
    character.SetKinematic(true);
    character.GetBase().SetWorldVelocity(CVector3f(1.0f, 2.0f, 3.0f));
    character.ResetState(false);
    EXPECT_EQ(StateOf(character, 0), StateIdString("S_STAND_IDLE"));
    EXPECT_EQ(StateOf(character, 1), StateIdString("S_STAND_IDLE")) << "the machine's initial state";
    EXPECT_EQ(StateOf(character, 2), StateIdString("S_CROUCH_IDLE")) << "kept";
    EXPECT_EQ(StateOf(character, 3), StateIdString("S_STAND_IDLE"));
    for (bool flag : character.GetControl().actionFlags)
        EXPECT_FALSE(flag);
    EXPECT_FALSE(character.IsKinematic());
    EXPECT_EQ(character.GetBase().GetWorldVelocity(), CVector3f(0.0f, 0.0f, 0.0f));
}

// The sample item classes, a weapon in slot 1 and its ammunition entry.
class CharacterArmsTest : public CharacterStanceTest
{
protected:
    // The item manager reads its classes from a file, so the file is written and named in the
    // settings before InitializeSystem. A failed assertion ends SetUp early and the test body is
    // then not run, but TearDown still is.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(m_folder.Path(), "items.bin",
                                                   NEquipmentTool::DefaultClasses(), error))
            << error;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("items_file"),
                           (std::filesystem::path(m_folder.Path()) / "items.bin").string().c_str());
        ASSERT_TRUE(m_items.InitializeSystem(&settings));
        m_items.SetInventory(m_inventory.get());
        CItemManager::SetInstance(&m_items);
        m_character.Init(CCharacterInfo());
        GiveLayers(m_character);
        m_character.SetInventory(m_inventory);
    }
    // m_items is a member and outlives this call, so the instance pointer is cleared before the
    // manager it points to is destroyed.
    void TearDown() override { CItemManager::SetInstance(nullptr); }

    // Returns the index of the new entry, which the callers pass on to the inventory and the
    // weapon. It is taken as the count minus one, so it relies on AddItem appending at the end.
    int32_t AddEntry(int32_t id, int32_t type, int32_t slot, int32_t count = -1)
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = slot;
        entry.count = count;
        m_items.AddItem(entry);
        return int32_t(m_items.GetItemCount()) - 1;
    }
    // A weapon equipped from slot 1, with this many rounds in its ammunition slot.
    std::shared_ptr<CWeapon> ArmWith(int32_t rounds)
    {
        // The slot is selected last, once the weapon and its ammunition are in place, and that
        // makes the weapon the active one. The rounds go into the ammunition entry and not into
        // the weapon: a test that needs a loaded weapon sets Rounds().loaded itself.
        auto weapon = std::make_shared<CWeapon>();
        weapon->SetSelfPointer(weapon);
        const int32_t index = AddEntry(20, 1, 2);
        weapon->Setup(index, CPropertyContainer());
        m_inventory->AddItemObject(weapon);
        m_inventory->PutIntoSlot(1, weapon);
        const int32_t ammunition = AddEntry(40, 3, 6, rounds);
        m_inventory->AddAmmunition(ammunition);
        m_inventory->PlaceAmmunition(ammunition, 6);
        m_character.SelectItemSlot(1);
        return weapon;
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    CItemManager m_items;
    CCharacter m_character;
    std::shared_ptr<CInventory> m_inventory = std::make_shared<CInventory>(&m_character);
};

TEST_F(CharacterArmsTest, ReloadNeedsACartridgeAndBreaksThePlayersAim)
{
    EXPECT_FALSE(m_character.Reload()) << "no weapon";
    const auto weapon = ArmWith(0);
    ASSERT_EQ(m_inventory->GetActiveWeapon(), weapon.get());
    // The ammunition entry exists but holds 0 rounds. The upper body's state would accept
    // UB_ACT_RELOAD, so the refusal comes from the missing cartridge, and the layer must not have
    // moved.
    EXPECT_FALSE(m_character.Reload()) << "no ammunition";
    EXPECT_EQ(StateOf(m_character, 1), StateIdString("UB_S_WIELDPOSE_STAND_IDLE"));

    // An entry with a single round takes over slot 6. The assertion on the weapon's ammunition
    // index makes sure that the reload below draws on this entry and not on the empty one.
    const int32_t single = AddEntry(40, 3, 6, 1);
    m_inventory->AddAmmunition(single);
    m_inventory->PlaceAmmunition(single, 6);
    ASSERT_EQ(weapon->GetWeaponAmmoIndex(), single);
    MakePlayer(m_character);
    // Both aim values are made non-zero first, so the reload has something to clear.
    m_player->GetFatigue().SetAiming(true);
    m_player->GetFatigue().SetAimStartTimer(0.4f);
    EXPECT_TRUE(m_character.Reload());
    EXPECT_EQ(StateOf(m_character, 1), StateIdString("UB_S_WIELDPOSE_STAND_RELOAD"));
    EXPECT_FALSE(m_player->GetFatigue().IsAiming());
    EXPECT_EQ(m_player->GetFatigue().GetAimStartTimer(), 0.0f);

    // A reload the machine refuses leaves the aim alone.
    m_player->GetFatigue().SetAiming(true);
    // The upper body is already in its reload state, which has no transitions, so the act is
    // refused. The aim may therefore be broken only after the machine has accepted the reload.
    EXPECT_FALSE(m_character.Reload());
    EXPECT_TRUE(m_player->GetFatigue().IsAiming());
}

TEST_F(CharacterArmsTest, WieldModifiersFollowTheSelectedSlotOnEveryLayer)
{
    struct SCase
    {
        int32_t slot;
        bool right, twoHanded;
    };
    // No weapon has been equipped yet, so these modifiers follow from the slot number alone: none
    // for 0, the right hand for 1 and both hands for 2.
    for (const SCase& c : {SCase{0, false, false}, SCase{1, true, false}, SCase{2, false, true}})
    {
        // Each row starts from cleared triggers, so a modifier seen for slot 2 cannot be left over
        // from slot 1.
        m_character.ResetRuleTriggers();
        m_inventory->SetSelectedSlot(c.slot);
        m_character.ApplyWieldModifiers();
        for (size_t layer = 0; layer < 4; ++layer)
        {
            EXPECT_EQ(m_character.GetLayer(layer)->HasModifier(NVocabulary::UB_MOD_WIELD_RIGHT), c.right)
                << c.slot << " layer " << layer;
            EXPECT_EQ(m_character.GetLayer(layer)->HasModifier(NVocabulary::UB_MOD_WIELD_2H), c.twoHanded)
                << c.slot << " layer " << layer;
        }
    }

    // The weapon's own modifier, and a bow's arrow once one is nocked.
    const auto weapon = ArmWith(5);
    weapon->Parameters().animModifier = NAnimationSystem::ModifierIdString("UB_MOD_RFL");
    // The id is derived from the modifier set just above, and the two have to stay in step.
    weapon->Parameters().animModifierId = uint32_t(weapon->Parameters().animModifier.GetId());
    weapon->Parameters().weaponType = SWeaponParameters::kBowType;
    m_character.ResetRuleTriggers();
    m_character.ApplyWieldModifiers();
    EXPECT_TRUE(m_character.GetLayer(1)->HasModifier(NVocabulary::UB_MOD_RFL));
    EXPECT_FALSE(m_character.GetLayer(1)->HasModifier(NVocabulary::UB_MOD_COMPOUNDBOW01_ARROW));
    // The five rounds of ArmWith lie in the ammunition slot, so the bow had nothing nocked until
    // now. One loaded round is enough to bring the arrow modifier, here checked on layer 3.
    weapon->Rounds().loaded = 1;
    m_character.ApplyWieldModifiers();
    EXPECT_TRUE(m_character.GetLayer(3)->HasModifier(NVocabulary::UB_MOD_COMPOUNDBOW01_ARROW));
}

TEST_F(CharacterArmsTest, UnwieldDropsEverythingAndForceWieldTakesTheStance)
{
    const auto weapon = ArmWith(5);
    // A request is left pending so that the -1 below shows Unwield cancelling it along with the
    // active weapon.
    m_inventory->SetRequestedSlot(1);
    EXPECT_TRUE(m_character.Unwield());
    EXPECT_EQ(StateOf(m_character, 1), StateIdString("UB_S_STAND_UNWIELD"));
    EXPECT_EQ(m_inventory->GetActiveWeapon(), nullptr);
    EXPECT_EQ(m_inventory->GetRequestedSlot(), -1);

    // These two states tell the two ends of a stance change apart. S_PRONE_TO_CROUCH ends in a
    // crouch and takes the standing wield, while S_CROUCH_TO_PRONE ends prone and takes the prone
    // one. Going by the stance being left would swap them.
    for (const auto& [stance, wield] : {std::pair{"S_PRONE_TO_CROUCH", "UB_S_STAND_WIELD"},
                                        std::pair{"S_CROUCH_TO_PRONE", "UB_S_PRONE_WIELD"}})
    {
        Pose(m_character, 0, stance);
        m_character.GetControl().actionFlags.fill(true);
        // The upper body comes here from UB_S_STAND_UNWIELD or UB_S_STAND_WIELD, neither of which
        // has a transition. ForceWield must set the wield state directly, where an ordinary act
        // would be refused.
        m_character.ForceWield(1);
        EXPECT_EQ(StateOf(m_character, 1), StateIdString(wield)) << stance;
        EXPECT_FALSE(m_character.GetControl().actionFlags[0]);
        EXPECT_EQ(m_character.GetControl().pendingItemSlot, 1);
        EXPECT_EQ(m_inventory->GetRequestedSlot(), 1);
        EXPECT_EQ(m_inventory->GetActiveWeapon(), weapon.get());
        EXPECT_TRUE(m_character.GetLayer(0)->HasModifier(NVocabulary::UB_MOD_WIELD_RIGHT));
    }
}

TEST_F(CharacterArmsTest, FiringWaitsForEveryLayerAndStartsAtTheMuzzleForAnAgent)
{
    const auto weapon = ArmWith(5);
    weapon->Rounds().loaded = 1;
    EXPECT_FALSE(m_character.FireWeapon(nullptr));
    // The eye point serves as a marker: while GetShotOrigin still returns it, no shot has moved
    // the origin.
    const CVector3f eye(1.0f, 2.0f, 3.0f);
    weapon->SetCameraOrigin(eye);
    Pose(m_character, 1, "UB_S_AIMPOSE_STAND_SHOOT");
    // The weapon is loaded and the full body allows fire, so the shooting pose on layer 1, with
    // CanFire at 0, is what holds the shot back. A refused shot must leave both the origin and the
    // just-fired mark alone.
    EXPECT_FALSE(m_character.FireWeapon(weapon.get()));
    EXPECT_EQ(weapon->GetShotOrigin(), eye) << "untouched";
    EXPECT_FALSE(m_character.IsJustFired());

    // This state was written without a flag list, and such a state does not hold fire.
    Pose(m_character, 1, "UB_S_WIELDPOSE_STAND_IDLE");
    EXPECT_TRUE(m_character.FireWeapon(weapon.get()));
    EXPECT_NE(weapon->GetShotOrigin(), eye) << "an agent shoots from the muzzle";
    EXPECT_TRUE(m_character.IsJustFired());
    EXPECT_EQ(m_character.GetTimeSinceShot(), 0.0f);
}

// A custom clip on a real animation control, and the locomotion phase on a
// recording source.
class CharacterCustomAnimationTest : public CharacterStanceTest
{
protected:
    CharacterCustomAnimationTest()
    {
        // The master root is the temporary folder, so the relative names used by the tests lead to
        // the files written below. The clip lasts 0.5 seconds and moves Root alone, and the step
        // lengths in the tests are chosen around that length.
        m_paths.SetMasterRoot(m_root.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        m_root.Write("Rig/rig.skel", NAnimationTest::Bytes(NAnimationTest::MakeSkeleton({"Root", "Spine"})));
        m_root.Write("Anims/half.ban", NAnimationTest::Bytes(NAnimationTest::MakeClip(0.5f, {"Root"})));
    }
    ~CharacterCustomAnimationTest() override
    {
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        // The pending controls are deleted last in this body but still ahead of the members, so
        // m_animations exists while they go.
        NCharacterSystem::DeletePendingAnimationControls();
    }
    // A one-layer control over an empty set, driven by the full body.
    void GiveControl(CCharacter& character)
    {
        // Layer 0 drives the control, so GiveLayers has to come first. The animation set is empty,
        // so no clip plays until a custom one is requested. A failed assertion here leaves this
        // helper only, and the calling test goes on.
        auto control = std::make_unique<NCharacterSystem::CAnimationControl>();
        const std::shared_ptr<const NAnimationSystem::CAnimationSet> sets[] = {
            std::make_shared<NAnimationSystem::CAnimationSet>()};
        const std::shared_ptr<NCharacterSystem::CRuleSystem> rules[] = {character.GetLayer(0)};
        ASSERT_TRUE(control->Init(nullptr, "Rig\\rig.skel", 1, sets, rules));
        character.GetBase().SetAnimationControl(std::move(control));
    }
    static bool Step(CCharacter& character, float seconds)
    {
        NCharacterSystem::CAnimationControl* control = character.GetBase().GetAnimationControl();
        // The layers advance before the pose is built from them, and the finished check comes
        // last, so it sees the time of this step included.
        control->UpdateLayers(seconds);
        control->UpdatePose(seconds);
        return character.GetBase().IsFullBodyAnimationFinished();
    }

    NTest::CTempFolder m_root;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
};

TEST_F(CharacterCustomAnimationTest, AClipPlayedOnceFinishesAndALoopDoesNot)
{
    CCharacter character;
    GiveLayers(character, {"S_PLAYING_CUSTOM_ANIMATION", "UB_S_WIELDPOSE_STAND_IDLE"});
    GiveControl(character);
    EXPECT_TRUE(character.GetBase().IsFullBodyAnimationFinished()) << "nothing plays";

    character.GetBase().PlayCustomAnimationFile("Anims\\half.ban", 0.0f, false);
    // After 0.2 of the clip's 0.5 seconds it is still running. The next step of 0.4 brings it to
    // 0.6, past the end, so it reads finished.
    EXPECT_FALSE(Step(character, 0.2f));
    EXPECT_TRUE(character.IsPlayingCustomAnimation());
    EXPECT_TRUE(Step(character, 0.4f));

    character.GetBase().PlayCustomAnimationResource(m_animations.GetAnimation("Anims\\half.ban"), 0.0f, true);
    // Five steps of 0.3 make 1.5 seconds, three full lengths of the clip, and a loop must not read
    // as finished at any of them.
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_FALSE(Step(character, 0.3f)) << frame;
    // The smart objects' form plays the file once.
    character.GetBase().DoPlayCustomAnimationByName("Anims\\half.ban", 1, 0.1f, 0);
    EXPECT_FALSE(Step(character, 0.2f));
    EXPECT_TRUE(Step(character, 0.4f));

    // The abort is only an act; the state alone says whether one plays.
    character.GetBase().AbortCustomAnimation();
    // The abort takes the CUSTOM_ABORT transition out of the custom-animation state. The clip
    // started next does not bring that state back, so IsPlayingCustomAnimation stays false while a
    // loop is running.
    EXPECT_EQ(StateOf(character, 0), StateIdString("S_STAND_IDLE"));
    character.GetBase().PlayCustomAnimationFile("Anims\\half.ban", 0.0f, true);
    EXPECT_FALSE(character.IsPlayingCustomAnimation());
    character.GetBase().PlayCustomAnimationFile("Anims\\missing.ban", 0.0f, false);
    // The loop started above is still playing. Had the missing file replaced it, nothing would be
    // playing and this would read finished.
    EXPECT_FALSE(Step(character, 0.6f)) << "an unknown file changes nothing";
}

TEST_F(CharacterCustomAnimationTest, NullCustomAnimationsAreReportedAndPlayNothing)
{
    NTest::CDiagnostics diagnostics;
    CCharacter character;
    GiveLayers(character);
    GiveControl(character);
    // Both entry points must report the null clip with the same message, which is why two
    // occurrences are expected.
    character.GetBase().DoPlayCustomAnimation(nullptr, 0.1f);
    character.GetBase().PlayCustomAnimationResource(nullptr, 0.1f, false);
    EXPECT_EQ(diagnostics.CountContaining(
                  "CCharacter::DoPlayCustomAnimation - Trying to play custom animations with NULL pointer"),
              2u);
    EXPECT_TRUE(character.GetBase().IsFullBodyAnimationFinished());
}

TEST_F(CharacterStanceTest, ThePlayersUpperBodyWalksInStepWithTheFullBody)
{
    CCharacter character;
    GiveLayers(character, {"S_STAND_NAVIGATION", "UB_S_WIELDPOSE_STAND_NAVIGATION"});
    CLocomotionSource source;
    // The full body's loop lasts 1 second and the upper body's 2. With a locomotion speed of 1.5
    // the full body plays at 1.5 and the upper body at 1.5 * 2 / 1 = 3.0, so both finish a round
    // in two thirds of a second and the steps stay together.
    source.fullTime = 0.25f;
    source.durations = {{0, 1.0f}, {1, 2.0f}};
    character.GetBase().SetAnimationSource(&source);
    character.GetControl().locomotionSpeed = 1.5f;

    // An agent's character leaves its control state and the layers alone.
    character.GetControl().locomotionPhase = 0.9f;
    character.GetControl().locomotionPhaseValid = true;
    character.GetBase().UpdateAnimation(0.1f);
    EXPECT_EQ(character.GetControl().locomotionPhase, 0.9f);
    EXPECT_TRUE(character.GetControl().locomotionPhaseValid);
    EXPECT_TRUE(source.speeds.empty());

    MakePlayer(character);
    character.GetBase().UpdateAnimation(0.1f);
    EXPECT_TRUE(character.GetControl().locomotionPhaseValid);
    EXPECT_FLOAT_EQ(character.GetControl().locomotionPhase, 0.25f);
    EXPECT_FLOAT_EQ(source.upperPosition, 0.25f);
    EXPECT_FLOAT_EQ(source.speeds[0], 1.5f);
    EXPECT_FLOAT_EQ(source.speeds[1], 3.0f) << "the two-second loop runs twice as fast";

    // Standing still: invalid, the last phase kept; an upper body off its
    // walk is not moved.
    Pose(character, 0, "S_STAND_IDLE");
    character.GetBase().UpdateAnimation(0.1f);
    EXPECT_FALSE(character.GetControl().locomotionPhaseValid);
    EXPECT_FLOAT_EQ(character.GetControl().locomotionPhase, 0.25f);
    Pose(character, 0, "S_STAND_NAVIGATION");
    Pose(character, 1, "UB_S_AIMPOSE_STAND_IDLE");
    // The recorder is cleared so that an entry for layer 1 could come only from the next update.
    // The full body walks on and its phase moves to 0.5, while the aiming upper body gets neither
    // a speed nor a position.
    source.speeds.clear();
    source.upperPosition = -1.0f;
    source.fullTime = 0.5f;
    character.GetBase().UpdateAnimation(0.1f);
    EXPECT_FLOAT_EQ(character.GetControl().locomotionPhase, 0.5f);
    EXPECT_EQ(source.speeds.count(1), 0u);
    EXPECT_EQ(source.upperPosition, -1.0f);
}

// Remembers where it was last posed.
class CPosedRagdoll final : public NAnimationSystem::IRagdollInstance
{
public:
    // The transform is copied, while the producer is kept as a plain pointer that is compared for
    // identity and never followed.
    void SetPose(const CMatrix4f& ownerTransform, NAnimationSystem::IPoseProducer* producer) override
    {
        ++poses;
        transform = ownerTransform;
        pose = producer;
    }
    int poses = 0;
    CMatrix4f transform;
    NAnimationSystem::IPoseProducer* pose = nullptr;
};

TEST_F(CharacterArmsTest, ResetRestartsTheLayersEndsABowsZoomAndPutsTheRagdollOnThePose)
{
    GiveLayers(m_character, {"S_DEAD", "UB_S_AIMPOSE_STAND_IDLE", "S_CROUCH_IDLE", "UB_S_STAND_WIELD"});
    const auto bow = ArmWith(0);
    bow->Parameters().weaponType = SWeaponParameters::kBowType;
    // The weapon was equipped before its type became a bow, so its subscriptions are renewed. The
    // assertion after the event makes sure that a zoom really is pending before Reset has to end
    // it.
    bow->UnsubscribeEvents();
    bow->SubscribeEvents();
    CSendEvent draw;
    draw.Parse("start_bow_zoom", "", true);
    draw.Send(nullptr);
    ASSERT_TRUE(bow->IsZoomPending());
    auto ragdoll = std::make_shared<CPosedRagdoll>();
    m_character.GetBase().SetRagdoll(ragdoll, nullptr);
    CMatrix4f world;
    world.SetTranslation(CVector3f(3.0f, 4.0f, 5.0f));
    m_character.GetBase().SetWorldTransform(world);
    m_character.SetKinematic(true);

    m_character.Reset(true);
    EXPECT_EQ(StateOf(m_character, 0), StateIdString("S_STAND_IDLE"));
    EXPECT_EQ(StateOf(m_character, 2), StateIdString("S_CROUCH_IDLE")) << "the right arm is kept";
    EXPECT_FALSE(bow->IsZoomPending());
    EXPECT_FALSE(m_character.IsKinematic());
    // The number of poses is just a lower bound, because the test is about the last one: it must
    // carry the character's world position and the animated pose.
    ASSERT_GE(ragdoll->poses, 1);
    EXPECT_EQ(ragdoll->transform.GetTranslation(), CVector3f(3.0f, 4.0f, 5.0f));
    const NCharacterSystem::CAnimationControl* control = m_character.GetBase().GetAnimationControl();
    // A character without an animation control has no pose to offer, and the ragdoll is then
    // expected to have received null.
    EXPECT_EQ(ragdoll->pose, control ? control->GetPose().get() : nullptr) << "the animated pose";

    // Without the layers asked for they stay where they are.
    Pose(m_character, 0, "S_DEAD");
    m_character.Reset(false);
    EXPECT_EQ(StateOf(m_character, 0), StateIdString("S_DEAD"));
    // The character belongs to the fixture and outlives the test body, so the ragdoll is detached
    // here.
    m_character.GetBase().SetRagdoll(nullptr, nullptr);
}
} // namespace NCharacterStanceTest
