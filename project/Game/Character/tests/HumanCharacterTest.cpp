/*
 * Drives a human character through gtest with its animation, physics, event and AI surroundings
 * kept inside the fixture. The base fixture installs its own event system, path manager and
 * animation manager as the global instances, then builds a small state machine whose states are
 * picked by name. GiveLayers puts that machine on a character's first two layers together with a
 * fake animation source, Pose moves a layer to a state, and a test then calls one service and
 * reads back flags, events or logged steps. The collision fixture adds a physics system and a
 * machine with a ghost state. Tests that install a player, character manager or AI system as the
 * global instance reset it themselves, because the fixture's destructor doesn't.
 */
#include "StateMachineTestSupport.h"

#include "AI/AISystem.h"
#include "AI/PathfindingAgent.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterPathfinding.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Player/Player.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PhysicsSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace NHumanCharacterTest
{
using NAnimationSystem::StateIdString;

// Answers every layer finished (blend too) unless told otherwise, and
// remembers which layers were asked.
class CHumanTestAnimationSource final : public NCharacterSystem::ICharacterAnimationSource
{
public:
    bool IsLayerAnimationFinished(size_t layer) const override
    {
        // Logs the question before answering it, so a layer that turns out unfinished is recorded
        // too.
        asked.push_back(layer);
        return layer != unfinishedLayer;
    }
    bool IsLayerBlendFinished(size_t layer) const override
    {
        (void)layer;
        return blendFinished;
    }
    size_t GetLayerCount() const override { return layers; }
    bool GetAnimationTime(float& time) const override
    {
        // Writes zero even though it reports no time, so a caller that ignores the result still
        // reads a defined value.
        time = 0.0f;
        return false;
    }
    size_t GetBaseLayerAnimationCount() const override { return 0; }
    float GetBaseLayerAnimationWeight(size_t index) const override
    {
        (void)index;
        return 0.0f;
    }
    std::vector<std::shared_ptr<NAnimationSystem::ISampler>> GetCurrentPoseAnimations() const override
    {
        return {};
    }

    // Mutable because the query that fills it is const in the interface. Order and repeats are
    // kept, and nothing clears it between queries.
    mutable std::vector<size_t> asked;
    // 99 lies outside the six layers, so by default no layer matches it and each one counts as
    // finished. A test sets a real index to hold one layer back, then 99 again to let it end.
    size_t unfinishedLayer = 99;
    bool blendFinished = true;
    size_t layers = 6;
};

// Records the names of the events it hears and the slot fields of their
// records.
class CItemEventLog final : public NEvent::CEventHandler
{
public:
    // Gives each name its own handle and subscribes the log itself to it. Handle i and name i are
    // added in the same pass, and HandleEvent relies on the two vectors staying parallel.
    explicit CItemEventLog(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
        {
            m_handles.emplace_back();
            m_handles.back().Parse(name);
            m_handles.back().Subscribe(this);
            m_names.push_back(name);
        }
    }
    // The log is a local of the test body while the event system belongs to the fixture, so the
    // log dies first and has to take itself off the channels before it goes.
    ~CItemEventLog() override
    {
        for (CSendEvent& handle : m_handles)
            handle.Unsubscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        // The channel carries no name here, so the name is found by asking each handle whether it
        // contains the channel. A name listed twice would be recorded twice for each event.
        for (size_t i = 0; i < m_handles.size(); ++i)
            if (m_handles[i].Contains(channel))
            {
                heard.push_back(m_names[i]);
                // The cast trusts that whatever is sent on these channels is an item record or
                // null, so subscribe this log to item events alone. A null record still adds a
                // null character, which keeps both public vectors the same length.
                const auto* record = static_cast<const SItemEventRecord*>(data);
                characters.push_back(record ? record->character : nullptr);
            }
    }

    std::vector<std::string> heard;
    std::vector<NCharacterSystem::CCharacterBase*> characters;

private:
    std::vector<CSendEvent> m_handles;
    std::vector<std::string> m_names;
};

// The per-frame services the combatant component calls, in order.
class CRecordingHuman final : public CCharacter
{
public:
    // These overrides replace the real services instead of extending them: a call leaves its name
    // in the log and changes nothing else. That lets a phase run without inventory, skeleton or
    // ground, and makes the log the exact call order.
    void UpdateMotion(float) override { log.push_back("UpdateMotion"); }
    void PassLookPoint() override { log.push_back("PassLookPoint"); }
    void UpdateAccuracy(float) override { log.push_back("UpdateAccuracy"); }
    void UpdateShotTimer(float) override { log.push_back("UpdateShotTimer"); }
    void ProbeGround() override { log.push_back("ProbeGround"); }
    void UpdateTargetPoint() override { log.push_back("UpdateTargetPoint"); }
    void UpdateBoneControllers(float) override { log.push_back("UpdateBoneControllers"); }
    void ApplyVisibility() override { log.push_back("ApplyVisibility"); }
    void CheckPutAwayFinished() override { log.push_back("CheckPutAwayFinished"); }
    void UpdateInventory(float) override { log.push_back("UpdateInventory"); }
    void UpdateInventoryItems(float) override { log.push_back("UpdateInventoryItems"); }
    void ApplyWieldModifiers() override { log.push_back("ApplyWieldModifiers"); }

    std::vector<std::string> log;
};

// The folder comes from a build definition. Without it the fixture's root is just "/", so tests
// that name the sample machines rely on the definition being set.
std::string HumanSampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// The four machines fill layers 0 to 3 in the order base, upper body, right arm, left arm. Slots 4
// and 5 have no machine and stay empty.
CCharacterInfo SamplePlayerDescription()
{
    CCharacterInfo description;
    description.baseStateMachine = "Animations\\Player\\player_full_body.afsm";
    description.upperBodyStateMachine = "Animations\\Player\\player_upper_body.afsm";
    description.rightArmStateMachine = "Animations\\Player\\player_right_arm.afsm";
    description.leftArmStateMachine = "Animations\\Player\\player_left_arm.afsm";
    return description;
}

// The sample data's machines, an animation manager and the event system.
class HumanCharacterTest : public testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    // The global pointers refer to members of this fixture, which are already constructed when
    // this body runs. As gtest builds a new fixture for each test, no events or animations carry
    // over from one test to the next.
    HumanCharacterTest()
    {
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(HumanSampleDataFolder() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
        // Every pose the queries name, so a layer can be put in any of them.
        NSampleData::CStateMachineWriter writer;
        // The states are bare names without properties. A test that poses a layer in a state
        // missing from this list needs it added here first.
        for (const char* name :
             {"S_STAND_IDLE", "S_DEAD", "S_STAND_NAVIGATION", "UB_S_STAND_IDLE", "UB_S_STAND_UNWIELD",
              "UB_S_PRONE_UNWIELD", "UB_S_AIMPOSE_STAND_IDLE", "UB_S_AIMPOSE_STAND_SHOOT",
              "UB_S_USEPOSE_STAND_IDLE", "UB_S_USEPOSE_PRONE_TO_CROUCH", "UB_S_WIELDPOSE_STAND_IDLE",
              "UB_S_CALLPOSE_STAND"})
            writer.State(name, {}, {}, nullptr);
        writer.SetInitialState("S_STAND_IDLE");
        m_machine = Load(writer);
    }
    // A destructor body runs before the members are destroyed, so the global pointers are cleared
    // while their targets still exist. Characters local to a test body are already gone by now.
    ~HumanCharacterTest() override
    {
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        NCharacterSystem::DeletePendingAnimationControls();
    }

    // Two layers on the test machine, answered by the fake source.
    void GiveLayers(CCharacter& character)
    {
        std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers;
        for (size_t i = 0; i < 2; ++i)
        {
            // Both layers share one loaded machine, but each has its own instance, so posing layer
            // 1 leaves layer 0 where it was.
            auto instance = std::make_shared<NAnimationSystem::CStateMachineInstance>(m_machine);
            // The owner is set before the first SetState, so the character is already known when
            // the initial state is entered.
            instance->SetOwner(&character.GetBase());
            layers.push_back(std::make_shared<NCharacterSystem::CRuleSystem>(instance));
            layers.back()->SetState(StateIdString("S_STAND_IDLE"));
        }
        // Pads slots 2 to 5 with null, so SetLayers receives the full slot count although just two
        // layers have a rule system.
        layers.resize(CCharacter::kLayerSlots);
        character.SetLayers(std::move(layers), 0);
        // The character gets the address of the fixture's source, so later changes to its fields
        // affect the next query without giving layers again. The source outlives characters made
        // in a test body.
        character.GetBase().SetAnimationSource(&source);
    }
    // The layer is dereferenced unchecked: after GiveLayers only 0 and 1 are valid here.
    static void Pose(CCharacter& character, size_t layer, const char* state)
    {
        character.GetLayer(layer)->SetState(StateIdString(state));
    }

    CEventSystem m_events;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
    std::shared_ptr<NAnimationSystem::CStateMachine> m_machine;
    CHumanTestAnimationSource source;
};

TEST_F(HumanCharacterTest, TheSampleDescriptionStartsFourLayersInTheirInitialStates)
{
    // Construction alone loads and starts the layers; Init is not called in this test.
    CCharacter character(SamplePlayerDescription());
    ASSERT_EQ(character.GetLayerCount(), CCharacter::kLayerSlots);
    EXPECT_EQ(character.GetCurrentStateName(), StateIdString("S_STAND_IDLE"));
    for (size_t layer = 0; layer < 4; ++layer)
    {
        ASSERT_TRUE(character.GetLayer(layer)) << layer;
        const auto& machine = character.GetLayer(layer)->GetInstance()->GetStateMachine();
        // Compares with the machine's own initial state rather than a fixed name, so the sample
        // data may rename the start states of layers 1 to 3 without breaking this.
        EXPECT_EQ(character.GetLayer(layer)->GetCurrentStateName(), machine->GetInitialState()->GetName())
            << layer;
    }
    EXPECT_EQ(character.GetLayer(1)->GetUpdateAct(), NAnimationSystem::EventIdString("UB_ACT_UPDATE"));
    EXPECT_EQ(character.GetLayer(3)->GetIdleAct(), NAnimationSystem::EventIdString("LA_ACT_NONE"));
    EXPECT_FALSE(character.GetLayer(4));
    EXPECT_FALSE(character.GetLayer(5));

    // A description that names no machine takes the manager's.
    CCharacterManager manager;
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("base_state_machine"),
                       "Animations\\Player\\player_full_body.afsm");
    manager.InitializeSystem(&settings);
    // Must come before the next character is built, since its constructor is where the default
    // machine is looked up and where it registers. The first character was built without a manager
    // and so never appears in the list.
    CCharacterManager::SetInstance(&manager);
    {
        // The inner scope ends this character's life while the manager is still installed, so its
        // destructor can take it off the list that is checked next.
        CCharacter defaulted;
        EXPECT_EQ(defaulted.GetCurrentStateName(), StateIdString("S_STAND_IDLE"));
        EXPECT_FALSE(defaulted.GetLayer(1)) << "the manager names no upper-body machine";
        EXPECT_EQ(manager.GetCharacters().back(), &defaulted.GetBase()) << "registered";
    }
    EXPECT_TRUE(manager.GetCharacters().empty());
    CCharacterManager::SetInstance(nullptr);
}

