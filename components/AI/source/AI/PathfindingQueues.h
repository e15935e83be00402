#pragma once
#include "AI/AIContainerAllocator.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace NPlatform
{
class CCriticalSection;
class CEvent;
class CSemaphore;
class CThread;
} // namespace NPlatform

namespace NVumAI
{
class CPathfindingJob;

// The worker thread's job list. The list lock guards the list; the worker
// holds the run lock while it executes and tests the front job, so Remove
// (run lock first) never takes out a job that is running. Lock order: run
// lock, then list lock. The list's nodes come from the engine heap, which
// takes its own lock, since the worker erases them.
class CAIPathfindingWorkerThread
{
public:
    CAIPathfindingWorkerThread();
    ~CAIPathfindingWorkerThread();
    CAIPathfindingWorkerThread(const CAIPathfindingWorkerThread&) = delete;
    CAIPathfindingWorkerThread& operator=(const CAIPathfindingWorkerThread&) = delete;

    // Ignored for a job already queued.
    void Push(CPathfindingJob* job);
    // Waits for a running job; ignored for a job not queued.
    void Remove(CPathfindingJob* job);
    bool IsEmpty();
    size_t GetCount();
    // The worker's pass: runs jobs until the list is empty.
    void ThreadUpdate();

private:
    std::unique_ptr<NPlatform::CCriticalSection> m_listLock;
    std::unique_ptr<NPlatform::CCriticalSection> m_runLock;
    std::list<CPathfindingJob*> m_jobs;
};

// Jobs run on the main thread in arrival order, within a time budget per
// pass. Main thread only: no lock.
class CAIMainThreadJobQueue
{
public:
    static constexpr int64_t kBudgetMicroseconds = 2000;

    // The budget is taken from the performance counter's frequency now.
    CAIMainThreadJobQueue();

    // The caller tests the queued flag first.
    void Push(CPathfindingJob* job);
    void Remove(CPathfindingJob* job);
    bool IsEmpty() const { return m_jobs.empty(); }
    size_t GetCount() const { return m_jobs.size(); }
    uint64_t GetBudget() const { return m_budget; }
    // Executes the front job at least once, then further jobs until the
    // budget is used.
    void Run();

private:
    uint64_t m_budget = 0;
    std::list<CPathfindingJob*, TAIContainerAllocator<CPathfindingJob*>> m_jobs;
};

// The worker thread: waits for its start event, makes one pass over its
// owner's queue, signals the done event.
class CThread
{
public:
    static constexpr const char* kName = "Pathfinding Worker Thread";

    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // False, with a diagnostic, when the thread cannot be created; the
    // owner's jobs then stay queued.
    bool Start(CAIPathfindingWorkerThread* owner);
    void Stop();
    // Starts one pass of the worker.
    void Wake();
    // Waits for the end of a pass (tests).
    bool WaitDone(uint32_t timeoutMs);
    bool IsRunning() const;

private:
    static uint32_t ThreadProc(void* parameter);
    void Run();

    std::unique_ptr<NPlatform::CThread> m_thread;
    std::unique_ptr<NPlatform::CEvent> m_startEvent;
    std::unique_ptr<NPlatform::CEvent> m_doneEvent;
    std::atomic<bool> m_run{true};
    CAIPathfindingWorkerThread* m_owner = nullptr;
    std::unique_ptr<NPlatform::CSemaphore> m_semaphore;
    uint64_t m_threadId = 0;
};
} // namespace NVumAI
