#pragma once
#include <iosfwd>

namespace NWeatherProbe
{
struct SOptions
{
    int frames = 1000;
    float severity = 1.0f;
};

// Runs a reset weather over flat ground at noon, the camera 2 m up, 30
// frames a second; prints a line every 100 frames. 0 on success.
int Run(const SOptions& options, std::ostream& out);
} // namespace NWeatherProbe
