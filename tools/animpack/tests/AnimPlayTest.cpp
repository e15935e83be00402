// "animpack play" over the sample player: idle, then navigation.
#include "AnimPlay.h"

#include "Base/Vector.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> PlayLines(const std::vector<NAnimPack::SPlayAct>& acts, int frames, bool deer = false)
{
    NAnimPack::SPlaySettings settings;
    settings.dataFolder = TERVOK_SAMPLE_DATA_DIR;
    if (deer)
        NAnimPack::UseDeer(settings);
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

// The root's summed motion of a frame line.
CVector3f Moved(const std::string& line)
{
    const size_t at = line.find("moved ");
    CVector3f moved(0.0f, 0.0f, 0.0f);
    if (at != std::string::npos)
        std::istringstream(line.substr(at + 6)) >> moved.x >> moved.y >> moved.z;
    return moved;
}

// The first track weight printed for layer 0.
float FirstWeight(const std::string& line)
{
    const size_t at = line.find("weights ");
    float weight = -1.0f;
    if (at != std::string::npos)
        std::istringstream(line.substr(at + 8)) >> weight;
    return weight;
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
    const std::vector<std::string> lines = PlayLines({{0.1f, "ACT_NAVIGATE"}}, 40);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_NE(lines[0].find("layer 0 S_STAND_IDLE"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("layer 0 S_STAND_IDLE"), std::string::npos) << lines[2];
    // The standing walk is the first-person blend over the idle and the walks.
    EXPECT_NE(lines[3].find("layer 0 S_STAND_NAVIGATION (CFPSNavigationState) stand_nav"), std::string::npos)
        << "the act at 0.1 s: " << lines[3];
    EXPECT_NE(lines.back().find("layer 0 S_STAND_NAVIGATION"), std::string::npos) << lines.back();
    // The walk blends in over its transition time, then holds at full weight.
    EXPECT_GT(FirstWeight(lines[3]), 0.0f) << lines[3];
    EXPECT_LT(FirstWeight(lines[3]), FirstWeight(lines[4])) << lines[4];
    EXPECT_LT(FirstWeight(lines[4]), 1.0f) << lines[4];
    EXPECT_FLOAT_EQ(FirstWeight(lines[8]), 1.0f) << lines[8];
    // Idle has no root motion; the walk carries the root forward along +z at
    // 1.4 m a pass of its 1 s clip.
    EXPECT_FLOAT_EQ(Moved(lines[2]).LengthSquared(), 0.0f) << lines[2];
    const float perFrame = Moved(lines[21]).z - Moved(lines[20]).z;
    EXPECT_NEAR(perFrame, 1.4f / 30.0f, 0.002f) << lines[21];
    const CVector3f moved = Moved(lines.back());
    EXPECT_GT(moved.z, 1.4f) << "more than a second of walking: " << lines.back();
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f) << lines.back();
}

// The deer walks, runs and trots in its quadruped blends, each playing its
// clip list.
TEST(AnimPlayTest, TheSampleDeerTrotsThroughItsQuadrupedBlend)
{
    const std::vector<std::string> lines =
        PlayLines({{0.1f, "ACT_NAVIGATE"}, {0.5f, "ACT_NAVIGATE_RUN"}, {1.0f, "ACT_NAVIGATE_TROT"}}, 40, true);
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_NE(lines[0].find("layer 0 S_STD_IDLE (CRuleState) deer_idle"), std::string::npos) << lines[0];
    EXPECT_NE(lines[10].find("layer 0 S_NAVIGATE (CQuadrupedNavigationState) deer_walk_blend"), std::string::npos)
        << lines[10];
    EXPECT_NE(lines[20].find("layer 0 S_NAVIGATE_RUN (CQuadrupedNavigationState) deer_run_blend"),
              std::string::npos)
        << lines[20];
    EXPECT_NE(lines.back().find("layer 0 S_NAVIGATE_TROT (CQuadrupedNavigationState) deer_trot_blend"),
              std::string::npos)
        << lines.back();
}

TEST(AnimPlayTest, AFolderWithoutTheSampleSetIsRefused)
{
    NAnimPack::SPlaySettings settings;
    settings.dataFolder = std::string(TERVOK_SAMPLE_DATA_DIR) + "/no such folder";
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(NAnimPack::Play(settings, out, error));
    EXPECT_EQ(error, "cannot read Player\\player.asb");
    EXPECT_EQ(out.str(), "");
}
