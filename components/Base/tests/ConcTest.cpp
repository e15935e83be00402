/*
 * Starts a job system with a forced number of processors, feeds it small job functions and checks
 * what they recorded. Most of these functions take the address of a structure owned by the test
 * and write into it, or block on an event the test opens. Helpers hash a type name, fill a record,
 * submit it and return its id; waiting on that id also gives the record back, so many tests end by
 * counting free records. Registered types and run counters outlast a test, while workers live from
 * Init to Shutdown. Main-thread jobs run inside calls the main thread makes, so it must pump them
 * before blocking on work that depends on them. The last two tests drive the ring queue directly.
 */
#include "Base/Conc.h"
#include "Base/ConcThread.h"
#include "Base/Hash.h"
#include "Base/JobQueue.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/WaitUntil.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Conc;

namespace
{
// Not reset between tests, so the numbers drawn from it mean something only when compared with one
// another.
std::atomic<int> g_jobSequence{0};
// Grows over the whole process; tests take its value beforehand and check the difference.
std::atomic<int> g_emptyRuns{0};

// What a probe job saw.
struct SProbe
{
    // Atomics, because the test thread reads these while or after another thread writes them.
    std::atomic<int> runs{0};
    // Real numbers start at 0, so -1 marks a probe that has not run.
    std::atomic<int> sequence{-1};
    std::atomic<uint64_t> threadId{0};
};

// The argument must be a live SProbe: a job started without one would pass null here. The run
// count is raised last, so a reader that sees it also sees the thread and sequence of that run.
// The returned address plus one lets a test check that both argument and result travelled intact.
uintptr_t ProbeTask(uintptr_t argument)
{
    auto* probe = reinterpret_cast<SProbe*>(argument);
    probe->threadId = NPlatform::GetCurrentThreadId();
    probe->sequence = g_jobSequence++;
    ++probe->runs;
    return argument + 1;
}

// Does not treat its argument as an address, so StartJob, which passes none, can start it: the
// argument is then 0 and the result 7.
uintptr_t EmptyTask(uintptr_t argument)
{
    ++g_emptyRuns;
    return argument + 7;
}

// Occupies the thread that runs it until the test sets the event. The event belongs to the test
// and must outlive the job.
uintptr_t GateTask(uintptr_t argument)
{
    reinterpret_cast<NPlatform::CEvent*>(argument)->Wait();
    return 1;
}

// One flag per thread, so a job can tell whether the hook ran on the very thread that runs the
// job, not merely somewhere.
thread_local bool t_schedulerInitRan = false;
std::atomic<int> g_schedulerInitCalls{0};

void CountingSchedulerInit()
{
    t_schedulerInitRan = true;
    ++g_schedulerInitCalls;
}

// Reports through its result, because the flag of a worker thread cannot be read from the test
// thread.
uintptr_t InitCheckTask(uintptr_t) { return t_schedulerInitRan ? 1 : 0; }

// Starts two jobs from a worker, as the weather's pre-update does.
struct SSpawn
{
    // Preset to the invalid id, so the test notices a child that was not started.
    uint32_t children[2] = {kInvalidJobId, kInvalidJobId};
};

// Jobs name their function by this hash, which has to equal the key that RegisterJobType files the
// same name under. The terminating zero is not hashed.
uint32_t KeyOf(const char* name) { return HashLittle(name, std::strlen(name), 0); }

// Does not wait for its children: it leaves their ids in the caller's structure, and the caller
// waits for them and so frees their records. The ids may be read once this job has been waited
// for.
uintptr_t SpawnTask(uintptr_t argument)
{
    auto* spawn = reinterpret_cast<SSpawn*>(argument);
    for (uint32_t& child : spawn->children)
        child = StartJob(QUEUE_WORKERS, KeyOf("test_empty"));
    return 0;
}

// A worker job that, once its gate opens, hands work to the main thread and
// waits for it, as the interface's update job does.
struct SRelay
{
    NPlatform::CEvent gate{true, false};
    SProbe onMain;
};

// Declared ahead because RelayTask, itself a job, starts another one through it.
uint32_t Launch(uint32_t queue, const char* type, const void* context);

// Holds its worker until the main thread has run the probe. Whoever waits for this job on the main
// thread must therefore keep running main-thread jobs, or the two wait for each other for good.
uintptr_t RelayTask(uintptr_t argument)
{
    auto* relay = reinterpret_cast<SRelay*>(argument);
    relay->gate.Wait();
    return WaitForJob(Launch(QUEUE_MAIN_THREAD, "test_probe", &relay->onMain), true) ? 1 : 0;
}

// Jobs that each wait, a bounded time, until all of the batch have started:
// they meet only if the batch has woken a worker for each of them.
struct SRendezvous
{
    // Must be set before the first job is launched, since the jobs read it without synchronising.
    uint32_t expected = 0;
    std::atomic<uint32_t> arrived{0};
    std::atomic<uint32_t> metAll{0};
};

// Example with three expected: if two workers run and the third job stays queued, the first to
// give up still reads 2 and is not counted, so metAll ends below 3 even when the third job starts
// afterwards.
uintptr_t RendezvousTask(uintptr_t argument)
{
    auto* rendezvous = reinterpret_cast<SRendezvous*>(argument);
    rendezvous->arrived.fetch_add(1);
    // The limit turns a worker that was not woken into a wrong count instead of a test that hangs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rendezvous->arrived.load() < rendezvous->expected && std::chrono::steady_clock::now() < end)
        NPlatform::YieldThread();
    // Read again, because the loop may have ended on time just as the last job arrived.
    if (rendezvous->arrived.load() >= rendezvous->expected)
        rendezvous->metAll.fetch_add(1);
    return 0;
}

// Usually nothing at all, so that its type counts as short; asked to, it
// waits for a job it starts, or floods the worker queue past its capacity
// and waits for all of it.
enum EShortJob : uintptr_t
{
    // The mode travels as the job's argument itself, not as an address.
    SHORT_NOTHING = 0,
    SHORT_WAITS_FOR_CHILD = 1,
    SHORT_FLOODS_QUEUE = 2,
};

// In both blocking modes the result is 1 only if every inner wait succeeded; the plain mode
// returns 0.
uintptr_t ShortTask(uintptr_t mode)
{
    // A wait inside a job: this worker is blocked, so another one has to take the child.
    if (mode == SHORT_WAITS_FOR_CHILD)
        return WaitForJob(StartJob(QUEUE_WORKERS, KeyOf("test_empty")), true) ? 1 : 0;
    if (mode == SHORT_FLOODS_QUEUE)
    {
        std::vector<uint32_t> ids;
        // Twenty more than the queue holds, so a start may block until other workers have taken
        // some.
        for (uint32_t i = 0; i < kQueueCapacity + 20; ++i)
            ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_empty")));
        uintptr_t done = 1;
        // Goes on after a failed wait, since leaving early would keep the remaining records out of
        // the pool.
        for (uint32_t id : ids)
            done &= WaitForJob(id, true) ? 1 : 0;
        return done;
    }
    return 0;
}

// Called before every fixture test, yet registers once per process: types stay registered across
// Shutdown and Init, and the table has limited room.
void RegisterTestJobTypes()
{
    // A local static is initialised once, on the first call, and that runs the lambda.
    static const bool registered = [] {
        RegisterJobType("test_relay", &RelayTask);
        RegisterJobType("test_probe", &ProbeTask);
        RegisterJobType("test_empty", &EmptyTask);
        RegisterJobType("test_gate", &GateTask);
        RegisterJobType("test_init_check", &InitCheckTask);
        RegisterJobType("test_spawn", &SpawnTask);
        RegisterJobType("test_rendezvous", &RendezvousTask);
        RegisterJobType("test_short", &ShortTask);
        return true;
    }();
    (void)registered;
}

// A task job with one argument, not yet submitted.
SJob& MakeJob(uint32_t queue, const char* type, const void* context)
{
    // The record is the caller's until SubmitJob. In that gap dependents and groups are attached,
    // which is why this returns the record and not just an id. What context points to must stay
    // alive until the job has finished.
    SJob* job = AllocJob();
    EXPECT_NE(job, nullptr);
    job->kind = JOB_KIND_TASK;
    job->queue = queue;
    job->typeKey = KeyOf(type);
    SetJobArgument(*job, 0, reinterpret_cast<uintptr_t>(context));
    return *job;
}

uint32_t Launch(uint32_t queue, const char* type, const void* context)
{
    SJob& job = MakeJob(queue, type, context);
    // Copied first, so the record is not touched once a worker may be running it.
    const uint32_t id = job.id;
    EXPECT_TRUE(SubmitJob(job));
    return id;
}

// How the main thread waits: main-thread jobs keep running meanwhile.
void WaitOnMainThread(uint32_t id)
{
    // Must run on the main thread. Blocking in WaitForJob instead would leave the main-thread jobs
    // in their queue, and a job depending on them would not finish.
    while (!IsJobConfirmed(id))
    {
        RunPendingJobs();
        NPlatform::YieldThread();
    }
    // The job is finished by now, so a non-blocking wait succeeds; it is still needed to give the
    // record back.
    EXPECT_TRUE(WaitForJob(id, false));
}

// Records that can be taken now; all are given back.
uint32_t CountFreeRecords()
{
    // Allocates until the pool is empty, and that last refused allocation is itself reported. A
    // test that counts those reports has to do so before calling this. No other thread may be
    // taking records meanwhile, or the count is too low.
    std::vector<uint32_t> taken;
    while (SJob* job = AllocJob())
        taken.push_back(job->id);
    for (uint32_t id : taken)
        FreeJob(id);
    return static_cast<uint32_t>(taken.size());
}
} // namespace

