/*
 * Builds sleeping and waking from an auto-reset event, a manual-reset event and a waiter count
 * under a private lock. A waiter counts itself before it leaves the caller's lock, so a wake-up
 * sent before it sleeps still sees a waiter and sets an event.
 */
#include "Base/ConditionVariable.h"

#include "platform/System/Sync.h"

std::unique_ptr<CConditionVariable> CConditionVariable::Create()
{
    return std::make_unique<CConditionVariable>();
}

CConditionVariable::CConditionVariable()
    : m_signal(std::make_unique<NPlatform::CEvent>(false, false)),
      m_broadcast(std::make_unique<NPlatform::CEvent>(true, false)),
      m_lock(std::make_unique<NPlatform::CCriticalSection>(0xff00))
{
}

CConditionVariable::~CConditionVariable() = default;

void CConditionVariable::Wait(NPlatform::CCriticalSection& lock)
{
    {
        NPlatform::CScopedLock own(*m_lock);
        ++m_waiters;
    }
    lock.Leave();
    NPlatform::CEvent* const events[] = {m_signal.get(), m_broadcast.get()};
    const int woken = NPlatform::WaitForAnyEvent(events, 2);
    {
        NPlatform::CScopedLock own(*m_lock);
        --m_waiters;
        // Index 1 is the broadcast event; resetting it before the count reaches zero could leave a
        // counted waiter asleep.
        if (woken == 1 && m_waiters == 0)
            m_broadcast->Reset();
    }
    lock.Enter();
}

void CConditionVariable::Signal()
{
    NPlatform::CScopedLock own(*m_lock);
    if (m_waiters > 0)
        m_signal->Set();
}

void CConditionVariable::Broadcast()
{
    NPlatform::CScopedLock own(*m_lock);
    if (m_waiters > 0)
        m_broadcast->Set();
}
