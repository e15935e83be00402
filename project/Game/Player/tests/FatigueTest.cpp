// The player's aim fatigue (breath hold, aim start) and its camping fatigue
// and tiredness.
#include "Game/Player/Fatigue.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NFatigueTest
{
CPropertyContainer::KeyType FatigueKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// One standing layer: hold 4 s, cool-down 10 s, aim start +0.5 over 2 s.
CFatigue MakeStandingFatigue()
{
    CPropertyContainer container;
    // The cool-down sits beside the layers and is set once, while hold time, gain and penalty
    // belong to a single layer.
    container.SetFloat(FatigueKey("hold_breath_cool_down_time"), 10.0f);
    CPropertyContainer& layers = container.CreateChild(FatigueKey("fatigue_data_layers"));
    CPropertyContainer& standing = layers.CreateChild(FatigueKey("entry_0"));
    // This value, not the entry's name, picks the place in the table: entry_2 below fills layer 2.
    standing.SetInt(FatigueKey("layer"), 0);
    standing.SetFloat(FatigueKey("min_fatigue"), 0.2f);
    standing.SetFloat(FatigueKey("max_fatigue"), 2.0f);
    standing.SetFloat(FatigueKey("aim_start_increase"), 0.5f);
    standing.SetFloat(FatigueKey("aim_start_stabilizing_time"), 2.0f);
    standing.SetFloat(FatigueKey("hold_breath_time"), 4.0f);
    standing.SetFloat(FatigueKey("hold_breath_gain"), 0.1f);
    standing.SetFloat(FatigueKey("hold_breath_penalty"), 1.0f);
    // A layer index outside the table is skipped; negative divisors get
    // usable values.
    CPropertyContainer& stray = layers.CreateChild(FatigueKey("entry_1"));
    stray.SetInt(FatigueKey("layer"), 7);
    CPropertyContainer& prone = layers.CreateChild(FatigueKey("entry_2"));
    prone.SetInt(FatigueKey("layer"), 2);
    prone.SetFloat(FatigueKey("aim_start_stabilizing_time"), -1.0f);
    prone.SetFloat(FatigueKey("hold_breath_time"), -1.0f);
    CFatigue fatigue;
    fatigue.Load(container);
    return fatigue;
}
} // namespace NFatigueTest

using namespace NFatigueTest;

TEST(Fatigue, LoadReadsLayersByIndex)
{
    const CFatigue fatigue = MakeStandingFatigue();
    EXPECT_FLOAT_EQ(fatigue.GetHoldBreathCoolDownTime(), 10.0f);
    EXPECT_FLOAT_EQ(fatigue.GetLayer(0).holdBreathTime, 4.0f);
    // No entry names layer 1, as entry_1 asks for 7, so its hold time is still zero.
    EXPECT_FLOAT_EQ(fatigue.GetLayer(1).holdBreathTime, 0.0f);
    // Layer 2 was given -1 for both times; the stabilizing time is expected to become 1 and the
    // hold time 4000.
    EXPECT_FLOAT_EQ(fatigue.GetLayer(2).aimStartStabilizingTime, 1.0f);
    EXPECT_FLOAT_EQ(fatigue.GetLayer(2).holdBreathTime, 4000.0f);
}

TEST(Fatigue, BreathHoldPenalties)
{
    // A hold past its time ends by itself with the whole cool-down.
    CFatigue overrun = MakeStandingFatigue();
    ASSERT_TRUE(overrun.StartHoldBreath());
    // Five steps of 1 s pass the 4 s hold time without the player letting go. The full 10 s
    // expected below means that none of the cool-down has been spent by then.
    for (int i = 0; i < 5; ++i)
        overrun.Update(0, 1.0f, true, false);
    EXPECT_FALSE(overrun.IsHoldingBreath());
    EXPECT_FLOAT_EQ(overrun.GetPenaltyTimer(), 10.0f);
    EXPECT_FALSE(overrun.StartHoldBreath()) << "not again while the penalty runs";

    // Let go in the middle: half the cool-down, and the sway stays at least
    // the floor plus the penalty's share.
    CFatigue half = MakeStandingFatigue();
    half.StartHoldBreath();
    // 2 s is half of the 4 s hold time, which is where the half cool-down of 5 s comes from.
    half.Update(0, 2.0f, false, false);
    EXPECT_NEAR(half.GetSwayFactor(0), 1.0f - 0.1f, 1e-5f) << "the full gain mid-hold";
    // The zero step keeps the hold at exactly 2 s; only the last argument, now true, ends it.
    half.Update(0, 0.0f, false, true);
    EXPECT_FALSE(half.IsHoldingBreath());
    EXPECT_FLOAT_EQ(half.GetPenaltyTimer(), 5.0f);
    // Set to the layer's min_fatigue, so anything above 0.2 must come from the penalty: 5 of 10 s
    // left gives half of 1.0, in all 0.7.
    half.SetValue(0.2f);
    EXPECT_NEAR(half.GetSwayFactor(0), 0.2f + 0.5f * 1.0f, 1e-5f);
}

