/*
 * Tests the character manager's start-up and list handling, along with the blend state and finish
 * condition that the start-up registers. InitializeSystem puts creators into the global state
 * machine registry and reads settings from a property container; the registry then builds states
 * and conditions by type id. The blend state weighs two animations by the pitch of the active
 * camera, and the condition asks the character's animation source whether a layer has finished.
 */
#include "AnimationStateTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Animation/VariableStates.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterStateTypes.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NAnimationSystem;
using NAnimationStateTest::MakeAnimations;
using NAnimationStateTest::MarkAnimations;
using NAnimationStateTest::SCharacterRun;
using NAnimationStateTest::Weights;
using NCharacterSystem::CAnimationFinishConditionBase;

using NCharacterSystem::CTestBlendState;

namespace
{
// A camera whose viewing axis (row 2) has the given vertical part.
CMatrix4f CameraLooking(float vertical)
{
    // Rows 1 and 2 stay unit length and at right angles: for 0.6 they are (0, 0.8, -0.6) and (0,
    // 0.6, 0.8), whose dot product is 0. The vertical part must lie in [-1, 1], or the square root
    // has no real result.
    CMatrix4f world;
    const float flat = std::sqrt(1.0f - vertical * vertical);
    world.SetRow(1, CVector3f(0.0f, flat, -vertical), 0.0f);
    world.SetRow(2, CVector3f(0.0f, vertical, flat), 0.0f);
    return world;
}
} // namespace

// Installs its own registry for the length of one test, so the manager's registrations go there.
// The instance is cleared before the registry member is destroyed.
struct SCharacterRegistryFixture : ::testing::Test
{
    SCharacterRegistryFixture() { CStateMachineRegistry::SetInstance(&registry); }
    ~SCharacterRegistryFixture() override { CStateMachineRegistry::SetInstance(nullptr); }
    CStateMachineRegistry registry;
};

// Start-up does its work in steps and its result tells just whether the last need, a player
// definition file, was met. The types are registered and the settings read even when it returns
// false. It runs four times on one manager here, so repeated registration has to be accepted.
TEST_F(SCharacterRegistryFixture, InitializeRegistersTheSevenTypesAndReadsTheRange)
{
    CCharacterManager manager;
    EXPECT_FALSE(manager.InitializeSystem(nullptr));
    CPropertyContainer without;
    EXPECT_FALSE(manager.InitializeSystem(&without));
    EXPECT_EQ(manager.GetEnableRange(), 0) << "a missing key keeps the range";

    // Five states here and two conditions below make the seven types. They are looked up after two
    // failed calls, so registration cannot depend on the settings.
    const CRtti::TClassId states[] = {
        CState::StaticClassId(), CAnimationState::StaticClassId(), CTestBlendState::StaticClassId(),
        CBlend2FromVariableState::StaticClassId(), CSetTimeVariableState::StaticClassId()};
    for (const CRtti::TClassId& type : states)
        EXPECT_NE(registry.FindStateCreator(type), nullptr);
    EXPECT_NE(registry.FindConditionCreator(CCondition::StaticTypeId()), nullptr);
    EXPECT_NE(registry.FindConditionCreator(CAnimationFinishConditionBase::StaticTypeId()), nullptr);

    CStateMachine machine;
    // The type id is built from the class name as text, the way data would name it, and must equal
    // the static id the creator was registered under.
    const auto made = registry.CreateState(CRtti::TClassId("CTestBlendState"), "BLEND", machine);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(CTestBlendState::StaticClassId()));
    EXPECT_TRUE(made->IsKindOf(CAnimationState::StaticClassId()));
    EXPECT_EQ(made->GetName(), StateIdString("BLEND"));
    const auto condition =
        registry.CreateCondition(ConditionTypeIdString("CAnimationFinishConditionBase"), "DONE", machine);
    ASSERT_TRUE(condition);
    EXPECT_EQ(condition->GetTypeId(), CAnimationFinishConditionBase::StaticTypeId());

    CPropertyContainer with;
    with.SetInt(CPropertyContainer::MakeKey("character_enable_range"), 250);
    with.SetString(CPropertyContainer::MakeKey("base_state_machine"), "base.afsm");
    EXPECT_FALSE(manager.InitializeSystem(&with)) << "no player definition file";
    // The range and the state machine name were stored although the call returned false.
    EXPECT_EQ(manager.GetEnableRange(), 250);
    EXPECT_EQ(manager.GetStateMachineNames()[0], "base.afsm");
    with.SetString(CPropertyContainer::MakeKey("player_definition_file"), "settings\\player.bin");
    EXPECT_TRUE(manager.InitializeSystem(&with));
}

