#include "Base/JobQueue.h"

#include <cstdint>

namespace Conc
{
namespace
{
constexpr int32_t kSemaphoreMaximum = INT32_MAX;
constexpr uint32_t kQueueSpinCount = 65280;
} // namespace

CJobQueue::CJobQueue()
    : m_items(0, kSemaphoreMaximum), m_freeSlots(static_cast<int32_t>(kQueueCapacity), kSemaphoreMaximum),
      m_lock(kQueueSpinCount)
{
}

void CJobQueue::Push(SJob* job)
{
    m_freeSlots.Wait();
    Append(job);
}

bool CJobQueue::TryPush(SJob* job)
{
    if (!m_freeSlots.Wait(0))
        return false;
    Append(job);
    return true;
}

SJob* CJobQueue::Pop()
{
    if (GetCount() == 0)
        return nullptr;
    return PopWait();
}

SJob* CJobQueue::PopWait()
{
    m_items.Wait();
    SJob* const job = TakeOldest();
    m_freeSlots.Release();
    return job;
}

uint32_t CJobQueue::GetCount()
{
    NPlatform::CScopedLock lock(m_lock);
    return m_count;
}

void CJobQueue::Append(SJob* job)
{
    {
        NPlatform::CScopedLock lock(m_lock);
        m_ring[(m_head + m_count) % kQueueCapacity] = job;
        ++m_count;
    }
    m_items.Release();
}

SJob* CJobQueue::TakeOldest()
{
    NPlatform::CScopedLock lock(m_lock);
    SJob* const job = m_ring[m_head];
    m_head = (m_head + 1) % kQueueCapacity;
    --m_count;
    return job;
}
} // namespace Conc
