/*
 * Checks the heap through its block layout, free lists and counters, first with thread caches off,
 * then with them on, and last through the global allocation functions. Two fixtures give their
 * tests a fresh heap and validate it afterwards. Helpers turn user pointers back into block
 * addresses and copy the free lists out through a visitor callback, so results can be compared
 * block by block. The layout tests depend on neighbouring allocations lying side by side, which
 * makes the order of their allocations and frees part of the check. Threaded tests join their
 * workers before comparing counters, since blocks held by a running thread would blur the figures.
 */
#include "Base/MemoryManager.h"
#include "Base/Debug.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr size_t kMiB = 1u << 20;

struct SFreeEntry
{
    // The address of the block itself, not the user pointer, so it compares directly with the
    // result of GetBlock.
    const void* block;
    uint32_t size;
};

// Copies one bin's list in list order, which lets tests check both membership and sorting. The
// visitor takes a plain function and a context pointer, so the vector travels as the context. The
// vector's own storage comes from the global allocator, not from the heap under test, and leaves
// the list unchanged.
std::vector<SFreeEntry> FreeList(CMemoryManager& heap, uint32_t bin)
{
    std::vector<SFreeEntry> entries;
    heap.VisitFreeList(
        bin,
        [](const void* block, uint32_t size, void* context) {
            static_cast<std::vector<SFreeEntry>*>(context)->push_back({block, size});
        },
        &entries);
    return entries;
}

// Gives the size of the whole block, header and padding included: a request for 100 bytes at
// alignment 16 reads as 128 here.
uint32_t BlockSizeOf(const void* user)
{
    return CMemoryManager::GetBlockSize(CMemoryManager::GetBlock(user));
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
} // namespace

// A small heap whose layout the tests can reason about: without thread caches,
// every free block shows on the free lists at once.
class HeapTest : public ::testing::Test
{
protected:
    // Runs after each test body, even one cut short by a failed ASSERT, so damage to the heap's
    // structure shows although the test looked at something else.
    void TearDown() override { EXPECT_TRUE(heap.Validate()); }

    // Takes every free byte left, so the next request must defragment or grow.
    void Exhaust()
    {
        // Subtracting the header makes each request fit the largest block exactly, so no remainder
        // goes back to the lists. The loop ends when the largest free block reads 0. The blocks
        // are not kept, so a test that needs free space later must allocate its own blocks before
        // calling this.
        while (const uint32_t largest = heap.GetLargestFreeBlock())
            ASSERT_NE(heap.Alloc(largest - CMemoryManager::kHeaderSize, 8), nullptr);
    }

    // A first chunk of 64 KiB, growth in steps of 1 MiB, and no thread caches.
    CMemoryManager heap{64 * 1024, kMiB, false};
};

// Pins the mapping at its edges. Up to 520 bytes the bins are 8 bytes apart, (size - 16) / 8, so
// 128 gives 112 / 8 = 14 and 520 gives 63. 528 has bin 64 to itself. Above it each bin covers one
// doubling with its upper end included: 1024 is still in 65 and 1032 starts 66. From just above 1
// << 29 everything listed shares the last bin, 85.
TEST(MemoryBins, SizeToBinTable)
{
    const struct
    {
        uint32_t size;
        uint32_t bin;
    } cases[] = {
        {16, 0},           {24, 1},
        {128, 14},         {520, 63},
        {528, 64},         {536, 65},
        {1024, 65},        {1032, 66},
        {2048, 66},        {2056, 67},
        {4096, 67},        {4104, 68},
        {96 * kMiB, 82},   {(1u << 28) - 8, 83},
        {1u << 29, 84},    {(1u << 29) + 8, 85},
        {0xfffffff8u, 85},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMemoryManager::GetBinIndex(c.size), c.bin) << "block size " << c.size;
}

// Block sizes are multiples of 8 and never below 24 in this table, so 1 and 16 bytes at alignment
// 8 both give 24, while 17 + 8 = 25 rounds up to 32.
TEST_F(HeapTest, BlockSizesAndAlignment)
{
    const struct
    {
        size_t size;
        size_t alignment;
        uint32_t block;
    } cases[] = {
        {4, 16, 32}, {100, 16, 128}, {1, 8, 24}, {16, 8, 24}, {17, 8, 32}, {520, 8, 528}, {1000, 16, 1024},
    };
    for (const auto& c : cases)
    {
        void* user = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(Address(user) % c.alignment, 0u);
        EXPECT_EQ(BlockSizeOf(user), c.block) << c.size << " at " << c.alignment;
        // The distance from block to user pointer is the 8-byte header, or 16 when a block at
        // alignment 16 needs 8 bytes of padding to reach an aligned address.
        const uintptr_t offset = Address(user) - Address(CMemoryManager::GetBlock(user));
        EXPECT_TRUE(offset == 8 || (c.alignment == 16 && offset == 16)) << offset;
        // Writing the full requested size before validating would expose a block that is too
        // short, because the write would run into the next header.
        std::memset(user, 0xab, c.size);
        EXPECT_TRUE(heap.Validate());
    }
}

