#pragma once
#include "Base/Conc.h"

#include "platform/System/Sync.h"

namespace Conc
{
// Bounded first-in first-out queue of jobs. Producers block while it is full.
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
    uint32_t GetCount();

private:
    void Append(SJob* job);
    SJob* TakeOldest();

    NPlatform::CSemaphore m_items;
    NPlatform::CSemaphore m_freeSlots;
    NPlatform::CCriticalSection m_lock;
    SJob* m_ring[kQueueCapacity] = {};
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};
} // namespace Conc
