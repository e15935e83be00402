/*
 * Tests the figures the performance monitor publishes as element attributes, and the memory
 * statistics that are copied into Lua tables. The first fixture owns a kernel and ends a frame by
 * pushing and popping a presentation's focus, after which elements and records must agree. The
 * second needs only a Lua state, because the heap and pool counters are global. Since those
 * counters outlive a single test, checks either reset them first or compare with values read at
 * that moment.
 */
#include "VireoTestSupport.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaState.h"
#include "Framework/VRMemoryStatistics.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPerformanceMonitor.h"
#include "Kernel/VRPresentation.h"

#include <memory>
#include <string>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// The attribute is read as unsigned and cast back, so a negative figure keeps its sign. A missing
// attribute fails the test here and yields 0.
int32_t LongOf(const CElement* element, const char* name)
{
    uint32_t value = 0;
    EXPECT_TRUE(element->GetLong(Key(name), &value, 1, nullptr)) << name;
    return int32_t(value);
}

std::string LabelOf(const CElement* element, const char* name)
{
    // A label is stored under a name built from the attribute's index in its class: index 12 would
    // give "VRCounterName12".
    const std::string labelName = "VRCounterName" + std::to_string(element->GetAttributeIndex(Key(name)));
    TString label;
    element->GetString(Key(labelName.c_str()), &label, 1, nullptr);
    return label.c_str();
}

// The pushed value is popped again, so the stack keeps its height between calls. A missing field
// reads as 0, like a real zero.
double Field(lua_State* lua, int table, const char* key)
{
    lua_getfield(lua, table, key);
    const double value = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return value;
}
} // namespace

class PerformanceMonitorTest : public VireoTest::CPoolChecked
{
protected:
    PerformanceMonitorTest() : m_Kernel(std::make_unique<CKernel>()) {}
    ~PerformanceMonitorTest() override { m_Kernel.reset(); }

    CPerformanceMonitor& Monitor() { return *m_Kernel->GetPerformanceMonitor(); }
    const CElement* Element(const ELEMENTREF& reference) { return m_Kernel->GetElement(reference); }
    // One push and pop counts as one frame, which is why two calls give a frame count of 2.
    void Push()
    {
        m_Kernel->PushFocus(m_Presentation);
        m_Kernel->PopFocus();
    }

    std::unique_ptr<CKernel> m_Kernel;
    // Initialised through m_Kernel, so it has to stay declared after it.
    CPresentation* m_Presentation = m_Kernel->CreatePresentation("stats");
};

TEST_F(PerformanceMonitorTest, ElementsCarryLabelledFigures)
{
    const CElement* heap = Element(Monitor().GetHeapElement());
    const CElement* pool = Element(Monitor().GetPoolElement());
    const CElement* performance = Element(Monitor().GetPerformanceElement());
    EXPECT_EQ(LabelOf(heap, "memcurrentusage"), "Heap:     Current Usage");
    EXPECT_EQ(LabelOf(pool, "memmaxbytesallocedperframe"), "PoolMgr: Max Bytes Alloced per frame");
    EXPECT_EQ(LabelOf(performance, "framecount"), "Frame Count");
    EXPECT_EQ(LongOf(pool, "memtotalallocs"), 0);
    TString none;
    // This figure has no label, and the lookup must say so instead of returning an empty one.
    EXPECT_FALSE(pool->GetString(
        Key(("VRCounterName" + std::to_string(pool->GetAttributeIndex(Key("memtrackingoverhead")))).c_str()),
        &none, 1, nullptr));

    Push();
    Push();
    EXPECT_EQ(LongOf(performance, "framecount"), 2);
    const SMemoryFrameStats& record = Monitor().GetPoolRecord();
    SMemoryStats pools;
    // The totals are summed right after the frame; a pool allocation in between would put the live
    // counters ahead of the record.
    GetGlobalPoolManager().AccumulatePoolStats(pools);
    EXPECT_EQ(record.m_LastCallsAlloc, pools.CallsAlloc);
    EXPECT_EQ(LongOf(pool, "memtotalallocs"), pools.CallsAlloc);
    EXPECT_EQ(LongOf(pool, "memcurrentusage"), pools.BytesCurrent);
    EXPECT_EQ(LongOf(pool, "memallocsthisframe"), record.m_AllocsThisFrame);
    float average = 0.0f;
    EXPECT_TRUE(pool->GetFloat(Key("memavgallocsperframe"), &average, 1, nullptr));
    EXPECT_EQ(average, record.m_AverageAllocs);
}

TEST_F(PerformanceMonitorTest, HeapFramesCountFromTheLastReset)
{
    const SMemoryFrameStats& heap = Monitor().GetHeapRecord();
    ResetHeapStats();
    // The heap counters are zeroed before the monitor restarts, so the next frame is measured from
    // zero and holds just the one block of 40 bytes.
    Monitor().Reset();
    void* block = SystemAllocate(40, "test", __FILE__, "test", __LINE__);
    Push();
    EXPECT_EQ(heap.m_AllocsThisFrame, 1);
    EXPECT_EQ(heap.m_BytesAllocatedThisFrame, 40);
    // The average moves a tenth of the way towards each new frame: 0 + (1 - 0) * 0.1 = 0.1.
    EXPECT_FLOAT_EQ(heap.m_AverageAllocs, 0.1f);

    ResetHeapStats();
    Push();
    // Only the heap counters were reset, so the frame is the new total minus the remembered one: 0
    // - 1 = -1. The average becomes 0.1 - 0.11 = -0.01, while the maxima keep the first frame's
    // figures.
    EXPECT_EQ(heap.m_AllocsThisFrame, -1);
    EXPECT_FLOAT_EQ(heap.m_AverageAllocs, 0.1f + (-1.0f - 0.1f) * 0.1f);
    EXPECT_EQ(heap.m_MaxAllocsPerFrame, 1);
    EXPECT_EQ(heap.m_MaxBytesPerFrame, 40);
    SystemFree(block, 40);
}

