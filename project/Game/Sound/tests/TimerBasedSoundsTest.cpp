/*
 * Checks how the timer-based sounds take their settings from a property container and how their
 * timer runs. The first test loads one object three times to show that a load changes just the
 * keys it finds, and that the ring's size decides whether a sound can be added. The second drives
 * the timer by hand, without waiting for real time.
 */
#include "FakeSoundInstance.h"

#include "Base/PropertyContainer.h"
#include "Game/Sound/TimerBasedSounds.h"

#include <gtest/gtest.h>

namespace NTimerSoundsTest
{
using namespace NSoundTest;

uint32_t TimerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

TEST(TimerBasedSounds, LoadReadsItsKeysAndSizesTheRingOnlyWithMaxSounds)
{
    CPropertyContainer node;
    node.SetInt(TimerKey("sound_id"), 4);
    node.SetInt(TimerKey("soundbank_id"), 2);
    node.SetInt(TimerKey("var_id_focus"), 1);
    node.SetInt(TimerKey("focus_target_id"), 7);
    node.SetFloat(TimerKey("min_dt"), 0.5f);
    node.SetFloat(TimerKey("min_dt_deviation"), 0.25f);

    NGameSoundLibrary::CTimerBasedSounds sounds;
    sounds.Load(node);
    EXPECT_EQ(sounds.GetSoundId(), 4);
    EXPECT_EQ(sounds.GetSoundBankId(), 2);
    EXPECT_EQ(sounds.GetFocusParameter(), 1);
    EXPECT_EQ(sounds.GetFocusTarget(), 7);
    EXPECT_EQ(sounds.GetSize(), 0u) << "without max_sounds the ring has no slot";
    auto instance = std::make_shared<CFakeSoundInstance>(1);
    // A ring of size 0 refuses the instance. The same instance is accepted below, once a load has
    // given the ring three slots.
    EXPECT_FALSE(sounds.Add(instance));

    CPropertyContainer more;
    more.SetInt(TimerKey("max_sounds"), 3);
    sounds.Load(more);
    EXPECT_EQ(sounds.GetSize(), 3u);
    EXPECT_EQ(sounds.GetSoundId(), 4) << "missing keys keep their values";
    EXPECT_TRUE(sounds.Add(instance));

    // A smaller ring after writes must not write past its end.
    sounds.Add(std::make_shared<CFakeSoundInstance>(2));
    CPropertyContainer fewer;
    fewer.SetInt(TimerKey("max_sounds"), 1);
    sounds.Load(fewer);
    EXPECT_TRUE(sounds.Add(std::make_shared<CFakeSoundInstance>(3)));
}

TEST(TimerBasedSounds, TheTimerGatesCreationAndRestartsByIntervalPlusDeviation)
{
    CPropertyContainer node;
    node.SetFloat(TimerKey("min_dt"), 0.5f);
    node.SetFloat(TimerKey("min_dt_deviation"), 0.25f);
    NGameSoundLibrary::CTimerBasedSounds sounds;
    sounds.Load(node);
    EXPECT_EQ(sounds.CreateSound(CVector3f()), nullptr) << "no sound or bank id";

    // The argument scales the deviation: 0.5 - 1 * 0.25 gives 0.25, and 0.5 + 1 * 0.25 gives 0.75.
    // Lowering the latter by 0.5 leaves 0.25.
    sounds.RestartTimer(-1.0f);
    EXPECT_FLOAT_EQ(sounds.GetTimer(), 0.25f);
    sounds.RestartTimer(1.0f);
    EXPECT_FLOAT_EQ(sounds.GetTimer(), 0.75f);
    sounds.LowerTimer(0.5f);
    EXPECT_FLOAT_EQ(sounds.GetTimer(), 0.25f);
}
} // namespace NTimerSoundsTest
