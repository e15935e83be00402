/*
 * Checks pooled allocation, which a class takes on by deriving from TPoolAllocated, so that plain
 * new and delete draw on a pool for that class. The tests watch the pool grow chunk by chunk, hand
 * a freed element out again and disappear with its last object. A second allocator with a limited
 * supply makes a chunk allocation fail on demand.
 */
#include "AI/MemoryPool.h"
#include "AI/AIMemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace NVumAI;

namespace
{
class CPooledThing : public TPoolAllocated<CPooledThing>
{
public:
    explicit CPooledThing(int value) : m_value(value) {}
    int m_value;
    char m_padding[40] = {};
};

// An allocator that gives out a fixed number of blocks, then nothing.
struct SRationedAllocator
{
    // Shared by all users of this allocator, so a test sets it before its first allocation.
    static inline int s_blocksLeft = 0;
    static void* Alloc(size_t size)
    {
        if (s_blocksLeft <= 0)
            return nullptr;
        --s_blocksLeft;
        return zvk::CSimpleAllocator::Alloc(size);
    }
    static void Free(void* pointer) { zvk::CSimpleAllocator::Free(pointer); }
    static void CheckThread() {}
};

class CRationedThing : public TPoolAllocated<CRationedThing, SRationedAllocator>
{
public:
    int m_value = 7;
};

struct SDeleteThing
{
    void operator()(CPooledThing* thing) const { delete thing; }
};
using TThing = std::unique_ptr<CPooledThing, SDeleteThing>;
} // namespace

class AIMemoryPool : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AIMemoryPool, ChunksGrowTenTenTwentyFortyThenFifty)
{
    struct SStep
    {
        int objects;
        int chunks;
        int capacity;
    };
    // Capacity is the sum of the chunks so far: the 21st object adds a chunk of 20 to reach 40,
    // the 41st adds 40 for 80, and the 81st and 131st add 50 each for 130 and 180.
    const SStep steps[] = {{1, 1, 10},  {10, 1, 10}, {11, 2, 20},  {20, 2, 20},
                           {21, 3, 40}, {41, 4, 80}, {81, 5, 130}, {131, 6, 180}};
    std::vector<TThing> things;
    for (const SStep& step : steps)
    {
        while (int(things.size()) < step.objects)
            things.emplace_back(new CPooledThing(int(things.size())));
        const auto* pool = CPooledThing::GetPool();
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->GetChunkCount(), step.chunks) << step.objects;
        EXPECT_EQ(pool->GetAllocated(), step.capacity) << step.objects;
        EXPECT_EQ(pool->GetInUse(), step.objects);
    }
    // Intact values show that elements do not overlap and that growing the pool left the earlier
    // ones in place.
    for (size_t i = 0; i < things.size(); ++i)
        EXPECT_EQ(things[i]->m_value, int(i));
}

TEST_F(AIMemoryPool, ElementsAreReusedAndThePoolGoesWithTheLastOne)
{
    TThing a(new CPooledThing(1));
    TThing b(new CPooledThing(2));
    CPooledThing* freed = a.get();
    // b keeps the pool alive while a's element is free, so c can take over that same address
    // without a new chunk.
    a.reset();
    TThing c(new CPooledThing(3));
    EXPECT_EQ(c.get(), freed);
    EXPECT_EQ(CPooledThing::GetPool()->GetChunkCount(), 1);
    b.reset();
    c.reset();
    EXPECT_EQ(CPooledThing::GetPool(), nullptr);
    // The next allocation builds a new pool.
    TThing d(new CPooledThing(4));
    EXPECT_EQ(CPooledThing::GetPool()->GetInUse(), 1);
}

TEST_F(AIMemoryPool, AFailedChunkGivesNull)
{
    // One block is enough for the first chunk of ten objects. The eleventh needs a second chunk,
    // gets none, and the new expression yields null without running the constructor.
    SRationedAllocator::s_blocksLeft = 1;
    std::vector<CRationedThing*> things;
    for (int i = 0; i < 10; ++i)
        things.push_back(new CRationedThing);
    EXPECT_EQ(new CRationedThing, nullptr);
    for (CRationedThing* thing : things)
        delete thing;
    EXPECT_EQ(CRationedThing::GetPool(), nullptr);
}
