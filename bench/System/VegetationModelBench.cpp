// Drawing placed trees: the vegetation model's whole submission (level of
// detail, fade, bending, ground light) against the bare instance submission
// of the same instances.
#include "bench/BenchRatio.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "System/Landscape/VegetationModel.h"
#include "System/Landscape/VegetationSet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Compares the full submission of 10,000 placed trees with submitting only their model instances.
// A forest built once holds one vegetation type and the trees made from it, and both benchmarks
// walk that same list in the same order. Each counts a tree as an item, and main pairs them so
// that the ratio shows what the vegetation layer adds.
constexpr int kModelCount = 10000;

struct SBenchForest
{
    SBenchForest()
    {
        auto model = std::make_shared<NModelSystem::CMeshModel>();
        const float lo[3] = {-1.5f, 0.0f, -1.5f}, hi[3] = {1.5f, 6.0f, 1.5f};
        for (int i = 0; i < 3; ++i)
        {
            model->boundsMin[i] = lo[i];
            model->boundsMax[i] = hi[i];
        }
        model->radius = 6.0f;
        CPropertyContainer types;
        CPropertyContainer& entry = types.CreateChild(CPropertyContainer::MakeKey("vegetation_types"))
                                        .CreateChild(CPropertyContainer::MakeKey("tree"));
        entry.SetString(CPropertyContainer::MakeKey("name"), "tree");
        set.ReadVegetationTypes(types);
        // Set before the trees are created, since Create is handed the set; the single type is
        // entry 0.
        set.GetTypes()[0].model = std::make_unique<NModelSystem::CModelInstance>(model);
        models.resize(kModelCount);
        for (int i = 0; i < kModelCount; ++i)
        {
            models[size_t(i)] = std::make_unique<CVegetationModel>();
            // A grid of 100 by 100 at 3 m spacing: tree 250 stands at x = 150, z = 6. The last
            // argument differs from tree to tree.
            models[size_t(i)]->Create(set, CVector3f(float(i % 100) * 3.0f, 0.0f, float(i / 100) * 3.0f), 0,
                                      float(i) * 0.1f);
        }
    }

    // Declared ahead of the models so that it is destroyed after them.
    CVegetationSet set;
    std::vector<std::unique_ptr<CVegetationModel>> models;
};

SBenchForest& Forest()
{
    static SBenchForest forest;
    return forest;
}

void VegetationModelSubmit(benchmark::State& state)
{
    SBenchForest& forest = Forest();
    // Near the middle of the grid, which spans 0 to 297 m, so tree distances run from almost
    // nothing to about 210 m.
    const CVector3f camera(150.0f, 2.0f, 150.0f);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    float time = 0.0f;
    for (auto _ : state)
    {
        // Advances once per pass, so the trees in a pass share one time and successive passes do
        // not repeat it.
        time += 0.016f;
        for (const auto& model : forest.models)
            model->Submit(box, camera, nullptr, nullptr, 0.5f, time, false);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kModelCount);
}
BENCHMARK(VegetationModelSubmit)->Unit(benchmark::kMillisecond);

// Reference: only the instances' own submission.
void ModelInstanceSubmit(benchmark::State& state)
{
    // Uses the forest of the benchmark above, so the submitted instances are the very same.
    SBenchForest& forest = Forest();
    for (auto _ : state)
        for (const auto& model : forest.models)
            model->GetInstance()->Submit(nullptr, nullptr, false, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kModelCount);
}
BENCHMARK(ModelInstanceSubmit)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"VegetationModelSubmit", "ModelInstanceSubmit"}});
}
