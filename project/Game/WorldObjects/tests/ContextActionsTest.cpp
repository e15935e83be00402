#include "StateMachineTestSupport.h"

#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/WorldObjects/ContextActions.h"
#include "Graphics/PostEffectsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NContextActionsTest
{
// A character that plays its use animation until told it finished.
class CPlayingCharacter final : public NCharacterSystem::CCharacterBase
{
public:
    bool IsPlayer() const override { return player; }
    // Only records the request, so the length of the list is the number of plays an action asked
    // for.
    void DoPlayCustomAnimationByName(const std::string& animation, int32_t, float, int32_t) override
    {
        played.push_back(animation);
        playing = true;
    }
    bool DoAct(size_t, const NAnimationSystem::EventIdString& act) override
    {
        // The abort act is the one act that ends the playing state; any other is accepted without
        // effect.
        if (act == NAnimationSystem::EventIdString(CAIAnimationAction::kAbortAct))
            playing = false;
        return true;
    }
    bool IsPlayingCustomAnimation() const override { return playing; }
    // Reports the animation as finished at every query, so an action never has to wait for real
    // animation time.
    bool IsFullBodyAnimationFinished() const override { return true; }

    bool player = false;
    bool playing = false;
    std::vector<std::string> played;
};

class CAnimatedUse final : public CAIAnimationAction
{
public:
    void GiveAnimation()
    {
        // An empty animation object is enough here, because the character only records the name
        // and never plays anything.
        SetUseAnimation(std::make_shared<NAnimationSystem::IAnimation>(), "use_feeder.ban");
    }
};

// Counts the events sent under one name. It subscribes its own address, so the destructor has to
// unsubscribe before the memory goes, and an event system must be installed for its whole life.
class CHeard final : public NEvent::CEventHandler
{
public:
    explicit CHeard(const char* name)
    {
        handle.Parse(name);
        handle.Subscribe(this);
    }
    ~CHeard() override { handle.Unsubscribe(this); }
    void HandleEvent(CEventChannel*, void*) override { ++count; }
    CSendEvent handle;
    int count = 0;
};

// The event system and the player every context action may reach.
class ContextActions : public ::testing::Test, public NStateMachineTest::CStateMachineFixture
{
protected:
    ContextActions()
    {
        // Installed before the test body runs, because actions and listeners look these two up
        // through their global instances.
        CEventSystem::SetInstance(&events);
        CPlayer::SetInstance(&player);
    }
    ~ContextActions() override
    {
        // The members outlive this body, so the global pointers are cleared while both objects
        // still exist. Pending animation controls are deleted here so that none is carried into
        // the next test.
        CPlayer::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        NCharacterSystem::DeletePendingAnimationControls();
    }

    CEventSystem events;
    CPlayer player;
};
} // namespace NContextActionsTest
using namespace NContextActionsTest;

TEST_F(ContextActions, TheFourCreatorsAreRegisteredUnderTheirClassNamesWhenTheFactoryExists)
{
    RegisterContextActionCreators(); // no factory: nothing happens

    // The factory is local to the test, so its global pointer is reset at the end, before it goes
    // out of scope.
    NCharacterSystem::CContextActionFactory factory;
    NCharacterSystem::CContextActionFactory::SetInstance(&factory);
    RegisterContextActionCreators();
    RegisterContextActionCreators(); // again: the entries are replaced
    struct SCase
    {
        const char* name;
        int32_t size;
    };
    const SCase cases[] = {{"CSmartObjectAction", int32_t(sizeof(CSmartObjectAction))},
                           {"CAIAnimationAction", int32_t(sizeof(CAIAnimationAction))},
                           {"CHuntingTowerAction", int32_t(sizeof(CHuntingTowerAction))},
                           {"CMessageBoxAction", int32_t(sizeof(CMessageBoxAction))}};
    // Two registrations of four creators still give 4, not 8, which shows that a repeated name
    // replaces its entry.
    EXPECT_EQ(factory.GetCreatorCount(), 4u);
    for (const SCase& c : cases)
    {
        const NCharacterSystem::IContextActionCreatror* creator =
            factory.FindCreator(MakeKeyFromString(c.name));
        // A fatal check, since the creator is dereferenced right after it.
        ASSERT_NE(creator, nullptr) << c.name;
        EXPECT_EQ(creator->GetSize(), c.size) << c.name;
        const std::shared_ptr<NCharacterSystem::CContextAction> made = creator->Create();
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->IsKindOf(CRtti::TClassId(c.name))) << c.name;
        // All four kinds, not only the smart object itself, must derive from CSmartObjectAction.
        EXPECT_TRUE(made->IsKindOf(CSmartObjectAction::StaticClassId()));
        EXPECT_TRUE(made->IsKindOf(NCharacterSystem::CContextAction::StaticClassId()));
    }
    NCharacterSystem::CContextActionFactory::SetInstance(nullptr);
}

