/*
 * Checks how state machines are registered, loaded, evaluated, saved and created as resources.
 * Most tests describe a machine with the sample writer, load it, and then look at the states,
 * transitions and conditions that came out, along with the diagnostics and the names reported to
 * the load listener. Loading links objects by name, so many cases turn on what happens to a name
 * that resolves to nothing. Evaluation is tested below the level of HandleEvent, by asking a
 * transition or a state directly with an instance as context. The registry, the animation manager
 * and the resource factory are reached through process-wide pointers, which tests that change them
 * put back before they end.
 */
#include "StateMachineTestSupport.h"

#include "Base/Stream.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Transition.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

using namespace NAnimationSystem;
using namespace NStateMachineTest;
using NSampleData::CStateMachineWriter;
using NTest::CDiagnostics;

namespace
{
// A null entry becomes the text "null", so a wrong list shows up as a failed comparison and not as
// a crash.
std::vector<std::string> TransitionNames(const std::vector<CTransition*>& transitions)
{
    std::vector<std::string> names;
    for (const CTransition* transition : transitions)
        names.push_back(transition ? transition->GetName().c_str() : "null");
    return names;
}

// Unlike the overload for pointer lists, this one expects each entry to be non-null.
std::vector<std::string> TransitionNames(const CState& state)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < state.GetTransitionCount(); ++i)
        names.push_back(state.GetTransition(i)->GetName().c_str());
    return names;
}

// A named function, because the registry test compares the stored creator by its address.
std::shared_ptr<CState> MakeTestState(const std::string& name) { return std::make_shared<CState>(name); }
} // namespace

class StateMachineTest : public testing::Test, public CStateMachineFixture
{
};

TEST_F(StateMachineTest, RegistryKeepsTheFirstCreatorAndStandsInPlainClassesForUnknownTypes)
{
    const CRtti::TClassId type("CTestOnlyState");
    EXPECT_TRUE(registry.RegisterStateType(type, &MakeTestState));
    // The refused creator would return null, so keeping it by mistake would also break any later
    // creation of this type.
    EXPECT_FALSE(
        registry.RegisterStateType(type, [](const std::string&) { return std::shared_ptr<CState>(); }));
    EXPECT_EQ(registry.FindStateCreator(type), &MakeTestState);
    // The fixture has registered this condition class already, so a second registration must be
    // refused.
    EXPECT_FALSE(RegisterConditionClass<CTestValueCondition>());
    EXPECT_TRUE(registry.UnregisterStateType(type));
    EXPECT_FALSE(registry.UnregisterStateType(type));

    CDiagnostics diagnostics;
    CStateMachine machine;
    // CreateState puts the new state into the machine as well as returning it, which is why the
    // machine is expected to hold one state further down.
    const std::shared_ptr<CState> state =
        registry.CreateState(CRtti::TClassId("CNoSuchState"), "S1", machine);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->GetClassId(), CState::StaticClassId());
    // A state made by the registry has no flags at all; the defaults come in only when its keys
    // are loaded.
    EXPECT_EQ(state->GetFlags(), 0u);
    EXPECT_EQ(state->GetStateMachine(), &machine);
    EXPECT_TRUE(
        diagnostics.Contains("Failed to create state of type 'CNoSuchState'. Creating CState instead.\n"));
    const std::shared_ptr<CCondition> condition =
        registry.CreateCondition(ConditionTypeIdString("CNoSuchCondition"), "C1", machine);
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->GetTypeId(), CCondition::StaticTypeId());
    EXPECT_TRUE(diagnostics.Contains(
        "Failed to create condition 'C1' of type 'CNoSuchCondition'. Creating CCondition instead.\n"));
    EXPECT_EQ(machine.GetStates().size(), 1u);
    EXPECT_EQ(machine.GetConditions().size(), 1u);

    // Without a registry there is nothing to register in, and nothing left to unregister.
    CStateMachineRegistry::SetInstance(nullptr);
    // The two calls answer differently without a registry: registering fails because nothing was
    // stored, while unregistering succeeds because the class is certainly not registered
    // afterwards.
    EXPECT_FALSE(RegisterStateClass<CRecordingState>());
    EXPECT_TRUE(UnregisterStateClass<CRecordingState>());
    // Puts the fixture's registry back for whatever still uses it after this test body.
    CStateMachineRegistry::SetInstance(&registry);
}

