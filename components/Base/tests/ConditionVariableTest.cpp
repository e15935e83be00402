#include "Base/ConditionVariable.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Waiters sleep on the condition until the generation moves on.
struct SGenerationGate
{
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
                while (gate.generation < round)
                    gate.condition->Wait(gate.lock);
                ++arrivals;
            }
        });
    for (int round = 1; round <= kRounds; ++round)
    {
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
    SGenerationGate gate;
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            for (int taken = 0; taken < kTokensEach; ++taken)
            {
                NPlatform::CScopedLock lock(gate.lock);
                while (gate.tokens == 0)
                    gate.condition->Wait(gate.lock);
                --gate.tokens;
            }
        });
    for (int t = 0; t < kWaiters * kTokensEach; ++t)
    {
        NPlatform::CScopedLock lock(gate.lock);
        ++gate.tokens;
        gate.condition->Signal();
    }
    // Signals sent while nobody waited are not remembered: keep waking until done.
    for (;;)
    {
        NPlatform::CScopedLock lock(gate.lock);
        if (gate.tokens == 0)
            break;
        gate.condition->Broadcast();
    }
    for (std::thread& waiter : waiters)
        waiter.join();
}
