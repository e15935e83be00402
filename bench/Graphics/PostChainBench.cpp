// The whole post chain (sunbeams, blur, bloom, glow, composite or the
// underwater composite, luminance adaptation, lens flare) with the sun in
// view, on a 1280 x 720 frame on the software rasteriser, against one full-screen
// copy of the scene target into the frame-copy texture, in the same run.
// Each iteration waits for the GPU, so the time is the drawing's.
#include "../BenchRatio.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/PassContext.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace NGraphicsEngine;

namespace
{
// Renders the post effects over a prepared scene target and times them against the copy that feeds
// them. ChainBench() sets up the shader folder, engine, effects, camera and fence once, and the
// three benchmarks share it, skipping if ready was never set. Each iteration binds the scene
// target, copies it into the frame-copy texture, in two of them binds another target set and runs
// the effects, and then waits on the fence. The copy is thus part of the chain's time as well as
// the whole of the reference's.
constexpr int kChainWidth = 1280;
constexpr int kChainHeight = 720;

struct SChainBench
{
    SChainBench()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::ResetWindows();
        g_displaySettings = SDisplaySettings();
        g_displaySettings.fullscreen = 0;
        g_displaySettings.windowedWidth = kChainWidth;
        g_displaySettings.windowedHeight = kChainHeight;
        folder = std::filesystem::temp_directory_path() / "tervok_post_chain_bench";
        // Leftovers of an earlier run must go first: copy_file below throws if its target already
        // exists.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Shaders");
        for (const auto& entry : std::filesystem::directory_iterator(TERVOK_BENCH_SHADERS))
        {
            std::string lower = entry.path().filename().string();
            // The cast matters: tolower is undefined for negative values, which a plain char may
            // hold. Names that differ only in case would collide in the folder.
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            std::filesystem::copy_file(entry.path(), folder / "Shaders" / lower);
        }
        cameras = std::make_unique<CCameraManager>();
        CCameraManager::SetInstance(cameras.get());
        engine = std::make_unique<CGraphicsEnginePC_D3D>();
        // Any early return leaves ready false, which makes the benchmarks skip; the destructor
        // still works, as cameras is already set.
        if (!engine->InitializeSystem(nullptr))
            return;
        // The root is the folder above Shaders, and it is set before the effects are created.
        CShaderFactory::GetInstance()->SetRoot(folder.string());
        context = engine->GetDeviceContext();
        CRenderEngine* render = CRenderEngine::GetInstance();
        effects = render ? render->GetPostEffectsManager() : nullptr;
        if (!context || !effects || !render->GetFrameCopyTexture())
            return;
        effects->Create(kChainWidth, kChainHeight, render->GetFrameCopyTexture(), nullptr);
        effects->SetEnabled(true);
        // The sun ahead and a little up, so the sunbeams and the flare draw.
        const float sun[3] = {0.0f, 2000.0f, -10000.0f};
        // The sun's position fills the first three floats of the effect parameters. It rises 2000
        // over a distance of 10,000, about 11 degrees above the horizon.
        std::copy_n(sun, 3, effects->GetEffectParameters());
        render->SetTimeOfDay(12.0f);
        camera.SetAspect(float(kChainWidth) / kChainHeight);
        SetHeight(300.0f);
        cameras->SetRenderCamera(&camera);
        pass.deviceContext = context;
        engine->GetDevice()->CreateQuery(NPlatform::D3DQUERYTYPE_EVENT, fence);
        // A lit scene, so the high-pass and the adaptation have work.
        SetRenderTargets(context, GetStandardTargetSet(5));
        // The colour is ARGB: opaque, red 192, green 144, blue 96. It is cleared only once; each
        // iteration copies from this target again.
        engine->GetDevice()->Clear(NPlatform::D3DCLEAR_TARGET, 0xFFC09060u, 1.0f, 0);
        // Set last, so it is true only when every step above has succeeded and the fence exists.
        ready = fence != nullptr;
    }

    // The camera is a member, so the manager lets go of it first. The fence belongs to the
    // engine's device and is released before the engine, and the engine goes before the camera
    // manager.
    ~SChainBench()
    {
        cameras->SetRenderCamera(nullptr);
        fence.reset();
        engine.reset();
        CCameraManager::SetInstance(nullptr);
        cameras.reset();
        std::filesystem::remove_all(folder);
    }