class ConcTest : public ::testing::Test
{
protected:
    // The processor count must be forced before Init, which derives the number of workers from it.
    void SetUp() override
    {
        RegisterTestJobTypes();
        NPlatform::SetForcedProcessorCount(m_processors);
        Init();
    }

    // Shutdown stops the workers before the test's fixture goes; the forced count is then set back
    // to 0 so that it does not carry over to the next test.
    void TearDown() override
    {
        Shutdown();
        NPlatform::SetForcedProcessorCount(0);
    }

    // Constructed with the fixture, before SetUp, and new for each test, so tests can expect exact
    // numbers of reports.
    NTest::CDiagnostics m_diagnostics;
    // Four processors give three workers.
    uint32_t m_processors = 4;
};

// Two processors give one worker, so a single gate job is enough to stop the whole worker queue.
class ConcSingleWorkerTest : public ConcTest
{
protected:
    // Set in the constructor, because SetUp reads it right afterwards.
    ConcSingleWorkerTest() { m_processors = 2; }
};

// --- workers -------------------------------------------------------------

struct SWorkerCase
{
    uint32_t processors;
    uint32_t workers;
    NPlatform::EThreadPriority priority;
};

// Has no SetUp of its own, since each case forces a different count before it calls Init.
class ConcWorkerCountTest : public ::testing::TestWithParam<SWorkerCase>
{
};

