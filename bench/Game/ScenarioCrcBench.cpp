// The scenario package's checksum: ComputeFileCrc32 of a 50 MB file against
// zlib's crc32 over the same bytes in memory.
#include "bench/BenchRatio.h"
#include "Game/World/Scenario/ScenarioPackage.h"
#include "TestSupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <zlib.h>

namespace
{
// Supplies the test data for both checksums: a fixed pseudo-random sequence, built on first use
// and kept until exit. ScenarioFile writes the same bytes to a temporary folder once, so the file
// benchmark and the in-memory one cover identical content, and both fetch their data before timing
// starts.
const std::string& ScenarioBytes()
{
    static const std::string bytes = [] {
        std::string out(50u * 1000u * 1000u, '\0');
        uint32_t state = 12345u;
        for (char& c : out)
        {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            c = char(state >> 24);
        }
        return out;
    }();
    return bytes;
}

const std::string& ScenarioFile()
{
    // Static and declared before the path, so the folder outlives it.
    static const NTest::CTempFolder folder;
    static const std::string path = folder.Write("large.scn", ScenarioBytes());
    return path;
}

void BM_ComputeFileCrc32(benchmark::State& state)
{
    const std::string& path = ScenarioFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeFileCrc32(path));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ScenarioBytes().size()));
}
BENCHMARK(BM_ComputeFileCrc32)->Unit(benchmark::kMillisecond);

void BM_Crc32InMemory(benchmark::State& state)
{
    const std::string& bytes = ScenarioBytes();
    // The inner call yields zlib's starting value. The 50,000,000 bytes fit in uInt, so one call
    // covers them.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Crc32InMemory)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_ComputeFileCrc32", "BM_Crc32InMemory"}});
}