// An aligned address may lie far inside the free block it is cut from, up to almost 2048 bytes
// here, and keeping that gap would waste it. The bound of 96 bytes is made of 40 for the user, 8
// for the header and up to 24 of unsplit slack on each side.
TEST_F(HeapTest, WideAlignmentsGiveTheSlackBack)
{
    const int64_t before = heap.GetBytesInUse();
    for (const size_t alignment : {32u, 64u, 128u, 2048u})
    {
        void* user = heap.Alloc(40, alignment);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(Address(user) % alignment, 0u);
        // Front and tail slack went back to the free lists.
        EXPECT_LE(BlockSizeOf(user), 40 + 8 + 24 + 24u);
        heap.Free(user);
        EXPECT_TRUE(heap.Validate());
    }
    // Equal figures after the last round show that the split-off slack was never charged as used.
    EXPECT_EQ(heap.GetBytesInUse(), before);
}

// A free joins only with the block behind it. When back is freed, front already lies free before
// it, but the two stay separate until Defragment puts them back on the lists.
TEST_F(HeapTest, FreeingFrontThenBackLeavesTwoBlocksUntilReinserted)
{
    void* front = heap.Alloc(100, 16);
    void* back = heap.Alloc(100, 16);
    // Without a used block here, back would merge with the free space behind it and would not show
    // up in the 128-byte bin.
    void* guard = heap.Alloc(100, 16);
    heap.Free(front);
    heap.Free(back);

    const uint32_t bin = CMemoryManager::GetBinIndex(128);
    const auto split = FreeList(heap, bin);
    ASSERT_EQ(split.size(), 2u);
    // Equal sizes: the block inserted last stands first.
    EXPECT_EQ(split[0].block, CMemoryManager::GetBlock(back));
    EXPECT_EQ(split[1].block, CMemoryManager::GetBlock(front));

    // The pass leaves one block of 128 + 128 = 256 bytes, starting where front started.
    heap.Defragment();
    EXPECT_TRUE(FreeList(heap, bin).empty());
    const auto merged = FreeList(heap, CMemoryManager::GetBinIndex(256));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].block, CMemoryManager::GetBlock(front));
    heap.Free(guard);
}

// The opposite order needs no defragmentation: front finds back free right behind it and absorbs
// it at once.
TEST_F(HeapTest, FreeingBackThenFrontLeavesOneBlock)
{
    void* front = heap.Alloc(100, 16);
    void* back = heap.Alloc(100, 16);
    void* guard = heap.Alloc(100, 16);
    heap.Free(back);
    heap.Free(front);

    EXPECT_TRUE(FreeList(heap, CMemoryManager::GetBinIndex(128)).empty());
    const auto merged = FreeList(heap, CMemoryManager::GetBinIndex(256));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size, 256u);
    heap.Free(guard);
}

// Bin 65 holds mixed sizes, 536 to 1024 bytes, so its order matters: kept ascending, the first
// block that is large enough is also the tightest fit.
TEST_F(HeapTest, LargeFreeListsAreSortedBySize)
{
    std::vector<void*> blocks;
    // The 100-byte blocks separate the large ones, so freeing the even entries leaves three blocks
    // that cannot merge. With the header, 900, 600 and 700 become 912, 608 and 712. The later
    // request for 650 needs 664 bytes, passes over 608 and takes 712.
    for (const size_t size : {900u, 100u, 600u, 100u, 700u, 100u})
        blocks.push_back(heap.Alloc(size, 8));
    for (size_t i = 0; i < blocks.size(); i += 2)
        heap.Free(blocks[i]);
    const auto list = FreeList(heap, 65);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].size, 608u);
    EXPECT_EQ(list[1].size, 712u);
    EXPECT_EQ(list[2].size, 912u);
    // The smallest fitting block serves a large request.
    void* again = heap.Alloc(650, 8);
    EXPECT_EQ(CMemoryManager::GetBlock(again), list[1].block);
}

// Two free neighbours of 128 bytes cannot serve 240 singly. The allocator has to merge them before
// it asks for a new chunk, and the unchanged chunk count proves that order.
TEST_F(HeapTest, FailedSearchDefragmentsBeforeGrowing)
{
    void* front = heap.Alloc(120, 8);
    void* back = heap.Alloc(120, 8);
    // Using up the rest comes after the two allocations and before their frees; otherwise other
    // free space could serve the request without a merge.
    Exhaust();
    heap.Free(front);
    heap.Free(back);

    // A block of 240 bytes: served from the merged 256, too small to split.
    void* merged = heap.Alloc(232, 8);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(CMemoryManager::GetBlock(merged), CMemoryManager::GetBlock(front));
    EXPECT_EQ(heap.GetChunkCount(), 1u);
}

// New chunks are a multiple of the 1 MiB granularity. The small request brings in 1 MiB. The large
// one exceeds what is left of it and rounds up from 3 MiB + 24 to 4 MiB, which gives 5 MiB
// acquired in total.
TEST_F(HeapTest, GrowthTakesWholeGranules)
{
    Exhaust();
    const int64_t reserved = heap.GetReservedBytes();

    void* small = heap.Alloc(120, 8); // a block of 128 bytes
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.GetChunkCount(), 2u);
    EXPECT_EQ(heap.GetBytesAcquired(), kMiB);
    EXPECT_EQ(heap.GetLargestFreeBlock(), kMiB - 128);

    void* large = heap.Alloc(3 * kMiB + 16, 8); // a block of 3 MiB + 24 bytes
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetChunkCount(), 3u);
    EXPECT_EQ(heap.GetBytesAcquired(), 5 * kMiB);

    // The reserved figure covers the first chunk only, while bytes in use count blocks in all
    // chunks. Their difference can therefore go negative once the heap has grown, and must not be
    // read as free space.
    EXPECT_EQ(heap.GetReservedBytes(), reserved);
    EXPECT_LT(heap.GetReservedBytes() - heap.GetBytesInUse(), 0);
}

