/*
 * Checks the gains a CMixer works out and hands to its sounds. The dry gain is the product of the
 * volumes from the mixer up through its parents; the wet gain also takes in faders and envelopes.
 * A change of volume, mute or envelope value reaches the sounds at once, while curves move on and
 * finished or abandoned ones are cleared in Update. A mixer calls its sounds even while it is
 * destroyed, so a probe has to outlive the mixer that holds it.
 */
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace NSoundLibrary;

// Records the last gains pushed to it and how many pushes came; the other calls of the interface
// are ignored.
class CGainProbe final : public IMixerSound
{
public:
    // A gain lies between 0 and 1, so -1 shows that nothing has been pushed yet.
    float dry = -1.0f;
    float wet = -1.0f;
    int pushes = 0;

    void SetMixer(const std::shared_ptr<IMixer>&) override {}
    void DetachFromMixer() override {}
    void SetIgnoreMixerModulation(bool) override {}
    void SetMixerGains(float dryGain, float wetGain) override
    {
        dry = dryGain;
        wet = wetGain;
        ++pushes;
    }
};

// Falls from 1 to 0 over its length.
class CRamp final : public IEnvelope
{
public:
    explicit CRamp(float length) : m_length(length) {}
    // Length 2 at x = 1 gives 0.5. The end is tested first, which also keeps a ramp of length zero
    // from dividing by zero when x is 0 or more.
    float Evaluate(float x) const override { return x >= m_length ? 0.0f : 1.0f - x / m_length; }
    float GetLength() const override { return m_length; }

private:
    float m_length;
};

// Two mixers linked both ways: the parent passes changes down to the child, and the child takes
// the parent's gain into its own. The tree owns both, as a parent holds its children weakly.
struct STree
{
    std::shared_ptr<CMixer> parent = CMixer::Create();
    std::shared_ptr<CMixer> child = CMixer::Create();
    STree()
    {
        parent->AddChild(7, child);
        child->SetParent(parent);
    }
};

// The child's dry gain is 0.5 * 0.8 = 0.4. Its wet gain multiplies that by the parent's envelope
// 0.5 and its own fader 0.5, giving 0.1. The parent has no fader, so its wet gain is 0.5 * 0.5 =
// 0.25.
TEST(MixerGain, DryIsTheProductOfVolumesAndWetAddsFadersAndEnvelopes)
{
    STree tree;
    tree.parent->SetVolume(0.5f);
    tree.child->SetVolume(0.8f);
    const std::shared_ptr<IMixerEnvelope> envelope = tree.parent->CreateEnvelope();
    envelope->SetValue(0.5f);
    tree.child->SetFader(std::make_shared<CRamp>(2.0f));
    tree.child->Update(1.0f); // fader half-way

    EXPECT_FLOAT_EQ(tree.child->GetGain(true), 0.4f);
    EXPECT_FLOAT_EQ(tree.child->GetGain(false), 0.4f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(tree.parent->GetGain(true), 0.5f) << "an envelope leaves the dry gain alone";
    EXPECT_FLOAT_EQ(tree.parent->GetGain(false), 0.25f);
}

// Muting a parent sets the flag on its children too, but a child can clear its own again. It stays
// silent all the same, since the muted parent contributes a gain of zero.
TEST(MixerGain, AMutedParentSilencesItsChildrenWithoutMutingThem)
{
    CGainProbe sound; // outlives the mixers that hold it
    STree tree;
    tree.child->AddSound(&sound);
    tree.parent->SetMuted(true);
    EXPECT_TRUE(tree.child->IsMuted()) << "muting reaches the children";
    tree.child->SetMuted(false);
    EXPECT_FALSE(tree.child->IsMuted());
    EXPECT_EQ(tree.child->GetGain(true), 0.0f);
    EXPECT_EQ(sound.wet, 0.0f);
    // The sound belongs to the child, and still it gets its gain back at once, without an Update.
    tree.parent->SetMuted(false);
    EXPECT_EQ(sound.dry, 1.0f);
    EXPECT_EQ(sound.wet, 1.0f);
}

TEST(MixerGain, VolumeIsClampedAndAnUnchangedVolumePushesNothing)
{
    const struct
    {
        float set;
        float stored;
    } cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases)
    {
        auto mixer = CMixer::Create();
        // Moves away from the initial volume of 1 first; otherwise 1.5 clamped to 1 would look the
        // same as a call that did nothing.
        mixer->SetVolume(0.5f);
        mixer->SetVolume(c.set);
        EXPECT_EQ(mixer->GetVolume(), c.stored) << c.set;
    }
    CGainProbe sound;
    auto mixer = CMixer::Create();
    mixer->AddSound(&sound);
    mixer->SetVolume(1.0f);
    // Neither adding a sound nor setting the volume it already has pushes a gain.
    EXPECT_EQ(sound.pushes, 0);
    mixer->SetVolume(0.5f);
    EXPECT_EQ(sound.pushes, 1);
    EXPECT_EQ(sound.wet, 0.5f);
}