TEST_F(HumanCharacterTest, InitPreparesTheBoneControllersAndTheItemEvents)
{
    CCharacterInfo description = SamplePlayerDescription();
    description.isPlayer = true;
    CCharacter character(description);
    // The same description goes in twice: the constructor used it for the layers, while Init
    // prepares the bone controllers and passes the player flag on to the layers, as layer 2 shows.
    character.Init(description);
    EXPECT_TRUE(character.IsInitialised());
    EXPECT_TRUE(character.GetLayer(2)->IsPlayer());
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(character.GetBoneController(i), nullptr) << i;
        EXPECT_EQ(character.GetBoneController(i)->GetBoneIndex(), 0) << "no skeleton: bone 0";
        EXPECT_EQ(character.GetBoneController(i)->GetGain(), 0.0f);
    }

    // Requests reach the controllers; the spine's offset adds to its own place.
    character.GetControl().boneRequests[CCharacter::E_SPINE] = {true, 0.5f, CQuaternion(0, 0, 0, 1),
                                                                CVector3f(1, 2, 3)};
    character.GetControl().aimRequested = true;
    // One update copies the spine's request into its controller: gain 0.5 and the offset (1, 2,
    // 3), applied relative to the bone. The whole-body parent has no request and stays at gain 0.
    character.UpdateBoneControllers(0.1f);
    EXPECT_EQ(character.GetBoneController(CCharacter::E_SPINE)->GetGain(), 0.5f);
    const NAnimationSystem::CIKSetTransformImpl& spine =
        character.GetBoneController(CCharacter::E_SPINE)->GetImpl();
    EXPECT_TRUE(spine.translation_relative && spine.rotation_relative);
    EXPECT_EQ(spine.translation_base, -1);
    EXPECT_FLOAT_EQ(spine.translation.z, 3.0f);
    EXPECT_EQ(character.GetBoneController(CCharacter::E_WHOLE_BODY_PARENT)->GetGain(), 0.0f);
    // The weight rises by pi per second while aiming is requested, so 0.1 s from zero gives about
    // 0.314.
    EXPECT_NEAR(character.GetLookAtWeight(), 0.1f * 3.14159265f, 1e-5f);
    character.GetControl().aimRequested = false;
    character.UpdateBoneControllers(0.1f);
    // At five times the rate the weight would drop by about 1.571 in 0.1 s, more than the 0.314 it
    // had. It stops at zero rather than going negative, which is why an exact comparison works.
    EXPECT_EQ(character.GetLookAtWeight(), 0.0f) << "blends out five times faster";
}

