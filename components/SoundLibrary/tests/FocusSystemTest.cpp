/*
 * Checks how the focus system turns settings and live controllers into a focus value per target
 * id. Each test builds a property container, passes it to Init, sets controllers directly or
 * through a director input, calls Update and then reads the result. Gains and focus values are
 * read after an Update because that is where controller values are gathered. The test must hold
 * the shared pointers to controllers it creates, since a released controller stops counting at the
 * next Update. Malformed settings are covered by checking both what was left out and the exact
 * diagnostic text.
 */
#include "SoundLibrary/FocusSystem.h"

#include "Base/PropertyContainer.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using namespace NSoundLibrary;

uint32_t FocusKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Targets as (id, rank) pairs.
CPropertyContainer FocusSettings(const std::vector<std::pair<int32_t, int32_t>>& targets)
{
    CPropertyContainer settings;
    CPropertyContainer& list = settings.CreateChild(FocusKey("focus_targets"));
    for (size_t i = 0; i < targets.size(); ++i)
    {
        // List entries use plain numbers starting at 1 as keys, while named properties go through
        // FocusKey.
        CPropertyContainer& entry = list.CreateChild(uint32_t(i + 1));
        entry.SetInt(FocusKey("id"), targets[i].first);
        entry.SetInt(FocusKey("rank"), targets[i].second);
    }
    return settings;
}

// A director with controller 0 on target 0 (attack 0, release 1 s) and one
// selector input whose gates at 0.5 and 0.8 both select controller 0.
void AddDirector(CPropertyContainer& settings)
{
    CPropertyContainer& director = settings.CreateChild(FocusKey("focus_director"));
    CPropertyContainer& desc = director.CreateChild(FocusKey("controllers")).CreateChild(1u);
    desc.SetInt(FocusKey("uid"), 0);
    desc.SetInt(FocusKey("focus_target_id"), 0);
    // No attack time is written, so the attack of 0 is what an absent setting gives; only the
    // release takes time.
    desc.SetFloat(FocusKey("release_time"), 1.0f);
    CPropertyContainer& input = director.CreateChild(FocusKey("inputs")).CreateChild(1u);
    input.SetInt(FocusKey("uid"), 0);
    input.SetInt(FocusKey("type_id"), 0);
    CPropertyContainer& gates = input.CreateChild(FocusKey("highpass_gates"));
    // Deliberately out of order, with one gate naming controller 7 although only one controller
    // exists. The selector must sort the first two and drop the third.
    const std::pair<float, int32_t> rows[] = {{0.8f, 0}, {0.5f, 0}, {0.9f, 7}};
    uint32_t key = 1;
    for (const auto& [cutOff, value] : rows)
    {
        CPropertyContainer& gate = gates.CreateChild(key++);
        gate.SetFloat(FocusKey("cut_off"), cutOff);
        gate.SetInt(FocusKey("value"), value);
    }
}

// Creates a controller that is at full value from the next Update, because its ramp takes no time.
// The caller has to keep the returned pointer for as long as the target should stay active; it is
// null when the target does not exist.
std::shared_ptr<CFocusController> FullController(CFocusSystem& system, int32_t target)
{
    std::shared_ptr<CFocusController> controller = system.CreateFocusController(target);
    if (controller)
        controller->SetTarget(1.0f, 0.0f);
    return controller;
}
} // namespace

TEST(FocusSystem, WithoutSettingsEveryIdAnswersTheDefaultFocus)
{
    // Init is deliberately not called: Update and the queries must work on an empty system,
    // including for negative and very large ids.
    CFocusSystem system;
    system.Update(0.1f);
    for (const int32_t id : {-1, 0, 3, 70000})
        EXPECT_FLOAT_EQ(system.GetFocusValue(id), 0.75f) << id;
    EXPECT_EQ(system.CreateFocusController(0), nullptr);
}

// Target 1 has rank 5 and is the high one, target 0 has rank 3. An inactive target below an active
// one drops to 0.675, which is 0.75 x 0.9, while an inactive target above an active one keeps the
// default 0.75. With both active, the lower one gets 0.75 instead of the 1.0 it has alone.
TEST(FocusSystem, ActiveTargetsTakeTheirShareInRankOrder)
{
    struct SCase
    {
        bool highActive;
        bool lowActive;
        float high;
        float low;
    };
    const SCase cases[] = {
        {false, false, 0.75f, 0.75f},
        {true, false, 1.0f, 0.675f},
        {false, true, 0.75f, 1.0f},
        {true, true, 1.0f, 0.75f},
    };
    for (const SCase& c : cases)
    {
        // A new system per case keeps controllers of one row from influencing the next.
        CFocusSystem system;
        system.Init(FocusSettings({{0, 3}, {1, 5}}));
        // Named locals, not temporaries: the controllers must still be alive when Update runs.
        const auto high = c.highActive ? FullController(system, 1) : nullptr;
        const auto low = c.lowActive ? FullController(system, 0) : nullptr;
        system.Update(0.016f);
        EXPECT_FLOAT_EQ(system.GetFocusValue(1), c.high) << c.highActive << c.lowActive;
        EXPECT_FLOAT_EQ(system.GetFocusValue(0), c.low) << c.highActive << c.lowActive;
    }
}

