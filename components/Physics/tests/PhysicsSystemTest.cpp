/*
 * Checks the physics system as a whole: stepping, the floating origin, pausing, deferred changes,
 * the settings file and use from several threads. Most tests put box instances into a fresh
 * system, call Update and wait for the step before they read anything back. The boxes count the
 * calls to their RemoveFromWorld, which shows whether the system took a body out through its
 * instance or behind its back. Deferred changes follow a fixed order: DeferChanges opens the
 * queue, additions and removals collect, and FlushPendingChanges applies them and ends the
 * deferral.
 */
#include "Physics/PhysicsSystem.h"

#include "Physics/PfxPreSimulationCallback.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using NPhysicsTest::CTestBoxInstance;

namespace NPhysicsSystemTest
{
// The recording callback compares the step time with this value exactly, so an update of one frame
// has to arrive as one undivided step.
constexpr float kFrame = 1.0f / 60.0f;

// Waits after every update, so the caller reads the bodies between steps and not during one.
void RunFrames(CPhysicsSystem& system, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        system.Update(kFrame);
        system.WaitForStep();
    }
}

// A bare body with no instance property, so the system also has to step bodies that no instance
// stands behind.
std::shared_ptr<NPlatform::CPhysicsBody> AddGroundPlane(CPhysicsSystem& system)
{
    auto plane =
        NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                        NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    system.GetWorld().Add(plane);
    return plane;
}

struct CFixedCamera : CPhysicsSystem::IPfxCamera
{
    CVector3f position;
    bool GetWorldMatrix(CMatrix4f& out) const override
    {
        out.SetIdentity();
        out.SetTranslation(position);
        return true;
    }
};

// PreSimulate runs on the physics thread while the test reads from its own, hence the atomics. The
// flag is combined with its old value, so one step on a wrong thread or with a wrong time keeps it
// false for good. The plain shift count is read after ShiftWorldOrigin has returned.
struct CRecordingCallback : CPfxPreSimulationCallback
{
    std::atomic<int> steps{0};
    std::atomic<bool> onPhysicsThread{true};
    int shifts = 0;
    void PreSimulate(NPlatform::CPhysicsWorld&, float stepTime) override
    {
        ++steps;
        onPhysicsThread =
            onPhysicsThread && NPlatform::CPhysicsWorld::IsPhysicsThread() && stepTime == kFrame;
    }
    void OnOriginShifted() override { ++shifts; }
};
} // namespace NPhysicsSystemTest

using namespace NPhysicsSystemTest;

TEST(PhysicsSystem, ThreeHundredBoxesFallOntoAPlaneAndRest)
{
    CPhysicsSystem system;
    auto plane = AddGroundPlane(system);
    std::vector<std::shared_ptr<CTestBoxInstance>> boxes;
    for (int i = 0; i < 300; ++i)
    {
        // The boxes stand in 15 rows of 20, 2 m apart and 1 m wide, so they do not land on each
        // other. Box 47, for example, starts at x = 7 * 2 - 20 = -6, y = 2 + 2 = 4 and z = 2 * 2 -
        // 15 = -11.
        boxes.push_back(MakePfxInstance<CTestBoxInstance>(system, float(i % 20) * 2.0f - 20.0f,
                                                          2.0f + float(i % 3), float(i / 20) * 2.0f - 15.0f));
        boxes.back()->AddToWorld();
    }
    // Four seconds of simulated time, enough for the highest boxes, which start at y = 4, to land
    // and settle with their centres at 0.5.
    RunFrames(system, 240);
    for (const auto& box : boxes)
    {
        ASSERT_NEAR(box->GetWorldPosition().y, 0.5f, 0.02f);
        const NPlatform::SPhysicsVector v = box->GetBody()->GetLinearVelocity();
        ASSERT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.05f);
    }
}