// Covers requests refused for their arguments and then one refused for lack of space. Both return
// null, and the first group must leave the bytes in use unchanged.
TEST_F(HeapTest, UnservableRequestsFailCleanly)
{
    size_t reported = 0;
    // The callback is a lambda without captures, so it reaches the local variable through a static
    // pointer.
    static size_t* s_reported;
    s_reported = &reported;
    heap.SetOutOfMemoryCallback([](size_t blockSize) { *s_reported = blockSize; });

    const int64_t before = heap.GetBytesInUse();
    // The first two sizes overflow once a header is added or the sum is rounded up: SIZE_MAX - 8 +
    // 8 leaves no room to round to a multiple of 8. A wrapped result would look like a tiny
    // request and succeed.
    EXPECT_EQ(heap.Alloc(SIZE_MAX, 16), nullptr);
    EXPECT_EQ(heap.Alloc(SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(heap.Alloc(1u << 28, 16), nullptr);
    // 3 is not a power of two, and 1 << 40 is a power of two but far beyond what can be served.
    EXPECT_EQ(heap.Alloc(16, 3), nullptr);
    EXPECT_EQ(heap.Alloc(16, size_t{1} << 40), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), before);

    // A granularity of 0 forbids growth, so exhausting the first chunk makes the next request fail
    // for good. The callback then gets the block size, 128, not the 100 bytes asked for.
    ASSERT_TRUE(heap.SetGranularity(0));
    Exhaust();
    EXPECT_EQ(heap.Alloc(100, 16), nullptr);
    EXPECT_EQ(reported, 128u);
    EXPECT_EQ(heap.GetChunkCount(), 1u);
}

// A pass may stop early and leave work for the next one. Three separated pairs of 128 bytes make
// six free blocks, and each merge takes two off the list: 6, 4, 2, then none.
TEST_F(HeapTest, DefragmentationStopsWhenItsBudgetIsSpent)
{
    std::vector<void*> pairs;
    for (int i = 0; i < 3; ++i)
    {
        pairs.push_back(heap.Alloc(120, 8));
        pairs.push_back(heap.Alloc(120, 8));
        heap.Alloc(120, 8); // keeps the pairs apart
    }
    for (void* block : pairs)
        heap.Free(block);
    const uint32_t bin = CMemoryManager::GetBinIndex(128);
    ASSERT_EQ(FreeList(heap, bin).size(), 6u);

    // Every reading of the counter is 0.6 ms later: the budget is spent by the
    // first merge of each pass.
    {
        // The fake clock lives only inside this scope, so the last pass below runs on real time
        // and can finish the remaining pair.
        NTest::CFakeTime time;
        time.SetTickStep(600);
        heap.Defragment();
        EXPECT_EQ(FreeList(heap, bin).size(), 4u);
        heap.Defragment(); // resumes at the same bin
        EXPECT_EQ(FreeList(heap, bin).size(), 2u);
    }

    heap.Defragment();
    EXPECT_TRUE(FreeList(heap, bin).empty());
    EXPECT_EQ(FreeList(heap, CMemoryManager::GetBinIndex(256)).size(), 3u);
}

// Bytes in use count whole blocks, not requested sizes. Freeing null changes no counter, and
// allocations made only rises, while live allocations return to their start.
TEST_F(HeapTest, StatisticsFollowAllocations)
{
    const int64_t before = heap.GetBytesInUse();
    const uint32_t made = heap.GetAllocationsMade();
    const uint32_t live = heap.GetLiveAllocations();
    void* a = heap.Alloc(100, 16);
    void* b = heap.Alloc(1000, 16);
    EXPECT_EQ(heap.GetBytesInUse(), before + BlockSizeOf(a) + BlockSizeOf(b));
    EXPECT_EQ(heap.GetLiveAllocations(), live + 2);
    heap.Free(a);
    heap.Free(b);
    heap.Free(nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), before);
    EXPECT_EQ(heap.GetAllocationsMade(), made + 2);
    EXPECT_EQ(heap.GetLiveAllocations(), live);
    // A lower bound, since the block for 1000 bytes may come out larger than 1016; it is 1024 in
    // the size table above.
    EXPECT_GE(heap.GetPeakBytes(), before + 128 + 1016);
}

TEST_F(HeapTest, DoubleFreeIsRefused)
{
    void* a = heap.Alloc(100, 16);
    // A used neighbour keeps the freed block from merging with the space behind it, so its header
    // still describes a block of its own at the second free.
    heap.Alloc(100, 16);
    heap.Free(a);
    // Capturing starts after the valid free, so the message found can only come from the second
    // one.
    NTest::CDiagnostics diagnostics;
    heap.Free(a);
    EXPECT_TRUE(diagnostics.Saw("not in use"));
}

