/*
 * Drives doors, sliders and spline riders through property nodes, named events and fixed time
 * steps, then checks their state, matrix and the events they send. The fixture installs an event
 * system for each test. A start event or the "enabled_from_start" property sets a mover going, and
 * Update advances its position, where 0 to 1 is one pass. Many steps are 0.25 s, which a float
 * holds exactly, so a position can land on exactly 1 or 0.
 */
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/Constraints/AnimRotation.h"
#include "Game/World/Constraints/AnimSpline.h"
#include "Game/World/Constraints/AnimTranslation.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Splines/SplineObject.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Graphics/ExtrudedMesh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace movers_test
{
uint32_t MoverTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Counts the events sent on one name.
class CMoverEventCounter : public NEvent::CEventHandler
{
public:
    // Parse comes before Subscribe, which is given no name of its own. By the time a test body
    // builds a counter, SetUp has installed the event system.
    explicit CMoverEventCounter(const char* name)
    {
        m_events.Parse(name);
        m_events.Subscribe(this);
    }
    // Counters are locals of a test body, so this runs while the fixture's event system is still
    // installed.
    ~CMoverEventCounter() override { m_events.Unsubscribe(this); }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        if (m_events.Contains(channel))
            ++count;
    }
    int count = 0;

private:
    CSendEvent m_events;
};

// A door of 90 degrees at one position unit per second.
CPropertyContainer DoorNode(int loopMode, int loopCount)
{
    CPropertyContainer node;
    node.SetInt(CAnimBase::kLoopModeKey, loopMode);
    node.SetInt(CAnimBase::kLoopCountKey, loopCount);
    // The speed is in degrees per second: 90 over an angle of 90 gives one position unit per
    // second, so four steps of 0.25 s make one pass.
    node.SetFloat(CAnimBase::kSpeedKey, 90.0f);
    node.SetInt(MoverTestKey("angle"), 90);
    node.SetInt(MoverTestKey("rotation_axis"), 1);
    node.SetString(MoverTestKey("start"), "door_start");
    node.SetString(MoverTestKey("reverse"), "door_reverse");
    node.SetString(CAnimBase::kStopEventKey, "door_stop");
    node.SetString(CAnimBase::kSpeedUpEventKey, "door_faster");
    node.SetString(CAnimBase::kSlowDownEventKey, "door_slower");
    node.SetString(CAnimBase::kAtEndEventKey, "door_end");
    node.SetString(CAnimBase::kAtStartEventKey, "door_home");
    node.SetString(CAnimBase::kOnStopEventKey, "door_stopped");
    return node;
}

// Builds a mover through its creator and hands it the node. PostLoad is not called here; a test
// that needs it does so afterwards.
template <class T> std::shared_ptr<T> MakeMover(const CPropertyContainer& node)
{
    CGameObjectCreator<T> creator;
    auto mover = std::dynamic_pointer_cast<T>(creator.Create());
    mover->SetProperties(node);
    return mover;
}
} // namespace movers_test
using namespace movers_test;

// Each test gets a fixture of its own, so subscriptions do not carry over. TearDown clears the
// global pointer before the events member is destroyed.
class MoversTest : public testing::Test
{
protected:
    void SetUp() override { CEventSystem::SetInstance(&events); }
    void TearDown() override { CEventSystem::SetInstance(nullptr); }
    CEventSystem events;
};

// The count is the number of repeats after the first pass: 0 gives one end event and 2 gives
// three. With -1 the door keeps going, and 40 steps of 0.25 s are 10 seconds, hence 10 ends.
TEST_F(MoversTest, LoopCountsGiveOnePlusCountPasses)
{
    struct SCase
    {
        int loopCount;
        int ends;
        bool stopped;
    };
    const SCase cases[] = {{0, 1, true}, {2, 3, true}, {-1, 10, false}};
    for (const SCase& c : cases)
    {
        CMoverEventCounter ends("door_end");
        CMoverEventCounter stops("door_stopped");
        auto door = MakeMover<CAnimRotation>(DoorNode(CAnimBase::LOOP, c.loopCount));
        CSendEvent::SendMsg("door_start", "", nullptr);
        for (int i = 0; i < 40; ++i)
            door->Update(0.25f);
        EXPECT_EQ(ends.count, c.ends) << c.loopCount;
        EXPECT_EQ(door->GetState() == CAnimBase::STATE_STOPPED, c.stopped) << c.loopCount;
        EXPECT_EQ(stops.count, c.stopped ? 1 : 0) << c.loopCount;
        // After its single pass the door rests at the far end; the position is not wrapped to 0 as
        // for a new pass.
        if (c.loopCount == 0)
        {
            EXPECT_FLOAT_EQ(door->GetPosition(), 1.0f);
        }
    }
}

