/*
 * Tests a time-budgeted raycast queue through a small scheduler whose cast only compares the
 * segment's length with a limit. Callers own the request records; Queue enters them and Update
 * passes them, oldest first, to the cast callback. The status in a record tells whether it still
 * waits, was completed or lost its scheduler, so the tests read the results from the records
 * themselves.
 */
#include "AI/RaycastScheduler.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace NVumAI;

namespace NRaycastSchedulerTest
{
struct SRayTestInfo : SRaycastRequestBase
{
};

struct SRayTestFilter
{
};

// Counts its casts; every ray of 5 m or more hits.
class CRayTestScheduler final : public TRaycastScheduler<SRayTestInfo, SRayTestFilter>
{
public:
    void Update(float) override
    {
        ProcessQueue([this](SRayTestInfo& request, const CVector3f& direction, float length) {
            cast.push_back(&request);
            lastDirection = direction;
            return length >= 5.0f;
        });
    }

    std::vector<const SRayTestInfo*> cast;
    CVector3f lastDirection;
};

TEST(AIRaycastScheduler, TheBudgetStopsAfterTheThirdCastAndTheRestWaitInOrder)
{
    NTest::CFakeTime time;
    time.SetTickStep(200); // each counter read costs 200 us of the 500
    CRayTestScheduler scheduler;
    EXPECT_EQ(scheduler.GetTimeBudget(), 500);
    // The vector has its full size before the first Queue, because the scheduler works on these
    // very records and they must not move.
    std::vector<SRayTestInfo> requests(10);
    for (size_t i = 0; i < requests.size(); ++i)
    {
        requests[i].to = CVector3f(float(i) + 1.0f, 0.0f, 0.0f);
        scheduler.Queue(requests[i]);
    }
    scheduler.Update(0.0f);
    // The elapsed time reads 200, 400 and 600 us after the casts, and 600 is the first to pass
    // 500.
    ASSERT_EQ(scheduler.cast.size(), 3u);
    EXPECT_EQ(scheduler.GetQueueSize(), 7);
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].status, i < 3 ? SRaycastRequestBase::kDone : SRaycastRequestBase::kPending)
            << i;

    // Even a budget spent at once takes one request per update, the oldest.
    scheduler.SetTimeBudget(0);
    scheduler.Update(0.0f);
    ASSERT_EQ(scheduler.cast.size(), 4u);
    EXPECT_EQ(scheduler.cast[3], &requests[3]);
    EXPECT_FLOAT_EQ(scheduler.lastDirection.x, 1.0f);
    EXPECT_EQ(scheduler.GetQueueSize(), 6);

    scheduler.SetTimeBudget(1000000);
    scheduler.Update(0.0f);
    EXPECT_EQ(scheduler.GetQueueSize(), 0);
    // Record 3 is 4 m long and misses; record 9 is 10 m long and hits.
    EXPECT_FALSE(requests[3].hit);
    EXPECT_TRUE(requests[9].hit);
}

TEST(AIRaycastScheduler, AShortSegmentCompletesWithoutACast)
{
    CRayTestScheduler scheduler;
    SRayTestInfo same, tiny;
    // Set beforehand, so that the false at the end shows that completion writes the flag.
    same.hit = true;
    same.from = same.to = CVector3f(3.0f, 4.0f, 5.0f);
    tiny.to = CVector3f(0.0f, 0.0005f, 0.0f);
    scheduler.Queue(same);
    scheduler.Queue(tiny);
    scheduler.Update(0.0f);
    // An update takes at least one request, so two updates finish both whatever the real clock
    // does.
    scheduler.Update(0.0f);
    EXPECT_TRUE(scheduler.cast.empty());
    for (const SRayTestInfo* request : {&same, &tiny})
    {
        EXPECT_EQ(request->status, SRaycastRequestBase::kDone);
        EXPECT_FALSE(request->hit);
    }
}

TEST(AIRaycastScheduler, DestructionMarksQueuedRequestsAndAGoneRecordLeavesTheQueue)
{
    // These live outside the scheduler's scope, so their final status can be read after it is
    // gone.
    SRayTestInfo kept, done;
    done.to = CVector3f(10.0f, 0.0f, 0.0f);
    {
        CRayTestScheduler scheduler;
        scheduler.Queue(done);
        scheduler.Update(0.0f);
        {
            SRayTestInfo dropped;
            dropped.to = CVector3f(1.0f, 0.0f, 0.0f);
            scheduler.Queue(dropped);
            scheduler.Queue(kept);
            EXPECT_EQ(scheduler.GetQueueSize(), 2);
        }
        EXPECT_EQ(scheduler.GetQueueSize(), 1);
    }
    EXPECT_EQ(kept.status, SRaycastRequestBase::kCancelled);
    EXPECT_EQ(kept.queuedIn.load(), nullptr);
    EXPECT_EQ(done.status, SRaycastRequestBase::kDone);
}
} // namespace NRaycastSchedulerTest
