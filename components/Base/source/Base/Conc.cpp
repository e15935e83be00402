#include "Base/Conc.h"

#include "Base/ConcThread.h"
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/JobQueue.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Conc
{
namespace
{
constexpr uint32_t kPoolSpinCount = 65280;
constexpr size_t kWorkerStackSize = 65535;

enum class ESide
{
    Worker,
    Main,
};

// What a type's jobs took lately, in cycle-counter ticks: unknown until one
// has run, which counts as long.
constexpr uint32_t kUnknownCost = UINT32_MAX;
// Shorter than this, waking another worker for the next job costs more than
// running it here.
constexpr uint64_t kShortJobTicks = NPlatform::kCycleTicksPerMicrosecond;

// The type table is filled under the mutex and published by the count, so
// that readers need no lock: an entry is complete before it becomes visible.
struct STypeEntry
{
    uint32_t key = 0;
    SJobDescriptor descriptor;
    std::atomic<uint32_t> cost{kUnknownCost};
};
constinit STypeEntry g_types[kMaxJobTypes] = {};
constinit std::atomic<uint32_t> g_typeCount{0};
constinit std::mutex g_typeMutex;
constinit std::atomic<ThreadInitHook> g_schedulerInitHook{nullptr};

// Which records of a fixed pool are free: a lock-free stack of free indices,
// the last record on top at first, and an in-use flag per record so that a
// double free is caught. Starting and waiting for jobs on several threads
// then never queues behind a pool lock.
template <uint32_t Count> class TFreeIndexStack
{
public:
    void Reset()
    {
        for (uint32_t i = 0; i < Count; ++i)
        {
            m_next[i].store(i == 0 ? kEnd : i - 1, std::memory_order_relaxed);
            m_inUse[i].store(false, std::memory_order_relaxed);
        }
        m_top.store(Count - 1, std::memory_order_release);
    }
    // kInvalidJobId when every record is taken.
    uint32_t Take()
    {
        uint64_t top = m_top.load(std::memory_order_acquire);
        for (;;)
        {
            const uint32_t index = static_cast<uint32_t>(top);
            if (index == kEnd)
                return kInvalidJobId;
            const uint32_t next = m_next[index].load(std::memory_order_relaxed);
            if (m_top.compare_exchange_weak(top, Changed(top, next), std::memory_order_acquire,
                                            std::memory_order_acquire))
            {
                m_inUse[index].store(true, std::memory_order_relaxed);
                return index;
            }
        }
    }
    bool IsInUse(uint32_t index) const
    {
        return index < Count && m_inUse[index].load(std::memory_order_relaxed);
    }
    // False, changing nothing, for an index that is not in use.
    bool Give(uint32_t index)
    {
        if (index >= Count || !m_inUse[index].exchange(false, std::memory_order_relaxed))
            return false;
        uint64_t top = m_top.load(std::memory_order_relaxed);
        do
            m_next[index].store(static_cast<uint32_t>(top), std::memory_order_relaxed);
        while (!m_top.compare_exchange_weak(top, Changed(top, index), std::memory_order_release,
                                            std::memory_order_relaxed));
        return true;
    }

private:
    static constexpr uint32_t kEnd = 0xffffffffu;

    // The top index in the low half, a count of changes in the high half: an
    // index taken and given back while another thread looked does not let
    // that thread's compare-and-swap through.
    static uint64_t Changed(uint64_t top, uint32_t index) { return ((top >> 32) + 1) << 32 | index; }

    alignas(kCacheLine) std::atomic<uint64_t> m_top{kEnd};
    std::atomic<uint32_t> m_next[Count];
    std::atomic<bool> m_inUse[Count];
};

// A job's completion, on a line of its own so that workers finishing
// neighbouring jobs do not write one shared line.
enum EJobState : uint32_t
{
    JOB_RUNNING = 0, // submitted or being filled, not finished
    JOB_DONE = 1,
    JOB_WAITER_ASLEEP = 2, // not finished; a blocking wait sleeps on the flag
    JOB_MAIN_ASLEEP = 3,   // not finished; the main thread sleeps on its queue's parking
};

struct alignas(kCacheLine) SDoneFlag
{
    std::atomic<uint32_t> state{JOB_RUNNING};
};

struct SJobPool
{
    // 256-byte records on line boundaries: neighbouring jobs share no line.
    alignas(kCacheLine) SJob jobs[kMaxJobs];
    SDoneFlag done[kMaxJobs];
    TFreeIndexStack<kMaxJobs> slots;

    SJobPool() { Reset(); }

    void Reset()
    {
        for (uint32_t i = 0; i < kMaxJobs; ++i)
        {
            SJob& job = jobs[i];
            job.waitCount.store(0);
            job.kind = JOB_KIND_TASK;
            job.startCount = 0;
            job.queue = QUEUE_WORKERS;
            job.dependentCount = 0;
            job.held = 0;
            job.typeKey = 0xffffffffu;
            done[i].state.store(JOB_RUNNING);
        }
        slots.Reset();
    }
};

struct SGroupPool
{
    SJobGroup groups[kMaxGroups];
    TFreeIndexStack<kMaxGroups> slots;
    SJobGroup* batch[kMaxGroups] = {};
    uint32_t batchCount = 0;
    NPlatform::CCriticalSection lock{kPoolSpinCount}; // guards the batch

    SGroupPool() { Reset(); }

    void Reset()
    {
        for (uint32_t i = 0; i < kMaxGroups; ++i)
        {
            groups[i].count = 0;
            groups[i].firstUnwaited = 0;
            groups[i].index = i;
        }
        slots.Reset();
        batchCount = 0;
    }
};

class CScheduler
{
public:
    CScheduler();
    ~CScheduler();

    void CreateWorkerThreads();
    void PushWorker(SJob& job);
    void PushMain(SJob& job);
    void RunOneMainJob();

    // The queues carry the wake-ups: a push wakes one sleeping consumer.
    CJobQueue mainQueue;
    CJobQueue workerQueue;
    alignas(kCacheLine) std::atomic<int32_t> outstandingMain{0};
    const ThreadInitHook threadInit;
    std::vector<std::unique_ptr<SThreadRecord>> workers;
    const uint64_t mainThreadId;

private:
    void EndWorkerThreads();
};

// The scheduler is declared last, so that it ends its workers before the
// pools they use go away.
struct SState
{
    SJobPool jobs;
    SGroupPool groups;
    std::unique_ptr<CScheduler> scheduler;
};

SState& State()
{
    static SState state;
    return state;
}

CScheduler* Scheduler() { return State().scheduler.get(); }

struct SQuitJob : SJob
{
    SQuitJob() { kind = JOB_KIND_QUIT; }
};

SJob& QuitJob()
{
    static SQuitJob quit;
    return quit;
}

uint64_t CurrentThreadId()
{
    thread_local const uint64_t id = NPlatform::GetCurrentThreadId();
    return id;
}

uintptr_t CallOneArgumentTask(GenericTask task, uintptr_t argument)
{
    return reinterpret_cast<JobTask>(task)(argument);
}

void CommonInvoker(const SJobDescriptor& descriptor, SJob& job)
{
    SetJobResult(job, CallOneArgumentTask(descriptor.task, job.arguments[0].value));
    RestoreJobArguments(descriptor, job);
}

bool AddType(uint32_t key, const SJobDescriptor& descriptor, const char* name)
{
    std::lock_guard lock(g_typeMutex);
    const uint32_t count = g_typeCount.load(std::memory_order_relaxed);
    if (count >= kMaxJobTypes)
    {
        DebugPrintf("Conc: the job type table is full (%u types); \"%s\" is not registered\n", kMaxJobTypes,
                    name);
        return false;
    }
    g_types[count].key = key;
    g_types[count].descriptor = descriptor;
    g_typeCount.store(count + 1, std::memory_order_release);
    return true;
}

bool IsQueueSelector(uint32_t selector) { return selector == QUEUE_WORKERS || selector == QUEUE_MAIN_THREAD; }

SDoneFlag& DoneFlag(uint32_t id) { return State().jobs.done[id]; }

// Sequentially consistent, as the wake-ups of the main thread's parking ask.
bool IsDone(const SDoneFlag& flag) { return flag.state.load() == JOB_DONE; }

// One exchange on the job's own line; a system call only when a waiter sleeps.
void SignalJob(CScheduler& scheduler, const SJob& job)
{
    SDoneFlag& flag = DoneFlag(job.id);
    switch (flag.state.exchange(JOB_DONE))
    {
    case JOB_MAIN_ASLEEP:
        scheduler.mainQueue.Consumers().WakeAll();
        [[fallthrough]];
    case JOB_WAITER_ASLEEP:
        flag.state.notify_all();
        break;
    default:
        break;
    }
}

// A job is usually done within microseconds: poll before sleeping.
void SleepUntilDone(SDoneFlag& flag)
{
    if (IsDone(flag))
        return;
    // A worker that waits must not keep its place among the pollers: the job
    // it waits for may be queued, and pushes leave jobs to pollers.
    CJobQueue::ReleaseCurrentConsumer();
    if (NPlatform::SpinBriefly([&flag] { return IsDone(flag); }))
        return;
    uint32_t state = JOB_RUNNING;
    if (!flag.state.compare_exchange_strong(state, JOB_WAITER_ASLEEP) && state == JOB_DONE)
        return;
    while ((state = flag.state.load(std::memory_order_acquire)) != JOB_DONE)
        flag.state.wait(state, std::memory_order_acquire);
}

// Counts down the dependents' waits. The first ready one that belongs to the
// finishing side is handed back to run next; the others are queued.
SJob* ReleaseDependents(CScheduler& scheduler, SJob& job, ESide side)
{
    const uint32_t ownQueue = side == ESide::Main ? QUEUE_MAIN_THREAD : QUEUE_WORKERS;
    SJob* continuation = nullptr;
    for (uint32_t i = 0; i < job.dependentCount; ++i)
    {
        SJob& dependent = *job.dependents[i];
        if (dependent.waitCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            continue;
        if (dependent.queue == ownQueue && !continuation)
            continuation = &dependent;
        else if (dependent.queue == QUEUE_MAIN_THREAD)
            scheduler.PushMain(dependent);
        else
            scheduler.PushWorker(dependent);
    }
    return continuation;
}

SJob* FinishJob(CScheduler& scheduler, SJob& job, ESide side)
{
    SJob* const continuation = ReleaseDependents(scheduler, job, side);
    SignalJob(scheduler, job);
    if (side == ESide::Main)
        scheduler.outstandingMain.fetch_sub(1);
    return continuation;
}

STypeEntry* FindTypeEntry(uint32_t typeKey)
{
    const uint32_t count = g_typeCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (g_types[i].key == typeKey)
            return &g_types[i];
    return nullptr;
}

// The cost rises at once to a longer run and falls slowly, so one long run
// is enough to stop a type counting as short; it is written only when it
// moves, so workers running many jobs of one type do not each write its line.
void NoteCost(STypeEntry& entry, uint64_t ticks)
{
    const uint32_t took = ticks < kUnknownCost ? static_cast<uint32_t>(ticks) : kUnknownCost - 1;
    const uint32_t old = entry.cost.load(std::memory_order_relaxed);
    const uint32_t next = old == kUnknownCost || took >= old ? took : old - old / 8 + took / 8;
    if (next > old || old - next > old / 16)
        entry.cost.store(next, std::memory_order_relaxed);
}

// Joins and jobs of no known type run no task.
bool IsShortJob(const SJob& job)
{
    if (job.kind != JOB_KIND_TASK)
        return true;
    const STypeEntry* entry = FindTypeEntry(job.typeKey);
    return !entry || entry->cost.load(std::memory_order_relaxed) < kShortJobTicks;
}

SJob* RunTask(CScheduler& scheduler, SJob& job, ESide side)
{
    STypeEntry* const entry = FindTypeEntry(job.typeKey);
    const SJobDescriptor* descriptor = entry ? &entry->descriptor : nullptr;
    if (descriptor && descriptor->invoker)
    {
        const uint64_t start = NPlatform::ReadCycleCounter();
        descriptor->invoker(*descriptor, job);
        NoteCost(*entry, NPlatform::ReadCycleCounter() - start);
    }
    else
    {
        DebugPrintf("Conc: job %u has the type key %08x, which is not registered\n", job.id, job.typeKey);
        SetJobResult(job, 0);
    }
    return FinishJob(scheduler, job, side);
}

// Returns the continuation, or null.
SJob* RunJob(CScheduler& scheduler, SJob& job)
{
    const ESide side = job.queue == QUEUE_MAIN_THREAD ? ESide::Main : ESide::Worker;
    switch (job.kind)
    {
    case JOB_KIND_TASK:
        return IsQueueSelector(job.queue) ? RunTask(scheduler, job, side) : nullptr;
    case JOB_KIND_JOIN:
        return FinishJob(scheduler, job, side);
    default:
        return nullptr;
    }
}

void RunWithContinuations(CScheduler& scheduler, SJob* job)
{
    while (job)
        job = RunJob(scheduler, *job);
}

uint32_t WorkerThreadProc(void* userData)
{
    CScheduler& scheduler = *static_cast<CScheduler*>(userData);
    if (scheduler.threadInit)
        scheduler.threadInit();
    CJobQueue& queue = scheduler.workerQueue;
    CJobQueue::SConsumer consumer;
    CJobQueue::SetCurrentConsumer(&queue, &consumer);
    for (;;)
    {
        SJob* const job = queue.PopWait(consumer);
        if (job->kind == JOB_KIND_QUIT)
        {
            queue.Release(consumer);
            CJobQueue::SetCurrentConsumer(nullptr, nullptr);
            return 0;
        }
        // A short job keeps this worker among the pollers, so the next push
        // leaves its job to it; before a longer one (a continuation too) it
        // lets pushes wake others.
        for (SJob* next = job; next; next = RunJob(scheduler, *next))
            if (consumer.polling && !IsShortJob(*next))
                queue.Release(consumer);
    }
}

void FreeGroup(uint32_t index)
{
    SGroupPool& pool = State().groups;
    if (!pool.slots.Give(index))
        DebugPrintf("Conc: group %u is freed but not in use\n", index);
}
} // namespace

CScheduler::CScheduler() : threadInit(g_schedulerInitHook.load()), mainThreadId(CurrentThreadId()) {}

CScheduler::~CScheduler() { EndWorkerThreads(); }

void CScheduler::CreateWorkerThreads()
{
    const uint32_t processors = NPlatform::GetProcessorCount();
    const uint32_t count = processors > 1 ? processors - 1 : 1;
    const NPlatform::EThreadPriority priority =
        processors > 1 ? NPlatform::EThreadPriority::BelowNormal : NPlatform::EThreadPriority::Normal;
    for (uint32_t i = 0; i < count; ++i)
    {
        auto record = std::make_unique<SThreadRecord>();
        record->entry = &WorkerThreadProc;
        record->userData = this;
        record->priority = priority;
        std::snprintf(record->name, sizeof record->name, "ConcWorkThread%u", i);
        const NPlatform::SThreadOptions options{kWorkerStackSize, record->name, priority};
        if (!record->thread.Start(&ThreadEntry, record.get(), options))
        {
            DebugPrintf("Conc: could not start the worker thread %s\n", record->name);
            break;
        }
        record->threadId = record->thread.GetId();
        workers.push_back(std::move(record));
    }
}

void CScheduler::EndWorkerThreads()
{
    for (size_t i = 0; i < workers.size(); ++i)
        PushWorker(QuitJob());
    for (const auto& worker : workers)
        worker->thread.Join();
    workers.clear();
}

void CScheduler::PushWorker(SJob& job) { workerQueue.Push(&job); }

// Only the main thread empties its queue: were it to block on its own full
// queue it would never wake, so it runs the oldest job to make room.
void CScheduler::PushMain(SJob& job)
{
    if (CurrentThreadId() != mainThreadId)
    {
        mainQueue.Push(&job);
    }
    else if (!mainQueue.TryPush(&job))
    {
        DebugPrintf("Conc: the main-thread job queue is full (%u jobs); running queued jobs to make room\n",
                    kQueueCapacity);
        do
            RunOneMainJob();
        while (!mainQueue.TryPush(&job));
    }
}

void CScheduler::RunOneMainJob() { RunWithContinuations(*this, mainQueue.PopWait()); }

uint32_t MakeJobTypeKey(const char* name) { return HashLittle(name, std::strlen(name), 0); }

bool RegisterJobType(const char* name, JobTask task)
{
    const uint32_t kinds[kMaxTaskArguments] = {kArgumentWord, 0, 0};
    return RegisterJobType(name, &CommonInvoker, reinterpret_cast<GenericTask>(task), kinds);
}

bool RegisterJobType(const char* name, JobInvoker invoker, GenericTask task,
                     const uint32_t (&argumentKinds)[kMaxTaskArguments])
{
    if (!name || !invoker)
    {
        DebugPrintf("Conc: a job type needs a name and an invoker\n");
        return false;
    }
    SJobDescriptor descriptor;
    descriptor.invoker = invoker;
    descriptor.task = task;
    for (uint32_t i = 0; i < kMaxTaskArguments; ++i)
        descriptor.argumentKinds[i] = argumentKinds[i];
    return AddType(MakeJobTypeKey(name), descriptor, name);
}

const SJobDescriptor* FindJobType(uint32_t typeKey)
{
    const STypeEntry* entry = FindTypeEntry(typeKey);
    return entry ? &entry->descriptor : nullptr;
}

void SetJobResult(SJob& job, uintptr_t value) { job.result = {0, sizeof(uintptr_t), -1, value}; }

void RestoreJobArguments(const SJobDescriptor& descriptor, SJob& job)
{
    for (uint32_t i = 0; i < kMaxTaskArguments; ++i)
    {
        if (!(descriptor.argumentKinds[i] & kArgumentRestore))
            continue;
        SArgument& argument = job.arguments[i];
        argument = {0, argument.size, -1, argument.value};
    }
}

void Init(ThreadInitHook schedulerInit)
{
    SState& state = State();
    if (state.scheduler)
    {
        DebugPrintf("Conc: the job system is already running\n");
        return;
    }
    g_schedulerInitHook.store(schedulerInit);
    state.scheduler = std::make_unique<CScheduler>();
    state.scheduler->CreateWorkerThreads();
}

void Shutdown()
{
    SState& state = State();
    state.scheduler.reset();
    state.jobs.Reset();
    NPlatform::CScopedLock lock(state.groups.lock);
    state.groups.Reset();
}

bool IsInitialized() { return Scheduler() != nullptr; }

uint32_t GetWorkerCount()
{
    const CScheduler* scheduler = Scheduler();
    return scheduler ? static_cast<uint32_t>(scheduler->workers.size()) : 0;
}

const SThreadRecord* GetWorkerThread(uint32_t index)
{
    const CScheduler* scheduler = Scheduler();
    if (!scheduler || index >= scheduler->workers.size())
        return nullptr;
    return scheduler->workers[index].get();
}

uint32_t StartJob(uint32_t queueSelector, uint32_t typeKey)
{
    if (!IsQueueSelector(queueSelector))
    {
        DebugPrintf("Conc: StartJob with queue selector %u, which is not a queue\n", queueSelector);
        return kInvalidJobId;
    }
    SJob* const job = AllocJob();
    if (!job)
        return kInvalidJobId;
    job->kind = JOB_KIND_TASK;
    job->arguments[0] = {0, sizeof(uintptr_t), -1, 0};
    ++job->startCount;
    job->typeKey = typeKey;
    job->queue = queueSelector;
    const uint32_t id = job->id;
    if (!SubmitJob(*job))
    {
        FreeJob(id);
        return kInvalidJobId;
    }
    return id;
}

SJob* AllocJob()
{
    SJobPool& pool = State().jobs;
    const uint32_t index = pool.slots.Take();
    if (index == kInvalidJobId)
    {
        DebugPrintf("Conc: all %u job records are in use\n", kMaxJobs);
        return nullptr;
    }
    SJob& job = pool.jobs[index];
    job.id = index;
    job.dependentCount = 0;
    return &job;
}

// Also clears the done flag and the kind, so that a reused record neither
// looks finished nor runs as a join.
void FreeJob(uint32_t id)
{
    SJobPool& pool = State().jobs;
    if (!pool.slots.IsInUse(id))
    {
        DebugPrintf("Conc: FreeJob(%u) of a record that is not in use\n", id);
        return;
    }
    SJob& job = pool.jobs[id];
    job.startCount = 0;
    job.waitCount.store(0, std::memory_order_relaxed);
    job.dependentCount = 0;
    job.held = 0;
    job.kind = JOB_KIND_TASK;
    pool.done[id].state.store(JOB_RUNNING, std::memory_order_relaxed);
    if (!pool.slots.Give(id))
        DebugPrintf("Conc: FreeJob(%u) of a record that is not in use\n", id);
}

SJob* GetJob(uint32_t id) { return id < kMaxJobs ? &State().jobs.jobs[id] : nullptr; }

bool SubmitJob(SJob& job)
{
    CScheduler* const scheduler = Scheduler();
    if (!scheduler)
    {
        DebugPrintf("Conc: job %u submitted before the job system runs\n", job.id);
        return false;
    }
    // Read before queueing: once queued, the job may finish at any moment.
    const bool held = job.held == 1;
    switch (job.queue)
    {
    case QUEUE_WORKERS:
        if (!held)
            scheduler->PushWorker(job);
        return true;
    case QUEUE_MAIN_THREAD:
        scheduler->outstandingMain.fetch_add(1);
        // A push wakes the main thread anyway; a held job counts as
        // outstanding work to a main thread asleep in WaitForJobRunningMainJobs.
        if (held)
            scheduler->mainQueue.Consumers().WakeAll();
        else
            scheduler->PushMain(job);
        return true;
    default:
        DebugPrintf("Conc: job %u has queue selector %u, which is not a queue\n", job.id, job.queue);
        return false;
    }
}

bool SetJobArgument(SJob& job, uint32_t index, uintptr_t value, uint32_t size)
{
    if (index >= kMaxArguments)
    {
        DebugPrintf("Conc: job %u has no argument %u (it holds %u)\n", job.id, index, kMaxArguments);
        return false;
    }
    job.arguments[index] = {0, size, -1, value};
    return true;
}

bool AddDependent(SJob& prerequisite, SJob& dependent)
{
    if (prerequisite.dependentCount >= kMaxDependents)
    {
        DebugPrintf("Conc: job %u already has %u dependents; job %u cannot wait for it\n", prerequisite.id,
                    kMaxDependents, dependent.id);
        return false;
    }
    prerequisite.dependents[prerequisite.dependentCount++] = &dependent;
    dependent.waitCount.fetch_add(1, std::memory_order_relaxed);
    dependent.held = 1;
    return true;
}

bool WaitForJob(uint32_t id, bool blocking)
{
    if (id >= kMaxJobs)
    {
        DebugPrintf("Conc: WaitForJob(%u) of no job\n", id);
        return false;
    }
    SDoneFlag& done = DoneFlag(id);
    if (blocking && Scheduler())
        SleepUntilDone(done);
    if (!IsDone(done))
        return false;
    FreeJob(id);
    return true;
}

bool IsJobConfirmed(uint32_t id) { return id < kMaxJobs && IsDone(DoneFlag(id)); }

void RunPendingJobs()
{
    CScheduler* const scheduler = Scheduler();
    if (!scheduler)
        return;
    while (scheduler->outstandingMain.load() > 0)
        scheduler->RunOneMainJob();
}

void WaitForJobRunningMainJobs(uint32_t id)
{
    if (id >= kMaxJobs)
    {
        DebugPrintf("Conc: WaitForJobRunningMainJobs(%u) of no job\n", id);
        return;
    }
    CScheduler* const scheduler = Scheduler();
    SDoneFlag& done = DoneFlag(id);
    const auto ready = [&] { return IsDone(done) || scheduler->outstandingMain.load() > 0; };
    for (;;)
    {
        RunPendingJobs();
        if (WaitForJob(id, false) || !scheduler)
            return;
        if (NPlatform::SpinBriefly(ready))
            continue;
        // Both the job's end and a new main-thread job wake the queue's sleepers.
        uint32_t state = JOB_RUNNING;
        done.state.compare_exchange_strong(state, JOB_MAIN_ASLEEP);
        scheduler->mainQueue.Consumers().Park(ready);
    }
}

SJobGroup* AllocGroup()
{
    SGroupPool& pool = State().groups;
    const uint32_t index = pool.slots.Take();
    if (index == kInvalidJobId)
    {
        DebugPrintf("Conc: all %u job groups are in use\n", kMaxGroups);
        return nullptr;
    }
    SJobGroup& group = pool.groups[index];
    group.index = index;
    group.count = 0;
    group.firstUnwaited = 0;
    return &group;
}

bool AddJobToGroup(SJobGroup& group, SJob& job)
{
    if (group.count >= kMaxJobsPerGroup)
    {
        DebugPrintf("Conc: group %u already holds %u jobs; job %u is not added\n", group.index,
                    kMaxJobsPerGroup, job.id);
        return false;
    }
    group.jobs[group.count++] = &job;
    return true;
}

void WaitForGroup(SJobGroup& group)
{
    for (uint32_t i = group.firstUnwaited; i < group.count; ++i)
    {
        WaitForJob(group.jobs[i]->id, true);
        group.firstUnwaited = i + 1;
    }
    group.count = 0;
    group.firstUnwaited = 0;
    FreeGroup(group.index);
}

bool AddGroupToBatch(SJobGroup& group)
{
    SGroupPool& pool = State().groups;
    NPlatform::CScopedLock lock(pool.lock);
    if (pool.batchCount >= kMaxGroups)
    {
        DebugPrintf("Conc: the group batch is full (%u groups)\n", kMaxGroups);
        return false;
    }
    pool.batch[pool.batchCount++] = &group;
    return true;
}

// Empties the batch first: its groups go back to the pool as they are waited for.
void WaitForAllGroups()
{
    SGroupPool& pool = State().groups;
    SJobGroup* batch[kMaxGroups];
    uint32_t count = 0;
    {
        NPlatform::CScopedLock lock(pool.lock);
        count = pool.batchCount;
        std::copy(pool.batch, pool.batch + count, batch);
        pool.batchCount = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        WaitForGroup(*batch[i]);
}

uint32_t GetQueuedJobCount(uint32_t queueSelector)
{
    CScheduler* const scheduler = Scheduler();
    if (!scheduler || !IsQueueSelector(queueSelector))
        return 0;
    return queueSelector == QUEUE_MAIN_THREAD ? scheduler->mainQueue.GetCount()
                                              : scheduler->workerQueue.GetCount();
}
} // namespace Conc
