/*
 * Tests the sound component and the sound post-effect on two levels. The first fixture uses fake
 * sounds and a fake clock: its factory records each sound it makes, and the tests step the
 * instances by hand and read the recorded starts, stops, key-offs and parameters. The second plays
 * through the real sound core and compares measured loudness before, during and after a
 * post-effect. The curve test between them needs neither. In both fixtures the factory must be set
 * before an instance starts.
 */
#include "EffectTestSupport.h"
#include "FakeSoundInstance.h"
#include "SoundPlaybackFixture.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/SoundComponent.h"
#include "Game/Effects/SoundPostEffectComponent.h"
#include "SoundLibrary/Mixer.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace NEffectTest;

namespace NSoundComponentsTest
{
using NSoundTest::CFakeSoundInstance;

// A list's children come in key order: "p0" < "p1" < "p2".
CPropertyContainer& AddPart(CPropertyContainer& parts, int index, int32_t soundId)
{
    CPropertyContainer& part = parts.CreateChild(Key("p" + std::to_string(index)));
    part.SetInt(Key("bank_id"), 0);
    part.SetInt(Key("sound_id"), soundId);
    return part;
}
} // namespace NSoundComponentsTest

using namespace NSoundComponentsTest;

// Sound components over fake sounds and a fake performance counter.
class SoundComponentTest : public ::testing::Test
{
protected:
    // Each fake is kept in m_made in the order it was made, so a test can address a sound by index
    // and still inspect it after its instance is gone.
    void SetUp() override
    {
        m_component.SetSoundFactory([this](int32_t bank, int32_t sound) {
            (void)bank;
            auto made = std::make_shared<CFakeSoundInstance>(sound);
            m_made.push_back(made);
            return made;
        });
    }

    // Variation uid of one sound read from fill.
    void Variation(int32_t uid, const std::function<void(CPropertyContainer&)>& fill)
    {
        // Bank 0 and sound 1 are written first and fill runs after them, so a test can overwrite
        // them; sound id -1 makes the variation invalid that way.
        CPropertyContainer node;
        node.SetInt(Key("bank_id"), 0);
        node.SetInt(Key("sound_id"), 1);
        fill(node);
        m_component.ReadVariation(uid, node);
    }
    std::shared_ptr<CECI_Sound> Instance(int32_t variation)
    {
        // Makes the instance straight from the component, not through CEffect::Start, so the tests
        // call Start, Update and Signal on it themselves.
        return std::dynamic_pointer_cast<CECI_Sound>(m_component.CreateInstance(m_effect->GetImplementation(), variation));
    }
    void AdvanceSeconds(double seconds) { m_time.Advance(int64_t(seconds * NTest::CFakeTime::kTicksPerSecond)); }
    // Sums the starts over all fakes made so far. Tests compare two readings, since the total
    // carries on from row to row.
    size_t Started() const
    {
        size_t count = 0;
        for (const auto& made : m_made)
            count += made->starts;
        return count;
    }

    // Declared first, so the fake clock is in place before the effect and the component are built
    // and goes away after them.
    NTest::CFakeTime m_time;
    // The description is never read from a container; the effect just lends the instances a
    // transform and inputs.
    std::shared_ptr<CEffect> m_effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(1));
    CECD_Sound m_component{0};
    std::vector<std::shared_ptr<CFakeSoundInstance>> m_made;
};

