// Sending on prepared handles against parsing the names on every send, and
// the cost of an event posted for the end-of-frame pass.
#include "Base/EventSystem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class CCountingHandler : public NEvent::CEventHandler
{
public:
    void HandleEvent(CEventChannel*, void* data) override
    {
        // DoNotOptimize keeps the count from being optimized away, so each call does a little real
        // work.
        benchmark::DoNotOptimize(m_count += data != nullptr);
    }

private:
    int m_count = 0;
};

struct SEventBenchWorld
{
    // The vector gets its full size here and never grows, so the handler addresses given to
    // Subscribe stay valid. The instance is set before the handle is parsed and subscribed to.
    explicit SEventBenchWorld(int handlerCount) : handlers(static_cast<size_t>(handlerCount))
    {
        CEventSystem::SetInstance(&system);
        handle.Parse("player.shot");
        for (CCountingHandler& handler : handlers)
            handle.Subscribe(&handler);
    }
    // Clears the handlers while the handle and the system still exist; left to the members' own
    // order, the handle would go first.
    ~SEventBenchWorld()
    {
        handle.Parse("");
        handlers.clear();
    }
    CEventSystem system;
    std::vector<CCountingHandler> handlers;
    CSendEvent handle;
};

void BM_SendPrepared(benchmark::State& state)
{
    SEventBenchWorld world(static_cast<int>(state.range(0)));
    int data = 0;
    for (auto _ : state)
        world.handle.Send(&data);
    // An item is one send, whatever the number of handlers, so the 16-handler rate includes the
    // work of all of them.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendPrepared)->Arg(1)->Arg(16);

void BM_SendMsgByName(benchmark::State& state)
{
    SEventBenchWorld world(static_cast<int>(state.range(0)));
    int data = 0;
    for (auto _ : state)
        CSendEvent::SendMsg("Player.Shot", "", &data);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMsgByName)->Arg(1)->Arg(16);

void BM_PostAndDrain(benchmark::State& state)
{
    SEventBenchWorld world(1);
    int data = 0;
    for (auto _ : state)
    {
        // The posts are drained in batches of 64, so the time per item is one post plus its share
        // of the pass. data outlives the loop, as the queued events carry its address.
        for (int i = 0; i < 64; ++i)
            world.handle.Post(&data);
        world.system.DispatchQueued();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_PostAndDrain);

void BM_DeferredRelease(benchmark::State& state)
{
    // No handlers are needed: the cost measured is that of copying a handle and releasing it. The
    // mode is set before the copy leaves its scope, so its destructor runs in deferred mode.
    SEventBenchWorld world(0);
    for (auto _ : state)
    {
        for (int i = 0; i < 64; ++i)
        {
            CSendEvent copy(world.handle);
            copy.SetReleaseMode(CSendEvent::RELEASE_DEFERRED);
        }
        world.system.DispatchQueued();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DeferredRelease);
} // namespace
