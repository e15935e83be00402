#pragma once
// Builds the sky on the headless device from a data folder and, for each
// hour asked for, prints both fog sets and the sky's constants and writes a
// picture looking toward the sun's side of the sky.
#include <iosfwd>
#include <string>
#include <vector>

namespace NSkyProbe
{
constexpr int kImageWidth = 256;
constexpr int kImageHeight = 192;

struct SOptions
{
    std::string data = ".";      // the data folder (holds Shaders, Textures, Settings)
    std::vector<float> hours;    // 0..24
    std::string prefix = "sky_"; // pictures are PREFIX + two-digit hour + ".png"
    bool pictures = true;
};

// "0,6,12,18" into hours; false for an empty list or a value outside 0..24.
bool ParseHours(const std::string& text, std::vector<float>& hours);
// The picture written for an hour.
std::string PictureName(const SOptions& options, float hour);
// 0 when every picture was written; 1 otherwise, with the reason on err.
int Run(const SOptions& options, std::ostream& out, std::ostream& err);
} // namespace NSkyProbe
