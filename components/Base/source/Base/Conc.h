#pragma once
#include <atomic>
#include <cstdint>

// The job system: small units of work run on worker threads or on the main
// thread, started by type key and waited on by id.
//
// Every started job is waited on exactly once (a blocking WaitForJob, or a
// non-blocking one that returns true) to give its record back to the pool.
// The main thread waits for jobs by alternating RunPendingJobs with
// IsJobConfirmed: a blocking wait only sleeps and runs no main-thread job.
namespace Conc
{
struct SThreadRecord;

constexpr uint32_t kMaxJobs = 1000;
constexpr uint32_t kMaxGroups = 400;
constexpr uint32_t kMaxJobsPerGroup = 128;
constexpr uint32_t kMaxDependents = 3;
constexpr uint32_t kMaxJobTypes = 40;
constexpr uint32_t kMaxArguments = 7;
constexpr uint32_t kMaxTaskArguments = 3;
constexpr uint32_t kQueueCapacity = 512;

// What AllocJob, StartJob and AllocGroup give when their pool is spent.
constexpr uint32_t kInvalidJobId = 0xffffffffu;

enum EJobKind : uint32_t
{
    JOB_KIND_TASK = 0,
    JOB_KIND_JOIN = 2, // no task: releases its dependents when its prerequisites are done
    JOB_KIND_QUIT = 3, // ends the worker that takes it
};

enum EQueueSelector : uint32_t
{
    QUEUE_WORKERS = 1,
    QUEUE_MAIN_THREAD = 3,
};

// Argument kind words of a job type: a one-word argument, and the bit that
// makes the invoker restore the argument record after the run.
constexpr uint32_t kArgumentWord = 3;
constexpr uint32_t kArgumentRestore = 2;

// {marker 0, byte size, -1, value}; values are pointer-wide.
struct SArgument
{
    uint32_t marker = 0;
    uint32_t size = 0;
    int32_t tag = -1;
    uintptr_t value = 0;
};

struct SJob
{
    std::atomic<int32_t> waitCount{0}; // prerequisites not yet finished
    uint32_t kind = JOB_KIND_TASK;
    SArgument arguments[kMaxArguments];
    SArgument result;
    uint32_t startCount = 0;
    uint32_t id = 0;
    uint32_t queue = QUEUE_WORKERS;
    SJob* dependents[kMaxDependents] = {};
    uint32_t dependentCount = 0;
    uint32_t held = 0; // 1: submitting does not queue it; its last prerequisite does
    uint32_t typeKey = 0xffffffffu;
};

struct SJobDescriptor;
// Runs the task of `job` and stores its result.
using JobInvoker = void (*)(const SJobDescriptor& descriptor, SJob& job);
using JobTask = uintptr_t (*)(uintptr_t argument);
using GenericTask = void (*)();

struct SJobDescriptor
{
    JobInvoker invoker = nullptr;
    uint32_t argumentKinds[kMaxTaskArguments] = {};
    GenericTask task = nullptr;
};

struct SJobGroup
{
    SJob* jobs[kMaxJobsPerGroup] = {};
    uint32_t count = 0;
    uint32_t firstUnwaited = 0;
    uint32_t index = 0;
};

// The key of a job type: lookup3 of the name's bytes, seed 0.
uint32_t MakeJobTypeKey(const char* name);

// Registers a task of one argument. Types may be registered at any time,
// before jobs of them start; they are never removed. False (with a diagnostic)
// when the table is full.
bool RegisterJobType(const char* name, JobTask task);
// For tasks of other shapes: the owner's invoker calls `task`.
bool RegisterJobType(const char* name, JobInvoker invoker, GenericTask task,
                     const uint32_t (&argumentKinds)[kMaxTaskArguments]);
const SJobDescriptor* FindJobType(uint32_t typeKey);
// What every invoker does after the task: stores its result, and restores
// the argument records whose kind asks for it.
void SetJobResult(SJob& job, uintptr_t value);
void RestoreJobArguments(const SJobDescriptor& descriptor, SJob& job);

// Each worker thread's set-up before its first job, given by the owner of
// the per-thread state.
using ThreadInitHook = void (*)();

// Creates the scheduler and the workers: one fewer than the processors of the
// affinity mask, at least one. The calling thread becomes the main thread.
void Init(ThreadInitHook schedulerInit = nullptr);
// Ends the workers and returns every record and group to its pool; call only
// with no job in flight.
void Shutdown();
bool IsInitialized();
uint32_t GetWorkerCount();
const SThreadRecord* GetWorkerThread(uint32_t index);

// Starts a task job with a null argument; kInvalidJobId (and a diagnostic)
// when no record is free or the selector is not a queue.
uint32_t StartJob(uint32_t queueSelector, uint32_t typeKey);

// A record with its id set and no dependents; null (with a diagnostic) when
// all are in use. Fill it and SubmitJob it.
SJob* AllocJob();
void FreeJob(uint32_t id);
SJob* GetJob(uint32_t id);
// Queues the job on its selector's queue unless it is held. False (with a
// diagnostic) for a selector that is not a queue.
bool SubmitJob(SJob& job);

// Sets argument `index` to (0, size, -1, value). False for an index past the last.
bool SetJobArgument(SJob& job, uint32_t index, uintptr_t value, uint32_t size = sizeof(uintptr_t));
// `dependent` waits for `prerequisite`: it becomes held and its wait count
// grows by one. Link both before submitting either, and submit the dependent
// first. False when `prerequisite` has no room left.
bool AddDependent(SJob& prerequisite, SJob& dependent);

// True when the job had finished; the record is then freed. A blocking wait
// sleeps until then.
bool WaitForJob(uint32_t id, bool blocking);
bool IsJobConfirmed(uint32_t id);
// Runs main-thread jobs until none is outstanding. Main thread only.
void RunPendingJobs();
// Waits for the job, running main-thread jobs as they come, then frees its
// record: RunPendingJobs alternated with IsJobConfirmed, except that while
// neither has anything to do the thread sleeps instead of polling. Main
// thread only.
void WaitForJobRunningMainJobs(uint32_t id);

SJobGroup* AllocGroup();
bool AddJobToGroup(SJobGroup& group, SJob& job);
// Waits for each job of the group not yet waited on, then frees the group.
void WaitForGroup(SJobGroup& group);
// The batch of groups that WaitForAllGroups waits for (and then empties).
bool AddGroupToBatch(SJobGroup& group);
void WaitForAllGroups();

// Jobs now in a queue; for tests and statistics.
uint32_t GetQueuedJobCount(uint32_t queueSelector);
} // namespace Conc