TEST_F(SoundComponentTest, TheRetriggerGateIsSharedByTheVariationsInstances)
{
    // A negative refusedAt means the row has no refused attempt, as for the variation without a
    // gate.
    struct SCase
    {
        std::vector<std::pair<const char*, float>> keys;
        int32_t mode;
        double refusedAt;
        double allowedAt;
    };
    // The keys present select the mode, and a deviation key does so even at 0: it turns 1 into 2
    // and 3 into 4. In the third row min_delta is 1, but with velocity 0.5 the gate is still shut
    // at 1.9 and open at 2.0. In the last row max_delta 1.5 brings that down: shut at 1.4, open at
    // 1.5.
    const SCase cases[] = {
        {{}, 0, -1.0, 0.0},
        {{{"min_delta", 0.5f}}, 1, 0.3, 0.6},
        {{{"min_delta", 1.0f}, {"min_delta_velocity", 0.5f}, {"max_delta", 4.0f}}, 3, 1.9, 2.0},
        {{{"min_delta", 0.5f}, {"min_delta_deviation", 0.0f}}, 2, 0.4, 0.5},
        {{{"min_delta", 1.0f}, {"min_delta_velocity", 0.5f}, {"max_delta", 1.5f}, {"min_delta_deviation", 0.0f}},
         4,
         1.4,
         1.5},
    };
    // Every row gets its own uid, so no start from an earlier row counts against its gate when the
    // clock goes back to 0.
    int32_t uid = 0;
    for (const SCase& row : cases)
    {
        Variation(uid, [&row](CPropertyContainer& node) {
            for (const auto& [key, value] : row.keys)
                node.SetFloat(Key(key), value);
        });
        ASSERT_NE(m_component.FindVariation(uid), nullptr);
        EXPECT_EQ(m_component.FindVariation(uid)->retriggerMode, row.mode);
        m_time.SetTicks(0);
        const size_t before = Started();
        auto first = Instance(uid);
        EXPECT_TRUE(first->Start());
        if (row.refusedAt >= 0.0)
        {
            AdvanceSeconds(row.refusedAt);
            // A new instance is refused because of the first one's start, so the gate's memory
            // lies in the variation. The refusal itself must not restart the wait: in the fourth
            // row 0.5 is allowed although 0.4 was just refused.
            EXPECT_FALSE(Instance(uid)->Start()) << "mode " << row.mode << " at " << row.refusedAt;
        }
        // Sets the time from zero, not from the refused attempt.
        m_time.SetTicks(int64_t(row.allowedAt * NTest::CFakeTime::kTicksPerSecond));
        EXPECT_TRUE(Instance(uid)->Start()) << "mode " << row.mode << " at " << row.allowedAt;
        // The first and the last attempt started a sound; the refused one did not reach any fake.
        EXPECT_EQ(Started() - before, 2u);
        ++uid;
    }
}

TEST_F(SoundComponentTest, KeyOffPointsFallInTimeAndAReleaseStopsOrKeysOff)
{
    for (bool keyOffOnStop : {false, true})
    {
        // Cleared so that index 0 is this pass's sound.
        m_made.clear();
        Variation(0, [keyOffOnStop](CPropertyContainer& node) {
            node.SetInt(Key("var_id_cursor"), 3);
            node.SetFloat(Key("key_off_offset_0"), 0.5f);
            node.SetFloat(Key("key_off_offset_1"), 1.0f);
            node.SetInt(Key("keyoff_on_stop"), keyOffOnStop ? 1 : 0);
        });
        auto sound = Instance(0);
        ASSERT_TRUE(sound->Start());
        ASSERT_EQ(m_made.size(), 1u);
        const auto& made = *m_made[0];
        std::vector<size_t> keyOffs;
        // The updates end at 0.25, 0.5, 0.75, 1.0 and 1.25. A key-off falls once its offset is
        // passed, not when it is just reached, so 0.5 shows up at 0.75 and 1.0 at 1.25. The
        // keyoff_on_stop setting makes no difference while nothing is released.
        for (int step = 0; step < 5; ++step)
        {
            sound->Update(0.25f);
            keyOffs.push_back(made.keyOffs.size());
        }
        EXPECT_EQ(keyOffs, (std::vector<size_t>{0, 0, 1, 1, 2})) << "past 0.5 s, past 1.0 s";
        // The key-off is sent to the variable named by var_id_cursor, here 3.
        EXPECT_EQ(made.keyOffs.front(), 3);
    }

    m_made.clear();
    Variation(0, [](CPropertyContainer& node) {
        node.SetInt(Key("var_id_cursor"), 3);
        node.SetFloat(Key("key_off_offset_0"), 0.5f);
        node.SetFloat(Key("key_off_offset_1"), 1.0f);
    });
    auto released = Instance(0);
    ASSERT_TRUE(released->Start());
    // At 0.7 the first offset is past and the second, at 1.0, is still open when the release
    // comes.
    released->Update(0.7f);
    released->Signal(0);
    EXPECT_EQ(m_made[0]->stops.size(), 1u) << "a release at 0.7 s stops the sound";
    EXPECT_EQ(released->GetState(), CECI_Sound::STATE_RELEASING);
    // The release has stopped the fake, but the instance leaves the releasing state in its next
    // update.
    released->Update(0.1f);
    EXPECT_FALSE(released->IsPlaying()) << "idle once nothing plays";

    m_made.clear();
    Variation(1, [](CPropertyContainer& node) {
        node.SetInt(Key("var_id_cursor"), 3);
        node.SetFloat(Key("key_off_offset_0"), 0.5f);
        node.SetFloat(Key("key_off_offset_1"), 1.0f);
        // With this key set, the release keys the sound off instead of stopping it, and the sound
        // may play out its ending.
        node.SetInt(Key("keyoff_on_stop"), 1);
    });
    auto keyed = Instance(1);
    ASSERT_TRUE(keyed->Start());
    keyed->Update(0.7f);
    keyed->Signal(0);
    EXPECT_TRUE(m_made[0]->stops.empty());
    // Counted out: the offset 0.5 was passed in the update to 0.7, the open one at 1.0 is sent
    // early, and the release adds one more.
    EXPECT_EQ(m_made[0]->keyOffs.size(), 3u) << "one in time, then the remaining one and the release";
}

