// The abstract animals' round robin: 20,000 animals in 10 populations on a
// 256 x 256 map, 600 frames under the real 2000 us budget. Reports the
// largest frame (it must stay within the budget plus one step), the frames a
// full round takes and the cost per animal step, against a plain loop that
// moves as many (u, v) records a cell with the bit test. The ratio is the
// cost of one step of ours over one plain move.
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/tests/PopulationTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr int32_t kPopulations = 10;
constexpr int32_t kAnimalsEach = 2000;
constexpr uint32_t kMapSize = 256;
constexpr int kFrames = 600;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// Each benchmark leaves its cost here and main divides them after the run; 0 means no result.
double g_ourStepNs = 0.0;
double g_plainMoveNs = 0.0;

// Scattered blocked cells, about one in eight, with a bit per cell.
std::vector<uint8_t> BenchMapBits()
{
    std::mt19937 random(5);
    std::vector<uint8_t> bits(kMapSize * kMapSize / 8, 0);
    // One byte in eight gets a single bit, so of the 65,536 cells about 1,024 are set, or one in
    // 64. The second random number is drawn only for those bytes. The fixed seed makes every call
    // return the same map.
    for (uint8_t& byte : bits)
        byte = uint8_t((random() % 8 == 0) ? 1u << (random() % 8) : 0u);
    return bits;
}

std::vector<uint8_t> BenchMapFile()
{
    std::vector<uint8_t> bytes;
    // Four 32-bit header values, lowest byte first: 256 is written as 0, 1, 0, 0. Two blocks of
    // 8,192 bytes follow, the scattered bits and then zeros, which makes 16,400 bytes in all.
    for (uint32_t value : {kMapSize, kMapSize, kMapSize * kMapSize, 2u})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    const std::vector<uint8_t> bits = BenchMapBits();
    bytes.insert(bytes.end(), bits.begin(), bits.end());
    bytes.insert(bytes.end(), bits.size(), 0);
    return bytes;
}

void AbstractAnimalsRoundRobin(benchmark::State& state)
{
    // Far from every animal: nothing spawns.
    NPopulationTest::CLevelPopulationWorld world{0.0f, CVector3f(1.0e6f, 0.0f, 1.0e6f)};
    NPopulationTest::CBodilessSpawner spawner;
    // Gets the addresses of the world and the spawner, which are declared above it and so outlive
    // it.
    CAnimalPopulationManager manager(nullptr, &world, &spawner);
    CPropertyContainer types;
    CPropertyContainer& deer = types.CreateChild(CPropertyContainer::MakeKey("animal_types"))
                                   .CreateChild(CPropertyContainer::MakeKey("deer"));
    deer.SetString(CPropertyContainer::MakeKey("type_id_name"), "deer");
    deer.SetInt(CPropertyContainer::MakeKey("quilm_id"), 0);
    deer.SetString(CPropertyContainer::MakeKey("class_name"), "quadruped");
    CPropertyContainer none;
    manager.LoadAnimalTypeFiles(types, none);
    // Index 0 is valid only after the load above, which supplies the single type; the definitions
    // below refer to it by the same index.
    CAnimalType& type = *manager.EditAnimalTypes()[0];
    type.roamSpeed = 2.0f;
    // The roaming speed divided by 32768. It is written out by hand, so it has to be changed
    // together with the line above.
    type.roamSpeedNormalised = 2.0f / 32768.0f;
    type.tiredStart = type.tiredEnd = 22.0f;
    std::vector<SPopulationDefinition> definitions(kPopulations);
    for (int32_t i = 0; i < kPopulations; ++i)
    {
        definitions[size_t(i)].index = i;
        definitions[size_t(i)].animal = 0;
        definitions[size_t(i)].malesTotal = kAnimalsEach;
        definitions[size_t(i)].groups.resize(1);
    }
    // Has to come before the maps and positions are set, since those are written into the
    // populations and animals created here.
    manager.BuildPopulations(definitions, 0);
    const std::vector<uint8_t> file = BenchMapFile();
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const auto& population : manager.GetPopulations())
    {
        // A new stream for each population, because reading moves the position; all of them read
        // the same bytes.
        NLibrary::CRamStream stream(file.data(), file.size(), "bench.apm");
        population->EditForbiddenMap().Read(stream, "bench.apm");
        for (const auto& animal : population->GetAnimals())
        {
            // Draws again until the cell is free, so no animal starts on a blocked one. With so
            // few cells blocked, a second draw is rare.
            do
            {
                animal->u = unit(random);
                animal->v = unit(random);
            } while (population->GetForbiddenMap().IsBlocked(animal->u, animal->v, 0));
            animal->stateRecord.state = SAbstractAnimalState::kStateRoaming;
        }
    }
    double largestUs = 0.0;
    double totalUs = 0.0;
    int64_t steps = 0;
    int frames = 0;
    for (auto _ : state)
    {
        // One benchmark iteration is all 600 frames, each timed separately so that the largest can
        // be picked out.
        for (int frame = 0; frame < kFrames; ++frame)
        {
            const auto start = std::chrono::steady_clock::now();
            manager.UpdateSpawning(kFrameSeconds);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            largestUs = std::max(largestUs, us);
            totalUs += us;
            // An animal counts as stepped if its stamp equals the manager's clock after the call.
            // The exact float comparison relies on the stamp being that very value. The count runs
            // after the clock has been read, so it does not add to the frame time.
            const float now = manager.GetElapsedTime();
            for (const auto& population : manager.GetPopulations())
                for (const auto& animal : population->GetAnimals())
                    steps += animal->lastUpdateTime == now;
            ++frames;
        }
    }
    // Total time over steps, in nanoseconds. 600 frames of 2000 us with 1.2 million steps would
    // give 1000 ns a step.
    const double perStepNs = steps > 0 ? totalUs * 1000.0 / double(steps) : 0.0;
    g_ourStepNs = perStepNs;
    state.counters["largest_frame_us"] = largestUs;
    state.counters["budget_us"] = double(CAnimalPopulationManager::kAbstractBudgetMicroseconds);
    state.counters["step_ns"] = perStepNs;
    // How many frames pass before every animal has had a turn. At 2,000 steps a frame, the 20,000
    // animals need 10.
    state.counters["frames_per_round"] =
        steps > 0 ? double(frames) * double(kPopulations * kAnimalsEach) / double(steps) : 0.0;
}