// Two allocations in one scope and one in another share the group GAME. After b is freed, the
// first scope shows 1 active of 2 in total, and the group 2 of 3.
TEST_F(HeapTest, ScopesAreChargedAndReported)
{
    static const char* s_name;
    heap.SetScopeHook([] { return SMemoryScope{"GAME", s_name}; });
    s_name = "CMain::Update";
    void* a = heap.Alloc(100, 16);
    void* b = heap.Alloc(100, 64);
    s_name = "CSlicer::Update";
    void* c = heap.Alloc(2000, 16);
    heap.SetScopeHook(nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Address(b) % 64, 0u);
    // The hook is already gone here, yet the scope's active count must fall: a free is booked on
    // the scope recorded at allocation, not on the current one.
    heap.Free(b);

    std::vector<std::string> lines;
    heap.Report([](const char* line,
                   void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                &lines);
    // Returns an empty string when nothing matches, so a missing line fails the check that follows
    // instead of reading past the end.
    auto find = [&](const char* text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_NE(find("Memory Report:").find("Active    Total     Memory"), std::string::npos);
    EXPECT_NE(find("(Unknown Scope)"), "");
    const std::string update = find("CMain::Update");
    EXPECT_NE(update.find(" 1        2 "), std::string::npos) << update;
    const std::string game = find("GAME");
    EXPECT_NE(game.find(" 2        3 "), std::string::npos) << game;
    EXPECT_NE(find("Allocated memory:").find("Free fragments:"), std::string::npos);

    heap.Free(a);
    heap.Free(c);
}

// Mixes sizes, alignments, growth and defragmentation in one repeatable sequence. The fixed start
// value means a failing step number comes back on the next run.
TEST_F(HeapTest, RandomChurnKeepsTheHeapConsistent)
{
    const int64_t before = heap.GetBytesInUse();
    std::vector<void*> slots(96, nullptr);
    uint32_t state = 12345;
    for (int i = 0; i < 6000; ++i)
    {
        state = state * 214013 + 2531011;
        void*& slot = slots[(state >> 16) % slots.size()];
        // Slots start out null, so the first visit to a slot frees null, which the heap accepts.
        heap.Free(slot);
        // Mostly 1 to 600 bytes; each 50th step allows up to 100000, more than the 64 KiB first
        // chunk can hold, which makes growth likely.
        const size_t size = 1 + (state >> 4) % (i % 50 == 0 ? 100000 : 600);
        // The remainder binds tighter than the shift: the top four bits give 0 to 15, reduced to 0
        // to 11, so alignments run from 1 to 2048.
        const size_t alignment = size_t{1} << (state >> 28) % 12;
        slot = heap.Alloc(size, alignment);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(Address(slot) % alignment, 0u);
        std::memset(slot, 0x5a, size);
        if (i % 16 == 0)
        {
            ASSERT_TRUE(heap.Validate()) << "step " << i;
        }
        if (i % 1000 == 0)
            heap.Defragment();
    }
    for (void* slot : slots)
        heap.Free(slot);
    EXPECT_EQ(heap.GetBytesInUse(), before);
}

// Each thread frees only its own blocks, with caches off, so the calls meet directly at the shared
// free lists. Different start values give the threads different sequences, with alignments of 8,
// 16 and 32.
TEST_F(HeapTest, ThreadsShareTheHeap)
{
    const int64_t before = heap.GetBytesInUse();
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            std::vector<void*> slots(64, nullptr);
            uint32_t state = t + 1;
            for (int i = 0; i < 20000; ++i)
            {
                state = state * 214013 + 2531011;
                void*& slot = slots[(state >> 16) % slots.size()];
                heap.Free(slot);
                const size_t size = 1 + (state >> 8) % (i % 100 == 0 ? 8000 : 300);
                slot = heap.Alloc(size, size_t{8} << (state % 3));
                ASSERT_NE(slot, nullptr);
                std::memset(slot, static_cast<int>(t), size);
            }
            for (void* slot : slots)
                heap.Free(slot);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(heap.GetBytesInUse(), before);
}

// ---- thread caches ----

namespace
{
std::vector<std::string> ReportLines(CMemoryManager& heap)
{
    std::vector<std::string> lines;
    heap.Report([](const char* line,
                   void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                &lines);
    return lines;
}

// Gives the first line containing the text, or an empty string.
std::string LineWith(const std::vector<std::string>& lines, const char* text)
{
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return line;
    return {};
}

// Fills a block with a pattern of its own; a block handed to two owners at
// once shows the other's pattern when it is checked before the free.
void Stamp(void* user, uint32_t size, uint32_t token)
{
    // Four bytes of token, four of size, then the token's low byte to the end. The size must be at
    // least 8, or the unsigned length size - 8 would wrap to a huge fill.
    std::memcpy(user, &token, 4);
    std::memcpy(static_cast<char*>(user) + 4, &size, 4);
    std::memset(static_cast<char*>(user) + 8, static_cast<int>(token & 0xff), size - 8);
}

// Takes the length to check from the block itself, so an overwritten size also changes the
// outcome. A stored size below 8 counts as damage, since Stamp needs at least that many.
bool StampHolds(const void* user)
{
    uint32_t token = 0, size = 0;
    std::memcpy(&token, user, 4);
    std::memcpy(&size, static_cast<const char*>(user) + 4, 4);
    const auto* bytes = static_cast<const unsigned char*>(user);
    for (uint32_t i = 8; i < size; ++i)
        if (bytes[i] != (token & 0xff))
            return false;
    return size >= 8;
}

// The four counters are read one after another, not as one snapshot. Values taken while other
// threads allocate may not belong together, so comparisons use figures from before the workers
// start or after they are joined.
struct SHeapFigures
{
    int64_t bytesInUse;
    uint32_t live;
    uint32_t made;
    int64_t cached;

    static SHeapFigures Of(CMemoryManager& heap)
    {
        return {heap.GetBytesInUse(), heap.GetLiveAllocations(), heap.GetAllocationsMade(),
                heap.GetCachedBytes()};
    }
};
} // namespace

// The heap as the program has it: thread caches in front.
class CachedHeapTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(heap.Validate()); }

    // Leaving out the third argument keeps the thread caches on. The larger first chunk holds the
    // work of most tests here without growth.
    CMemoryManager heap{8 * kMiB, kMiB};
};

TEST_F(CachedHeapTest, CachedBlocksKeepSizesAndAlignment)
{
    // Each size goes through an allocate, free, allocate cycle, so a reused block must meet the
    // same size and alignment rules as a fresh one. The last two rows give 520 and 528,
    // neighbouring sizes that belong to bins 63 and 64.
    const struct
    {
        size_t size;
        size_t alignment;
        uint32_t block;
    } cases[] = {
        {4, 16, 32}, {100, 16, 128}, {1, 8, 24}, {17, 8, 32}, {3, 2, 24}, {497, 16, 520}, {505, 16, 528},
    };
    for (const auto& c : cases)
    {
        void* first = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(first, nullptr);
        heap.Free(first);
        // The second one comes out of the cache when the size is cached.
        void* user = heap.Alloc(c.size, c.alignment);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(Address(user) % c.alignment, 0u);
        EXPECT_EQ(BlockSizeOf(user), c.block) << c.size << " at " << c.alignment;
        const uintptr_t offset = Address(user) - Address(CMemoryManager::GetBlock(user));
        EXPECT_TRUE(offset == 8 || (c.alignment == 16 && offset == 16)) << offset;
        std::memset(user, 0xab, c.size);
        heap.Free(user);
        EXPECT_TRUE(heap.Validate());
    }
}

// Blocks wander between threads through a table of slots, so most frees happen on a thread other
// than the allocating one, while three of the threads also read or reorganise the whole heap at
// intervals.
TEST_F(CachedHeapTest, ThreadsFreeEachOthersBlocks)
{
    const SHeapFigures before = SHeapFigures::Of(heap);
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kSteps = 20000;
    std::vector<std::atomic<void*>> shared(256);
    std::atomic<uint32_t> allocations{0};
    std::atomic<uint32_t> damaged{0};
    std::atomic<bool> invalid{false};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint32_t state = 7919 * (t + 1);
            for (uint32_t i = 0; i < kSteps; ++i)
            {
                state = state * 214013 + 2531011;
                // At least 8 bytes, which Stamp requires; normally up to 407, and up to 3007 on
                // each 64th step.
                const uint32_t size = 8 + (state >> 8) % (i % 64 == 0 ? 3000 : 400);
                void* user = heap.Alloc(size, size_t{8} << (state >> 29) % 3);
                if (!user)
                    continue;
                // The step stays below 1 << 24, so thread and step never overlap and each token is
                // unique.
                Stamp(user, size, (t << 24) | i);
                allocations.fetch_add(1, std::memory_order_relaxed);
                // The exchange hands each displaced pointer to exactly one thread, which then owns
                // it and frees it once. Release publishes the stamp just written, and acquire
                // makes the other thread's stamp visible before it is checked.
                if (void* old =
                        shared[(state >> 16) % shared.size()].exchange(user, std::memory_order_acq_rel))
                {
                    if (!StampHolds(old))
                        damaged.fetch_add(1);
                    heap.Free(old);
                }
                // Everything that reads the whole heap, while the others run.
                if (i % 997 == 0 && t == 0 && !heap.Validate())
                    invalid = true;
                if (i % 2003 == 0 && t == 1)
                    heap.Defragment();
                if (i % 499 == 0 && t == 2)
                    (void)SHeapFigures::Of(heap);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& slot : shared)
        if (void* old = slot.exchange(nullptr))
        {
            EXPECT_TRUE(StampHolds(old));
            heap.Free(old);
        }
    // This thread freed the remaining blocks into its own cache, which must be emptied before the
    // cached figure can read 0.
    heap.FlushThreadCache();

    EXPECT_EQ(damaged, 0u);
    EXPECT_FALSE(invalid);
    const SHeapFigures after = SHeapFigures::Of(heap);
    // The ended threads gave their caches back.
    EXPECT_EQ(after.cached, 0);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.made, before.made + allocations);
    // A cautious lower bound: all 256 slots filled with blocks of the smallest size, 24 bytes.
    EXPECT_GE(heap.GetPeakBytes(), before.bytesInUse + 256 * 24);
}

