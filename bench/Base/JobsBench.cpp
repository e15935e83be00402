#include "Base/Conc.h"
#include "platform/System/Thread.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr uint32_t kBatch = 256;

uintptr_t EmptyJob(uintptr_t argument) { return argument; }

uint32_t EmptyJobKey()
{
    static const uint32_t key = [] {
        Conc::RegisterJobType("bench_empty", &EmptyJob);
        return Conc::MakeJobTypeKey("bench_empty");
    }();
    return key;
}

// Workers for the lifetime of one benchmark run; `processors` 0 is the machine's own count.
class CJobSystemScope
{
public:
    CJobSystemScope(benchmark::State& state, int64_t processors)
    {
        NPlatform::SetForcedProcessorCount(static_cast<uint32_t>(processors));
        Conc::Init();
        state.SetLabel(std::to_string(Conc::GetWorkerCount()) + " workers");
    }
    ~CJobSystemScope()
    {
        Conc::Shutdown();
        NPlatform::SetForcedProcessorCount(0);
    }
};

void BM_EmptyJobThroughput(benchmark::State& state)
{
    const uint32_t key = EmptyJobKey();
    CJobSystemScope scope(state, state.range(0));
    std::vector<uint32_t> ids(kBatch);
    for (auto _ : state)
    {
        for (uint32_t& id : ids)
            id = Conc::StartJob(Conc::QUEUE_WORKERS, key);
        for (uint32_t id : ids)
            Conc::WaitForJob(id, true);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

void BM_EmptyJobRoundTrip(benchmark::State& state)
{
    const uint32_t key = EmptyJobKey();
    CJobSystemScope scope(state, state.range(0));
    for (auto _ : state)
        Conc::WaitForJob(Conc::StartJob(Conc::QUEUE_WORKERS, key), true);
}

// Forced processor counts 2 and 3 give one and two workers; 0 leaves all.
void WorkerCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("processors")->Arg(2)->Arg(3)->Arg(0)->UseRealTime();
}
} // namespace

BENCHMARK(BM_EmptyJobThroughput)->Apply(WorkerCounts);
BENCHMARK(BM_EmptyJobRoundTrip)->Apply(WorkerCounts);
