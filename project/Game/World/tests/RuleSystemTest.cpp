/*
 * Checks the rule system that drives a character's state machine: asking for and firing acts,
 * forcing states, the finished flag, modifiers and counters. The first fixture builds a small
 * machine, and its tests wrap instances of it in a rule system. What happened is read from two
 * shared logs, the state log of CRecordingState and the callback list of Changes, so entries from
 * earlier steps have to be cleared where they would blur a check. The second fixture loads
 * machines from the sample data folder, with a path manager installed for the length of the test,
 * and walks them by event names.
 */
#include "StateMachineTestSupport.h"

#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Transition.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterRules.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/States/StateOwner.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace NAnimationSystem;
using namespace NStateMachineTest;
using NSampleData::CStateMachineWriter;
using NTest::CDiagnostics;

namespace
{
// The callback is a free function with no fixture to write to, so it records here. The list
// outlives a test, which is why the fixture empties it before and after.
std::vector<std::string>& Changes()
{
    static std::vector<std::string> changes;
    return changes;
}

void RecordChange(NCharacterSystem::CRuleSystem&, const StateIdString& previous, const StateIdString& current)
{
    Changes().push_back(std::string(previous.c_str()) + "->" + current.c_str());
}
} // namespace

// "RULE_STAND" goes to "RULE_CROUCH" on "RULE_ACT_CROUCH"; "RULE_PLAIN" is
// a plain state; the initial state is "RULE_CROUCH".
class RuleSystemTest : public testing::Test, public CStateMachineFixture
{
protected:
    RuleSystemTest()
    {
        Changes().clear();
        CStateMachineWriter writer;
        writer.State("RULE_STAND", {"RULE_STAND_CROUCH"}, {}, "CRecordingState");
        writer.State("RULE_CROUCH", {"RULE_CROUCH_STAND"}, {}, "CRecordingState");
        writer.State("RULE_PLAIN", {}, {}, nullptr);
        writer.Transition("RULE_STAND_CROUCH", "RULE_CROUCH", "RULE_ACT_CROUCH");
        writer.Transition("RULE_CROUCH_STAND", "RULE_STAND", "RULE_ACT_STAND");
        writer.SetInitialState("RULE_CROUCH");
        m_machine = Load(writer);
    }
    ~RuleSystemTest() override { Changes().clear(); }

    std::shared_ptr<CStateMachineInstance> Instance() const
    {
        return std::make_shared<CStateMachineInstance>(m_machine);
    }

    std::shared_ptr<CStateMachine> m_machine;
};

TEST_F(RuleSystemTest, CanDoActAsksWithoutMoving)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    EXPECT_TRUE(rules.CanDoAct(EventIdString("RULE_ACT_STAND")));
    // RULE_ACT_CROUCH belongs to a transition of RULE_STAND, and the machine starts in
    // RULE_CROUCH, so the act finds nothing. Asking runs no enter or exit of a state either.
    EXPECT_FALSE(rules.CanDoAct(EventIdString("RULE_ACT_CROUCH")));
    EXPECT_EQ(rules.GetCurrentStateName(), StateIdString("RULE_CROUCH"));
    EXPECT_TRUE(CRecordingState::Log().empty());
    EXPECT_FALSE(NCharacterSystem::CRuleSystem(nullptr).CanDoAct(EventIdString("RULE_ACT_STAND")));
}

TEST_F(RuleSystemTest, DoActTellsTheCallbackAndClearsTheFinishedFlagOnlyOnAChange)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    rules.SetStateChangeCallback(&RecordChange);
    // The flag is raised first so that both outcomes show: the refused act leaves it up and
    // reports nothing, the accepted one lowers it and reports the old and the new state.
    rules.SetAnimationFinished(true);
    EXPECT_FALSE(rules.DoAct(EventIdString("RULE_ACT_CROUCH")));
    EXPECT_TRUE(rules.IsAnimationFinished());
    EXPECT_TRUE(Changes().empty());

    EXPECT_TRUE(rules.DoAct(EventIdString("RULE_ACT_STAND")));
    EXPECT_FALSE(rules.IsAnimationFinished());
    EXPECT_EQ(Changes(), std::vector<std::string>{"RULE_CROUCH->RULE_STAND"});
}

