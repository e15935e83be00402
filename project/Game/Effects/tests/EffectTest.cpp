/*
 * Drives a single effect through playing, holding, releasing and stopped, using components that do
 * nothing but log the calls they get. ScriptedEffect reads a description from a property tree and
 * then puts scripted components into it; starting the effect makes instances of them, which write
 * to one shared log. The tests compare that log and the effect's state after each step. SetUp
 * clears the log because it outlives the tests, and TearDown expects the playing count to be back
 * at its starting value.
 */
#include "Game/Effects/Effect.h"
#include "EffectTestSupport.h"
#include "Game/Effects/EffectComponent.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Effects/EffectSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NEffectTest;

namespace NEffectStateTest
{
// What every scripted instance did, in order ("start 0", "signal 0 1", ...).
std::vector<std::string>& ScriptLog()
{
    // A function-local static is created on first use and shared by all instances, so the order of
    // calls across components can be read from it.
    static std::vector<std::string> log;
    return log;
}

// A variation that says whether the instance starts and whether it plays.
struct SScriptedVariation
{
    bool starts = true;
    bool plays = false;
    // Any node is accepted and nothing is read from it, as the two flags come from the constructor
    // of CScriptedDescription.
    bool Read(const CPropertyContainer&) { return true; }
};

class CScriptedInstance final : public CEffectComponentInstance
{
public:
    explicit CScriptedInstance(const SScriptedVariation& variation)
        : CEffectComponentInstance(EFFECT_COMPONENT_TYPE_COUNT), m_variation(variation)
    {
    }
    bool Start() override
    {
        Log("start");
        return m_variation.starts;
    }
    void Signal(int32_t signal) override
    {
        Log("signal " + std::to_string(signal));
        // Any signal ends the playing, so an effect that waits for its components can stop at the
        // next update after a release.
        m_variation.plays = false;
    }
    bool IsPlaying() const override { return m_variation.plays; }
    void OnInputChanged(int32_t inputId) override { Log("input " + std::to_string(inputId)); }
    void Update(float) override { Log("update"); }

private:
    void Log(const std::string& what)
    {
        // The component uid is put last: "signal 0 1" is signal 0 sent to component 1.
        ScriptLog().push_back(what + " " + std::to_string(GetComponentUid()));
    }
    SScriptedVariation m_variation;
};

class CScriptedDescription final : public TEffectComponentDescription<SScriptedVariation, CScriptedInstance>
{
public:
    CScriptedDescription(int32_t uid, bool starts, bool plays)
        : TEffectComponentDescription(uid), m_starts(starts), m_plays(plays)
    {
    }
    std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                             int32_t variationUid) override
    {
        auto instance = std::make_shared<CScriptedInstance>(SScriptedVariation{m_starts, m_plays});
        // Bind gives the instance the component uid that Log later asks for, so it must be done
        // before the instance is handed out and started.
        instance->Bind(effect, GetUid(), variationUid);
        return instance;
    }

private:
    bool m_starts;
    bool m_plays;
};

// Components 0 and 1 selected by default; each says whether it starts and plays.
std::shared_ptr<CEffectDescription>
ScriptedEffect(float hold, bool looping, std::vector<std::pair<bool, bool>> parts, float maxDeltaInput = 0.0f)
{
    CPropertyContainer root;
    SetEffectSettings(root, hold, looping, maxDeltaInput);
    // Both components are selected even when only one part is passed in; the pair for component 1
    // then yields no instance.
    AddPairs(MatrixNode(root), "default_item", {"0:0", "1:0"});
    std::shared_ptr<CEffectDescription> description = ReadDescription(1, root);
    for (size_t i = 0; i < parts.size(); ++i)
        description->SetComponent(
            std::make_shared<CScriptedDescription>(int32_t(i), parts[i].first, parts[i].second));
    return description;
}
} // namespace NEffectStateTest

using namespace NEffectStateTest;

// Effects are locals of the test bodies and are destroyed before TearDown, so the count check
// there also covers their destructors.
class EffectStateTest : public ::testing::Test
{
protected:
    void SetUp() override { ScriptLog().clear(); }
    void TearDown() override { EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore); }

    uint32_t m_playingBefore = CEffectSystem::GetPlayingCount();
};

// With a hold of 0.5 s and steps of 0.2 s, the effect holds at 0.2 and 0.4 and releases at 0.6;
// the next update stops it. The release signals both components in order, so the last log line is
// for component 1.
TEST_F(EffectStateTest, OneShotComponentsHoldThenReleaseThenStop)
{
    CEffect effect(ScriptedEffect(0.5f, false, {{true, false}, {true, false}}));
    ASSERT_TRUE(effect.Start());
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore + 1);
    EXPECT_EQ(ScriptLog(), (std::vector<std::string>{"start 0", "start 1"}));

    effect.Update(0.2f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_HOLDING);
    effect.Update(0.2f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_HOLDING);
    effect.Update(0.2f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_RELEASING);
    EXPECT_EQ(ScriptLog().back(), "signal 0 1");
    effect.Update(0.2f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_STOPPED);
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
    EXPECT_TRUE(effect.GetImplementation().GetInstances().empty());
}

TEST_F(EffectStateTest, StartFailsWhenNoInstanceStartsOrTheMatrixSelectsNothing)
{
    CEffect refused(ScriptedEffect(0.0f, false, {{false, false}}));
    EXPECT_FALSE(refused.Start());
    EXPECT_EQ(refused.GetState(), CEffect::STATE_STOPPED);

    // The component and its variation exist, but no matrix pair selects them, so there is nothing
    // to start.
    CPropertyContainer root;
    AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_AREA_DAMAGE), 0);
    CEffect empty(ReadDescription(2, root));
    EXPECT_FALSE(empty.Start());
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
}

