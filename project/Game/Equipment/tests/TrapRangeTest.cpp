/*
 * Checks a clay range from the call to the score, and separately the ring targets and the message
 * formatter. A call event starts the house's delay timer, its Update throws the clays, weapon
 * events add shots while they fly, and a later Update scores the volley and posts a HUD message.
 * The fixture's helpers walk a house through those steps in that order, since shots sent before
 * the throw are not recorded and the score waits until the clays have ended.
 */
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/ClayPigeon.h"
#include "Game/Equipment/Item/ShootingRangeTarget.h"
#include "Game/Equipment/Item/TrapHouse.h"
#include "Game/Gui/MessageManager.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace NTrapRangeTest
{
uint32_t RangeTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A house whose clays are made here, without a world: they have no body,
// so each ends at its first update unless a projectile broke it first.
class CBenchTrapHouse final : public CTrapHouse
{
protected:
    // Replaces the step that would otherwise need a world, leaving the timing, shot counting and
    // scoring of the house as they are.
    std::shared_ptr<CClayPigeon> CreateClay() override { return std::make_shared<CClayPigeon>(); }
};

// One house with the events the range sends, the HUD messages it shows.
class TrapRangeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CEventSystem::SetInstance(&events);
        CMessageManager::SetInstance(&messages);
    }
    void TearDown() override
    {
        CMessageManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    void Load(bool isDouble)
    {
        CPropertyContainer node;
        node.SetInt(RangeTestKey("enabled_from_start"), 1);
        node.SetString(RangeTestKey("fire_event"), "trap_pull");
        node.SetFloat(RangeTestKey("delay"), 2.0f);
        node.SetInt(CTrapHouse::kDoubleKey, isDouble ? 1 : 0);
        // The assignment destroys any earlier house before the new one learns its event name, so a
        // test can load repeatedly, starting from a score of 0, and have one house answer
        // "trap_pull".
        house = std::make_unique<CBenchTrapHouse>();
        house->SetProperties(node);
    }
    void Call() { CSendEvent::SendMsg("trap_pull", "", nullptr); }
    void Fire()
    {
        // The record is a local and is gone once this returns, so the house has to copy what it
        // needs while the event is being sent.
        STrapShotRecord shot;
        shot.x = 1.5f;
        shot.fields[1] = 7;
        CSendEvent::SendMsg("_player_fire_weapon", "", &shot);
    }
    // A called volley with that many shots, of which the last `broken`
    // break clays; then the house scores it.
    void Volley(int shots, int broken)
    {
        Call();
        // Longer than the delay of 2 seconds, so a single update throws the clays.
        house->Update(2.5f);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with its
        // own checks.
        ASSERT_GT(house->GetClaysInFlight(), 0);
        for (int i = 0; i < shots; ++i)
            Fire();
        int left = broken;
        for (const std::shared_ptr<CClayPigeon>& clay : house->GetClays())
        {
            // Marks clays from the front of the list until the count is used up. The mark must
            // precede the clay's Update, which ends the clay and settles whether it was hit.
            if (left-- > 0)
                clay->MarkShot();
            clay->Update(0.016f);
        }
        // The clays have ended but are still listed; this update scores the volley and clears
        // them.
        house->Update(0.016f);
    }
    std::string LastText() const
    {
        CMessageManager::SMessage shown;
        return messages.GetCount() > 0 && messages.GetCurrent(shown) && !shown.texts.empty() ? shown.texts[0]
                                                                                             : std::string();
    }

    CEventSystem events;
    CMessageManager messages;
    // Declared last so that it is destroyed before the event system and the messages.
    std::unique_ptr<CBenchTrapHouse> house;
};
} // namespace NTrapRangeTest

using namespace NTrapRangeTest;

