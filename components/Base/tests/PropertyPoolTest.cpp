/*
 * Checks a pool that hands out blocks from the top of 4096-byte pages: how much space a block
 * takes, how it is aligned, when space is reused and when a page is dropped. Blocks go back with
 * the count they were requested with, and requests too big for a page are served from the heap
 * without being counted. Most tests build their own pool; the last one goes through the shared
 * pools behind pc_allocator and therefore compares against counts taken at its start.
 */
#include "Base/PropertyPool.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// With 8-byte pointers this is 24 bytes aligned to 8, and the 32 in the table below rests on that.
struct SPointerPair
{
    void* a;
    void* b;
    int32_t c;
};
struct alignas(16) SWide
{
    float v[4];
};

// The pool is constructed directly in the caller's variable, so it needs no copy or move.
template <class T> CPropertyPool MakePool() { return CPropertyPool(sizeof(T), alignof(T)); }
} // namespace

// Space is the elements plus a 4-byte size word, rounded up to the alignment but at least to 4. A
// pointer record takes 24 + 4 = 28, rounded to 32; six characters take 10, rounded to 12.
TEST(PropertyPool, SpaceIsElementsPlusSizeWordRoundedToAlignment)
{
    struct SCase
    {
        const char* what;
        // A space of 0 means that the request does not fit in a page: 4092 + 4 fills one exactly,
        // and one more byte is too much.
        size_t elementSize, alignment, count, space;
    };
    const SCase cases[] = {
        {"vec", sizeof(CVector3f), alignof(CVector3f), 1, 16},
        {"vec2", sizeof(CVector2f), alignof(CVector2f), 1, 12},
        {"mat", sizeof(CMatrix4f), alignof(CMatrix4f), 1, 68},
        {"5-character string", 1, 1, 6, 12},
        {"pointer record", sizeof(SPointerPair), alignof(SPointerPair), 1, 32},
        {"16-byte aligned", sizeof(SWide), alignof(SWide), 1, 32},
        {"largest string", 1, 1, 4092, 4096},
        {"string over a page", 1, 1, 4093, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new pool for each row, so that the used bytes below belong to this one block.
        CPropertyPool pool(c.elementSize, c.alignment);
        EXPECT_EQ(pool.GetSpaceSize(c.count), c.space);
        if (!c.space)
            continue;
        void* block = pool.Allocate(c.count);
        EXPECT_EQ(pool.GetCurrentPageUsedBytes(), c.space);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
        pool.Deallocate(block, c.count);
    }
}

TEST(PropertyPool, EveryBlockKeepsItsElementAlignment)
{
    CPropertyPool pool = MakePool<SPointerPair>();
    CPropertyPool wide = MakePool<SWide>();
    std::vector<void*> blocks;
    // Counts of 1, 2 and 3 take 32, 56 and 80 bytes, so 300 blocks need 16800 bytes, more than
    // four pages.
    for (int i = 0; i < 300; ++i) // spans pages
    {
        void* block = pool.Allocate(1 + i % 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(SPointerPair), 0u);
        void* wideBlock = wide.Allocate(1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wideBlock) % 16, 0u);
        blocks.push_back(block);
    }
    EXPECT_GT(pool.GetPageCount(), 1);
}

TEST(PropertyPool, TopAllocationIsReusedAtOnceOthersWhenThePoolEmpties)
{
    CPropertyPool pool = MakePool<CVector3f>();
    void* first = pool.Allocate(1);
    void* second = pool.Allocate(1);
    pool.Deallocate(second, 1);
    EXPECT_EQ(pool.Allocate(1), second);

    pool.Deallocate(first, 1); // not the top: stays idle
    void* third = pool.Allocate(1);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(pool.GetLiveCount(), 2u);

    pool.Deallocate(second, 1);
    // Freeing second left a gap below third. With third gone nothing is live, so the pool starts
    // over and the next block sits at the start of the page.
    pool.Deallocate(third, 1);
    EXPECT_EQ(pool.GetLiveCount(), 0u);
    EXPECT_EQ(pool.GetPageCount(), 1);
    EXPECT_EQ(pool.Allocate(1), pool.GetCurrentPageStorage());
}

