/*
 * Steps a weather simulation through a fixed number of identical frames and prints its state as
 * text. Run creates the weather from fixed settings, sets wind and severity, requests a reset and
 * then calls the pre-update task and the update once per frame, in that order. The frame input
 * never changes, so whatever varies between lines comes from the weather's own state.
 */
#include "WeatherProbe.h"

#include "System/Weather.h"

#include <cstdio>
#include <memory>
#include <ostream>

namespace NWeatherProbe
{
namespace
{
constexpr float kProbeFrameTime = 1.0f / 30.0f;

// High clouds deep enough for rain, and a cloud layer the size of the sample world's.
SWeatherSettings ProbeSettings()
{
    SWeatherSettings settings;
    settings.cloudParticleCount = 300;
    settings.cloudBase = 1000.0f;
    settings.cloudHeight = 1500.0f;
    settings.mistCount = 16;
    settings.mistAltitude = 250.0f;
    settings.godRayCount = 8;
    settings.drawDistance = 6000.0f;
    return settings;
}

SWeatherFrame ProbeFrame()
{
    SWeatherFrame frame;
    frame.camera = CVector3f(0.0f, 2.0f, 0.0f);
    frame.dt = kProbeFrameTime;
    frame.hour = 12.0f;
    frame.sunDirection = CVector3f(0.3f, -0.9f, 0.3f).Normalized();
    return frame;
}
} // namespace

int Run(const SOptions& options, std::ostream& out)
{
    std::unique_ptr<CWeather> weather = CWeather::Create(ProbeSettings());
    // Creation can yield null; the caller then gets 1, while main uses 2 for bad arguments.
    if (!weather)
    {
        out << "weatherprobe: no weather could be made\n";
        return 1;
    }
    weather->SetWindDirection(30.0f);
    weather->windDirectionUpdateSpeed = 0.05f;
    weather->windDirectionScale = 20.0f;
    weather->severity = options.severity;
    weather->RequestReset();
    const SWeatherFrame frame = ProbeFrame();
    for (int i = 1; i <= options.frames; ++i)
    {
        weather->RunPreUpdateTask(frame);
        weather->RunUpdate(frame);
        // Counting starts at 1, so 1000 frames print ten lines, the last for frame 1000, and fewer
        // than 100 frames print none.
        if (i % 100 != 0)
            continue;
        char line[256];
        // The wording and order of the fields are parsed by the test's sscanf format, so change
        // both together.
        std::snprintf(line, sizeof line,
                      "frame %d: overcast %.4f rain %.4f wind %.3f gust %.3f particles %u drawn %u near %u "
                      "vertices %u\n",
                      i, double(weather->overcast), double(weather->precipitation), double(weather->windSpeed),
                      double(weather->gust), weather->GetCloudParticleCount(), weather->GetDrawCount(),
                      weather->GetNearCount(), weather->GetVertexCount());
        out << line;
    }
    return 0;
}
} // namespace NWeatherProbe
