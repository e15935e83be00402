/*
 * Checks path requests together with the queues, agents and waypoints behind them. A request puts
 * its job on the system's main thread queue, the system's update runs that job, and the request's
 * own update then picks up the outcome. Separate tests cover the list of registered agents, agents
 * with a lifetime, the time budget of the main thread queue, and the worker queue, whose jobs run
 * on another thread. Tests without the fixture start AI memory themselves and keep their pointers
 * in an inner scope, so that these are released before MemShutdown.
 */
#include "AI/AIMemory.h"
#include "AI/Blackboard.h"
#include "AI/PathRequest.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingQueues.h"
#include "AI/PathfindingSystem.h"
#include "AI/Waypoint.h"

#include <TestSupport/FakeTime.h>
#include <TestSupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace NVumAI;
using NTest::CFakeTime;
using NTest::WaitUntil;

namespace
{
class PathfindingTest : public ::testing::Test
{
protected:
    // Memory is started before Create, and the destructor calls Destroy before shutting memory
    // down. A test's local requests and agents are gone by then, since the fixture is destroyed
    // after the test body has returned.
    PathfindingTest()
    {
        MemStartup();
        system.Create(nullptr, "");
    }
    ~PathfindingTest() override
    {
        system.Destroy();
        MemShutdown();
    }

    // Runs the AI updates a request needs to finish.
    void Step(CAIPathRequest& request, CAIPathfindingAgent* agent)
    {
        // The order matters: the job has to run before the request looks at it. The other way
        // round, the request would still find its job outstanding and need another step.
        system.Update();
        request.Update(agent, nullptr);
    }

