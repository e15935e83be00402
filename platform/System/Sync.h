#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace NPlatform
{
constexpr uint32_t kInfinite = 0xffffffffu;

// How long a waiter polls before it sleeps: long enough to catch a job handed
// over a few microseconds later, short enough that an idle thread soon sleeps.
constexpr std::chrono::microseconds kSpinDuration{20};

bool IsMultiProcessor();
// Tells the processor that this is a spin loop (the pause instruction).
void CpuRelax();

// Polls `done`, pausing between tries, for at most kSpinDuration; true as soon
// as it holds. Never spins on a single processor, where only the thread that
// would make `done` true can run.
template <class Done> bool SpinBriefly(Done done)
{
    if (done())
        return true;
    if (!IsMultiProcessor())
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kSpinDuration;
    for (;;)
    {
        // Reading the clock costs more than a pause: look at it now and then.
        for (int i = 0; i < 16; ++i)
        {
            CpuRelax();
            if (done())
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
    }
}

// A re-entrant lock. Spins up to the spin count before it sleeps, on machines
// with more than one processor, since the locks that ask for a spin are held
// for a few instructions only.
class CCriticalSection
{
public:
    explicit CCriticalSection(uint32_t spinCount = 0);
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter();
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    // Lockable, so that the standard lock guards and condition variables fit.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
    uint32_t m_spinCount;
};

class CScopedLock
{
public:
    explicit CScopedLock(CCriticalSection& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CScopedLock() { m_lock.Leave(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCriticalSection& m_lock;
};

// A counting semaphore with a maximum: a release that would pass it fails and
// changes nothing. Waits spin briefly before they sleep, and releases make a
// system call only when someone sleeps; one released count wakes at most one
// sleeper.
class CSemaphore
{
public:
    CSemaphore(int32_t initialCount, int32_t maximumCount);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    bool Release(int32_t count = 1);
    // False when the time-out passed first.
    bool Wait(uint32_t timeoutMs = kInfinite);

private:
    bool TryTake();
    bool Sleep(uint32_t timeoutMs);

    // The counts free to take, and the word sleepers wait on. Sleepers are
    // counted apart, so that a thread still spinning can take a count at once
    // instead of it going to a sleeper through the kernel.
    std::atomic<uint32_t> m_count;
    const int32_t m_maximum;
    std::atomic<uint32_t> m_sleepers{0};
    // Sleepers the kernel has woken that have not yet looked at the count.
    std::atomic<int32_t> m_wakesInFlight{0};
};

// An event, either auto-reset (one waiter passes per Set) or manual-reset
// (stays set until Reset). Set, Reset and a Wait on a set event make no system
// call unless someone sleeps; a Wait spins briefly before it sleeps.
class CEvent
{
public:
    CEvent(bool manualReset, bool initialState);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool Wait(uint32_t timeoutMs = kInfinite);

private:
    friend int WaitForAnyEvent(CEvent* const* events, int count, uint32_t timeoutMs);
    struct SAnyWaiter;

    bool TryConsume();
    bool Sleep(uint32_t timeoutMs);
    void Attach(SAnyWaiter* waiter);
    void Detach(SAnyWaiter* waiter);

    // 1 set, 0 not; also the word sleepers wait on.
    std::atomic<uint32_t> m_state;
    std::atomic<uint32_t> m_sleepers{0};
    // Waits for any of several events attached here; guarded by m_mutex, the
    // count read without it so that Set skips the lock when there are none.
    std::atomic<uint32_t> m_anyWaiterCount{0};
    std::mutex m_mutex;
    std::vector<SAnyWaiter*> m_anyWaiters;
    const bool m_manualReset;
};

// Waits until one of the events is set and returns its index (the lowest when
// several are); an auto-reset event is consumed. -1 on time-out.
int WaitForAnyEvent(CEvent* const* events, int count, uint32_t timeoutMs = kInfinite);

// A condition variable over a critical section. Waiters count themselves
// while they hold the lock, so a notify with nobody waiting touches nothing
// else; notify after changing the condition under the same lock.
class CConditionVariable
{
public:
    void Wait(CCriticalSection& lock);
    // False on time-out.
    bool WaitFor(CCriticalSection& lock, uint32_t timeoutMs);
    void NotifyOne();
    void NotifyAll();

private:
    std::atomic<uint32_t> m_waiters{0};
    std::condition_variable_any m_condition;
};
} // namespace NPlatform