TEST_F(RuleSystemTest, TheUpdateActZeroesTheCountersWhetherOrNotItMoved)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    // An act that no state knows still counts as a lookup. It makes the counter non-zero, since
    // the zero checks below would prove nothing on a fresh instance.
    rules.DoAct(EventIdString("RULE_ACT_NOTHING"));
    ASSERT_GT(rules.GetInstance()->GetEventsLookedUp(), 0u);
    EXPECT_FALSE(rules.FireUpdateAct());
    EXPECT_EQ(rules.GetInstance()->GetEventsLookedUp(), 0u);
    EXPECT_EQ(rules.GetInstance()->GetTransitionsTested(), 0u);
    EXPECT_EQ(rules.GetInstance()->GetTransitionsTaken(), 0u);

    rules.SetActs(EventIdString("RULE_ACT_STAND"), EventIdString("UB_ACT_NONE"));
    // This update act does take a transition and the count still reads 0 afterwards, so the reset
    // follows the handling of the act.
    EXPECT_TRUE(rules.FireUpdateAct());
    EXPECT_EQ(rules.GetInstance()->GetTransitionsTaken(), 0u);
}

TEST_F(RuleSystemTest, SetStateForcesAKnownStateAndIgnoresUnknownNames)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    rules.SetStateChangeCallback(&RecordChange);
    rules.SetDebug(true);
    CDiagnostics diagnostics;

    rules.SetAnimationFinished(true);
    // Forcing the state the machine is already in lowers the finished flag, but runs no exit or
    // enter and calls no callback.
    rules.SetState(StateIdString("RULE_CROUCH"));
    EXPECT_FALSE(rules.IsAnimationFinished());
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(CRecordingState::Log().empty());

    rules.SetAnimationFinished(true);
    // An unknown name must change nothing: the flag stays up and the name goes into a diagnostic.
    rules.SetState(StateIdString("RULE_NO_SUCH_STATE"));
    EXPECT_TRUE(rules.IsAnimationFinished());
    EXPECT_TRUE(diagnostics.Contains("CAnimationRuleSystem: State 'RULE_NO_SUCH_STATE' didn't exist.\n"));

    rules.SetState(StateIdString("RULE_STAND"));
    EXPECT_EQ(rules.GetCurrentStateName(), StateIdString("RULE_STAND"));
    EXPECT_FALSE(rules.IsAnimationFinished());
    EXPECT_EQ(Changes(), std::vector<std::string>{"RULE_CROUCH->RULE_STAND"});
    EXPECT_TRUE(diagnostics.Contains("State set RULE_CROUCH->RULE_STAND\n"));
}

TEST_F(RuleSystemTest, UpdateStateRunsAnimationStatesOfAnyDerivedClass)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    std::vector<std::shared_ptr<ISampler>> animations;
    rules.UpdateState(0.1f, animations);
    EXPECT_EQ(CRecordingState::Log(), std::vector<std::string>{"update RULE_CROUCH (current RULE_CROUCH)"});
    rules.SetState(StateIdString("RULE_PLAIN"));
    // Leaving RULE_CROUCH records an exit, so the log is emptied here. RULE_PLAIN was written
    // without a state class, and its update must add no entry.
    CRecordingState::Log().clear();
    rules.UpdateState(0.1f, animations);
    EXPECT_TRUE(CRecordingState::Log().empty());
}

TEST_F(RuleSystemTest, ResetModifiersClearsEveryFlag)
{
    NCharacterSystem::CRuleSystem rules(Instance());
    rules.SetModifier(NAnimationVocabulary::UB_MOD_WIELD_RIGHT, true);
    rules.SetModifier(NAnimationVocabulary::MODIFIER_FORWARD, true);
    EXPECT_TRUE(rules.HasModifier(ModifierIdString("UB_MOD_WIELD_RIGHT")));
    rules.ResetModifiers();
    EXPECT_FALSE(rules.HasModifier(NAnimationVocabulary::UB_MOD_WIELD_RIGHT));
    EXPECT_FALSE(rules.HasModifier(NAnimationVocabulary::MODIFIER_FORWARD));
    // The reset turns the flags off but keeps their entries, so the two modifiers set above are
    // still counted.
    EXPECT_EQ(rules.GetModifiers().size(), 2u);
}

