/*
 * Checks the figures and the text layout of the memory report, and the pool counters behind them.
 * The fixture sets up a small private pool manager with few blocks, so that a handful of requests
 * fills a pool and the percentages can be worked out by hand. A test makes requests, gathers a
 * report, finds its manager's slot and reads the rows there. Other tests use the global manager,
 * for the layout and for two threads at once, or work on bare counters.
 */
#include "VireoTestSupport.h"

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Vireo;

namespace
{
// Each pair is block size and block count. The small counts matter: two blocks of 32 bytes are
// used up by two requests, and the counts add up to 22.
constexpr SPoolDescription kReportPools[CPoolManager::kPoolCount] = {
    {8, 4}, {16, 4}, {32, 2}, {64, 2}, {96, 2}, {128, 2}, {256, 2}, {512, 2}, {1024, 2},
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The list ends at a null entry or at the slot limit, whichever comes first. The position found
// also indexes the report's pool and histogram arrays; -1 means the manager is not listed, so
// callers assert before indexing.
int ManagerSlot(const CPoolManager& manager)
{
    CPoolManager* const* managers = GetPoolManagers();
    for (int m = 0; m < SMemoryReport::kManagerSlots && managers[m]; ++m)
        if (managers[m] == &manager)
            return m;
    return -1;
}
} // namespace

class MemoryReportTest : public VireoTest::CPoolChecked
{
protected:
    MemoryReportTest() { m_Pool.Initialize("ReportManager", kReportPools); }
    void* Take(int32_t size) { return m_Pool.Allocate(size, "test", __FILE__, "MemoryReportTest", __LINE__); }

    CPoolManager m_Pool;
};

TEST_F(MemoryReportTest, PoolRowsCountHitsUseAndAlignment)
{
    if (VireoTest::kSystemAllocator)
        GTEST_SKIP() << "sanitizer builds take every block from malloc: no pool fills";
    void* a = Take(20); // two 32-byte blocks: 40 of 64 bytes used
    void* b = Take(20);
    void* spill = Take(20); // pool 2 is full: a miss
    // Larger than the biggest block of 1024 bytes, so no pool can serve it. It shows up in the
    // actual total but not as a miss, which stays at one for the manager.
    void* large = Take(2000);
    SMemoryReport report;
    // With false as the second argument the rows hold current counts; with true, as at the end of
    // this test, they hold peaks.
    const int32_t actual = GatherMemoryReport(report, false, true);
    const int slot = ManagerSlot(m_Pool);
    ASSERT_GE(slot, 0);
    const SMemoryReportRow& pool2 = report.m_Pools[slot][2];
    EXPECT_STREQ(pool2.m_Name, "    2:   32b x    2");
    EXPECT_EQ(pool2.m_Memory, 64);
    EXPECT_EQ(pool2.m_Hits, 2);
    EXPECT_EQ(pool2.m_Used, 100);
    // Integer division: 4000 / 64 gives 62.
    EXPECT_EQ(pool2.m_Align, 40 * 100 / 64);
    EXPECT_EQ(pool2.m_Misses, 1);
    EXPECT_EQ(report.m_Pools[slot][0].m_Align, 100) << "no hits means full alignment";

    // The manager rows start at index 3 of the summary rows, in slot order.
    const SMemoryReportRow& row = report.m_Rows[3 + slot];
    EXPECT_STREQ(row.m_Name, "  ReportManager");
    EXPECT_EQ(row.m_Hits, 2);
    EXPECT_EQ(row.m_Misses, 1);
    // Two blocks in use out of the manager's 22 give 200 / 22 = 9 percent.
    EXPECT_EQ(row.m_Used, 2 * 100 / 22);
    EXPECT_EQ(report.m_Histogram[slot][0].m_Size, 20);
    // All three requests for 20 bytes count, including the one that found its pool full.
    EXPECT_EQ(report.m_Histogram[slot][0].m_Count, 3);
    // The total adds requested sizes, here 2060 bytes. It is only a lower bound because other
    // managers may hold memory as well.
    EXPECT_GE(actual, 20 * 3 + 2000);

    m_Pool.Free(large, 2000);
    m_Pool.Free(spill, 20);
    m_Pool.Free(b, 20);
    m_Pool.Free(a, 20);
    SMemoryReport after;
    GatherMemoryReport(after, false, true);
    EXPECT_EQ(after.m_Pools[slot][2].m_Hits, 0) << "current counts go back down";
    GatherMemoryReport(after, true, true);
    EXPECT_EQ(after.m_Pools[slot][2].m_Hits, 2) << "peaks stay";
}

TEST_F(MemoryReportTest, TopSizesAreTheMostFrequentLargestFirst)
{
    std::vector<void*> blocks;
    // Size 7 is requested 30 times, size 3 20 times and the other 23 sizes once. Every block is
    // freed at once, so the ranking has to come from requests made, not from blocks still held.
    for (int size = 1; size <= 25; ++size)
        for (int i = 0; i < (size == 7 ? 30 : size == 3 ? 20 : 1); ++i)
        {
            blocks.push_back(Take(size));
            m_Pool.Free(blocks.back(), size);
        }
    SMemoryReport report;
    GatherMemoryReport(report, true, true);
    const int slot = ManagerSlot(m_Pool);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(report.m_Histogram[slot][0].m_Size, 7);
    EXPECT_EQ(report.m_Histogram[slot][0].m_Count, 30);
    EXPECT_EQ(report.m_Histogram[slot][1].m_Size, 3);
    for (int i = 2; i < SMemoryReport::kTopSizes; ++i)
        EXPECT_EQ(report.m_Histogram[slot][i].m_Count, 1);
}

TEST_F(MemoryReportTest, TextLayout)
{
    // Held until the text has been taken, so the report describes a manager with a block in use.
    void* block = GetGlobalPoolManager().Allocate(40, "test", __FILE__, "TextLayout", __LINE__);
    const std::string text = GetMemoryReportText();
    GetGlobalPoolManager().Free(block, 40);
    ASSERT_LT(text.size(), 2048u);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 16u);
    const std::string rule(65, '-');
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "=PRES=                   MEM          ");
    EXPECT_EQ(lines[2], rule);
    // Only the label columns are compared here and in the rows below, since the figures after them
    // depend on what the process has allocated.
    EXPECT_EQ(lines[3].substr(0, 21), "Actual               ");
    EXPECT_EQ(lines[5], "=HEAP=                   MEM      HITS");
    EXPECT_EQ(lines[7].substr(0, 4), "Peak");
    EXPECT_EQ(lines[8].substr(0, 11), "Allocations");
    EXPECT_EQ(lines[10], "=POOLS=                  HEAP     HITS   USED  ALIGN   MISS");
    EXPECT_EQ(lines[12].substr(0, 12), "All Managers");
    EXPECT_EQ(lines[14].substr(0, 21), "  GlobalManager      ");
    EXPECT_EQ(lines[15].substr(0, 21), "    0:    8b x 2048  ");
    EXPECT_EQ(lines[23].substr(0, 21), "    8: 1024b x 1400  ");
    EXPECT_EQ(lines[24].substr(0, 13), "  Histogram: ");
    EXPECT_EQ(lines[25].substr(0, 13), std::string(13, ' '));
    EXPECT_NE(text.find("ReportManager"), std::string::npos) << "every registered manager is listed";
}