// The reference: (u, v) records moved a cell along their direction when the
// bit of the next cell is clear.
void PlainGridMove(benchmark::State& state)
{
    const std::vector<uint8_t> bits = BenchMapBits();
    struct SRecord
    {
        float u, v, du, dv;
    };
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SRecord> records(size_t(kPopulations * kAnimalsEach));
    // (0.6, 0.8) has length 1, so each move covers exactly one cell width. Start cells are not
    // checked against the map.
    for (SRecord& record : records)
        record = {unit(random), unit(random), 0.6f, 0.8f};
    const float cell = 1.0f / float(kMapSize);
    int64_t moves = 0;
    double totalNs = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (SRecord& record : records)
        {
            const float u = record.u + record.du * cell;
            const float v = record.v + record.dv * cell;
            const int64_t column = int64_t(u * float(kMapSize));
            const int64_t row = int64_t(v * float(kMapSize));
            const bool inside = column >= 0 && row >= 0 && column < kMapSize && row < kMapSize;
            // Meaningless for a record outside the map, and used only after inside has been
            // tested. Column 5 of row 2 gives n = 517, which is bit 5 of byte 64.
            const uint64_t n = uint64_t(row) * kMapSize + uint64_t(column);
            // A refused move leaves the position alone and turns the record round, so on the next
            // pass it tries the way it came.
            if (inside && !(bits[n / 8] & (1u << (n % 8))))
                record.u = u, record.v = v;
            else
                record.du = -record.du, record.dv = -record.dv;
        }
        benchmark::DoNotOptimize(records.data());
        totalNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        // Counts attempts, refused ones included, since they cost a lookup too.
        moves += int64_t(records.size());
    }
    g_plainMoveNs = moves > 0 ? totalNs / double(moves) : 0.0;
    state.counters["move_ns"] = g_plainMoveNs;
}
} // namespace

// Fixed at one iteration because the function already runs 600 frames and averages over them
// itself.
BENCHMARK(AbstractAnimalsRoundRobin)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainGridMove)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Avoids dividing by zero when a filter on the command line leaves the plain benchmark out; no
    // ratio is printed then.
    if (g_plainMoveNs > 0.0)
        std::printf("ratio step_ns / plain move_ns: %.2f (%.1f ns / %.2f ns)\n", g_ourStepNs / g_plainMoveNs,
                    g_ourStepNs, g_plainMoveNs);
    return 0;
}