TEST_F(HumanCharacterTest, ThePutAwayEndSwapsTheItemInOneFrame)
{
    CCharacter character;
    character.Init(CCharacterInfo());
    // Layers are given after Init because the put-away check reads layer 1, and a character built
    // from an empty description has no pose there to set.
    GiveLayers(character);
    auto inventory = std::make_shared<CInventory>(&character);
    character.SetInventory(inventory);
    CItemEventLog log({"unequipweapon", "switch_pending_item", "equipweapon"});

    character.CheckPutAwayFinished();
    EXPECT_TRUE(log.heard.empty()) << "not putting away";
    Pose(character, 1, "UB_S_STAND_UNWIELD");
    // The pose alone is not enough: with layer 1 held unfinished, the check has to send nothing
    // and leave the swap for a later frame.
    source.unfinishedLayer = 1;
    character.CheckPutAwayFinished();
    EXPECT_TRUE(log.heard.empty()) << "the put-away animation runs";

    source.unfinishedLayer = 99;
    // The pending slot must be set before the check. The switch event is handled inside that same
    // call, and its handler takes the slot from here, so slot 2 is selected by the time the call
    // returns.
    character.GetControl().pendingItemSlot = 2;
    character.CheckPutAwayFinished();
    EXPECT_EQ(log.heard, (std::vector<std::string>{"unequipweapon", "switch_pending_item", "equipweapon"}));
    for (NCharacterSystem::CCharacterBase* named : log.characters)
        EXPECT_EQ(named, &character.GetBase());
    EXPECT_EQ(inventory->GetSelectedSlot(), 2) << "the character swapped its own item";

    // A record naming another character changes nothing here.
    CCharacter other;
    SItemEventRecord elsewhere;
    elsewhere.character = &other.GetBase();
    // Slot 5 is a marker: a handler that ignored the record's character would select it. The
    // selection staying at 2 shows that the record is compared with the receiver before anything
    // is swapped.
    character.GetControl().pendingItemSlot = 5;
    CSendEvent swap;
    swap.Parse("switch_pending_item");
    swap.Send(&elsewhere);
    EXPECT_EQ(inventory->GetSelectedSlot(), 2);
    swap.Send(nullptr);
    EXPECT_EQ(inventory->GetSelectedSlot(), 2) << "no record";
}

