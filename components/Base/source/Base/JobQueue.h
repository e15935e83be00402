#pragma once
#include "Base/Conc.h"

#include "platform/System/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Conc
{
constexpr size_t kCacheLine = 64;

// Where threads sleep until another thread has something for them. A sleeper
// counts itself before it looks once more, and a waker looks at the count
// only after publishing its change, so no wake-up is lost. A waker takes the
// sleepers it wakes off the count, so that a sleeper already woken and not
// yet running is not woken again; a waker with no sleeper to wake makes no
// system call and writes no shared line.
class CParking
{
public:
    CParking() : m_wakes(0, INT32_MAX) {}

    // Sleeps until `ready` gives something other than its null value, after
    // `ready` failed once; returns that value.
    template <class Ready> auto Park(Ready ready) -> decltype(ready())
    {
        for (;;)
        {
            m_sleepers.fetch_add(1);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (auto result = ready())
            {
                // Unless a waker took a sleeper off the count meanwhile: then
                // its wake-up is this thread's to take.
                if (!TakeSleeper(1))
                    m_wakes.Wait();
                return result;
            }
            m_wakes.Wait();
            if (auto result = ready())
                return result;
        }
    }
    // Call after the change a sleeper waits for is published.
    void WakeOne() { Wake(1); }
    void WakeAll() { Wake(INT32_MAX); }

private:
    void Wake(uint32_t most)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (const uint32_t taken = TakeSleeper(most))
            m_wakes.Release(static_cast<int32_t>(taken));
    }
    // How many it took, up to `most`.
    uint32_t TakeSleeper(uint32_t most)
    {
        uint32_t sleepers = m_sleepers.load(std::memory_order_relaxed);
        while (sleepers > 0)
        {
            const uint32_t taken = sleepers < most ? sleepers : most;
            if (m_sleepers.compare_exchange_weak(sleepers, sleepers - taken))
                return taken;
        }
        return 0;
    }

    // Sleepers not yet taken by a waker.
    alignas(kCacheLine) std::atomic<uint32_t> m_sleepers{0};
    NPlatform::CSemaphore m_wakes;
};

// Bounded first-in first-out queue of jobs. Producers block while it is full.
// A lock-free ring: each cell's sequence number says whose turn it is, and a
// producer or consumer claims a position with one compare-and-swap on its own
// end, so adding workers does not make them queue up behind one lock; the
// ends and the cells sit on lines of their own. Waits poll briefly before
// they sleep, and a push wakes one sleeping consumer.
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
    // Whether a Pop would find a job now.
    bool HasJob() const;

    // Those who sleep until this queue has a job, for a thread that also
    // waits for something else (see Conc::WaitForJobRunningMainJobs).
    CParking& Consumers() { return m_consumers; }

private:
    static_assert((kQueueCapacity & (kQueueCapacity - 1)) == 0, "the ring's positions wrap by masking");

    // `sequence` says whose turn the cell is: its position for the producer
    // of that lap, position + 1 for its consumer.
    struct alignas(kCacheLine) SCell
    {
        std::atomic<uint32_t> sequence{0};
        SJob* job = nullptr;
    };

    SCell m_cells[kQueueCapacity];
    alignas(kCacheLine) std::atomic<uint32_t> m_tail{0};
    alignas(kCacheLine) std::atomic<uint32_t> m_head{0};
    CParking m_consumers;
    CParking m_producers;
};
} // namespace Conc
