// Static decal fitting over a block of 10,000 triangles against a loop that
// only reads each triangle's three positions, in the same run: the ratio is
// what the facing test, the clipping and the vertex building cost on top of
// walking the block.
#include "../BenchRatio.h"
#include "Base/Matrix.h"
#include "Base/VertexPacking.h"
#include "Graphics/DecalUtils.h"

#include <cstring>
#include <vector>

using namespace NGraphicsEngine;

namespace
{
constexpr int kTriangles = 10000;

// A 100 x 50 grid of quads in the xy plane facing +z, 4 m across; the
// decal box covers its middle metre.
struct SDecalBenchBlock
{
    SDecalBenchBlock()
    {
        constexpr int columns = 100, rows = 50;
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x)
            {
                const float vertex[4] = {4.0f * float(x) / columns - 2.0f, 2.0f * float(y) / rows - 1.0f,
                                         0.0f, PackNormalToFloat(0.0f, 0.0f, 1.0f)};
                vertices.insert(vertices.end(), vertex, vertex + 4);
            }
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
            {
                const uint16_t a = uint16_t(y * (columns + 1) + x);
                const uint16_t b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + columns + 1);
                const uint16_t d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        source.positions = reinterpret_cast<const uint8_t*>(vertices.data());
        source.positionStride = 16;
        source.normals = source.positions + 12;
        source.normalStride = 16;
        source.indices = indices.data();
        source.vertexCount = uint32_t(vertices.size() / 4);
        source.indexCount = uint32_t(indices.size());
        box.axisA = CVector3f(0, 0, 1);
        box.axisB = CVector3f(1, 0, 0);
        box.width = box.height = 1.0f;
        box.frontDepth = box.backDepth = 0.2f;
    }
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    SDecalBlockSource source;
    SDecalBox box;
};

void BM_FitStaticDecal(benchmark::State& state)
{
    const SDecalBenchBlock block;
    std::vector<SStaticDecalVertex> vertices(SDecalProjector::kMaxIndices);
    SDecalProjector projector;
    for (auto _ : state)
    {
        TDecalOutput<SStaticDecalVertex> output{vertices.data(), uint32_t(vertices.size()), 0};
        benchmark::DoNotOptimize(
            FitStaticDecal(projector, CMatrix4f(), block.box, block.source, nullptr, output));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_FitStaticDecal);

void BM_ReadTrianglePositions(benchmark::State& state)
{
    const SDecalBenchBlock block;
    const SDecalBlockSource& source = block.source;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (uint32_t i = 0; i + 3 <= source.indexCount; i += 3)
            for (uint32_t k = 0; k < 3; ++k)
            {
                float p[3];
                std::memcpy(p, source.positions + size_t(source.indices[i + k]) * source.positionStride, 12);
                sum += p[0] + p[1] + p[2];
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_ReadTrianglePositions);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_FitStaticDecal", "BM_ReadTrianglePositions"}});
}
