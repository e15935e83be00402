/*
 * Checks the pool allocator from request to report: which size class serves a request, when it
 * goes to the heap instead, and what the hit, miss and large statistics then say. The manager
 * tests run on a private manager with very small pools, so a few requests are enough to fill one.
 * The sized-block and container tests go through the global functions and the global manager. The
 * last test needs no pool fixture and fixes the token rules of the string splitter in a table of
 * cases.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRKernelSTL.h"
#include "TestSupport/Diagnostics.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Vireo;

namespace
{
// Each row is a block size and the number of blocks of that size. The row index is the class index
// used below: class 2 holds two 32-byte blocks, class 8 two 1024-byte blocks.
constexpr SPoolDescription kSmallPools[CPoolManager::kPoolCount] = {
    {8, 4}, {16, 4}, {32, 2}, {64, 2}, {96, 2}, {128, 2}, {256, 2}, {512, 2}, {1024, 2},
};
} // namespace

class PoolManagerTest : public VireoTest::CPoolChecked
{
protected:
    PoolManagerTest()
    {
        // Diagnostics are cleared after the set-up, so text found later was written by the test
        // itself.
        m_Pool.Initialize("TestManager", kSmallPools);
        m_Diagnostics.Clear();
    }

    void* Take(int32_t size) { return m_Pool.Allocate(size, "test", __FILE__, "PoolManagerTest", __LINE__); }

    NTest::CDiagnostics m_Diagnostics;
    CPoolManager m_Pool;
};

TEST_F(PoolManagerTest, SizeClassesAndStatistics)
{
    void* empty = Take(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(m_Pool.GetHistogram()[0], 1);
    // The histogram counts by requested size and does see the empty request; the hit statistics of
    // class 0 do not, although the block comes from that pool.
    EXPECT_EQ(m_Pool.GetHitStats(0).CallsAlloc, 0) << "a 0-byte request is not counted";

    // 1024 bytes is the last size with a class; one byte more is booked under the large
    // statistics.
    void* largest = Take(1024);
    void* large = Take(1025);
    EXPECT_EQ(m_Pool.GetHitStats(8).CallsCurrent, 1);
    EXPECT_EQ(m_Pool.GetHitStats(8).BytesCurrent, 1024);
    EXPECT_EQ(m_Pool.GetLargeStats().BytesCurrent, 1025);
    if (!VireoTest::kSystemAllocator)
    {
        EXPECT_TRUE(m_Pool.GetPool(0).Contains(empty));
        EXPECT_TRUE(m_Pool.GetPool(8).Contains(largest));
        EXPECT_FALSE(m_Pool.GetPool(8).Contains(large));
    }
    m_Pool.Free(empty, 0);
    m_Pool.Free(largest, 1024);
    m_Pool.Free(large, 1025);
    EXPECT_EQ(m_Pool.GetHitStats(8).CallsCurrent, 0);
    EXPECT_EQ(m_Pool.GetLargeStats().GlobalCallsFree, 1);
    EXPECT_EQ(m_Pool.GetOutstandingBlocks(), 0);
}

TEST_F(PoolManagerTest, FullPoolSpillsToHeapAsMissOfItsClass)
{
    if (VireoTest::kSystemAllocator)
        GTEST_SKIP() << "pools are bypassed";
    void* first = Take(32);
    void* second = Take(32);
    // 20 bytes round up to the 32-byte class, whose two blocks are both taken. The miss is booked
    // with the 20 bytes asked for, not with 32.
    void* spilled = Take(20);
    EXPECT_FALSE(m_Pool.GetPool(2).Contains(spilled));
    EXPECT_FALSE(m_Pool.GetPool(3).Contains(spilled)) << "never a larger pool";
    EXPECT_EQ(m_Pool.GetMissStats(2).BytesCurrent, 20);
    m_Pool.Free(spilled, 20);
    EXPECT_EQ(m_Pool.GetMissStats(2).BytesCurrent, 0);
    EXPECT_EQ(m_Pool.GetMissStats(2).GlobalCallsFree, 1);

    // Last freed, first reused.
    m_Pool.Free(first, 32);
    EXPECT_EQ(Take(30), first);
    m_Pool.Free(first, 30);
    m_Pool.Free(second, 32);
}

TEST_F(PoolManagerTest, Reallocate)
{
    EXPECT_EQ(m_Pool.GetHistogram()[40], 0);
    auto* block = static_cast<uint8_t*>(m_Pool.Reallocate(nullptr, 0, 40, "t", "f", "m", 1));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(m_Pool.GetHistogram()[40], 1);
    for (int i = 0; i < 40; ++i)
        block[i] = uint8_t(i);
    // Both 40 and 60 bytes belong to the 64-byte class, yet the block must move. The 40 old bytes
    // have to arrive in the new one.
    auto* grown = static_cast<uint8_t*>(m_Pool.Reallocate(block, 40, 60, "t", "f", "m", 1));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, block);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(grown[i], i);
    // A new size of 0 frees the block and returns null, which the outstanding count confirms.
    EXPECT_EQ(m_Pool.Reallocate(grown, 60, 0, "t", "f", "m", 1), nullptr);
    EXPECT_EQ(m_Pool.GetOutstandingBlocks(), 0);
}

TEST_F(PoolManagerTest, ResetKeepsGlobalCounters)
{
    void* block = Take(16);
    m_Pool.ResetStats();
    // The block was counted before the reset and is freed after it, so the current count goes from
    // 0 to -1. The global count goes from 1 to 0 and keeps its peak of 1.
    m_Pool.Free(block, 16);
    EXPECT_EQ(m_Pool.GetHitStats(1).CallsCurrent, -1);
    EXPECT_EQ(m_Pool.GetHitStats(1).GlobalCallsCurrent, 0);
    EXPECT_EQ(m_Pool.GetHitStats(1).GlobalCallsPeak, 1);
}

TEST_F(PoolManagerTest, HistogramWraps)
{
    // 65536 is 2 to the 16th, so the counter for size 7 ends where it began. Each block is freed
    // at once, so the 8-byte pool with its four blocks never fills.
    for (int i = 0; i < 65536; ++i)
        m_Pool.Free(Take(7), 7);
    EXPECT_EQ(m_Pool.GetHistogram()[7], 0);
}

TEST_F(PoolManagerTest, DebugTableCatchesMisuse)
{
    if (!VireoTest::kDebugTable)
        GTEST_SKIP() << "no debug table in this build";
    void* block = Take(24);
    void* leaked = Take(100);
    // The table knows the block as 24 bytes, so the wrong size is reported and class 2, not class
    // 1, is credited.
    m_Pool.Free(block, 16);
    EXPECT_EQ(m_Pool.GetMisuseCount(), 1);
    EXPECT_NE(m_Diagnostics.Text().find("freed with 16 bytes, allocated with 24"), std::string::npos);
    EXPECT_EQ(m_Pool.GetHitStats(2).BytesCurrent, 0) << "freed with its real size";

    m_Pool.Free(block, 24);
    EXPECT_EQ(m_Pool.GetMisuseCount(), 2);
    EXPECT_NE(m_Diagnostics.Text().find("not allocated"), std::string::npos);
    // The second free changes no count: the one block left is the 100-byte one.
    EXPECT_EQ(m_Pool.GetOutstandingBlocks(), 1);

    m_Diagnostics.Clear();
    m_Pool.ReportLeaks();
    EXPECT_NE(m_Diagnostics.Text().find("leak of"), std::string::npos);
    EXPECT_NE(m_Diagnostics.Text().find("100 bytes"), std::string::npos);
    m_Pool.Free(leaked, 100);
}

class SizedBlockTest : public VireoTest::CPoolChecked
{
};

TEST_F(SizedBlockTest, HeaderCarriesTotalSize)
{
    auto* payload = static_cast<uint8_t*>(VRNewSized(100, "test", __FILE__, "SizedBlockTest", __LINE__));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 8, 0u);
    uint32_t header[2];
    std::memcpy(header, payload - 8, sizeof(header));
    EXPECT_EQ(header[0], 0x1337F1D0u);
    // The stored size covers the 8-byte header too: 100 + 8 = 108.
    EXPECT_EQ(header[1], 108u);
    VRDeleteSized(payload);
    VRDeleteSized(nullptr);
}

TEST_F(SizedBlockTest, ContainersAndStringsUseThePool)
{
    // The global manager is shared, so only the difference counts: one block for the text and one
    // for the numbers.
    const int32_t before = GetGlobalPoolManager().GetOutstandingBlocks();
    TString text("a text longer than fifteen characters");
    TVector<int> numbers{1, 2, 3};
    EXPECT_EQ(GetGlobalPoolManager().GetOutstandingBlocks(), before + 2);
}

TEST(SplitString, Rules)
{
    struct SCase
    {
        const char* m_Text;
        const char* m_Separators;
        std::vector<std::string> m_Tokens;
    };
    // A run of separators counts as one. Leading separators give one empty token, trailing ones
    // give none, and a text of separators alone gives a single empty token.
    const SCase cases[] = {
        {"", " ", {}},
        {"a", " ", {"a"}},
        {"a b  c", " ", {"a", "b", "c"}},
        {" a b", " ", {"", "a", "b"}},
        {"   a", " ", {"", "a"}},
        {"a b   ", " ", {"a", "b"}},
        {"   ", " ", {""}},
        {"1,2;3", ",;", {"1", "2", "3"}},
        {"v 1 2 3\nf 1", " \n", {"v", "1", "2", "3", "f", "1"}},
    };
    for (const SCase& test : cases)
    {
        // The old entry must be gone afterwards, also for the empty text.
        TStringVector tokens{"stale"};
        SplitString(test.m_Text, test.m_Separators, tokens);
        std::vector<std::string> got;
        for (const TString& token : tokens)
            got.emplace_back(token.c_str());
        EXPECT_EQ(got, test.m_Tokens) << "text \"" << test.m_Text << "\"";
    }
}
