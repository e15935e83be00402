#include "Base/Debug.h"
#include "Base/MemoryManager.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
    const void* block;
    uint32_t size;
};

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

uint32_t BlockSizeOf(const void* user) { return CMemoryManager::GetBlockSize(CMemoryManager::GetBlock(user)); }

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
} // namespace

// A small heap whose layout the tests can reason about.
class HeapTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_TRUE(heap.Validate()); }

    // Takes every free byte left, so the next request must defragment or grow.
    void Exhaust()
    {
        while (const uint32_t largest = heap.GetLargestFreeBlock())
            ASSERT_NE(heap.Alloc(largest - CMemoryManager::kHeaderSize, 8), nullptr);
    }

    CMemoryManager heap{64 * 1024, kMiB};
};

TEST(MemoryBins, SizeToBinTable)
{
    const struct
    {
        uint32_t size;
        uint32_t bin;
    } cases[] = {
        {16, 0},         {24, 1},         {128, 14},      {520, 63},       {528, 64},
        {536, 65},       {1024, 65},      {1032, 66},     {2048, 66},      {2056, 67},
        {4096, 67},      {4104, 68},      {96 * kMiB, 82}, {(1u << 28) - 8, 83}, {1u << 29, 84},
        {(1u << 29) + 8, 85}, {0xfffffff8u, 85},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMemoryManager::GetBinIndex(c.size), c.bin) << "block size " << c.size;
}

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
        const uintptr_t offset = Address(user) - Address(CMemoryManager::GetBlock(user));
        EXPECT_TRUE(offset == 8 || (c.alignment == 16 && offset == 16)) << offset;
        std::memset(user, 0xab, c.size);
        EXPECT_TRUE(heap.Validate());
    }
}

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
    EXPECT_EQ(heap.GetBytesInUse(), before);
}

TEST_F(HeapTest, FreeingFrontThenBackLeavesTwoBlocksUntilReinserted)
{
    void* front = heap.Alloc(100, 16);
    void* back = heap.Alloc(100, 16);
    void* guard = heap.Alloc(100, 16);
    heap.Free(front);
    heap.Free(back);

    const uint32_t bin = CMemoryManager::GetBinIndex(128);
    const auto split = FreeList(heap, bin);
    ASSERT_EQ(split.size(), 2u);
    // Equal sizes: the block inserted last stands first.
    EXPECT_EQ(split[0].block, CMemoryManager::GetBlock(back));
    EXPECT_EQ(split[1].block, CMemoryManager::GetBlock(front));

    heap.Defragment();
    EXPECT_TRUE(FreeList(heap, bin).empty());
    const auto merged = FreeList(heap, CMemoryManager::GetBinIndex(256));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].block, CMemoryManager::GetBlock(front));
    heap.Free(guard);
}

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

TEST_F(HeapTest, LargeFreeListsAreSortedBySize)
{
    std::vector<void*> blocks;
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

TEST_F(HeapTest, FailedSearchDefragmentsBeforeGrowing)
{
    void* front = heap.Alloc(120, 8);
    void* back = heap.Alloc(120, 8);
    Exhaust();
    heap.Free(front);
    heap.Free(back);

    // A block of 240 bytes: served from the merged 256, too small to split.
    void* merged = heap.Alloc(232, 8);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(CMemoryManager::GetBlock(merged), CMemoryManager::GetBlock(front));
    EXPECT_EQ(heap.GetChunkCount(), 1u);
}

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

    EXPECT_EQ(heap.GetReservedBytes(), reserved);
    EXPECT_LT(heap.GetReservedBytes() - heap.GetBytesInUse(), 0);
}

