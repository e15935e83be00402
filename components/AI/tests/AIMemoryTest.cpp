/*
 * Tests the AI memory at two levels. The AITlsf tests format a private buffer and check the
 * allocator itself: rounding, splitting, merging and refusals. The AIMemory tests use the shared
 * object and container pools, which exist only between MemStartup and the matching last
 * MemShutdown, so each test has to leave the start count at zero for the next. Many checks depend
 * on a freed block being handed out again for an equal request, which shows that the free really
 * took effect.
 */
#include "AI/AIMemory.h"
#include "AI/AIContainerAllocator.h"
#include "AI/Tlsf.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace NVumAI;

namespace
{
// A pool formatted in a buffer of the test's own.
class CLocalPool
{
public:
    // The buffer gets one 16-byte unit more than the size needs, so a size that is no multiple of
    // 16 still fits. The free size is taken once, right after formatting, and does not follow
    // later allocations; tests use it as the figure for an empty pool.
    explicit CLocalPool(size_t size = 64 * 1024) : m_words(size / 16 + 1)
    {
        m_freeSize = NTlsf::InitPool(Address(), size);
    }
    void* Address() { return m_words.data(); }
    void* Alloc(size_t size) { return NTlsf::Malloc(Address(), size); }
    void Free(void* pointer) { NTlsf::Free(Address(), pointer); }
    int64_t FreeSize() const { return m_freeSize; }

private:
    struct alignas(16) SWord
    {
        char bytes[16];
    };
    std::vector<SWord> m_words;
    int64_t m_freeSize = -1;
};

char* Bytes(void* pointer) { return static_cast<char*>(pointer); }
} // namespace