TEST_F(RuleSystemTest, CharacterRulesStartInTheInitialStateAtOnce)
{
    auto instance = Instance();
    // A new instance already starts in RULE_CROUCH. Moving it to RULE_STAND first makes the
    // constructor's own move visible.
    instance->SetState(m_machine->FindState(StateIdString("RULE_STAND")));
    CRecordingState::Log().clear();
    CCharacterRules rules(instance);
    EXPECT_EQ(rules.GetCurrentStateName(), StateIdString("RULE_CROUCH"));
    EXPECT_EQ(CRecordingState::Log().size(), 2u); // exit and enter

    // The constructor has to cope with no instance and with a machine that has no states; the
    // current state name is then a default id.
    CCharacterRules without(nullptr);
    EXPECT_EQ(without.GetCurrentStateName(), StateIdString());
    CCharacterRules empty(std::make_shared<CStateMachineInstance>(std::make_shared<CStateMachine>()));
    EXPECT_EQ(empty.GetCurrentStateName(), StateIdString());
}

TEST(AnimationVocabulary, NamesInternedElsewhereAreTheSameIds)
{
    // An id made from text, be it a literal or a std::string, equals the vocabulary's constant, so
    // names read from data can be compared with the constants directly.
    EXPECT_EQ(StateIdString("S_STAND_IDLE"), NAnimationVocabulary::S_STAND_IDLE);
    EXPECT_NE(NAnimationVocabulary::S_STAND_IDLE, NAnimationVocabulary::S_CROUCH_IDLE);
    EXPECT_EQ(EventIdString(std::string("ACT_WAIT")), NAnimationVocabulary::ACT_WAIT);
    EXPECT_STREQ(NAnimationVocabulary::UB_S_CALLPOSE_STAND.c_str(), "UB_S_CALLPOSE_STAND");
    EXPECT_EQ(NAnimationVocabulary::kCueNamesKey, MakeKeyFromString("cue_names"));
    EXPECT_NE(NAnimationVocabulary::kCueNamesKey, NAnimationVocabulary::kCueNameKey);
}

// The player's machines the build writes into the sample data folder.
class SampleStateMachineTest : public testing::Test, public CStateMachineFixture
{
protected:
    SampleStateMachineTest()
    {
        m_paths.SetMasterRoot(Folder() + "/");
        CPathManager::SetInstance(&m_paths);
    }
    // The path manager is a member of the fixture, so the instance pointer is cleared before the
    // member goes away.
    ~SampleStateMachineTest() override { CPathManager::SetInstance(nullptr); }

    static std::string Folder()
    {
#ifdef TERVOK_SAMPLE_DATA_DIR
        return TERVOK_SAMPLE_DATA_DIR;
#else
        return {};
#endif
    }

    // Loaded from the file, with the answer of the load.
    std::shared_ptr<CStateMachine> LoadFile(const std::string& path, bool& resolved)
    {
        using CFile =
            TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;
        CPropertyContainerIdString root;
        CFile file;
        auto machine = std::make_shared<CStateMachine>();
        // The machine is filled only if the file could be read. The pointer is returned in either
        // case, so a failed load shows in resolved and not in a null result.
        resolved = file.Load(Folder() + "/" + path, root, 0) && machine->Load(root);
        return machine;
    }

    CPathManager m_paths;
};

TEST_F(SampleStateMachineTest, ThePlayersAndTheDeersMachinesLoadFullyResolved)
{
    for (const std::string& path : NSampleData::GetSampleStateMachinePaths())
    {
        if (path.find("Player") == std::string::npos && path.find("Deer") == std::string::npos)
            continue;
        bool resolved = false;
        const auto machine = LoadFile(path, resolved);
        EXPECT_TRUE(resolved) << path;
        EXPECT_NE(machine->GetInitialState(), nullptr) << path;
    }
}

