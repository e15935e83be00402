// The climate zones against the plainest alternatives: a zone look-up in one
// byte per texel, and one memcpy of the atlas bytes.
#include "Base/PathManager.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/Texture.h"
#include "System/Landscape/ClimateZone.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Over a world 32768 units wide, 1024 texels give 32 units per texel.
constexpr int kMapSide = 1024;

std::vector<uint32_t> BenchZoneTexels()
{
    std::vector<uint32_t> texels(size_t(kMapSide) * kMapSide);
    // A multiplicative hash scatters zones 0 to 7 so that neighbouring texels rarely follow a
    // simple pattern. The zone sits in bits 16 to 18: for i = 1 the product shifted by 28 is 9,
    // and 9 & 7 = 1 gives 0x10000.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint32_t(((i * 2654435761u) >> 28) & 7) << 16;
    return texels;
}

std::vector<CVector3f> BenchPositions()
{
    std::vector<CVector3f> positions;
    // A fixed sequence, so both look-ups visit the same points in the same order. Coordinates run
    // from -16384 to 16383; i = 1 gives x = 7919 - 16384 = -8465 and z = 6425 - 16384 = -9959. The
    // largest product, 4095 * 104729, still fits an int.
    for (int i = 0; i < 4096; ++i)
        positions.emplace_back(float((i * 7919) % 32768) - 16384.0f, 0.0f,
                               float((i * 104729) % 32768) - 16384.0f);
    return positions;
}

