// The clue table full: 5825 clues added, then frames of the clue update under
// its real 500 us budget with the player in the middle of them. Reports the
// largest frame (it must stay within the budget plus one visit) and the cost
// per visit, against a plain loop computing the same squared distances over
// 5825 (u, v) records. The ratio is one visit of ours over one plain
// distance.
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/AnimalPopulation/tests/PopulationTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kFrames = 200;

// Filled in by ClueTableUpdate, apart from the plain time, which main copies from its reporter;
// main prints them all once the benchmarks have run.
double g_visitNs = 0.0;
double g_plainNs = 0.0;
double g_largestFrameUs = 0.0;
double g_addUs = 0.0;

uint32_t BenchKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Clues spread over 1 km square around the player: most stay unplaced.
float Spread(int32_t i) { return float((i * 7919) % 1000) - 500.0f; }

void ClueTableUpdate(benchmark::State& state)
{
    NPopulationTest::CLevelPopulationWorld world{300.0f};
    NPopulationTest::CBodilessSpawner spawner;
    IClueServices services;
    // The manager is handed pointers to the three objects above, so they are declared first and
    // outlive it.
    CAnimalPopulationManager manager(nullptr, &world, &spawner, &services);
    CPropertyContainer types;
    CPropertyContainer& deer = types.CreateChild(BenchKey("animal_types")).CreateChild(BenchKey("deer"));
    deer.SetString(BenchKey("type_id_name"), "deer");
    deer.SetInt(BenchKey("quilm_id"), 0);
    deer.SetString(BenchKey("class_name"), "quadruped");
    CPropertyContainer none;
    // Must come before the population is built, which takes the first loaded animal type. The clue
    // types are likewise loaded before GetClueTypes()[0] is read.
    manager.LoadAnimalTypeFiles(types, none);
    CPropertyContainer clues;
    CPropertyContainer& type = clues.CreateChild(BenchKey("clue_types")).CreateChild(BenchKey("droppings"));
    type.SetString(BenchKey("clue_type_id_name"), "droppings");
    type.SetString(BenchKey("indicator"), "range");
    type.SetString(BenchKey("visual"), "decals");
    manager.LoadClueTypes(clues);
    CAnimalPopulation population(manager, 1, *manager.EditAnimalTypes()[0], 10, 0, "",
                                 std::vector<SPaperDollShare>(), std::vector<SPaperDollShare>());
    CClueManager& table = manager.GetClueManager();
    const SClueType& droppings = *table.GetClueTypes()[0];
    for (auto _ : state)
    {
        table.AllocateClues();
        const auto addStart = std::chrono::steady_clock::now();
        // Fills the table to kClueCount. The index i % 10 needs at least ten animals. The first
        // coordinate changes with each clue and the second every seventh: clue 10 gets Spread(10)
        // = -310 and Spread(1) = 419.
        for (int32_t i = 0; i < CClueManager::kClueCount; ++i)
            table.AddClue(*population.GetAnimals()[size_t(i % 10)], droppings, NWorldGrid::ToU(Spread(i)),
                          NWorldGrid::ToV(Spread(i / 7)), 1.0f, 0.0f, 0.0f, false, false);
        g_addUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - addStart).count();
        // Sums microseconds over all frames. With 5825 clues, a total of 11,650 us becomes
        // 11,650,000 ns over 200 x 5825 visits, or 10 ns each.
        double total = 0.0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Each frame is timed on its own, because the largest one is wanted as well as the
            // sum.
            const auto start = std::chrono::steady_clock::now();
            table.Update(1.0f / 60.0f, CVector3f(), CVector3f(0.0f, 0.0f, 1.0f), 0.5f, 0.5f);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            g_largestFrameUs = std::max(g_largestFrameUs, us);
            total += us;
        }
        // Each frame visits every slot at most once, fewer when the budget ends it.
        g_visitNs = total * 1000.0 / (double(kFrames) * double(table.GetCount()));
    }
    // Called while the population, world, spawner and services are all still alive.
    manager.ShutdownSystem();
}

void PlainDistances(benchmark::State& state)
{
    // The same (u, v) pairs as the clue table gets, built before the timed loop.
    std::vector<std::pair<float, float>> records;
    for (int32_t i = 0; i < CClueManager::kClueCount; ++i)
        records.emplace_back(NWorldGrid::ToU(Spread(i)), NWorldGrid::ToV(Spread(i / 7)));
    int64_t count = 0;
    for (auto _ : state)
    {
        int32_t near = 0;
        for (const auto& [u, v] : records)
        {
            const float du = u - 0.5f;
            const float dv = v - 0.5f;
            // Compares squares to avoid a root: 1073741824 is 32768 squared and 625 is 25 squared.
            // An offset of 0.0005 scales to about 16.4 and counts as near; 0.001 scales to 32.8
            // and does not.
            near += (du * du + dv * dv) * 1073741824.0f < 625.0f;
        }
        benchmark::DoNotOptimize(near);
        count += int64_t(records.size());
    }
    state.SetItemsProcessed(count);
}
} // namespace

// One iteration, since the function runs its own 200 frames and each further pass would overwrite
// the add and visit times.
BENCHMARK(ClueTableUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainDistances)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    class CCapture : public benchmark::ConsoleReporter
    {
    public:
        // Picks out the plain loop's time, then lets the console reporter print as usual. The
        // rfind call with position 0 tests for a prefix.
        void ReportRuns(const std::vector<Run>& reported) override
        {
            // The adjusted time is in the unit registered for the benchmark, microseconds here, so
            // the factor 1000 must change if that unit does. A loop of 5.825 us gives 1 ns per
            // record.
            for (const Run& run : reported)
                if (run.benchmark_name().rfind("PlainDistances", 0) == 0)
                    plainNs = run.GetAdjustedRealTime() * 1000.0 / double(CClueManager::kClueCount);
            ConsoleReporter::ReportRuns(reported);
        }
        double plainNs = 0.0;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_plainNs = reporter.plainNs;
    std::printf("adding %d clues: %.0f us\n", CClueManager::kClueCount, g_addUs);
    std::printf("largest frame: %.1f us (budget %lld us plus one visit of %.1f ns)\n", g_largestFrameUs,
                static_cast<long long>(CClueManager::kBudgetMicroseconds), g_visitNs);
    // Stays 0 when PlainDistances did not run, for example under a filter; the ratio is then left
    // out rather than divided by zero.
    if (g_plainNs > 0.0)
        std::printf("ratio visit_ns / plain distance_ns: %.2f (%.1f ns / %.2f ns)\n", g_visitNs / g_plainNs,
                    g_visitNs, g_plainNs);
    return 0;
}