// The list may hold the same character twice: first, second, first, third becomes second, third
// after one removal. Removing a character that is not in the list changes nothing.
TEST(CharacterManagerBase, RemoveTakesEveryOccurrenceAndKeepsTheOrder)
{
    CCharacterManager manager;
    NCharacterSystem::CCharacterBase first, second, third;
    manager.AddCharacter(&first);
    manager.AddCharacter(&second);
    manager.AddCharacter(&first);
    manager.AddCharacter(&third);
    manager.RemoveCharacter(&first);
    EXPECT_EQ(manager.GetCharacters(), (std::vector<NCharacterSystem::CCharacterBase*>{&second, &third}));
    manager.RemoveCharacter(&first);
    EXPECT_EQ(manager.GetCharacters().size(), 2u);
}

// The expected weights follow the vertical part v of the viewing axis: the first is |Weight0| * (1
// - v * v), the second Weight1 * |v|. For v = 0.6 that is 0.5 * 0.64 = 0.32 and 0.8 * 0.6 = 0.48.
// Looking up and looking down give the same result, and the negative Weight0 counts by its size.
TEST(TestBlendState, WeighsTwoAnimationsByTheCameraPitch)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras); // the destructor clears it
    CTestBlendState state("BLEND");
    CPropertyContainerIdString node;
    node.SetFloat(CPropertyContainerIdString::MakeKey("Weight0"), -0.5f);
    node.SetFloat(CPropertyContainerIdString::MakeKey("Weight1"), 0.8f);
    state.Load(node);
    struct SCase
    {
        float vertical;
        float first, second;
    };
    const SCase cases[] = {{0.0f, 0.5f, 0.0f}, {1.0f, 0.0f, 0.8f}, {-1.0f, 0.0f, 0.8f}, {0.6f, 0.32f, 0.48f}};
    SCharacterRun run;
    for (const SCase& c : cases)
    {
        cameras.GetActiveCamera().SetWorld(CameraLooking(c.vertical));
        // A fresh list for each camera keeps one case's weights out of the next.
        AnimationList animations = MakeAnimations(2);
        state.Update(run.instance, 0.1f, animations);
        const std::vector<float> weights = Weights(animations);
        EXPECT_NEAR(weights[0], c.first, 1e-5f) << c.vertical;
        EXPECT_NEAR(weights[1], c.second, 1e-5f) << c.vertical;
    }
    // The state handles exactly two animations. With another count it must leave the list alone,
    // which the marked weight of 0.123 makes visible.
    for (size_t count : {0u, 1u, 3u})
    {
        AnimationList animations = MakeAnimations(count);
        MarkAnimations(animations);
        state.Update(run.instance, 0.1f, animations);
        EXPECT_EQ(Weights(animations), std::vector<float>(count, 0.123f)) << count;
    }
}

// The integer stored for Weight0 is ignored and the weight keeps its default of 1, while the float
// for Weight1 is taken. Saving writes both in a form that a second state loads again; 0.25 and 1
// are exact in binary, so plain equality will do.
TEST(TestBlendState, LoadsOnlyFloatWeightsAndSavesThemBack)
{
    CTestBlendState loaded("BLEND");
    CPropertyContainerIdString node;
    node.SetInt(CPropertyContainerIdString::MakeKey("Weight0"), 3);
    node.SetFloat(CPropertyContainerIdString::MakeKey("Weight1"), 0.25f);
    loaded.Load(node);
    EXPECT_EQ(loaded.GetWeight0(), 1.0f);
    EXPECT_EQ(loaded.GetWeight1(), 0.25f);

    CPropertyContainerIdString saved;
    loaded.Save(saved);
    CTestBlendState again("BLEND");
    again.Load(saved);
    EXPECT_EQ(again.GetWeight0(), 1.0f);
    EXPECT_EQ(again.GetWeight1(), 0.25f);
}

// Layer 0 alone decides: a finished layer 1 does not help while layer 0 plays, and an unfinished
// one does not hold the transition back.
TEST(AnimationFinishConditionBase, FollowsLayerZeroAndHoldsWithoutAControl)
{
    const CAnimationFinishConditionBase condition("DONE");
    SCharacterRun run;
    run.source.layersFinished = {false, true};
    EXPECT_FALSE(condition.Evaluate(run.instance)) << "layer 0 still plays";
    run.source.layersFinished = {true, false};
    EXPECT_TRUE(condition.Evaluate(run.instance));
    // Without an animation source there is nothing to wait for. The condition answers true, so a
    // state machine cannot get stuck on it.
    run.character.GetBase().SetAnimationSource(nullptr);
    EXPECT_TRUE(condition.Evaluate(run.instance)) << "no control lets the transition pass";
}
