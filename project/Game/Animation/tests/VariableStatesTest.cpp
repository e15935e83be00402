/*
 * Checks the states that drive animations from a machine variable or by pose matching, through
 * their visible effects: master weights, local times and the chosen index. The fixture builds a
 * three-bone skeleton, two clips and a machine whose "Speed" variable the test can set, with no
 * files involved. States get their settings from property containers and are then updated directly
 * with an instance and a list of samplers, so no transitions take part. The results are read back
 * from the samplers' controls.
 */
#include "AnimationTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Base/Quaternion.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/VariableStates.h"
#include "platform/Animation/AnimationControl.h"

#include <gtest/gtest.h>

using namespace NAnimationSystem;

namespace
{
// Turns the container into bytes and reads a T back from a memory stream, so the tests pass
// through the resource's own Load. The bytes stay in a named local because the stream is given a
// bare pointer to them. The result is null when Load fails.
template <class T> std::shared_ptr<T> LoadFromContainer(const NPlatform::SAnimContainer& container)
{
    const std::string bytes = NAnimationTest::Bytes(container);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test");
    auto resource = std::make_shared<T>();
    return resource->Load(stream) ? resource : nullptr;
}

// A variable whose value the test sets.
class CTestVariable final : public IStateMachineVariable
{
public:
    // Ignores the name and the instance, so it answers the same under whichever name it is
    // registered.
    void GetValue(CStateMachineInstance&, const char*, CPropertyValue& value) override
    {
        value.Assign(current);
    }
    CPropertyValue current;
};

struct SVariableFixture
{
    // The members are already built when this body runs, so the variable can be registered by its
    // address. It has to stay in place for as long as the machine may ask for it.
    SVariableFixture()
    {
        machine->SetVariable("Speed", &variable);
        variable.current.SetFloat(0.0f);
        rig = LoadFromContainer<ISkeleton>(NAnimationTest::MakeSkeleton({"Root", "Head", "Shoulder"}));
        for (int i = 0; i < 2; ++i)
        {
            // Each pass makes a separate clip, track and sampler, so the tests can follow the
            // weight and time of the two animations separately.
            auto clip = LoadFromContainer<IAnimation>(NAnimationTest::MakeClip(2.0f, {"Head"}));
            auto track = std::make_shared<IAnimationInstance>(clip);
            track->MapToSkeleton(rig);
            animations.push_back(std::make_shared<ISampler>(rig, track));
        }
    }
    NPlatform::CAnimControl& Control(size_t i) { return *animations[i]->GetEntry().control; }

    // Feeds the settings through Load rather than setters, so the key names are exercised as well.
    // The state is given a bare pointer to the machine, so the fixture has to outlive any use of
    // the state.
    template <class TState> std::shared_ptr<TState> MakeState(const char* variableName, float scale)
    {
        auto state = std::make_shared<TState>("S_TEST");
        state->SetStateMachine(machine.get());
        CPropertyContainerIdString settings;
        settings.SetString(CPropertyContainerIdString::MakeKey("Variable"), variableName);
        settings.SetFloat(CPropertyContainerIdString::MakeKey("Scale"), scale);
        state->Load(settings);
        return state;
    }

    // Has to be declared before instance, which is initialised from it, since members are
    // initialised in the order of declaration.
    std::shared_ptr<CStateMachine> machine = std::make_shared<CStateMachine>();
    CStateMachineInstance instance{machine};
    CTestVariable variable;
    std::shared_ptr<ISkeleton> rig;
    std::vector<std::shared_ptr<ISampler>> animations;
};

// Remembers its match; the candidates are the fixture's two clips.
class CTestPoseMatchingState final : public CPoseMatchingBaseState
{
public:
    using CPoseMatchingBaseState::CPoseMatchingBaseState;

    IPoseProducer* GetAnimatedObject(CStateMachineInstance&) override { return producer.get(); }
    std::vector<std::shared_ptr<ISampler>> GetCandidates(CStateMachineInstance&) override
    {
        return candidates;
    }
    int32_t GetMatchIndex(CStateMachineInstance&) override { return match; }
    void SetMatchIndex(CStateMachineInstance&, int32_t index) override
    {
        match = index;
        ++matches;
    }

