#include "Base/JobQueue.h"

#include "platform/System/Sync.h"

#include <cstdint>

namespace Conc
{
namespace
{
// About a microsecond of pauses.
constexpr uint32_t kMostPausesBetweenPolls = 32;
// Idle consumers that poll at once; the others sleep. One keeps up with
// tiny jobs; more only fight over the ring.
constexpr uint32_t kMostPolling = 1;
} // namespace

CJobQueue::CJobQueue()
{
    for (uint32_t i = 0; i < kQueueCapacity; ++i)
        m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

namespace
{
struct SCurrentConsumer
{
    CJobQueue* queue = nullptr;
    CJobQueue::SConsumer* consumer = nullptr;
};
thread_local SCurrentConsumer t_current;
} // namespace

void CJobQueue::SetCurrentConsumer(CJobQueue* queue, SConsumer* consumer) { t_current = {queue, consumer}; }

void CJobQueue::ReleaseCurrentConsumer()
{
    if (t_current.queue && t_current.consumer)
        t_current.queue->Release(*t_current.consumer);
}

void CJobQueue::Push(SJob* job)
{
    if (NPlatform::SpinBriefly([&] { return TryPush(job); }))
        return;
    // The consumers this waits for may be asleep, trusting this thread to come back.
    ReleaseCurrentConsumer();
    m_producers.Park([&] { return TryPush(job); });
}

// A cell whose sequence lags its position still holds the previous lap's job:
// the ring is full (or that job's consumer is just taking it).
bool CJobQueue::TryPush(SJob* job)
{
    uint32_t position = m_tail.load(std::memory_order_relaxed);
    for (;;)
    {
        SCell& cell = m_cells[position & (kQueueCapacity - 1)];
        const int32_t lag = static_cast<int32_t>(cell.sequence.load() - position);
        if (lag < 0)
            return false;
        if (lag > 0)
            position = m_tail.load(std::memory_order_relaxed);
        else if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
        {
            cell.job = job;
            cell.sequence.store(position + 1);
            WakeConsumer();
            return true;
        }
    }
}

// A cell not yet filled for this lap means empty (or its producer is just
// filling it, and wakes a consumer when done).
SJob* CJobQueue::Pop()
{
    uint32_t position = m_head.load(std::memory_order_relaxed);
    for (;;)
    {
        SCell& cell = m_cells[position & (kQueueCapacity - 1)];
        const int32_t lag = static_cast<int32_t>(cell.sequence.load() - (position + 1));
        if (lag < 0)
            return nullptr;
        if (lag > 0)
            position = m_head.load(std::memory_order_relaxed);
        else if (m_head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
        {
            SJob* const job = cell.job;
            cell.sequence.store(position + kQueueCapacity);
            m_producers.WakeOne();
            return job;
        }
    }
}

SJob* CJobQueue::PopWait()
{
    SConsumer consumer;
    SJob* const job = PopWait(consumer);
    Release(consumer);
    return job;
}

// Idle consumers look at the ring less often the longer they wait: a push
// then contends with fewer readers of the line it writes.
SJob* CJobQueue::PopWait(SConsumer& consumer)
{
    SJob* job = nullptr;
    uint32_t interval = 1;
    uint32_t skip = 0;
    const auto poll = [&] {
        if (skip > 0)
        {
            --skip;
            return false;
        }
        if ((job = Pop()))
            return true;
        interval = interval < kMostPausesBetweenPolls ? interval * 2 : interval;
        skip = interval;
        return false;
    };
    if ((job = Pop()))
        return job;
    uint32_t polling = m_polling.load(std::memory_order_relaxed);
    while (!consumer.polling && polling < kMostPolling)
        consumer.polling = m_polling.compare_exchange_weak(polling, polling + 1);
    if (consumer.polling)
    {
        if (NPlatform::SpinBriefly(poll))
            return job;
        consumer.polling = false;
        m_polling.fetch_sub(1);
    }
    job = m_consumers.Park([this] { return Pop(); });
    WakeHelper();
    return job;
}

void CJobQueue::Release(SConsumer& consumer)
{
    if (!consumer.polling)
        return;
    consumer.polling = false;
    m_polling.fetch_sub(1);
    WakeHelper();
}

void CJobQueue::WakeHelper()
{
    if (HasJob())
        WakeConsumer();
}

void CJobQueue::WakeConsumer()
{
    if (m_polling.load() == 0 && !m_consumers.HasWakeUnderWay())
        m_consumers.WakeOne();
}

uint32_t CJobQueue::GetCount() const
{
    const uint32_t head = m_head.load(std::memory_order_acquire);
    const uint32_t tail = m_tail.load(std::memory_order_acquire);
    const int32_t count = static_cast<int32_t>(tail - head);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

bool CJobQueue::HasJob() const
{
    const uint32_t head = m_head.load(std::memory_order_relaxed);
    return m_cells[head & (kQueueCapacity - 1)].sequence.load() == head + 1;
}
} // namespace Conc
