// Drawing a variant of the sample paper-doll type, against copying the
// type's props alone (the least any build does).
#include "../BenchRatio.h"
#include "Base/Stream.h"
#include "Graphics/CharacterPDType.h"
#include "Graphics/CharacterPDVariant.h"
#include "SkinnedWriter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Parses the sample paper-doll type from bytes once and shares it, read-only, between a benchmark
// that builds variants from it and one that only copies its props. Both fetch the type before
// their timed loop, so parsing is never measured. main names the pair whose ratio is reported.
std::shared_ptr<const NPaperDoll::CCharacterPDType> SampleDollType()
{
    static const std::shared_ptr<const NPaperDoll::CCharacterPDType> type = [] {
        const std::vector<uint8_t> bytes = NModelTool::SamplePaperDollBytes();
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "sample.cdoll");
        auto read = std::make_shared<NPaperDoll::CCharacterPDType>();
        read->Read(stream);
        return read;
    }();
    return type;
}

void BM_BuildCharacterVariant(benchmark::State& state)
{
    const auto type = SampleDollType();
    // The seed moves on each iteration, so the time is an average over many variants rather than
    // the cost of one.
    int32_t seed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NPaperDoll::BuildCharacterVariant(type, seed++));
}
BENCHMARK(BM_BuildCharacterVariant);

// Reference: every prop of every category copied once.
void BM_CopyProps(benchmark::State& state)
{
    const auto type = SampleDollType();
    for (auto _ : state)
    {
        // A new vector without a reserve each time, so allocation and regrowth are part of the
        // reference's cost.
        std::vector<NPaperDoll::SSkinnedProp> props;
        for (const NPaperDoll::SPropCategory& category : type->propCategories)
            for (const NPaperDoll::SSkinnedProp& prop : category.props)
                props.push_back(prop);
        benchmark::DoNotOptimize(props.data());
    }
}
BENCHMARK(BM_CopyProps);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_BuildCharacterVariant", "BM_CopyProps"}});
}
