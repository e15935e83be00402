// The player's own rules without a world: the reserve outline, the aim zoom,
// the look target, the start transforms and the per-frame gate.
#include "Game/Player/Player.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Player/AimWobble.h"
#include "Game/Player/ReserveObject.h"
#include "Game/World/Physics/Damageable.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/GraphicsEngine.h"
#include "SoundLibrary/FocusSystem.h"
#include "SoundLibrary/SoundModule.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationManager.h"
#include "TestSupport/Diagnostics.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace NPlayerTest
{
// Radians in one degree: multiply to get radians, divide to get degrees.
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// A reserve object configured from a float list and a world offset.
std::unique_ptr<CReserveObject> MakeReserve(int32_t id, const std::vector<float>& points, const CVector3f& at)
{
    // Goes through SetProperties, so the outline is parsed and moved by the world matrix just as
    // configured data would be. Tests that look a reserve up by its id hold the returned pointer
    // while they ask.
    CPropertyContainer node;
    CPropertyValue list;
    list.SetFloatList(points);
    node.SetValue(CReserveObject::kBoundaryKey, list);
    node.SetInt(CPropertyContainer::MakeKey("reserve"), id);
    CMatrix4f world;
    world.SetTranslation(at);
    node.SetMatrix(CPropertyContainer::MakeKey("world"), world);
    auto reserve = std::make_unique<CReserveObject>();
    reserve->SetProperties(node);
    return reserve;
}

// Four corners of a square of half side h around the origin.
std::vector<float> Square(float h)
{
    // Each corner takes four floats, with x first and z third, so the list has 16 values. The
    // first corner is not repeated, because SetProperties closes the outline itself.
    return {-h, 0.0f, -h, 0.5f, h, 0.0f, -h, 0.5f, h, 0.0f, h, 0.5f, -h, 0.0f, h, 0.5f};
}
} // namespace NPlayerTest

using namespace NPlayerTest;

