#pragma once
#include "Base/Conc.h"

#include "platform/System/Sync.h"

#include <atomic>

namespace Conc
{
// Bounded first-in first-out queue of jobs. Producers block while it is full.
// The semaphores count free slots and queued jobs, so a thread holding a
// count always has a slot or a job: the ring behind them is lock-free, each
// side claiming its position with one atomic add, so that adding workers
// does not make them queue up behind one lock.
class CJobQueue
{
public:
    CJobQueue();

    void Push(SJob* job);
    // False when full, instead of blocking.
    bool TryPush(SJob* job);
    // Null when empty; otherwise the oldest job.
    SJob* Pop();
    // Sleeps until a job is there.
    SJob* PopWait();
    // Exact while no one pushes or pops.
    uint32_t GetCount() const;

private:
    static_assert((kQueueCapacity & (kQueueCapacity - 1)) == 0, "the ring's positions wrap by masking");
    static constexpr size_t kCacheLine = 64;

    // `sequence` says whose turn the cell is: its position for the producer
    // of that lap, position + 1 for its consumer.
    struct alignas(kCacheLine) SCell
    {
        std::atomic<uint32_t> sequence{0};
        SJob* job = nullptr;
    };

    void Append(SJob* job);
    SJob* TakeOldest();

    NPlatform::CSemaphore m_items;
    NPlatform::CSemaphore m_freeSlots;
    SCell m_cells[kQueueCapacity];
    alignas(kCacheLine) std::atomic<uint32_t> m_tail{0};
    alignas(kCacheLine) std::atomic<uint32_t> m_head{0};
};
} // namespace Conc
