#include "Base/JobQueue.h"

#include <cstdint>
#include <thread>

namespace Conc
{
namespace
{
constexpr int32_t kSemaphoreMaximum = INT32_MAX;
// The other side is a few instructions from done unless it was preempted.
constexpr uint32_t kRingSpinsBeforeYield = 64;

void WaitForTurn(const std::atomic<uint32_t>& sequence, uint32_t turn)
{
    for (uint32_t spin = 0; sequence.load(std::memory_order_acquire) != turn; ++spin)
    {
        if (spin < kRingSpinsBeforeYield)
            NPlatform::CpuRelax();
        else
            std::this_thread::yield();
    }
}
} // namespace

CJobQueue::CJobQueue()
    : m_items(0, kSemaphoreMaximum), m_freeSlots(static_cast<int32_t>(kQueueCapacity), kSemaphoreMaximum)
{
    for (uint32_t i = 0; i < kQueueCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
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
    if (!m_items.Wait(0))
        return nullptr;
    SJob* const job = TakeOldest();
    m_freeSlots.Release();
    return job;
}

SJob* CJobQueue::PopWait()
{
    m_items.Wait();
    SJob* const job = TakeOldest();
    m_freeSlots.Release();
    return job;
}

uint32_t CJobQueue::GetCount() const
{
    const uint32_t head = m_head.load(std::memory_order_acquire);
    const uint32_t tail = m_tail.load(std::memory_order_acquire);
    const int32_t count = static_cast<int32_t>(tail - head);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Holding a free-slot count means the consumer of this cell's previous lap
// has claimed it; it may still be reading, hence the wait.
void CJobQueue::Append(SJob* job)
{
    const uint32_t position = m_tail.fetch_add(1, std::memory_order_relaxed);
    SCell& cell = m_cells[position & (kQueueCapacity - 1)];
    WaitForTurn(cell.sequence, position);
    cell.job = job;
    cell.sequence.store(position + 1, std::memory_order_release);
    m_items.Release();
}

// Holding an item count means some producer has claimed this position; it
// may still be writing, hence the wait.
SJob* CJobQueue::TakeOldest()
{
    const uint32_t position = m_head.fetch_add(1, std::memory_order_relaxed);
    SCell& cell = m_cells[position & (kQueueCapacity - 1)];
    WaitForTurn(cell.sequence, position + 1);
    SJob* const job = cell.job;
    cell.sequence.store(position + kQueueCapacity, std::memory_order_release);
    return job;
}
} // namespace Conc
