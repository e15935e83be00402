#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The effect system's settings file and the effect description files it
// lists: a shot impact (uid 2) whose matrix has default, water and
// material-7 entries, the pause screen's one-shot shake with a light (16),
// an area damage (30), the camp's dust (40) and a puff of dust (41). Room
// for a herd's hoof puffs beside a shot's impact.
inline constexpr const char* kEffectSystemFile = "Settings\\effect_system.bin";
inline constexpr int kSampleMaxPlayingEffects = 8;
inline constexpr int kSampleCampDustEffect = 40;
inline constexpr int kSampleDustPuffEffect = 41;
// The deer's model effects: a puff at a front hoof on each step, and one
// at the head, following it, on its call.
inline constexpr const char* kDeerModelEffectsFile = "Characters\\Deer\\deer_effects.bin";
// The shot impact's sound (the tones' chirp, its parameter 0 held at a
// sustain point), its dust and the mixer it ducks (effects).
inline constexpr int kSampleImpactSoundBank = 0;
inline constexpr int kSampleImpactSound = 2;
inline constexpr const char* kSampleImpactParticles = "Particles\\impact_dust.psmb";
inline constexpr const char* kSampleCampDustParticles = "Particles\\box_emitter.psmb";
inline constexpr int kSampleImpactDuckedMixer = 2;
bool WriteSampleEffects(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
