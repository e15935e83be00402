#include "platform/System/Sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NPlatform
{
namespace
{
using SyncClock = std::chrono::steady_clock;

// Short: on a busy machine longer spins only take time from the thread that
// would release.
constexpr uint32_t kSemaphoreSpinCount = 100;

bool IsMultiProcessor()
{
    static const bool multi = std::thread::hardware_concurrency() > 1;
    return multi;
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits on the condition until done() or the time-out; the lock is held.
template <class Lock, class Condition, class Done>
bool WaitUntilDone(Condition& condition, Lock& lock, uint32_t timeoutMs, Done done)
{
    if (timeoutMs == kInfinite)
    {
        condition.wait(lock, done);
        return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}
} // namespace

CCriticalSection::CCriticalSection(uint32_t spinCount) : m_spinCount(IsMultiProcessor() ? spinCount : 0) {}

void CCriticalSection::Enter()
{
    for (uint32_t spin = 0; spin < m_spinCount; ++spin)
    {
        if (m_mutex.try_lock())
            return;
        CpuRelax();
    }
    m_mutex.lock();
}

CSemaphore::CSemaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(std::clamp(initialCount, 0, maximumCount)), m_maximum(maximumCount)
{
}

bool CSemaphore::Release(int32_t count)
{
    if (count <= 0)
        return false;
    int32_t old = m_count.load(std::memory_order_relaxed);
    do
    {
        // A negative count means sleepers: the semaphore itself holds nothing.
        if (count > m_maximum - std::max(old, 0))
            return false;
    } while (!m_count.compare_exchange_weak(old, old + count, std::memory_order_release, std::memory_order_relaxed));
    const int32_t sleepers = old < 0 ? std::min(-old, count) : 0;
    if (sleepers == 0)
        return true;
    {
        std::lock_guard lock(m_mutex);
        m_wakeups += sleepers;
    }
    if (sleepers == 1)
        m_wake.notify_one();
    else
        m_wake.notify_all();
    return true;
}

bool CSemaphore::TryTake()
{
    int32_t count = m_count.load(std::memory_order_relaxed);
    return count > 0 &&
           m_count.compare_exchange_strong(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed);
}

bool CSemaphore::Wait(uint32_t timeoutMs)
{
    if (TryTake())
        return true;
    if (timeoutMs == 0)
        return false;
    for (uint32_t spin = 0; IsMultiProcessor() && spin < kSemaphoreSpinCount; ++spin)
    {
        CpuRelax();
        if (TryTake())
            return true;
    }
    if (m_count.fetch_sub(1, std::memory_order_acquire) > 0)
        return true;
    return Sleep(timeoutMs);
}

// Counted as a sleeper: wait for a wake-up handed over by Release.
bool CSemaphore::Sleep(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (WaitUntilDone(m_wake, lock, timeoutMs, [this] { return m_wakeups > 0; }))
    {
        --m_wakeups;
        return true;
    }
    // Timed out: stop counting as a sleeper, unless a release already counted
    // on this thread, in which case its wake-up is on the way.
    lock.unlock();
    int32_t count = m_count.load(std::memory_order_relaxed);
    while (count < 0)
        if (m_count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return false;
    lock.lock();
    m_wake.wait(lock, [this] { return m_wakeups > 0; });
    --m_wakeups;
    return true;
}

struct CEvent::SAnyWaiter
{
    std::mutex mutex;
    std::condition_variable wake;
    bool fired = false;
};

CEvent::CEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_state(initialState) {}

void CEvent::Set()
{
    std::lock_guard lock(m_mutex);
    m_state = true;
    if (m_manualReset)
        m_wake.notify_all();
    else
        m_wake.notify_one();
    for (SAnyWaiter* waiter : m_anyWaiters)
    {
        std::lock_guard waiterLock(waiter->mutex);
        waiter->fired = true;
        waiter->wake.notify_one();
    }
}

void CEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_state = false;
}

bool CEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (!WaitUntilDone(m_wake, lock, timeoutMs, [this] { return m_state; }))
        return false;
    if (!m_manualReset)
        m_state = false;
    return true;
}

bool CEvent::TryConsume()
{
    std::lock_guard lock(m_mutex);
    if (!m_state)
        return false;
    if (!m_manualReset)
        m_state = false;
    return true;
}

void CEvent::Attach(SAnyWaiter* waiter)
{
    std::lock_guard lock(m_mutex);
    m_anyWaiters.push_back(waiter);
}

void CEvent::Detach(SAnyWaiter* waiter)
{
    std::lock_guard lock(m_mutex);
    m_anyWaiters.erase(std::find(m_anyWaiters.begin(), m_anyWaiters.end(), waiter));
}

int WaitForAnyEvent(CEvent* const* events, int count, uint32_t timeoutMs)
{
    const auto consumeFirstSet = [&]() -> int {
        for (int i = 0; i < count; ++i)
            if (events[i]->TryConsume())
                return i;
        return -1;
    };
    int index = consumeFirstSet();
    if (index >= 0 || timeoutMs == 0)
        return index;

    // Attach before looking again, so that a Set in between is not lost.
    CEvent::SAnyWaiter waiter;
    for (int i = 0; i < count; ++i)
        events[i]->Attach(&waiter);
    const auto deadline = SyncClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        index = consumeFirstSet();
        if (index >= 0)
            break;
        std::unique_lock lock(waiter.mutex);
        if (timeoutMs == kInfinite)
            waiter.wake.wait(lock, [&] { return waiter.fired; });
        else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.fired; }))
            break;
        waiter.fired = false;
    }
    for (int i = 0; i < count; ++i)
        events[i]->Detach(&waiter);
    return index;
}

bool CConditionVariable::WaitFor(CCriticalSection& lock, uint32_t timeoutMs)
{
    return m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::no_timeout;
}
} // namespace NPlatform
