// Cost of building node transforms: the local compose that runs for every node
// whose transform is out of date, and the products and inverse around it.
#include "Kernel/VRMatrix.h"
#include "Kernel/VRQuaternion.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Vireo;

namespace
{
struct SNodeInput
{
    CVector3 position, scale, pivot;
    SEulerAngles rotation;
};

// Fills the nodes from a value that repeats every 97 nodes and runs from 0 to 96 * 0.037 = 3.552.
// The smallest z scale is then about 0.645, so no scale reaches zero.
std::vector<SNodeInput> MakeNodes(size_t count)
{
    std::vector<SNodeInput> nodes(count);
    for (size_t n = 0; n < count; ++n)
    {
        const float f = float(n % 97) * 0.037f;
        nodes[n].position = CVector3(f * 10, -f, 3 - f);
        nodes[n].scale = CVector3(1 + f, 1, 1 - f * 0.1f);
        nodes[n].pivot = CVector3(0.5f, f, 0);
        nodes[n].rotation.angles = CRotation(f - 1.5f, 2 * f, -f);
    }
    return nodes;
}

constexpr size_t kNodeCount = 1024;

void BM_Compose(benchmark::State& state)
{
    const std::vector<SNodeInput> nodes = MakeNodes(kNodeCount);
    std::vector<CMatrix> local(kNodeCount);
    for (auto _ : state)
    {
        for (size_t n = 0; n < kNodeCount; ++n)
            local[n].Compose(nodes[n].position, nodes[n].rotation, nodes[n].scale, nodes[n].pivot);
        // Exposing the array and clobbering memory keeps the matrix writes from being removed.
        benchmark::DoNotOptimize(local.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kNodeCount));
}
BENCHMARK(BM_Compose);

// Compose plus the parent product: what a full refresh of a chain of nodes costs.
void BM_ComposeGlobalChain(benchmark::State& state)
{
    const std::vector<SNodeInput> nodes = MakeNodes(kNodeCount);
    std::vector<CMatrix> global(kNodeCount);
    for (auto _ : state)
    {
        CMatrix parent;
        for (size_t n = 0; n < kNodeCount; ++n)
        {
            global[n].Compose(nodes[n].position, nodes[n].rotation, nodes[n].scale, nodes[n].pivot);
            // Every 16th node starts a new chain on the identity, which splits 1,024 nodes into 64
            // chains. Node 17 multiplies by node 16's result, while node 16 ignores node 15's.
            // Node 0 also takes the identity, so parent is assigned before it is first used.
            global[n].MultiplyAffine(n % 16 == 0 ? CMatrix::GetIdentityMatrix() : parent);
            parent = global[n];
        }
        benchmark::DoNotOptimize(global.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kNodeCount));
}
BENCHMARK(BM_ComposeGlobalChain);

void BM_MultiplyAffine(benchmark::State& state)
{
    CMatrix a;
    a.Compose(CVector3(1, 2, 3), SEulerAngles{CRotation(0.3f, 0.2f, 0.1f)}, CVector3(1, 1, 1), CVector3());
    // The factor is a copy because a is overwritten by each product. With unit scale the repeated
    // products only rotate and move, so the rotation part does not grow or shrink beyond rounding.
    const CMatrix b = a;
    for (auto _ : state)
    {
        a.MultiplyAffine(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MultiplyAffine);

void BM_Multiply(benchmark::State& state)
{
    CMatrix a;
    // Takes the same values as the affine benchmark, so the two products can be compared directly.
    a.Compose(CVector3(1, 2, 3), SEulerAngles{CRotation(0.3f, 0.2f, 0.1f)}, CVector3(1, 1, 1), CVector3());
    const CMatrix b = a;
    for (auto _ : state)
    {
        a.Multiply(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Multiply);

void BM_Invert(benchmark::State& state)
{
    CMatrix source;
    // The scales multiply to 2 * 1 * 0.5 = 1, so the matrix has an inverse.
    source.Compose(CVector3(1, 2, 3), SEulerAngles{CRotation(0.3f, 0.2f, 0.1f)}, CVector3(2, 1, 0.5f),
                   CVector3(1, 0, 0));
    for (auto _ : state)
    {
        // Each iteration starts from the untouched source, so no result feeds the next one. The
        // copy is part of the measured time.
        CMatrix m = source;
        benchmark::DoNotOptimize(m.Invert());
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Invert);

void BM_EulerRoundTrip(benchmark::State& state)
{
    SEulerAngles e{CRotation(0.4f, -1.2f, 2.0f)};
    for (auto _ : state)
    {
        // Passing the angles through here makes the compiler treat them as unknown; otherwise it
        // could work out the constant conversion in advance.
        benchmark::DoNotOptimize(e);
        const SEulerAngles back = CQuaternion(e).ToEuler(kEulerOrderKernel);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_EulerRoundTrip);
} // namespace