TEST(AITlsf, RequestsRoundToSixteenByteBlocksAlignedToSixteen)
{
    struct SCase
    {
        size_t request;
        size_t block;
    };
    // A request of 0 still yields a minimum block of 16. 1040 is already a multiple of 16 but is
    // expected to give 1056, so larger requests can round further than to the next 16.
    const SCase cases[] = {{0, 16},  {1, 16},    {9, 16},    {16, 16},
                           {17, 32}, {100, 112}, {130, 144}, {1040, 1056}};
    for (const SCase& c : cases)
    {
        CLocalPool pool;
        void* block = pool.Alloc(c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(NTlsf::BlockSize(block), c.block) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.request;
    }
}

TEST(AITlsf, SplitsOnlyWhenTheRestHoldsAHeaderAndAMinimumBlock)
{
    // A free 48 serving 16 leaves a free 16 behind its own header.
    {
        CLocalPool pool;
        void* a = pool.Alloc(48);
        // The guard stays allocated behind the first block; without it the freed block would merge
        // with the rest of the pool and no longer be a free 48.
        void* guard = pool.Alloc(16);
        ASSERT_TRUE(a && guard);
        pool.Free(a);
        void* reused = pool.Alloc(16);
        ASSERT_EQ(reused, a);
        EXPECT_EQ(NTlsf::BlockSize(reused), 16u);
        size_t restSize = 0;
        EXPECT_TRUE(NTlsf::NextBlockIsFree(reused, restSize));
        EXPECT_EQ(restSize, 16u);
        // The split-off block has its header at offset 16 and its payload at 32, so the next
        // request for 16 lands there.
        EXPECT_EQ(pool.Alloc(16), Bytes(a) + 32);
    }
    // A free 32 serving 16 goes whole.
    {
        // 32 less 16 leaves 16, which is room for a header but for no payload, so the caller gets
        // all 32 bytes.
        CLocalPool pool;
        void* a = pool.Alloc(32);
        void* guard = pool.Alloc(16);
        ASSERT_TRUE(a && guard);
        pool.Free(a);
        void* reused = pool.Alloc(16);
        ASSERT_EQ(reused, a);
        EXPECT_EQ(NTlsf::BlockSize(reused), 32u);
        size_t nextSize = 0;
        EXPECT_FALSE(NTlsf::NextBlockIsFree(reused, nextSize));
    }
}

TEST(AITlsf, AdjacentFreeBlocksMergeInEitherOrder)
{
    for (bool firstThenSecond : {true, false})
    {
        CLocalPool pool;
        void* a = pool.Alloc(64);
        void* b = pool.Alloc(64);
        void* guard = pool.Alloc(16);
        ASSERT_TRUE(a && b && guard);
        pool.Free(firstThenSecond ? a : b);
        pool.Free(firstThenSecond ? b : a);
        // One block of both payloads and the second header.
        void* merged = pool.Alloc(64 + 16 + 64);
        // Getting the address of the first block back shows the merge: the two separate 64s could
        // not have served 144 bytes.
        EXPECT_EQ(merged, a) << firstThenSecond;
        EXPECT_EQ(NTlsf::BlockSize(merged), 144u);
    }
}

TEST(AITlsf, FreeingEverythingGivesTheWholePoolBack)
{
    CLocalPool pool;
    std::vector<void*> blocks;
    for (size_t size : {16, 200, 40, 1000, 16, 3000, 72})
        blocks.push_back(pool.Alloc(size));
    // The order covers the merge cases: 3 and 0 are freed between used neighbours, 1 joins the
    // free block before it, 5 the one after it, and 2 and 4 close gaps with free blocks on both
    // sides.
    for (size_t i : {3u, 0u, 6u, 1u, 5u, 2u, 4u})
        pool.Free(blocks[i]);
    // One free block again, as large as after formatting.
    EXPECT_EQ(MemInitPool(pool.Address(), 64 * 1024), pool.FreeSize());
}

TEST(AITlsf, InitPoolRefusesBadAreasAndLeavesAFormattedPoolIntact)
{
    CLocalPool pool;
    ASSERT_GT(pool.FreeSize(), 0);
    const size_t minimum = NTlsf::MinimumPoolSize();
    // The refused areas are a null address, a size of zero, a size 16 bytes below the minimum, and
    // an address that is only 8-byte aligned.
    EXPECT_EQ(MemInitPool(nullptr, 4096 * 4), -1);
    EXPECT_EQ(MemInitPool(pool.Address(), 0), -1);
    EXPECT_EQ(MemInitPool(pool.Address(), minimum - 16), -1);
    EXPECT_EQ(MemInitPool(Bytes(pool.Address()) + 8, 4096 * 4), -1);

    void* kept = pool.Alloc(100);
    ASSERT_NE(kept, nullptr);
    // Formatting again only reports the free size of the existing pool. The request for 100 took a
    // block of 112 and a header of 16, so the result is 128 lower than at the start.
    EXPECT_EQ(MemInitPool(pool.Address(), 64 * 1024), pool.FreeSize() - 112 - 16);
    // Still allocated: the next request goes elsewhere, the block frees.
    EXPECT_NE(pool.Alloc(100), kept);
    pool.Free(kept);
    EXPECT_EQ(pool.Alloc(100), kept);
}

TEST(AITlsf, ExhaustionAndDoubleFreeAreRefused)
{
    NTest::CDiagnostics diagnostics;
    CLocalPool pool(8 * 1024);
    EXPECT_EQ(pool.Alloc(size_t(pool.FreeSize()) + 16), nullptr);
    EXPECT_EQ(pool.Alloc(NTlsf::kMaxRequest + 1), nullptr);
    void* a = pool.Alloc(32);
    pool.Free(a);
    // The second free must be reported and change nothing; the block can then be handed out again
    // as usual.
    pool.Free(a);
    EXPECT_TRUE(diagnostics.Saw("freed twice"));
    EXPECT_EQ(pool.Alloc(32), a);
}

TEST(AIMemory, StartsByCountAndReleasesWithTheLastShutdown)
{
    NTest::CDiagnostics diagnostics;
    // Holds only if the tests that ran before in this process balanced their startups and
    // shutdowns.
    ASSERT_EQ(MemGetStartCount(), 0);
    MemStartup();
    void* object = MemAlloc(100);
    ASSERT_NE(object, nullptr);
    MemStartup();
    EXPECT_EQ(MemGetStartCount(), 2);
    MemShutdown();
    EXPECT_EQ(MemGetStartCount(), 1);
    // One start is still open, so the pool and the block in it must have survived the first
    // shutdown.
    EXPECT_TRUE(MemOwns(object, EMemPool::Object));
    MemFree(object, EMemPool::Object);
    MemShutdown();
    EXPECT_EQ(MemGetStartCount(), 0);
    EXPECT_EQ(MemAlloc(16), nullptr);
    EXPECT_TRUE(diagnostics.Saw("before the AI memory started"));
    // A shutdown too many is reported and leaves the count at 0 instead of taking it to -1.
    MemShutdown();
    EXPECT_TRUE(diagnostics.Saw("without a matching MemStartup"));
    EXPECT_EQ(MemGetStartCount(), 0);

    // A later start formats the pools afresh.
    MemStartup();
    EXPECT_NE(MemAlloc(16), nullptr);
    MemShutdown();
}

class AIMemoryStarted : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AIMemoryStarted, PoolsAreSeparateAndFreeFollowsTheAddress)
{
    void* object = MemAlloc(64);
    void* container = MemAllocContainer(64);
    ASSERT_TRUE(object && container);
    EXPECT_TRUE(MemOwns(object, EMemPool::Object));
    EXPECT_FALSE(MemOwns(object, EMemPool::Container));
    EXPECT_TRUE(MemOwns(container, EMemPool::Container));