// States are read before any transition exists, so their lists attach at the
// end of the load in list order; global transitions attach as they are read,
// and conditions reach each transition in the order of its entries.
TEST_F(StateMachineTest, ReferencesAttachInListOrderAndConditionsAtTheEnd)
{
    CStateMachineWriter writer;
    writer.State("ORDER_A", {"ORDER_T2", "ORDER_T1"});
    writer.State("ORDER_B", {"ORDER_T1"});
    // The entries name C2 before C1, while the conditions are written C1 first, so the order
    // checked below can only come from this list. The numbers are the valid-on values, 1 for C2
    // and 0 for C1.
    writer.Transition("ORDER_T1", "ORDER_B", "GO", {{"ORDER_C2", 1}, {"ORDER_C1", 0}});
    writer.Transition("ORDER_T2", "ORDER_A", "BACK");
    writer.GlobalTransitions({"ORDER_T2", "ORDER_T1"});
    writer.Condition("ORDER_C1", "CTestValueCondition", 1);
    writer.Condition("ORDER_C2", "CTestValueCondition", 0);
    // ORDER_B is the second state, so finding it as the initial one cannot be the fallback to the
    // first state.
    writer.SetInitialState("ORDER_B");
    CLoadRecorder recorder;
    auto machine = std::make_shared<CStateMachine>();
    // The listener must be set before Load, since names are resolved and reported during that
    // call.
    machine->SetLoadListener(&recorder);
    ASSERT_TRUE(machine->Load(writer.GetRoot()));
    EXPECT_TRUE(recorder.missing.empty());

    const CState* a = machine->FindState(StateIdString("ORDER_A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(TransitionNames(*a), (std::vector<std::string>{"ORDER_T2", "ORDER_T1"}));
    EXPECT_EQ(TransitionNames(machine->GetGlobalTransitions()),
              (std::vector<std::string>{"ORDER_T2", "ORDER_T1"}));
    const std::shared_ptr<CTransition> t1 = machine->FindTransition(TransitionIdString("ORDER_T1"));
    ASSERT_TRUE(t1);
    ASSERT_EQ(t1->GetConditionCount(), 2u);
    EXPECT_EQ(t1->GetCondition(0)->GetName(), ConditionIdString("ORDER_C2"));
    EXPECT_TRUE(t1->GetValidOn(0));
    EXPECT_EQ(t1->GetCondition(1)->GetName(), ConditionIdString("ORDER_C1"));
    EXPECT_FALSE(t1->GetValidOn(1));
    EXPECT_EQ(t1->GetDestination(), machine->FindState(StateIdString("ORDER_B")));
    EXPECT_EQ(machine->GetInitialState(), machine->FindState(StateIdString("ORDER_B")));
}

// A missing name is reported, told to the listener and left out; everything
// else stays, and each remaining condition keeps its own valid-on value.
TEST_F(StateMachineTest, UnresolvedNamesAreReportedAndLeftOut)
{
    CStateMachineWriter writer;
    writer.State("LOST_A", {"LOST_T_MISSING", "LOST_T"});
    // The missing condition comes first and has the other valid-on value. If only the condition
    // were dropped and its value kept, LOST_C would move to index 0 and be paired with 1 instead
    // of its own 0.
    writer.Transition("LOST_T", "LOST_A", "GO", {{"LOST_C_MISSING", 1}, {"LOST_C", 0}});
    writer.Transition("LOST_NOWHERE", "LOST_NO_SUCH_STATE", "GO");
    writer.Condition("LOST_C", "CTestValueCondition", 0);
    CLoadRecorder recorder;
    CDiagnostics diagnostics;
    CStateMachine machine;
    machine.SetLoadListener(&recorder);
    // False means that some name was not resolved, not that the machine is empty: what could be
    // linked is there and is checked below.
    EXPECT_FALSE(machine.Load(writer.GetRoot()));

    // The condition comes before the transition, although the state naming the transition was
    // written first. The unknown destination is not told to the listener and appears only in the
    // diagnostics.
    EXPECT_EQ(recorder.missing,
              (std::vector<std::string>{"condition LOST_C_MISSING", "transition LOST_T_MISSING"}));
    EXPECT_TRUE(diagnostics.Contains("Could not find condition LOST_C_MISSING\n"));
    EXPECT_TRUE(diagnostics.Contains("Could not find transition LOST_T_MISSING\n"));
    EXPECT_TRUE(diagnostics.Saw("LOST_NO_SUCH_STATE"));
    const CState* a = machine.FindState(StateIdString("LOST_A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(TransitionNames(*a), std::vector<std::string>{"LOST_T"});
    const auto transition = machine.FindTransition(TransitionIdString("LOST_T"));
    ASSERT_EQ(transition->GetConditionCount(), 1u);
    EXPECT_EQ(transition->GetCondition(0)->GetName(), ConditionIdString("LOST_C"));
    EXPECT_FALSE(transition->GetValidOn(0));
    // The transition itself is kept with a null destination, so code that follows transitions has
    // to expect null.
    EXPECT_EQ(machine.FindTransition(TransitionIdString("LOST_NOWHERE"))->GetDestination(), nullptr);
}

TEST_F(StateMachineTest, WithoutVersionTheMachineIsEmptiedAndLoadFails)
{
    CStateMachineWriter writer;
    writer.State("EMPTY_A", {"EMPTY_T"});
    writer.Transition("EMPTY_T", "EMPTY_A", "GO");
    CStateMachine machine;
    // The machine is filled first, so that the failing load has old contents to remove.
    ASSERT_TRUE(machine.Load(writer.GetRoot()));
    ASSERT_NE(machine.GetInitialState(), nullptr);

    // Clearing the machine's entry also removes its version, which the next load needs.
    writer.GetMachine().Clear();
    EXPECT_FALSE(machine.Load(writer.GetRoot()));
    EXPECT_TRUE(machine.GetStates().empty());
    EXPECT_TRUE(machine.GetTransitions().empty());
    // The initial state must be reset along with the list, as it would otherwise point to a state
    // that is gone.
    EXPECT_EQ(machine.GetInitialState(), nullptr);
    EXPECT_EQ(machine.FindState(StateIdString("EMPTY_A")), nullptr);
}

TEST_F(StateMachineTest, InitialStateIsTheNamedOneElseTheFirst)
{
    CStateMachineWriter named;
    named.State("INIT_FIRST", {});
    named.State("INIT_SECOND", {});
    named.SetInitialState("INIT_SECOND");
    EXPECT_EQ(Load(named)->GetInitialState()->GetName(), StateIdString("INIT_SECOND"));

    // A name that matches no state falls back to the first state in the list, here INIT_FIRST.
    named.SetInitialState("INIT_NO_SUCH_STATE");
    const auto fallback = Load(named);
    EXPECT_EQ(fallback->GetInitialState(), fallback->GetStates().front().get());

    CStateMachineWriter empty;
    // There is no first state to fall back to, so the initial state is null.
    EXPECT_EQ(Load(empty)->GetInitialState(), nullptr);
}

TEST_F(StateMachineTest, StateFlagsReadTheirKeysWithDefaults)
{
    struct SCase
    {
        std::vector<NSampleData::SFlag> flags;
        uint32_t expected;
    };
    // The expected values fit together around a default of 0x17F. Turning off rotating and firing
    // removes 0x101 and leaves 0x07E; turning off moving and wielding removes 0x044 and leaves
    // 0x13B. The three keys of the third case are off by default and add 0x680, giving 0x7FF,
    // where the 7 counts as on just like a 1.
    const SCase cases[] = {
        {{}, kDefaultStateFlags},
        {{{"CanRotateInState", 0}, {"CanFire", 0}}, 0x07E},
        {{{"GhostMode", 1}, {"ForceUpright", 1}, {"CanUseLookAtIK", 7}}, 0x7FF},
        {{{"CanMoveInState", 0}, {"CanWieldInState", 0}}, 0x13B},
    };
    for (const SCase& test : cases)
    {
        CStateMachineWriter writer;
        writer.State("FLAGS", {}, test.flags, nullptr);
        EXPECT_EQ(Load(writer)->GetStates().front()->GetFlags(), test.expected) << test.expected;
    }
    // A value of the wrong kind keeps the default.
    CStateMachineWriter writer;
    // The text "0" is not read as the number 0, so CanFire stays on as in the defaults.
    writer.State("FLAGS", {}, {}, nullptr).SetString(CPropertyContainerIdString::MakeKey("CanFire"), "0");
    EXPECT_EQ(Load(writer)->GetStates().front()->GetFlags(), kDefaultStateFlags);
}

TEST_F(StateMachineTest, AnUnknownClassGivesAPlainStateWithTheBaseKeys)
{
    CStateMachineWriter writer;
    writer.State("PLAIN_A", {"PLAIN_T"}, {{"GhostMode", 1}}, "CNoSuchStateClass");
    writer.State("PLAIN_B", {}, {}, nullptr);
    writer.Transition("PLAIN_T", "PLAIN_B", "GO");
    // Starts false so that only a successful load can make it true.
    bool resolved = false;
    const auto machine = Load(writer, &resolved);
    // An unknown class does not count as an unresolved name, so the load still succeeds.
    EXPECT_TRUE(resolved);
    const CState* a = machine->FindState(StateIdString("PLAIN_A"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->IsKindOf(CAnimationState::StaticClassId()));
    // GhostMode is read although the class is unknown, because the plain state that stands in
    // loads the base keys.
    EXPECT_EQ(a->GetFlags(), kDefaultStateFlags | kStateGhostMode);
    EXPECT_EQ(TransitionNames(*a), std::vector<std::string>{"PLAIN_T"});
}

TEST_F(StateMachineTest, TransitionListsProbeTheFirst64Indices)
{
    CStateMachineWriter writer;
    std::vector<std::string> seventy;
    // Seventy names fill indices 0 to 69. Only 0 to 63 are read, so LIST_T64 to LIST_T69 are
    // dropped and LIST_T63 is the last one kept.
    for (int i = 0; i < 70; ++i)
    {
        seventy.push_back("LIST_T" + std::to_string(i));
        writer.Transition(seventy.back(), "LIST_MANY", "GO");
    }
    writer.State("LIST_MANY", seventy);
    CPropertyContainerIdString& gaps = writer.State("LIST_GAPS", {});
    CPropertyContainerIdString& list = gaps.CreateChild(CPropertyContainerIdString::MakeKey("Transitions"));
    // Indices 1 to 4 are left out on purpose: a gap must not end the list, and the two entries
    // found end up next to each other.
    list.SetString(CPropertyContainerIdString::MakeKey("Transition0"), "LIST_T3");
    list.SetString(CPropertyContainerIdString::MakeKey("Transition5"), "LIST_T4");
    const auto machine = Load(writer);

    const CState* many = machine->FindState(StateIdString("LIST_MANY"));
    ASSERT_EQ(many->GetTransitionCount(), 64u);
    EXPECT_EQ(many->GetTransition(63)->GetName(), TransitionIdString("LIST_T63"));
    EXPECT_EQ(TransitionNames(*machine->FindState(StateIdString("LIST_GAPS"))),
              (std::vector<std::string>{"LIST_T3", "LIST_T4"}));
}

// valid-on values against the conditions' answers, for both methods; "OR"
// stops at its first match.
TEST_F(StateMachineTest, ConditionsCombineByMethodAgainstTheirValidOnValues)
{
    // Evaluations holds how often each condition is asked, so a 0 shows that the transition had
    // decided before reaching it.
    struct SCase
    {
        CTransition::EEvaluationMethod method;
        std::vector<bool> values;
        std::vector<bool> validOn;
        bool passes;
        std::vector<int> evaluations;
    };
    // A condition matches when its answer equals its valid-on value. In the third case the first
    // condition answers false where true is wanted, so "AND" fails at once and the second is never
    // asked. With no conditions "AND" passes and "OR" fails.
    const SCase cases[] = {
        {CTransition::kAnd, {true, false}, {true, false}, true, {1, 1}},
        {CTransition::kAnd, {true, true}, {true, false}, false, {1, 1}},
        {CTransition::kAnd, {false, false}, {true, false}, false, {1, 0}},
        {CTransition::kOr, {false, true}, {true, true}, true, {1, 1}},
        {CTransition::kOr, {true, true}, {true, true}, true, {1, 0}},
        {CTransition::kOr, {true, false}, {false, true}, false, {1, 1}},
        {CTransition::kAnd, {}, {}, true, {}},
        {CTransition::kOr, {}, {}, false, {}},
    };
    // An instance without a machine is enough, since these conditions answer from their own value.
    CStateMachineInstance instance(nullptr);
    for (const SCase& test : cases)
    {
        CTransition transition("COMBINE", nullptr);
        transition.SetEvaluationMethod(test.method);
        // The transition is given raw pointers, so this vector owns the conditions; holding them
        // by unique_ptr keeps their addresses fixed while the vector grows.
        std::vector<std::unique_ptr<CTestValueCondition>> conditions;
        for (size_t i = 0; i < test.values.size(); ++i)
        {
            conditions.push_back(std::make_unique<CTestValueCondition>("COMBINE_C"));
            conditions.back()->value = test.values[i];
            transition.AddCondition(conditions.back().get(), test.validOn[i]);
        }
        // The pointer difference is the index of the case, printed when the check fails.
        EXPECT_EQ(transition.CheckConditions(instance), test.passes) << &test - cases;
        for (size_t i = 0; i < conditions.size(); ++i)
            EXPECT_EQ(conditions[i]->evaluations, test.evaluations[i]) << &test - cases << " condition " << i;
    }
    // The plain class is always false: it fails "AND" and never passes "OR".
    CCondition plain("PLAIN_C");
    CTransition both("PLAIN", nullptr);
    // Valid-on has to be true here: with false, the plain condition's constant false would count
    // as a match.
    both.AddCondition(&plain, true);
    EXPECT_FALSE(both.CheckConditions(instance));
    both.SetEvaluationMethod(CTransition::kOr);
    EXPECT_FALSE(both.CheckConditions(instance));
}

TEST_F(StateMachineTest, AnUnknownEvaluationMethodIsReportedAndTheMethodKept)
{
    CStateMachineWriter writer;
    writer.State("METHOD_A", {});
    // Proves that the method text is really read, as the kept "AND" alone would look the same if
    // it were ignored.
    writer.Transition("METHOD_OR", "METHOD_A", "GO", {}, "OR");
    writer.Transition("METHOD_XOR", "METHOD_A", "GO", {}, "XOR");
    CDiagnostics diagnostics;
    const auto machine = Load(writer);
    EXPECT_EQ(machine->FindTransition(TransitionIdString("METHOD_OR"))->GetEvaluationMethod(),
              CTransition::kOr);
    EXPECT_EQ(machine->FindTransition(TransitionIdString("METHOD_XOR"))->GetEvaluationMethod(),
              CTransition::kAnd);
    EXPECT_TRUE(diagnostics.Contains("'XOR' is not a valid evaluation method\n"));
}

// Of three transitions on one event, the first whose conditions pass wins;
// one leading nowhere and one on another event are passed over untested.
TEST_F(StateMachineTest, TheFirstPassingTransitionOfTheEventWins)
{
    CStateMachineWriter writer;
    writer.State("PICK_A", {"PICK_NOWHERE", "PICK_OTHER", "PICK_FAILS", "PICK_FIRST", "PICK_SECOND"});
    writer.State("PICK_B", {});
    writer.State("PICK_C", {});
    writer.Transition("PICK_NOWHERE", "PICK_NO_SUCH_STATE", "GO");
    writer.Transition("PICK_OTHER", "PICK_C", "STOP");
    // PICK_NO answers 0. This transition wants 1 and fails; PICK_FIRST wants 0 from the same
    // condition and passes.
    writer.Transition("PICK_FAILS", "PICK_C", "GO", {{"PICK_NO", 1}});
    writer.Transition("PICK_FIRST", "PICK_B", "GO", {{"PICK_NO", 0}});
    writer.Transition("PICK_SECOND", "PICK_C", "GO");
    writer.Condition("PICK_NO", "CTestValueCondition", 0);
    const auto machine = Load(writer);
    CStateMachineInstance instance(machine);
    const CState& a = *machine->FindState(StateIdString("PICK_A"));

    // The result is an index into the state's whole list, counting the entries passed over:
    // PICK_NOWHERE is 0, PICK_OTHER 1, PICK_FAILS 2 and PICK_FIRST 3.
    EXPECT_EQ(a.FindTransition(EventIdString("GO"), instance), 3);
    EXPECT_EQ(a.GetTransitionTarget(EventIdString("GO"), instance),
              machine->FindState(StateIdString("PICK_B")));
    // Both calls above search the list and count. Each makes one lookup, tests PICK_FAILS and
    // PICK_FIRST, and takes one transition, so the totals are 2, 4 and 2.
    EXPECT_EQ(instance.GetEventsLookedUp(), 2u);
    EXPECT_EQ(instance.GetTransitionsTested(), 4u);
    EXPECT_EQ(instance.GetTransitionsTaken(), 2u);
    EXPECT_EQ(a.FindTransition(EventIdString("NOTHING"), instance), CState::kNoTransition);
    // With no match the target is the instance's current state, not null, so a caller can't tell
    // this from a transition back to the same state.
    EXPECT_EQ(a.GetTransitionTarget(EventIdString("NOTHING"), instance), instance.GetCurrentState());
}

TEST_F(StateMachineTest, SavedStatesLoadBackWithTheirListsFlagsAndEvents)
{
    CStateMachineWriter writer;
    // The list order differs from the order in which the transitions are written below, so a copy
    // that took the machine's order would fail.
    writer.State("SAVE_A", {"SAVE_T2", "SAVE_T1", "SAVE_T3"}, {{"GhostMode", 1}, {"CanAimInState", 0}});
    writer.Transition("SAVE_T1", "SAVE_A", "SAVE_GO");
    writer.Transition("SAVE_T2", "SAVE_A", "SAVE_STOP");
    writer.Transition("SAVE_T3", "SAVE_A", "SAVE_GO");
    const auto machine = Load(writer);
    const CState& original = *machine->FindState(StateIdString("SAVE_A"));

    CPropertyContainerIdString saved;
    original.Save(saved);
    CState copy("SAVE_COPY");
    // The copy needs its machine before Load, because the saved transitions are found again
    // through it.
    copy.SetStateMachine(machine.get());
    copy.Load(saved);
    EXPECT_EQ(TransitionNames(copy), TransitionNames(original));
    EXPECT_EQ(copy.GetFlags(), original.GetFlags());

    // Grouped by event, in event order with the list's order inside a group.
    CPropertyContainerIdString byEvent;
    original.SaveTransitionsByEvent(byEvent);
    // Events belong to the transitions, which both states share, so they are wiped after saving.
    // The checks below then pass only if loading the groups writes each event back.
    for (const auto& transition : machine->GetTransitions())
        transition->SetEvent(EventIdString());
    CState grouped("SAVE_GROUPED");
    grouped.SetStateMachine(machine.get());
    grouped.LoadTransitionsByEvent(byEvent);
    // T1 and T3 share the SAVE_GO group and T2 is alone under SAVE_STOP; all three must arrive in
    // the new state.
    EXPECT_EQ(grouped.GetTransitionCount(), 3u);
    EXPECT_EQ(machine->FindTransition(TransitionIdString("SAVE_T1"))->GetEvent(), EventIdString("SAVE_GO"));
    EXPECT_EQ(machine->FindTransition(TransitionIdString("SAVE_T2"))->GetEvent(), EventIdString("SAVE_STOP"));
    EXPECT_EQ(machine->FindTransition(TransitionIdString("SAVE_T3"))->GetEvent(), EventIdString("SAVE_GO"));
}

TEST_F(StateMachineTest, ReadTakesTheXmlFormAndRefusesOtherBytes)
{
    CStateMachineWriter writer;
    writer.State("READ_A", {});
    const std::string text = writer.GetText();
    CStateMachine machine;
    NLibrary::CRamStream stream(static_cast<const void*>(text.data()), text.size(), "read.afsm");
    ASSERT_TRUE(CStateMachine::Read(machine, stream));
    EXPECT_NE(machine.FindState(StateIdString("READ_A")), nullptr);

    CDiagnostics diagnostics;
    // The text breaks off inside a tag, so it begins like a valid machine and fails only while
    // being parsed.
    const std::string junk = "<object name=\"StateMachine\"><value name=";
    NLibrary::CRamStream broken(static_cast<const void*>(junk.data()), junk.size(), "broken.afsm");
    CStateMachine refused;
    EXPECT_FALSE(CStateMachine::Read(refused, broken));
    // The stream's name has to be in the message, so that a bad file can be found from the log.
    EXPECT_TRUE(diagnostics.Saw("broken.afsm"));
}

TEST_F(StateMachineTest, TheFactoryCreatesMachinesThroughTheManagersCache)
{
    CStateMachineWriter writer;
    writer.State("FACTORY_A", {});
    const std::string text = writer.GetText();
    IAnimationManager manager;
    // Must be installed before the resource is created, as the new machine is kept in this
    // manager's cache.
    IAnimationManager::SetInstance(&manager);
    // Declares the resource classes first, because the type lookup by extension below depends on
    // it.
    DeclareAnimationResources();
    CResourceFactory factory;
    factory.RegisterCreators();
    const int32_t type = GetResourceTypeFromExtension("Animations\\sample.afsm");
    EXPECT_EQ(type, 27);
    const std::shared_ptr<IResource> created =
        CreateResource("Animations\\sample.afsm", type, text.data(), static_cast<uint32_t>(text.size()), 0);
    ASSERT_TRUE(created);
    // The machine exists only in memory, so it can come from nowhere but the cache. The lookup
    // leaves out the folder and changes the case, and still has to give the same object.
    EXPECT_EQ(manager.GetStateMachine("SAMPLE.afsm"), created);
    // The factory and manager are locals, so the global pointers are cleared before they go out of
    // scope. The declared classes are forgotten too, so that they don't carry over into later
    // tests.
    CResourceFactory::SetInstance(nullptr);
    ForgetResourceClass("IAnimation");
    ForgetResourceClass("CStateMachine");
    IAnimationManager::SetInstance(nullptr);
}