// One thread frees what another takes: the blocks pass between them a batch
// at a time through the depot, neither thread taking the heap lock.
TEST_F(CachedHeapTest, BatchesPassBetweenThreadsWithoutTheHeapLock)
{
    constexpr size_t kSize = 100;
    const SHeapFigures before = SHeapFigures::Of(heap);
    // One block is allocated first because the batch size is looked up by block size. A batch of
    // 0, checked below, means that the size is not cached at all.
    std::vector<void*> given{heap.Alloc(kSize, 16)};
    const uint32_t batch = CMemoryManager::GetCacheBatch(BlockSizeOf(given[0]));
    ASSERT_GT(batch, 1u);
    EXPECT_EQ(CMemoryManager::GetCacheBatch(CMemoryManager::kMaxCachedBlock + 8), 0u);
    while (given.size() < 6 * batch)
        given.push_back(heap.Alloc(kSize, 16));

    std::vector<void*> taken;
    std::atomic<int> bound{0};
    std::atomic<bool> locked{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> done{false};
    // Both threads must pay for their one locked call before the main thread takes the lock. Each
    // counts itself as bound and then waits until the lock is really held, so the hand-over cannot
    // start early.
    const auto bindCache = [&] {
        heap.Free(heap.Alloc(8, 8)); // the first cached call of a thread takes the lock
        ++bound;
        while (!locked)
            std::this_thread::yield();
    };
    // Two batches stay in the freeing thread's cache, four go to the depot.
    std::thread freer([&] {
        bindCache();
        for (void* block : given)
            heap.Free(block);
        freed = true;
    });
    std::thread taker([&] {
        bindCache();
        while (!freed)
            std::this_thread::yield();
        // Exactly what the depot holds. One block more could force a refill from the heap, which
        // would wait for the lock.
        for (uint32_t i = 0; i < 4 * batch; ++i)
            taken.push_back(heap.Alloc(kSize, 16));
        done = true;
    });
    ASSERT_TRUE(
        NTest::WaitUntil([] { std::this_thread::yield(); }, [&] { return bound == 2; }, "both caches"));
    heap.lock();
    locked = true;
    // If either thread needed the heap lock, done would never be set and the wait would fail. This
    // is an EXPECT so that the unlock and the joins still run afterwards.
    EXPECT_TRUE(NTest::WaitUntil([] { std::this_thread::yield(); }, [&] { return done.load(); },
                                 "the hand-over while the heap is locked"));
    heap.unlock();
    freer.join();
    taker.join();

    std::sort(given.begin(), given.end());
    std::sort(taken.begin(), taken.end());
    // Sorted, a block handed out twice would stand next to itself. The check after it shows that
    // the taker got only blocks the freer had returned, none newly cut.
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
    EXPECT_TRUE(std::includes(given.begin(), given.end(), taken.begin(), taken.end()));
    EXPECT_TRUE(heap.Validate());
    for (void* block : taken)
        heap.Free(block);
    heap.FlushThreadCache();
    const SHeapFigures after = SHeapFigures::Of(heap);
    EXPECT_EQ(after.cached, 0);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.live, before.live);
}

