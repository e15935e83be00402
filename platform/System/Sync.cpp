#include "platform/System/Sync.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace NPlatform
{
namespace
{
using SyncClock = std::chrono::steady_clock;

// Sleeps while `word` holds `expected`, at most until `deadline` (none for an
// infinite wait). Returns early on a wake-up, a change of the word or a
// signal: callers look at their state again either way. True when a wake-up
// ended the sleep.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const SyncClock::time_point* deadline)
{
    timespec timeout{};
    timespec* timeoutArgument = nullptr;
    if (deadline)
    {
        const auto left = std::max(*deadline - SyncClock::now(), SyncClock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        timeout.tv_nsec =
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
        timeoutArgument = &timeout;
    }
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeoutArgument,
                   nullptr, 0) == 0;
}

// How many sleepers it woke.
int32_t FutexWake(std::atomic<uint32_t>& word, int32_t count)
{
    const long woken =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
    return woken > 0 ? static_cast<int32_t>(woken) : 0;
}

// Null for an infinite wait.
const SyncClock::time_point* DeadlineOf(uint32_t timeoutMs, SyncClock::time_point& storage)
{
    if (timeoutMs == kInfinite)
        return nullptr;
    storage = SyncClock::now() + std::chrono::milliseconds(timeoutMs);
    return &storage;
}

bool IsPast(const SyncClock::time_point* deadline) { return deadline && SyncClock::now() >= *deadline; }
} // namespace

bool IsMultiProcessor()
{
    static const bool multi = std::thread::hardware_concurrency() > 1;
    return multi;
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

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
    : m_count(static_cast<uint32_t>(std::clamp(initialCount, 0, maximumCount))), m_maximum(maximumCount)
{
}

// Sequentially consistent with the sleepers' count: either a sleeper sees the
// new count or the release sees the sleeper. Sleepers already woken and not
// yet running are not woken again: a burst of releases onto sleeping workers
// would otherwise make one system call per count while the first woken
// thread is still on its way.
bool CSemaphore::Release(int32_t count)
{
    if (count <= 0)
        return false;
    uint32_t old = m_count.load(std::memory_order_relaxed);
    do
    {
        if (count > m_maximum - static_cast<int32_t>(old))
            return false;
    } while (!m_count.compare_exchange_weak(old, old + static_cast<uint32_t>(count)));
    const int32_t unwoken = static_cast<int32_t>(m_sleepers.load()) - m_wakesInFlight.load();
    if (unwoken > 0)
        m_wakesInFlight.fetch_add(FutexWake(m_count, std::min(unwoken, count)));
    return true;
}

bool CSemaphore::TryTake()
{
    uint32_t count = m_count.load();
    while (count > 0)
        if (m_count.compare_exchange_weak(count, count - 1))
            return true;
    return false;
}

bool CSemaphore::Wait(uint32_t timeoutMs)
{
    if (TryTake())
        return true;
    if (timeoutMs == 0)
        return false;
    if (SpinBriefly([this] { return TryTake(); }))
        return true;
    return Sleep(timeoutMs);
}

// A woken sleeper may find its count taken by a thread that was still
// spinning; it then sleeps again. Nothing is lost: counts only leave through
// TryTake.
bool CSemaphore::Sleep(uint32_t timeoutMs)
{
    SyncClock::time_point storage;
    const SyncClock::time_point* deadline = DeadlineOf(timeoutMs, storage);
    m_sleepers.fetch_add(1);
    bool taken = false;
    while (!(taken = TryTake()) && !IsPast(deadline))
    {
        // Only a real wake-up was counted in flight; the waker may add it
        // after this runs, so the count dips below zero for a moment.
        if (FutexWait(m_count, 0, deadline))
            m_wakesInFlight.fetch_sub(1);
    }
    m_sleepers.fetch_sub(1);
    return taken;
}

struct CEvent::SAnyWaiter
{
    std::mutex mutex;
    std::condition_variable wake;
    bool fired = false;
};

CEvent::CEvent(bool manualReset, bool initialState)
    : m_state(initialState ? 1u : 0u), m_manualReset(manualReset)
{
}

void CEvent::Set()
{
    // seq_cst pairs with the sleepers' count: either a sleeper sees the state
    // or Set sees the sleeper.
    if (m_state.exchange(1) == 1 && m_manualReset)
        return;
    if (m_sleepers.load() > 0)
        FutexWake(m_state, m_manualReset ? INT_MAX : 1);
    if (m_anyWaiterCount.load() == 0)
        return;
    std::lock_guard lock(m_mutex);
    for (SAnyWaiter* waiter : m_anyWaiters)
    {
        std::lock_guard waiterLock(waiter->mutex);
        waiter->fired = true;
        waiter->wake.notify_one();
    }
}

void CEvent::Reset() { m_state.store(0); }

bool CEvent::Wait(uint32_t timeoutMs)
{
    if (TryConsume())
        return true;
    if (timeoutMs == 0)
        return false;
    if (SpinBriefly([this] { return TryConsume(); }))
        return true;
    return Sleep(timeoutMs);
}

bool CEvent::Sleep(uint32_t timeoutMs)
{
    SyncClock::time_point storage;
    const SyncClock::time_point* deadline = DeadlineOf(timeoutMs, storage);
    m_sleepers.fetch_add(1);
    bool consumed = false;
    while (!(consumed = TryConsume()) && !IsPast(deadline))
        FutexWait(m_state, 0, deadline);
    m_sleepers.fetch_sub(1);
    return consumed;
}

// Sequentially consistent, like Set: a sleeper counts itself and then looks.
bool CEvent::TryConsume()
{
    if (m_manualReset)
        return m_state.load() == 1;
    uint32_t expected = 1;
    return m_state.compare_exchange_strong(expected, 0);
}

void CEvent::Attach(SAnyWaiter* waiter)
{
    std::lock_guard lock(m_mutex);
    m_anyWaiters.push_back(waiter);
    m_anyWaiterCount.fetch_add(1);
}

void CEvent::Detach(SAnyWaiter* waiter)
{
    std::lock_guard lock(m_mutex);
    m_anyWaiters.erase(std::find(m_anyWaiters.begin(), m_anyWaiters.end(), waiter));
    m_anyWaiterCount.fetch_sub(1);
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
    // No spin here: this is the slow path of a condition variable, whose
    // callers poll their own state before they wait.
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

void CConditionVariable::Wait(CCriticalSection& lock)
{
    m_waiters.fetch_add(1, std::memory_order_relaxed);
    m_condition.wait(lock);
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
}

bool CConditionVariable::WaitFor(CCriticalSection& lock, uint32_t timeoutMs)
{
    m_waiters.fetch_add(1, std::memory_order_relaxed);
    const bool woken =
        m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::no_timeout;
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    return woken;
}

// A waiter counts itself under the lock before it sleeps; a notifier that
// changed the condition under that lock therefore sees it.
void CConditionVariable::NotifyOne()
{
    if (m_waiters.load(std::memory_order_acquire) > 0)
        m_condition.notify_one();
}

void CConditionVariable::NotifyAll()
{
    if (m_waiters.load(std::memory_order_acquire) > 0)
        m_condition.notify_all();
}
} // namespace NPlatform
