/*
 * Exercises the platform layer for threads, semaphores, events and condition variables with real
 * threads. Single-threaded tests pin exact counts and results, and the threaded ones pass data
 * through atomics, locks or a join before it is compared. Several loops and waits have no time
 * limit, so a lost wake-up or release can show as a hang as well as a failed check. The condition
 * variable tests share a gate whose lock must be held when its counters are read or changed.
 */
#include "Base/ConditionVariable.h"
#include "Base/ThreadName.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <bit>
#include <string>
#include <thread>
#include <vector>

using NPlatform::EThreadPriority;

// The limit is 15 characters. "ConcWorkThread12" has 16, so its two digits are kept and the text
// before them is cut to 13, giving "ConcWorkThrea12". A name without trailing digits is simply cut
// at 15, and one made of 20 digits keeps its last 15.
TEST(PlatformThread, ShortensNamesToTheLimitKeepingTrailingNumbers)
{
    struct SCase
    {
        const char* name;
        const char* expected;
    };
    const SCase cases[] = {
        {"", ""},
        {"Short", "Short"},
        {"ConcWorkThread7", "ConcWorkThread7"},       // exactly at the limit
        {"ConcWorkThread12", "ConcWorkThrea12"},      // the number stays whole
        {"Pathfinding Worker Thread", "Pathfinding Wor"},
        {"12345678901234567890", "678901234567890"}, // all digits: the tail
    };
    for (const SCase& c : cases)
    {
        // One element more than the limit leaves room for the terminating zero.
        char out[NPlatform::kMaxThreadNameLength + 1];
        NPlatform::ShortenThreadName(c.name, out);
        EXPECT_STREQ(out, c.expected) << c.name;
    }
}

namespace
{
// Filled in by the new thread and read by the test after Join, which orders the two accesses, so
// the fields need no atomics.
struct SThreadProbe
{
    char name[NPlatform::kMaxThreadNameLength + 1] = {};
    EThreadPriority priority = EThreadPriority::Normal;
    uint64_t id = 0;
};

uint32_t ProbeThreadProc(void* data)
{
    auto* probe = static_cast<SThreadProbe*>(data);
    NPlatform::GetCurrentThreadName(probe->name, sizeof probe->name);
    probe->priority = NPlatform::GetCurrentThreadPriority();
    probe->id = NPlatform::GetCurrentThreadId();
    // An arbitrary non-zero value, so that Join is seen to hand back the procedure's own result.
    return 7;
}
} // namespace

TEST(PlatformThread, StartsWithShortenedNameAndLowerPriority)
{
    // The thread writes here through a bare pointer, so the probe has to stay alive until Join
    // returns.
    SThreadProbe probe;
    NPlatform::CThread thread;
    NPlatform::SThreadOptions options;
    // One byte below 64 KiB and thus no multiple of a page size; the start must succeed with such
    // a size too.
    options.stackSize = 65535;
    options.name = "ConcWorkThread12";
    options.priority = EThreadPriority::BelowNormal;
    ASSERT_TRUE(thread.Start(&ProbeThreadProc, &probe, options));
    const uint64_t id = thread.GetId();
    EXPECT_EQ(thread.Join(), 7u);
    EXPECT_STREQ(probe.name, "ConcWorkThrea12");
    EXPECT_EQ(probe.priority, EThreadPriority::BelowNormal);
    EXPECT_EQ(probe.id, id);
    EXPECT_NE(id, NPlatform::GetCurrentThreadId());
}