TEST(CachedHeap, FiguresMatchTheSameWorkOnOneThread)
{
    // Sizes whose blocks are multiples of 32 bytes, so that both heaps cut
    // blocks of exactly the asked size whatever their free lists look like.
    constexpr size_t kSizes[] = {9, 41, 105, 233, 73, 1001};
    constexpr uint32_t kBlocks = 4000;
    constexpr uint32_t kThreads = 4;
    // Sizes repeat every 6 indices and each third block is kept, so the survivors are the 9- and
    // 233-byte requests, 1334 of the 4000.
    auto size = [&](uint32_t i) { return kSizes[i % std::size(kSizes)]; };
    auto kept = [](uint32_t i) { return i % 3 == 0; };

    CMemoryManager alone{8 * kMiB, kMiB};
    std::vector<void*> blocks(kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i)
        blocks[i] = alone.Alloc(size(i), 16);
    for (uint32_t i = 0; i < kBlocks; ++i)
        if (!kept(i))
            alone.Free(blocks[i]);
    alone.FlushThreadCache();

    // Each thread takes a quarter of the blocks and frees its neighbour's.
    CMemoryManager shared{8 * kMiB, kMiB};
    // Joins before returning, so the frees start only when the pointer table is complete, and
    // capturing the step by reference is valid.
    auto inParallel = [&](auto&& step) {
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (uint32_t i = t; i < kBlocks; i += kThreads)
                    step(t, i);
            });
        for (auto& thread : threads)
            thread.join();
    };
    inParallel([&](uint32_t, uint32_t i) { blocks[i] = shared.Alloc(size(i), 16); });
    inParallel([&](uint32_t, uint32_t i) {
        // Index i + 1 belongs to the next thread. As 4000 is a multiple of 4, the wrap from 3999
        // to 0 keeps that pattern, and each index is freed by exactly one thread.
        const uint32_t j = (i + 1) % kBlocks;
        if (!kept(j))
            shared.Free(blocks[j]);
    });
    shared.FlushThreadCache();

    const SHeapFigures one = SHeapFigures::Of(alone);
    const SHeapFigures four = SHeapFigures::Of(shared);
    EXPECT_EQ(four.cached, 0);
    EXPECT_EQ(one.cached, 0);
    EXPECT_EQ(four.bytesInUse, one.bytesInUse);
    EXPECT_EQ(four.live, one.live);
    EXPECT_EQ(four.made, one.made);
    EXPECT_TRUE(alone.Validate());
    EXPECT_TRUE(shared.Validate());
}

