// 100 boxes falling onto one fixed body whose list holds 256 slabs, stepped
// through the physics system. Every slab carries a word of its own (layer
// 18, which meets the boxes' layer 0, so the bodies move alike) beside the
// same list whose slabs carry none: the child test then reads only the
// body's word. The ratio is the price of the per-child words.
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kSlabsPerSide = 16; // 256 children
constexpr int kBoxCount = 100;
constexpr int kStepsPerRun = 120; // the boxes land and settle
constexpr float kStep = 1.0f / 60.0f;

NPlatform::SPhysicsTransform PlacedAt(float x, float y, float z)
{
    NPlatform::SPhysicsTransform t;
    t.SetPosition({x, y, z});
    return t;
}

struct SListScene
{
    CPhysicsSystem system;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;

    explicit SListScene(bool childWords)
    {
        const uint32_t slabWord = childWords ? hkpCustomGroupFilter::CalcFilterInfo(18) : 0u;
        const auto slab = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.25f, 0.5f});
        std::vector<NPlatform::CPhysicsShape::SListChild> children;
        for (int i = 0; i < kSlabsPerSide * kSlabsPerSide; ++i)
            children.push_back(
                {slab, PlacedAt(float(i % kSlabsPerSide) - 8.0f, 0.0f, float(i / kSlabsPerSide) - 8.0f),
                 slabWord});
        auto ground =
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateList(children), 0.0f,
                                            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
        ground->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(18));
        Add(ground);
        const auto box = NPlatform::CPhysicsShape::CreateBox({0.3f, 0.3f, 0.3f});
        for (int i = 0; i < kBoxCount; ++i)
            Add(NPlatform::CPhysicsBody::Create(
                box, 1.0f,
                PlacedAt(float(i % 10) * 1.4f - 6.3f, 1.0f + float(i % 3), float(i / 10) * 1.4f - 6.3f),
                NPlatform::EMotionType::Dynamic));
    }

    void Add(std::shared_ptr<NPlatform::CPhysicsBody> body)
    {
        system.GetWorld().Add(body);
        bodies.push_back(std::move(body));
    }
};

void RunListScene(benchmark::State& state, bool childWords)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<SListScene>(childWords);
        state.ResumeTiming();
        for (int step = 0; step < kStepsPerRun; ++step)
        {
            scene->system.KickStep(kStep);
            scene->system.WaitForStep();
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStepsPerRun);
}

void BM_ListChildOwnWords(benchmark::State& state) { RunListScene(state, true); }
BENCHMARK(BM_ListChildOwnWords)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListRootWordOnly(benchmark::State& state) { RunListScene(state, false); }
BENCHMARK(BM_ListRootWordOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_ListChildOwnWords/iterations:5", "BM_ListRootWordOnly/iterations:5"}});
}
