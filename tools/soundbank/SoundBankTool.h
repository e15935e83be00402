#pragma once
#include "platform/Sound/SoundData.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Builds and inspects the sound layer's sample banks and projects.
namespace NSoundBankTool
{
// The file names --write gives the generated bank and project.
inline constexpr const char* kGeneratedBank = "generated.fsb";
inline constexpr const char* kGeneratedProject = "generated.sproj";
inline constexpr int32_t kGeneratedRate = 48000;
inline constexpr float kGeneratedAmplitude = 0.5f;
// The project's "minigames" group holds the GPS minigames' sound ids 0 to 17.
inline constexpr uint32_t kMiniGameSounds = 18;

// "sine" (440 Hz, 1 s), "noise" (seeded, 0.5 s), "chirp" (200 to 2000 Hz, 1.5 s).
std::vector<NPlatform::SSampleBankSource> GenerateSounds();
NPlatform::SSoundProjectDesc GenerateProject();
bool WriteGenerated(const std::string& folder, std::string& error);

// A bank's subsounds with their lengths, or a project's groups and events.
bool ListFile(const std::string& path, std::ostream& out, std::string& error);
// Renders subsound `index` through the loopback device into a WAV file.
bool PlayToWav(const std::string& bankPath, uint32_t index, const std::string& wavPath, std::string& error);

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
} // namespace NSoundBankTool