TEST(TrapFormatTest, TakesOnlyDecimalAndTextConversionsWithinTheArguments)
{
    const int32_t values[] = {12, 75};
    struct SCase
    {
        const char* format;
        const char* expected;
    };
    // Integers are accepted for %s as well as %d, and %% gives one percent sign. A conversion with
    // no argument left, an unsupported one such as %n, and a lone % at the end are copied out
    // unchanged.
    const SCase cases[] = {
        {"Score %d of %d", "Score 12 of 75"},
        {"%s/%s 100%%", "12/75 100%"},
        {"%d %d %d", "12 75 %d"},
        {"%n%x%p %.999f%", "%n%x%p %.999f%"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(FormatChecked(c.format, values), c.expected) << c.format;
}

TEST_F(TrapRangeTest, TwoCallsThrowOneVolleyTimedFromTheSecond)
{
    Load(false);
    Call();
    house->Update(1.5f);
    // Half a second was left on the first call; this one sets the timer back to the full 2
    // seconds.
    Call();
    house->Update(1.0f);
    // By now 2.5 seconds have passed since the first call but 1 second since the second, so
    // nothing has been thrown.
    EXPECT_EQ(house->GetVolleys(), 0);
    house->Update(1.0f);
    EXPECT_EQ(house->GetVolleys(), 1);
    EXPECT_EQ(house->GetClaysInFlight(), 1);
    EXPECT_TRUE(house->IsAwaitingResult());
}

TEST_F(TrapRangeTest, ShotsCountOnlyWhileAClayFlies)
{
    Load(false);
    Fire();
    EXPECT_TRUE(house->GetShots().empty());
    Call();
    house->Update(2.5f);
    Fire();
    ASSERT_EQ(house->GetShots().size(), 1u);
    const std::shared_ptr<CClayPigeon> clay = house->GetClays().front();
    clay->MarkShot();
    clay->Update(0.016f);
    // The report arrives through the clay's own Update; the house has not been updated since the
    // throw.
    ASSERT_EQ(house->GetLastReports().size(), 1u);
    EXPECT_EQ(house->GetLastReports()[0].hit, 1);
    // The fraction is dropped, 1.5 becoming 1, while the distance keeps it as 150 centimetres.
    EXPECT_EQ(house->GetLastReports()[0].x, 1);
    EXPECT_EQ(house->GetLastReports()[0].fields[1], 7);
    EXPECT_EQ(house->GetLastReports()[0].distanceCms, 150);
}

TEST_F(TrapRangeTest, VolleysScoreByShotsAndBrokenClays)
{
    struct SCase
    {
        bool isDouble;
        int shots;
        int broken;
        int points;
        const char* text;
    };
    // A single broken clay earns 3 points with one shot, 2 with two and 0 with three. A double
    // earns 5 for both clays and 2 for one within two shots. The text follows the broken clays
    // alone, so three shots that break both still show the double text with 0 points.
    const SCase cases[] = {
        {false, 1, 1, 3, "[tvk_trapshooting_hit]"},   {false, 2, 1, 2, "[tvk_trapshooting_hit]"},
        {false, 3, 1, 0, "[tvk_trapshooting_hit]"},   {false, 1, 0, 0, "[tvk_trapshooting_miss]"},
        {true, 2, 2, 5, "[tvk_trapshooting_double]"}, {true, 2, 1, 2, "[tvk_trapshooting_hit]"},
        {true, 3, 2, 0, "[tvk_trapshooting_double]"}, {true, 2, 0, 0, "[tvk_trapshooting_miss]"},
    };
    for (const SCase& c : cases)
    {
        // Without this LastText could return the message of an earlier case.
        messages.Clear();
        Load(c.isDouble);
        Volley(c.shots, c.broken);
        EXPECT_EQ(house->GetScore(), c.points) << c.isDouble << c.shots << c.broken;
        EXPECT_EQ(LastText(), c.text) << c.isDouble << c.shots << c.broken;
        EXPECT_FALSE(house->IsAwaitingResult());
        EXPECT_TRUE(house->GetShots().empty());
    }
}

TEST_F(TrapRangeTest, TheTwentyFifthVolleyEndsTheRoundAndTheNextThrowStartsOne)
{
    Load(false);
    for (int i = 0; i < 25; ++i)
    {
        messages.Clear();
        Volley(1, 1);
    }
    EXPECT_EQ(house->GetVolleys(), 25);
    // 25 volleys at 3 points each. The totals stay readable after the round has ended and are
    // reset by the next throw, not by the end itself.
    EXPECT_EQ(house->GetScore(), 75);
    CMessageManager::SMessage shown;
    ASSERT_TRUE(messages.GetCurrent(shown));
    EXPECT_EQ(shown.type, 6);
    EXPECT_EQ(shown.texts.at(0), "[tvk_trapshooting_roundend]");
    Call();
    house->Update(2.5f);
    EXPECT_EQ(house->GetVolleys(), 1);
    EXPECT_EQ(house->GetScore(), 0);
}

TEST_F(TrapRangeTest, AClayWithoutABodyEndsAsAMissAndItsVolleyIsScored)
{
    Load(false);
    Call();
    house->Update(2.5f);
    Fire();
    const std::shared_ptr<CClayPigeon> clay = house->GetClays().front();
    // False tells the caller that the clay is finished; with no hit marked it counts as a miss.
    EXPECT_FALSE(clay->Update(0.016f));
    EXPECT_TRUE(clay->HasEnded());
    EXPECT_EQ(house->GetClaysInFlight(), 0);
    house->Update(0.016f);
    EXPECT_FALSE(house->IsAwaitingResult());
    EXPECT_TRUE(house->GetClays().empty());
    EXPECT_EQ(LastText(), "[tvk_trapshooting_miss]");
    // A call is heard again.
    Call();
    EXPECT_GT(house->GetThrowTimer(), 0.0f);
}

TEST_F(TrapRangeTest, RingTargetsScoreTheRingHitInsideARange)
{
    auto load = [](CShootingRangeTarget& target, std::vector<std::pair<float, int32_t>> rings) {
        CPropertyContainer node;
        CMatrix4f world;
        world.SetTranslation(CVector3f(0.0f, 1.0f, -20.0f));
        node.SetMatrix(RangeTestKey("world"), world);
        node.SetString(CShootingRangeTarget::kDisplayNameKey, "Camp");
        for (size_t i = 0; i < rings.size(); ++i)
        {
            // Ring keys carry their index from 0, and each radius is the width of that ring, not
            // its distance from the centre.
            node.SetFloat(RangeTestKey(("target_radius" + std::to_string(i)).c_str()), rings[i].first);
            node.SetInt(RangeTestKey(("target_points" + std::to_string(i)).c_str()), rings[i].second);
        }
        target.SetProperties(node);
    };
    CShootingRangeTarget empty;
    // A first width of 0 leaves the target without rings, even though a valid one follows.
    load(empty, {{0.0f, 10}, {0.5f, 5}});
    EXPECT_TRUE(empty.GetRings().empty());
    CShootingRangeTarget target;
    load(target, {{0.1f, 10}, {0.15f, 5}, {0.25f, 1}});
    ASSERT_EQ(target.GetRings().size(), 3u);

    // The plane's depth does not count, only the distance across the face.
    EXPECT_TRUE(CShootingRangeTarget::ScoreImpact(CVector3f(0.2f, 1.0f, -20.05f), true));
    // The widths 0.1, 0.15 and 0.25 put the ring edges at 0.1, 0.25 and 0.5. An impact 0.2 from
    // the centre lies in the second ring, worth 5.
    EXPECT_EQ(LastText(), "Camp - [tvk_trapshooting_points]: 5");
    messages.Clear();
    // Just past the outer edge at 0.5: the message shows 0 points and no target name.
    EXPECT_FALSE(CShootingRangeTarget::ScoreImpact(CVector3f(0.51f, 1.0f, -20.0f), true));
    EXPECT_EQ(LastText(), "[tvk_trapshooting_points]: 0");
    messages.Clear();
    // A dead-centre impact, yet with the second argument false it neither scores nor posts a
    // message.
    EXPECT_FALSE(CShootingRangeTarget::ScoreImpact(CVector3f(0.0f, 1.0f, -20.0f), false));
    EXPECT_EQ(messages.GetCount(), 0u);
    ASSERT_EQ(target.RingAt(CVector3f(0.05f, 1.0f, -20.0f)), &target.GetRings()[0]);
    ASSERT_EQ(target.RingAt(CVector3f(0.2f, 1.0f, -20.0f)), &target.GetRings()[1]);
    EXPECT_EQ(target.RingAt(CVector3f(0.51f, 1.0f, -20.0f)), nullptr);

    // Debug drawing: one closed circle per ring edge, at the running sum of
    // the widths, in the face's plane.
    NGraphicsEngine::IRenderEngine engine;
    NGraphicsEngine::PrimitiveRendererImpl renderer(engine);
    target.DebugRender(nullptr);
    const auto lines = renderer.GetVertices(NGraphicsEngine::PrimitiveRendererImpl::E_LINES);
    ASSERT_FALSE(lines.empty());
    std::set<int> radii;
    for (const auto& v : lines)
    {
        EXPECT_FLOAT_EQ(v.position[2], -20.0f);
        // Measured from the face's centre at height 1 and rounded to whole centimetres, so small
        // float errors do not add extra radii to the set.
        radii.insert(int(std::lround(std::hypot(v.position[0], v.position[1] - 1.0f) * 100.0f)));
    }
    EXPECT_EQ(radii, (std::set<int>{10, 25, 50}));
    EXPECT_EQ(lines.size() % 3, 0u) << "as many segments for each ring";
}