TEST_F(HumanCharacterTest, TheLayerCountAsksAllSixLayers)
{
    CCharacter character;
    GiveLayers(character);
    // Passing the slot count instead of an index means every layer. The source is asked about 0 to
    // 5 in order, including slots 2 to 5 that have no rule system, whereas an index such as 0
    // concerns that one layer.
    EXPECT_TRUE(character.IsLayerAnimationFinished(CCharacter::kLayerSlots));
    EXPECT_EQ(source.asked, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    // Holding back the last layer shows that the loop runs to the end and that one unfinished
    // layer is enough for a false result.
    source.unfinishedLayer = 5;
    EXPECT_FALSE(character.IsLayerAnimationFinished(CCharacter::kLayerSlots));
    EXPECT_TRUE(character.IsLayerAnimationFinished(0));
}

TEST_F(HumanCharacterTest, KeepInsideWorldClampsOnlyWhatIsOutside)
{
    struct SCase
    {
        CVector3f from, to;
    };
    // The limits are not symmetric: -16284 at the low end and 16384 at the high end for the
    // horizontal axes, and 6000 for height. Values exactly on a limit stay, as in the second case;
    // 7000 and 17000 in the third become 6000 and 16384; a height of -50 is left alone.
    for (const SCase& c : {SCase{{-16300.0f, 0.0f, 0.0f}, {-16284.0f, 0.0f, 0.0f}},
                           SCase{{16384.0f, 10.0f, -16284.0f}, {16384.0f, 10.0f, -16284.0f}},
                           SCase{{0.0f, 7000.0f, 17000.0f}, {0.0f, 6000.0f, 16384.0f}},
                           SCase{{0.0f, -50.0f, 0.0f}, {0.0f, -50.0f, 0.0f}}})
    {
        CCharacter character;
        CMatrix4f at;
        at.SetTranslation(c.from);
        character.GetBase().SetWorldTransform(at);
        character.KeepInsideWorld();
        const CVector3f now = character.GetBase().GetWorldTransform().GetTranslation();
        // Exact comparison is right here because a coordinate is either untouched or set to the
        // limit itself, with no arithmetic in between.
        EXPECT_EQ(now.x, c.to.x) << c.from.x;
        EXPECT_EQ(now.y, c.to.y) << c.from.y;
        EXPECT_EQ(now.z, c.to.z) << c.from.z;
    }
}

TEST_F(HumanCharacterTest, UpdateMotionWithoutTimeChangesNothing)
{
    CCharacter character;
    CMatrix4f skewed;
    // The doubled first row is a marker for whether the matrix was rebuilt: it stays 2 when the
    // step is skipped for zero time and returns to length 1 after a real step. The position must
    // survive both.
    skewed.SetRow(0, CVector3f(2.0f, 0.0f, 0.0f), 0.0f);
    skewed.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    character.GetBase().SetWorldTransform(skewed);
    character.UpdateMotion(0.0f);
    EXPECT_EQ(character.GetBase().GetWorldTransform().GetRow(0).x, 2.0f);
    character.UpdateMotion(0.1f);
    EXPECT_NEAR(character.GetBase().GetWorldTransform().GetRow(0).x, 1.0f, 1e-6f) << "re-orthonormalised";
    EXPECT_EQ(character.GetBase().GetWorldTransform().GetTranslation().z, 3.0f);
}

TEST_F(HumanCharacterTest, AWorkersExpressionRunsOnTheNextMainThreadUpdate)
{
    CCharacter character;
    character.Init(CCharacterInfo());
    SCharacterExpressionRecord request;
    request.kind = 2;
    request.soundId = 17;
    bool accepted = false;
    // Queuing from another thread takes the deferred path: the request is stored and accepted, but
    // nothing plays on the worker.
    std::thread worker([&] { accepted = character.QueueExpressionByKey(request); });
    // The join has to come before the result is read, since the worker writes it through a
    // reference.
    worker.join();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(character.GetExpression()->GetPlayCount(), 0u) << "deferred";
    // A zero time step is enough to play the stored request, so it doesn't depend on time passing.
    character.Update(0.0f);
    EXPECT_EQ(character.GetExpression()->GetPlayCount(), 1u);
    EXPECT_EQ(character.GetExpression()->GetLastPlayed().soundId, 17);
    character.Update(0.0f);
    EXPECT_EQ(character.GetExpression()->GetPlayCount(), 1u) << "the slot is empty again";

    // On the main thread a normal request waits for the pause; a dead
    // character refuses both.
    EXPECT_FALSE(character.QueueExpression(request));
    // Death needs both the S_DEAD pose on layer 0 and no health left, so the character needs
    // layers before it can count as dead.
    GiveLayers(character);
    Pose(character, 0, "S_DEAD");
    character.SetHealth(0.0f);
    EXPECT_FALSE(character.QueueExpressionByKey(request));
}

TEST_F(HumanCharacterTest, TheAgentsActivationEventActivatesOnlyWhenNamed)
{
    CCharacter character;
    CSendEvent wake;
    wake.Parse("test.agent.wake");
    // Nobody listens yet, so this send is lost. It isn't replayed when the character takes the
    // same event name two lines later.
    wake.Send(nullptr);
    EXPECT_FALSE(character.IsCharacterActive());
    character.SetActivationEvent("test.agent.wake");
    character.SetDeactivationEvent("test.agent.sleep");
    wake.Send(nullptr);
    EXPECT_TRUE(character.IsCharacterActive());
    EXPECT_TRUE(character.IsVisible());
    // Sends by name without a prepared handle and still reaches the character, because the name
    // decides the channel. Activation and visibility change together in both directions.
    CSendEvent::SendMsg("test.agent.sleep", "", nullptr);
    EXPECT_FALSE(character.IsCharacterActive());
    EXPECT_FALSE(character.IsVisible());
}

TEST_F(HumanCharacterTest, ThePoseQueriesReadTheLayersAndTheBlend)
{
    CCharacter character;
    GiveLayers(character);
    character.SetHealth(10.0f);
    Pose(character, 0, "S_DEAD");
    // The S_DEAD pose on layer 0 doesn't count while health remains; both conditions must hold.
    EXPECT_FALSE(character.IsDead()) << "health first";
    character.SetHealth(0.0f);
    EXPECT_TRUE(character.IsDead());

    Pose(character, 1, "UB_S_AIMPOSE_STAND_IDLE");
    // With the blend still running, the aim pose counts only for a caller that passes true.
    // Passing false, or asking for the steady pose, requires the blend to be finished.
    source.blendFinished = false;
    EXPECT_TRUE(character.IsInAimPose(true));
    EXPECT_FALSE(character.IsInAimPose(false));
    EXPECT_FALSE(character.IsInSteadyAimPose());
    source.blendFinished = true;
    EXPECT_TRUE(character.IsInSteadyAimPose());

    // Without an active item, optics follow aiming or a steady use pose; the
    // player's character is what spotting asks.
    CPlayer player;
    // The clue services take no character argument. They reach this one through the global player,
    // so both the instance and its game character must be set before the loop.
    CPlayer::SetInstance(&player);
    player.SetGameCharacter(&character);
    struct SCase
    {
        const char* state;
        bool optics;
    };
    // Aiming counts both idle and while shooting. A use pose counts only when steady, so the
    // prone-to-crouch change fails even though the fake source reports its blend as finished.
    for (const SCase& c :
         {SCase{"UB_S_AIMPOSE_STAND_IDLE", true}, SCase{"UB_S_AIMPOSE_STAND_SHOOT", true},
          SCase{"UB_S_USEPOSE_STAND_IDLE", true}, SCase{"UB_S_USEPOSE_PRONE_TO_CROUCH", false},
          SCase{"UB_S_CALLPOSE_STAND", false}, SCase{"UB_S_WIELDPOSE_STAND_IDLE", false}})
    {
        Pose(character, 1, c.state);
        EXPECT_EQ(character.IsUsingOptics(false), c.optics) << c.state;
        EXPECT_EQ(character.IsUsingOptics(false), character.IsAiming() || character.IsInSteadyUsePose())
            << c.state;
        EXPECT_EQ(GetGameClueServices().IsLookingThroughOptics(), c.optics) << c.state;
    }
    // The player was given the address of a local character, so it is cleared before the player is
    // taken out of use.
    player.SetGameCharacter(nullptr);
    CPlayer::SetInstance(nullptr);
    EXPECT_FALSE(character.IsActiveItemNotWeapon());
    EXPECT_FALSE(character.IsEquippedItemBinoculars());
}

TEST_F(HumanCharacterTest, TheCombatantNamesControllersByStateAndCharacter)
{
    CCharacterManager manager;
    CCharacterManager::SetInstance(&manager);
    auto player = std::make_shared<CPlayer>();
    manager.SetPlayer(player);
    CCharacter playerCharacter;
    CCharacter agentCharacter;
    player->SetGameCharacter(&playerCharacter);
    EXPECT_TRUE(playerCharacter.IsPlayer());
    EXPECT_FALSE(agentCharacter.IsPlayer());
    CCombatantComponent playerComponent;
    // Init follows SetGameCharacter, so the player's character is already known as such; the
    // lookups below give different answers for the two characters.
    playerComponent.Init(playerCharacter.GetBase());
    CCombatantComponent agentComponent;
    agentComponent.Init(agentCharacter.GetBase());

    struct SCase
    {
        const char* state;
        const char* forPlayer;
        const char* forAgent;
    };
    // A null agent entry means that agents have no controller for that state and the lookup
    // returns key 0. For example, S_STAND_IDLE gives the player CFPSController and an agent 0,
    // while S_SKYDIVE gives each its own controller.
    for (const SCase& c : {SCase{"S_SWIM_IDLE", "CSwimController", "CSwimController"},
                           SCase{"S_STAND_IDLE", "CFPSController", nullptr},
                           SCase{"S_PARACHUTE", "CParachuteController", nullptr},
                           SCase{"S_SKYDIVE", "CSkyDiveController", "CAgentSkyDiveController"},
                           SCase{"S_AIM_MG", "CUnmountedGunController", "CUnmountedGunController"},
                           SCase{"S_SWIM_DIVE_DEAD", "CDiveController", "CDiveController"}})
    {
        const StateIdString state(c.state);
        EXPECT_EQ(playerComponent.GetControllerForState(state), MakeKeyFromString(c.forPlayer)) << c.state;
        EXPECT_EQ(agentComponent.GetControllerForState(state),
                  c.forAgent ? MakeKeyFromString(c.forAgent) : 0u)
            << c.state;
    }
    // A key from the table doesn't promise a controller: the manager returns null when none is
    // filed under it, so callers must check.
    EXPECT_EQ(manager.FindController(playerComponent.GetControllerForState(StateIdString("S_SWIM_IDLE"))),
              nullptr)
        << "no swim controller is filed";
    // The table must stay ordered by state id, which is what a binary search needs. Equal
    // neighbours are allowed.
    for (size_t i = 1; i < playerComponent.GetTable().size(); ++i)
        EXPECT_LE(playerComponent.GetTable()[i - 1].first.GetId(),
                  playerComponent.GetTable()[i].first.GetId());
    CCharacterManager::SetInstance(nullptr);
}

TEST_F(HumanCharacterTest, TheCombatantRunsEachPhasesStepsInOrder)
{
    CRecordingHuman character;
    GiveLayers(character);
    CCombatantComponent component;
    component.Init(character.GetBase());
    struct SCase
    {
        int32_t phase;
        std::vector<std::string> steps;
    };
    // Phases -1 and 1 to 4 have recorded steps; 0, 5 and -2 run none of them, so an unknown phase
    // number is harmless. The order inside a phase is part of the check, so moving a step within
    // the component fails here.
    const SCase cases[] = {
        {-1, {"ApplyWieldModifiers"}},
        {0, {}},
        {1, {"UpdateMotion", "PassLookPoint", "UpdateInventory", "UpdateAccuracy", "UpdateShotTimer"}},
        {2, {"ProbeGround"}},
        {3, {"UpdateTargetPoint", "UpdateBoneControllers", "ApplyVisibility"}},
        {4, {"CheckPutAwayFinished", "UpdateInventoryItems"}},
        {5, {}},
        {-2, {}},
    };
    for (const SCase& c : cases)
    {
        // The log is emptied before each phase, so the comparison covers one Update call and not
        // the sum of earlier ones.
        character.log.clear();
        component.Update(0.02f, c.phase, character.GetBase());
        EXPECT_EQ(character.log, c.steps) << c.phase;
    }
    // A dead character's ground phase stops before the probe.
    Pose(character, 0, "S_DEAD");
    character.SetHealth(0.0f);
    character.log.clear();
    component.Update(0.02f, 2, character.GetBase());
    EXPECT_TRUE(character.log.empty());
}

TEST_F(HumanCharacterTest, AnAgentsCharacterTakesItsTeamData)
{
    struct SCase
    {
        float maxAccuracy, expected;
    };
    // Accuracy is limited to the range 0 to 1: 1.7 becomes 1, -0.2 becomes 0 and 0.4 passes
    // unchanged.
    for (const SCase& c : {SCase{1.7f, 1.0f}, SCase{-0.2f, 0.0f}, SCase{0.4f, 0.4f}})
    {
        CCharacterInfo description;
        SAgentCharacterData agent;
        agent.agentType = 5;
        agent.health = 30.0f;
        agent.maxAccuracy = c.maxAccuracy;
        agent.damageFactors = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
        agent.description = &description;
        const std::shared_ptr<CCharacter> character = CreateAgentCharacter(agent);
        ASSERT_TRUE(character);
        EXPECT_EQ(character->GetMaxAccuracy(), c.expected) << c.maxAccuracy;
        EXPECT_EQ(character->GetTargetKind(), 5);
        EXPECT_EQ(character->GetMaxHealth(), 30.0f);
        EXPECT_EQ(character->GetHealth(), 30.0f) << "lowered to the agent's";
        ASSERT_NE(character->GetComponent(), nullptr);
        EXPECT_EQ(character->GetComponent()->GetControllerForState(StateIdString("S_STAND_IDLE")), 0u);
        ASSERT_NE(character->GetInventory(), nullptr);
        EXPECT_TRUE(character->IsInitialised());

        // Six damage factors spread over eight armour entries. Entries 0 and 1 take factors 0 and
        // 1, entry 2 is skipped, and entries 3 to 6 take the factor one place lower, so entry 3
        // gets factor 2, which is 3.0. Entry 7 gets a fixed 1.0. The 0.0 at index 2 only fills the
        // gap and is never compared.
        const float factors[] = {1.0f, 2.0f, 0.0f, 3.0f, 4.0f, 5.0f, 6.0f, 1.0f};
        for (int32_t entry = 0; entry < 8; ++entry)
        {
            const SArmourEntry& armour = character->GetArmour(entry);
            if (entry == 2)
            {
                EXPECT_EQ(armour.damageType, SArmourEntry::kUnset) << "kept";
                continue;
            }
            EXPECT_EQ(armour.damageType, entry);
            EXPECT_EQ(armour.mode, 1);
            EXPECT_EQ(armour.protection, factors[entry]) << entry;
            EXPECT_EQ(armour.scale, 1.0f);
        }
    }
    // The description pointer is left unset, and the factory answers with null instead of a
    // half-built character.
    SAgentCharacterData bodiless;
    EXPECT_EQ(CreateAgentCharacter(bodiless), nullptr) << "no description";
}
} // namespace NHumanCharacterTest