TEST(FocusSystem, TheDefaultFocusAndItsExaggerationComeFromTheSettings)
{
    CPropertyContainer settings = FocusSettings({{0, 5}, {1, 3}});
    settings.SetFloat(FocusKey("default_focus"), 0.5f);
    settings.SetFloat(FocusKey("default_focus_exaggeration"), 0.5f);
    CFocusSystem system;
    system.Init(settings);
    // No target has id 9, so the configured default is answered, even before the first Update.
    EXPECT_FLOAT_EQ(system.GetFocusValue(9), 0.5f);
    const auto top = FullController(system, 0);
    system.Update(0.016f);
    // Below the active top target: 0.5 x (1 x 0.5 x 0.9).
    EXPECT_FLOAT_EQ(system.GetFocusValue(1), 0.225f);
}

TEST(FocusSystem, ControllersSumToAtMostOneAndAreForgottenWhenReleased)
{
    CFocusSystem system;
    system.Init(FocusSettings({{0, 5}, {1, 3}}));
    auto first = system.CreateFocusController(0);
    auto second = system.CreateFocusController(0);
    first->SetTarget(0.6f, 0.0f);
    second->SetTarget(0.6f, 0.0f);
    system.Update(0.016f);
    // 0.6 + 0.6 would be 1.2; the target's gain is capped at 1.
    EXPECT_FLOAT_EQ(system.GetTarget(0)->gain, 1.0f);
    first.reset();
    second.reset();
    // The check for forgotten controllers comes after another Update, and target 1 must be back at
    // 0.75, not the 0.675 it would have below an active target.
    system.Update(0.016f);
    EXPECT_TRUE(system.GetTarget(0)->controllers.empty());
    EXPECT_FLOAT_EQ(system.GetFocusValue(0), 0.75f);
    EXPECT_FLOAT_EQ(system.GetFocusValue(1), 0.75f);
}

// Update samples the ramp first and advances it afterwards. With a one-second ramp and steps of
// 0.5 s the gain reads 0, then 0.5, and the final Update of zero length shows the 1.0 reached by
// the step before it.
TEST(FocusSystem, ARampStartedThisFrameCountsItsStartValue)
{
    CFocusSystem system;
    system.Init(FocusSettings({{0, 5}}));
    auto controller = system.CreateFocusController(0);
    controller->SetTarget(1.0f, 1.0f);
    system.Update(0.5f);
    EXPECT_FLOAT_EQ(system.GetTarget(0)->gain, 0.0f);
    system.Update(0.5f);
    EXPECT_FLOAT_EQ(system.GetTarget(0)->gain, 0.5f);
    system.Update(0.0f);
    EXPECT_FLOAT_EQ(system.GetTarget(0)->gain, 1.0f);
}

TEST(FocusSystem, RampShapes)
{
    struct SCase
    {
        int32_t shape;
        float time;
        float value;
    };
    // The ramp runs from 1 to 2 over one second. Halfway, shape 0 is linear (1.5), shape 1 starts
    // slowly (1 + 0.5 x 0.5 = 1.25) and shape 2 starts fast (2 - 0.5 x 0.5 = 1.75). The unknown
    // shape 9 gives the end value at once, and times before or after the ramp clamp to its ends.
    const SCase cases[] = {{0, 0.5f, 1.5f}, {1, 0.5f, 1.25f}, {2, 0.5f, 1.75f}, {9, 0.5f, 2.0f},
                           {0, -1.0f, 1.0f}, {1, 2.0f, 2.0f}};
    for (const SCase& c : cases)
    {
        const SFocusRamp ramp{c.shape, 1.0f, 1.0f, 2.0f};
        EXPECT_FLOAT_EQ(ramp.Evaluate(c.time), c.value) << c.shape << " at " << c.time;
    }
}

TEST(FocusSystem, TargetEntriesWithoutIdOrRankOrWithHugeIdsAreSkipped)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer settings = FocusSettings({{0, 5}, {-2, 1}, {70000, 1}, {3, 2}});
    // Key 9 is free because the helper used 1 to 4 for its entries. This one gets an id but no
    // rank.
    settings.GetChild(FocusKey("focus_targets")).CreateChild(9u).SetInt(FocusKey("id"), 1);
    CFocusSystem system;
    system.Init(settings);
    EXPECT_NE(system.GetTarget(0), nullptr);
    EXPECT_NE(system.GetTarget(3), nullptr);
    // Id 1 lies below the valid id 3, so a lookup inside the used range must also cope with an id
    // that has no target.
    EXPECT_EQ(system.GetTarget(1), nullptr) << "no rank";
    EXPECT_EQ(system.GetTarget(70000), nullptr);
    EXPECT_EQ(diagnostics.Count("CFocusSystem: focus target id 70000 is above 65535; left out\n"), 1u);
}

