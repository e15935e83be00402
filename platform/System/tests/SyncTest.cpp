#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Yields until `done` holds or ten seconds pass; false on giving up.
template <class Done> bool YieldUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        NPlatform::YieldThread();
    }
    return true;
}
} // namespace

// Outside the anonymous namespace: the test classes derive from these.
struct SSemaphoreCase
{
    const char* name;
    int producers;
    int consumers;
    uint32_t consumerTimeoutMs; // kInfinite: consumers sleep until released
};

class SemaphoreAcrossThreads : public ::testing::TestWithParam<SSemaphoreCase>
{
};

// Releases race with waiters that poll, sleep or give up: every count is
// either taken or still there at the end, and no release ever waits.
TEST_P(SemaphoreAcrossThreads, EveryReleasedCountIsTakenOrLeft)
{
    const SSemaphoreCase& c = GetParam();
    constexpr int kReleasesEach = 3000;
    const int released = c.producers * kReleasesEach;
    NPlatform::CSemaphore semaphore(0, INT32_MAX);
    std::atomic<int> taken{0};
    std::atomic<bool> producing{true};
    std::atomic<bool> stop{false};
    std::vector<std::thread> consumers;
    for (int i = 0; i < c.consumers; ++i)
        consumers.emplace_back([&] {
            for (;;)
            {
                if (!semaphore.Wait(c.consumerTimeoutMs))
                {
                    if (!producing.load())
                        return;
                    continue;
                }
                if (stop.load())
                    return;
                ++taken;
            }
        });
    std::vector<std::thread> producers;
    for (int i = 0; i < c.producers; ++i)
        producers.emplace_back([&] {
            for (int r = 0; r < kReleasesEach; ++r)
                EXPECT_TRUE(semaphore.Release());
        });
    for (std::thread& producer : producers)
        producer.join();
    producing = false;
    if (c.consumerTimeoutMs == NPlatform::kInfinite)
    {
        EXPECT_TRUE(YieldUntil([&] { return taken.load() == released; }))
            << taken.load() << " of " << released;
        // One more count for each sleeper, which it takes to see the stop.
        stop = true;
        EXPECT_TRUE(semaphore.Release(c.consumers));
    }
    for (std::thread& consumer : consumers)
        consumer.join();

    int left = 0;
    while (semaphore.Wait(0))
        ++left;
    EXPECT_EQ(taken.load() + left, released);
}

INSTANTIATE_TEST_SUITE_P(Sync, SemaphoreAcrossThreads,
                         ::testing::Values(SSemaphoreCase{"NobodyWaits", 4, 0, 0},
                                           SSemaphoreCase{"Pollers", 2, 3, 0},
                                           SSemaphoreCase{"Sleepers", 3, 3, NPlatform::kInfinite},
                                           SSemaphoreCase{"SleepersThatTimeOut", 3, 3, 1}),
                         [](const ::testing::TestParamInfo<SSemaphoreCase>& paramInfo) {
                             return paramInfo.param.name;
                         });

// A waiter that already counted itself as a sleeper and then timed out must
// not swallow a later count: the next waiter still gets it.
TEST(PlatformSync, SemaphoreTimedOutSleeperLeavesLaterCountsAlone)
{
    NPlatform::CSemaphore semaphore(0, 1);
    EXPECT_FALSE(semaphore.Wait(2));
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release()) << "a timed-out waiter is still counted";
    std::thread other([&] { EXPECT_TRUE(semaphore.Wait()); });
    other.join();
    EXPECT_FALSE(semaphore.Wait(0));
}

// Each Set of an auto-reset event lets exactly one sleeping waiter through;
// a manual-reset one lets them all through.
TEST(PlatformSync, EventSetWakesOneSleeperOrAll)
{
    constexpr int kWaiters = 3;
    NPlatform::CEvent autoReset(false, false);
    NPlatform::CEvent manualReset(true, false);
    std::atomic<int> passed{0};
    std::atomic<int> passedManual{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            EXPECT_TRUE(autoReset.Wait());
            ++passed;
            EXPECT_TRUE(manualReset.Wait());
            ++passedManual;
        });
    for (int set = 1; set <= kWaiters; ++set)
    {
        autoReset.Set();
        EXPECT_TRUE(YieldUntil([&] { return passed.load() >= set; }));
        EXPECT_EQ(passed.load(), set);
    }
    manualReset.Set();
    EXPECT_TRUE(YieldUntil([&] { return passedManual.load() == kWaiters; }));
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_FALSE(autoReset.Wait(0));
    EXPECT_TRUE(manualReset.Wait(0));
}

// WaitForAnyEvent sleeps past its spin and is woken by a Set from another thread.
TEST(PlatformSync, WaitForAnyEventWakesOnALateSet)
{
    NPlatform::CEvent first(false, false);
    NPlatform::CEvent second(false, false);
    NPlatform::CEvent* const events[] = {&first, &second};
    std::atomic<bool> waiting{false};
    std::thread setter([&] {
        YieldUntil([&] { return waiting.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        second.Set();
    });
    waiting = true;
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);
    setter.join();
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2, 1), -1);
}

// Tokens handed out one at a time through NotifyOne: a lost wake-up leaves a
// token nobody takes.
TEST(PlatformSync, ConditionVariableNotifyOneHandsOutEveryToken)
{
    constexpr int kWaiters = 3;
    constexpr int kTokens = 300;
    NPlatform::CCriticalSection lock;
    NPlatform::CConditionVariable condition;
    int tokens = 0;
    bool closing = false;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            NPlatform::CScopedLock guard(lock);
            for (;;)
            {
                while (tokens == 0 && !closing)
                    condition.Wait(lock);
                if (tokens == 0)
                    return;
                --tokens;
                ++taken;
            }
        });
    for (int t = 1; t <= kTokens; ++t)
    {
        {
            NPlatform::CScopedLock guard(lock);
            ++tokens;
            condition.NotifyOne();
        }
        if (!YieldUntil([&] { return taken.load() == t; }))
        {
            ADD_FAILURE() << "token " << t << " was never taken";
            break;
        }
    }
    {
        NPlatform::CScopedLock guard(lock);
        closing = true;
        condition.NotifyAll();
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(taken.load(), kTokens);
}