namespace NHumanCharacterTest
{
// A place that carries its occupant through walls.
class CCarryingPlace final : public IEnterable
{
public:
    bool KeepsNavigation() const override { return false; }
    void Use(CCharacter&) override {}
    bool AllowsProne() const override { return false; }
    int32_t GetLookMode() const override { return kStanceLookMode; }
    bool AllowsLookModeChange() const override { return false; }
    // The answer follows the public flag, so a test can make the place let go of its occupant in
    // the middle of a run.
    bool HoldsCharacter(const CCharacter&) const override { return holds; }
    bool WantsNoCollision() const override { return true; }
    bool holds = true;
};

// A full body whose "S_GHOST" state asks for no collisions, on a character
// with a physics proxy and its state-change callback.
class HumanCollisionTest : public HumanCharacterTest
{
protected:
    HumanCollisionTest()
    {
        // Installed before any character is built, because Init needs the physics system to create
        // the proxy. The base fixture's constructor has already run, so the animation side is
        // ready.
        CPhysicsSystem::SetInstance(&m_physics);
        NSampleData::CStateMachineWriter writer;
        writer.State("S_STAND_IDLE", {});
        // The third argument holds the state's properties; GhostMode is the one that asks for no
        // collisions.
        writer.State("S_GHOST", {}, {{"GhostMode", 1}});
        writer.SetInitialState("S_STAND_IDLE");
        m_ghostMachine = Load(writer);
    }
    ~HumanCollisionTest() override { CPhysicsSystem::SetInstance(nullptr); }

