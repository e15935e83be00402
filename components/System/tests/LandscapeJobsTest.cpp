/*
 * Checks how landscape job types are registered, run and re-armed. CountingBody stands in for real
 * work and leaves its run count and last argument in two globals, which the tests read back. One
 * test calls a type's invoker directly on a job record, while the last one sends a job through the
 * scheduler and waits for it.
 */
#include "System/Landscape/LandscapeJobs.h"

#include <gtest/gtest.h>

#include <atomic>

namespace NLandscapeJobsTest
{
std::atomic<int> g_runs{0};
std::atomic<uintptr_t> g_lastArgument{0};

// The result follows the run count, 41 for the first run after a reset and 42 for the second, so a
// stale result shows up.
uintptr_t CountingBody(uintptr_t arguments)
{
    ++g_runs;
    g_lastArgument = arguments;
    return 40 + uintptr_t(g_runs.load());
}

TEST(LandscapeJobs, ANameRegisteredTwiceTakesTwoEntriesUnderOneKey)
{
    const uint32_t first = NLandscapeJobs::RegisterLandscapeJobType("LandscapeJobsTwice", &CountingBody);
    const uint32_t second = NLandscapeJobs::RegisterLandscapeJobType("LandscapeJobsTwice", &CountingBody);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, Conc::MakeJobTypeKey("LandscapeJobsTwice"));
    const Conc::SJobDescriptor* type = Conc::FindJobType(first);
    ASSERT_NE(type, nullptr);
    // The restore flag makes the invoker put the argument back after a run, which the next test
    // relies on.
    EXPECT_EQ(type->argumentKinds[0], Conc::kArgumentWord | Conc::kArgumentRestore);
}

TEST(LandscapeJobs, AJobIsReArmedWithItsArgumentBlockAfterEachRun)
{
    g_runs = 0;
    const uint32_t key = NLandscapeJobs::RegisterLandscapeJobType("LandscapeJobsRearm", &CountingBody);
    const Conc::SJobDescriptor* type = Conc::FindJobType(key);
    ASSERT_NE(type, nullptr);
    int block[16] = {};
    Conc::SJob job;
    job.typeKey = key;
    Conc::SetJobArgument(job, 0, reinterpret_cast<uintptr_t>(block), sizeof(block));
    type->invoker(*type, job);
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_EQ(job.result.value, 41u);
    // The record still names the same block and size: it can start again.
    EXPECT_EQ(job.arguments[0].value, reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(job.arguments[0].size, sizeof(block));
    // The argument is not set again here; the second run has only what the first one left in the
    // record.
    type->invoker(*type, job);
    EXPECT_EQ(g_runs.load(), 2);
    EXPECT_EQ(g_lastArgument.load(), reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(job.result.value, 42u);
}

TEST(LandscapeJobs, StartedJobsRunOnAWorkerWithTheirBlock)
{
    g_runs = 0;
    Conc::Init();
    // A shared_ptr calls its deleter even for a null pointer, which a unique_ptr would not, so
    // Shutdown also runs when an ASSERT leaves early.
    const std::shared_ptr<void> shutdown(nullptr, [](void*) { Conc::Shutdown(); });
    // A type of its own: the weather registers "WeatherPreUpdate" with its
    // body once per process, and other tests may have run it first.
    const uint32_t key = NLandscapeJobs::RegisterLandscapeJobType("LandscapeJobsStarted", &CountingBody);
    ASSERT_NE(key, 0u);
    uint64_t block = 7;
    const uint32_t id = NLandscapeJobs::StartLandscapeJob(key, &block, NLandscapeJobs::kWeatherPreUpdateSize);
    ASSERT_NE(id, Conc::kInvalidJobId);
    // The wait has to come before the counters are read and before block, which lives on this
    // stack, goes away.
    EXPECT_TRUE(Conc::WaitForJob(id, true));
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_EQ(g_lastArgument.load(), reinterpret_cast<uintptr_t>(&block));
}
} // namespace NLandscapeJobsTest