TEST(PhysicsSystem, TheOriginMovesOnlyBeyondAHundredMetresHorizontally)
{
    struct SCase
    {
        CVector3f position;
        bool shifts;
    };
    // The distance is horizontal and must exceed 100 m. The point (60, 80) lies exactly 100 m away
    // and does not shift, and a height of 500 counts for nothing. A shift takes over x and z but
    // leaves the origin's height at 0.
    const SCase cases[] = {
        {{100.0f, 0.0f, 0.0f}, false}, {{100.01f, 0.0f, 0.0f}, true},  {{0.0f, 500.0f, 0.0f}, false},
        {{60.0f, 0.0f, 80.0f}, false}, {{0.0f, 3.0f, -100.01f}, true},
    };
    for (const SCase& c : cases)
    {
        // A new system for each case, so the distance is measured from an origin at zero.
        CPhysicsSystem system;
        system.RecenterIfFar(c.position);
        const CVector3f origin = system.GetOrigin();
        if (c.shifts)
            EXPECT_EQ(origin, CVector3f(c.position.x, 0.0f, c.position.z))
                << c.position.x << " " << c.position.z;
        else
            EXPECT_EQ(origin, CVector3f()) << c.position.x << " " << c.position.z;
    }
}

TEST(PhysicsSystem, AShiftKeepsWorldPositionsAndCallsBackInOrder)
{
    CPhysicsSystem system;
    CRecordingCallback first, second;
    system.AddPreSimulationCallback(&first);
    system.AddPreSimulationCallback(&second);
    std::vector<std::shared_ptr<CTestBoxInstance>> boxes;
    for (int i = 0; i < 10; ++i)
    {
        boxes.push_back(MakePfxInstance<CTestBoxInstance>(system, 37.3f * float(i), 5.0f, -11.7f * float(i)));
        boxes.back()->AddToWorld();
    }
    std::vector<CVector3f> before;
    for (const auto& box : boxes)
        before.push_back(box->GetWorldPosition());

    // Both shifts ask for a height, yet the origin must stay at y = 0.
    system.ShiftWorldOrigin({1234.56f, 77.0f, -987.65f});
    EXPECT_FLOAT_EQ(system.GetOrigin().y, 0.0f);
    system.ShiftWorldOrigin({-321.0f, 12.0f, 654.3f});
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const CVector3f after = boxes[i]->GetWorldPosition();
        // The tolerance leaves room for rounding. Near 1234 neighbouring floats lie about 0.0001
        // apart, and the position is shifted and added back.
        EXPECT_NEAR(after.x, before[i].x, 1e-3f);
        EXPECT_NEAR(after.y, before[i].y, 1e-3f);
        EXPECT_NEAR(after.z, before[i].z, 1e-3f);
    }
    EXPECT_EQ(first.shifts, 2);
    EXPECT_EQ(second.shifts, 2);

    // No step has run so far, so a count of 0 proves that the removed callback is skipped. The
    // count of 1 for the other shows that one update of kFrame makes one step.
    system.RemovePreSimulationCallback(&first);
    RunFrames(system, 1);
    EXPECT_EQ(first.steps, 0);
    EXPECT_EQ(second.steps, 1);
    EXPECT_TRUE(second.onPhysicsThread);
}

TEST(PhysicsSystem, ObjectsLeftBehindByAShiftLeaveThroughTheirInstance)
{
    CPhysicsSystem system;
    auto box = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 0.0f, 0.0f);
    box->AddToWorld();
    system.ShiftWorldOrigin({5000.0f, 0.0f, 0.0f});
    // The counter rises in RemoveFromWorld, so 1 means the system called the instance exactly once
    // and did not just drop its body from the world.
    EXPECT_EQ(box->GetRemovals(), 1);
    EXPECT_FALSE(box->IsInWorld());
}

TEST(PhysicsSystem, UpdateFollowsTheCameraAndStepsOnlyWhenNotPausedAndAboveTheFloor)
{
    CFixedCamera camera;
    // 150 m is beyond the 100 m limit, so the first update has to recentre. The camera is declared
    // before the system, which keeps a pointer to it, and so outlives it.
    camera.position = {150.0f, 2.0f, 0.0f};
    CPhysicsSystem system;
    system.SetCamera(&camera);
    auto box = MakePfxInstance<CTestBoxInstance>(system, 150.0f, 10.0f, 0.0f);
    box->AddToWorld();

    system.SetPaused(true);
    system.Update(kFrame);
    EXPECT_EQ(system.GetOrigin(), CVector3f(150.0f, 0.0f, 0.0f)) << "paused still recentres";
    EXPECT_FALSE(system.IsStepInProgress());
    // Finishing without a step in progress must be harmless and must not move the box.
    system.FinishStep();
    EXPECT_FLOAT_EQ(box->GetWorldPosition().y, 10.0f);

    system.SetPaused(false);
    // The floor itself is still too short: a step starts only for a time above kMinStepTime, as
    // the 0.00002 s below shows.
    system.Update(CPhysicsSystem::kMinStepTime);
    EXPECT_FALSE(system.IsStepInProgress()) << "the callers' floor kicks no step";
    system.Update(0.00002f);
    EXPECT_TRUE(system.IsStepInProgress());
    system.FinishStep();
    EXPECT_FALSE(system.IsStepInProgress());
    // Even so short a step applies gravity, so a downward speed proves that it really ran.
    EXPECT_LT(box->GetBody()->GetLinearVelocity().y, 0.0f);
}

