#pragma once
// Builds the sky on the headless device from a data folder and, for each
// hour asked for, prints both fog sets and the sky's constants and writes a
// picture looking toward the sun's side of the sky (with a severity, the
// weather's state too, and the moon's side by night).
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
    // Run the weather to this severity first, with its clouds, rain and
    // haze; the night pictures then look at the moon. Negative: the sky alone.
    float severity = -1.0f;
    // With a zone: the landscape effects of that game zone instead of the
    // sky: the sun's five colours and the post-effect set per hour.
    int zone = -1;
    int border = 0;
};

// "0,6,12,18" into hours; false for an empty list or a value outside 0..24.
bool ParseHours(const std::string& text, std::vector<float>& hours);
// "1.5" into a severity; false for text that is not a number from 0 to 3.
bool ParseSeverity(const std::string& text, float& severity);
// The picture written for an hour.
std::string PictureName(const SOptions& options, float hour);
// "2" into a zone 0..15 or a border 0..3; false otherwise.
bool ParseBounded(const std::string& text, int last, int& value);
// 0 when every picture was written; 1 otherwise, with the reason on err.
int Run(const SOptions& options, std::ostream& out, std::ostream& err);
// The zone's lighting and post effects from DATA's landscape-effects file;
// 1 when it does not read, with the reason on err.
int RunZone(const SOptions& options, std::ostream& out, std::ostream& err);
} // namespace NSkyProbe