    CAIPathfindingSystem system;
};

TEST_F(PathfindingTest, PositionRequestYieldsOneWaypointAndEndsIdleOnceFollowed)
{
    TIntrusivePointer<CAIPathfindingAgent> agent(new CAIPredefinedPathfindingAgent);
    CAIPathRequest request(&system);
    const CVector3f target(3.0f, 1.0f, -7.5f);
    request.RequestToPosition(target, agent.Get(), nullptr, false);
    EXPECT_EQ(request.GetState(), CAIPathRequest::kWaiting);
    EXPECT_EQ(request.GetMode(), CAIPathRequest::kModePosition);
    EXPECT_EQ(agent->GetReferenceCount(), 2); // the job holds the requester while outstanding

    Step(request, agent.Get());
    ASSERT_EQ(request.GetState(), CAIPathRequest::kFollowing);
    // The finished job has dropped its hold on the requester, so only the test's own pointer is
    // left.
    EXPECT_EQ(agent->GetReferenceCount(), 1);
    std::vector<IAIWaypoint*> waypoints;
    request.GetWaypoints(waypoints);
    ASSERT_EQ(waypoints.size(), 1u);
    EXPECT_EQ(waypoints[0]->GetPosition(), target);
    CVector3f current;
    ASSERT_TRUE(request.GetCurrentWaypointPosition(current));
    EXPECT_EQ(current, target);

    // Still following while the index is on the path.
    request.Update(agent.Get(), nullptr);
    EXPECT_EQ(request.GetState(), CAIPathRequest::kFollowing);

    // The test plays the part of the follower here. The path has one waypoint, so index 1 lies
    // past its end, and the next update clears the path and goes idle.
    request.m_currentIndex = 1;
    request.Update(agent.Get(), nullptr);
    EXPECT_EQ(request.GetState(), CAIPathRequest::kIdle);
    EXPECT_EQ(request.GetMode(), CAIPathRequest::kModeNone);
    EXPECT_TRUE(request.GetPath().empty());
    EXPECT_FALSE(request.GetCurrentWaypointPosition(current));
}

TEST_F(PathfindingTest, AreaRequestFailsWithoutPath)
{
    CAIPathRequest request(&system);
    request.RequestToArea(CVector3f(1.0f, 0.0f, 1.0f), 4.0f, nullptr);
    // The second argument of the area request ends up as the request's tolerance.
    EXPECT_EQ(request.GetTolerance(), 4.0f);
    Step(request, nullptr);
    EXPECT_EQ(request.GetState(), CAIPathRequest::kFailed);
    EXPECT_EQ(request.GetMode(), CAIPathRequest::kModeNone);
    EXPECT_TRUE(request.GetPath().empty());
}

TEST_F(PathfindingTest, RequestWhileQueuedQueuesOnceAndCarriesTheNewTarget)
{
    CAIPathRequest request(&system);
    request.RequestToPosition(CVector3f(1.0f, 0.0f, 0.0f), nullptr, nullptr, false);
    // The job is still queued from the first call, so it is not added again. It carries the target
    // current at the time it runs, which is why the single waypoint lies at x = 2.
    request.RequestToPosition(CVector3f(2.0f, 0.0f, 0.0f), nullptr, nullptr, false);
    EXPECT_EQ(system.GetMainThreadQueue()->GetCount(), 1u);
    Step(request, nullptr);
    ASSERT_EQ(request.GetPath().size(), 1u);
    EXPECT_EQ(request.GetPath()[0]->GetPosition(), CVector3f(2.0f, 0.0f, 0.0f));
    EXPECT_TRUE(system.GetMainThreadQueue()->IsEmpty());
}

TEST_F(PathfindingTest, ResetLeavesTheJobQueuedAndItFinishesAsNothing)
{
    CAIPathRequest request(&system);
    request.RequestToPosition(CVector3f(1.0f, 0.0f, 0.0f), nullptr, nullptr, false);
    // Reset changes the request at once but does not touch the queue. The job leaves with the next
    // system update, and its result must not turn the cancelled request into a following one.
    request.Reset();
    EXPECT_EQ(request.GetState(), CAIPathRequest::kCancelled);
    EXPECT_TRUE(request.GetRequestJob().IsQueued());
    Step(request, nullptr);
    EXPECT_FALSE(request.GetRequestJob().IsQueued());
    EXPECT_EQ(request.GetState(), CAIPathRequest::kCancelled);
    EXPECT_TRUE(request.GetPath().empty());
}

TEST_F(PathfindingTest, DestroyingARequestTakesItsJobOutOfTheQueue)
{
    {
        // The job belongs to the request, so a job left in the queue past this scope would be a
        // dangling pointer for the next update.
        CAIPathRequest request(&system);
        request.RequestToPosition(CVector3f(1.0f, 0.0f, 0.0f), nullptr, nullptr, false);
        EXPECT_EQ(system.GetMainThreadQueue()->GetCount(), 1u);
    }
    EXPECT_TRUE(system.GetMainThreadQueue()->IsEmpty());
    system.Update(); // nothing dangling to run
}

TEST_F(PathfindingTest, AllowedOffsetAppliesToOneRequest)
{
    const TFactoryKey key("pf_AllowedOffset");
    CBlackboard blackboard;
    CAIPathRequest request(&system);

    // The offset is consumed: it becomes the tolerance of this request and is then taken off the
    // blackboard, so a later request does not inherit it.
    blackboard.SetFloat(key, 2.5f);
    request.RequestToPosition(CVector3f(), nullptr, &blackboard, false);
    EXPECT_EQ(request.GetTolerance(), 2.5f);
    EXPECT_FALSE(blackboard.GetValue(key));

    // Kept: neither read nor removed.
    blackboard.SetFloat(key, 9.0f);
    // The last argument asks to keep things as they are, so the tolerance remains 2.5 from the
    // request before and the 9.0 stays on the blackboard.
    request.RequestToPosition(CVector3f(), nullptr, &blackboard, true);
    EXPECT_EQ(request.GetTolerance(), 2.5f);
    EXPECT_TRUE(blackboard.GetValue(key));

    // Another type: ignored, still removed.
    blackboard.RemoveValue(key);
    // An integer 4 is not converted to a float, so the tolerance falls back to 0 instead of
    // keeping the earlier 2.5.
    blackboard.SetValue(key, 4);
    request.RequestToPosition(CVector3f(), nullptr, &blackboard, false);
    EXPECT_EQ(request.GetTolerance(), 0.0f);
    EXPECT_FALSE(blackboard.GetValue(key));
}

TEST_F(PathfindingTest, UnregisterMovesTheLastAgentIntoTheGap)
{
    TIntrusivePointer<CAIPathfindingAgent> a(new CAIPathfindingAgentBox), b(new CAIPathfindingAgentBox),
        c(new CAIPredefinedPathfindingAgent);
    system.RegisterAgent(a.Get());
    system.RegisterAgent(b.Get());
    system.RegisterAgent(c.Get());
    // The list goes from a, b, c to c, b. Removal does not keep the order, so an index into the
    // list must not be held across it.
    system.UnregisterAgent(a.Get());
    ASSERT_EQ(system.GetAgents().size(), 2u);
    EXPECT_EQ(system.GetAgents()[0], c.Get());
    EXPECT_EQ(system.GetAgents()[1], b.Get());
    EXPECT_EQ(a->GetSystem(), nullptr);

    // Registering with another system leaves the first.
    CAIPathfindingSystem other;
    // An agent belongs to one system at a time: registering b elsewhere takes it out of the first
    // list, which leaves only c.
    other.RegisterAgent(b.Get());
    EXPECT_EQ(system.GetAgents().size(), 1u);
    EXPECT_EQ(b->GetSystem(), &other);
    system.UnregisterAgent(a.Get()); // absent: nothing
    EXPECT_EQ(system.GetAgents().size(), 1u);
}

TEST(PathfindingAgentTest, BoxAddsItsOffsetAndKindsChain)
{
    MemStartup();
    {
        TIntrusivePointer<CAIPathfindingAgentBox> box(
            new CAIPathfindingAgentBox(CVector3f(0.0f, 1.0f, 0.0f)));
        box->SetPosition(CVector3f(2.0f, 3.0f, 4.0f));
        // The offset given at construction is added when the position is read: y is 3 + 1 = 4.
        EXPECT_EQ(box->GetPosition(), CVector3f(2.0f, 4.0f, 4.0f));
        // A kind check succeeds for the base class but not for a sibling derived from the same
        // base.
        EXPECT_TRUE(box->IsKindOf(CAIPathfindingAgent::StaticClassId()));
        EXPECT_FALSE(box->IsKindOf(CAIPredefinedPathfindingAgent::StaticClassId()));
        EXPECT_FALSE(box->OnTileLoaded(3));
        EXPECT_EQ(box->GetRadius(), -1.0f);
    }
    MemShutdown();
}

TEST(WaypointTest, ReachedStrictlyInsideOneMetre)
{
    MemStartup();
    {
        TIntrusivePointer<IAIWaypoint> waypoint(new CAIWaypoint(CVector3f(0.0f, 0.0f, 0.0f)));
        struct SCase
        {
            CVector3f position;
            bool horizontalOnly;
            bool reached;
        };
        // The limit is strict, so a distance of exactly 1 does not count as reached. The point
        // (0.5, 50, 0.5) has a squared ground distance of 0.25 + 0.25 = 0.5 and is reached only
        // while height is left out.
        const SCase cases[] = {
            {{1.0f, 0.0f, 0.0f}, false, false},  // exactly 1.0
            {{0.999f, 0.0f, 0.0f}, false, true}, // just inside
            {{0.6f, 0.0f, 0.8f}, true, false},   // 0.36 + 0.64 on the ground
            {{0.5f, 50.0f, 0.5f}, true, true},   // height ignored
            {{0.5f, 50.0f, 0.5f}, false, false}, // height counted
        };
        for (const SCase& c : cases)
            EXPECT_EQ(waypoint->IsReached(c.position, c.horizontalOnly), c.reached)
                << c.position.x << "," << c.position.y << "," << c.position.z << " " << c.horizontalOnly;
    }
    MemShutdown();
}

TEST(PathfindingAgentListTest, PermanentEntriesStayAndExpiredOnesGo)
{
    MemStartup();
    {
        TIntrusivePointer<CAIPathfindingAgentList> list(new CAIPathfindingAgentList);
        TIntrusivePointer<CAIPathfindingAgent> a(new CAIPathfindingAgentBox), b(new CAIPathfindingAgentBox),
            c(new CAIPathfindingAgentBox);
        list->GetEntries().push_back({a, CAIPathfindingAgentList::kPermanent});
        list->GetEntries().push_back({b, 0.5f});
        list->GetEntries().push_back({c, 2.0f});
        // b goes from 0.5 to 0.25 and c from 2.0 to 1.75. Nothing expires, so the list does not
        // report a change.
        list->Update(0.25f);
        EXPECT_EQ(list->GetEntries().size(), 3u);
        EXPECT_FALSE(list->IsChanged());
        list->Update(0.25f); // b reaches exactly 0
        ASSERT_EQ(list->GetEntries().size(), 2u);
        EXPECT_EQ(list->GetEntries()[0].agent, a);
        EXPECT_EQ(list->GetEntries()[1].agent, c);
        EXPECT_TRUE(list->IsChanged());
        // The huge step ends c's lifetime, but a permanent entry is not counted down, so its
        // marker value must still compare equal afterwards.
        list->Update(1e30f);
        ASSERT_EQ(list->GetEntries().size(), 1u);
        EXPECT_EQ(list->GetEntries()[0].lifetime, CAIPathfindingAgentList::kPermanent);
        // The list has given up its reference to the expired agent, leaving the test's own.
        EXPECT_EQ(b->GetReferenceCount(), 1);
    }
    MemShutdown();
}

// A job that is never done, counting its calls and budgets.
class CCountingJob final : public CPathfindingJob
{
public:
    void Begin() override { ++begins; }
    void Execute(int64_t budget) override { budgets.push_back(budget); }
    bool IsDone() const override { return done; }

