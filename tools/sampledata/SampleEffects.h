#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The effect system's settings file and the effect description files it
// lists: a shot impact (uid 2) whose matrix has default, water and
// material-7 entries, the pause screen's one-shot shake with a light (16)
// and an area damage (30).
inline constexpr const char* kEffectSystemFile = "Settings\\effect_system.bin";
inline constexpr int kSampleMaxPlayingEffects = 2;
bool WriteSampleEffects(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