TEST_F(SoundComponentTest, APartWithADurationChainsTheNext)
{
    CPropertyContainer node;
    CPropertyContainer& parts = node.CreateChild(Key("parts"));
    CPropertyContainer& first = AddPart(parts, 0, 1);
    first.SetInt(Key("var_id_cursor"), 0);
    // The duration is what makes the second part follow.
    first.SetFloat(Key("duration"), 2.0f);
    AddPart(parts, 1, 2);
    AddPart(parts, 2, -1); // invalid: left out
    m_component.ReadVariation(0, node);
    ASSERT_EQ(m_component.FindVariation(0)->parts.size(), 2u);

    auto sound = Instance(0);
    ASSERT_TRUE(sound->Start());
    // Two updates of 1.0 reach exactly 2.0, which is not yet past the duration; the next 0.1 is.
    sound->Update(1.0f);
    sound->Update(1.0f);
    EXPECT_EQ(m_made.size(), 1u) << "not before the first part's 2 s";
    sound->Update(0.1f);
    ASSERT_EQ(m_made.size(), 2u);
    EXPECT_EQ(m_made[1]->id, 2);
    EXPECT_EQ(sound->GetCurrentPart(), 1);
    EXPECT_EQ(sound->GetSoundCount(), 2u) << "both sounds stay in the FIFO";
}