TEST(MixerSounds, ARemovedSoundPlaysAtFullGainAgain)
{
    CGainProbe kept;
    CGainProbe removed;
    auto mixer = CMixer::Create();
    mixer->AddSound(&kept);
    mixer->AddSound(&removed);
    // A null sound is ignored and not counted, so one sound is left after the removal below.
    mixer->AddSound(nullptr);
    mixer->SetVolume(0.25f);
    mixer->RemoveSound(&removed);
    EXPECT_EQ(removed.dry, 1.0f);
    EXPECT_EQ(removed.wet, 1.0f);
    EXPECT_EQ(mixer->GetSoundCount(), 1u);

    mixer->RemoveAllSounds();
    EXPECT_EQ(kept.wet, 1.0f);
    EXPECT_EQ(mixer->GetSoundCount(), 0u);
}

// The probe sits outside the block because the mixer's destructor pushes full gain to it.
TEST(MixerSounds, DestroyingTheMixerRestoresItsSounds)
{
    CGainProbe sound;
    {
        auto mixer = CMixer::Create();
        mixer->AddSound(&sound);
        mixer->SetVolume(0.1f);
    }
    EXPECT_EQ(sound.wet, 1.0f);
}

// The caller owns the envelope; the mixer notices that it is gone only when it updates, and then
// pushes the wet gain without it.
TEST(MixerEnvelopes, DroppingTheLastOwnerRestoresTheWetGainAtTheNextUpdate)
{
    CGainProbe sound;
    auto mixer = CMixer::Create();
    mixer->AddSound(&sound);
    std::shared_ptr<IMixerEnvelope> envelope = mixer->CreateEnvelope();
    envelope->SetValue(0.5f);
    EXPECT_EQ(sound.wet, 0.5f);
    EXPECT_EQ(sound.dry, 1.0f);

    envelope.reset();
    EXPECT_EQ(sound.wet, 0.5f) << "the last pushed gain stays until the update";
    mixer->Update(0.033f);
    EXPECT_EQ(sound.wet, 1.0f);
    EXPECT_EQ(mixer->GetEnvelopeCount(), 0u);
}

// The ramp stands at 0.5 after half a second and reaches 0 at its end. There it stops running but
// still counts for that update; the next one drops it and the value returns to 1.
TEST(MixerEnvelopes, CurvesAdvanceWithUpdatesAndStopAtTheirEnd)
{
    CGainProbe sound;
    auto mixer = CMixer::Create();
    mixer->AddSound(&sound);
    const std::shared_ptr<IMixerEnvelope> envelope = mixer->CreateEnvelope();
    envelope->SetEnvelope(std::make_shared<CRamp>(1.0f));
    EXPECT_TRUE(envelope->IsRunning());
    mixer->Update(0.5f);
    EXPECT_FLOAT_EQ(sound.wet, 0.5f);
    mixer->Update(0.5f);
    EXPECT_FALSE(envelope->IsRunning());
    EXPECT_FLOAT_EQ(sound.wet, 0.0f) << "at its end the curve still holds";
    mixer->Update(0.5f);
    EXPECT_EQ(envelope->GetValue(), 1.0f) << "the finished curve is dropped";
    envelope->SetValue(0.75f);
    EXPECT_EQ(sound.wet, 0.75f);

    // An envelope that outlives its mixer only keeps its value.
    const std::shared_ptr<IMixerEnvelope> orphan = CMixer::Create()->CreateEnvelope();
    // The mixer was a temporary and died with the statement above, so this call has no mixer to
    // push to.
    orphan->SetValue(0.2f);
    EXPECT_EQ(orphan->GetValue(), 0.2f);
}

TEST(MixerEnvelopes, AFinishedFaderIsRemoved)
{
    auto mixer = CMixer::Create();
    mixer->SetFader(std::make_shared<CRamp>(0.5f));
    // Lands exactly on the end of the ramp, where the fader still silences the mixer; the
    // following update takes it away.
    mixer->Update(0.5f);
    EXPECT_EQ(mixer->GetGain(false), 0.0f);
    mixer->Update(0.1f);
    EXPECT_EQ(mixer->GetGain(false), 1.0f);
}

// The parent does not keep a child alive. A child that was never there, one added as null and one
// that has died all come back as an expired pointer.
TEST(MixerChildren, ChildrenAreWeakAndFoundByUid)
{
    auto parent = CMixer::Create();
    {
        auto child = CMixer::Create();
        parent->AddChild(3, child);
        parent->AddChild(4, nullptr);
        EXPECT_EQ(parent->GetChild(3).lock(), child);
        EXPECT_TRUE(parent->GetChild(4).expired());
    }
    EXPECT_TRUE(parent->GetChild(3).expired());
    parent->Apply(); // skips the child that is gone
    parent->RemoveChild(3);
    EXPECT_TRUE(parent->GetChild(3).expired());
}
} // namespace