// One processor would leave 1 - 1 = 0 workers, so one is kept, at normal priority; with 2 and 4
// processors there are 1 and 3 workers, below normal priority.
TEST_P(ConcWorkerCountTest, OneWorkerFewerThanProcessorsAtLeastOne)
{
    const SWorkerCase& c = GetParam();
    NPlatform::SetForcedProcessorCount(c.processors);
    Init();
    ASSERT_EQ(GetWorkerCount(), c.workers);
    for (uint32_t i = 0; i < c.workers; ++i)
    {
        const SThreadRecord* worker = GetWorkerThread(i);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(std::string(worker->name), "ConcWorkThread" + std::to_string(i));
        EXPECT_EQ(worker->priority, c.priority);
        EXPECT_EQ(worker->thread.GetPriority(), c.priority);
        // Reads the name the Linux kernel holds for the thread. The kernel keeps at most 15
        // characters, and "ConcWorkThread0" has exactly 15, so a longer prefix or a two-digit
        // index would be cut and fail the comparison.
        std::ifstream comm("/proc/self/task/" + std::to_string(worker->threadId) + "/comm");
        std::string systemName;
        std::getline(comm, systemName);
        EXPECT_EQ(systemName, worker->name);
    }
    // Valid indices end at the worker count minus one; the next gives null.
    EXPECT_EQ(GetWorkerThread(c.workers), nullptr);
    Shutdown();
    NPlatform::SetForcedProcessorCount(0);
    EXPECT_EQ(GetWorkerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ForcedProcessors, ConcWorkerCountTest,
                         ::testing::Values(SWorkerCase{1, 1, NPlatform::EThreadPriority::Normal},
                                           SWorkerCase{2, 1, NPlatform::EThreadPriority::BelowNormal},
                                           SWorkerCase{4, 3, NPlatform::EThreadPriority::BelowNormal}),
                         [](const ::testing::TestParamInfo<SWorkerCase>& paramInfo) {
                             // Makes suffixes such as "Processors4"; they have to be unique and
                             // free of punctuation to be valid test names.
                             return "Processors" + std::to_string(paramInfo.param.processors);
                         });

TEST(ConcSchedulerInit, HookRunsOnEveryWorkerBeforeItsFirstJob)
{
    RegisterTestJobTypes();
    // Cleared because the counter belongs to the process, not to a test.
    g_schedulerInitCalls = 0;
    NPlatform::SetForcedProcessorCount(4);
    Init(&CountingSchedulerInit);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_init_check")));
    for (uint32_t id : ids)
        ASSERT_TRUE(WaitForJob(id, true));
    // Records are free again, but their results stay readable.
    for (uint32_t id : ids)
        EXPECT_EQ(GetJob(id)->result.value, 1u);
    Shutdown();
    NPlatform::SetForcedProcessorCount(0);
    // Four processors give three workers, hence three calls. Which workers took the twenty jobs is
    // open, so the total is what shows that a worker without any job ran the hook too.
    EXPECT_EQ(g_schedulerInitCalls.load(), 3);
}

// --- starting and waiting -----------------------------------------------

TEST_F(ConcTest, FirstJobUsesTheLastRecordAndGetsANullArgument)
{
    // Taken before the start, as the job may have run by the time StartJob returns.
    const int before = g_emptyRuns.load();
    const uint32_t id = StartJob(QUEUE_WORKERS, KeyOf("test_empty"));
    // A fresh pool hands out its highest record first, so this holds only for the first allocation
    // after Init.
    EXPECT_EQ(id, kMaxJobs - 1);
    // The reference is used after the wait has freed the record: the storage stays, and the result
    // with it, as long as no new job takes the record.
    const SJob& job = *GetJob(id);
    ASSERT_TRUE(WaitForJob(id, true));
    // StartJob passes no argument, so the function computes 0 + 7.
    EXPECT_EQ(job.result.value, 7u);
    EXPECT_EQ(job.result.size, sizeof(uintptr_t));
    EXPECT_EQ(job.result.tag, -1);
    EXPECT_EQ(g_emptyRuns.load(), before + 1);
    // The wait freed the record, and a free record does not count as finished.
    EXPECT_FALSE(IsJobConfirmed(id));
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

TEST_F(ConcTest, NonBlockingWaitLeavesAnUnfinishedJobAllocated)
{
    NPlatform::CEvent gate(true, false);
    const uint32_t id = Launch(QUEUE_WORKERS, "test_gate", &gate);
    // The gate is closed, so the job cannot have finished; a wait that fails this way must not
    // free the record.
    EXPECT_FALSE(WaitForJob(id, false));
    EXPECT_FALSE(IsJobConfirmed(id));
    // One less than the full pool: the gate job still owns its record.
    EXPECT_EQ(CountFreeRecords(), kMaxJobs - 1);
    gate.Set();
    EXPECT_TRUE(WaitForJob(id, true));
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

TEST_F(ConcTest, MainThreadJobRunsOnlyInRunPendingJobs)
{
    SProbe mainProbe;
    SProbe workerProbe;
    const uint32_t mainId = Launch(QUEUE_MAIN_THREAD, "test_probe", &mainProbe);
    const uint32_t workerId = Launch(QUEUE_WORKERS, "test_probe", &workerProbe);
    // The worker job was submitted second, so its end shows the system is moving while the first
    // job stays put. This blocking wait on the main thread does not run main-thread jobs either,
    // as the next checks show.
    ASSERT_TRUE(WaitForJob(workerId, true));
    EXPECT_EQ(mainProbe.runs.load(), 0);
    EXPECT_FALSE(IsJobConfirmed(mainId));
    EXPECT_EQ(GetQueuedJobCount(QUEUE_MAIN_THREAD), 1u);

    RunPendingJobs();
    EXPECT_EQ(mainProbe.runs.load(), 1);
    EXPECT_EQ(mainProbe.threadId.load(), NPlatform::GetCurrentThreadId());
    EXPECT_NE(workerProbe.threadId.load(), NPlatform::GetCurrentThreadId());
    // The result is read before the wait that frees the record.
    EXPECT_EQ(GetJob(mainId)->result.value, reinterpret_cast<uintptr_t>(&mainProbe) + 1);
    EXPECT_TRUE(WaitForJob(mainId, false));
}

TEST_F(ConcTest, FreedRecordDoesNotLookFinishedWhenReused)
{
    SProbe probe;
    const uint32_t id = Launch(QUEUE_WORKERS, "test_probe", &probe);
    // Polls instead of calling WaitForJob, which would free the record itself and leave nothing to
    // free by hand.
    while (!IsJobConfirmed(id))
        NPlatform::YieldThread();
    FreeJob(id);

    SJob* reused = AllocJob();
    ASSERT_NE(reused, nullptr);
    // The record freed last is handed out first, so the new job has the same id as the finished
    // one. A finished mark left over from it would make a waiter believe the new job is done.
    EXPECT_EQ(reused->id, id);
    EXPECT_FALSE(IsJobConfirmed(id));
    EXPECT_FALSE(WaitForJob(id, false));
    FreeJob(id);
}

TEST_F(ConcTest, JobStartedByAWorkerJobRuns)
{
    SSpawn spawn;
    const int before = g_emptyRuns.load();
    // Waiting for the parent first makes the child ids it wrote safe to read.
    ASSERT_TRUE(WaitForJob(Launch(QUEUE_WORKERS, "test_spawn", &spawn), true));
    for (uint32_t child : spawn.children)
    {
        ASSERT_NE(child, kInvalidJobId);
        EXPECT_TRUE(WaitForJob(child, true));
    }
    EXPECT_EQ(g_emptyRuns.load(), before + 2);
}

// --- dependencies -------------------------------------------------------

TEST_F(ConcTest, DependentWorkerJobRunsNextOnTheSameWorker)
{
    SProbe first;
    SProbe second;
    SJob& a = MakeJob(QUEUE_WORKERS, "test_probe", &first);
    SJob& b = MakeJob(QUEUE_WORKERS, "test_probe", &second);
    // The second job runs after the first. The link is made before either is submitted, so the
    // first cannot finish before it knows its dependent.
    ASSERT_TRUE(AddDependent(a, b));
    EXPECT_EQ(b.held, 1u);
    const uint32_t aId = a.id;
    const uint32_t bId = b.id;
    ASSERT_TRUE(SubmitJob(b));
    // Submitted but held: it stays out of the queue until its prerequisite finishes.
    EXPECT_EQ(GetQueuedJobCount(QUEUE_WORKERS), 0u);
    ASSERT_TRUE(SubmitJob(a));

    ASSERT_TRUE(WaitForJob(bId, true));
    ASSERT_TRUE(WaitForJob(aId, true));
    EXPECT_LT(first.sequence.load(), second.sequence.load());
    // With three workers the same thread would be chance if the dependent went through the queue;
    // the worker that finishes a job goes on with its dependent directly.
    EXPECT_EQ(first.threadId.load(), second.threadId.load());
}

TEST_F(ConcTest, HeldMainThreadJobQueuedWhenItsWorkerPrerequisiteFinishes)
{
    SProbe worker;
    SProbe onMain;
    NPlatform::CEvent gate(true, false);
    SJob& blocker = MakeJob(QUEUE_WORKERS, "test_gate", &gate);
    SJob& w = MakeJob(QUEUE_WORKERS, "test_probe", &worker);
    SJob& m = MakeJob(QUEUE_MAIN_THREAD, "test_probe", &onMain);
    // Forms the chain blocker, w, m, so the closed gate keeps all the rest from running while the
    // test looks at the queue.
    ASSERT_TRUE(AddDependent(blocker, w));
    ASSERT_TRUE(AddDependent(w, m));
    const uint32_t blockerId = blocker.id;
    const uint32_t mId = m.id;
    // Submitted from the end of the chain to its start, so a job that finishes finds its dependent
    // already submitted.
    ASSERT_TRUE(SubmitJob(m));
    ASSERT_TRUE(SubmitJob(w));
    ASSERT_TRUE(SubmitJob(blocker));
    EXPECT_EQ(GetQueuedJobCount(QUEUE_MAIN_THREAD), 0u);
    EXPECT_FALSE(IsJobConfirmed(mId));

    gate.Set();
    // The last job belongs to the main thread, so the main thread has to run it while it waits.
    WaitOnMainThread(mId);
    EXPECT_EQ(onMain.threadId.load(), NPlatform::GetCurrentThreadId());
    EXPECT_LT(worker.sequence.load(), onMain.sequence.load());
    EXPECT_TRUE(WaitForJob(blockerId, true));
    EXPECT_TRUE(WaitForJob(w.id, true));
}

TEST_F(ConcTest, JoinJobReleasesItsDependentAfterAllPrerequisites)
{
    SProbe parts[3];
    SProbe after;
    // Taken straight from the pool, because MakeJob would make it a task with a type and an
    // argument. A join has neither: it only passes on the end of its prerequisites.
    SJob* join = AllocJob();
    ASSERT_NE(join, nullptr);
    join->kind = JOB_KIND_JOIN;
    join->queue = QUEUE_WORKERS;
    SJob& last = MakeJob(QUEUE_WORKERS, "test_probe", &after);
    ASSERT_TRUE(AddDependent(*join, last));
    std::vector<SJob*> prerequisites;
    for (SProbe& part : parts)
    {
        SJob& p = MakeJob(QUEUE_WORKERS, "test_probe", &part);
        ASSERT_TRUE(AddDependent(p, *join));
        prerequisites.push_back(&p);
    }
    // One for each of the three parts; the dependent behind the join is released when this has
    // come down to zero.
    EXPECT_EQ(join->waitCount.load(), 3);
    ASSERT_TRUE(SubmitJob(last));
    ASSERT_TRUE(SubmitJob(*join));
    for (SJob* p : prerequisites)
        ASSERT_TRUE(SubmitJob(*p));

    ASSERT_TRUE(WaitForJob(last.id, true));
    for (const SProbe& part : parts)
        EXPECT_LT(part.sequence.load(), after.sequence.load());
    // A join takes up a record like a task does, so it too must be waited for.
    EXPECT_TRUE(WaitForJob(join->id, true));
    for (SJob* p : prerequisites)
        EXPECT_TRUE(WaitForJob(p->id, true));
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// The join sits between a worker job and a main-thread job and has no function to call. It must
// still be taken off the outstanding main-thread work, or RunPendingJobs would keep waiting for
// it.
TEST_F(ConcTest, MainThreadJoinJobCountsAsRunMainThreadWork)
{
    SProbe worker;
    SProbe onMain;
    SJob& w = MakeJob(QUEUE_WORKERS, "test_probe", &worker);
    SJob* join = AllocJob();
    ASSERT_NE(join, nullptr);
    join->kind = JOB_KIND_JOIN;
    join->queue = QUEUE_MAIN_THREAD;
    SJob& m = MakeJob(QUEUE_MAIN_THREAD, "test_probe", &onMain);
    ASSERT_TRUE(AddDependent(w, *join));
    ASSERT_TRUE(AddDependent(*join, m));
    ASSERT_TRUE(SubmitJob(m));
    ASSERT_TRUE(SubmitJob(*join));
    ASSERT_TRUE(SubmitJob(w));

    WaitOnMainThread(m.id);
    // Nothing is outstanding any more, so this returns at once.
    RunPendingJobs();
    EXPECT_TRUE(WaitForJob(join->id, false));
    EXPECT_TRUE(WaitForJob(w.id, true));
}

// --- groups -------------------------------------------------------------

TEST_F(ConcTest, WaitForAllGroupsWaitsForEveryJobAndFreesTheGroups)
{
    SProbe probes[24];
    SJobGroup* groups[2] = {AllocGroup(), AllocGroup()};
    ASSERT_NE(groups[0], nullptr);
    ASSERT_NE(groups[1], nullptr);
    // Saved now, since waiting for the groups returns them to the pool.
    const uint32_t groupIndices[2] = {groups[0]->index, groups[1]->index};
    for (int i = 0; i < 24; ++i)
    {
        // Of 24 jobs the 8 with an index divisible by three go to the main thread and 16 to the
        // workers. The groups alternate, so each has 12 jobs, 4 of them for the main thread.
        SJob& job = MakeJob(i % 3 == 0 ? QUEUE_MAIN_THREAD : QUEUE_WORKERS, "test_probe", &probes[i]);
        ASSERT_TRUE(AddJobToGroup(*groups[i % 2], job));
        ASSERT_TRUE(SubmitJob(job));
    }
    ASSERT_TRUE(AddGroupToBatch(*groups[0]));
    ASSERT_TRUE(AddGroupToBatch(*groups[1]));
    // The main-thread jobs come first, so the wait for the groups is not left waiting for jobs
    // this thread has yet to run.
    RunPendingJobs();
    WaitForAllGroups();

    for (const SProbe& probe : probes)
        EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
    // Both groups are back in the pool, the last freed on top.
    SJobGroup* again = AllocGroup();
    ASSERT_NE(again, nullptr);
    // The batch was freed in the order its groups were added, which puts the second one on top.
    EXPECT_EQ(again->index, groupIndices[1]);
    EXPECT_EQ(again->count, 0u);
    // An empty group has nothing to wait for, so this just gives it back.
    WaitForGroup(*again);
    WaitForAllGroups(); // the batch was emptied: nothing is waited twice
}

// --- bounds -------------------------------------------------------------

TEST_F(ConcTest, RunningOutOfRecordsIsReportedWithAnInvalidId)
{
    std::vector<SJob*> taken;
    for (uint32_t i = 0; i < kMaxJobs; ++i)
    {
        SJob* job = AllocJob();
        ASSERT_NE(job, nullptr);
        taken.push_back(job);
    }
    EXPECT_EQ(AllocJob(), nullptr);
    EXPECT_EQ(StartJob(QUEUE_WORKERS, KeyOf("test_empty")), kInvalidJobId);
    // One report from the direct allocation and one from StartJob. Counted here, before
    // CountFreeRecords adds reports of its own.
    EXPECT_EQ(m_diagnostics.CountContaining("job records are in use"), 2u);
    // Even a blocking wait returns at once for the invalid id.
    EXPECT_FALSE(WaitForJob(kInvalidJobId, true));
    EXPECT_FALSE(IsJobConfirmed(kInvalidJobId));

    FreeJob(taken.back()->id);
    FreeJob(taken.back()->id); // twice: reported, not pushed again
    EXPECT_EQ(m_diagnostics.CountContaining("not in use"), 1u);
    // The second free changed nothing; pushing the record again would let two jobs share it.
    EXPECT_EQ(CountFreeRecords(), 1u);
    // Stops before the last entry, which was freed above.
    for (size_t i = 0; i + 1 < taken.size(); ++i)
        FreeJob(taken[i]->id);
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

TEST_F(ConcTest, GroupDependentAndArgumentBoundsAreChecked)
{
    std::vector<SJobGroup*> groups;
    for (uint32_t i = 0; i < kMaxGroups; ++i)
    {
        SJobGroup* group = AllocGroup();
        ASSERT_NE(group, nullptr);
        groups.push_back(group);
    }
    EXPECT_EQ(AllocGroup(), nullptr);
    EXPECT_EQ(m_diagnostics.CountContaining("job groups are in use"), 1u);
    // Waiting is also how a group is given back, even an empty one; without this the allocation
    // further down would fail.
    for (SJobGroup* group : groups)
        WaitForGroup(*group);

    SJob* job = AllocJob();
    SJob* other = AllocJob();
    SJobGroup* group = AllocGroup();
    // The same job is added over and over: a group checks its room, not duplicates, so one record
    // is enough to fill it.
    for (uint32_t i = 0; i < kMaxJobsPerGroup; ++i)
        ASSERT_TRUE(AddJobToGroup(*group, *job));
    EXPECT_FALSE(AddJobToGroup(*group, *job));
    EXPECT_EQ(group->count, kMaxJobsPerGroup);
    EXPECT_EQ(m_diagnostics.CountContaining("already holds"), 1u);

    // Repeated links count each time, so the wait count rises with the number of links, not of
    // distinct jobs.
    for (uint32_t i = 0; i < kMaxDependents; ++i)
        ASSERT_TRUE(AddDependent(*job, *other));
    EXPECT_FALSE(AddDependent(*job, *other));
    EXPECT_EQ(job->dependentCount, kMaxDependents);
    // The refused link must leave both sides as they were. A raised wait count without a matching
    // entry in the list would hold the job for good.
    EXPECT_EQ(other->waitCount.load(), static_cast<int32_t>(kMaxDependents));
    EXPECT_EQ(m_diagnostics.CountContaining("dependents"), 1u);

    // Argument indices run from 0 to kMaxArguments - 1.
    EXPECT_TRUE(SetJobArgument(*job, kMaxArguments - 1, 5));
    EXPECT_FALSE(SetJobArgument(*job, kMaxArguments, 5));
    EXPECT_EQ(m_diagnostics.CountContaining("has no argument"), 1u);
}

namespace
{
// Fills the type table in a child process, so that the other tests keep room.
void FillJobTypeTable()
{
    const NTest::CDiagnostics diagnostics;
    uint32_t registered = 0;
    char name[32];
    // Tries one more than the table holds, so the last attempt is refused even if the table was
    // empty at the start.
    for (uint32_t i = 0; i <= kMaxJobTypes; ++i)
    {
        std::snprintf(name, sizeof name, "filler_%u", i);
        if (!RegisterJobType(name, &EmptyTask))
            break;
        ++registered;
    }
    // The name buffer still holds the refused name, because the loop broke off before writing
    // another.
    const bool lastRefused = FindJobType(KeyOf(name)) == nullptr;
    const bool firstKept = FindJobType(KeyOf("filler_0")) != nullptr;
    // The exit code is all the parent process gets to see, so every condition is folded into it.
    // The number registered is not compared exactly, since other types may already take up room.
    std::exit(registered > 0 && registered < kMaxJobTypes + 1 && lastRefused && firstKept &&
                      diagnostics.CountContaining("table is full") == 1
                  ? 0
                  : 1);
}
} // namespace

TEST(ConcJobTypes, FullTableRefusesFurtherTypes)
{
    // This style runs the test program anew for the child instead of only forking it, which
    // matters in a process that also uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FillJobTypeTable(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConcTest, BadSelectorsAndUnknownTypesAreReportedNotFatal)
{
    EXPECT_EQ(StartJob(2, KeyOf("test_empty")), kInvalidJobId);
    EXPECT_EQ(StartJob(0, KeyOf("test_empty")), kInvalidJobId);
    SJob* job = AllocJob();
    job->queue = 0;
    // A refused job stays with the caller, who has to free it.
    EXPECT_FALSE(SubmitJob(*job));
    FreeJob(job->id);
    // Two from StartJob and one from SubmitJob.
    EXPECT_EQ(m_diagnostics.CountContaining("not a queue"), 3u);

    const uint32_t id = StartJob(QUEUE_WORKERS, KeyOf("never_registered"));
    ASSERT_NE(id, kInvalidJobId);
    // A job of an unknown type gets a valid id and still finishes, so whoever waits for it is not
    // stuck.
    EXPECT_TRUE(WaitForJob(id, true));
    EXPECT_EQ(m_diagnostics.CountContaining("not registered"), 1u);
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// --- full queues --------------------------------------------------------

TEST_F(ConcTest, MainThreadFillingItsOwnQueueRunsJobsInsteadOfBlocking)
{
    // Eight more than fit, so the last starts find the queue full.
    constexpr uint32_t kJobs = kQueueCapacity + 8;
    const int before = g_emptyRuns.load();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < kJobs; ++i)
    {
        ids.push_back(StartJob(QUEUE_MAIN_THREAD, KeyOf("test_empty")));
        ASSERT_NE(ids.back(), kInvalidJobId);
    }
    EXPECT_GE(m_diagnostics.CountContaining("main-thread job queue is full"), 1u);
    // The main thread is the one that empties this queue, so blocking here would never end. Each
    // start past the limit runs a job to make room: of capacity + 8 started, 8 have run and the
    // queue is still full.
    EXPECT_EQ(GetQueuedJobCount(QUEUE_MAIN_THREAD), kQueueCapacity);
    RunPendingJobs();
    EXPECT_EQ(g_emptyRuns.load(), before + static_cast<int>(kJobs));
    // All have run, so no wait needs to block.
    for (uint32_t id : ids)
        EXPECT_TRUE(WaitForJob(id, false));
}

TEST_F(ConcSingleWorkerTest, ProducerBlocksOnAFullWorkerQueueUntilThereIsRoom)
{
    ASSERT_EQ(GetWorkerCount(), 1u);
    NPlatform::CEvent gate(true, false);
    // Keeps the only worker busy, so nothing else leaves the queue until the gate opens.
    const uint32_t gateId = Launch(QUEUE_WORKERS, "test_gate", &gate);
    std::vector<uint32_t> ids;
    std::atomic<bool> producerDone{false};
    // Starting the jobs needs a thread of its own, since it blocks and the test thread has to open
    // the gate.
    std::thread producer([&] {
        for (uint32_t i = 0; i < kQueueCapacity + 20; ++i)
            ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_empty")));
        producerDone = true;
    });
    // The gate job may still be queued; the producer cannot get past a full queue.
    while (GetQueuedJobCount(QUEUE_WORKERS) < kQueueCapacity)
        NPlatform::YieldThread();
    // The worker can have taken the gate job at most, so no more than the capacity of the
    // producer's jobs fit, and at least 20 of its starts are still to come.
    EXPECT_FALSE(producerDone.load());
    // Must come before the join: the producer ends only once the worker drains the queue.
    gate.Set();
    // After the join the list of ids can be read without a lock.
    producer.join();
    EXPECT_TRUE(WaitForJob(gateId, true));
    for (uint32_t id : ids)
        EXPECT_TRUE(WaitForJob(id, true));
    // Blocking on a full worker queue is ordinary and goes unreported, unlike the full main-thread
    // queue.
    EXPECT_EQ(m_diagnostics.CountContaining("full"), 0u);
}

// --- many threads at once (meant for the thread sanitizer) ---------------

TEST_F(ConcTest, ChainsAcrossWorkersAndMainThreadKeepTheirOrder)
{
    constexpr int kRounds = 20;
    constexpr int kChains = 40;
    for (int round = 0; round < kRounds; ++round)
    {
        // Each chain: worker -> main -> worker, grouped by its last job.
        std::vector<SProbe> probes(kChains * 3);
        SJobGroup* group = AllocGroup();
        ASSERT_NE(group, nullptr);
        std::vector<uint32_t> firstIds;
        std::vector<uint32_t> middleIds;
        for (int c = 0; c < kChains; ++c)
        {
            SJob& a = MakeJob(QUEUE_WORKERS, "test_probe", &probes[c * 3]);
            SJob& b = MakeJob(QUEUE_MAIN_THREAD, "test_probe", &probes[c * 3 + 1]);
            SJob& d = MakeJob(QUEUE_WORKERS, "test_probe", &probes[c * 3 + 2]);
            ASSERT_TRUE(AddDependent(a, b));
            ASSERT_TRUE(AddDependent(b, d));
            ASSERT_TRUE(AddJobToGroup(*group, d));
            firstIds.push_back(a.id);
            middleIds.push_back(b.id);
            // Last job first, so nothing in the chain starts before its followers are in place.
            ASSERT_TRUE(SubmitJob(d));
            ASSERT_TRUE(SubmitJob(b));
            ASSERT_TRUE(SubmitJob(a));
        }
        // The middle jobs need this thread to run them. Waiting for the group first would block it
        // while the last jobs still depend on them.
        for (uint32_t id : middleIds)
            WaitOnMainThread(id);
        WaitForGroup(*group);
        // The first jobs are in no group and have no other waiter. They must be done and freed
        // before the round ends, because their probes go with it.
        for (uint32_t id : firstIds)
            EXPECT_TRUE(WaitForJob(id, true));
        for (int c = 0; c < kChains; ++c)
        {
            EXPECT_LT(probes[c * 3].sequence.load(), probes[c * 3 + 1].sequence.load());
            EXPECT_LT(probes[c * 3 + 1].sequence.load(), probes[c * 3 + 2].sequence.load());
            EXPECT_EQ(probes[c * 3 + 1].threadId.load(), NPlatform::GetCurrentThreadId());
        }
    }
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// --- waiting and sleeping -------------------------------------------------

namespace
{
// The scheduler state of a thread of this process, from /proc ('S' asleep).
char ThreadState(uint64_t threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The line reads: id, name in parentheses, state. The name may contain spaces and parentheses
    // itself, so the last one is sought: in "12 (a) b) S 1" it is at index 8 and the state 'S' at
    // 10.
    const size_t nameEnd = line.rfind(')');
    // A thread that has ended gives an empty line and thus '?', which does not pass for asleep.
    return nameEnd == std::string::npos || nameEnd + 2 >= line.size() ? '?' : line[nameEnd + 2];
}
} // namespace

// Waiters on two threads outlast the spin and sleep; each is woken when its
// own job finishes, the other sleeps on.
TEST_F(ConcTest, BlockingWaitsThatSleepWakeWhenTheirJobFinishes)
{
    NPlatform::CEvent gates[2] = {{true, false}, {true, false}};
    // Two gates take up two of the three workers, each job ending when its own gate opens.
    const uint32_t ids[2] = {Launch(QUEUE_WORKERS, "test_gate", &gates[0]),
                             Launch(QUEUE_WORKERS, "test_gate", &gates[1])};
    std::atomic<bool> otherDone{false};
    std::thread other([&] {
        EXPECT_TRUE(WaitForJob(ids[1], true));
        otherDone = true;
    });
    std::thread opener([&] {
        // Leaves the waiters time to get past spinning and go to sleep before the first job ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gates[0].Set();
    });
    EXPECT_TRUE(WaitForJob(ids[0], true));
    // The second gate is still closed, so its waiter cannot have returned, even if the first job's
    // end woke it.
    EXPECT_FALSE(otherDone.load());
    gates[1].Set();
    // Both threads use locals of this test and have to end before it does.
    opener.join();
    other.join();
    EXPECT_TRUE(otherDone.load());
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// The main thread waiting on a worker job sleeps while there is nothing to
// run, wakes for the main-thread job the worker starts, and returns once the
// worker job is done, its record freed.
TEST_F(ConcTest, MainThreadWaitRunsMainJobsAsTheyComeAndSleepsBetween)
{
    SRelay relay;
    const uint32_t id = Launch(QUEUE_WORKERS, "test_relay", &relay);
    // Taken here, as the opener thread would get its own id.
    const uint64_t mainThread = NPlatform::GetCurrentThreadId();
    std::atomic<bool> sawAsleep{false};
    std::thread opener([&] {
        // The gate opens only after this thread was seen asleep, or once the watch gives up, so a
        // failure shows in the flag and does not hang the test.
        sawAsleep =
            NTest::WaitUntil([] { NPlatform::YieldThread(); }, [&] { return ThreadState(mainThread) == 'S'; },
                             "the main thread asleep");
        relay.gate.Set();
    });
    // A plain blocking wait would hang: the relay waits for a job that only this thread can run.
    WaitForJobRunningMainJobs(id);
    opener.join();
    EXPECT_TRUE(sawAsleep.load());
    EXPECT_EQ(relay.onMain.runs.load(), 1);
    EXPECT_EQ(relay.onMain.threadId.load(), mainThread);
    // The relay job freed the record of the probe by waiting for it, and the call above freed the
    // relay's own.
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// Workers poll only briefly after their last job: an idle job system sleeps.
TEST_F(ConcTest, IdleWorkersEndAsleep)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 64; ++i)
        ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_empty")));
    for (uint32_t id : ids)
        ASSERT_TRUE(WaitForJob(id, true));
    // Asks the system for the state of each worker thread, so a worker that spins or yields does
    // not pass as asleep.
    const auto allAsleep = [] {
        for (uint32_t i = 0; i < GetWorkerCount(); ++i)
            if (ThreadState(GetWorkerThread(i)->threadId) != 'S')
                return false;
        return true;
    };
    EXPECT_TRUE(NTest::WaitUntil([] { NPlatform::YieldThread(); }, allAsleep, "every worker asleep"));
    // A push wakes a sleeper.
    const int before = g_emptyRuns.load();
    ids.clear();
    for (int i = 0; i < 64; ++i)
        ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_empty")));
    for (uint32_t id : ids)
        ASSERT_TRUE(WaitForJob(id, true));
    // Exactly 64 more: none was lost because the workers slept.
    EXPECT_EQ(g_emptyRuns.load(), before + 64);
}

// Few idle workers poll and the rest sleep, so a batch must wake the others:
// a batch of as many jobs as workers, each waiting for all the rest to start,
// meets whether the workers slept or polled before it, and every job of
// bursts that come after the workers fell asleep runs.
TEST_F(ConcTest, BatchesWakeAsManyWorkersAsTheyNeed)
{
    const uint32_t workers = GetWorkerCount();
    for (int round = 0; round < 40; ++round)
    {
        // Odd rounds give the workers time to fall asleep; even rounds follow at once and may find
        // them still polling.
        if (round % 2 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SRendezvous rendezvous;
        rendezvous.expected = workers;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < workers; ++i)
            ids.push_back(Launch(QUEUE_WORKERS, "test_rendezvous", &rendezvous));
        // One to five extra jobs, for example three in round 7, queued behind the jobs that hold
        // the workers.
        for (int i = 0; i < 1 + round % 5; ++i)
            ids.push_back(StartJob(QUEUE_WORKERS, KeyOf("test_empty")));
        // Polls with a limit rather than blocking, so a missed wake is reported with its round.
        // Twenty seconds leave room for the five that a rendezvous job may wait.
        ASSERT_TRUE(NTest::WaitUntil([] { NPlatform::YieldThread(); },
                                     [&] {
                                         for (uint32_t id : ids)
                                             if (!IsJobConfirmed(id))
                                                 return false;
                                         return true;
                                     },
                                     "round " + std::to_string(round) + "'s jobs", std::chrono::seconds(20)));
        EXPECT_EQ(rendezvous.metAll.load(), workers) << "round " << round;
        for (uint32_t id : ids)
            EXPECT_TRUE(WaitForJob(id, false));
    }
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// A worker running a job of a type known to be short keeps its place among
// the pollers, and pushes leave their jobs to it. When such a job blocks (on
// a job it started, or on a full queue) it must hand the queue to the other
// workers, or what it waits for is never taken.
TEST_F(ConcTest, AShortJobThatBlocksLeavesTheQueueToOtherWorkers)
{
    // Five rounds for each way of blocking, each with its own run of quick jobs beforehand.
    for (uintptr_t mode : {SHORT_WAITS_FOR_CHILD, SHORT_FLOODS_QUEUE})
        for (int round = 0; round < 5; ++round)
        {
            // Enough quick runs for one slow run's cost to have faded.
            std::vector<uint32_t> ids;
            for (int i = 0; i < 100; ++i)
                ids.push_back(Launch(QUEUE_WORKERS, "test_short", reinterpret_cast<void*>(SHORT_NOTHING)));
            for (uint32_t id : ids)
                ASSERT_TRUE(WaitForJob(id, true));
            // The cast only carries the number in the argument slot; ShortTask does not use it as
            // an address.
            const uint32_t id = Launch(QUEUE_WORKERS, "test_short", reinterpret_cast<void*>(mode));
            ASSERT_TRUE(NTest::WaitUntil([] { NPlatform::YieldThread(); }, [id] { return IsJobConfirmed(id); },
                                         "mode " + std::to_string(mode) + ", round " + std::to_string(round),
                                         std::chrono::seconds(20)));
            // Read before the wait frees the record; 1 means the inner waits succeeded.
            EXPECT_EQ(GetJob(id)->result.value, 1u);
            EXPECT_TRUE(WaitForJob(id, false));
        }
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// Threads that start and wait for jobs at once share the record pool: no
// record goes to two of them, and every record comes back.
TEST_F(ConcTest, ThreadsStartingJobsAtOnceShareThePool)
{
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kRounds = 40;
    constexpr uint32_t kPerRound = 50;
    // 4 x 40 x 50 = 8000 probes, one per job, while at most 4 x 50 = 200 of these jobs hold
    // records at a time.
    std::vector<SProbe> probes(kThreads * kRounds * kPerRound);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Threads get separate stretches: thread 2 starts at 2 x 40 x 50 = 4000, and its job 7
            // of round 3 uses probe 4000 + 157. A record given to two threads would thus show as a
            // probe run twice or not at all.
            SProbe* const mine = &probes[t * kRounds * kPerRound];
            for (uint32_t round = 0; round < kRounds; ++round)
            {
                uint32_t ids[kPerRound];
                for (uint32_t i = 0; i < kPerRound; ++i)
                    ids[i] = Launch(QUEUE_WORKERS, "test_probe", &mine[round * kPerRound + i]);
                for (uint32_t id : ids)
                    EXPECT_TRUE(WaitForJob(id, true));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    uint32_t wrong = 0;
    for (const SProbe& probe : probes)
        wrong += probe.runs.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(CountFreeRecords(), kMaxJobs);
}

// Full and empty are told apart on every lap of the ring, wherever a lap
// starts, and jobs leave in the order they came.
TEST(ConcJobQueue, FullAndEmptyHoldOnEveryLap)
{
    auto queue = std::make_unique<CJobQueue>();
    // One more than fits, so there is a distinct job left for the push that must be refused.
    std::vector<SJob> jobs(kQueueCapacity + 1);
    // The shifts add up, as the full laps in between move start and end by whole rings. With a
    // capacity of 8 the laps start at slots 0, 1, 5 and 4.
    for (uint32_t shift : {0u, 1u, kQueueCapacity / 2, kQueueCapacity - 1})
    {
        // Moves the ring's start on.
        for (uint32_t i = 0; i < shift; ++i)
        {
            ASSERT_TRUE(queue->TryPush(&jobs[0]));
            ASSERT_EQ(queue->Pop(), &jobs[0]);
        }
        EXPECT_EQ(queue->Pop(), nullptr);
        EXPECT_FALSE(queue->HasJob());
        for (uint32_t i = 0; i < kQueueCapacity; ++i)
            ASSERT_TRUE(queue->TryPush(&jobs[i]));
        // With the ring full, start and end meet just as they do when it is empty, so this and the
        // empty check before it must come out differently.
        EXPECT_FALSE(queue->TryPush(&jobs[kQueueCapacity]));
        EXPECT_EQ(queue->GetCount(), kQueueCapacity);
        EXPECT_TRUE(queue->HasJob());
        uint32_t outOfOrder = 0;
        for (uint32_t i = 0; i < kQueueCapacity; ++i)
            outOfOrder += queue->Pop() != &jobs[i];
        EXPECT_EQ(outOfOrder, 0u) << "shift " << shift;
        EXPECT_EQ(queue->GetCount(), 0u);
    }
}

// Several producers and consumers through a ring many times its size: every
// job arrives exactly once, and each consumer sees one producer's jobs in the
// order they were pushed.
TEST(ConcJobQueue, ManyProducersAndConsumersLoseNothingAndKeepEachProducersOrder)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kConsumers = 4;
    constexpr uint32_t kPerProducer = 20 * kQueueCapacity;
    // The job's id carries producer and sequence; the record itself is never run.
    std::vector<SJob> jobs(kProducers * kPerProducer);
    for (uint32_t i = 0; i < jobs.size(); ++i)
        jobs[i].id = i;

    auto queue = std::make_unique<CJobQueue>();
    std::vector<std::atomic<int>> seen(jobs.size());
    std::atomic<bool> orderKept{true};
    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < kPerProducer; ++i)
                queue->Push(&jobs[p * kPerProducer + i]);
        });
    for (uint32_t c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            // Each consumer keeps its own record of the last id, since the order between two
            // consumers says nothing about the queue. The signed 64-bit type lets -1 stand below
            // id 0.
            std::vector<int64_t> last(kProducers, -1);
            // The shares divide evenly and add up to all pushed jobs. Asking for one more would
            // leave a consumer in PopWait for good.
            for (uint32_t n = 0; n < kProducers * kPerProducer / kConsumers; ++n)
            {
                const uint32_t id = queue->PopWait()->id;
                seen[id].fetch_add(1);
                const uint32_t producer = id / kPerProducer;
                // Within one producer's range ids rise by one per push, so an equal or smaller id
                // means a repeated or overtaken job.
                if (static_cast<int64_t>(id) <= last[producer])
                    orderKept = false;
                last[producer] = id;
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(orderKept.load());
    uint32_t wrong = 0;
    // A total alone could hide one lost job behind one delivered twice, so each job's count is
    // checked.
    for (const std::atomic<int>& count : seen)
        wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(queue->GetCount(), 0u);
    EXPECT_EQ(queue->Pop(), nullptr);
}