    // Issue places a marker at the end of the commands sent so far. GetData, asked for status
    // only, returns D3D_OK once the GPU has passed it; the flush flag makes sure the commands are
    // sent, without which the loop might never end. Requires ready, as fence is null otherwise.
    void WaitForGpu() const
    {
        fence->Issue(NPlatform::D3DISSUE_END);
        while (fence->GetData(nullptr, 0, NPlatform::D3DGETDATA_FLUSH) != NPlatform::D3D_OK)
        {
        }
    }

    // Replaces the whole transform, so the camera keeps no rotation and goes on facing the sun;
    // only its height changes.
    void SetHeight(float y)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0.0f, y, 0.0f));
        camera.SetWorld(world);
        camera.Update();
    }

    std::filesystem::path folder;
    CCamera camera;
    std::unique_ptr<CCameraManager> cameras;
    std::unique_ptr<CGraphicsEnginePC_D3D> engine;
    std::unique_ptr<NPlatform::CQuery> fence;
    SDeviceContext* context = nullptr;
    CPostEffectsManager* effects = nullptr;
    SPassContext pass;
    bool ready = false;
};

SChainBench& ChainBench()
{
    static SChainBench bench;
    return bench;
}

void BM_PostChain(benchmark::State& state)
{
    SChainBench& bench = ChainBench();
    if (!bench.ready)
        return state.SkipWithError("no render device or post chain");
    for (auto _ : state)
    {
        SetRenderTargets(bench.context, GetStandardTargetSet(5));
        const NPlatform::SRectI whole{0, 0, kChainWidth, kChainHeight};
        // Refreshes the texture that the effects were created with, so each run of the chain
        // starts from the same picture.
        CopyRenderTarget(bench.context, 0, &whole, CRenderEngine::GetInstance()->GetFrameCopyTexture());
        SetRenderTargets(bench.context, GetStandardTargetSet(2));
        bench.effects->Render(bench.pass);
        bench.WaitForGpu();
    }
}
// Wall-clock time is used because the work is the GPU's. It also adds "/real_time" to the
// benchmark's name, which main has to include.
BENCHMARK(BM_PostChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// Below the water level: the underwater composite in place of the plain one.
void BM_PostChainUnderwater(benchmark::State& state)
{
    SChainBench& bench = ChainBench();
    if (!bench.ready)
        return state.SkipWithError("no render device or post chain");
    // Moved outside the timed loop. The water level lies between this height and the usual 300.
    bench.SetHeight(100.0f);
    for (auto _ : state)
    {
        SetRenderTargets(bench.context, GetStandardTargetSet(5));
        const NPlatform::SRectI whole{0, 0, kChainWidth, kChainHeight};
        CopyRenderTarget(bench.context, 0, &whole, CRenderEngine::GetInstance()->GetFrameCopyTexture());
        SetRenderTargets(bench.context, GetStandardTargetSet(2));
        bench.effects->Render(bench.pass);
        bench.WaitForGpu();
    }
    // The camera is shared, so the height goes back for whichever benchmark runs next.
    bench.SetHeight(300.0f);
}
BENCHMARK(BM_PostChainUnderwater)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bind, copy and wait as in the chain benchmarks, without the second target set and the
// effects.
void BM_FrameCopyOnly(benchmark::State& state)
{
    SChainBench& bench = ChainBench();
    if (!bench.ready)
        return state.SkipWithError("no render device or post chain");
    for (auto _ : state)
    {
        SetRenderTargets(bench.context, GetStandardTargetSet(5));
        const NPlatform::SRectI whole{0, 0, kChainWidth, kChainHeight};
        CopyRenderTarget(bench.context, 0, &whole, CRenderEngine::GetInstance()->GetFrameCopyTexture());
        bench.WaitForGpu();
    }
}
BENCHMARK(BM_FrameCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Only the chain above water is set against the copy; the underwater time is reported without
    // a ratio.
    return NBench::RunWithRatios(argc, argv, {{"BM_PostChain/real_time", "BM_FrameCopyOnly/real_time"}});
}
