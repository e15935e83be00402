// A hunt's worth of statistics records: 1,000 shots queued one by one and
// handed over as the heartbeat's compact text, against the same writer over
// an array built beforehand (the least the hand-over can cost).
#include "Online/QuilmJson.h"
#include "Online/QuilmSession.h"

#include <json/writer.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr int kRecords = 1000;

void QueueShots(CQuilmSession& session)
{
    for (int i = 0; i < kRecords; ++i)
        session.AddEventShot(i, 200, -i, 0, 0, 1000, 1, 2, 11, 12, 13, 5000 + i, i);
}

void BM_QueueAndHandOver(benchmark::State& state)
{
    CQuilmSession session;
    for (auto _ : state)
    {
        QueueShots(session);
        // The heartbeat keeps a copy for a failed transfer and sends the text.
        const Json::Value kept = session.CopyEvents();
        std::string text = NQuilm::CompactText(kept);
        session.TakeEvents();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QueueAndHandOver)->Unit(benchmark::kMicrosecond);

void BM_FastWriterOnPrebuiltArray(benchmark::State& state)
{
    CQuilmSession session;
    QueueShots(session);
    const Json::Value events = session.TakeEvents();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
#pragma GCC diagnostic pop
    for (auto _ : state)
    {
        std::string text = writer.write(events);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FastWriterOnPrebuiltArray)->Unit(benchmark::kMicrosecond);
} // namespace