// The pathfinding thread names itself as it starts; a thread can also be
// named by its id from another one. The system keeps 15 characters.
TEST(PlatformThread, PathfindingThreadIsNamedByItsId)
{
    // Drives a handshake: the thread sets 1 once it has stored its id, the test sets 2 once it has
    // renamed the thread. The plain name buffers are read after join.
    std::atomic<int> stage{0};
    char ownName[NPlatform::kMaxThreadNameLength + 1] = {};
    char namedFromOutside[NPlatform::kMaxThreadNameLength + 1] = {};
    std::atomic<uint64_t> id{0};
    std::thread pathfinding([&] {
        EXPECT_TRUE(SetThreadNamePathfinding(NPlatform::GetCurrentThreadId()));
        NPlatform::GetCurrentThreadName(ownName, sizeof ownName);
        // Overwrites the first name. Without this the later check would pass even if naming from
        // outside did nothing, as both calls give the same text.
        NPlatform::SetCurrentThreadName("renamed");
        // Must come before stage becomes 1, because the test reads the id as soon as it sees that
        // value.
        id = NPlatform::GetCurrentThreadId();
        stage = 1;
        while (stage.load() != 2)
            NPlatform::YieldThread();
        NPlatform::GetCurrentThreadName(namedFromOutside, sizeof namedFromOutside);
    });
    while (stage.load() != 1)
        NPlatform::YieldThread();
    EXPECT_TRUE(SetThreadNamePathfinding(id.load()));
    stage = 2;
    pathfinding.join();
    EXPECT_STREQ(ownName, "Pathfinding Wor");
    EXPECT_STREQ(namedFromOutside, "Pathfinding Wor");
    EXPECT_FALSE(SetThreadNamePathfinding(id.load())) << "the thread has ended";
}

TEST(PlatformThread, ForcedProcessorCountOverridesTheAffinityMask)
{
    // Forcing 3 processors gives a mask with the three lowest bits set, 0b111 = 0x7. Zero lifts
    // the override, which also keeps it from reaching later tests; the count then equals the
    // number of bits in the real mask.
    NPlatform::SetForcedProcessorCount(3);
    EXPECT_EQ(NPlatform::GetProcessAffinityMask(), 0x7u);
    EXPECT_EQ(NPlatform::GetProcessorCount(), 3u);
    NPlatform::SetForcedProcessorCount(0);
    const uint64_t mask = NPlatform::GetProcessAffinityMask();
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(NPlatform::GetProcessorCount(), static_cast<uint32_t>(std::popcount(mask)));
}

TEST(PlatformSync, SemaphoreRefusesReleasePastItsMaximum)
{
    // Starts at 1 with a maximum of 2. Release(2) would make 3, so it is refused as a whole and
    // adds nothing; Release(1) then reaches 2, and two waits bring the count to 0.
    NPlatform::CSemaphore semaphore(1, 2);
    EXPECT_FALSE(semaphore.Release(2));
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(1));
    // The timed-out wait left nothing behind: the count is 0 again.
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(1));
}

TEST(PlatformSync, SemaphoreCountsEveryReleaseAcrossThreads)
{
    constexpr int kProducers = 4;
    constexpr int kReleases = 2000;
    // The maximum is far above the 8000 releases, so none can be refused for reaching it.
    NPlatform::CSemaphore semaphore(0, INT32_MAX);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kReleases; ++i)
                semaphore.Release();
        });
    // Takes exactly as many as are released, 4 * 2000 = 8000. A missing release would block here,
    // and a surplus one would let the final Wait(0) succeed.
    for (int i = 0; i < kProducers * kReleases; ++i)
        ASSERT_TRUE(semaphore.Wait());
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_FALSE(semaphore.Wait(0));
}

TEST(PlatformSync, AutoResetEventPassesOneWaitManualResetStaysSet)
{
    // The first argument chooses manual reset and the second the starting state, so both events
    // begin unset.
    NPlatform::CEvent autoReset(false, false);
    NPlatform::CEvent manualReset(true, false);
    EXPECT_FALSE(autoReset.Wait(0));
    autoReset.Set();
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));

    manualReset.Set();
    EXPECT_TRUE(manualReset.Wait(0));
    EXPECT_TRUE(manualReset.Wait(0));
    manualReset.Reset();
    EXPECT_FALSE(manualReset.Wait(0));
}

