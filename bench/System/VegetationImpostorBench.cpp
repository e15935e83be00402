// Rebuilding a 128 m impostor cell (the 32 x 32 placement walk and its card
// buffers) and a 512 m fin cell against the plain cost of the terrain
// queries they make, in a loop over the same ground.
#include "Base/PathManager.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/TerrainRenderBlockForestFin.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationPatchPS.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "VegetationBenchWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
using NVegetationBench::K;

// The meadow with impostor cards for its tree.
struct SImpostorBenchWorld : NVegetationBench::SMeadowWorld
{
    SImpostorBenchWorld()
    {
        sets.GetSet(0)->GetTypes()[0].billboard = 0;
        WriteImpostorFile();
    }

    // The impostor file in a folder of its own, read with texture names
    // only: what the cells need to place cards.
    void WriteImpostorFile()
    {
        folder = std::filesystem::temp_directory_path() / "tervok-impostor-bench";
        std::filesystem::create_directories(folder / "climate" / "common");
        CPropertyContainer root;
        root.SetString(K("TopTexture"), "top.dds");
        root.SetString(K("TrunkTexture"), "trunk.dds");
        root.SetString(K("TrunkNormalMap"), "normal.dds");
        for (const char* list : {"tree_top_impostors", "tree_trunk_impostors"})
        {
            CPropertyContainer& entry = root.CreateChild(K(list)).CreateChild(K("tree"));
            entry.SetInt(K("id"), 0);
            entry.SetVec2(K("center"), CVector2f(1.5f, 2.0f));
            entry.SetVec4(K("first_impostor_frame"), CVector4f(0.0f, 0.0f, 1.0f, 1.0f));
        }
        using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
        NPropertyFileText::SaveReplacing((folder / "climate" / "common" / "TreeImpostors.bin").string(),
                                         [&root](NLibrary::CStream& stream) {
                                             return CFile::WriteBinaryContainer(stream, root);
                                         });
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "/");
        CPathManager::SetInstance(&paths);
        CPropertyContainer settings;
        settings.SetString(K("UseMode"), "OnlyTextureNames");
        textures.InitializeSystem(&settings);
        NGraphicsEngine::CTextureManager::SetInstance(&textures);
        ReadTreeImpostors();
        NGraphicsEngine::CreateTreeImpostorTypes(false);
    }

    std::filesystem::path folder;
    CPathManager paths;
    NGraphicsEngine::CTextureManager textures;
};

SImpostorBenchWorld& World()
{
    static SImpostorBenchWorld world;
    return world;
}

void RebuildImpostorCell(benchmark::State& state)
{
    World();
    CVegetationPatchPS cell;
    for (auto _ : state)
    {
        cell.Populate(129, 129, CVegetationPatchPS::kCandidates);
        benchmark::DoNotOptimize(cell.placed);
    }
    state.counters["cards"] = cell.placed;
}
BENCHMARK(RebuildImpostorCell)->Unit(benchmark::kMicrosecond);

// Reference: the walk's terrain queries alone, a material, height and
// normal for each of the 32 x 32 candidates.
void ImpostorCellTerrainQueries(benchmark::State& state)
{
    World();
    const float x0 = 129.0f * 128.0f - 16384.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(NVegetationBench::QueryTerrainGrid(x0, 32 * 32, 32, 4.0f));
}
BENCHMARK(ImpostorCellTerrainQueries)->Unit(benchmark::kMicrosecond);

void InitFinBlock(benchmark::State& state)
{
    World();
    NGraphicsEngine::CTerrainRenderBlockForestFin block;
    const CVector3f corner = GetPatchCellCorner(9, 32, 32);
    for (auto _ : state)
    {
        float minimum = 2200.0f, maximum = 0.0f;
        NGraphicsEngine::InitForestFin(block, corner, minimum, maximum);
        benchmark::DoNotOptimize(maximum);
    }
}
BENCHMARK(InitFinBlock);

// Reference: the 81 coarse heights a fin cell reads.
void FinCoarseHeights(benchmark::State& state)
{
    World();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c)
                sum += GetCoarseTerrainHeight(CVector3f(float(c) * 64.0f, 0.0f, float(r) * 64.0f));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(FinCoarseHeights);
} // namespace

BENCHMARK_MAIN();
