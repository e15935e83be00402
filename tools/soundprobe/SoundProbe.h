#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <iosfwd>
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

// The environment ambience over an analytic landscape: the listener walks
// along x from forest (game zone 2, west of 0) over the shore (zone 3) into
// a lake (the ground falls below the water level 200 from x = 125).
struct SWalkOptions
{
    std::string dataFolder;
    float from = -150.0f;
    float to = 300.0f;
    float speed = 5.0f;
    float frameSeconds = 0.05f;
    int32_t printEvery = 50;
};

// What the walk saw at one printed frame.
struct SWalkSample
{
    int32_t frame = 0;
    float x = 0.0f;
    struct SRanked
    {
        std::string name;
        float share = 0.0f;
        float focus = 0.0f;
    };
    std::vector<SRanked> ranked; // first first
    float waterFraction = 0.0f;
    float waterFocus = 0.0f;
    bool waterLoopPlaying = false;
    int32_t reverbId = -1;
};

struct SWalkResult
{
    std::vector<SWalkSample> samples;
    int32_t waterLoopStartFrame = -1;
    float waterLoopStartDistance = 0.0f;
    float triggerRadius = 0.0f;
    // Frames at which the reverb changed, and the scan passes the new zone's set had led by then.
    std::vector<std::pair<int32_t, int32_t>> reverbChanges;
};

bool RunEnvironmentWalk(const SWalkOptions& options, SWalkResult& result, std::ostream& out, std::string& error);

// Strikes lightning `distance` units from the listener and renders until
// the thunder is heard: the seconds from the strike to its first sound.
bool RunThunderProbe(const std::string& dataFolder, float distance, double& heardAfter, std::string& error);

bool RunSoundProbe(const SProbeOptions& options, SProbeResult& result, std::string& error);
bool WriteProbeWav(const std::string& path, const SProbeResult& result, std::string& error);
} // namespace NSoundProbe
