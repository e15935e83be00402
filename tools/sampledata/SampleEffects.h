#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The effect system's settings file and the effect description files it
// lists: a shot impact (uid 2) whose matrix has default, water and
// material-7 entries, the pause screen's one-shot shake with a light (16),
// an area damage (30) and the camp's dust (40).
inline constexpr const char* kEffectSystemFile = "Settings\\effect_system.bin";
inline constexpr int kSampleMaxPlayingEffects = 2;
inline constexpr int kSampleCampDustEffect = 40;
// The shot impact's sound (the tones' chirp, its parameter 0 held at a
// sustain point), its dust and the mixer it ducks (effects).
inline constexpr int kSampleImpactSoundBank = 0;
inline constexpr int kSampleImpactSound = 2;
inline constexpr const char* kSampleImpactParticles = "Particles\\impact_dust.psmb";
inline constexpr const char* kSampleCampDustParticles = "Particles\\box_emitter.psmb";
inline constexpr int kSampleImpactDuckedMixer = 2;
bool WriteSampleEffects(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