// The two ends follow different rules. Reaching exactly 1 is the end and turns the door round,
// while exactly 0 on the way back is not yet the start.
TEST_F(MoversTest, EndCountsAtExactlyOneAndStartOnlyBelowZero)
{
    CMoverEventCounter ends("door_end");
    CMoverEventCounter homes("door_home");
    auto door = MakeMover<CAnimRotation>(DoorNode(CAnimBase::PING_PONG, -1));
    CSendEvent::SendMsg("door_start", "", nullptr);
    for (int i = 0; i < 3; ++i)
        door->Update(0.25f);
    EXPECT_EQ(ends.count, 0);
    door->Update(0.25f); // exactly 1
    EXPECT_EQ(ends.count, 1);
    EXPECT_TRUE(door->IsBackward());
    for (int i = 0; i < 4; ++i)
        door->Update(0.25f); // back to exactly 0: not yet the start
    EXPECT_EQ(homes.count, 0);
    EXPECT_FLOAT_EQ(door->GetPosition(), 0.0f);
    // This step goes past 0, and only that crossing sends "door_home".
    door->Update(0.25f);
    EXPECT_EQ(homes.count, 1);
}

// The fourth of the eight steps reaches 1 and stops the door; the rest change nothing. The
// direction is turned even so, which lets the next start run back: half a second takes it from 1
// to 0.5, or 45 degrees.
TEST_F(MoversTest, PingPongWithCountZeroStopsAtTheFarEndFacingBack)
{
    auto door = MakeMover<CAnimRotation>(DoorNode(CAnimBase::PING_PONG, 0));
    CSendEvent::SendMsg("door_start", "", nullptr);
    for (int i = 0; i < 8; ++i)
        door->Update(0.25f);
    EXPECT_EQ(door->GetState(), CAnimBase::STATE_STOPPED);
    EXPECT_TRUE(door->IsBackward());
    EXPECT_FLOAT_EQ(door->GetCurrentAngle(), 90.0f);
    EXPECT_FALSE(door->Update(0.25f));

    // The next start takes it home.
    CSendEvent::SendMsg("door_start", "", nullptr);
    door->Update(0.5f);
    EXPECT_FLOAT_EQ(door->GetCurrentAngle(), 45.0f);
}

// A stop in the middle of the ramp up has to go on from the speed reached so far. The test
// compares the distance covered in 0.01 s just before and just after the event; a jump to full
// speed would show as a step near 0.01.
TEST_F(MoversTest, StopWhileAcceleratingKeepsTheSpeedOnTheWayDown)
{
    CPropertyContainer node = DoorNode(CAnimBase::LOOP, -1);
    node.SetFloat(CAnimBase::kAccelerationKey, 1.0f);
    node.SetFloat(CAnimBase::kDecelerationKey, 2.0f);
    auto door = MakeMover<CAnimRotation>(node);
    CSendEvent::SendMsg("door_start", "", nullptr);
    EXPECT_EQ(door->GetState(), CAnimBase::STATE_ACCELERATING);
    door->Update(0.49f);
    float before = door->GetPosition();
    door->Update(0.01f);
    const float stepBefore = door->GetPosition() - before;
    CSendEvent::SendMsg("door_stop", "", nullptr);
    EXPECT_EQ(door->GetState(), CAnimBase::STATE_DECELERATING);
    before = door->GetPosition();
    door->Update(0.01f);
    EXPECT_NEAR(door->GetPosition() - before, stepBefore, 1e-4f);
    // With a loop count of -1 the door does not end by itself, so it is the event that leads to
    // STOPPED.
    for (int i = 0; i < 20; ++i)
        door->Update(0.25f);
    EXPECT_EQ(door->GetState(), CAnimBase::STATE_STOPPED);
}

// The step of 2 is larger than the speed of 1, so the result is held at 0 and the faster event
// gives 0 + 2 = 2. A speed kept at -1 would give 1 instead. The step is in position units, unlike
// the speed key, which is in degrees.
TEST_F(MoversTest, SlowDownNeverGoesBelowZero)
{
    CPropertyContainer node = DoorNode(CAnimBase::LOOP, -1);
    node.SetFloat(CAnimBase::kSpeedStepKey, 2.0f);
    auto door = MakeMover<CAnimRotation>(node);
    EXPECT_FLOAT_EQ(door->GetSpeed(), 1.0f);
    CSendEvent::SendMsg("door_slower", "", nullptr);
    EXPECT_EQ(door->GetSpeed(), 0.0f);
    CSendEvent::SendMsg("door_faster", "", nullptr);
    EXPECT_FLOAT_EQ(door->GetSpeed(), 2.0f);
}