    int begins = 0;
    bool done = false;
    std::vector<int64_t> budgets;
};

TEST(MainThreadJobQueueTest, PassStopsWhenTheBudgetIsUsed)
{
    // The fake clock moves on by the tick step as it is read, which makes the budget arithmetic
    // below exact and independent of the machine.
    CFakeTime fakeTime;
    CAIMainThreadJobQueue queue;
    ASSERT_EQ(queue.GetBudget(), 2000u); // a microsecond counter
    CCountingJob first, second;
    queue.Push(&first);
    queue.Push(&second);

    // Each round costs 500 of the 2000, so the first job is offered 2000, 1500, 1000 and 500
    // before nothing is left. It is never done, so it keeps the front place and the second job
    // gets no turn.
    fakeTime.SetTickStep(500);
    queue.Run();
    EXPECT_EQ(first.begins, 1);
    EXPECT_EQ(first.budgets, (std::vector<int64_t>{2000, 1500, 1000, 500}));
    EXPECT_EQ(second.budgets.size(), 0u);

    // A slow pass still executes the front job once, and Begin comes again.
    fakeTime.SetTickStep(5000);
    queue.Run();
    EXPECT_EQ(first.begins, 2);
    EXPECT_EQ(first.budgets.size(), 5u);

    // A finished job leaves; the next one gets Begin in the same pass.
    first.done = true;
    // The short step leaves budget over once the first job has gone. The second job is never done,
    // so it uses up the rest of the pass and is still queued at the end.
    fakeTime.SetTickStep(100);
    queue.Run();
    EXPECT_FALSE(first.IsQueued());
    EXPECT_EQ(second.begins, 1);
    EXPECT_EQ(queue.GetCount(), 1u);
    // The queue holds plain pointers to jobs on this stack, and the jobs are destroyed before the
    // queue, so the remaining one is taken out while both still exist.
    queue.Remove(&second);
    EXPECT_FALSE(second.IsQueued());
}

// A worker job that waits inside Execute until the test lets it go.
class CBlockingJob final : public CPathfindingJob
{
public:
    void Execute(int64_t) override
    {
        // Tells the test thread that the worker is now inside Execute. done is set last, after the
        // execution has been counted, so a thread that sees the job done also sees the new count.
        running = true;
        while (!release)
            std::this_thread::yield();
        executions++;
        done = true;
    }
    bool IsDone() const override { return done; }

    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::atomic<int> executions{0};
};

TEST_F(PathfindingTest, RemoveWaitsForTheRunningJob)
{
    CBlockingJob job;
    CAIPathfindingWorkerThread* worker = system.GetWorkerQueue();
    worker->Push(&job);
    // Pushing a job that is already queued adds nothing.
    worker->Push(&job);
    EXPECT_EQ(worker->GetCount(), 1u);
    // The worker starts on its queue only when the system update wakes it. The test then waits
    // until the job is really running, since Remove blocks only in that case.
    system.Update();
    ASSERT_TRUE(WaitUntil([] {}, [&] { return job.running.load(); }, "the worker runs the job"));

    std::atomic<bool> removed{false};
    // Remove has to be called from a thread of its own. On the test thread it would wait for the
    // job while the job waits for release, and neither would ever go on.
    std::thread remover([&] {
        worker->Remove(&job);
        removed = true;
    });
    // Gives Remove time to return too early if it does not wait. A slow start of the remover
    // cannot make the check fail, because the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load());
    // Letting the job go is what allows Remove to return, so the join ends. The count of 1 shows
    // that the job was not run again on its way out.
    job.release = true;
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(job.IsQueued());
    EXPECT_EQ(job.executions.load(), 1);
    EXPECT_TRUE(worker->IsEmpty());
}

TEST_F(PathfindingTest, WorkerRunsQueuedJobsOnEachWake)
{
    CBlockingJob a, b;
    // Both jobs are released beforehand, so Execute runs straight through without waiting for the
    // test.
    a.release = true;
    b.release = true;
    system.GetWorkerQueue()->Push(&a);
    system.GetWorkerQueue()->Push(&b);
    system.Update();
    // The wait is bounded, so a worker that hangs fails the test instead of blocking it. One wake
    // is enough for both jobs.
    ASSERT_TRUE(system.GetThread()->WaitDone(10000));
    EXPECT_EQ(a.executions.load(), 1);
    EXPECT_EQ(b.executions.load(), 1);
    EXPECT_FALSE(a.IsQueued());
    EXPECT_TRUE(system.GetWorkerQueue()->IsEmpty());
}
} // namespace