TEST(PlatformSync, WaitForAnyEventGivesLowestSetIndexAndConsumesOnlyAutoReset)
{
    NPlatform::CEvent autoReset(false, false);
    NPlatform::CEvent manualReset(true, false);
    NPlatform::CEvent* const events[] = {&autoReset, &manualReset};
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2, 0), -1);
    autoReset.Set();
    manualReset.Set();
    // With both set, the lower index wins and that wait resets the automatic event. The manual one
    // stays set, so the next two waits both give 1.
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 0);
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);

    manualReset.Reset();
    // The wait below may begin before or after this Set. Both orders work, because a manual-reset
    // event stays set for a wait that comes late.
    std::thread setter([&] { manualReset.Set(); });
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);
    setter.join();
}

namespace
{
// Waiters sleep on the condition until the generation moves on.
struct SGenerationGate
{
    // Guards both counters and is the lock handed to Wait, so a waiter can't miss a change between
    // its check and going to sleep.
    NPlatform::CCriticalSection lock;
    std::unique_ptr<CConditionVariable> condition = CConditionVariable::Create();
    int generation = 0;
    int tokens = 0;
};
} // namespace

TEST(ConditionVariable, BroadcastWakesEveryWaiterRoundAfterRound)
{
    constexpr int kWaiters = 4;
    constexpr int kRounds = 200;
    SGenerationGate gate;
    std::atomic<int> arrivals{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            for (int round = 1; round <= kRounds; ++round)
            {
                NPlatform::CScopedLock lock(gate.lock);
                // The condition is tested again after every wake-up, since a return from Wait
                // alone does not prove that the generation has moved.
                while (gate.generation < round)
                    gate.condition->Wait(gate.lock);
                ++arrivals;
            }
        });
    for (int round = 1; round <= kRounds; ++round)
    {
        // Holds the next round back until all four waiters have passed the last one; round 3 needs
        // 8 arrivals. Otherwise a late waiter could run through several generations without
        // sleeping, and the broadcast would go untested.
        while (arrivals.load() < (round - 1) * kWaiters)
            NPlatform::YieldThread();
        NPlatform::CScopedLock lock(gate.lock);
        gate.generation = round;
        gate.condition->Broadcast();
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(arrivals.load(), kWaiters * kRounds);
}

TEST(ConditionVariable, SignalHandsOutTokensToWaiters)
{
    constexpr int kWaiters = 3;
    constexpr int kTokensEach = 100;
    constexpr int kTokens = kWaiters * kTokensEach;
    SGenerationGate gate;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            for (int t = 0; t < kTokensEach; ++t)
            {
                NPlatform::CScopedLock lock(gate.lock);
                // Another waiter may have taken the token first, so a wake-up is no claim to one.
                while (gate.tokens == 0)
                    gate.condition->Wait(gate.lock);
                --gate.tokens;
                ++taken;
            }
        });
    // One token at a time: once the waiters sleep, only the signal can hand
    // each one out. A lost wake-up shows as a token nobody takes.
    int handedBySignal = 0;
    for (; handedBySignal < kTokens; ++handedBySignal)
    {
        {
            // The inner block drops the lock before the polling below. Held any longer, it would
            // keep the woken waiter from taking the token.
            NPlatform::CScopedLock lock(gate.lock);
            ++gate.tokens;
            gate.condition->Signal();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // In the pass with handedBySignal at 0, this waits for taken to reach 1. The deadline
        // turns a lost signal into a failed check and not a hang.
        while (taken.load() <= handedBySignal && std::chrono::steady_clock::now() < deadline)
            NPlatform::YieldThread();
        if (taken.load() <= handedBySignal)
            break;
    }
    EXPECT_EQ(handedBySignal, kTokens) << "a signalled token was never taken";
    // Release whoever still sleeps so that the threads end either way.
    for (;;)
    {
        NPlatform::CScopedLock lock(gate.lock);
        if (taken.load() == kTokens)
            break;
        // Set to what is still owed and not added to, so repeated passes can't hand out too many:
        // with 120 taken it becomes 180. The lock keeps taken steady meanwhile, and it is released
        // after each pass so that waiters can run.
        gate.tokens = kTokens - taken.load();
        gate.condition->Broadcast();
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(taken.load(), kTokens);
}
