// A mixer pushing its gains to 500 attached sounds (under the lock of its
// sound set) beside a plain loop writing the same 500 pairs of floats.
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int kSoundCount = 500;

// Stores the two gains and does nothing else, so what is measured is the mixer's own work plus one
// virtual call and two writes per sound.
class CGainSink final : public NSoundLibrary::IMixerSound
{
public:
    float dry = 1.0f;
    float wet = 1.0f;

    void SetMixer(const std::shared_ptr<NSoundLibrary::IMixer>&) override {}
    void DetachFromMixer() override {}
    void SetIgnoreMixerModulation(bool) override {}
    void SetMixerGains(float dryGain, float wetGain) override
    {
        dry = dryGain;
        wet = wetGain;
    }
};

void MixerApply(benchmark::State& state)
{
    // Sized once and not changed afterwards: the mixer is given the address of each element, and a
    // reallocation would leave those pointers dangling.
    std::vector<CGainSink> sounds(kSoundCount);
    auto parent = NSoundLibrary::CMixer::Create();
    auto mixer = NSoundLibrary::CMixer::Create();
    mixer->SetParent(parent);
    for (CGainSink& sound : sounds)
        mixer->AddSound(&sound);
    const std::shared_ptr<NSoundLibrary::IMixerEnvelope> envelope = mixer->CreateEnvelope();
    envelope->SetValue(0.5f);
    for (auto _ : state)
    {
        mixer->Apply();
        // Together these two calls make the compiler treat the stored gains as read, so the writes
        // cannot be dropped.
        benchmark::DoNotOptimize(sounds.data());
        benchmark::ClobberMemory();
    }
    mixer->RemoveAllSounds();
    state.SetItemsProcessed(state.iterations() * kSoundCount);
}
BENCHMARK(MixerApply);

// The reference: the gains computed once, then written into each pair.
void PlainGainLoop(benchmark::State& state)
{
    struct SPair
    {
        float dry = 1.0f;
        float wet = 1.0f;
    };
    std::vector<SPair> pairs(kSoundCount);
    float dry = 0.8f;
    float wet = 0.4f;
    for (auto _ : state)
    {
        // Marking both gains as possibly changed keeps the compiler from treating them as known
        // constants. Each pass must load them again and write all 500 pairs.
        benchmark::DoNotOptimize(dry);
        benchmark::DoNotOptimize(wet);
        for (SPair& pair : pairs)
        {
            pair.dry = dry;
            pair.wet = wet;
        }
        benchmark::DoNotOptimize(pairs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSoundCount);
}
BENCHMARK(PlainGainLoop);
} // namespace
