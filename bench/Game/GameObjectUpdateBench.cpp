// One frame of the world's update list over 10,000 objects in trees of depth
// three, beside a plain loop calling the same virtual Update on a flat vector;
// and 1,000 mixed-priority insertions beside std::multimap::insert.
#include "Base/MemoryManager.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/GameWorldObjectManager.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <map>
#include <memory>
#include <vector>

namespace
{
// Must stay a multiple of four, because SWorldTrees builds kObjectCount / 4 trees of four objects.
// 10,000 gives 2,500 whole trees, while a remainder would be dropped yet still counted in the
// items processed.
constexpr int kObjectCount = 10000;
constexpr int kInsertCount = 1000;

class CBenchObject : public CGameObject
{
public:
    bool Update(float dt) override
    {
        m_time += dt;
        return true;
    }
    // Stays 0 unless SetPriority is called, which only BM_UpdateListInsertion does, and there
    // before the object is given to a manager.
    int32_t GetUpdatePriority() const override { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }

private:
    float m_time = 0.0f;
    int32_t m_priority = 0;
};

std::shared_ptr<CBenchObject> MakeBenchObject()
{
    // The first cast finds CGameObject by run-time type. From there a static cast down is enough,
    // since this creator is instantiated for CBenchObject. If the first cast gives null, null is
    // returned.
    CGameObjectCreator<CBenchObject> creator;
    return std::static_pointer_cast<CBenchObject>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
}

// Roots with two children, each with one child of its own: four objects a tree.
struct SWorldTrees
{
    // Declared before the manager, so it is destroyed after it and the roots still exist while the
    // manager goes away.
    std::vector<std::shared_ptr<CBenchObject>> roots;
    CGameWorldObjectManager manager;

    SWorldTrees()
    {
        for (int i = 0; i < kObjectCount / 4; ++i)
        {
            auto root = MakeBenchObject();
            for (int c = 0; c < 2; ++c)
            {
                auto child = MakeBenchObject();
                CGameObject::AddChild(*child, MakeBenchObject());
                CGameObject::AddChild(*root, child);
            }
            roots.push_back(root);
            // Only the root goes on the update list; its three descendants are linked through
            // AddChild and are never added themselves.
            manager.AddToUpdateList(root);
        }
        // One frame is run here so that whatever the first update after 2,500 adds has to do is
        // finished before a benchmark starts its clock.
        manager.UpdateAllGameObjects(0.016f);
    }
};

void BM_UpdateAllGameObjects(benchmark::State& state)
{
    SWorldTrees world;
    CMemoryManager& heap = CMemoryManager::GetInstance();
    uint64_t allocations = 0;
    uint64_t frames = 0;
    for (auto _ : state)
    {
        // Read afresh around each update, so the allocations made while building the world are not
        // counted.
        const uint32_t before = heap.GetAllocationsMade();
        world.manager.UpdateAllGameObjects(0.016f);
        allocations += heap.GetAllocationsMade() - before;
        ++frames;
    }
    state.counters["allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0.0;
    // Counts the objects in the trees, not the list entries, so items per second compares directly
    // with the flat loop.
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_UpdateAllGameObjects);

void BM_FlatVirtualUpdate(benchmark::State& state)
{
    std::vector<std::shared_ptr<CGameObject>> objects;
    for (int i = 0; i < kObjectCount; ++i)
        objects.push_back(MakeBenchObject());
    for (auto _ : state)
    {
        bool any = false;
        // Update stands on the left of || on purpose. With the operands swapped, the first true
        // result would short-circuit the rest and only one object would be updated.
        for (const auto& object : objects)
            any = object->Update(0.016f) || any;
        benchmark::DoNotOptimize(any);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(BM_FlatVirtualUpdate);

int32_t BenchPriority(int i)
{
    // Mixes negative, zero and positive priorities with duplicates: 0 occurs three times and 10
    // twice. Index 9 wraps to entry 1 and gives -15. The 1,000 insertions go through the table 125
    // times, so 375 of them share priority 0. The index must not be negative.
    static const int32_t priorities[] = {0, -15, 10, -11, 0, -10, 10, 0};
    return priorities[i % 8];
}

void BM_UpdateListInsertion(benchmark::State& state)
{
    std::vector<std::shared_ptr<CBenchObject>> objects;
    for (int i = 0; i < kInsertCount; ++i)
    {
        objects.push_back(MakeBenchObject());
        objects.back()->SetPriority(BenchPriority(i));
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto manager = std::make_unique<CGameWorldObjectManager>();
        for (const auto& object : objects)
        {
            // The same objects are used with a new manager on each pass, so the mark left by the
            // previous manager is cleared before they are added again.
            object->ClearFlags(CGameObject::kFlagInUpdateList);
            manager->AddToUpdateList(object);
        }
        state.ResumeTiming();
        // The clock runs only for this call, the first update after the adds; building the
        // manager, adding to it and destroying it all happen while timing is paused.
        manager->UpdateAllGameObjects(0.016f);
        benchmark::DoNotOptimize(manager.get());
        state.PauseTiming();
        manager.reset();
        // Each pause is paired with a resume, so the clock is running again when the loop tests
        // for another pass.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInsertCount);
}
BENCHMARK(BM_UpdateListInsertion);

void BM_MultimapInsertion(benchmark::State& state)
{
    std::vector<std::shared_ptr<CBenchObject>> objects;
    for (int i = 0; i < kInsertCount; ++i)
        objects.push_back(MakeBenchObject());
    for (auto _ : state)
    {
        // Built and destroyed inside the timed pass, so the cost includes freeing the nodes. Equal
        // priorities are all kept, in insertion order.
        std::multimap<int32_t, std::weak_ptr<CGameObject>> list;
        for (int i = 0; i < kInsertCount; ++i)
            list.insert({BenchPriority(i), objects[size_t(i)]});
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInsertCount);
}
BENCHMARK(BM_MultimapInsertion);

} // namespace

int main(int argc, char** argv)
{
    // These strings are the names BENCHMARK registers, so renaming a benchmark function needs the
    // same change here.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_UpdateAllGameObjects", "BM_FlatVirtualUpdate"},
                                  {"BM_UpdateListInsertion", "BM_MultimapInsertion"}});
}