// Cached blocks count as free in the figures but stay apart from their neighbours. Defragment has
// to collect them first, or the free space would remain in pieces.
TEST_F(CachedHeapTest, DefragmentationTakesTheCachedBlocksBack)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(heap.Alloc(24 + i % 300, 16));
    for (void* block : blocks)
        heap.Free(block);
    EXPECT_GT(heap.GetCachedBytes(), 0);

    heap.Defragment();
    EXPECT_EQ(heap.GetCachedBytes(), 0);
    // Everything behind the statistics records is one free block again.
    EXPECT_EQ(heap.GetFreeBlockCount(), 1u);
}

TEST(CachedHeap, ExhaustionTakesTheCachedBlocksBack)
{
    // Granularity 0 rules out growth, so the loop ends at the first null and the large request
    // below has only this chunk to draw on.
    CMemoryManager heap{64 * 1024, 0};
    std::vector<void*> blocks;
    while (void* block = heap.Alloc(100, 16))
        blocks.push_back(block);
    ASSERT_GT(blocks.size(), 400u);
    for (void* block : blocks)
        heap.Free(block);
    EXPECT_GT(heap.GetCachedBytes(), 0);

    // All the space behind the records in one request: served only when the
    // cached blocks rejoin their neighbours.
    const size_t all = heap.GetReservedBytes() - heap.GetBytesInUse() - CMemoryManager::kHeaderSize;
    void* whole = heap.Alloc(all, 8);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(heap.GetCachedBytes(), 0);
    heap.Free(whole);
    EXPECT_TRUE(heap.Validate());
}

// The first repeat comes from the thread whose cache took the block, the second from a thread that
// never held it. Both must be refused, hence exactly two messages.
TEST_F(CachedHeapTest, DoubleFreeIsRefusedFromAnyThread)
{
    void* a = heap.Alloc(100, 16);
    heap.Free(a);
    NTest::CDiagnostics diagnostics;
    heap.Free(a);
    std::thread([&] { heap.Free(a); }).join();
    size_t refusals = 0;
    for (const std::string& line : diagnostics.Lines())
        refusals += line.find("not in use") != std::string::npos;
    EXPECT_EQ(refusals, 2u);
    // Handed out once only.
    void* b = heap.Alloc(100, 16);
    void* c = heap.Alloc(100, 16);
    // The block freed last is handed out first. Had a repeated free been accepted, the block would
    // be stored twice and c would equal a as well.
    EXPECT_EQ(b, a);
    EXPECT_NE(c, a);
}

// Setting the hook empties the warm cache, and the three allocations made under it are all
// charged. The worker frees its own block and b is freed later, which leaves 1 active of 3 in
// total.
TEST_F(CachedHeapTest, ScopeTrackingChargesEveryAllocation)
{
    heap.Free(heap.Alloc(100, 16)); // a warm cache
    heap.SetScopeHook([] { return SMemoryScope{"GAME", "CCached::Update"}; });
    EXPECT_EQ(heap.GetCachedBytes(), 0);
    void* a = heap.Alloc(100, 16);
    void* b = heap.Alloc(40, 8);
    std::thread([&] { heap.Free(heap.Alloc(60, 16)); }).join();
    heap.SetScopeHook(nullptr);
    heap.Free(b);

    const std::string line = LineWith(ReportLines(heap), "CCached::Update");
    EXPECT_NE(line.find(" 1        3 "), std::string::npos) << line;
    heap.Free(a);
}

// Walks one array through growing, shrinking, a failed request and release. The pointer is read
// again after a resize because the storage may move.
TEST(RawVector, SetCapacityKeepsTheElementsThatFit)
{
    SRawArray array;
    ASSERT_TRUE(CRawVector::SetCapacity(array, 8, sizeof(uint32_t)));
    auto* values = static_cast<uint32_t*>(array.begin);
    for (uint32_t i = 0; i < 6; ++i)
        values[i] = i * 10;
    // The caller sets the end by hand: capacity alone does not say how many elements are live, and
    // only those before the end are kept.
    array.end = values + 6;

    ASSERT_TRUE(CRawVector::SetCapacity(array, 100, sizeof(uint32_t)));
    values = static_cast<uint32_t*>(array.begin);
    EXPECT_EQ(static_cast<uint32_t*>(array.end) - values, 6);
    EXPECT_EQ(static_cast<uint32_t*>(array.capacityEnd) - values, 100);
    EXPECT_EQ(values[5], 50u);

    // Shrinking below the element count cuts the end to the new capacity, so 4 of the 6 values
    // remain.
    ASSERT_TRUE(CRawVector::SetCapacity(array, 4, sizeof(uint32_t)));
    values = static_cast<uint32_t*>(array.begin);
    EXPECT_EQ(static_cast<uint32_t*>(array.end) - values, 4);
    EXPECT_EQ(values[3], 30u);

    // The byte count overflows size_t. The call must fail and leave the array as it was, so the
    // value 30 is still readable.
    EXPECT_FALSE(CRawVector::SetCapacity(array, SIZE_MAX / 2, 4));
    EXPECT_EQ(static_cast<uint32_t*>(array.begin)[3], 30u);

    // Capacity 0 releases the storage and resets all three pointers to null.
    ASSERT_TRUE(CRawVector::SetCapacity(array, 0, sizeof(uint32_t)));
    EXPECT_EQ(array.begin, nullptr);
    EXPECT_EQ(array.end, nullptr);
    EXPECT_EQ(array.capacityEnd, nullptr);
}

