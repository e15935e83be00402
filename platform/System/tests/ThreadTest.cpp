/*
 * Checks the thread wrapper and the basic rules of semaphores and events, mostly from a single
 * thread so that each result is fixed. Thread properties are read from inside a started thread
 * through a probe and compared after Join. The semaphore and event tests use a timeout of 0 to ask
 * for the present state without sleeping, and bring in a second thread only where a wake-up
 * matters.
 */
#include "platform/System/Thread.h"
#include "platform/System/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <string>
#include <thread>
#include <vector>

using NPlatform::EThreadPriority;

// The limit is 15 characters. "ConcWorkThread12" has 16, so one letter before the number goes: 13
// letters and "12" remain. Without trailing digits the end is simply cut.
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
        {"ConcWorkThread7", "ConcWorkThread7"},  // exactly at the limit
        {"ConcWorkThread12", "ConcWorkThrea12"}, // the number stays whole
        {"Pathfinding Worker Thread", "Pathfinding Wor"},
        {"12345678901234567890", "678901234567890"}, // all digits: the tail
    };
    for (const SCase& c : cases)
    {
        char out[NPlatform::kMaxThreadNameLength + 1];
        NPlatform::ShortenThreadName(c.name, out);
        EXPECT_STREQ(out, c.expected) << c.name;
    }
}

namespace
{
// Filled by the new thread and read by the test after Join, which is why it needs no lock.
struct SThreadProbe
{
    char name[NPlatform::kMaxThreadNameLength + 1] = {};
    // Starts as Normal, so a BelowNormal result can only come from the thread itself.
    EThreadPriority priority = EThreadPriority::Normal;
    uint64_t id = 0;
};

uint32_t ProbeThreadProc(void* data)
{
    auto* probe = static_cast<SThreadProbe*>(data);
    NPlatform::GetCurrentThreadName(probe->name, sizeof probe->name);
    probe->priority = NPlatform::GetCurrentThreadPriority();
    probe->id = NPlatform::GetCurrentThreadId();
    // An arbitrary value that Join must hand back as the exit code.
    return 7;
}
} // namespace

TEST(PlatformThread, StartsWithShortenedNameAndLowerPriority)
{
    SThreadProbe probe;
    NPlatform::CThread thread;
    NPlatform::SThreadOptions options;
    // Deliberately not a whole number of pages; the thread must start all the same.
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

// A forced count of 3 gives a mask of the three lowest bits, 0x7. The setting outlasts the call,
// so it is put back to 0 here, after which count and mask must still agree.
TEST(PlatformThread, ForcedProcessorCountOverridesTheAffinityMask)
{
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
    NPlatform::CSemaphore semaphore(1, 2);
    // 1 + 2 would pass the maximum of 2. The release is refused whole, not cut to fit, so the next
    // release of 1 still succeeds.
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
    NPlatform::CSemaphore semaphore(0, INT32_MAX);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kReleases; ++i)
                semaphore.Release();
        });
    // Waiting begins while producers may still be running, so both the ready count and the
    // sleeping path can be used. All 8000 releases must be matched by a wait.
    for (int i = 0; i < kProducers * kReleases; ++i)
        ASSERT_TRUE(semaphore.Wait());
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_FALSE(semaphore.Wait(0));
}

TEST(PlatformSync, AutoResetEventPassesOneWaitManualResetStaysSet)
{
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

// With both events set, the first wait returns 0 and uses up the auto-reset one. The next two
// return 1, since the manual-reset event stays set.
TEST(PlatformSync, WaitForAnyEventGivesLowestSetIndexAndConsumesOnlyAutoReset)
{
    NPlatform::CEvent autoReset(false, false);
    NPlatform::CEvent manualReset(true, false);
    NPlatform::CEvent* const events[] = {&autoReset, &manualReset};
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2, 0), -1);
    autoReset.Set();
    manualReset.Set();
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 0);
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);

    manualReset.Reset();
    // Set may run before or after the wait begins; a manual-reset event stays set, so both orders
    // give 1.
    std::thread setter([&] { manualReset.Set(); });
    EXPECT_EQ(NPlatform::WaitForAnyEvent(events, 2), 1);
    setter.join();
}
