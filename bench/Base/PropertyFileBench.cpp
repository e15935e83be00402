// Loading binary property files of several megabytes: keyed sections into the
// standard and the pooled container, and named sections (every name hashed).
#include "Base/Matrix.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "TestSupport/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int kObjectCount = 40000;

using CBenchSink = NTest::CMemoryWriteStream;

// A world-like tree: objects with a class, a name, a matrix, a few numbers
// and a small list, and one nested settings child each.
template <class TContainer> void BuildWorld(TContainer& root)
{
    // Keys come from the container type itself, so this one function builds the same tree for
    // keyed and for interned-name containers.
    const auto K = [](const std::string& name) { return TContainer::MakeKey(name.c_str()); };
    TContainer& objects = root.CreateChild(K("objects"));
    CMatrix4f matrix;
    CPropertyValue list;
    list.SetFloatList({1, 2, 3, 4, 5, 6, 7, 8});
    for (int i = 0; i < kObjectCount; ++i)
    {
        // The index makes each key distinct, from object_0 to object_39999, so every call creates
        // a child of its own.
        TContainer& object = objects.CreateChild(K("object_" + std::to_string(i)));
        // Only this element differs between the objects' matrices; the one local matrix is reused
        // for all of them.
        matrix.m[3][0] = static_cast<float>(i);
        // Two objects in three are CTree: 0 and 3 are CRock, while 1, 2, 4 and 5 are CTree.
        object.SetString(K("_class"), i % 3 ? "CTree" : "CRock");
        object.SetString(K("name"), ("object name " + std::to_string(i)).c_str());
        object.SetMatrix(K("world"), matrix);
        object.SetInt(K("enabled"), 1);
        object.SetFloat(K("scale"), 1.25f);
        object.SetVec3(K("colour"), CVector3f(0.5f, 0.25f, 1.0f));
        object.SetValue(K("curve"), list);
        TContainer& settings = object.CreateChild(K("settings"));
        settings.SetInt(K("lod"), i % 4);
        settings.SetString(K("model"), "models\\vegetation\\tree_a.mdl");
    }
}

template <class TContainer> std::vector<uint8_t> WriteWorld()
{
    TContainer root;
    BuildWorld(root);
    CBenchSink sink;
    TPropertyFile<TContainer, NullPropertyExtender<TContainer>>::WriteBinaryContainer(sink, root);
    // Returning a member of a local copies the bytes. That happens once per container type and
    // outside the timed loops.
    return sink.bytes;
}

const std::vector<uint8_t>& KeyedFile()
{
    // Written on first use and then kept. The benchmarks call this as an argument of LoadFile, so
    // building and writing the tree finishes before timing starts, and the standard and pooled
    // loads read identical bytes.
    static const std::vector<uint8_t> bytes = WriteWorld<CPropertyContainer>();
    return bytes;
}

// Interned-name containers write names: the same tree in named sections.
const std::vector<uint8_t>& NamedFile()
{
    static const std::vector<uint8_t> bytes = WriteWorld<CPropertyContainerIdString>();
    return bytes;
}

template <class TContainer> void LoadFile(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    for (auto _ : state)
    {
        // A new container and a new stream per iteration: each load starts at the first byte and
        // fills an empty tree.
        auto root = TContainer::NewContainer();
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        TPropertyFile<TContainer, NullPropertyExtender<TContainer>> file;
        if (!file.LoadBinary(stream, *root))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(root->GetEntryCount());
        // Loading only: the tree is destroyed off the clock.
        state.PauseTiming();
        // Without this reset the tree would be destroyed at the end of the loop body, after timing
        // has resumed. The file and stream objects still go on the clock.
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    // This counter type multiplies the value by the iterations and divides by the elapsed time. A
    // file of 12,000,000 bytes loaded in 20 ms shows as 600 MB/s, with a megabyte taken as 10^6
    // bytes.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_LoadKeyed(benchmark::State& state) { LoadFile<CPropertyContainer>(state, KeyedFile()); }
// Same bytes as BM_LoadKeyed, so a difference in time comes from the container type.
void BM_LoadKeyedPooled(benchmark::State& state) { LoadFile<CPooledPropertyContainer>(state, KeyedFile()); }
void BM_LoadNamed(benchmark::State& state) { LoadFile<CPropertyContainer>(state, NamedFile()); }
void BM_LoadNamedInterned(benchmark::State& state)
{
    // Same bytes as BM_LoadNamed, but loaded into the container type that wrote them.
    LoadFile<CPropertyContainerIdString>(state, NamedFile());
}
} // namespace

BENCHMARK(BM_LoadKeyed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadKeyedPooled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNamedInterned)->Unit(benchmark::kMillisecond);

// Defines main, so no other source linked into the same program may define one.
BENCHMARK_MAIN();