TEST_F(ContextActions, ThePlayCountSetsHowOftenTheUseAnimationPlays)
{
    struct SCase
    {
        const char* name;
        bool asString;
        int32_t count;
        size_t plays;
    };
    // A count of 0 still plays once, and so does a count stored as the string "3": the value of
    // the wrong type is not converted, so one play remains.
    const SCase cases[] = {
        {"three", false, 3, 3}, {"one", false, 1, 1}, {"none", false, 0, 1}, {"wrong type", true, 3, 1}};
    for (const SCase& c : cases)
    {
        CAnimatedUse action;
        CPropertyContainer node;
        if (c.asString)
            node.SetString(CPropertyContainer::MakeKey("play_count"), "3");
        else
            node.SetInt(CPropertyContainer::MakeKey("play_count"), c.count);
        action.Load(node);
        action.GiveAnimation();
        auto character = std::make_shared<CPlayingCharacter>();
        action.Begin(character);
        int updates = 0;
        // The limit of 10 updates turns an action that never finishes into a failed check instead
        // of an endless loop.
        while (!action.UpdateAction(character, 0.1f) && updates < 10)
            ++updates;
        EXPECT_EQ(character->played.size(), c.plays) << c.name;
        EXPECT_EQ(action.GetPlaysDone(), int32_t(c.plays)) << c.name;
        EXPECT_FALSE(action.IsRunning()) << c.name;
    }
}

TEST_F(ContextActions, TheAnimationActionIsOfferedToAICharactersOnly)
{
    CAIAnimationAction action;
    CPlayingCharacter animal;
    CPlayingCharacter hunter;
    // This flag is the only difference between the two characters, so it alone decides the result.
    hunter.player = true;
    EXPECT_TRUE(action.IsAvailable(animal));
    EXPECT_FALSE(action.IsAvailable(hunter));
}

TEST_F(ContextActions, AHuntingTowerUseRunsBehindTheFadeAndTogglesThePlayersFlag)
{
    NGraphicsEngine::CPostEffectsManager fade;
    CHeard dark("test.tower.dark");
    CHuntingTowerAction tower;
    CPropertyContainer node;
    node.SetString(CHuntingTowerAction::kDarkEventKey, "test.tower.dark");
    tower.Load(node);
    tower.SetScreenFade(&fade);
    auto user = std::make_shared<CPlayingCharacter>();

    // Bit 1 is set beforehand to show that the tower changes only its own flag: 1 becomes 1 |
    // kTowerFlag, and the second use brings back exactly 1.
    player.SetFlags(1u);
    tower.Begin(user);
    EXPECT_EQ(player.GetFlags(), 1u | CHuntingTowerAction::kTowerFlag);

    // A second per update: the fade of one second takes four.
    std::vector<int32_t> steps;
    bool done = false;
    int updates = 0;
    // Stops at 20 updates, so a tower that never finishes fails the checks below instead of
    // hanging.
    while (!done && updates < 20)
    {
        // The action runs before the fade advances, so a fade it starts gets its first quarter
        // second in the same round.
        done = tower.UpdateAction(user, 0.25f);
        fade.AdvanceFade(0.25f);
        steps.push_back(tower.GetStep());
        // The seventh update is the first to report step 1 in the list below, and the event must
        // already have been sent by then.
        if (steps.size() == 7)
        {
            EXPECT_EQ(dark.count, 1) << "the event goes out while the screen is black";
        }
        ++updates;
    }
    // 1 to start the fade, its 4 plus 2, 1 for the event, 3, then 1 to finish.
    EXPECT_EQ(steps, (std::vector<int32_t>{-1, -1, -1, -1, -1, 0, 1, 1, 1, 2, 2}));
    EXPECT_TRUE(done);
    EXPECT_EQ(dark.count, 1);
    EXPECT_TRUE(fade.IsFadingOut()) << "the fade back from black runs";

    tower.Begin(user);
    EXPECT_EQ(player.GetFlags(), 1u) << "climbing out toggles it back";
    // Begin puts the step back to -2, and the first update then moves it to the -1 that heads the
    // list above.
    EXPECT_EQ(tower.GetStep(), -2);
}

