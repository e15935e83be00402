/*
 * Runs pathfinding jobs on two queues, one drained by a worker thread, the other on the main
 * thread within a time budget. For the worker, Push adds a job, Wake sets the start event, and the
 * thread's loop makes one ThreadUpdate pass and then sets the done event. On both queues a job
 * stays at the front until IsDone, so later jobs wait behind it, and its queued flag is cleared
 * when it leaves. The thread reaches the worker queue through a plain pointer, so it must be
 * stopped before that queue is destroyed.
 */
#include "AI/PathfindingQueues.h"

#include "AI/PathfindingJob.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/ThreadName.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"
#include "platform/System/Time.h"

#include <algorithm>

namespace NVumAI
{
CAIPathfindingWorkerThread::CAIPathfindingWorkerThread()
    : m_listLock(std::make_unique<NPlatform::CCriticalSection>()),
      m_runLock(std::make_unique<NPlatform::CCriticalSection>())
{
}

CAIPathfindingWorkerThread::~CAIPathfindingWorkerThread() = default;

void CAIPathfindingWorkerThread::Push(CPathfindingJob* job)
{
    if (!job || job->IsQueued())
        return;
    NPlatform::CScopedLock list(*m_listLock);
    m_jobs.push_back(job);
    job->SetQueued(true);
}

void CAIPathfindingWorkerThread::Remove(CPathfindingJob* job)
{
    if (!job || !job->IsQueued())
        return;
    NPlatform::CScopedLock run(*m_runLock);
    NPlatform::CScopedLock list(*m_listLock);
    auto found = std::find(m_jobs.begin(), m_jobs.end(), job);
    // The worker may have finished and popped the job while this call waited for the run lock, so
    // not finding it is normal.
    if (found != m_jobs.end())
        m_jobs.erase(found);
    job->SetQueued(false);
}

bool CAIPathfindingWorkerThread::IsEmpty()
{
    NPlatform::CScopedLock list(*m_listLock);
    return m_jobs.empty();
}

size_t CAIPathfindingWorkerThread::GetCount()
{
    NPlatform::CScopedLock list(*m_listLock);
    return m_jobs.size();
}

void CAIPathfindingWorkerThread::ThreadUpdate()
{
    PROFILE_SCOPE("CAIPathfindingWorkerThread::ThreadUpdate", "AI");
    for (;;)
    {
        m_runLock->Enter();
        m_listLock->Enter();
        if (m_jobs.empty())
        {
            m_listLock->Leave();
            m_runLock->Leave();
            return;
        }
        CPathfindingJob* job = m_jobs.front();
        // Only the run lock is held during Execute, so Push, IsEmpty and GetCount don't have to
        // wait for a long job.
        m_listLock->Leave();
        job->Execute(kUnlimitedJobBudget);
        if (job->IsDone())
        {
            m_listLock->Enter();
            // Only Remove erases other nodes, and it waits for the run lock.
            m_jobs.pop_front();
            job->SetQueued(false);
            m_listLock->Leave();
            m_runLock->Leave();
            continue;
        }
        // Letting go of the run lock between two tries gives a waiting Remove its chance to take
        // the unfinished job out.
        m_runLock->Leave();
        NPlatform::Sleep(1);
    }
}

CAIMainThreadJobQueue::CAIMainThreadJobQueue()
{
    // At a counter frequency of 10,000,000 per second this gives 10 ticks per microsecond, hence a
    // budget of 20,000 ticks.
    const double ticksPerMicrosecond = double(NPlatform::QueryPerformanceFrequency()) / 1000000.0;
    m_budget = uint64_t(ticksPerMicrosecond * double(kBudgetMicroseconds));
}

void CAIMainThreadJobQueue::Push(CPathfindingJob* job)
{
    job->SetQueued(true);
    m_jobs.push_back(job);
}

void CAIMainThreadJobQueue::Remove(CPathfindingJob* job)
{
    auto found = std::find(m_jobs.begin(), m_jobs.end(), job);
    if (found != m_jobs.end())
        m_jobs.erase(found);
    job->SetQueued(false);
}

void CAIMainThreadJobQueue::Run()
{
    if (m_jobs.empty() || m_budget == 0)
        return;
    const int64_t budget = int64_t(m_budget);
    const int64_t start = NPlatform::QueryPerformanceCounter();
    int64_t elapsed = 0;
    bool fresh = true;
    while (!m_jobs.empty())
    {
        CPathfindingJob* job = m_jobs.front();
        if (fresh)
            job->Begin();
        // The loop ends once elapsed reaches the budget, so the remainder passed here stays above
        // zero and can't be mistaken for kUnlimitedJobBudget.
        job->Execute(budget - elapsed);
        fresh = false;
        if (job->IsDone())
        {
            job->SetQueued(false);
            m_jobs.pop_front();
            fresh = true;
        }
        elapsed = NPlatform::QueryPerformanceCounter() - start;
        if (elapsed >= budget)
            break;
    }
}

CThread::CThread() = default;

CThread::~CThread() { Stop(); }

bool CThread::Start(CAIPathfindingWorkerThread* owner)
{
    m_startEvent = std::make_unique<NPlatform::CEvent>(false, false);
    m_doneEvent = std::make_unique<NPlatform::CEvent>(false, false);
    m_owner = owner;
    m_semaphore = std::make_unique<NPlatform::CSemaphore>(1, 0x7fffffff);
    // Set before the thread starts, because its loop tests the flag first and an earlier Stop
    // leaves it false.
    m_run = true;
    auto thread = std::make_unique<NPlatform::CThread>();
    if (!thread->Start(&CThread::ThreadProc, this))
    {
        DebugPrintf("CThread - CreateThread failed.\n");
        return false;
    }
    m_threadId = thread->GetId();
    SetThreadNamePathfinding(m_threadId);
    m_thread = std::move(thread);
    return true;
}

void CThread::Stop()
{
    // Cleared before the start event is set, so that the woken thread sees it and leaves its loop.
    // A pass already under way runs to its end before Join returns.
    m_run = false;
    if (m_thread)
    {
        m_startEvent->Set();
        m_thread->Join();
    }
    m_thread.reset();
    m_semaphore.reset();
    m_doneEvent.reset();
    m_startEvent.reset();
    m_threadId = 0;
}

void CThread::Wake()
{
    if (!m_thread)
        return;
    m_doneEvent->Reset();
    m_startEvent->Set();
}

bool CThread::WaitDone(uint32_t timeoutMs) { return m_doneEvent && m_doneEvent->Wait(timeoutMs); }

bool CThread::IsRunning() const { return m_thread != nullptr; }

uint32_t CThread::ThreadProc(void* parameter)
{
    static_cast<CThread*>(parameter)->Run();
    return 0;
}

void CThread::Run()
{
    while (m_run)
    {
        m_startEvent->Wait();
        if (!m_run)
            break;
        m_semaphore->Wait();
        m_owner->ThreadUpdate();
        m_doneEvent->Set();
        m_semaphore->Release(1);
    }
}
} // namespace NVumAI
