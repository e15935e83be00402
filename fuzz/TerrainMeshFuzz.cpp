// Terrain mesh nodes as the render patches build them: a global node (with
// its heights) and a streamed one, each also under a parent built from the
// same bytes. Whatever the bits, every index names a vertex, every vertex
// lies on the 65 x 65 grid and the box holds its heights.
#include "FuzzSupport/FuzzSupport.h"

#include "Base/Stream.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainRenderBlock.h"

#include <cstdint>

namespace
{
void CheckBlock(const NGraphicsEngine::CTerrainRenderBlock& block)
{
    const auto& vertices = block.GetVertices();
    FUZZ_CHECK(!vertices.empty());
    for (const NTerrainRender::STerrainVertex& v : vertices)
        FUZZ_CHECK(v.x <= 64 && v.z <= 64 && v.height <= 32767 && v.parentHeight <= 32767);
    for (uint16_t index : block.GetIndices())
        FUZZ_CHECK(index < vertices.size());
    FUZZ_CHECK(block.GetBoxMin()[1] <= block.GetBoxMax()[1]);
}

void BuildPair(const STerrainMeshData& node, int level)
{
    const float size = float(1 << level);
    const float parentMin[3] = {0.0f, 0.0f, 0.0f};
    const float parentMax[3] = {2.0f * size, 0.0f, 2.0f * size};
    const float childMin[3] = {size, 0.0f, 0.0f};
    const float childMax[3] = {2.0f * size, 0.0f, size};
    const auto height = [](float x, float z, uint32_t vertex) {
        return float((vertex * 37u) % 2300u) + 0.001f * (x + z);
    };
    NGraphicsEngine::CTerrainRenderBlock parent;
    parent.Init(parentMin, parentMax, level + 1, nullptr, node, nullptr, height);
    CheckBlock(parent);
    NGraphicsEngine::CTerrainRenderBlock child;
    child.Init(childMin, childMax, level, &parent, node, &node, height);
    CheckBlock(child);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    {
        NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.low");
        STerrainMeshDataLow low;
        low.Read(stream);
        BuildPair(low, 10);
    }
    {
        NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.hi");
        STerrainMeshDataHi hi;
        hi.Read(stream);
        BuildPair(hi, 7);
    }
    return 0;
}
