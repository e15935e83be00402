// Reading a model of about 1 MB of plain mesh blocks with 40-byte vertices,
// against one stream read of the same bytes into memory.
#include "Base/Stream.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlockFactory.h"
#include "MeshKind.h"
#include "ModelWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
const std::vector<uint8_t>& MegabyteModel()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<NModelTool::SBlockRecord> blocks;
        // 64 blocks of 400 vertices and 399 indices: 64 x (16,000 + 800) bytes.
        for (int i = 0; i < 64; ++i)
            blocks.push_back(
                {NModelTool::MeshKindHash(), NModelTool::WriteMeshBody(NModelTool::MakeMeshBody(400))});
        return NModelTool::WriteModelFile({}, blocks);
    }();
    return bytes;
}

void BM_ReadLod(benchmark::State& state)
{
    NGraphicsEngine::CRenderBlockFactory factory;
    NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
    factory.RegisterType(std::make_unique<NModelTool::CMeshKindType>());
    const std::vector<uint8_t>& bytes = MegabyteModel();
    for (auto _ : state)
    {
        NModelSystem::CMeshModel model;
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(NModelSystem::CModel::ReadLod(model, stream));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
}
BENCHMARK(BM_ReadLod);

// Reference: the same bytes in one read into a fresh buffer.
void BM_StreamReadIntoMemory(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = MegabyteModel();
    for (auto _ : state)
    {
        std::vector<uint8_t> copy(bytes.size());
        NLibrary::CRamStream stream(bytes.data(), bytes.size());
        size_t read = 0;
        stream.Read(copy.data(), 1, copy.size(), &read);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_StreamReadIntoMemory);
} // namespace