TEST_F(SoundComponentTest, InputsPlacementAndStartsOffTheMainThread)
{
    // Sends the effect's input 1 to the sound's variable 4.
    Variation(0, [](CPropertyContainer& node) { node.SetInt(Key("var_id_input_1"), 4); });
    m_effect->SetInput(1, 0.7f);
    CMatrix4f world;
    world.SetTranslation(CVector3f(3.0f, 4.0f, 5.0f));
    m_effect->SetTransform(world);

    auto sound = Instance(0);
    bool answer = false;
    // Start is called from a worker thread. It still answers true, but leaves the instance pending
    // and makes no sound. Joining first makes the answer readable here without a race.
    std::thread worker([&] { answer = sound->Start(); });
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(sound->GetState(), CECI_Sound::STATE_PENDING);
    EXPECT_TRUE(m_made.empty()) << "sounds start on the main thread only";
    // An update of zero length on the main thread is enough to carry out the pending start.
    sound->Update(0.0f);
    ASSERT_EQ(m_made.size(), 1u);
    EXPECT_EQ(sound->GetState(), CECI_Sound::STATE_PLAYING);
    EXPECT_FLOAT_EQ(m_made[0]->parameters[1], 0.7f) << "inputs by their own index at the start";
    EXPECT_FLOAT_EQ(m_made[0]->position.x, 3.0f);

    // The effect does not know this instance, so the test passes on the input change itself, and
    // below the transform change too.
    m_effect->SetInput(1, 0.9f);
    sound->OnInputChanged(1);
    // A change goes to the routed variable 4, while the value at the start went to parameter 1,
    // the input's own index.
    EXPECT_FLOAT_EQ(m_made[0]->parameters[4], 0.9f) << "routed";
    world.SetTranslation(CVector3f(8.0f, 0.0f, 0.0f));
    m_effect->SetTransform(world);
    sound->SetTransform();
    EXPECT_FLOAT_EQ(m_made[0]->position.x, 8.0f);

    // Disabling silences the fake and puts the instance back to pending. Start is refused in that
    // state, and Signal(1) ends the waiting.
    sound->SetEnabled(false);
    EXPECT_EQ(sound->GetState(), CECI_Sound::STATE_PENDING) << "a disabled player waits";
    EXPECT_FALSE(m_made[0]->playing);
    EXPECT_FALSE(sound->Start());
    sound->Signal(1);
    EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(SoundComponentTest, VariationsWithoutAValidPartPlayNothing)
{
    // A variation without one valid part is not stored, so FindVariation gives null.
    Variation(0, [](CPropertyContainer& node) { node.SetInt(Key("sound_id"), -1); });
    EXPECT_EQ(m_component.FindVariation(0), nullptr);
    // A parts list that exists but has no entries ends the same way.
    CPropertyContainer empty;
    empty.CreateChild(Key("parts"));
    m_component.ReadVariation(1, empty);
    EXPECT_EQ(m_component.FindVariation(1), nullptr);
    // An instance is made even for an unknown variation; the failure shows at Start and not as a
    // null pointer.
    auto sound = Instance(0);
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->Start());
    EXPECT_FALSE(sound->IsPlaying());

    m_component.SetSoundFactory([](int32_t, int32_t) { return std::shared_ptr<NSoundLibrary::ISoundInstance>(); });
    // This variation is valid, so the failed start comes from the factory's null sound alone.
    Variation(2, [](CPropertyContainer&) {});
    EXPECT_FALSE(Instance(2)->Start()) << "no sound from the sound library";
}

TEST(SoundPostEffectCurves, InputAndDistanceCurves)
{
    SSoundPostEffectVariation variation;
    variation.gain = 1.0f;
    variation.inputMultiplier = -1.0f;
    // The values fit gain x (1 + multiplier x input). With gain 1 and multiplier -1 an input of
    // 0.25 gives 0.75.
    for (const auto& [input, value] : {std::pair{0.0f, 1.0f}, std::pair{0.25f, 0.75f}, std::pair{1.0f, 0.0f}})
        EXPECT_FLOAT_EQ(variation.InputCurve(input), value) << input;
    variation.inputMultiplier = 2.0f;
    variation.gain = 0.5f;
    // With gain 0.5 and multiplier 2 the same input gives 0.5 x 1.5 = 0.75. An input of 1 would
    // give 1.5 and is held at 1.
    EXPECT_FLOAT_EQ(variation.InputCurve(0.25f), 0.75f);
    EXPECT_FLOAT_EQ(variation.InputCurve(1.0f), 1.0f);

    variation.distanceMin = 10.0f;
    variation.distanceMax = 50.0f;
    // Full up to distanceMin, then a straight line down to 0 at distanceMax: at 20 it is (50 - 20)
    // / (50 - 10) = 0.75.
    for (const auto& [distance, value] : {std::pair{5.0f, 1.0f}, std::pair{10.0f, 1.0f}, std::pair{20.0f, 0.75f},
                                          std::pair{30.0f, 0.5f}, std::pair{40.0f, 0.25f}, std::pair{50.0f, 0.0f}})
        EXPECT_FLOAT_EQ(variation.DistanceCurve(distance), value) << distance;
    variation.distanceMax = 10.0f;
    EXPECT_FLOAT_EQ(variation.DistanceCurve(100.0f), 1.0f) << "inactive unless min < max";

    CPropertyContainer node;
    node.SetInt(Key("type"), 0);
    // Target 0 is valid, so a missing target has to be told apart from a zero one.
    EXPECT_FALSE(SSoundPostEffectVariation().Read(node)) << "no target";
    node.SetInt(Key("target"), 0);
    node.SetFloat(Key("distance_rolloff"), 0.02f);
    SSoundPostEffectVariation read;
    ASSERT_TRUE(read.Read(node));
    EXPECT_FLOAT_EQ(read.DistanceCurve(25.0f), 0.5f) << "rolloff 0.02: 0 to 50 m, mid at 25";
}