    // Freed without naming a pool, so the pool has to be found from the address. Getting the same
    // address back shows that the block returned to the right one.
    MemFree(container);
    EXPECT_EQ(MemAllocContainer(64), container);
    MemFree(object);
    EXPECT_EQ(MemAlloc(64), object);
}

TEST_F(AIMemoryStarted, ForeignPointersAreReportedAndLeftAlone)
{
    NTest::CDiagnostics diagnostics;
    int local = 0;
    void* object = MemAlloc(32);
    // Naming the wrong pool must leave the block allocated, so that the proper free further down
    // still works and the block can be reused.
    MemFree(object, EMemPool::Container);
    EXPECT_TRUE(diagnostics.Saw("not a block of the container pool"));
    MemFree(&local);
    EXPECT_TRUE(diagnostics.Saw("not a block of the AI memory"));
    MemFree(nullptr);
    MemFree(object, EMemPool::Object);
    EXPECT_EQ(MemAlloc(32), object);
}

TEST_F(AIMemoryStarted, AnExhaustedPoolReportsOnceAndGivesNull)
{
    NTest::CDiagnostics diagnostics;
    // A request as large as the whole pool cannot be met even when the pool is empty. The second
    // failure checks that the message is not repeated.
    EXPECT_EQ(MemAlloc(kMemObjectPoolSize), nullptr);
    EXPECT_EQ(MemAlloc(kMemObjectPoolSize), nullptr);
    EXPECT_EQ(diagnostics.CountContaining("object pool exhausted"), 1u);
    // The other pools are not touched by it.
    EXPECT_NE(MemAllocContainer(kMemContainerPoolSize / 2), nullptr);
}

TEST_F(AIMemoryStarted, AFullContainerPoolFallsBackToTheHeapReportedOnceAndCounted)
{
    NTest::CDiagnostics diagnostics;
    void* first = AllocContainerStorage(kMemContainerPoolSize);
    void* second = AllocContainerStorage(kMemContainerPoolSize);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(MemOwns(first, EMemPool::Container));
    EXPECT_EQ(diagnostics.CountContaining("container pool exhausted"), 1u);
    EXPECT_TRUE(diagnostics.Saw("falling back to the engine heap"));
    // The message comes once, but the counter takes in both fallbacks.
    EXPECT_EQ(MemGetHeapFallbackCount(EMemPool::Container), 2);
    EXPECT_EQ(MemGetHeapFallbackCount(EMemPool::Object), 0);
    // A plain pool request that fails is no fallback.
    EXPECT_EQ(MemAllocContainer(kMemContainerPoolSize), nullptr);
    EXPECT_EQ(MemGetHeapFallbackCount(EMemPool::Container), 2);

    std::vector<std::string> lines;
    // The lambda captures nothing, so that it can be passed as a plain function; the vector
    // reaches it through the context pointer.
    MemReport([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
              &lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("container pool 2048 KB, 2 requests fell back"), std::string::npos) << lines[1];
    // These blocks came from the heap and not from the pool that TearDown gives up, so they have
    // to be freed one by one.
    FreeContainerStorage(first);
    FreeContainerStorage(second);
}