TEST(Fatigue, AimStartJumpsAndFades)
{
    CFatigue fatigue = MakeStandingFatigue();
    fatigue.Update(0, 0.0f, false, false);
    // The checks below compare against this value, so they measure only what aiming adds.
    const float resting = fatigue.GetSwayFactor(0);
    // The third argument going from false to true is the aim start; with a zero step, nothing has
    // faded yet.
    fatigue.Update(0, 0.0f, true, false);
    EXPECT_NEAR(fatigue.GetSwayFactor(0) - resting, 0.5f, 1e-5f) << "the whole increase at once";
    fatigue.Update(0, 1.5f, true, false);
    // 1.5 of the 2 s are gone, so a quarter remains; its square root is 0.5 and the added sway
    // 0.25. The root makes the fade slow at first and steep at the end.
    EXPECT_NEAR(fatigue.GetSwayFactor(0) - resting, 0.5f * std::sqrt(0.25f), 1e-5f);
    // Again a zero step, so the drop comes from the flag and not from time running out.
    fatigue.Update(0, 0.0f, false, false);
    EXPECT_NEAR(fatigue.GetSwayFactor(0), resting, 1e-5f) << "lowering the weapon ends it";
}

TEST(Fatigue, CampingWarningsLimitsAndExtends)
{
    CPropertyContainer camping;
    camping.SetFloat(FatigueKey("fatigue_warning_at"), 100.0f);
    camping.SetFloat(FatigueKey("fatigue_max"), 200.0f);
    camping.SetFloat(FatigueKey("fatigue_extend"), 50.0f);
    camping.SetFloat(FatigueKey("tiredness_warning_at"), 10.0f);
    CFatigue fatigue;
    fatigue.LoadCamping(camping);

    // The level must be passed, not just reached: 100 is silent, 101 warns, and 102 does not warn
    // again.
    EXPECT_FALSE(fatigue.AccumulateCamping(100.0f, 0.0f).fatigueWarning) << "exactly at the level";
    EXPECT_TRUE(fatigue.AccumulateCamping(1.0f, 0.0f).fatigueWarning);
    EXPECT_FALSE(fatigue.AccumulateCamping(1.0f, 0.0f).fatigueWarning) << "once";
    // Tiredness is the second argument and has its own warning level, 10, which 10.5 passes.
    EXPECT_TRUE(fatigue.AccumulateCamping(0.0f, 10.5f).tirednessWarning);
    // The fatigue so far is 102, and 98.5 more makes 200.5, just over the maximum of 200.
    EXPECT_TRUE(fatigue.AccumulateCamping(98.5f, 0.0f).limitReached);

    // Two extensions of 50 move the maximum from 200 to 300 and the warning from 100 to 200.
    fatigue.ExtendLimits();
    fatigue.ExtendLimits();
    EXPECT_FLOAT_EQ(fatigue.GetFatigueLimit(), 300.0f);
    EXPECT_FLOAT_EQ(fatigue.GetFatigueWarning(), 200.0f);
    // Adding nothing asks for the state again: the same 200.5 now lies under the raised limit.
    EXPECT_FALSE(fatigue.AccumulateCamping(0.0f, 0.0f).limitReached) << "the values stay";
    EXPECT_FLOAT_EQ(fatigue.GetCampingFatigue(), 200.5f);

    // Resting clears the fatigue and also takes back both extensions; only the running total keeps
    // its 200.5.
    fatigue.Rest();
    EXPECT_FLOAT_EQ(fatigue.GetCampingFatigue(), 0.0f);
    EXPECT_FLOAT_EQ(fatigue.GetFatigueLimit(), 200.0f);
    EXPECT_FLOAT_EQ(fatigue.GetTotalFatigueAdded(), 200.5f) << "never reset";
}
