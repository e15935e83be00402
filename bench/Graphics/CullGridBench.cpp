// The static world's frustum culling: the cull grid walk (whole rectangles of
// cells rejected at once, then a box test per instance of the cells left)
// against the reference, a box test of every instance, over the same 60,000
// instances in 5,625 cells (75 x 75), in the same run.
#include "../BenchRatio.h"
#include "Base/Stream.h"
#include "Graphics/Camera.h"
#include "Graphics/ModelCollection.h"
#include "WorldWriter.h"
#include "platform/System/Random.h"

#include <array>
#include <vector>

namespace
{
// Times two ways of counting the instance boxes that one camera sees in one generated world.
// World() builds that world on first use and hands the same object to both benchmarks, so camera,
// boxes and grid are identical on both sides. The grid is written to bytes and read back into the
// collection, and CCountingWalk then descends it, while the reference loops over the flat box
// array. The names given to RunWithRatios in main must match the two registered benchmarks.
constexpr int kInstances = 60000;
constexpr float kWorldSize = 2960.0f; // 75 cells of 40

struct SGridWorld
{
    SGridWorld()
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(kWorldSize * 0.5f, 2, kWorldSize * 0.5f));
        camera.SetWorld(world);
        camera.aspect = 16.0f / 9.0f;
        // From the centre to an edge is 1480 along x or z, so a far plane of 1500 reaches just
        // past the world straight ahead, though not to its corners.
        camera.farPlane = 1500.0f;
        camera.Update();
        uint32_t state = 12345;
        auto next = [&state] {
            state = NPlatform::NextRandState(state);
            // Keeps bits 16 to 30, a value from 0 to 32767, so the result runs from 0 to 1 with
            // both ends possible.
            return float((state >> 16) & 0x7FFF) / 32767.0f;
        };
        std::vector<NModelTool::SGridPlacement> placements;
        for (int i = 0; i < kInstances; ++i)
        {
            const float x = next() * (kWorldSize - 1.0f), y = next() * 20.0f,
                        z = next() * (kWorldSize - 1.0f);
            // The last value is 0, 1 or 2: even a draw of exactly 1 gives 2.99, which truncates to
            // 2.
            placements.push_back({NModelTool::TranslationWords(x, y, z), 0, int(next() * 2.99f)});
            // Box i must belong to placement i, because the walk looks boxes up by the numbers in
            // the grid's indexList.
            boxes.push_back({x - 1, y - 1, z - 1, x + 1, y + 1, z + 1});
        }
        const float low[3] = {0, -10, 0};
        const float high[3] = {kWorldSize, 40, kWorldSize};
        const std::vector<uint8_t> bytes =
            NModelTool::WriteCullGrid(NModelTool::MakeCullGrid(low, high, 40, placements, {"a.rbm"}));
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "bench.cgd");
        ok = CModelCollection::Read(stream, collection);
    }
    NGraphicsEngine::CCamera camera;
    std::vector<std::array<float, 6>> boxes;
    CModelCollection collection;
    bool ok = false;
};

SGridWorld& World()
{
    static SGridWorld world;
    return world;
}

// The drawing walk's culling: rectangles against the camera, then each
// instance of every band of a visible cell.
class CCountingWalk final : public CCullGridCallback
{
public:
    explicit CCountingWalk(SGridWorld& world)
        : CCullGridCallback(world.collection.GetGrid(), world.collection), m_world(world)
    {
    }
    // A negative cell stands for a rectangle that can still be divided, so a visible one is split
    // and its parts come back here; zero or more is an index into the grid's cells.
    void Visit(int cell, const float box[6]) override
    {
        if (!m_world.camera.IsAABBVisible(box))
            return;
        if (cell < 0)
        {
            Split();
            return;
        }
        const SCullGridCell& c = m_grid.cells[size_t(cell)];
        // The three bands lie back to back in indexList: first 10 with counts 3, 2 and 1 gives end
        // 16, so entries 10 to 15 are tested.
        const int end = c.first + c.count[0] + c.count[1] + c.count[2];
        for (int at = c.first; at < end; ++at)
            visible +=
                m_world.camera.IsAABBVisible(m_world.boxes[m_grid.indexList[size_t(at)]].data()) ? 1 : 0;
    }
    int visible = 0;

private:
    SGridWorld& m_world;
};

void BM_CullGridWalk(benchmark::State& state)
{
    SGridWorld& world = World();
    // There is no return here: after SkipWithError the loop below runs no iterations.
    if (!world.ok)
        state.SkipWithError("grid not read");
    for (auto _ : state)
    {
        CCountingWalk walk(world);
        walk.WalkAll();
        benchmark::DoNotOptimize(walk.visible);
    }
    // Counts placed instances rather than box tests made, so the rate compares directly with the
    // reference.
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_CullGridWalk);

void BM_EveryInstanceReference(benchmark::State& state)
{
    SGridWorld& world = World();
    for (auto _ : state)
    {
        int visible = 0;
        for (const auto& box : world.boxes)
            visible += world.camera.IsAABBVisible(box.data()) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_EveryInstanceReference);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_CullGridWalk", "BM_EveryInstanceReference"}});
}
