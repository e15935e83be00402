// The texture cache's lookup (a binary search on the name's hash) against an
// unordered map of the names, over 10,000 textures; and a 1024 x 1024 DXT1
// load (header checks, level copies into a new device texture) against a
// plain copy of its bytes, in the same run.
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureImage.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderTypes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace NGraphicsEngine;

namespace
{
constexpr int kTextureCount = 10000;

// Each name carries i * 7919, so index 2 gives "texture_15838_dif.dds". The multiplier keeps all
// names distinct, and the largest product, 9999 * 7919 = 79,182,081, still fits an int.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < kTextureCount; ++i)
        names.push_back("texture_" + std::to_string(i * 7919) + "_dif.dds");
    return names;
}

void FindCached(benchmark::State& state)
{
    CTextureManager manager;
    const std::vector<std::string> names = Names();
    // Holds a strong reference to each texture for the whole run, so no cached texture dies
    // because its last owner went away.
    std::vector<std::shared_ptr<ITextureBase>> textures;
    for (const std::string& name : names)
    {
        textures.push_back(std::make_shared<CTexture>());
        manager.AddToCache(name, textures.back());
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.FindCached(names[i]));
        // Steps through the names in order and wraps from 9999 back to 0, so the lookups are
        // spread over all the entries instead of repeating one hot name.
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void UnorderedMapReference(benchmark::State& state)
{
    std::unordered_map<std::string, std::weak_ptr<ITextureBase>> map;
    const std::vector<std::string> names = Names();
    // The map holds weak pointers, so this vector must outlive the loop. Without it each texture
    // would die as soon as the next was made, and lock() would return null.
    std::vector<std::shared_ptr<ITextureBase>> textures;
    for (const std::string& name : names)
    {
        textures.push_back(std::make_shared<CTexture>());
        map[name] = textures.back();
    }
    size_t i = 0;
    for (auto _ : state)
    {
        auto found = map.find(names[i]);
        // Locks the weak pointer instead of stopping at the find, so the reference also pays for
        // producing a shared pointer.
        benchmark::DoNotOptimize(found != map.end() ? found->second.lock() : nullptr);
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// A 1024 x 1024 DXT1 file image with its 11 levels.
std::vector<uint8_t> DxtImage()
{
    // Owns the level bytes that pointers refers to, so it has to stay alive until WriteDds has
    // returned.
    std::vector<std::vector<uint8_t>> levels;
    std::vector<const uint8_t*> pointers;
    for (uint32_t level = 0; level < 11; ++level)
    {
        // Halves the edge per level: level 0 is 1024, level 3 is 128 and level 10 is 1, which is
        // why a full chain has 11 levels. The lower bound of 1 would matter from level 11 on,
        // where the shift gives 0.
        const uint32_t edge = std::max(1u, 1024u >> level);
        // Fills each level with its own byte value, such as 51 for level 3. The highest, 10 * 17 =
        // 170, fits a byte.
        levels.emplace_back(ImageLevelBytes(NPlatform::D3DFMT_DXT1, edge, edge), uint8_t(level * 17));
    }
    for (const std::vector<uint8_t>& level : levels)
        pointers.push_back(level.data());
    return WriteDds({1024, 1024, 11, NPlatform::D3DFMT_DXT1, false}, pointers);
}

// A graphics engine on the software rasteriser for the device textures.
struct SBenchGraphics
{
    SBenchGraphics()
    {
        // The member initialisers have already built cameras and engine when this body runs. The
        // environment, window size and camera instance are set here because InitializeSystem
        // follows them.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        g_displaySettings.fullscreen = 0;
        g_displaySettings.windowedWidth = 32;
        g_displaySettings.windowedHeight = 32;
        CCameraManager::SetInstance(cameras.get());
        started = engine->InitializeSystem(nullptr);
    }
    ~SBenchGraphics()
    {
        // The engine goes first, while the camera manager is still alive and registered. The
        // instance pointer is cleared next, before the cameras member is destroyed.
        engine.reset();
        CCameraManager::SetInstance(nullptr);
    }
    std::unique_ptr<CCameraManager> cameras = std::make_unique<CCameraManager>();
    std::unique_ptr<CGraphicsEnginePC_D3D> engine = std::make_unique<CGraphicsEnginePC_D3D>();
    bool started = false;
};

void LoadDxt1FromMemory(benchmark::State& state)
{
    SBenchGraphics graphics;
    if (!graphics.started)
    {
        state.SkipWithError("no render device");
        return;
    }
    const std::vector<uint8_t> image = DxtImage();
    for (auto _ : state)
    {
        // A new texture in each pass makes the figure cover creating and destroying it as well as
        // reading the image.
        CTexture texture;
        if (!texture.LoadFromMemory("bench.dds", image.data(), uint32_t(image.size())))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(texture.GetGpuResource());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

void MemcpyReference(benchmark::State& state)
{
    const std::vector<uint8_t> image = DxtImage();
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), image.data(), image.size());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy whose
        // result nobody uses.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
} // namespace

BENCHMARK(FindCached);
BENCHMARK(UnorderedMapReference);
BENCHMARK(LoadDxt1FromMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyReference)->Unit(benchmark::kMicrosecond);