TEST(PhysicsSystem, ABodyLeavingTheExtentGoesThroughItsInstance)
{
    CPhysicsSystem system;
    auto low = MakePfxInstance<CTestBoxInstance>(system, 0.0f, -1000.2f, 0.0f);
    auto high = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 7101.0f, 0.0f);
    auto inside = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 0.0f, 0.0f);
    for (auto* box : {low.get(), high.get(), inside.get()})
        box->AddToWorld();
    // One step is enough for the system to notice the two boxes outside and to remove each of them
    // once.
    RunFrames(system, 1);
    EXPECT_EQ(low->GetRemovals(), 1);
    EXPECT_EQ(high->GetRemovals(), 1);
    EXPECT_EQ(inside->GetRemovals(), 0);
    EXPECT_FALSE(low->IsInWorld());
    EXPECT_FALSE(high->IsInWorld());
    EXPECT_TRUE(inside->IsInWorld());
}

TEST(PhysicsSystem, DeferredChangesReachTheWorldAtTheFlush)
{
    CPhysicsSystem system;
    auto a = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 5.0f, 0.0f);
    auto b = MakePfxInstance<CTestBoxInstance>(system, 1.0f, 5.0f, 0.0f);
    a->AddToWorld();
    b->AddToWorld();
    NPlatform::SJointDescription ball;
    // The pivot lies midway between the two boxes at x = 0 and x = 1, where their faces meet.
    ball.pivotA = {0.5f, 5.0f, 0.0f};
    std::shared_ptr<NPlatform::CPhysicsJoint> kept = NPlatform::CPhysicsJoint::Create(a->GetBody(), b->GetBody(), ball);
    NPlatform::SJointDescription fixed;
    fixed.kind = NPlatform::EJointKind::Fixed;
    std::shared_ptr<NPlatform::CPhysicsJoint> cancelled =
        NPlatform::CPhysicsJoint::Create(a->GetBody(), b->GetBody(), fixed);

    system.DeferChanges();
    auto late = MakePfxInstance<CTestBoxInstance>(system, 5.0f, 5.0f, 0.0f);
    late->AddToWorld();
    // The instance has only been queued. Its body is not in the world, which is why a constraint
    // to it is refused below.
    EXPECT_FALSE(late->IsInWorld());
    std::shared_ptr<NPlatform::CPhysicsJoint> toLate =
        NPlatform::CPhysicsJoint::Create(a->GetBody(), late->GetBody(), ball);
    EXPECT_FALSE(system.AddConstraint(toLate)) << "both bodies must be in the world";
    EXPECT_TRUE(system.AddConstraint(kept));
    EXPECT_TRUE(system.AddConstraint(cancelled));
    EXPECT_TRUE(system.RemoveConstraint(cancelled)) << "found among the pending additions";
    // A constraint gets its owner when it enters the world, so an empty owner shows that the
    // addition is still waiting.
    EXPECT_FALSE(kept->GetOwner());
    system.FlushPendingChanges();
    EXPECT_FALSE(system.IsDeferring());
    EXPECT_TRUE(late->IsInWorld());
    EXPECT_TRUE(kept->GetOwner());
    EXPECT_FALSE(cancelled->GetOwner());

    // A removal of a constraint in the world waits for the flush too.
    system.DeferChanges();
    EXPECT_TRUE(system.RemoveConstraint(kept));
    EXPECT_TRUE(kept->GetOwner());
    system.FlushPendingChanges();
    EXPECT_FALSE(kept->GetOwner());
    // The constraint has already left the world, so there is nothing to remove and the call
    // reports false.
    EXPECT_FALSE(system.RemoveConstraint(kept));
}

