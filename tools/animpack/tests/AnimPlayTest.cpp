// "animpack play" over the sample player: idle, then navigation.
#include "AnimPlay.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> PlayLines(const std::vector<NAnimPack::SPlayAct>& acts, int frames)
{
    NAnimPack::SPlaySettings settings;
    settings.dataFolder = TERVOK_SAMPLE_DATA_DIR;
    settings.frames = frames;
    settings.acts = acts;
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(NAnimPack::Play(settings, out, error)) << error;
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The first track weight printed for layer 0.
float FirstWeight(const std::string& line)
{
    const size_t at = line.find("weights ");
    return at == std::string::npos ? -1.0f : std::stof(line.substr(at + 8));
}

float MovedDistance(const std::string& line)
{
    const size_t at = line.find("moved ");
    if (at == std::string::npos)
        return -1.0f;
    std::istringstream in(line.substr(at + 6));
    float x = 0, y = 0, z = 0;
    in >> x >> y >> z;
    return x * x + y * y + z * z;
}
} // namespace

TEST(AnimPlayTest, ActsAreReadAsNameAtSeconds)
{
    NAnimPack::SPlayAct act;
    ASSERT_TRUE(NAnimPack::ParsePlayAct("ACT_NAVIGATE@0.25", act));
    EXPECT_EQ(act.act, "ACT_NAVIGATE");
    EXPECT_FLOAT_EQ(act.time, 0.25f);
    for (const char* bad : {"ACT_NAVIGATE", "@1", "ACT@", "ACT@x", "ACT@-1"})
        EXPECT_FALSE(NAnimPack::ParsePlayAct(bad, act)) << bad;
}

TEST(AnimPlayTest, TheSamplePlayerBlendsFromIdleIntoNavigationAndMoves)
{
    const std::vector<std::string> lines = PlayLines({{0.1f, "ACT_NAVIGATE"}}, 40);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_NE(lines[0].find("S_STAND_IDLE idle"), std::string::npos) << lines[0];
    EXPECT_NEAR(MovedDistance(lines[2]), 0.0f, 1e-6f) << lines[2];
    const std::string& last = lines.back();
    EXPECT_NE(last.find("S_STAND_NAVIGATION walk"), std::string::npos) << last;
    // The walk's weight rises from the act over the transition time.
    size_t start = 0;
    while (start < lines.size() && lines[start].find("S_STAND_NAVIGATION") == std::string::npos)
        ++start;
    ASSERT_LT(start + 2, lines.size());
    float previous = FirstWeight(lines[start]);
    EXPECT_LT(previous, 1.0f) << lines[start];
    bool rose = false;
    for (size_t i = start + 1; i < lines.size(); ++i)
    {
        const float weight = FirstWeight(lines[i]);
        EXPECT_GE(weight, previous) << lines[i];
        rose = rose || weight > previous;
        previous = weight;
    }
    EXPECT_TRUE(rose);
    EXPECT_FLOAT_EQ(previous, 1.0f) << last;
    EXPECT_GT(MovedDistance(last), 0.0001f) << last;
}
