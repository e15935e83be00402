#include "platform/System/Sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NPlatform
{
namespace
{
using SyncClock = std::chrono::steady_clock;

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
    std::unique_lock lock(m_mutex);
    if (count > m_maximum - m_count)
        return false;
    m_count += count;
    const uint32_t sleepers = m_sleepers;
    lock.unlock();
    if (sleepers == 0)
        return true;
    if (count == 1)
        m_wake.notify_one();
    else
        m_wake.notify_all();
    return true;
}

bool CSemaphore::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (m_count == 0)
    {
        ++m_sleepers;
        const bool woken = WaitUntilDone(m_wake, lock, timeoutMs, [this] { return m_count > 0; });
        --m_sleepers;
        if (!woken)
            return false;
    }
    --m_count;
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