// Stance changes and death through the rule system of layer 0, by the
// code's own names.
TEST_F(SampleStateMachineTest, TheFullBodyMachineChangesStanceAndDies)
{
    namespace V = NAnimationVocabulary;
    IAnimationManager manager;
    // The state class and the condition types are registered before the instance is created,
    // because creating it loads a machine that refers to them.
    RegisterStateClass<CAnimationState>();
    RegisterAnimationConditionTypes();
    CCharacterRules rules(manager.CreateStateMachineInstance("Animations\\Player\\player_full_body.afsm"));
    ASSERT_TRUE(rules.GetInstance());
    EXPECT_EQ(rules.GetCurrentStateName(), V::S_STAND_IDLE);
    struct SStep
    {
        const EventIdString& act;
        const StateIdString& state;
    };
    const SStep steps[] = {
        {V::ACT_NAVIGATE, V::S_STAND_NAVIGATION}, {V::ACT_NONE, V::S_STAND_IDLE},
        {V::ACT_CROUCH, V::S_STAND_TO_CROUCH},    {V::ACT_UPDATE, V::S_CROUCH_IDLE},
        {V::ACT_PRONE, V::S_CROUCH_TO_PRONE},     {V::ACT_UPDATE, V::S_PRONE_IDLE},
        {V::ACT_STAND, V::S_PRONE_TO_CROUCH},
    };
    // The steps build on one another: an act is fired in the state the step before it led to.
    // ACT_CROUCH first reaches the in-between state S_STAND_TO_CROUCH, and the next ACT_UPDATE
    // goes on to S_CROUCH_IDLE.
    for (const SStep& step : steps)
    {
        rules.DoAct(step.act);
        EXPECT_EQ(rules.GetCurrentStateName(), step.state) << step.act.c_str();
    }
    // The death act takes a body whose health has run out, not a living one.
    CCharacter player;
    // The owner is attached so that the death transition can look at the character. With its
    // starting health the act is refused; at health 0 the same act goes through from the same
    // state.
    SetInstanceOwner(*rules.GetInstance(), &player.GetBase());
    rules.DoAct(V::ACT_DEATH);
    EXPECT_EQ(rules.GetCurrentStateName(), V::S_PRONE_TO_CROUCH);
    player.SetHealth(0.0f);
    rules.DoAct(V::ACT_DEATH);
    EXPECT_EQ(rules.GetCurrentStateName(), V::S_DEAD);
    const CState* dead = rules.GetInstance()->GetCurrentState();
    EXPECT_TRUE(dead->IsKindOf(CAnimationState::StaticClassId()));
    EXPECT_FALSE(dead->HasFlag(kStateCanMove));
    EXPECT_FALSE(rules.CanDoAct(V::ACT_STAND));
}

// The tests' machine: its AND/OR pair and its global transition attach in
// the order of their lists and entries.
TEST_F(SampleStateMachineTest, TheTestMachinesReferencesAttachInOrder)
{
    bool resolved = false;
    const auto machine = LoadFile("Animations/Test/condition_test.afsm", resolved);
    EXPECT_TRUE(resolved);
    const CState* start = machine->FindState(StateIdString("TEST_START"));
    ASSERT_TRUE(start);
    ASSERT_EQ(start->GetTransitionCount(), 2u);
    const CTransition& andPair = *start->GetTransition(0);
    const CTransition& orPair = *start->GetTransition(1);
    EXPECT_EQ(andPair.GetName(), TransitionIdString("TEST_AND_PAIR"));
    EXPECT_EQ(orPair.GetEvaluationMethod(), CTransition::kOr);
    ASSERT_EQ(andPair.GetConditionCount(), 2u);
    EXPECT_EQ(andPair.GetCondition(0)->GetName(), ConditionIdString("TEST_TRUE"));
    // The second condition counts when it is false, so in this AND pair a true result from it
    // holds the transition back.
    EXPECT_FALSE(andPair.GetValidOn(1));
    ASSERT_EQ(machine->GetGlobalTransitions().size(), 1u);

    CStateMachineInstance instance(machine);
    // The instance keeps its state between calls, so RESET is handled in TEST_AND and has to lead
    // from there back to the start.
    EXPECT_EQ(instance.HandleEvent(EventIdString("GO")), machine->FindState(StateIdString("TEST_AND")));
    EXPECT_EQ(instance.HandleEvent(EventIdString("RESET")), start);
}