TEST_F(MoversTest, EaseTurnsQuadraticallyAtTheEndsAndLinearlyWithout)
{
    struct SCase
    {
        int ease;
        float angleAtQuarter;
    };
    // Ease 100: a = 0.5, b = 0.5, so a quarter of the way turns 0.125.
    const SCase cases[] = {{0, 22.5f}, {100, 11.25f}};
    for (const SCase& c : cases)
    {
        CPropertyContainer node = DoorNode(CAnimBase::ONE_WAY, 0);
        node.SetInt(CAnimBase::kEaseKey, c.ease);
        auto door = MakeMover<CAnimRotation>(node);
        CSendEvent::SendMsg("door_start", "", nullptr);
        door->Update(0.25f);
        EXPECT_FLOAT_EQ(door->GetCurrentAngle(), c.angleAtQuarter) << c.ease;
        CMatrix4f m;
        door->GetTransform(m);
        const float radians = c.angleAtQuarter * 3.14159265f / 180.0f;
        EXPECT_NEAR(m.m[0][0], std::cos(radians), 1e-5f);
        // Continuous at the joins and symmetric.
        EXPECT_NEAR(door->Ease(0.5f), 0.5f, 1e-6f);
        EXPECT_NEAR(door->Ease(1.0f), 1.0f, 1e-6f);
    }
}

TEST_F(MoversTest, SaveRecordRoundTrips)
{
    CPropertyContainer node = DoorNode(CAnimBase::PING_PONG, -1);
    // This ramp outlasts the 30 steps, 7.5 s in all, so the door is saved while still
    // accelerating.
    node.SetFloat(CAnimBase::kAccelerationKey, 10.0f);
    auto door = MakeMover<CAnimRotation>(node);
    door->SetObjectId(9001, 2);
    CSendEvent::SendMsg("door_start", "", nullptr);
    for (int i = 0; i < 30; ++i)
        door->Update(0.25f);
    CSaveContainer container;
    door->SaveState(container);

    // The copy has no acceleration in its node and missed the start event, so its state and ramp
    // timer can come only from the record. It takes the id the door had when it was saved.
    auto copy = MakeMover<CAnimRotation>(DoorNode(CAnimBase::PING_PONG, -1));
    copy->SetObjectId(9001, 2);
    door->SetObjectId(9002, 2);
    copy->LoadState(container);
    EXPECT_FLOAT_EQ(copy->GetPosition(), door->GetPosition());
    EXPECT_EQ(copy->GetLoopCounter(), door->GetLoopCounter());
    EXPECT_EQ(copy->IsBackward(), door->IsBackward());
    EXPECT_EQ(copy->GetState(), door->GetState());
    EXPECT_FLOAT_EQ(copy->GetTotal(), door->GetTotal());
    EXPECT_FLOAT_EQ(copy->GetRampTimer(), door->GetRampTimer());
    EXPECT_EQ(copy->GetState(), CAnimBase::STATE_ACCELERATING);
}

// The rail is 4 long, so a speed of 2 becomes 2 / 4 = 0.5 position units per second: z is 2 after
// one second and 4 after two, where ONE_WAY stops.
TEST_F(MoversTest, TranslationSlidesAlongItsRailWithATube)
{
    CPropertyContainer node;
    node.SetFloat(CAnimBase::kSpeedKey, 2.0f);
    node.SetInt(MoverTestKey("enabled_from_start"), 1);
    node.SetInt(CAnimBase::kLoopModeKey, CAnimBase::ONE_WAY);
    node.SetVec3(MoverTestKey("translation"), CVector3f(0.0f, 0.0f, 4.0f));
    CMatrix4f base;
    base.SetTranslation(CVector3f(10.0f, 0.0f, 0.0f));
    node.SetMatrix(MoverTestKey("world"), base);
    node.SetInt(CExtrudableObject::kInUseKey, 1);
    node.SetInt(CExtrudableObject::kSidesKey, 4);
    node.SetFloat(MoverTestKey("radius"), 0.1f);
    auto slider = MakeMover<CAnimTranslation>(node);
    EXPECT_FLOAT_EQ(slider->GetSpeed(), 0.5f);
    ASSERT_NE(slider->GetMesh(1), nullptr);
    // The box covers the tube along the whole rail, not only the slider's start: 10 - 0.1 in x and
    // 4 + 0.1 in z.
    EXPECT_NEAR(slider->GetWorldBox().min.x, 9.9f, 1e-5f);
    EXPECT_NEAR(slider->GetWorldBox().max.z, 4.1f, 1e-5f);
    slider->PostLoad();
    slider->Update(1.0f);
    CMatrix4f m;
    slider->GetTransform(m);
    EXPECT_FLOAT_EQ(m.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 2.0f);
    slider->Update(1.0f);
    slider->GetTransform(m);
    EXPECT_FLOAT_EQ(m.m[3][2], 4.0f);
    EXPECT_EQ(slider->GetState(), CAnimBase::STATE_STOPPED);
    EXPECT_TRUE(slider->Update(1.0f)) << "the tube keeps it listed";
}

