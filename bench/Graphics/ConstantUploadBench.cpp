// The frame and every pass send the shader-constant mirrors to the device.
// Runs of consecutive registers go up in one call each; the reference sends
// one call per register, in the same run.
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace NGraphicsEngine;

namespace
{
// Sets up a tiny render device and two constant mirrors filled with a few register runs, shared by
// both benchmarks. Slots in a mirror are packed one after another, while the registers they stand
// for may have gaps. One benchmark uploads through the engine's functions, the other walks the
// same runs and sends each register by itself. If no device could be created, both skip with an
// error.
struct SUploadBenchDevice
{
    SUploadBenchDevice()
    {
        // Has to be set before the device is created, so that Mesa picks its software renderer.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::SPresentParameters parameters;
        parameters.backBufferWidth = 16;
        parameters.backBufferHeight = 16;
        device = NPlatform::CRenderDevice::Create(parameters, nullptr);
        context.device = device.get();
        // The global constant groups: a few long runs, as the render engine lays them out.
        const int16_t vertexRuns[][2] = {{0, 8}, {200, 24}, {230, 12}};
        int slot = 0;
        for (const auto& run : vertexRuns)
        {
            // A run is recorded at its first slot only. The vertex runs land at slots 0, 8 and 32
            // and fill 44 slots in all; the pixel runs land at 0 and 4 and fill 34.
            vertex.runs[slot] = {run[0], run[1]};
            slot += run[1];
        }
        const int16_t pixelRuns[][2] = {{0, 4}, {29, 30}};
        slot = 0;
        for (const auto& run : pixelRuns)
        {
            pixel.runs[slot] = {run[0], run[1]};
            slot += run[1];
        }
    }

    std::unique_ptr<NPlatform::CRenderDevice> device;
    SDeviceContext context;
    SVertexConstantMirror vertex;
    SPixelConstantMirror pixel;
};

SUploadBenchDevice& BenchDevice()
{
    static SUploadBenchDevice bench;
    return bench;
}

void BM_UploadMirrorsInRuns(benchmark::State& state)
{
    SUploadBenchDevice& bench = BenchDevice();
    if (!bench.device)
        return state.SkipWithError("no render device");
    for (auto _ : state)
    {
        UploadVertexConstants(&bench.context, bench.vertex);
        UploadPixelConstants(&bench.context, bench.pixel);
    }
}
BENCHMARK(BM_UploadMirrorsInRuns);

void BM_UploadMirrorsPerRegister(benchmark::State& state)
{
    SUploadBenchDevice& bench = BenchDevice();
    if (!bench.device)
        return state.SkipWithError("no render device");
    NPlatform::CRenderDevice& device = *bench.device;
    for (auto _ : state)
    {
        for (int slot = 0; slot < SVertexConstantMirror::kSlots;)
        {
            // Slot must always stand at the start of a run here, which is why it advances by the
            // run's length. An entry with no length ends the walk.
            const SConstantRun run = bench.vertex.runs[slot];
            if (run.length <= 0)
                break;
            for (int i = 0; i < run.length; ++i)
                device.SetVertexShaderConstantF(uint32_t(run.reg + i), bench.vertex.data[slot + i], 1);
            slot += run.length;
        }
        for (int slot = 0; slot < SPixelConstantMirror::kSlots;)
        {
            const SConstantRun run = bench.pixel.runs[slot];
            if (run.length <= 0)
                break;
            // Together the two walks make 78 calls per iteration, for five runs.
            for (int i = 0; i < run.length; ++i)
                device.SetPixelShaderConstantF(uint32_t(run.reg + i), bench.pixel.data[slot + i], 1);
            slot += run.length;
        }
    }
}
BENCHMARK(BM_UploadMirrorsPerRegister);
} // namespace