    // Gives the character its own shared pointer first, then its layers, then calls Init. Unlike
    // GiveLayers, this fills layer 0 alone, and does so before Init, so later state changes on
    // that layer reach the proxy.
    std::shared_ptr<CCharacter> MakeCharacter()
    {
        auto character = std::make_shared<CCharacter>();
        character->SetSelfPointer(character);
        std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers(CCharacter::kLayerSlots);
        layers[0] = std::make_shared<NCharacterSystem::CRuleSystem>(
            std::make_shared<NAnimationSystem::CStateMachineInstance>(m_ghostMachine));
        layers[0]->SetState(StateIdString("S_STAND_IDLE"));
        character->SetLayers(std::move(layers), 0);
        character->Init(CCharacterInfo());
        return character;
    }

    CPhysicsSystem m_physics;
    std::shared_ptr<NAnimationSystem::CStateMachine> m_ghostMachine;
};

TEST_F(HumanCollisionTest, AGhostModeStateFreesTheProxyAndTheNextStateTakesItBack)
{
    const auto character = MakeCharacter();
    CPfxCharacterInstance* proxy = character->GetPhysicsInstance();
    ASSERT_NE(proxy, nullptr);
    EXPECT_FALSE(proxy->IsNoCollision());
    // SetState alone switches the proxy, with no Update in between. The proxy's flag and the
    // character's kinematic flag change together here.
    character->GetLayer(0)->SetState(StateIdString("S_GHOST"));
    EXPECT_TRUE(proxy->IsNoCollision());
    EXPECT_TRUE(character->IsKinematic());
    character->GetLayer(0)->SetState(StateIdString("S_STAND_IDLE"));
    EXPECT_FALSE(proxy->IsNoCollision());
    EXPECT_FALSE(character->IsKinematic());

    // A place that carries its occupant keeps it free in any state, until
    // it no longer holds the character; Reset frees nothing.
    auto place = std::make_shared<CCarryingPlace>();
    character->SetOccupiedPlaceable(place);
    // Passing through the ghost state and back produces a fresh state change with the place set.
    // S_STAND_IDLE would normally take the proxy back, as it did above, but the place now keeps it
    // free.
    character->GetLayer(0)->SetState(StateIdString("S_GHOST"));
    character->GetLayer(0)->SetState(StateIdString("S_STAND_IDLE"));
    EXPECT_TRUE(proxy->IsNoCollision());
    // Reset restores collisions even though the place still holds the character, so it doesn't ask
    // the place.
    character->Reset(false);
    EXPECT_FALSE(proxy->IsNoCollision());
    EXPECT_FALSE(character->IsKinematic());
    place->holds = false;
    // Update is where the character notices that the place no longer holds it and drops the
    // reference, even with a zero time step.
    character->Update(0.0f);
    EXPECT_EQ(character->GetOccupiedPlaceable(), nullptr);
}

TEST_F(HumanCollisionTest, StateChangesDuringAStepReachTheProxyAtTheFlush)
{
    const auto character = MakeCharacter();
    CPfxCharacterInstance* proxy = character->GetPhysicsInstance();
    ASSERT_NE(proxy, nullptr);
    // From here until the flush, proxy changes are queued. The character's flag and the proxy's
    // can therefore disagree during a step, and code that reads the proxy then sees the old value.
    m_physics.DeferChanges();
    character->GetLayer(0)->SetState(StateIdString("S_GHOST"));
    EXPECT_TRUE(character->IsKinematic()) << "the character's own bit at once";
    EXPECT_FALSE(proxy->IsNoCollision());
    m_physics.FlushPendingChanges();
    EXPECT_TRUE(proxy->IsNoCollision());
}

TEST_F(HumanCharacterTest, AnAgentBuiltWithTheAISystemHasItsOwnPathfindingAgent)
{
    NVumAI::CAISystem ai;
    NVumAI::CAISystem::SetInstance(&ai);
    // The description is a local of the lambda, so the pointer in the agent data is valid only
    // during the creation call.
    const auto build = [](bool noPathfinding) {
        CCharacterInfo description;
        description.noPathfindingAgent = noPathfinding;
        SAgentCharacterData agent;
        agent.health = 30.0f;
        agent.description = &description;
        return CreateAgentCharacter(agent);
    };
    const std::shared_ptr<CCharacter> character = build(false);
    ASSERT_TRUE(character);
    ASSERT_NE(character->GetPathfinding(), nullptr);
    NVumAI::CAIPathfindingAgent* agent = character->GetPathfinding()->GetAgent();
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->IsKindOf(NVumAI::CAIPredefinedPathfindingAgent::StaticClassId()));
    EXPECT_TRUE(agent->IsEnabled());
    EXPECT_EQ(agent->GetOwner(), static_cast<const CGameObject*>(character.get()));
    EXPECT_EQ(agent->GetSystem(), ai.GetPathfinding());
    EXPECT_EQ(agent->GetWrapper(), character->GetPathfinding());

