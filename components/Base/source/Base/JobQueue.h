#pragma once
#include "Base/Conc.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Conc
{
constexpr size_t kCacheLine = 64;

// Where threads sleep until another thread has something for them. A sleeper
// counts itself before it looks once more, and a waker looks at the count
// only after publishing its change, both in sequentially consistent order
// (what a sleeper waits for is published and read that way too), so no
// wake-up is lost. A waker takes the
// sleepers it wakes off the count, so that a sleeper already woken and not
// yet running is not woken again; a waker with no sleeper to wake makes no
// system call and writes no shared line.
class CParking
{
public:
    // Sleeps until `ready` gives something other than its null value and
    // returns that value. Callers poll `ready` briefly first: this does not.
    template <class Ready> auto Park(Ready ready) -> decltype(ready())
    {
        for (;;)
        {
            m_sleepers.fetch_add(1);
            if (auto result = ready())
            {
                // Unless a waker took a sleeper off the count meanwhile: then
                // its wake-up is this thread's to take, if it is there yet.
                // Never wait for it: any sleeper may have taken it, and this
                // thread would sleep holding what it found. A wake-up left
                // over costs another thread one look more, no more.
                if (!TakeSleepers(1))
                    TryTakeWake();
                return result;
            }
            TakeWake();
            if (auto result = ready())
                return result;
        }
    }
    // Call after the change a sleeper waits for is published.
    void WakeOne() { Wake(1); }
    bool HasSleepers() const { return m_sleepers.load() > 0; }
    // A sleeper is woken and has not yet taken its wake-up: it is on its way.
    bool HasWakeUnderWay() const { return m_wakes.load() > 0; }
    void WakeAll() { Wake(UINT32_MAX); }

private:
    void Wake(uint32_t most)
    {
        const uint32_t taken = TakeSleepers(most);
        if (taken == 0)
            return;
        m_wakes.fetch_add(taken, std::memory_order_release);
        if (taken == 1)
            m_wakes.notify_one();
        else
            m_wakes.notify_all();
    }
    // How many it took, up to `most`.
    uint32_t TakeSleepers(uint32_t most)
    {
        uint32_t sleepers = m_sleepers.load();
        while (sleepers > 0)
        {
            const uint32_t taken = sleepers < most ? sleepers : most;
            if (m_sleepers.compare_exchange_weak(sleepers, sleepers - taken))
                return taken;
        }
        return 0;
    }
    // Taking a wake-up is sequentially consistent: a waker that saw it still
    // pending and so woke nobody published its change before, and the woken
    // thread looks only after.
    void TryTakeWake()
    {
        uint32_t wakes = m_wakes.load();
        while (wakes > 0)
            if (m_wakes.compare_exchange_weak(wakes, wakes - 1))
                return;
    }
    // The caller has polled already: it sleeps at once.
    void TakeWake()
    {
        for (;;)
        {
            uint32_t wakes = m_wakes.load();
            while (wakes > 0)
                if (m_wakes.compare_exchange_weak(wakes, wakes - 1))
                    return;
            m_wakes.wait(0, std::memory_order_acquire);
        }
    }

    // Sleepers not yet taken by a waker, and wake-ups not yet taken by a sleeper.
    alignas(kCacheLine) std::atomic<uint32_t> m_sleepers{0};
    std::atomic<uint32_t> m_wakes{0};
};

// Bounded first-in first-out queue of jobs. Producers block while it is full.
// A lock-free ring: each cell's sequence number says whose turn it is, and a
// producer or consumer claims a position with one compare-and-swap on its own
// end, so adding workers does not make them queue up behind one lock; the
// ends and the cells sit on lines of their own. Waits poll briefly before
// they sleep. Only one idle consumer polls at a time and the others sleep: a
// push wakes one sleeper only when no consumer polls, and a consumer that
// takes a job while more wait and nobody polls wakes another. Tiny jobs then
// run on the threads that keep up with them, instead of every worker
// fighting over each job's line, and longer jobs still wake every worker.
//
// A worker that polled may keep its place among the pollers while it runs a
// job known to be short (`SConsumer`): a stream of tiny jobs then stays with
// that worker, where waking others for each would only add their fight over
// the ring. It gives its place up before a longer job and before it blocks
// (`ReleaseCurrentConsumer`), so a job it waits for is never left queued
// with nobody awake to take it.
class CJobQueue
{
public:
    // One consumer's own state: whether it counts among the pollers.
    struct SConsumer
    {
        bool polling = false;
    };

    CJobQueue();

    void Push(SJob* job);
    // False when full, instead of blocking.
    bool TryPush(SJob* job);
    // Null when empty; otherwise the oldest job.
    SJob* Pop();
    // Sleeps until a job is there.
    SJob* PopWait();
    // The same for a consumer that may keep its place among the pollers: it
    // still has it on return when it found the job by polling (or already
    // had it and found a job at once).
    SJob* PopWait(SConsumer& consumer);
    // Gives up the consumer's place among the pollers, and wakes a helper
    // when jobs wait.
    void Release(SConsumer& consumer);
    // The calling thread's consumer, released before the thread blocks.
    static void SetCurrentConsumer(CJobQueue* queue, SConsumer* consumer);
    static void ReleaseCurrentConsumer();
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

    // After taking a job: more are queued and nobody polls, so a sleeper helps.
    void WakeHelper();
    // Wakes a sleeper unless a consumer polls or one is already on its way.
    void WakeConsumer();

    SCell m_cells[kQueueCapacity];
    alignas(kCacheLine) std::atomic<uint32_t> m_tail{0};
    alignas(kCacheLine) std::atomic<uint32_t> m_head{0};
    // Idle consumers polling now. A pusher that reads it after publishing its
    // job and sees a poller leaves the job to it: a poller rereads the ring
    // after it stops counting itself (sequentially consistent on both sides),
    // so the job is taken or the poller sees it before it sleeps.
    // A consumer woken and not yet running counts too (its wake-up is still
    // pending): until it runs, pushes wake no other, so a burst of tiny jobs
    // wakes one worker per wake-up's latency, not one per job, each to find
    // the ring empty and sleep again.
    alignas(kCacheLine) std::atomic<uint32_t> m_polling{0};
    CParking m_consumers;
    CParking m_producers;
};
} // namespace Conc