// The points lie at z = -10, 0, 10 and 20, but the ride runs only from the second to the third.
// That stretch is 10 long, so a speed of 5 gives 0.5 position units per second.
TEST_F(MoversTest, SplineMoverRidesTheNamedSplineObjectFromPointToPoint)
{
    CGameObjectCreator<CSplineObject> splineCreator;
    auto spline = std::dynamic_pointer_cast<CSplineObject>(splineCreator.Create());
    spline->SetSelfPointer(spline);
    CPropertyContainer splineNode;
    // The mover asks for this name in lower case, so the match must ignore case.
    splineNode.SetString(MoverTestKey("register_name"), "Mover_Rail");
    CPropertyValue points;
    points.SetFloatList(
        {0.0f, 0.0f, -10.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 10.0f, 0.5f, 0.0f, 0.0f, 20.0f, 0.5f});
    splineNode.SetValue(MoverTestKey("spline_points"), points);
    CMatrix4f placed;
    placed.SetTranslation(CVector3f(5.0f, 1.0f, 0.0f));
    splineNode.SetMatrix(MoverTestKey("world"), placed);
    spline->SetProperties(splineNode);

    CPropertyContainer node;
    node.SetString(CAnimSpline::kSplineNameKey, "mover_rail");
    node.SetInt(CAnimSpline::kLinearPathKey, 0);
    node.SetFloat(CAnimBase::kSpeedKey, 5.0f);
    node.SetInt(MoverTestKey("enabled_from_start"), 1);
    node.SetInt(CAnimBase::kLoopModeKey, CAnimBase::ONE_WAY);
    auto mover = MakeMover<CAnimSpline>(node);
    mover->PostLoad();
    ASSERT_TRUE(mover->FollowsSplineObject());
    EXPECT_FLOAT_EQ(mover->GetSpeed(), 0.5f);

    // A step of no time puts the mover at its start: the second point, at the origin, plus the
    // spline's own placement of (5, 1, 0).
    mover->Update(0.0f);
    CMatrix4f m;
    mover->GetTransform(m);
    EXPECT_NEAR(m.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(m.m[3][1], 1.0f, 1e-4f);
    EXPECT_NEAR(m.m[3][2], 0.0f, 1e-4f);
    // Facing along the curve, upright.
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-4f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-4f);
    mover->Update(1.0f);
    mover->GetTransform(m);
    EXPECT_NEAR(m.m[3][2], 5.0f, 1e-3f);
    mover->Update(1.0f);
    mover->GetTransform(m);
    EXPECT_NEAR(m.m[3][2], 10.0f, 1e-4f);
    EXPECT_EQ(mover->GetState(), CAnimBase::STATE_STOPPED);
}

// No spline object has this name and the node gives no path, so being enabled from the start must
// not move the position.
TEST_F(MoversTest, SplineMoverWithoutAPathStaysPut)
{
    CPropertyContainer node;
    node.SetString(CAnimSpline::kSplineNameKey, "nowhere");
    node.SetInt(MoverTestKey("enabled_from_start"), 1);
    node.SetFloat(CAnimBase::kSpeedKey, 5.0f);
    auto mover = MakeMover<CAnimSpline>(node);
    mover->PostLoad();
    EXPECT_FALSE(mover->FollowsSplineObject());
    EXPECT_FALSE(mover->Update(1.0f));
    EXPECT_FLOAT_EQ(mover->GetPosition(), 0.0f);
}