class MemoryStatisticsTest : public VireoTest::CPoolChecked
{
protected:
    lua_State* Lua() const { return m_State.GetRaw(); }
    // Returns an absolute stack index, which stays valid while more values are pushed above the
    // table.
    int NewTable() const
    {
        lua_newtable(Lua());
        return lua_gettop(Lua());
    }

    CLuaState m_State{nullptr, CLuaState::LIB_HOST};
};

TEST_F(MemoryStatisticsTest, PoolSummaryCountsFreeBlocks)
{
    if (VireoTest::kSystemAllocator)
        GTEST_SKIP() << "no arenas under the system allocator";
    void* block = GetGlobalPoolManager().Allocate(1000, "test", __FILE__, "test", __LINE__);
    // Freeing the block at once leaves a returned chunk in the pool, so at least one hole is
    // certain. The 1000 bytes fall into the pool of 1024-byte chunks, index 8.
    GetGlobalPoolManager().Free(block, 1000);
    const int table = NewTable();
    FillPoolSummaryTable(Lua(), table, 0, 8);
    const double count = Field(Lua(), table, "ChunkCount");
    EXPECT_EQ(count, 1400);
    EXPECT_EQ(Field(Lua(), table, "ChunkSize"), 1024);
    EXPECT_GE(Field(Lua(), table, "FreeHoles"), 1);
    EXPECT_EQ(Field(Lua(), table, "FreeChunks"), count - Field(Lua(), table, "GlobalCallsCurrent"));
    EXPECT_EQ(Field(Lua(), table, "FreeHoles") + Field(Lua(), table, "FreeTops"),
              Field(Lua(), table, "FreeChunks"));

    // Indexes out of range leave the table as it was.
    const int untouched = NewTable();
    // Pools run from 0 to 8 and the only manager is 0, so 9 and 1 are the first indexes past the
    // end.
    FillPoolSummaryTable(Lua(), untouched, 0, 9);
    FillPoolSummaryTable(Lua(), untouched, 1, 0);
    FillManagerSummaryTable(Lua(), untouched, 1);
    lua_pushnil(Lua());
    // Starting from a nil key, lua_next returns 0 only if the table has no entry at all.
    EXPECT_EQ(lua_next(Lua(), untouched), 0);
    lua_settop(Lua(), 1);
}

TEST_F(MemoryStatisticsTest, ManagerAndMiscTablesAndResets)
{
    const int managers = NewTable();
    const int misc = NewTable();
    const int heap = NewTable();
    // The tables are passed as misc, heap, managers, which is not the order in which they were
    // created.
    FillAllStatsTables(Lua(), misc, heap, managers);
    lua_rawgeti(Lua(), managers, 0);
    const int manager = lua_gettop(Lua());
    // The pools have keys 0 to 8, so the count of 9 includes key 0, which Lua's length operator
    // would leave out.
    EXPECT_EQ(NLua::GetTableSize(Lua(), manager), 9);
    lua_rawgeti(Lua(), manager, 8);
    EXPECT_EQ(Field(Lua(), lua_gettop(Lua()), "ChunkSize"), 1024);
    lua_getfield(Lua(), misc, "Report");
    EXPECT_NE(std::string(lua_tostring(Lua(), -1)).find("=PRES="), std::string::npos);
    EXPECT_GT(Field(Lua(), misc, "ManagerMem"), 0);
    lua_getfield(Lua(), heap, "GlobalCallsAlloc");
    // The type is checked because Field would turn a missing entry into 0.
    EXPECT_TRUE(lua_isnumber(Lua(), -1));
    lua_settop(Lua(), 1);

    void* block = GetGlobalPoolManager().Allocate(20, "test", __FILE__, "test", __LINE__);
    ResetPoolStats(0, 2);
    const SMemoryStats& stats = GetGlobalPoolManager().GetPool(2).GetStats();
    EXPECT_EQ(stats.CallsAlloc, 0);
    // A reset clears the plain counters but leaves the global ones running.
    EXPECT_GT(stats.GlobalCallsAlloc, 0);
    // This free is counted after the pool's reset, so the zero checked below can only come from
    // ResetAllStats.
    GetGlobalPoolManager().Free(block, 20);
    ResetAllStats();
    EXPECT_EQ(GetSystemHeapStats().CallsAlloc, 0);
    EXPECT_EQ(GetGlobalPoolManager().GetPool(2).GetStats().CallsFree, 0);
    EXPECT_EQ(GetStatsManagerCount(), 1);
    EXPECT_EQ(GetStatsPoolCount(), 9);
}