TEST(ReserveObject, PointInPolygonEdges)
{
    // The polygon is closed by repeating its first vertex. Its long side is the line x + z = 10,
    // so (1, 1) with sum 2 lies inside and (6, 6) with sum 12 lies outside.
    const std::vector<CVector3f> triangle = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, 0, 0}};
    struct SCase
    {
        float x, z;
        bool inside;
    };
    const SCase cases[] = {
        {1.0f, 1.0f, true},
        {6.0f, 6.0f, false},
        {-1.0f, 5.0f, false},
        // Level with the vertex at z 0: the edges above count, the lower
        // bound being exclusive, so the bottom edge is not entered.
        {5.0f, 0.0f, false},
        // Level with the top vertex (z 10): the upper bound is inclusive.
        {-1.0f, 10.0f, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(PointInPolygon(triangle, CVector3f(c.x, 0.0f, c.z)), c.inside) << c.x << "," << c.z;
    // Two points enclose no area, so even a point lying exactly on the segment between them is
    // outside.
    const std::vector<CVector3f> two = {{0, 0, 0}, {10, 0, 10}};
    EXPECT_FALSE(PointInPolygon(two, CVector3f(5.0f, 0.0f, 5.0f)));
}

TEST(ReserveObject, BoundaryFromPropertiesAndFirstIdWins)
{
    // The square covers x from 90 to 110 and z from -10 to 10, so its first corner lands at -10 +
    // 100 = 90.
    const auto first = MakeReserve(7, Square(10.0f), CVector3f(100.0f, 0.0f, 0.0f));
    ASSERT_EQ(first->GetBoundary().size(), 5u) << "closed by the first point";
    EXPECT_EQ(first->GetBoundary().back(), first->GetBoundary().front());
    EXPECT_FLOAT_EQ(first->GetBoundary().front().x, 90.0f);
    // This larger square has the same id and contains both points asked about below. The origin
    // lies in this one alone, so a false answer there proves that the earlier object was used. Id
    // 8 belongs to no reserve and gives false as well.
    const auto second = MakeReserve(7, Square(500.0f), CVector3f(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(IsInsideReserve(7, CVector3f(100.0f, 0.0f, 5.0f)));
    EXPECT_FALSE(IsInsideReserve(7, CVector3f(0.0f, 0.0f, 0.0f))) << "the first of the id decides";
    EXPECT_FALSE(IsInsideReserve(8, CVector3f(100.0f, 0.0f, 5.0f)));

    std::vector<float> short12 = Square(10.0f);
    // Twelve floats are three whole corners, which is too few, and the outline stays empty.
    short12.resize(12);
    EXPECT_TRUE(MakeReserve(9, short12, CVector3f())->GetBoundary().empty());
    std::vector<float> odd = Square(10.0f);
    // Seventeen floats do not divide into groups of four. The whole list is refused, rather than
    // the first four corners being kept.
    odd.push_back(1.0f);
    EXPECT_TRUE(MakeReserve(9, odd, CVector3f())->GetBoundary().empty());
}

TEST(Player, ReserveStartsStopAtTheFirstGap)
{
    CPropertyContainer root;
    CPropertyContainer& first = root.CreateChild(CPropertyContainer::MakeKey("reserve_0"));
    first.SetVec3(CPropertyContainer::MakeKey("pos"), CVector3f(5.0f, 2.0f, -3.0f));
    // With no "reserve_1" the numbering has a gap, so this child is not reached and one start is
    // loaded instead of two.
    root.CreateChild(CPropertyContainer::MakeKey("reserve_2"));
    CPlayer player;
    player.LoadReserveStarts(root);
    ASSERT_EQ(player.GetReserveStarts().size(), 1u);
    const CMatrix4f& start = player.GetReserveStarts().front();
    EXPECT_EQ(start.GetTranslation(), CVector3f(5.0f, 2.0f, -3.0f));
    // Without "dir" it faces +z: the forward is the negated z axis.
    const CVector3f forward = start.GetRow(2) * -1.0f;
    EXPECT_NEAR(forward.z, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.x, 0.0f, 1e-5f);

    // Facing +x puts the z axis at -x, since the forward is the negated third row.
    const CMatrix4f east = CPlayer::MakeStartTransform(CVector3f(1.0f, 0.0f, 0.0f), CVector3f());
    EXPECT_NEAR(east.GetRow(2).x, -1.0f, 1e-5f) << "faces along its direction";
}

// Inputs 0 and 1 of the root's focus director, each gated at 0.5 onto a
// controller of target 0, stand at 1.0; one player frame rests them at zero
// and both selectors let their controllers go.
TEST(Player, EachFrameRestsTheFocusDirectorsFirstTwoInputs)
{
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    ASSERT_NE(root, nullptr);
    NSoundLibrary::CFocusSystem& focus = root->GetFocusSystem();
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer settings;
    CPropertyContainer& target = settings.CreateChild(key("focus_targets")).CreateChild(1u);
    target.SetInt(key("id"), 0);
    target.SetInt(key("rank"), 0);
    CPropertyContainer& director = settings.CreateChild(key("focus_director"));
    CPropertyContainer& desc = director.CreateChild(key("controllers")).CreateChild(1u);
    desc.SetInt(key("uid"), 0);
    desc.SetInt(key("focus_target_id"), 0);
    // A release time of one second is far longer than the 0.02 s frame below, so the controller is
    // still fading when the test looks at it.
    desc.SetFloat(key("release_time"), 1.0f);
    CPropertyContainer& inputs = director.CreateChild(key("inputs"));
    for (int32_t uid : {0, 1})
    {
        // Child keys begin at 1 while the uids begin at 0, hence the added one.
        CPropertyContainer& input = inputs.CreateChild(uint32_t(uid + 1));
        input.SetInt(key("uid"), uid);
        input.SetInt(key("type_id"), 0);
        CPropertyContainer& gate = input.CreateChild(key("highpass_gates")).CreateChild(1u);
        // An input of 1.0 is above the 0.5 cut-off and selects controller 0. An input of 0 falls
        // below it, which releases that controller.
        gate.SetFloat(key("cut_off"), 0.5f);
        gate.SetInt(key("value"), 0);
    }
    focus.Init(settings);
    NSoundLibrary::CFocusDirector* focusDirector = focus.GetDirector();
    ASSERT_NE(focusDirector, nullptr);
    ASSERT_EQ(focusDirector->GetInputCount(), 2u);
    // Nothing checks this cast. It holds for inputs built as controller selectors, so a change to
    // the input type configured above must be matched here.
    const auto selector = [&](size_t index) {
        return static_cast<NSoundLibrary::CFocusDirector::CControllerSelector*>(focusDirector->GetInput(index));
    };
    for (int32_t index : {0, 1})
    {
        focusDirector->SetInputValue(index, 1.0f);
        // Both selectors must hold a controller before the frame runs, otherwise finding none
        // afterwards would prove nothing.
        ASSERT_NE(selector(size_t(index))->GetActive(), nullptr) << index;
    }

    CPlayer player; // updates from the start
    player.UpdateFrame(0.02f);
    for (size_t index : {size_t(0), size_t(1)})
    {
        EXPECT_EQ(focusDirector->GetInput(index)->value, 0.0f) << index;
        EXPECT_EQ(selector(index)->GetActive(), nullptr) << index;
        EXPECT_EQ(selector(index)->GetActiveDesc(), -1) << index;
        EXPECT_NE(selector(index)->GetReleasing(), nullptr) << "fading out, " << index;
    }
    // The root outlives the test: its targets and director go empty again.
    CPropertyContainer empty;
    empty.CreateChild(key("focus_targets"));
    empty.CreateChild(key("focus_director"));
    focus.Init(empty);
}

// The sense scale's remaining time shows whether a frame ran. After SetEnabled(true) a one-second
// frame leaves it at 3.0, and after SetEnabled(false) the same frame takes it to 2.0.
TEST(Player, DisabledUpdateDoesNothing)
{
    CPlayer player;
    player.SetSenseScale({2, 0.5f, 1.0f});
    // The entry is matched by its first field, 2, so the remaining time is replaced by 3.0 and no
    // second entry is added.
    player.SetSenseScale({2, 0.5f, 3.0f});
    ASSERT_EQ(player.GetSenseScales().size(), 1u) << "the same kind takes the new time";
    player.SetEnabled(true);
    player.UpdateFrame(1.0f);
    EXPECT_FLOAT_EQ(player.GetSenseScales().front().remaining, 3.0f);
    player.SetEnabled(false);
    player.UpdateFrame(1.0f);
    EXPECT_FLOAT_EQ(player.GetSenseScales().front().remaining, 2.0f);
    // The step equals the time left, and an entry that reaches exactly zero is removed.
    player.UpdateFrame(2.0f);
    EXPECT_TRUE(player.GetSenseScales().empty());
}

// The player's frame pushes the grass aside at its feet; once animals have
// filled the frame's five points its own is refused.
TEST(Player, AFrameInTheGrassBendsItAtThePlayersFeet)
{
    CVegetationManager vegetation;
    NGraphicsEngine::CreateGrassRenderBlockType(4, 16);
    // The bend points are kept by the low bit of the graphics frame counter. It is read once here,
    // so the counter must not advance while the test runs.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    // Points left by an earlier test would spoil the count of 1 expected below.
    ClearGrassBenders(parity);
    CPlayer player;
    auto character = std::make_shared<CCharacter>();
    player.SetHumanCharacter(character);
    CMatrix4f at;
    at.SetTranslation(CVector3f(12.0f, 3.0f, -4.0f));
    character->GetBase().SetWorldTransform(at);

    player.UpdateFrame(0.02f);
    // An entry holds x, z and the radius. The height 3.0 is dropped, so the second value is -4.
    float entries[5][3];
    ASSERT_EQ(GetGrassBenders(parity, entries), 1);
    EXPECT_FLOAT_EQ(entries[0][0], 12.0f);
    EXPECT_FLOAT_EQ(entries[0][1], -4.0f);
    EXPECT_FLOAT_EQ(entries[0][2], 0.6f);

    // The five slots are filled with points at x from 0 to 4. Finding x = 4 in the last slot
    // afterwards shows that the player's point at x = 12 replaced none of them.
    ClearGrassBenders(parity);
    for (int i = 0; i < 5; ++i)
        AddGrassBender(CVector3f(float(i), 0.0f, 0.0f), 1.0f);
    player.UpdateFrame(0.02f);
    EXPECT_EQ(GetGrassBenders(parity, entries), 5);
    EXPECT_EQ(entries[4][0], 4.0f);
    // Steps count the attempts and bends added count those accepted: two frames tried, and the
    // second was refused.
    EXPECT_EQ(player.GetGrassBendSteps(), 2);
    EXPECT_EQ(player.GetGrassBendsAdded(), 1);

    // Without grass nothing is asked for.
    vegetation.grass = false;
    // The attempt count stays at 2, so the grass check comes before the point is offered.
    player.UpdateFrame(0.02f);
    EXPECT_EQ(player.GetGrassBendSteps(), 2);
    ClearGrassBenders(parity);
    player.SetHumanCharacter(nullptr);
    NGraphicsEngine::DestroyGrassRenderBlockType();
}

// A teleport has the vegetation rebuild its rings around the new place at
// once, with or without a character.
TEST(Player, ATeleportAsksForWholeVegetationRings)
{
    CVegetationManager vegetation;
    CPlayer player;
    // The case without a character runs first because both passes share one player, which keeps
    // the character once it is set.
    for (const bool withCharacter : {false, true})
    {
        if (withCharacter)
            player.SetHumanCharacter(std::make_shared<CCharacter>());
        // Cleared on each pass, or the request from the first teleport would satisfy the second
        // check.
        vegetation.resetRequest = false;
        CMatrix4f there;
        there.SetTranslation(CVector3f(100.0f, 0.0f, 50.0f));
        player.Teleport(there, 0, nullptr);
        EXPECT_TRUE(vegetation.resetRequest) << withCharacter;
    }
    player.SetHumanCharacter(nullptr);
}

TEST(Player, ReenteringTheReserveResetsTheTimer)
{
    // UpdateReserveBoundary is given no id, and a new player is checked against reserve 0. This
    // one spans -50 to 50, so x = 100 is outside.
    const auto reserve = MakeReserve(0, Square(50.0f), CVector3f());
    NTest::CDiagnostics diagnostics;
    CPlayer player;
    const float limit = player.GetOutsideReserveTimer();
    // A single step stops one second short of the limit, so the time is counted but no rest is
    // forced.
    player.UpdateReserveBoundary(CVector3f(100.0f, 0.0f, 0.0f), limit - 1.0f);
    EXPECT_FLOAT_EQ(player.GetOutsideReserveElapsed(), limit - 1.0f);
    EXPECT_EQ(player.GetRestReason(), -1);
    // One update inside drops the elapsed time to zero at once; it does not run down gradually.
    player.UpdateReserveBoundary(CVector3f(0.0f, 0.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(player.GetOutsideReserveElapsed(), 0.0f);
    player.UpdateReserveBoundary(CVector3f(100.0f, 0.0f, 0.0f), limit);
    EXPECT_EQ(player.GetRestReason(), 1) << "out for the whole time";
}

TEST(Player, AimZoomTakesAThirdOfASecond)
{
    EXPECT_NEAR(CPlayer::FovOfZoom(1.0f) / kDegree, 65.0f, 0.01f);
    // The zoom divides the tangent of the half angle: 2 x atan(tan(32.5) / 1.5) is about 46.0
    // degrees. Dividing the angle itself would give 43.3, outside the tolerance.
    EXPECT_NEAR(CPlayer::FovOfZoom(1.5f) / kDegree, 46.0f, 0.5f);
    CPlayer player;
    SAimZoomItem item;
    // The item's own zoom of 4 is not where the transition ends; the aim zoom stops at 1.5.
    item.zoom = 4.0f;
    item.aiming = true;
    // This call starts the transition, but its 0.1 s is not counted. With it, the nine steps below
    // would come to 0.4 s and the zoom would already be finished.
    player.UpdateAimZoom(0.1f, &item);
    EXPECT_EQ(player.GetAimZoomState(), CPlayer::E_ZOOM_IN);
    const float step = 1.0f / 30.0f;
    for (int i = 0; i < 9; ++i)
        player.UpdateAimZoom(step, &item);
    EXPECT_EQ(player.GetAimZoomState(), CPlayer::E_ZOOM_IN);
    EXPECT_LT(player.GetAimZoom(), 1.5f);
    // Ten steps make exactly a third of a second, so the extra hundredth of a step keeps rounding
    // from leaving the zoom just short of its end.
    player.UpdateAimZoom(step * 1.01f, &item);
    EXPECT_EQ(player.GetAimZoomState(), CPlayer::E_ZOOM_ZOOMED);
    EXPECT_FLOAT_EQ(item.currentZoom, 1.5f);
    EXPECT_TRUE(item.scopeRender);
    item.aiming = false;
    // The scope picture goes off on the first frame after aiming stops, while the zoom itself is
    // still on its way back.
    player.UpdateAimZoom(step, &item);
    EXPECT_EQ(player.GetAimZoomState(), CPlayer::E_ZOOM_OUT);
    EXPECT_FALSE(item.scopeRender);
    // The limit of 60 steps, two seconds, makes a zoom that does not settle fail the checks below
    // instead of looping forever.
    for (int i = 0; i < 60 && player.GetAimZoomState() != CPlayer::E_ZOOM_IDLE; ++i)
        player.UpdateAimZoom(step, &item);
    EXPECT_EQ(player.GetAimZoomState(), CPlayer::E_ZOOM_IDLE);
    EXPECT_FLOAT_EQ(player.GetAimZoom(), 1.0f);
}

TEST(Player, LookTargetStaysInFront)
{
    // The head at the origin looks along -z.
    const CMatrix4f head;
    const float behind = 170.0f * kDegree;
    // The point lies one metre from the head in the horizontal plane and 170 degrees from its
    // forward direction. It has to be turned back to 120 degrees and moved out to 2.5 m, with its
    // height kept.
    const CVector3f point(std::sin(behind), 3.0f, -std::cos(behind));
    const CVector3f moved = CPlayer::ConstrainLookTarget(point, head);
    EXPECT_NEAR(moved.y, 3.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(moved.x, moved.z), 2.5f, 1e-4f);
    // Forward is -z, so the cosine of the angle is -z over the horizontal length. The sign is lost
    // in the arc cosine, which is why the side is checked separately through x.
    const float angle = std::acos(-moved.z / std::hypot(moved.x, moved.z)) / kDegree;
    EXPECT_NEAR(angle, 120.0f, 0.01f);
    EXPECT_GT(moved.x, 0.0f) << "on the point's side";

    // Straight ahead but closer than 2.5 m: the point is pushed further along -z, and its height
    // stays.
    const CVector3f near(0.0f, 1.0f, -1.0f);
    const CVector3f pushed = CPlayer::ConstrainLookTarget(near, head);
    EXPECT_NEAR(pushed.y, 1.0f, 1e-5f);
    EXPECT_LT(pushed.z, -1.0f);
    // About 6 degrees off the forward direction and 10 m away, so neither limit applies and the
    // point comes back exactly equal.
    const CVector3f far(1.0f, 0.0f, -10.0f);
    EXPECT_EQ(CPlayer::ConstrainLookTarget(far, head), far);
}

TEST(Player, AimInputSmoothing)
{
    CPlayer player;
    SCharacterMotion control;
    control.aimInput = CVector2f(1.0f, -2.0f);
    player.SmoothAimInput(control);
    // The newest sample weighs 4 of 16 and a new player has no earlier input, so 1 gives 0.25 and
    // -2 gives -0.5.
    EXPECT_FLOAT_EQ(control.smoothedAimInput.x, 4.0f / 16.0f);
    EXPECT_FLOAT_EQ(control.smoothedAimInput.y, -8.0f / 16.0f);
    control.aimInput = CVector2f(0.0f, 0.0f);
    player.SmoothAimInput(control);
    // The new sample is zero, so what remains is the old 1.0 at a weight of 1 in 16, or 0.0625.
    EXPECT_FLOAT_EQ(control.smoothedAimInput.x, 1.0f / 16.0f) << "the previous sample weighs 1";
}

TEST(ReserveObject, SampleOutlineTextCarriesTheBoundaryKey)
{
    // The sample world names the outline by this text.
    EXPECT_EQ(MakeKeyFromString("pnunpue"), CReserveObject::kBoundaryKey);
}

TEST(Player, FatigueScreenReasonsAndClock)
{
    struct SCase
    {
        float timeOfDay;
        bool overLimit;
        int32_t reason;
        float clockAfter;
    };
    // From 12:00 the rest moves the clock on by one hour to 13:00. The last case is under the
    // fatigue limit, so the late hour alone brings up the screen.
    const SCase cases[] = {
        {12.0f, true, CPlayer::E_REST_FATIGUE, 13.0f},
        // At 18:30 the hour on would pass the day's end: the next morning.
        {18.5f, true, CPlayer::E_REST_FATIGUE, CPlayer::kMorning},
        {19.5f, false, CPlayer::E_REST_LATE, CPlayer::kMorning},
    };
    for (const SCase& c : cases)
    {
        CWorldTime time;
        CWorldTime::SetInstance(&time);
        time.timeOfDay = c.timeOfDay;
        CPlayer player;
        CPropertyContainer camping;
        // With a limit of 10, the 11.0 passed below is over it and 0.0 is not.
        camping.SetFloat(CPropertyContainer::MakeKey("fatigue_max"), 10.0f);
        player.GetFatigue().LoadCamping(camping);
        player.UpdateCamping(c.overLimit ? 11.0f : 0.0f, 0.1f);
        EXPECT_EQ(player.GetRestReason(), c.reason) << c.timeOfDay;
        EXPECT_FLOAT_EQ(time.timeOfDay, c.clockAfter) << c.timeOfDay;
        // A reason is still pending, so a second update must not move the clock again.
        player.UpdateCamping(0.0f, 0.1f);
        EXPECT_FLOAT_EQ(time.timeOfDay, c.clockAfter) << "shown once until the player chooses";
        player.HideFatigueIcons();
        EXPECT_EQ(player.GetRestReason(), CPlayer::E_REST_NONE);
        // Hiding the icons raises the limit by 2500, from 10 to 2510, in the late case as well as
        // in the fatigue ones.
        EXPECT_FLOAT_EQ(player.GetFatigue().GetFatigueLimit(), 10.0f + 2500.0f);
    }
}

TEST(Player, OutsideReserveNoticesCountDown)
{
    const auto reserve = MakeReserve(0, Square(50.0f), CVector3f());
    NTest::CDiagnostics diagnostics;
    CMessageManager messages;
    CMessageManager::SetInstance(&messages);
    CPlayer player;
    // Ninety frames of a sixtieth make 1.5 s, which crosses two whole-second marks after the
    // opening notice.
    for (int frame = 0; frame < 90; ++frame)
        player.UpdateReserveBoundary(CVector3f(100.0f, 0.0f, 0.0f), 1.0f / 60.0f);
    // 20 s left at first, then 19 and 18 as the elapsed time passes 0 and 1 s.
    EXPECT_EQ(messages.GetCount(), 3u) << "one notice per whole second left, not one a frame";
    CMessageManager::SMessage shown;
    ASSERT_TRUE(messages.GetCurrent(shown));
    EXPECT_EQ(shown.type, 6) << "the centre notification";
    EXPECT_EQ(shown.texts.front(), "[tvk_outside_reserve_warning]");

    // Emptied so that the count below covers the sense scales alone.
    messages.Clear();
    // Both kinds have half a second left and end in the same one-second step, yet a single message
    // of type 5 results.
    player.SetSenseScale({2, 0.5f, 0.5f});
    player.SetSenseScale({1, 0.5f, 0.5f});
    player.UpdateSenseScales(1.0f);
    EXPECT_TRUE(player.GetSenseScales().empty());
    ASSERT_EQ(messages.GetCount(), 1u) << "only the scent eliminator says it ran out";
    ASSERT_TRUE(messages.GetCurrent(shown));
    EXPECT_EQ(shown.type, 5);
}

TEST(PlayerHealth, ResistanceAndDamageRatio)
{
    CPropertyContainer settings;
    settings.SetFloat(CPropertyContainer::MakeKey("health_max"), 100.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("resistance_max"), 5.0f);
    // Built with numbers other than those in the settings, so the 100s checked below can come only
    // from Load, which sets the maximum and refills the health.
    CDamageable character(50.0f, 10.0f);
    CPlayerHealth health;
    health.Load(settings, &character);
    ASSERT_FLOAT_EQ(character.GetMaxHealth(), 100.0f);
    ASSERT_FLOAT_EQ(character.GetHealth(), 100.0f);

    // Under the resistance: nothing reaches the character, the delay restarts.
    health.Update(30.0f, true);
    // The resistance of 5 absorbs the whole 3 and keeps 2. The return value is the damage that
    // gets through, here none.
    EXPECT_FLOAT_EQ(health.OnDamaged(3.0f, 0, false, &character), 0.0f);
    EXPECT_FLOAT_EQ(character.GetHealth(), 100.0f);
    EXPECT_FLOAT_EQ(health.GetResistance(), 2.0f);
    EXPECT_FLOAT_EQ(health.GetResistanceDelay(), 100.0f);

    // Quick hits: 1.0, 0.8, 0.6, then the 0.4 floor.
    const float expected[] = {10.0f, 8.0f, 6.0f, 4.0f, 4.0f};
    // The first 2 use up the remaining resistance, and the other 10 pass at the full factor. This
    // is hit 0, which is why the loop below sends no damage on its first pass.
    health.OnDamaged(2.0f + 10.0f, 0, false, &character);
    float before = 100.0f;
    for (size_t hit = 0; hit < std::size(expected); ++hit)
    {
        if (hit > 0)
            health.OnDamaged(10.0f, 0, false, &character);
        EXPECT_NEAR(before - character.GetHealth(), expected[hit], 1e-4f) << hit;
        before = character.GetHealth();
    }
    // The load adds up what reached the character: 10 + 8 + 6 + 4 + 4 = 32, which leaves the
    // health at 68.
    EXPECT_FLOAT_EQ(health.GetDamageLoad(), 32.0f);

    // A boost without an amount gives a tenth of the maximum.
    CPlayerHealth::Boost(character, nullptr);
    EXPECT_FLOAT_EQ(character.GetHealth(), before + 10.0f);
    const float ten = 1000.0f;
    CPlayerHealth::Boost(character, &ten);
    EXPECT_FLOAT_EQ(character.GetHealth(), 100.0f) << "capped at the maximum";
}

// The profile's skills come back capped at each entry's maximum, the animal
// rows keyed by their index; without a profile every skill is 0.
TEST(PlayerSkills, ResetTakesTheProfileCappedAndZeroWithoutOne)
{
    using S = CPlayerSkills;
    S skills;
    // The fields are skill, minimum, maximum, name and type key. Here the skill is 7 in the range
    // 2 to 10, for type 3.
    skills.EditRow(S::E_WEAPON) = {{7, 2, 10, "", 3}};
    // The type keys start at -1, so the later check for key 1 on the second entry shows that Reset
    // assigned it.
    skills.EditRow(S::E_TRACKING) = {{5, 0, 4, "a", -1}, {5, 0, 4, "b", -1}};
    skills.EditRow(S::E_SPOTTING) = {{5, 0, 4, "a", -1}};
    skills.Reset([](int32_t row, int32_t type) { return row == S::E_WEAPON ? (type == 3 ? 50 : 0) : type + 1; });
    EXPECT_EQ(skills.GetRow(S::E_WEAPON)[0].skill, 10);
    EXPECT_EQ(skills.GetRow(S::E_TRACKING)[0].skill, 1);
    EXPECT_EQ(skills.GetRow(S::E_TRACKING)[1].typeKey, 1);
    EXPECT_EQ(skills.GetRow(S::E_TRACKING)[1].skill, 2);
    EXPECT_EQ(skills.GetRow(S::E_SPOTTING)[0].skill, 1);
    // Zero is written as it stands, even for the weapon entry whose minimum is 2.
    skills.Reset();
    for (int32_t row : {S::E_WEAPON, S::E_TRACKING, S::E_SPOTTING})
        for (const S::SEntry& entry : skills.GetRow(row))
            EXPECT_EQ(entry.skill, 0) << row;
}

// The spotting settings of the skills file: the range is kept squared, the
// screen share as it stands, and the rate follows the success settings.
TEST(PlayerSkills, SpottingSettingsGiveRangeShareAndRate)
{
    using S = CPlayerSkills;
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer file;
    CPropertyContainer& settings = file.CreateChild(key("spotting_settings"));
    settings.SetFloat(key("spotting_counter_distance"), 250.0f);
    settings.SetFloat(key("screen_coverage_percentage_threshold"), 0.05f);
    settings.SetFloat(key("spotting_success_time"), 4.0f);
    settings.SetFloat(key("spotting_success_multiplier"), 2.0f);
    S skills;
    EXPECT_FLOAT_EQ(skills.spottingDistanceSquared, 0.0f) << "no range before a file";
    skills.Load(file);
    // 250 x 250 = 62500, so a caller has to compare it with a squared distance.
    EXPECT_FLOAT_EQ(skills.spottingDistanceSquared, 62500.0f);
    EXPECT_FLOAT_EQ(skills.screenCoverageThreshold, 0.05f);
    skills.EditRow(S::E_SPOTTING) = {{1, 0, 5, "deer", 0}};
    // Skill 1 of 0..5: 1 / (4 - 0.2 x 2).
    EXPECT_NEAR(skills.GetSpottingRate(0), 1.0f / 3.6f, 1e-6f);
    EXPECT_FLOAT_EQ(skills.GetSpottingRate(1), 0.0f) << "a type without an entry";
}

// A range given upside down is put in order and the skill capped at its top;
// the fraction divides by the range without taking the minimum off.
TEST(PlayerSkills, WeaponEntriesAndTheirFractions)
{
    using S = CPlayerSkills;
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer file;
    CPropertyContainer& weapons = file.CreateChild(key("weapon_skills"));
    const struct
    {
        int32_t type, skill, min, max;
    } entries[] = {{7, 8, 10, 5}, {8, 2, 4, 10}, {9, 30, 0, 20}};
    for (const auto& e : entries)
    {
        // The child's name merely keeps the entries apart; the "type" value is what the lookups
        // match.
        CPropertyContainer& entry = weapons.CreateChild(key(("w" + std::to_string(e.type)).c_str()));
        entry.SetInt(key("type"), e.type);
        entry.SetInt(key("skill"), e.skill);
        entry.SetInt(key("min_skill"), e.min);
        entry.SetInt(key("max_skill"), e.max);
    }
    S skills;
    skills.Load(file);
    ASSERT_EQ(skills.GetRow(S::E_WEAPON).size(), 3u);
    // Searches by type because the test relies on no particular row order. A type that is not
    // found gives a default entry.
    const auto entryOf = [&skills](int32_t type) {
        for (const S::SEntry& entry : skills.GetRow(S::E_WEAPON))
            if (entry.typeKey == type)
                return entry;
        return S::SEntry();
    };
    const S::SEntry swapped = entryOf(7);
    EXPECT_EQ(swapped.minSkill, 5);
    EXPECT_EQ(swapped.maxSkill, 10);
    EXPECT_EQ(swapped.skill, 8);
    EXPECT_EQ(entryOf(9).skill, 20) << "capped at the maximum";
    const struct
    {
        int32_t type;
        bool allow;
        float fraction;
    } cases[] = {{7, false, 1.6f}, {8, false, -1.0f}, {8, true, 4.0f / 6.0f}, {9, false, 1.0f}, {99, true, -1.0f}};
    // Type 7 gives 8 / (10 - 5) = 1.6, so the result can exceed 1. Type 8 has skill 2 under its
    // minimum 4 and gives -1, unless allowed, when the minimum stands in: 4 / (10 - 4). Type 9 was
    // capped and gives 20 / 20. Type 99 has no entry, and allowing does not help it.
    for (const auto& c : cases)
        EXPECT_NEAR(skills.GetSkillFraction(S::E_WEAPON, c.type, c.allow), c.fraction, 1e-6f)
            << c.type << (c.allow ? " allowed" : "");
}

// The tracking error narrows with skill and is the max-skill value exactly
// at the top; a type without skill takes the zero-skill value.
TEST(PlayerSkills, TrackingSkillAndOffsets)
{
    using S = CPlayerSkills;
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer file;
    CPropertyContainer& tracking = file.CreateChild(key("tracking_settings"));
    tracking.SetFloat(key("angle_offset_at_zero_skill"), 30.0f);
    tracking.SetFloat(key("angle_offset_at_max_skill"), 5.0f);
    tracking.SetFloat(key("range_offset_at_zero_skill"), 80.0f);
    tracking.SetFloat(key("range_offset_at_max_skill"), 10.0f);
    tracking.SetFloat(key("audio_offset_at_zero_skill"), 60.0f);
    tracking.SetFloat(key("audio_offset_at_max_skill"), 5.0f);
    tracking.SetFloat(key("audio_offset_reference_distance"), 200.0f);
    tracking.SetInt(key("gender_tracking_skill_level"), 3);
    S skills;
    skills.Load(file);
    EXPECT_NEAR(skills.angleOffsetAtMaxSkill, 5.0f * 3.1415927f / 180.0f, 1e-7f) << "kept in radians";
    EXPECT_EQ(skills.genderTrackingSkillLevel, 3);
    // Type 0 stands at its maximum and type 1 has skill 1 under its minimum of 2, so one call can
    // take the best value while the other is refused.
    skills.EditRow(S::E_TRACKING) = {{5, 0, 5, "deer", 0}, {1, 2, 5, "fox", 1}};

    EXPECT_EQ(skills.GetTrackingSkill(0), 5);
    EXPECT_EQ(skills.GetTrackingSkill(1), -1) << "below its minimum";
    EXPECT_EQ(skills.GetTrackingSkill(7), -1) << "no entry";

    EXPECT_FLOAT_EQ(skills.GetTrackingRangeOffset(0), 10.0f);
    EXPECT_FLOAT_EQ(skills.GetTrackingAngleOffset(0), skills.angleOffsetAtMaxSkill);
    // At 300 the distance is past the reference of 200, so the error stays at its full 5. At 100
    // it is 5 x 100 / 200 = 2.5.
    EXPECT_FLOAT_EQ(skills.GetTrackingAudioOffset(0, 300.0f), 5.0f);
    // Inside the reference distance the audio error shrinks with it.
    EXPECT_FLOAT_EQ(skills.GetTrackingAudioOffset(0, 100.0f), 2.5f);
    // Without the population's generator no draw is made: the reached value.
    EXPECT_FLOAT_EQ(skills.GetTrackingRangeOffset(7), 80.0f);
}

// The equipped weapon's skill steadies the wobble; a weapon without a skill
// entry leaves it and says so.
TEST(Player, WeaponSkillSetsTheWobbleOrSaysWhyNot)
{
    NTest::CDiagnostics diagnostics;
    CPlayer player;
    // Skill 3 in the range 0 to 5 gives the factor 3 / 5 = 0.6 for weapon type 20.
    player.GetSkills().EditRow(CPlayerSkills::E_WEAPON) = {{3, 0, 5, "", 20}};
    player.SetWobbleByWeaponSkill(20);
    EXPECT_FLOAT_EQ(player.GetWeaponSkillWobbleFactor(), 0.6f);
    EXPECT_FLOAT_EQ(player.GetAimWobble().GetSkill(), 0.6f);
    // No entry has type 99, so the factor stays at 0.6 in place of falling to zero, and one
    // diagnostic names the type.
    player.SetWobbleByWeaponSkill(99);
    EXPECT_FLOAT_EQ(player.GetWeaponSkillWobbleFactor(), 0.6f);
    EXPECT_EQ(diagnostics.CountContaining("unable to get skill for weapon:  99"), 1u);
}

// The same random pulls move a skilled aim by the minimum scaling's share
// of an unskilled one; a negative interval pulls every frame.
TEST(AimWobble, SkillShrinksTheWander)
{
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer settings;
    settings.SetFloat(key("acceleration_change"), 1.0f);
    // A negative speed becomes an interval of 0, which makes every frame pull.
    settings.SetFloat(key("update_speed"), -1.0f);
    settings.SetFloat(key("velocity_dampening"), 0.5f);
    settings.SetFloat(key("acceleration_dampening"), 0.5f);
    settings.SetFloat(key("scaling"), 2.0f);
    settings.SetFloat(key("min_skill_scaling"), 0.25f);
    settings.SetFloat(key("max_skill_scaling"), 1.0f);
    CAimWobble novice, expert;
    novice.LoadSettings(settings);
    expert.LoadSettings(settings);
    EXPECT_EQ(novice.GetUpdateInterval(), 0);
    // Full skill applies the scaling of 0.25, while the novice keeps its starting skill and the
    // scaling of 1.0.
    expert.SetSkill(1.0f);
    float wander[2][2] = {};
    CAimWobble* wobbles[2] = {&novice, &expert};
    for (int i = 0; i < 2; ++i)
    {
        // Seeding before each run gives both wobbles the same random sequence. The runs must stay
        // one after the other, since interleaving them would split the draws between the two.
        NPlatform::SRand(11);
        // The clock advances 50 a frame, in step with the 0.05 s frame time.
        for (int32_t frame = 1; frame <= 30; ++frame)
            wobbles[i]->Update(wander[i][0], wander[i][1], 0.05f, frame * 50);
    }
    // Without any movement the two comparisons below would hold as 0 = 0 x 0.25 and prove nothing.
    ASSERT_GT(std::abs(wander[0][0]) + std::abs(wander[0][1]), 0.0f);
    EXPECT_NEAR(wander[1][0], wander[0][0] * 0.25f, 1e-5f);
    EXPECT_NEAR(wander[1][1], wander[0][1] * 0.25f, 1e-5f);
}

TEST(Player, DistanceTravelledCountsGroundMovesNotTeleports)
{
    CPlayer player;
    // Walking: only the horizontal part of each step counts.
    player.CountDistance(CVector3f(0.0f, 200.0f, 0.0f), CVector3f(3.0f, 207.0f, 4.0f));
    // A purely vertical step of 2 adds nothing, so the total stays at the 5 from the 3 by 4 step
    // before it.
    player.CountDistance(CVector3f(3.0f, 207.0f, 4.0f), CVector3f(3.0f, 209.0f, 4.0f));
    EXPECT_FLOAT_EQ(player.GetDistanceTravelled(), 5.0f);
    // A teleport: the jump and the frames until the character stands at the
    // target add nothing; the walk from there counts again.
    CMatrix4f target;
    target.SetTranslation(CVector3f(1000.0f, 240.0f, 0.0f));
    player.Teleport(target, 0, nullptr);
    // The character has not moved yet, so the teleport is still pending after this frame.
    player.CountDistance(CVector3f(3.0f, 209.0f, 4.0f), CVector3f(3.0f, 209.0f, 4.0f));
    // The jump ends 0.2 m beside the target and 1 m above it. That is near enough to count as
    // arrived, and the distance covered is left out.
    player.CountDistance(CVector3f(3.0f, 209.0f, 4.0f), CVector3f(1000.2f, 241.0f, 0.0f));
    EXPECT_FLOAT_EQ(player.GetDistanceTravelled(), 5.0f);
    // The move of 6 by 8 adds 10, which brings the total to 15.
    player.CountDistance(CVector3f(1000.0f, 240.0f, 0.0f), CVector3f(1006.0f, 240.0f, 8.0f));
    EXPECT_FLOAT_EQ(player.GetDistanceTravelled(), 15.0f);
}

// The debug texts: the position each frame while its flag is on, and an
// animal hit's twelve ballistics lines once.
TEST(Player, DebugTextsTellThePositionEachFrameAndAHitsBallisticsOnce)
{
    NTest::CDiagnostics diagnostics;
    CPlayer player;
    auto character = std::make_shared<CCharacter>();
    player.SetHumanCharacter(character);
    CMatrix4f at;
    at.SetTranslation(CVector3f(12.0f, 3.0f, -4.5f));
    character->GetBase().SetWorldTransform(at);
    player.UpdateFrame(0.02f);
    EXPECT_EQ(diagnostics.Count("Player position: 12.00 3.00 -4.50\n"), 0u) << "off";
    player.SetDebugFlag(CPlayer::kDebugPosition, true);
    player.UpdateFrame(0.02f);
    player.UpdateFrame(0.02f);
    EXPECT_EQ(diagnostics.Count("Player position: 12.00 3.00 -4.50\n"), 2u);
    player.SetDebugFlag(CPlayer::kDebugPosition, false);
    player.UpdateFrame(0.02f);
    EXPECT_EQ(diagnostics.Count("Player position: 12.00 3.00 -4.50\n"), 2u);

    SShotBallistics shot;
    // A shot still at its default serial counts as no hit and prints nothing.
    player.ShowBallisticsDebug(shot);
    EXPECT_EQ(diagnostics.Count("Body hit: \n"), 0u) << "no hit yet";
    shot.serial = 4;
    shot.exitVelocity = 800.0f;
    shot.penetratedOrgans = {"liver", "heart"};
    shot.bodyHit = "ragdoll_Body";
    // The second call carries the same serial, 4, and is silent. A new hit needs a different
    // serial to be shown.
    player.ShowBallisticsDebug(shot);
    player.ShowBallisticsDebug(shot);
    const std::string text = diagnostics.Text();
    const size_t first = text.find("Weapon Exit Velocity: 800.000000\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Weapon Exit Velocity", first + 1), std::string::npos) << "once";
    // Each search starts at the exit velocity line, so these eleven must follow it, though their
    // order among themselves is not checked.
    for (const char* line : {"Distance: 0.000000\n", "Velocity Falloff: ", "Hit Velocity: ", "Penetration: ",
                             "Wounding Per Velocity: ", "Wounding Constant: ", "Penetration Total: ",
                             "Wound Total: ", "Penetrated organs: liver, heart\n", "Not penetrated organs: \n",
                             "Body hit: ragdoll_Body\n"})
        EXPECT_NE(text.find(line, first), std::string::npos) << line;
    player.SetHumanCharacter(nullptr);
}