TEST(PhysicsSystem, DeferredAdditionsOfReleasedInstancesAndDeletionsWaitForTheFlush)
{
    CPhysicsSystem system;
    system.DeferChanges();
    // Weak pointers watch the lifetimes without extending them. The queue of additions must not
    // keep an instance alive, so the first one dies with the scope and the flush has to skip its
    // entry. DeleteDeferred does hold its instance, and the flush lets it go.
    std::weak_ptr<IPfxInstance> gone, handedOver;
    {
        auto released = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 5.0f, 0.0f);
        released->AddToWorld();
        gone = released;
        auto deleted = MakePfxInstance<CTestBoxInstance>(system, 3.0f, 5.0f, 0.0f);
        handedOver = deleted;
        system.DeleteDeferred(deleted);
    }
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(handedOver.expired());
    system.FlushPendingChanges();
    EXPECT_TRUE(handedOver.expired());
    EXPECT_EQ(system.GetWorld().GetObjectCount(), 0u);
}

TEST(PhysicsSystem, SettingsFileOverridesTheThresholdsItNames)
{
    // The seed and the address of a local variable go into the name, so that test runs at the same
    // time are unlikely to share a folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tervok-physics-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const char* text) {
        // The temporary stream is destroyed at the end of this statement, so the text is written
        // and the file closed before the path is handed out.
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    };
    struct SCase
    {
        std::string file;
        CPhysicsSystem::SContactThresholds expected;
    };
    // A missing file and one without the physics_settings object leave the defaults. In the last
    // file the rolling value has the type int where a float is expected, so its 7 is ignored and
    // 0.2 stays. The scrape threshold is not named and stays at 1.2.
    const SCase cases[] = {
        {"", {}},
        {(folder / "missing.xml").string(), {}},
        {write("nochild.xml", "<value name=\"separation_vel\" type=\"float\">3.0</value>"), {}},
        {write("some.xml", "<object name=\"physics_settings\">"
                           "<value name=\"separation_vel\" type=\"float\">2.5</value>"
                           "<value name=\"threshold_rolling\" type=\"int\">7</value>"
                           "<value name=\"threshold_com_rolling\" type=\"float\">0.75</value></object>"),
         {2.5f, 1.2f, 0.2f, 0.75f}},
    };
    for (const SCase& c : cases)
    {
        CPhysicsSystem system;
        // The system is initialised twice, and the thresholds must be those of the second call.
        system.Init("x");
        system.Init(c.file);
        const CPhysicsSystem::SContactThresholds& t = system.GetContactThresholds();
        EXPECT_FLOAT_EQ(t.separationVelocity, c.expected.separationVelocity) << c.file;
        EXPECT_FLOAT_EQ(t.scrape, c.expected.scrape) << c.file;
        EXPECT_FLOAT_EQ(t.rolling, c.expected.rolling) << c.file;
        EXPECT_FLOAT_EQ(t.centreOfMassRolling, c.expected.centreOfMassRolling) << c.file;
    }
    std::filesystem::remove_all(folder);
}

TEST(PhysicsSystem, JobThreadsChangeAndReadTheWorldWhileItSteps)
{
    CPhysicsSystem system;
    auto plane = AddGroundPlane(system);
    std::atomic<bool> stop{false};
    std::vector<std::thread> jobs;
    for (int j = 0; j < 3; ++j)
    {
        // The index is captured by value because the loop changes it while the threads run. It
        // puts the boxes 3 m apart, so they do not collide.
        jobs.emplace_back([&, j] {
            auto box = MakePfxInstance<CTestBoxInstance>(system, float(j) * 3.0f, 2.0f, 0.0f);
            while (!stop.load())
            {
                box->AddToWorld();
                box->GetBody()->SetPosition({float(j) * 3.0f, 2.0f, 0.0f});
                (void)box->GetBody()->GetAabb();
                (void)system.GetWorld().GetObjectCount();
                box->RemoveFromWorld();
            }
            // The world may still hold it until the next wait.
        });
    }
    RunFrames(system, 100);
    stop = true;
    for (std::thread& job : jobs)
        job.join();
    // Lets the world release boxes whose removal came during a step. Without this frame the count
    // could still include them; afterwards only the plane is left.
    RunFrames(system, 1);
    EXPECT_EQ(system.GetWorld().GetObjectCount(), 1u);
    EXPECT_EQ(system.GetWorld().GetPendingCount(), 0u);
}