// The UI update job and the main thread both allocate from the one pool.
TEST_F(MemoryReportTest, TwoThreadsShareThePool)
{
    auto churn = [] {
        CPoolManager& pool = GetGlobalPoolManager();
        std::vector<void*> blocks;
        for (int round = 0; round < 20; ++round)
        {
            // Sizes run from 8 to 207 bytes, so the threads compete for several pools and not just
            // one.
            for (int i = 0; i < 500; ++i)
                blocks.push_back(pool.Allocate(8 + i % 200, "test", __FILE__, "churn", __LINE__));
            // The size is worked out again from the index, so blocks must be freed in the order
            // they were taken. Clearing the vector each round makes the index start at 0 again.
            for (size_t i = 0; i < blocks.size(); ++i)
                pool.Free(blocks[i], int32_t(8 + i % 200));
            blocks.clear();
        }
    };
    std::thread worker(churn);
    churn();
    // Joined before the fixture's final check, which would otherwise see blocks the worker still
    // holds.
    worker.join();
    SUCCEED(); // the fixture checks that every block came back exactly once
}

// A long game takes more than 2 GiB from the pools in all: the running totals
// wrap like the 32-bit counters they are, never overflowing (found by fuzzing
// the model data, under the undefined-behaviour sanitizer).
TEST(MemoryStatsTest, RunningTotalsWrapPastTwoGibibytes)
{
    Vireo::SMemoryStats stats;
    // Adding 8192 to 2147479552 gives 2147487744, which is 4096 past 2^31 and so wraps to
    // INT32_MIN + 4096.
    stats.BytesAlloc = stats.GlobalBytesAlloc = INT32_MAX - 4095;
    stats.BytesFree = stats.GlobalBytesFree = INT32_MAX - 4095;
    stats.Add(8192);
    stats.Subtract(8192);
    EXPECT_EQ(stats.BytesAlloc, INT32_MIN + 4096);
    EXPECT_EQ(stats.GlobalBytesAlloc, INT32_MIN + 4096);
    EXPECT_EQ(stats.BytesFree, INT32_MIN + 4096);
    // The current figures go up and down by the same amount, so they end at zero although the
    // running totals have wrapped.
    EXPECT_EQ(stats.BytesCurrent, 0);
    EXPECT_EQ(stats.CallsCurrent, 0);

    Vireo::SMemoryStats total;
    total.Accumulate(stats);
    total.Accumulate(stats);
    // Twice INT32_MIN + 4096 is -2^32 + 8192, and wrapping by 2^32 leaves 8192.
    EXPECT_EQ(total.BytesAlloc, 2 * 4096);
}