TEST(FocusSystem, ASelectorBelowEveryGateReleasesItsControllerAndMakesANewOneAbove)
{
    CPropertyContainer settings = FocusSettings({{0, 5}});
    AddDirector(settings);
    // Set up before Init, since the messages counted below are produced while the settings are
    // read.
    NTest::CDiagnostics diagnostics;
    CFocusSystem system;
    system.Init(settings);
    CFocusDirector* director = system.GetDirector();
    ASSERT_NE(director, nullptr);
    EXPECT_EQ(diagnostics.Count("CFocusDirector: gate at 0.90 names controller 7 of 1; left out\n"), 1u);
    // Type id 0 is expected to yield a selector; the cast gives null for another input type and
    // the assertion then ends the test.
    auto* selector = dynamic_cast<CFocusDirector::CControllerSelector*>(director->GetInput(0));
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->GetGates().size(), 2u);
    EXPECT_FLOAT_EQ(selector->GetGates()[0].cutOff, 0.5f);

    // 0.6 passes the gate at 0.5 but not the one at 0.8; 0.95 later passes both. Both gates name
    // controller 0, so moving between them must not restart it.
    director->SetInputValue(0, 0.6f);
    const std::shared_ptr<CFocusController> first = selector->GetActive();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(selector->GetActiveDesc(), 0);
    director->SetInputValue(0, 0.95f);
    EXPECT_EQ(selector->GetActive(), first) << "the same description keeps its controller";

    director->SetInputValue(0, 0.1f);
    EXPECT_EQ(selector->GetActive(), nullptr);
    EXPECT_EQ(selector->GetActiveDesc(), -1);
    // The released controller moves to the releasing slot and ramps down there: half of its
    // one-second release leaves 0.5.
    EXPECT_EQ(selector->GetReleasing(), first);
    system.Update(0.5f);
    EXPECT_FLOAT_EQ(first->GetValue(), 0.5f) << "released over a second";

    director->SetInputValue(0, 0.7f);
    ASSERT_NE(selector->GetActive(), nullptr);
    // The comparison is meaningful because first still holds the old controller, so the new one
    // cannot reuse its address.
    EXPECT_NE(selector->GetActive(), first);
    system.Update(0.016f);
    // The new controller has no attack, so the target is fully focused after one short Update
    // although the old one was still fading.
    EXPECT_FLOAT_EQ(system.GetFocusValue(0), 1.0f);
}

TEST(FocusSystem, DirectorEntriesWithoutASlotAreSkipped)
{
    CPropertyContainer settings = FocusSettings({{0, 5}});
    CPropertyContainer& director = settings.CreateChild(FocusKey("focus_director"));
    // This reference is used again after the sibling list is created, so the test relies on
    // CreateChild keeping earlier children in place.
    CPropertyContainer& controllers = director.CreateChild(FocusKey("controllers"));
    CPropertyContainer& inputs = director.CreateChild(FocusKey("inputs"));
    const int32_t uids[] = {-1, 2, 5};
    uint32_t key = 1;
    for (const int32_t uid : uids)
    {
        controllers.CreateChild(key).SetInt(FocusKey("uid"), uid);
        CPropertyContainer& input = inputs.CreateChild(key++);
        input.SetInt(FocusKey("uid"), uid);
        input.SetInt(FocusKey("type_id"), 0);
    }
    // A fourth controller without any uid. It raises the controller limit to 4 while the inputs
    // stay at 3, which is why the two messages for uid 5 name different limits.
    controllers.CreateChild(key).SetInt(FocusKey("focus_target_id"), 0);
    NTest::CDiagnostics diagnostics;
    CFocusSystem system;
    system.Init(settings);
    ASSERT_NE(system.GetDirector(), nullptr);
    // The number of slots follows the number of entries, not the number accepted, so skipped
    // entries leave empty slots behind.
    EXPECT_EQ(system.GetDirector()->GetControllerDescs().size(), 4u);
    EXPECT_EQ(system.GetDirector()->GetInputCount(), 3u);
    EXPECT_EQ(system.GetDirector()->GetInput(0), nullptr);
    EXPECT_EQ(system.GetDirector()->GetInput(1), nullptr);
    EXPECT_NE(system.GetDirector()->GetInput(2), nullptr);
    EXPECT_EQ(diagnostics.Count("CFocusDirector: controller uid 5 is not below 4; left out\n"), 1u);
    EXPECT_EQ(diagnostics.Count("CFocusDirector: input uid 5 is not below 3; left out\n"), 1u);
    // Counted twice: once for the entry with uid -1 and once for the entry without a uid, which
    // reads as -1 too.
    EXPECT_EQ(diagnostics.Count("CFocusDirector: controller uid -1 is not below 4; left out\n"), 2u)
        << diagnostics.Text();
    // There is no input 7; setting it must simply do nothing.
    system.GetDirector()->SetInputValue(7, 1.0f);
}
