// The job system beside oneTBB's task_group with as many worker threads:
// round trip of one empty job, throughput of empty jobs, and throughput of
// jobs that do about 20 us of real work. The job system's main thread only
// waits; oneTBB's waiting thread also runs tasks, so it has one thread more
// at work.
#include "Base/Conc.h"
#include "platform/System/Thread.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <string>
#include <vector>

namespace
{
constexpr uint32_t kBatch = 256;
// About 20 us on a current desktop core: a chain of dependent multiplies.
constexpr uint32_t kWorkSteps = 6000;

uintptr_t EmptyJob(uintptr_t argument) { return argument; }

uintptr_t WorkJob(uintptr_t argument)
{
    uint64_t x = argument | 1;
    for (uint32_t i = 0; i < kWorkSteps; ++i)
        x = (x * 6364136223846793005ull + 1442695040888963407ull) ^ (x >> 29);
    return static_cast<uintptr_t>(x);
}

uint32_t RegisteredKey(const char* name, Conc::JobTask task)
{
    Conc::RegisterJobType(name, task);
    return Conc::MakeJobTypeKey(name);
}

uint32_t EmptyJobKey()
{
    static const uint32_t key = RegisteredKey("bench_empty", &EmptyJob);
    return key;
}

uint32_t WorkJobKey()
{
    static const uint32_t key = RegisteredKey("bench_work", &WorkJob);
    return key;
}

// The job system's workers for a forced processor count (0: the machine's own).
uint32_t WorkersFor(int64_t processors)
{
    const uint32_t count =
        processors > 0 ? static_cast<uint32_t>(processors) : NPlatform::GetProcessorCount();
    return count > 1 ? count - 1 : 1;
}

// Workers for the lifetime of one benchmark run.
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

// oneTBB with as many workers, plus the thread that waits (which TBB lets run tasks).
class CTbbScope
{
public:
    CTbbScope(benchmark::State& state, int64_t processors)
        : m_workers(WorkersFor(processors)),
          m_control(tbb::global_control::max_allowed_parallelism, m_workers + 1),
          m_arena(static_cast<int>(m_workers + 1))
    {
        state.SetLabel(std::to_string(m_workers) + " workers + the waiting thread");
    }
    template <class Body> void Run(Body&& body) { m_arena.execute(body); }

private:
    uint32_t m_workers;
    tbb::global_control m_control;
    tbb::task_arena m_arena;
};

void RunConcBatch(benchmark::State& state, uint32_t key)
{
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

template <class Task> void RunTbbBatch(benchmark::State& state, Task task)
{
    CTbbScope scope(state, state.range(0));
    scope.Run([&] {
        tbb::task_group group;
        for (auto _ : state)
        {
            for (uint32_t i = 0; i < kBatch; ++i)
                group.run([&task, i] { benchmark::DoNotOptimize(task(i)); });
            group.wait();
        }
    });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

void BM_EmptyJobThroughput(benchmark::State& state) { RunConcBatch(state, EmptyJobKey()); }

void BM_WorkJobThroughput(benchmark::State& state) { RunConcBatch(state, WorkJobKey()); }

void BM_EmptyJobRoundTrip(benchmark::State& state)
{
    const uint32_t key = EmptyJobKey();
    CJobSystemScope scope(state, state.range(0));
    for (auto _ : state)
        Conc::WaitForJob(Conc::StartJob(Conc::QUEUE_WORKERS, key), true);
}

void BM_TbbEmptyThroughput(benchmark::State& state) { RunTbbBatch(state, &EmptyJob); }

void BM_TbbWorkThroughput(benchmark::State& state) { RunTbbBatch(state, &WorkJob); }

void BM_TbbEmptyRoundTrip(benchmark::State& state)
{
    CTbbScope scope(state, state.range(0));
    scope.Run([&] {
        tbb::task_group group;
        for (auto _ : state)
        {
            group.run([] { benchmark::DoNotOptimize(EmptyJob(0)); });
            group.wait();
        }
    });
}

// Forced processor counts 2 and 3 give one and two workers; 0 leaves all.
void WorkerCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("processors")->Arg(2)->Arg(3)->Arg(0)->UseRealTime();
}
} // namespace

BENCHMARK(BM_EmptyJobRoundTrip)->Apply(WorkerCounts);
BENCHMARK(BM_TbbEmptyRoundTrip)->Apply(WorkerCounts);
BENCHMARK(BM_EmptyJobThroughput)->Apply(WorkerCounts);
BENCHMARK(BM_TbbEmptyThroughput)->Apply(WorkerCounts);
BENCHMARK(BM_WorkJobThroughput)->Apply(WorkerCounts);
BENCHMARK(BM_TbbWorkThroughput)->Apply(WorkerCounts);