#ifndef TERVOK_SYSTEM_ALLOCATOR
// The global allocation functions on the program heap. (Built for the
// sanitizers they are the C++ library's own.)
TEST(GlobalNew, FailuresFollowTheLanguageRules)
{
    // 1 TiB, more than the heap will serve, so each form takes its failure path: throwing forms
    // raise bad_alloc, and nothrow forms return null.
    const size_t absurd = size_t{1} << 40;
    EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](absurd, std::align_val_t{64}), std::bad_alloc);
    EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
    EXPECT_EQ(::operator new (absurd, std::align_val_t{64}, std::nothrow), nullptr);

    // The handler is a plain function pointer and cannot capture, so it counts in a static, which
    // is reset for repeated runs.
    static int s_calls;
    s_calls = 0;
    // operator new calls the handler and tries again until no handler is set. The first call only
    // counts, the second removes the handler, and the next failure throws; without the removal the
    // loop would not end.
    std::set_new_handler([] {
        if (++s_calls == 2)
            std::set_new_handler(nullptr);
    });
    EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
    // Clears the handler even if the expectation above failed, so it cannot reach later tests.
    std::set_new_handler(nullptr);
    EXPECT_EQ(s_calls, 2);
}
#endif

TEST(GlobalNew, AlignedAndSizedFormsRoundTrip)
{
    struct alignas(128) SWide
    {
        char bytes[200];
    };
    // The type's alignment of 128 exceeds the default, so this array goes through the aligned
    // forms of new and delete.
    auto wide = std::make_unique<SWide[]>(3);
    EXPECT_EQ(Address(wide.get()) % 128, 0u);
    auto plain = std::make_unique<char[]>(5);
    EXPECT_EQ(Address(plain.get()) % 16, 0u);
    // Requests for zero bytes must still give distinct pointers while both are live. The deletes
    // then cover the sized, the plain and the null case.
    void* zero = ::operator new(0);
    void* other = ::operator new(0);
    EXPECT_NE(zero, other);
    ::operator delete (zero, size_t{0});
    ::operator delete(other);
    ::operator delete(nullptr);
}

#ifndef TERVOK_SYSTEM_ALLOCATOR
// Shows that an ordinary new-expression reaches the program heap, by the live count rising and
// falling by one. The exact counts need other threads to stay quiet in between.
TEST(GlobalNew, ServedByTheProgramHeap)
{
    CMemoryManager& heap = CMemoryManager::GetInstance();
    const uint32_t live = heap.GetLiveAllocations();
    auto value = std::make_unique<int>(7);
    EXPECT_EQ(heap.GetLiveAllocations(), live + 1);
    // 4 bytes at 16: the smallest block when the header fits in front of an
    // aligned user pointer, one more step when it does not. Which one depends
    // on where the free space happens to start.
    const uint32_t blockSize = BlockSizeOf(value.get());
    EXPECT_TRUE(blockSize == 24u || blockSize == 32u) << blockSize;
    value.reset();
    EXPECT_EQ(heap.GetLiveAllocations(), live);
    EXPECT_GE(heap.GetReservedBytes(), static_cast<int64_t>(CMemoryManager::kDefaultFirstChunk));
    EXPECT_TRUE(heap.Validate());
}
#endif

#ifndef TERVOK_SYSTEM_ALLOCATOR
// After a fork only the calling thread exists in the child, so a lock held by another thread would
// never be released there. The child must still be able to allocate.
TEST(GlobalNew, ForkedChildCanAllocate)
{
    // Another thread holds the heap lock while this one forks. Both threads
    // exist before the lock is taken: making a thread allocates.
    CMemoryManager& heap = CMemoryManager::GetInstance();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread forker([&] {
        while (!holding)
            std::this_thread::yield();
        const pid_t child = fork();
        if (child == 0)
        {
            auto value = std::make_unique<int>(1);
            // Leaves without running exit handlers or the rest of the test program. The exit code
            // carries the result to the parent.
            _exit(*value == 1 ? 0 : 1);
        }
        // Starts at a value that does not read as a normal exit, so a failed waitpid fails the
        // test.
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
    std::thread holder([&] {
        std::lock_guard guard(heap);
        holding = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!holding)
        std::this_thread::yield();
    // Gives the forking thread time to reach fork while the lock is held. The release must come
    // before the join, because a fork that waits for the lock could not finish otherwise.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    holder.join();
    forker.join();
}
#endif
