// Streams a generated set of zlib-compressed files (20 MiB on disk) through
// the resource streamer and its decompression worker, beside raw zlib
// inflating the same data from memory.
#include "GameSystem/Resources/ResourceStreamer.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/AsyncIo.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{
// Times three ways of inflating the same data: the whole streamer reading from disk, its
// decompression worker fed from memory, and plain zlib. SStreamSet generates the items once and
// keeps each both as a file and as packed bytes. All three benchmarks report throughput in
// inflated bytes, so their rates can be compared directly. The first two also check how many bytes
// came out.
constexpr size_t kSetBytes = 20u << 20; // compressed, on disk
constexpr size_t kItemBytes = 2u << 20; // inflated size of one item

struct SStreamSet
{
    NTest::CTempFolder folder;
    std::vector<std::string> paths;
    std::vector<std::string> packed;
    size_t inflatedBytes = 0;
    size_t packedBytes = 0;

    SStreamSet()
    {
        uint32_t state = 12345;
        // Items are added until the packed total reaches the target, so their number depends on
        // how well they compress and the last one may overshoot.
        while (packedBytes < kSetBytes)
        {
            // A small alphabet with a little noise: compresses about as well as game data.
            std::string item(kItemBytes, '\0');
            for (char& c : item)
            {
                state = NPlatform::NextRandState(state);
                const auto r = static_cast<uint32_t>(NPlatform::RandBits(state));
                // Values below 1200 give a noise byte, the rest one of the twelve letters a to l:
                // 1205 leaves remainder 5 and becomes f.
                c = static_cast<char>(r < 1200 ? r & 0xff : 'a' + r % 12);
            }
            // The buffer starts at zlib's worst-case size; compress2 then stores the real length
            // in size, and the string is cut to it.
            uLongf size = compressBound(static_cast<uLong>(item.size()));
            std::string out(size, '\0');
            compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(item.data()), static_cast<uLong>(item.size()),
                      Z_DEFAULT_COMPRESSION);
            out.resize(size);
            paths.push_back(folder.Write("item" + std::to_string(paths.size()) + ".z", out));
            packedBytes += out.size();
            inflatedBytes += item.size();
            // Moved last, since the file write and the byte count above still need the contents.
            packed.push_back(std::move(out));
        }
    }
};

// The set is built by whichever benchmark asks first, ahead of its timed loop, and shared by the
// others.
const SStreamSet& GetStreamSet()
{
    static SStreamSet set;
    return set;
}

// The counters are plain integers without a lock, so the callbacks have to arrive on the thread
// that polls them.
class CCountingHandler final : public IResourceHandler
{
public:
    bool ResourceCreated(const std::string&, const void* data, uint32_t size) override
    {
        benchmark::DoNotOptimize(data);
        bytes += size;
        ++delivered;
        return true;
    }
    void ResourceFailed() override { ++failed; }

    size_t bytes = 0;
    size_t delivered = 0;
    size_t failed = 0;
};

void BM_StreamerInflate(benchmark::State& state)
{
    const SStreamSet& set = GetStreamSet();
    CResourceStreamer streamer;
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    CCountingHandler handler;
    for (auto _ : state)
    {
        // Starts the counts afresh, so the wait below and the check after the loop deal with a
        // single iteration.
        handler = CCountingHandler();
        for (const std::string& path : set.paths)
            streamer.Enqueue(3, std::make_shared<CStreamQueueItem>(path, path, &handler, true));
        // Failures count towards the end as well; otherwise one failed item would keep this loop
        // waiting forever.
        while (handler.delivered + handler.failed < set.paths.size())
        {
            streamer.Update();
            NPlatform::SleepEx(0, true); // the main loop's alertable sleep
        }
    }
    if (handler.failed || handler.bytes != set.inflatedBytes)
        state.SkipWithError("items lost or damaged");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.inflatedBytes));
    state.counters["packed_MiB"] = double(set.packedBytes) / (1 << 20);
    state.counters["items"] = double(set.paths.size());
}
// Much of the work happens off this thread, so wall time is used instead of the thread's own CPU
// time.
BENCHMARK(BM_StreamerInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker alone, one job per item: what the thread hand-over costs.
void BM_WorkerInflate(benchmark::State& state)
{
    const SStreamSet& set = GetStreamSet();
    CStreamDecompressor worker;
    std::vector<uint8_t> out(kItemBytes);
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (const std::string& packed : set.packed)
        {
            // Each item is a stream of its own: begin, submit, wait until idle, fetch the result,
            // end. The output buffer holds a full inflated item, so one job can take the whole
            // input.
            worker.BeginStream();
            SDecompressJob job;
            job.nextInput = reinterpret_cast<const uint8_t*>(packed.data());
            job.inputLeft = static_cast<uint32_t>(packed.size());
            job.nextOutput = out.data();
            job.outputLeft = static_cast<uint32_t>(out.size());
            worker.Submit(job);
            while (worker.IsBusy())
                NPlatform::SleepEx(0, true);
            worker.GetResult(job);
            worker.EndStream();
            // GetResult has updated the job, so the buffer size less the space left is what was
            // written; with nothing left that is the full 2 MiB.
            bytes += out.size() - job.outputLeft;
        }
    }
    // Unlike the handler's counts above, this sum runs over all iterations.
    if (bytes != state.iterations() * set.inflatedBytes)
        state.SkipWithError("short output");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.inflatedBytes));
}
BENCHMARK(BM_WorkerInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawZlibInflate(benchmark::State& state)
{
    const SStreamSet& set = GetStreamSet();
    std::vector<Bytef> out(kItemBytes);
    for (auto _ : state)
    {
        for (const std::string& packed : set.packed)
        {
            // uncompress reads this as the buffer's capacity and overwrites it with the length
            // produced, so it is set again for each item.
            uLongf size = static_cast<uLongf>(out.size());
            uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size()));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.inflatedBytes));
    state.counters["packed_MiB"] = double(set.packedBytes) / (1 << 20);
}
BENCHMARK(BM_RawZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
