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

TEST(AnimPlayTest, TheSamplePlayersActTakesItFromIdleIntoNavigation)
{
    const std::vector<std::string> lines = PlayLines({{0.1f, "ACT_NAVIGATE"}}, 12);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_NE(lines[0].find("layer 0 S_STAND_IDLE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("layer 0 S_STAND_IDLE"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("layer 0 S_STAND_NAVIGATION"), std::string::npos) << "the act at 0.1 s: " << lines[3];
    EXPECT_NE(lines.back().find("layer 0 S_STAND_NAVIGATION"), std::string::npos) << lines.back();
    EXPECT_GE(MovedDistance(lines.back()), 0.0f) << lines.back();
}
