// Name keys and interned names against the obvious alternative, a
// std::unordered_map<std::string, int> from text to id.
#include "Base/Hash.h"
#include "Base/IdString.h"
#include "Base/Key.h"
#include "Base/SymbolTable.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// The tag selects the symbol table: BenchId and the fresh tables of BM_StringToId_InternNew are
// both instantiated with it.
struct SBenchTag : zvk::TSymbolTableTag<zvk::SSymbolNameSpace{0x7e57be01, 1000}>
{
};
using BenchId = zvk::idstring<SBenchTag>;

constexpr int kNameCount = 1000;

// Property-like names of 8 to 30 characters.
const std::vector<std::string>& BenchNames()
{
    // Built once, on first use, and never changed afterwards, so the references and c_str()
    // pointers the benchmarks take stay valid, also across threads.
    static const std::vector<std::string> names = [] {
        static const char* const stems[] = {"KeyMap_Container", "Desired_AtPosition", "_CLASS",
                                            "UB_MOD_WIELD_2H", "CAnimationFinishCondition"};
        std::vector<std::string> result;
        // The stems repeat every five names, but the index keeps each name unique: 0 gives
        // KeyMap_Container_0 and 5 gives KeyMap_Container_5.
        for (int i = 0; i < kNameCount; ++i)
            result.push_back(std::string(stems[i % 5]) + "_" + std::to_string(i));
        return result;
    }();
    return names;
}

std::unordered_map<std::string, int> BenchMap()
{
    std::unordered_map<std::string, int> map;
    // The id is the map's size before the insertion, so the names get 0 to 999 in order. That
    // holds because no name occurs twice.
    for (const std::string& name : BenchNames())
        map.emplace(name, static_cast<int>(map.size()));
    return map;
}

void BM_HashLittle(benchmark::State& state)
{
    // Name 1 is "Desired_AtPosition_1", 20 characters. The four hash benchmarks all use it, so
    // their times compare directly.
    const std::string& name = BenchNames()[1];
    for (auto _ : state)
        benchmark::DoNotOptimize(HashLittle(name.data(), name.size(), 0));
}
BENCHMARK(BM_HashLittle);

void BM_MakeKeyFromString_Text(benchmark::State& state)
{
    // Only a pointer is passed here, so the length is not handed over as it is with the
    // std::string version below.
    const char* name = BenchNames()[1].c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeKeyFromString(name));
}
BENCHMARK(BM_MakeKeyFromString_Text);

void BM_MakeKeyFromString_String(benchmark::State& state)
{
    const std::string& name = BenchNames()[1];
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeKeyFromString(name));
}
BENCHMARK(BM_MakeKeyFromString_String);

void BM_HashStdString(benchmark::State& state)
{
    const std::string& name = BenchNames()[1];
    for (auto _ : state)
        benchmark::DoNotOptimize(HashStdString(name));
}
BENCHMARK(BM_HashStdString);

// Looking up names already known: the common case at run time.
void BM_IdString_FromKnownText(benchmark::State& state)
{
    static BenchId keeper;
    const std::vector<std::string>& names = BenchNames();
    // Only thread 0 interns the names. The library holds all threads at a barrier on entry to the
    // timed loop, so the others cannot start looking up before this is done.
    if (state.thread_index() == 0)
        for (const std::string& name : names)
            BenchId{name};
    // Each thread has its own counter, so stepping through the names adds no sharing between
    // threads.
    size_t i = 0;
    for (auto _ : state)
    {
        const BenchId id(names[i++ % kNameCount]);
        benchmark::DoNotOptimize(id.GetId());
    }
}
BENCHMARK(BM_IdString_FromKnownText)->Threads(1)->Threads(4)->UseRealTime();

void BM_StringToId_Known(benchmark::State& state)
{
    // An idstring is alive before the table pointer is dereferenced and stays alive through the
    // loop; keep this order.
    const BenchId keeper;
    zvk::CSymbolTableBase& table = *BenchId::GetTable();
    const std::vector<std::string>& names = BenchNames();
    for (const std::string& name : names)
        table.string_to_id(name);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.string_to_id(names[i++ % kNameCount]));
}
BENCHMARK(BM_StringToId_Known);

void BM_UnorderedMap_FindKnown(benchmark::State& state)
{
    const std::unordered_map<std::string, int> map = BenchMap();
    const std::vector<std::string>& names = BenchNames();
    size_t i = 0;
    // The result of find is dereferenced unchecked, which holds because the map was filled from
    // this same list of names.
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(names[i++ % kNameCount])->second);
}
BENCHMARK(BM_UnorderedMap_FindKnown);

// The map made safe for several threads the simple way, to set against the
// lock-free look-up of the symbol table.
void BM_UnorderedMap_FindKnownLocked(benchmark::State& state)
{
    // Static, so all threads of a run search one map under one lock; a local pair would never
    // contend.
    static const std::unordered_map<std::string, int> map = BenchMap();
    static std::mutex lock;
    const std::vector<std::string>& names = BenchNames();
    size_t i = 0;
    for (auto _ : state)
    {
        // The guard covers both the search and the read of the value, and is released at the end
        // of each iteration.
        std::lock_guard<std::mutex> guard(lock);
        benchmark::DoNotOptimize(map.find(names[i++ % kNameCount])->second);
    }
}
BENCHMARK(BM_UnorderedMap_FindKnownLocked)->Threads(1)->Threads(4)->UseRealTime();

// Interning 1000 new names into a fresh table.
void BM_StringToId_InternNew(benchmark::State& state)
{
    const std::vector<std::string>& names = BenchNames();
    for (auto _ : state)
    {
        // The table is constructed and destroyed inside the timed loop, so both costs count. The
        // map in BM_UnorderedMap_InsertNew is treated the same way.
        zvk::CSymbolTable<SBenchTag> table;
        for (const std::string& name : names)
            benchmark::DoNotOptimize(table.string_to_id(name));
    }
    // One item is one name, so the report gives names per second rather than tables per second.
    state.SetItemsProcessed(state.iterations() * kNameCount);
}
BENCHMARK(BM_StringToId_InternNew);

void BM_UnorderedMap_InsertNew(benchmark::State& state)
{
    const std::vector<std::string>& names = BenchNames();
    for (auto _ : state)
    {
        std::unordered_map<std::string, int> map;
        // Reading the id back through the returned iterator gives the map the same result to
        // deliver as string_to_id: the id of the name.
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.emplace(name, static_cast<int>(map.size())).first->second);
    }
    state.SetItemsProcessed(state.iterations() * kNameCount);
}
BENCHMARK(BM_UnorderedMap_InsertNew);
} // namespace
