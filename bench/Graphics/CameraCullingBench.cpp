// Box culling against the camera: the split-normal test (one six-term dot
// product per plane) against the textbook test of all eight corners against
// every plane, over the same 100,000 boxes, in the same run.
#include "Graphics/Camera.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
// Holds the camera and the boxes that both culling tests run over, built once on first use from a
// fixed seed. The camera is updated after its position, aspect and far plane are set, because the
// tests work from the planes it derives. Each benchmark counts the visible boxes, and the count is
// handed to DoNotOptimize so that the tests cannot be dropped as unused.
struct SCullingBoxes
{
    SCullingBoxes()
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0, 2, 0));
        camera.SetWorld(world);
        camera.aspect = 16.0f / 9.0f;
        camera.farPlane = 2000.0f;
        camera.Update();
        uint32_t state = 12345;
        auto next = [&state] {
            state = NPlatform::NextRandState(state);
            // Fifteen bits of the state scaled to the range 0 to 1, both ends included.
            return float((state >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < 100000; ++i)
        {
            const float x = next() * 3000.0f - 1500.0f, y = next() * 60.0f, z = next() * 3000.0f - 1500.0f;
            const float size = 0.5f + next() * 10.0f;
            // Minimum corner first, then the maximum; the corner test below relies on this order.
            boxes.push_back({x, y, z, x + size, y + size, z + size});
        }
    }
    NGraphicsEngine::CCamera camera;
    std::vector<std::array<float, 6>> boxes;
};

const SCullingBoxes& Boxes()
{
    static const SCullingBoxes boxes;
    return boxes;
}

// Visible unless all eight corners lie outside one plane (the near plane
// skipped, as IsAABBVisible does).
bool EightCornerTest(const NGraphicsEngine::CCamera& camera, const std::array<float, 6>& box)
{
    for (int plane : {NGraphicsEngine::CCamera::E_LEFT, NGraphicsEngine::CCamera::E_RIGHT,
                      NGraphicsEngine::CCamera::E_TOP, NGraphicsEngine::CCamera::E_BOTTOM,
                      NGraphicsEngine::CCamera::E_FAR})
    {
        const CVector4f& p = camera.planes[plane];
        int outside = 0;
        for (int corner = 0; corner < 8; ++corner)
        {
            // The three bits of the corner number pick minimum or maximum per axis: corner 5 has
            // bits 1 and 4 set, so it takes maximum x, minimum y and maximum z.
            const float x = box[(corner & 1) ? 3 : 0], y = box[(corner & 2) ? 4 : 1],
                        z = box[(corner & 4) ? 5 : 2];
            // The plane normals point out of the view, so a positive sum means outside; a corner
            // exactly on the plane counts as inside.
            outside += p.x * x + p.y * y + p.z * z + p.w > 0.0f ? 1 : 0;
        }
        // One plane must reject all eight corners. A box whose corners are outside different
        // planes stays visible, even if none of it is in view.
        if (outside == 8)
            return false;
    }
    return true;
}

void BM_IsAABBVisible(benchmark::State& state)
{
    const SCullingBoxes& data = Boxes();
    for (auto _ : state)
    {
        int visible = 0;
        for (const auto& box : data.boxes)
            visible += data.camera.IsAABBVisible(box.data()) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(data.boxes.size()));
}
BENCHMARK(BM_IsAABBVisible);

void BM_EightCornerReference(benchmark::State& state)
{
    const SCullingBoxes& data = Boxes();
    for (auto _ : state)
    {
        int visible = 0;
        for (const auto& box : data.boxes)
            visible += EightCornerTest(data.camera, box) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(data.boxes.size()));
}
BENCHMARK(BM_EightCornerReference);
} // namespace
