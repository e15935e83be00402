// weatherprobe at a stormy severity: the sky closes, the rain starts, the
// wind stays in range, and a second run prints the very same lines.
#include "WeatherProbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace NWeatherProbeTest
{
struct SProbeLine
{
    int frame = 0;
    float overcast = 0.0f, rain = 0.0f, wind = 0.0f, gust = 0.0f;
    unsigned particles = 0, drawn = 0, nearCount = 0, vertices = 0;
};

std::vector<SProbeLine> ParseProbe(const std::string& text)
{
    std::vector<SProbeLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        SProbeLine l;
        // Only lines that yield all nine values are kept; others are skipped silently, so a
        // changed output format shows up as a wrong line count.
        if (std::sscanf(line.c_str(), "frame %d: overcast %f rain %f wind %f gust %f particles %u drawn %u near %u "
                                      "vertices %u",
                        &l.frame, &l.overcast, &l.rain, &l.wind, &l.gust, &l.particles, &l.drawn, &l.nearCount,
                        &l.vertices) == 9)
            lines.push_back(l);
    }
    return lines;
}

TEST(WeatherProbeTest, AStormClosesTheSkyTheSameWayOnEveryRun)
{
    const NWeatherProbe::SOptions options{1000, 1.5f};
    std::ostringstream first, second;
    ASSERT_EQ(NWeatherProbe::Run(options, first), 0);
    ASSERT_EQ(NWeatherProbe::Run(options, second), 0);
    EXPECT_EQ(first.str(), second.str());

    const std::vector<SProbeLine> lines = ParseProbe(first.str());
    // One line per 100 frames makes 10 for 1000. ASSERT stops here on a mismatch, since back()
    // below needs at least one line.
    ASSERT_EQ(lines.size(), 10u) << first.str();
    for (size_t i = 1; i < lines.size(); ++i)
    {
        // Overcast has to rise strictly from line to line, while rain may stay level, for example
        // at zero before it starts.
        EXPECT_GT(lines[i].overcast, lines[i - 1].overcast) << first.str();
        EXPECT_GE(lines[i].rain, lines[i - 1].rain) << first.str();
    }
    EXPECT_GT(lines.back().rain, 0.5f) << first.str();
    for (const SProbeLine& l : lines)
    {
        EXPECT_GE(l.wind, 0.0f);
        EXPECT_LE(l.wind, 20.0f);
        // The 16 and 8 equal the mistCount and godRayCount the probe sets, so a change to those
        // settings has to be carried over here.
        EXPECT_LE(l.drawn, 1499u + 16u + 8u);
        EXPECT_GT(l.particles, 0u);
    }
}
} // namespace NWeatherProbeTest
