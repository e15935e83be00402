/*
 * Checks the process-wide generator, caller-owned LCG states and the Mersenne Twister classes
 * against references worked out in the test itself: known first values, the plain recurrence, or
 * std::mt19937 with the same seed. The platform generator and the shared twister keep one state
 * for the whole process, so a test that draws from them seeds them first and does not depend on
 * test order. For draws from several threads the order of the values is not fixed, so both sides
 * are sorted and compared as multisets.
 */
#include "Base/Lcg.h"
#include "Base/Random.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Runs draw() count times on each of threadCount threads; returns every value.
template <typename TDraw> std::vector<uint32_t> DrawOnThreads(int threadCount, int count, TDraw draw)
{
    // Sized before any thread starts: the outer vector is not reallocated while the threads hold
    // references into it, and each thread appends to its own inner vector, so no lock is needed.
    std::vector<std::vector<uint32_t>> perThread(threadCount);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads are still running.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < count; ++i)
                perThread[t].push_back(draw());
        });
    // Joining comes before the merge below, which reads the vectors the threads were writing.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (const auto& values : perThread)
        all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());
    return all;
}
} // namespace

TEST(PlatformRand, RunTimeSequenceAndRange)
{
    NPlatform::SRand(1); // also the state before any SRand
    // From seed 1 the first step gives 1 * 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected)
        EXPECT_EQ(NPlatform::Rand(), value);

    NPlatform::SRand(0xdeadbeef);
    uint32_t state = 0xdeadbeef;
    for (int i = 0; i < 1000; ++i)
    {
        // The unsigned product wraps modulo 2^32, which the recurrence relies on. The draw is bits
        // 16 to 30 of the new state, so it lies in 0..32767.
        state = state * 214013u + 2531011u;
        ASSERT_EQ(NPlatform::Rand(), static_cast<int>((state >> 16) & 0x7fff));
    }
}

TEST(PlatformRand, OwnSequencesFollowTheProcessGenerator)
{
    // A caller's own state, plain or shared, draws what Rand does from the same seed.
    NPlatform::SRand(12345);
    uint32_t state = 12345;
    CAtomicLcg shared(12345);
    for (int i = 0; i < 100; ++i)
    {
        const int expected = NPlatform::Rand();
        ASSERT_EQ(LcgDraw(state), static_cast<uint32_t>(expected));
        ASSERT_EQ(shared.Next(), static_cast<uint32_t>(expected));
    }
    // Equal final states show that both forms advanced one step per draw, not just that the
    // visible 15 bits agreed.
    EXPECT_EQ(shared.GetState(), state);
}

TEST(PlatformRand, ConcurrentDrawsShareOutOneSequence)
{
    // Threads interleave unpredictably, but no step is lost or handed out twice.
    constexpr int kThreads = 6, kDraws = 20000;
    NPlatform::SRand(99);
    // 120000 draws of 15-bit values must repeat some of them, so the comparison has to keep
    // duplicates; a set would hide a lost or doubled step.
    std::vector<uint32_t> serial;
    for (int i = 0; i < kThreads * kDraws; ++i)
        serial.push_back(static_cast<uint32_t>(NPlatform::Rand()));
    std::sort(serial.begin(), serial.end());

    NPlatform::SRand(99);
    EXPECT_EQ(DrawOnThreads(kThreads, kDraws, [] { return static_cast<uint32_t>(NPlatform::Rand()); }),
              serial);
}

TEST(RandomHelpers, ScaleTheRunTimeGenerator)
{
    NPlatform::SRand(1);
    // The range 0..32767 maps onto -1..1, since 32767 / 16383.5 is 2. The next line expects the
    // second value of seed 1, so each helper call takes one draw.
    EXPECT_EQ(RandomSignedUnitF(), static_cast<float>(41 / 16383.5 - 1.0));
    EXPECT_EQ(RandomUnitFloat(), 18467 / 32767.0f);
    for (int i = 0; i < 10000; ++i)
    {
        const float s = RandomSignedUnitF();
        ASSERT_GE(s, -1.0f);
        ASSERT_LE(s, 1.0f);
    }
}

TEST(RandomMT, MatchesStdMt19937)
{
    for (uint32_t seed : {0u, 1u, 5489u, 19650218u, 0xffffffffu})
    {
        CRandomMT generator(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 3 * CRandomMT::kStateSize + 5; ++i) // across several regenerations
            ASSERT_EQ(generator.Next(), reference()) << "seed " << seed << " draw " << i;
    }
    // The default seed has to match that of std::mt19937, which is 5489.
    CRandomMT byDefault;
    std::mt19937 referenceDefault;
    EXPECT_EQ(byDefault.Next(), referenceDefault());

    CRandomMT reseeded(7);
    reseeded.Next();
    reseeded.Seed(7);
    EXPECT_EQ(reseeded.Next(), CRandomMT(7).Next());
}

TEST(RandomMT, CopyDrawsIndependently)
{
    CRandomMT original(2024);
    // The twister's state is 624 words, so after 600 draws the copy is taken in the middle of a
    // block, with 24 words still unread.
    for (int i = 0; i < 600; ++i)
        original.Next();
    CRandomMT copy = original;

    // The original regenerates its words before the copy draws: a copy that
    // still read the original's state would see the new words.
    std::vector<uint32_t> fromOriginal;
    for (int i = 0; i < 1000; ++i)
        fromOriginal.push_back(original.Next());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(copy.Next(), fromOriginal[i]) << i;
}

TEST(RandomMT, NextInRangeMasksAndRejects)
{
    // n = 10 draws under mask 15 and rejects 11..15, one word per try.
    CRandomMT generator(31337);
    std::mt19937 reference(31337);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i)
    {
        uint32_t expected;
        do
            expected = reference() & 15u;
        while (expected > 10u);
        const uint32_t value = generator.NextInRange(10);
        ASSERT_EQ(value, expected);
        seen.insert(value);
    }
    // The bound is inclusive: 0..10 makes 11 different values.
    EXPECT_EQ(seen.size(), 11u);

    CRandomMT a(5), b(5);
    EXPECT_EQ(a.NextInRange(0), 0u);
    // The comma expression drops b's first word and yields its second, so NextInRange(0) must have
    // consumed one word as well. With the full mask no word is rejected.
    EXPECT_EQ(a.NextInRange(0xffffffffu), (b.Next(), b.Next()));
    CRandomMT power(8);
    for (int i = 0; i < 200; ++i)
        ASSERT_LE(power.NextInRange(16), 16u); // mask 31
}

TEST(SharedRandomMT, SeededAndSafeAcrossThreads)
{
    SharedRandomSeed(4242);
    std::mt19937 reference(4242);
    EXPECT_EQ(SharedRandomNext(), reference());
    EXPECT_LE(SharedRandomNextInRange(3), 3u);

    constexpr int kThreads = 4, kDraws = 5000;
    SharedRandomSeed(77);
    std::mt19937 serialReference(77);
    std::vector<uint32_t> serial;
    for (int i = 0; i < kThreads * kDraws; ++i)
        serial.push_back(serialReference());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(DrawOnThreads(kThreads, kDraws, [] { return SharedRandomNext(); }), serial);
}