void ClimateZoneLookup(benchmark::State& state)
{
    CClimateZone climate;
    const std::vector<uint32_t> texels = BenchZoneTexels();
    climate.GetClimateMap().PackWords(texels.data(), kMapSide, kMapSide, kMapSide);
    const std::vector<CVector3f> positions = BenchPositions();
    for (auto _ : state)
    {
        int sum = 0;
        for (const CVector3f& p : positions)
            sum += climate.GetClimateZone(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}
BENCHMARK(ClimateZoneLookup);

// Reference: one byte per texel, the same index arithmetic.
void PlainByteLookup(benchmark::State& state)
{
    const std::vector<uint32_t> texels = BenchZoneTexels();
    std::vector<uint8_t> bytes(texels.size());
    for (size_t i = 0; i < texels.size(); ++i)
        bytes[i] = uint8_t((texels[i] >> 16) & 7);
    const std::vector<CVector3f> positions = BenchPositions();
    const float scale = float(kMapSide) / 32768.0f;
    for (auto _ : state)
    {
        int sum = 0;
        for (const CVector3f& p : positions)
        {
            // Moves the origin to the map's corner, scales by 1/32 and clamps to 0..1023, so
            // points outside take the edge texel. For x = -8465, 7919 / 32 = 247.5 gives column
            // 247; z = -9959 gives row 200, and the index is 200 * 1024 + 247 = 205047.
            const int x = std::min(kMapSide - 1, std::max(0, int((p.x + 16384.0f) * scale)));
            const int z = std::min(kMapSide - 1, std::max(0, int((p.z + 16384.0f) * scale)));
            sum += bytes[size_t(z) * kMapSide + size_t(x)];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}
BENCHMARK(PlainByteLookup);

// An atlas texture held in plain memory, with one byte vector per level. Lock hands out the
// level's own storage, so writes land there directly and Unlock has nothing to copy back.
class CBenchTexture final : public NGraphicsEngine::CTextureBase
{
public:
    CBenchTexture(const CClimateZone::SAtlasLayout& layout) : m_layout(layout)
    {
        for (uint32_t level = 0; level < layout.levels; ++level)
            levels.emplace_back(CClimateZone::GetLevelSize(layout, level));
    }
    uint32_t GetWidth(uint32_t level) const override { return m_layout.width >> level; }
    uint32_t GetHeight(uint32_t level) const override { return m_layout.height >> level; }
    uint32_t GetMemorySize() const override { return 0; }
    void* Lock(uint32_t level, int32_t& pitch) override
    {
        pitch = 0;
        return levels[level].data();
    }
    void Unlock(uint32_t) override {}
    bool Reload() override { return false; }
    std::string GetName() const override { return "bench"; }
    bool WriteToStream(NLibrary::CStream&) const override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }
    bool ReportMemory(std::vector<NGraphicsEngine::SMemoryRecord>&, uint32_t) const override { return false; }
    std::vector<std::vector<uint8_t>> levels;

private:
    CClimateZone::SAtlasLayout m_layout;
};

// Replaces the creation of the atlas texture so that the copy can be measured without a graphics
// device. Each call returns a new texture sized from the layout.
class CBenchClimateZone final : public CClimateZone
{
protected:
    TexturePtr CreateAtlasTexture(const SAtlasLayout& layout, const std::string&) override
    {
        return std::make_shared<CBenchTexture>(layout);
    }
};

uint32_t BenchSecondChunkSize()
{
    const CClimateZone::SAtlasLayout& layout = CClimateZone::GetAtlasLayout(0);
    // The first chunk brings kChunkSize - 128 bytes of level 0; the second holds the rest of that
    // level and the levels after it except the last. With four levels the loop adds levels 1 and
    // 2. The subtraction is unsigned, so level 0 must be at least as large as the part taken off.
    uint32_t size = CClimateZone::GetLevelSize(layout, 0) - (CClimateZone::kChunkSize - 128);
    for (uint32_t level = 1; level + 1 < layout.levels; ++level)
        size += CClimateZone::GetLevelSize(layout, level);
    return size;
}

// The diffuse atlas's two chunks into a fresh texture.
void TwoChunkAtlasCopy(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tervok-climate-bench";
    std::filesystem::create_directories(folder / "climate" / "zone_0");
    {
        std::ofstream file(folder / "climate" / "zone_0" / "diffuseatlas_0_DIF.dds", std::ios::binary);
        // One byte more than a chunk, so the file on disk cannot fit into a single one. Its
        // contents do not matter here: the bytes passed to ResourceCreated come from head and
        // tail.
        const std::string bytes(CClimateZone::kChunkSize + 1, '\0');
        file.write(bytes.data(), std::streamsize(bytes.size()));
    }
    CPathManager paths;
    paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "/");
    CPathManager::SetInstance(&paths);
    const std::vector<uint8_t> head(CClimateZone::kChunkSize, 1);
    const std::vector<uint8_t> tail(BenchSecondChunkSize(), 2);
    CBenchClimateZone climate;
    for (auto _ : state)
    {
        // Clearing the queues and requesting the zone are left out of the time. The request is
        // made again for each iteration, and the benchmark then delivers both chunks itself, first
        // 0a and then 0b.
        state.PauseTiming();
        CResourceStreamer::GetInstance()->ClearQueues();
        climate.RequestZone(0);
        state.ResumeTiming();
        climate.ResourceCreated("0a", head.data(), uint32_t(head.size()));
        climate.ResourceCreated("0b", tail.data(), uint32_t(tail.size()));
    }
    CResourceStreamer::GetInstance()->ClearQueues();
    CResourceStreamer::GetInstance()->Update();
    // The path manager is a local object, so the global pointer to it is reset before it goes out
    // of scope. The queues are emptied before that and before the folder is deleted.
    CPathManager::SetInstance(nullptr);
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(head.size() + tail.size()));
}
BENCHMARK(TwoChunkAtlasCopy)->Unit(benchmark::kMillisecond);

// Reference: the same bytes in one memcpy into one buffer.
void PlainAtlasMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t> head(CClimateZone::kChunkSize, 1);
    const std::vector<uint8_t> tail(BenchSecondChunkSize(), 2);
    for (auto _ : state)
    {
        // The buffer is allocated and zero filled inside the timed loop, so the figure covers that
        // as well as copying the two pieces back to back.
        std::vector<uint8_t> target(head.size() + tail.size());
        std::memcpy(target.data(), head.data(), head.size());
        std::memcpy(target.data() + head.size(), tail.data(), tail.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(head.size() + tail.size()));
}
BENCHMARK(PlainAtlasMemcpy)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