TEST_F(ContextActions, TheTowerIsNotOfferedWhileThePlayerAimsOrUses)
{
    // The manager and the state class are in place before the state machine is loaded from the
    // written data.
    NAnimationSystem::IAnimationManager animations;
    NAnimationSystem::IAnimationManager::SetInstance(&animations);
    NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
    NSampleData::CStateMachineWriter writer;
    for (const char* name : {"UB_S_STAND_IDLE", "UB_S_AIMPOSE_STAND_IDLE", "UB_S_USEPOSE_STAND_IDLE"})
        writer.State(name, {}, {}, nullptr);
    writer.SetInitialState("UB_S_STAND_IDLE");
    const std::shared_ptr<NAnimationSystem::CStateMachine> machine = Load(writer);

    CCharacter hunter;
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers;
    // Both layers share one state machine, but each has its own instance, so the pose of layer 1
    // can change while layer 0 stays idle.
    for (size_t i = 0; i < 2; ++i)
    {
        auto instance = std::make_shared<NAnimationSystem::CStateMachineInstance>(machine);
        instance->SetOwner(&hunter.GetBase());
        layers.push_back(std::make_shared<NCharacterSystem::CRuleSystem>(instance));
        layers.back()->SetState(NAnimationSystem::StateIdString("UB_S_STAND_IDLE"));
    }
    // Fills the unused slots with null pointers up to the size the character works with.
    layers.resize(CCharacter::kLayerSlots);
    hunter.SetLayers(std::move(layers), 0);
    // The player keeps a plain pointer to this local character, so it is set back to null before
    // the test ends.
    player.SetGameCharacter(&hunter);

    CHuntingTowerAction tower;
    CPlayingCharacter user;
    struct SCase
    {
        const char* pose;
        bool offered;
    };
    // The user passed in stays the same in all three cases. The answer follows the pose of the
    // global player's character, and the idle case shows that the tower is offered at all.
    for (const SCase& c : {SCase{"UB_S_STAND_IDLE", true}, SCase{"UB_S_AIMPOSE_STAND_IDLE", false},
                           SCase{"UB_S_USEPOSE_STAND_IDLE", false}})
    {
        hunter.GetLayer(1)->SetState(NAnimationSystem::StateIdString(c.pose));
        EXPECT_EQ(tower.IsAvailable(user), c.offered) << c.pose;
    }
    player.SetGameCharacter(nullptr);
    NAnimationSystem::IAnimationManager::SetInstance(nullptr);
}

TEST_F(ContextActions, AMessageBoxShowsItsTextsInTheMainPresentation)
{
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge); // the destructor clears it
    CMessageBoxAction box;
    CPropertyContainer node;
    node.SetString(CMessageBoxAction::kTitleKey, "Feeder");
    node.SetString(CMessageBoxAction::kTextKey, "Corn for the deer");
    node.SetString(CMessageBoxAction::kResumeEventKey, "test.box.closed");
    box.Load(node);
    box.Begin(std::make_shared<CPlayingCharacter>());

    // The modal manager may not be registered globally; the one inside the bridge is used then.
    CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal)
        modal = &bridge.GetModalMessageManager();
    EXPECT_EQ(modal->GetTitle(), "Feeder");
    EXPECT_EQ(modal->GetText(), "Corn for the deer");
    const std::deque<std::string> pending = bridge.GetPendingEvents(CVireoGui::kMainSlot);
    // A fatal check, because calling back() on an empty queue is undefined. The show event must be
    // the last one queued.
    ASSERT_FALSE(pending.empty());
    EXPECT_EQ(pending.back(), CMessageBoxAction::kShowEvent);
}
