// The weather's frame against its floor: the pre-update job with 25 full
// cells and 20 refills beside as many bare fBm evaluations, and the vertex
// job over 1,499 cloud particles beside a loop writing the same bytes.
#include "bench/BenchRatio.h"
#include "Base/Noise.h"
#include "System/Weather.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// FullWeather also uses this as its time rate, so changing it moves both benchmarks together. At
// 20 refills of 64 samples the raw loop makes 20 * 64 + 13 = 1,293 calls.
constexpr int kWeatherBenchRefills = 20;
constexpr int kWeatherBenchSamples = 64;
// Each refill samples 64 points; the sky amounts 10 and the wind 3 more.
constexpr int kWeatherBenchDensityCalls = kWeatherBenchRefills * kWeatherBenchSamples + 10 + 3;

SWeatherSettings WeatherBenchSettings()
{
    SWeatherSettings settings;
    settings.cloudParticleCount = 300;
    settings.cloudBase = 1000.0f;
    settings.cloudHeight = 1500.0f;
    settings.mistCount = 16;
    settings.mistAltitude = 250.0f;
    settings.godRayCount = 8;
    settings.drawDistance = 6000.0f;
    return settings;
}

SWeatherFrame WeatherBenchFrame()
{
    SWeatherFrame frame;
    frame.camera = CVector3f(0.0f, 1500.0f, 0.0f);
    // This step serves the frame that fills the cells; the timed loop replaces it with zero.
    frame.dt = 1.0f / 30.0f;
    frame.hour = 12.0f;
    // The components give a length of about 0.995, so the vector is normalised to an exact
    // direction.
    frame.sunDirection = CVector3f(0.3f, -0.9f, 0.3f).Normalized();
    return frame;
}

// A weather whose cells hold all their particles, refilling 20 a frame.
std::unique_ptr<CWeather> FullWeather()
{
    std::unique_ptr<CWeather> weather = CWeather::Create(WeatherBenchSettings());
    weather->severity = 3.0f;
    // The reset is asked for before the one frame run here, so the fill falls outside the timed
    // loop. The refill rate is set only afterwards and does not touch that first frame.
    weather->RequestReset();
    weather->RunPreUpdateTask(WeatherBenchFrame());
    weather->RunUpdate(WeatherBenchFrame());
    weather->timeRate = float(kWeatherBenchRefills);
    return weather;
}

void BM_WeatherPreUpdateTask(benchmark::State& state)
{
    std::unique_ptr<CWeather> weather = FullWeather();
    SWeatherFrame frame = WeatherBenchFrame();
    frame.dt = 0.0f; // the layer stands, so every frame does the same work
    for (auto _ : state)
    {
        weather->RunPreUpdateTask(frame);
        weather->RunUpdate(frame);
        benchmark::DoNotOptimize(weather->overcast);
    }
}
BENCHMARK(BM_WeatherPreUpdateTask);

void BM_WeatherRawFractal(benchmark::State& state)
{
    const CFractal fractal(1u, 0.1f, 2.3f, 3.0f);
    for (auto _ : state)
    {
        // The sum starts again in each iteration and is handed on at the end, so none of the calls
        // can be dropped as unused.
        float sum = 0.0f;
        // The inputs vary with i: x climbs to 1,292 * 0.013 = 16.796, while y and z cycle through
        // 7 and 13 small values.
        for (int i = 0; i < kWeatherBenchDensityCalls; ++i)
            sum += fractal.fBm3D(float(i) * 0.013f, float(i % 7) * 0.02f, float(i % 13) * 0.011f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_WeatherRawFractal);

// The context points into list and staging, and list points into records. The vectors must not
// grow once the constructor is done, and a copy of this struct would still point into its source.
struct SWeatherBenchVertices
{
    std::vector<SWeatherBillboard> records;
    std::vector<SWeatherBillboard*> list;
    std::vector<SWeatherVertex> staging;
    SWeatherBuildContext context;

    // Staging has room for eight vertices per record. Its size is read from records, which
    // therefore has to stay declared before it.
    SWeatherBenchVertices() : records(CWeather::kMaxCloudDraws), staging(records.size() * 8)
    {
        for (size_t i = 0; i < records.size(); ++i)
        {
            SWeatherBillboard& r = records[i];
            // Lays the records on a grid 40 wide with steps of 150, in five height layers. Record
            // 83 is column 3, row 2, layer 3, which gives (-2550, 1680, -2700).
            r.position = CVector3f(float(i % 40) * 150.0f - 3000.0f, 1500.0f + float(i % 5) * 60.0f,
                                   float(i / 40) * 150.0f - 3000.0f);
            r.size = 1000.0f;
            r.alpha = 1.0f;
            r.topShade = r.bottomShade = 0.8f;
            r.tile = uint8_t(i % 15);
            r.distance = r.position.Length();
            list.push_back(&r);
        }
        // The pointer to the list is taken after the last push_back, because growth could move its
        // storage.
        context.drawCount = uint32_t(list.size());
        context.drawList = list.data();
        context.drawDistance = 6000.0f;
        context.camera = CVector3f(0.0f, 800.0f, 0.0f);
        context.staging = staging.data();
    }
};

void BM_WeatherBuildVertices(benchmark::State& state)
{
    SWeatherBenchVertices bench;
    for (auto _ : state)
    {
        CWeather::BuildVerticesTask(bench.context);
        benchmark::DoNotOptimize(bench.context.vertexCount);
    }
    state.counters["vertices"] = double(bench.context.vertexCount);
}
BENCHMARK(BM_WeatherBuildVertices);

void BM_WeatherWriteSameBytes(benchmark::State& state)
{
    SWeatherBenchVertices bench;
    // One build outside the loop supplies the vertex count, so the plain loop writes as many
    // vertices as the task does.
    CWeather::BuildVerticesTask(bench.context);
    const uint32_t count = bench.context.vertexCount;
    std::vector<SWeatherVertex> out(count);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = SWeatherVertex{{float(i), 1.0f, 2.0f}, 3.0f, {int16_t(i), 7}};
        // Exposing the buffer and then clobbering memory forces the stores to happen in every
        // iteration.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WeatherWriteSameBytes);
} // namespace

int main(int argc, char** argv)
{
    // The pairs are plain strings that the compiler does not check, so renaming a benchmark means
    // changing its name here too.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_WeatherPreUpdateTask", "BM_WeatherRawFractal"},
                                  {"BM_WeatherBuildVertices", "BM_WeatherWriteSameBytes"}});
}
