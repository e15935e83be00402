#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

// Starts the sound system headless on a data folder, plays one user sound at
// a position for some frames and keeps the mix.
namespace NSoundProbe
{
struct SProbeOptions
{
    std::string dataFolder;
    int32_t bankId = 0;
    int32_t soundId = 0;
    std::string cue; // by name instead: a lookup bank's cue or an event's name
    CVector3f position{5.0f, 0.0f, 0.0f};
    CVector3f listenerVelocity{0.0f, 0.0f, 0.0f};
    int32_t frames = 40;
    float frameSeconds = 0.02f;
};

struct SProbeResult
{
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> mix;        // interleaved
    std::vector<double> levels;      // RMS per channel, 0 to 1
    std::vector<double> frequencies; // rising zero crossings per second, per channel
};

bool RunSoundProbe(const SProbeOptions& options, SProbeResult& result, std::string& error);
bool WriteProbeWav(const std::string& path, const SProbeResult& result, std::string& error);
} // namespace NSoundProbe
