#include "Base/ConditionVariable.h"
#include "Base/ThreadName.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    constexpr int kTokens = kWaiters * kTokensEach;
    SGenerationGate gate;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            for (int t = 0; t < kTokensEach; ++t)
            {
                NPlatform::CScopedLock lock(gate.lock);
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
            NPlatform::CScopedLock lock(gate.lock);
            ++gate.tokens;
            gate.condition->Signal();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
        gate.tokens = kTokens - taken.load();
        gate.condition->Broadcast();
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(taken.load(), kTokens);
}

// The pathfinding thread names itself as it starts; a thread can also be
// named by its id from another one. The system keeps 15 characters.
TEST(ThreadName, PathfindingThreadIsNamedByItsId)
{
    std::atomic<int> stage{0};
    char ownName[NPlatform::kMaxThreadNameLength + 1] = {};
    char namedFromOutside[NPlatform::kMaxThreadNameLength + 1] = {};
    std::atomic<uint64_t> id{0};
    std::thread pathfinding([&] {
        EXPECT_TRUE(SetThreadNamePathfinding(NPlatform::GetCurrentThreadId()));
        NPlatform::GetCurrentThreadName(ownName, sizeof ownName);
        NPlatform::SetCurrentThreadName("renamed");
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
    // An ended thread's entry may linger a moment after join, so the refusal
    // is checked on an id that no thread of this process has.
    EXPECT_FALSE(SetThreadNamePathfinding(0x7fffffffu)) << "no such thread";
}
