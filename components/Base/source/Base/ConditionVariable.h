#pragma once
#include <cstdint>
#include <memory>

namespace NPlatform
{
class CCriticalSection;
class CEvent;
} // namespace NPlatform

// Sleeps callers until another thread signals them. Built from two events: an
// auto-reset one lets one waiter through, a manual-reset one lets all through
// and is reset by the last waiter it woke. Signal and broadcast only touch the
// events while someone waits, so a wake-up with no waiter is not remembered:
// callers test their condition under the lock they pass to Wait.
class CConditionVariable
{
public:
    static std::unique_ptr<CConditionVariable> Create();

    CConditionVariable();
    ~CConditionVariable();
    CConditionVariable(const CConditionVariable&) = delete;
    CConditionVariable& operator=(const CConditionVariable&) = delete;

    // Leaves `lock` while it sleeps and enters it again before returning.
    void Wait(NPlatform::CCriticalSection& lock);
    void Signal();
    void Broadcast();

private:
    uint32_t m_waiters = 0;
    std::unique_ptr<NPlatform::CEvent> m_signal;
    std::unique_ptr<NPlatform::CEvent> m_broadcast;
    std::unique_ptr<NPlatform::CCriticalSection> m_lock;
};