TEST_F(EffectStateTest, PlayingComponentsAreUpdatedAndKeepTheEffectReleasingUntilTheyEnd)
{
    CEffect effect(ScriptedEffect(0.0f, false, {{true, true}, {true, false}}));
    ASSERT_TRUE(effect.Start());
    effect.Update(0.1f);
    // Component 1 does not play and gets no update, so the last line belongs to component 0.
    EXPECT_EQ(ScriptLog().back(), "update 0");
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    EXPECT_FLOAT_EQ(effect.GetTime(), 0.1f);
    // The hold is 0, so a soft stop goes straight to releasing. The signal ends component 0, and
    // the next update can stop the effect.
    effect.Stop(false);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_RELEASING);
    effect.Update(0.1f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_STOPPED);
}

TEST_F(EffectStateTest, LoopingStopBeforeTheHoldHoldsAndAStartResumesTheSameInstances)
{
    CEffect effect(ScriptedEffect(1.0f, true, {{true, true}}));
    ASSERT_TRUE(effect.Start());
    effect.Update(0.2f);
    // Only 0.2 s of the 1.0 s hold have passed, so the stop cannot release yet and the effect
    // holds.
    effect.Stop(false);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_HOLDING);
    const CEffectComponentInstance* first = effect.GetImplementation().GetInstances().front().get();
    ASSERT_TRUE(effect.Start());
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    EXPECT_EQ(effect.GetImplementation().GetInstances().front().get(), first);

    effect.Stop(false);
    // Resuming kept the time, so two steps of 0.3 s bring it to 0.8 s, still inside the hold. The
    // third makes 1.1 s and releases; counting from zero it would be only 0.9 s.
    for (int frame = 0; frame < 2; ++frame)
        effect.Update(0.3f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_HOLDING);
    effect.Update(0.3f);
    EXPECT_EQ(effect.GetState(), CEffect::STATE_RELEASING);
    // Releasing: a looping start restarts the instances it has.
    ASSERT_TRUE(effect.Start());
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    EXPECT_EQ(effect.GetTime(), 0.0f);
    EXPECT_EQ(ScriptLog().back(), "start 0");
}

// A non-looping holding effect started again plays a fresh set of instances
// and keeps its time.
TEST_F(EffectStateTest, NonLoopingHoldingStartPlaysAFreshSetAndKeepsTheTime)
{
    CEffect effect(ScriptedEffect(1.0f, false, {{true, false}}));
    ASSERT_TRUE(effect.Start());
    effect.Update(0.25f);
    ASSERT_EQ(effect.GetState(), CEffect::STATE_HOLDING);
    // Clearing the log here makes the check below show only the second start. The playing count
    // stays one above the base, as the same effect is not counted twice.
    ScriptLog().clear();
    ASSERT_TRUE(effect.Start());
    EXPECT_EQ(effect.GetState(), CEffect::STATE_PLAYING);
    EXPECT_EQ(effect.GetImplementation().GetInstances().size(), 1u);
    EXPECT_EQ(ScriptLog(), std::vector<std::string>{"start 0"});
    EXPECT_FLOAT_EQ(effect.GetTime(), 0.25f);
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore + 1);
}

TEST_F(EffectStateTest, ImmediateStopAndDestructionReleaseWithoutLeavingTheCountRaised)
{
    {
        CEffect effect(ScriptedEffect(1.0f, false, {{true, true}}));
        ASSERT_TRUE(effect.Start());
        // An immediate stop skips the hold and needs no update. It sends signal 1, where a soft
        // stop sends signal 0.
        effect.Stop(true);
        EXPECT_EQ(ScriptLog().back(), "signal 1 0");
        EXPECT_EQ(effect.GetState(), CEffect::STATE_STOPPED);
        EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
        ASSERT_TRUE(effect.Start());
        EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore + 1);
        // The log is emptied just before the effect is destroyed, so a signal sent by the
        // destructor would show up after the scope.
        ScriptLog().clear();
    }
    // Destroyed while playing: no signal, the count drops.
    EXPECT_TRUE(ScriptLog().empty());
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
}

// With a largest delta of 0.5, asking for 2.0 twice moves the stored value from 0 to 0.5 and then
// to 1.0. The very first value notifies as well, even though it is 0.
TEST_F(EffectStateTest, InputsMoveAtMostTheLargestDeltaAndNotifyOnlyOnChange)
{
    CEffect effect(ScriptedEffect(0.0f, false, {{true, true}}, 0.5f));
    ASSERT_TRUE(effect.Start());
    ScriptLog().clear();
    const float inputs[] = {0.0f, 2.0f, 2.0f};
    const float stored[] = {0.0f, 0.5f, 1.0f};
    for (size_t i = 0; i < 3; ++i)
    {
        effect.SetInput(3, inputs[i]);
        EXPECT_FLOAT_EQ(effect.GetImplementation().GetInputs().at(3), stored[i]) << i;
    }
    EXPECT_EQ(ScriptLog().size(), 3u);
    // The request equals the stored 1.0, so nothing changes and the log stays at three lines.
    effect.SetInput(3, 1.0f);
    EXPECT_EQ(ScriptLog().size(), 3u);
}