// The designer core on the memory output: what the components play is heard.
class SoundComponentPlayback : public SoundPlayback
{
protected:
    // Mixer 0 of the running core. The pointer stays null if the core gives none, which the test
    // asserts against.
    std::shared_ptr<NSoundLibrary::IMixer> Master() const
    {
        std::shared_ptr<NSoundLibrary::IMixer> mixer;
        m_core->GetMixer(0, mixer);
        return mixer;
    }
};

TEST_F(SoundComponentPlayback, ASoundComponentIsHeardAndAMixerPostEffectDipsIt)
{
    Start();
    const auto master = Master();
    ASSERT_NE(master, nullptr);
    CECD_Sound component(0);
    // Returns the test's "tone" for any ids, so the sound id in the node just has to be valid.
    component.SetSoundFactory([this, master](int32_t, int32_t) -> std::shared_ptr<NSoundLibrary::ISoundInstance> {
        return Instance("tone", master);
    });
    CPropertyContainer node;
    node.SetInt(Key("bank_id"), kPlayBank);
    node.SetInt(Key("sound_id"), 0);
    component.ReadVariation(0, node);
    auto effect = std::make_shared<CEffect>(std::make_shared<CEffectDescription>(1));
    CMatrix4f ahead;
    ahead.SetTranslation(CVector3f(0.0f, 0.0f, 2.0f));
    effect->SetTransform(ahead);
    auto sound = component.CreateInstance(effect->GetImplementation(), 0);
    ASSERT_TRUE(sound->Start());
    // The first stretch is played and thrown away, so the level is measured on a steady tone and
    // not on its onset.
    Play(0.2);
    const double level = Rms(Play(0.2));
    EXPECT_GT(level, 0.01) << "the tone is heard";

    CPropertyContainer dip;
    dip.SetInt(Key("type"), 0);
    dip.SetInt(Key("target"), 0);
    dip.SetInt(Key("target_param"), 0);
    dip.SetFloat(Key("gain"), 0.9f);
    dip.SetFloat(Key("attack"), 0.1f);
    // The hold is far longer than the test's updates, so the envelope leaves it through the
    // release signal and not by running out.
    dip.SetFloat(Key("hold"), 5.0f);
    dip.SetFloat(Key("release"), 0.1f);
    SSoundPostEffectVariation variation;
    ASSERT_TRUE(variation.Read(dip));
    CECI_SoundPostEffect post(variation);
    // The post-effect is built directly from its variation, so it must be bound to the effect by
    // hand before Start.
    post.Bind(effect->GetImplementation(), 1, 0);
    ASSERT_TRUE(post.Start());
    EXPECT_EQ(post.GetMixerEnvelopeCount(), 1u);
    // 0.05 is half of the 0.1 attack. The next update brings the total to 0.15, past the attack,
    // and the value stands at the full gain of 0.9.
    post.Update(0.05f);
    EXPECT_EQ(post.GetState(), CECI_SoundPostEffect::STATE_ATTACK);
    post.Update(0.1f);
    EXPECT_EQ(post.GetState(), CECI_SoundPostEffect::STATE_HOLD);
    EXPECT_NEAR(post.GetValue(), 0.9f, 1e-5f);
    // Lets the mixer reach the new attenuation before measuring. The bounds are fractions of the
    // first level, so the tone's absolute loudness does not matter.
    Play(0.1);
    const double dipped = Rms(Play(0.2));
    EXPECT_LT(dipped, level * 0.3) << "the mixer's attenuation while the post-effect plays";

    post.Signal(0);
    EXPECT_EQ(post.GetState(), CECI_SoundPostEffect::STATE_RELEASE);
    // 0.2 is longer than the 0.1 release, so one update ends the post-effect and takes its
    // envelope off the mixer.
    post.Update(0.2f);
    EXPECT_FALSE(post.IsPlaying());
    EXPECT_EQ(post.GetMixerEnvelopeCount(), 0u);
    Play(0.1);
    EXPECT_GT(Rms(Play(0.2)), level * 0.8) << "back once it ended";
    // Ends the tone, which has played on through the whole test.
    sound->Signal(1);
}