TEST(PropertyPool, RequestThatDoesNotFitStartsANewPageAndPoppingItReturns)
{
    CPropertyPool pool(1, 1);
    void* big = pool.Allocate(3000);
    void* keep = pool.Allocate(10);
    pool.Deallocate(big, 3000); // below the top: its space stays idle
    const void* firstPage = pool.GetCurrentPageStorage();

    // The page already holds 3004 + 16 = 3020 bytes and this needs 2004 more, which passes 4096.
    // Freeing big did not lower the top, because keep lies above it.
    void* next = pool.Allocate(2000); // does not fit behind the 3000 bytes
    EXPECT_EQ(pool.GetPageCount(), 2);
    EXPECT_EQ(next, pool.GetCurrentPageStorage());

    pool.Deallocate(next, 2000); // the second page's last allocation
    EXPECT_EQ(pool.GetPageCount(), 1);
    EXPECT_EQ(pool.GetCurrentPageStorage(), firstPage);
    pool.Deallocate(keep, 10);
    EXPECT_EQ(pool.GetLiveCount(), 0u);
}

TEST(PropertyPool, OversizedRequestsComeFromTheHeapAndAreRecognisedOnFree)
{
    CPropertyPool pool(1, 1);
    void* pooled = pool.Allocate(8);
    void* large = pool.Allocate(10000);
    std::fill_n(static_cast<char*>(large), 10000, 'x');
    // The heap block shows up neither in the live count nor in the pages. If its release were
    // counted, the pool would look empty while pooled is still in use.
    EXPECT_EQ(pool.GetLiveCount(), 1u);
    EXPECT_EQ(pool.GetPageCount(), 1);
    pool.Deallocate(large, 10000);
    EXPECT_EQ(pool.GetLiveCount(), 1u);
    pool.Deallocate(pooled, 8);
    EXPECT_EQ(pool.GetLiveCount(), 0u);
}

TEST(PropertyPool, PooledContainersEmptyTheirPoolsWhenDestroyed)
{
    using CValuePool = pc_allocator<CPropertyValue>;
    using CTextPool = pc_allocator<char>;
    // These pools are shared by the whole process, so other live containers may already hold
    // blocks in them.
    const uint32_t valuesBefore = CValuePool::GetPool().GetLiveCount();
    const uint32_t textBefore = CTextPool::GetPool().GetLiveCount();
    {
        // The inner scope destroys the root before the counts are compared.
        CPooledPropertyContainer root;
        for (int i = 0; i < 500; ++i)
        {
            CPooledPropertyContainer& child = root.CreateChild(static_cast<uint32_t>(i));
            child.SetString(1, "pooled text");
            child.SetString(2, std::string(6000, 'l').c_str()); // over a page: heap
            child.SetVec3(3, CVector3f(1, 2, 3));
            child.SetMatrix(4, CMatrix4f());
        }
        EXPECT_GT(CValuePool::GetPool().GetPageCount(), 1);
        EXPECT_GT(CTextPool::GetPool().GetLiveCount(), textBefore);
        std::string text;
        EXPECT_TRUE(root.GetChild(499).GetString(2, text));
        EXPECT_EQ(text.size(), 6000u);
    }
    EXPECT_EQ(CValuePool::GetPool().GetLiveCount(), valuesBefore);
    EXPECT_EQ(CTextPool::GetPool().GetLiveCount(), textBefore);
    // Pages are given back down to the first one when the pool runs empty, which can be expected
    // here just if nothing was live beforehand.
    if (valuesBefore == 0)
    {
        EXPECT_EQ(CValuePool::GetPool().GetPageCount(), 1);
    }
}
