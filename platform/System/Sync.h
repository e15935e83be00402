#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace NPlatform
{
constexpr uint32_t kInfinite = 0xffffffffu;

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
// system call only when someone sleeps.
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

    // Below zero: minus the number of threads that sleep or are about to.
    std::atomic<int32_t> m_count;
    const int32_t m_maximum;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int32_t m_wakeups = 0; // handed to sleepers, under m_mutex
};

// An event, either auto-reset (one waiter passes per Set) or manual-reset
// (stays set until Reset).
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
    void Attach(SAnyWaiter* waiter);
    void Detach(SAnyWaiter* waiter);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<SAnyWaiter*> m_anyWaiters;
    const bool m_manualReset;
    bool m_state;
};

// Waits until one of the events is set and returns its index (the lowest when
// several are); an auto-reset event is consumed. -1 on time-out.
int WaitForAnyEvent(CEvent* const* events, int count, uint32_t timeoutMs = kInfinite);

// A condition variable over a critical section.
class CConditionVariable
{
public:
    void Wait(CCriticalSection& lock) { m_condition.wait(lock); }
    // False on time-out.
    bool WaitFor(CCriticalSection& lock, uint32_t timeoutMs);
    void NotifyOne() { m_condition.notify_one(); }
    void NotifyAll() { m_condition.notify_all(); }

private:
    std::condition_variable_any m_condition;
};
} // namespace NPlatform
