// Reading a 5,000-element presentation through the BGF reader against one
// fread of the same bytes.
#include "Framework/VRBGFDeserializer.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{
// Counts the scene as well: id 1 is the scene and ids 2 to 5,000 are 4,999 models.
constexpr uint64_t kElements = 5000;

std::string WriteDocument(const NTest::CTempFolder& folder)
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "scene");
    document.m_Root.m_Id = 1;
    for (uint64_t id = 2; id <= kElements; ++id)
    {
        // Each model refers to the element just before it, so model 2 points at the scene and
        // model 3 at model 2. All references lead to an id already added.
        document.AddElement("model", id)
            .SetString("name", "model " + std::to_string(id))
            .SetVector("position", float(id), 0, 0, 1)
            .SetRefArray("materials", {id - 1});
        // The tree is flat: every model hangs directly under the root.
        document.m_Root.m_Children.push_back({id, {}});
    }
    std::string bytes;
    std::string error;
    NVrPres::WriteBGF(document, false, 4, bytes, error);
    return folder.Write("bench.bgf", bytes);
}

void BM_ReadBGF(benchmark::State& state)
{
    NTest::CTempFolder folder;
    const std::string path = WriteDocument(folder);
    // The reader keeps to this kernel, so the kernel is declared first and destroyed last.
    Vireo::CKernel kernel;
    Vireo::CBGFDeserializer reader(&kernel);
    for (auto _ : state)
    {
        // A new presentation each time keeps one import from adding to another. Its creation is
        // timed, its deletion is not.
        Vireo::CPresentation* presentation = kernel.CreatePresentation("bench");
        if (!reader.Import(Vireo::TString(path.c_str()), presentation))
            state.SkipWithError("import failed");
        state.PauseTiming();
        kernel.DeletePresentation(presentation);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kElements));
}
BENCHMARK(BM_ReadBGF)->Unit(benchmark::kMillisecond);

void BM_FreadSameBytes(benchmark::State& state)
{
    NTest::CTempFolder folder;
    const std::string path = WriteDocument(folder);
    // The 4 MiB buffer is allocated once, which leaves opening, reading and closing inside the
    // timing.
    std::vector<char> bytes(1 << 22);
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    // Counting elements rather than bytes gives a rate that compares directly with the reader's.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kElements));
}
BENCHMARK(BM_FreadSameBytes)->Unit(benchmark::kMillisecond);
} // namespace