    // Phase 1 moves it with the character, a metre at a time, while active.
    CMatrix4f at;
    at.SetTranslation(CVector3f(10.0f, 0.0f, 0.0f));
    character->GetBase().SetWorldTransform(at);
    // The character hasn't been activated, so this step leaves the agent inactive although the
    // position has changed.
    character->StepPathfinding();
    EXPECT_FALSE(agent->IsActive()) << "an inactive character";
    character->Activate();
    character->StepPathfinding();
    EXPECT_TRUE(agent->IsActive());
    EXPECT_EQ(agent->GetPosition().x, 10.0f);
    // The agent stands one metre above the character's origin: height 0 becomes 1.
    EXPECT_EQ(agent->GetPosition().y, 1.0f);
    // Moves the character by 0.5, less than the metre needed to move the agent, so the agent keeps
    // its x of 10.
    at.SetTranslation(CVector3f(10.5f, 0.0f, 0.0f));
    character->GetBase().SetWorldTransform(at);
    character->StepPathfinding();
    EXPECT_EQ(agent->GetPosition().x, 10.0f) << "under a metre";

    EXPECT_EQ(build(true)->GetPathfinding(), nullptr) << "switched off by the description";
    // The AI system is removed before the last build, to show that a character can be created
    // without one and then simply has no pathfinding.
    NVumAI::CAISystem::SetInstance(nullptr);
    EXPECT_EQ(build(false)->GetPathfinding(), nullptr) << "no AI system";
}
} // namespace NHumanCharacterTest