TEST_F(HeapTest, UnservableRequestsFailCleanly)
{
    size_t reported = 0;
    static size_t* s_reported;
    s_reported = &reported;
    heap.SetOutOfMemoryCallback([](size_t blockSize) { *s_reported = blockSize; });

    const int64_t before = heap.GetBytesInUse();
    EXPECT_EQ(heap.Alloc(SIZE_MAX, 16), nullptr);
    EXPECT_EQ(heap.Alloc(SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(heap.Alloc(1u << 28, 16), nullptr);
    EXPECT_EQ(heap.Alloc(16, 3), nullptr);
    EXPECT_EQ(heap.Alloc(16, size_t{1} << 40), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), before);

    ASSERT_TRUE(heap.SetGranularity(0));
    Exhaust();
    EXPECT_EQ(heap.Alloc(100, 16), nullptr);
    EXPECT_EQ(reported, 128u);
    EXPECT_EQ(heap.GetChunkCount(), 1u);
}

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
    EXPECT_GE(heap.GetPeakBytes(), before + 128 + 1016);
}

TEST_F(HeapTest, DoubleFreeIsRefused)
{
    void* a = heap.Alloc(100, 16);
    heap.Alloc(100, 16);
    heap.Free(a);
    NTest::CDiagnostics diagnostics;
    heap.Free(a);
    EXPECT_TRUE(diagnostics.Saw("not in use"));
}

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
    heap.Free(b);

    std::vector<std::string> lines;
    heap.Report([](const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); },
                &lines);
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

TEST_F(HeapTest, RandomChurnKeepsTheHeapConsistent)
{
    const int64_t before = heap.GetBytesInUse();
    std::vector<void*> slots(96, nullptr);
    uint32_t state = 12345;
    for (int i = 0; i < 6000; ++i)
    {
        state = state * 214013 + 2531011;
        void*& slot = slots[(state >> 16) % slots.size()];
        heap.Free(slot);
        const size_t size = 1 + (state >> 4) % (i % 50 == 0 ? 100000 : 600);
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

TEST(RawVector, SetCapacityKeepsTheElementsThatFit)
{
    SRawArray array;
    ASSERT_TRUE(CRawVector::SetCapacity(array, 8, sizeof(uint32_t)));
    auto* values = static_cast<uint32_t*>(array.begin);
    for (uint32_t i = 0; i < 6; ++i)
        values[i] = i * 10;
    array.end = values + 6;

    ASSERT_TRUE(CRawVector::SetCapacity(array, 100, sizeof(uint32_t)));
    values = static_cast<uint32_t*>(array.begin);
    EXPECT_EQ(static_cast<uint32_t*>(array.end) - values, 6);
    EXPECT_EQ(static_cast<uint32_t*>(array.capacityEnd) - values, 100);
    EXPECT_EQ(values[5], 50u);

    ASSERT_TRUE(CRawVector::SetCapacity(array, 4, sizeof(uint32_t)));
    values = static_cast<uint32_t*>(array.begin);
    EXPECT_EQ(static_cast<uint32_t*>(array.end) - values, 4);
    EXPECT_EQ(values[3], 30u);

    EXPECT_FALSE(CRawVector::SetCapacity(array, SIZE_MAX / 2, 4));
    EXPECT_EQ(static_cast<uint32_t*>(array.begin)[3], 30u);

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
    const size_t absurd = size_t{1} << 40;
    EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](absurd, std::align_val_t{64}), std::bad_alloc);
    EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(absurd, std::align_val_t{64}, std::nothrow), nullptr);

    static int s_calls;
    s_calls = 0;
    std::set_new_handler([] {
        if (++s_calls == 2)
            std::set_new_handler(nullptr);
    });
    EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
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
    auto wide = std::make_unique<SWide[]>(3);
    EXPECT_EQ(Address(wide.get()) % 128, 0u);
    auto plain = std::make_unique<char[]>(5);
    EXPECT_EQ(Address(plain.get()) % 16, 0u);
    void* zero = ::operator new(0);
    void* other = ::operator new(0);
    EXPECT_NE(zero, other);
    ::operator delete(zero, size_t{0});
    ::operator delete(other);
    ::operator delete(nullptr);
}

#ifndef TERVOK_SYSTEM_ALLOCATOR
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
            _exit(*value == 1 ? 0 : 1);
        }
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
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    holder.join();
    forker.join();
}
#endif
