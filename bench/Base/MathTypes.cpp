/*
 * Times single math primitives: two float-to-half conversions, a matrix product, a point transform
 * and two random sources. The conversion benchmarks run over the same 4096 floats and count each
 * float as one item, so their rates compare directly; the others time one call per iteration. The
 * matrix and point benchmarks feed each result into the next call, so they measure a dependent
 * chain.
 */
#include "Base/HalfFloat.h"
#include "Base/Quaternion.h"
#include "Base/Random.h"
#include "Base/Vector.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

namespace
{
std::vector<float> SampleFloats()
{
    CRandomMT random(1);
    std::vector<float> values(4096);
    // With a 32-bit draw the shift leaves 24 bits, which a float holds exactly. Dividing by 2^24
    // gives 0 up to but not including 1, and the rest maps that to -1000 up to 1000: 12582912
    // becomes 0.75, then 500.
    for (float& v : values)
        v = (static_cast<float>(random.Next() >> 8) / 16777216.0f - 0.5f) * 2000.0f;
    return values;
}

void BM_FloatToHalf(benchmark::State& state)
{
    const std::vector<float> values = SampleFloats();
    for (auto _ : state)
        for (float v : values)
            benchmark::DoNotOptimize(FloatToHalf(std::bit_cast<uint32_t>(v)));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FloatToHalf);

void BM_FloatToHalfFast(benchmark::State& state)
{
    const std::vector<float> values = SampleFloats();
    for (auto _ : state)
        for (float v : values)
            benchmark::DoNotOptimize(FloatToHalfFast(v));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_FloatToHalfFast);

void BM_MatrixMultiply(benchmark::State& state)
{
    CMatrix4f a, b;
    a.SetRotationXYZ(CVector3f(0.1f, 0.2f, 0.3f));
    b.SetRotationEuler(0.4f, 0.5f, 0.6f);
    for (auto _ : state)
    {
        // The product overwrites its own first operand, so Multiply has to cope with that
        // aliasing. Both factors are rotations, so the entries stay bounded over many iterations.
        CMatrix4f::Multiply(a, a, b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MatrixMultiply);

void BM_TransformCoord(benchmark::State& state)
{
    CMatrix4f m;
    m.SetRotationXYZ(CVector3f(0.1f, 0.2f, 0.3f));
    CVector3f p(1, 2, 3);
    for (auto _ : state)
    {
        p = CVector3f::TransformCoord(p, m);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TransformCoord);

void BM_RandomMTNext(benchmark::State& state)
{
    CRandomMT random(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(random.Next());
}
BENCHMARK(BM_RandomMTNext);

void BM_RandomSignedUnitF(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RandomSignedUnitF());
}
// The same generator call from one thread and from four shows whether callers slow each other
// down.
BENCHMARK(BM_RandomSignedUnitF)->Threads(1)->Threads(4);
} // namespace