    std::shared_ptr<IPoseProducer> producer;
    std::vector<std::shared_ptr<ISampler>> candidates;
    // Here -1 means that no match is chosen; the pose-matching test expects it back after an entry
    // that resets the match.
    int32_t match = -1;
    // Counts calls of SetMatchIndex, also those that set the same index again, so a test can tell
    // a kept match from a repeated search.
    int matches = 0;
};
} // namespace

TEST(VariableStates, Blend2SplitsTheWeightByTheClampedVariable)
{
    SVariableFixture f;
    const auto state = f.MakeState<CBlend2FromVariableState>("Speed", 2.0f);
    const struct
    {
        // With the scale of 2, 0.25 becomes 0.5 and both get half. 3.0 becomes 6, is clamped to 1
        // and gives the first everything; -1.0 becomes -2, is clamped to 0 and gives the second
        // everything.
        float value, first, second;
    } cases[] = {{0.25f, 0.5f, 0.5f}, {3.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        f.variable.current.SetFloat(c.value);
        state->Update(f.instance, 0.1f, f.animations);
        EXPECT_FLOAT_EQ(f.Control(0).GetMasterWeight(), c.first) << c.value;
        EXPECT_FLOAT_EQ(f.Control(1).GetMasterWeight(), c.second) << c.value;
    }
    // An integer variable counts by its value.
    f.variable.current.SetInt(0);
    state->Update(f.instance, 0.1f, f.animations);
    EXPECT_FLOAT_EQ(f.Control(1).GetMasterWeight(), 1.0f);

    // One animation, or a variable the machine does not know: nothing changes.
    f.variable.current.SetFloat(0.25f);
    // 0.25 times 2 would put 0.5 on the first animation, so the 0 left by the update before shows,
    // here and for the unknown variable, that nothing was written.
    std::vector<std::shared_ptr<ISampler>> one = {f.animations[0]};
    state->Update(f.instance, 0.1f, one);
    EXPECT_FLOAT_EQ(f.Control(0).GetMasterWeight(), 0.0f);
    const auto unknown = f.MakeState<CBlend2FromVariableState>("Nothing", 2.0f);
    unknown->Update(f.instance, 0.1f, f.animations);
    EXPECT_FLOAT_EQ(f.Control(0).GetMasterWeight(), 0.0f);
}

TEST(VariableStates, SetTimePlacesTheFirstAnimationUnclamped)
{
    SVariableFixture f;
    const auto state = f.MakeState<CSetTimeVariableState>("Speed", 1.0f);
    // With a scale of 1 the local time has to equal the value itself. The large 7.0 is the one
    // that would expose a clamp, and the second animation has to stay at 0 throughout.
    for (float value : {0.5f, 1.5f, 7.0f})
    {
        f.variable.current.SetFloat(value);
        state->Update(f.instance, 0.1f, f.animations);
        EXPECT_FLOAT_EQ(f.Control(0).GetLocalTime(), value);
        EXPECT_FLOAT_EQ(f.Control(1).GetLocalTime(), 0.0f);
    }
    std::vector<std::shared_ptr<ISampler>> none;
    // No expectation follows: the update just has to cope with a list that has no first animation.
    state->Update(f.instance, 0.1f, none);
}

TEST(VariableStates, KeysLoadByKindAndSaveBack)
{
    CBlend2FromVariableState state("S_TEST");
    // The kind check also accepts base classes, so the state counts as a generic variable state
    // and as an animation state, but not as the other variable state.
    EXPECT_TRUE(state.IsKindOf(CGenericVariableState::StaticClassId()));
    EXPECT_TRUE(state.IsKindOf(CAnimationState::StaticClassId()));
    EXPECT_FALSE(state.IsKindOf(CSetTimeVariableState::StaticClassId()));
    CPropertyContainerIdString wrongKinds;
    // Integers under keys that take a string and a float: the load has to pass over them and keep
    // the defaults, so the scale stays 1 and does not become 3.
    wrongKinds.SetInt(CPropertyContainerIdString::MakeKey("Variable"), 3);
    wrongKinds.SetInt(CPropertyContainerIdString::MakeKey("Scale"), 3);
    state.Load(wrongKinds);
    EXPECT_EQ(state.GetVariableName(), "");
    EXPECT_FLOAT_EQ(state.GetScale(), 1.0f);

    CTestPoseMatchingState matching("S_MATCH");
    CPropertyContainerIdString settings;
    settings.SetString(CPropertyContainerIdString::MakeKey("HeadName"), "Head");
    settings.SetInt(CPropertyContainerIdString::MakeKey("PlayMode"), 1);
    // A non-zero integer reads as true and true is saved as 1, so this 5 is expected back as 1 in
    // the saved container.
    settings.SetInt(CPropertyContainerIdString::MakeKey("ResetMatchOnEnter"), 5);
    matching.Load(settings);
    CPropertyContainerIdString saved;
    matching.Save(saved);
    // A fresh state, so the values checked below can only have come through the saved container.
    CTestPoseMatchingState reloaded("S_MATCH");
    reloaded.Load(saved);
    EXPECT_EQ(reloaded.GetHeadName(), "Head");
    EXPECT_EQ(reloaded.GetPlayMode(), 1);
    EXPECT_TRUE(reloaded.GetResetMatchOnEnter());
    int32_t reset = 0;
    saved.GetInt(CPropertyContainerIdString::MakeKey("ResetMatchOnEnter"), reset);
    EXPECT_EQ(reset, 1);
}

TEST(VariableStates, PoseMatchingPicksTheNearestCandidateOncePerEntryInPlayModeOne)
{
    SVariableFixture f;
    CTestPoseMatchingState state("S_MATCH");
    CPropertyContainerIdString settings;
    settings.SetString(CPropertyContainerIdString::MakeKey("RootName"), "Root");
    settings.SetString(CPropertyContainerIdString::MakeKey("HeadName"), "Head");
    settings.SetString(CPropertyContainerIdString::MakeKey("RightShoulderName"), "Shoulder");
    settings.SetInt(CPropertyContainerIdString::MakeKey("PlayMode"), 1);
    settings.SetInt(CPropertyContainerIdString::MakeKey("ResetMatchOnEnter"), 1);
    state.Load(settings);
    // Built on the fixture's skeleton, where bone index 1, used below, is "Head", the second name
    // in the list.
    state.producer = IPoseProducer::Create(f.rig);
    state.candidates = f.animations;
    f.Control(1).SetLocalTime(2.0f); // head one metre along x, at the root's height

    // The current pose: head at the root's height, one metre along x.
    state.producer->SetBoneModelTransform(1, {1.0f, 0.0f, 0.0f}, {}, {1.0f, 1.0f, 1.0f});
    // The pose has its head at x = 1, as the second candidate does at its time of 2.0, while the
    // first has it at x = 0. Index 1 is therefore the nearest.
    state.Update(f.instance, 0.1f, f.animations);
    EXPECT_EQ(state.match, 1);
    // Kept while the state lasts, though the pose now matches the other.
    state.producer->SetBoneModelTransform(1, {0.0f, 0.0f, 0.0f}, {}, {1.0f, 1.0f, 1.0f});
    state.Update(f.instance, 0.1f, f.animations);
    EXPECT_EQ(state.matches, 1);
    // Entering with ResetMatchOnEnter set drops the match, so the next update searches again and,
    // with the head now at x = 0, picks index 0.
    state.OnEnter(f.instance);
    EXPECT_EQ(state.match, -1);
    state.Update(f.instance, 0.1f, f.animations);
    EXPECT_EQ(state.match, 0);

    // Names the skeleton lacks fall back to the first bone: every candidate
    // ties and the first is taken, every frame in play mode 0.
    CTestPoseMatchingState fallback("S_MATCH");
    fallback.producer = state.producer;
    fallback.candidates = f.animations;
    // Starts at 1, so the 0 expected below has to come from a pick and not from the starting
    // value.
    fallback.match = 1;
    fallback.Update(f.instance, 0.1f, f.animations);
    fallback.Update(f.instance, 0.1f, f.animations);
    EXPECT_EQ(fallback.match, 0);
    EXPECT_EQ(fallback.matches, 2);
    std::vector<std::shared_ptr<ISampler>> none;
    // Without candidates there is nothing to choose, so SetMatchIndex is not called and the count
    // stays at 2.
    fallback.Update(f.instance, 0.1f, none);
    EXPECT_EQ(fallback.matches, 2);
}
