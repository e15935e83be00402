#include "SoundProbe.h"
#include "SampleData.h"
#include "SoundBankTool.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

class SoundProbeTest : public testing::Test
{
protected:
    SoundProbeTest()
    {
        std::string error;
        EXPECT_TRUE(NSampleData::WriteSampleData(m_data, error)) << error;
        EXPECT_TRUE(NSoundBankTool::WriteGenerated(m_data + "/sound", error)) << error;
    }

    NTest::CTempFolder m_temp;
    std::string m_data = m_temp / "data";
};

TEST_F(SoundProbeTest, TheSineToTheRightIsLouderThereAndRisesAsTheListenerCloses)
{
    NSoundProbe::SProbeOptions options;
    options.dataFolder = m_data;
    options.bankId = NSampleData::kSoundUserBank;
    NSoundProbe::SProbeResult still;
    std::string error;
    ASSERT_TRUE(NSoundProbe::RunSoundProbe(options, still, error)) << error;
    ASSERT_EQ(still.channels, 2);
    EXPECT_GT(still.levels[1], 0.01);
    EXPECT_GT(still.levels[1], 2.0 * still.levels[0]);
    EXPECT_NEAR(still.frequencies[1], 440.0, 15.0);

    options.listenerVelocity = CVector3f(30.0f, 0.0f, 0.0f);
    NSoundProbe::SProbeResult closing;
    ASSERT_TRUE(NSoundProbe::RunSoundProbe(options, closing, error)) << error;
    EXPECT_GT(closing.frequencies[1], still.frequencies[1] * 1.05);

    const std::string wav = m_temp / "probe.wav";
    ASSERT_TRUE(NSoundProbe::WriteProbeWav(wav, still, error)) << error;
    const std::string command = std::string(SOUNDPROBE_TOOL_PATH) + " " + m_data + " " + wav +
                                " --at 5,0,0 > " + (m_temp / "out.txt") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(SoundProbeTest, AnUnlistedBankIsRefused)
{
    NSoundProbe::SProbeOptions options;
    options.dataFolder = m_data;
    options.bankId = 7;
    NSoundProbe::SProbeResult result;
    std::string error;
    EXPECT_FALSE(NSoundProbe::RunSoundProbe(options, result, error));
    EXPECT_EQ(error, "the user module does not list sound bank 7");
}

// The level of each quarter of a mono-sourced mix, both channels together.
std::vector<double> QuarterLevels(const NSoundProbe::SProbeResult& result)
{
    std::vector<double> levels;
    const size_t quarter = result.mix.size() / 4;
    for (size_t q = 0; q < 4; ++q)
    {
        double sum = 0.0;
        for (size_t i = q * quarter; i < (q + 1) * quarter; ++i)
            sum += double(result.mix[i]) * result.mix[i];
        levels.push_back(quarter ? std::sqrt(sum / double(quarter)) / 32768.0 : 0.0);
    }
    return levels;
}

// The chirp from the streaming bank and the sine as the lookup bank's cue (a
// subsound of its lookup stream) are heard through the whole system in every
// quarter of the run: the probe renders a second in far less wall time, and
// the streams must keep up with the rendered time.
TEST_F(SoundProbeTest, StreamedAndLookupSoundsPlay)
{
    NSoundProbe::SProbeOptions options;
    options.dataFolder = m_data;
    options.bankId = NSampleData::kSoundStreamBank;
    options.frames = 60;
    NSoundProbe::SProbeResult chirp;
    std::string error;
    ASSERT_TRUE(NSoundProbe::RunSoundProbe(options, chirp, error)) << error;
    EXPECT_EQ(chirp.mix.size(), size_t(60 * 960 * 2));
    for (const double level : QuarterLevels(chirp))
        EXPECT_GT(level, 0.05) << "the chirp";

    options.bankId = NSampleData::kSoundLookupBank;
    options.cue = "sine";
    NSoundProbe::SProbeResult sine;
    ASSERT_TRUE(NSoundProbe::RunSoundProbe(options, sine, error)) << error;
    for (const double level : QuarterLevels(sine))
        EXPECT_GT(level, 0.05) << "the sine";
    options.cue = "none";
    EXPECT_FALSE(NSoundProbe::RunSoundProbe(options, sine, error));
    EXPECT_EQ(error, "sound bank 2 has no sound \"none\"");
}

// From the forest over the shore into the lake: each zone's set leads on its
// land, the reverb follows only after ten scan passes, the water rises to
// all of the scan and its loop starts within its trigger radius.
TEST_F(SoundProbeTest, AWalkIntoTheLakeRanksTheZonesAndStartsTheWater)
{
    NSoundProbe::SWalkOptions options;
    options.dataFolder = m_data;
    NSoundProbe::SWalkResult result;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(NSoundProbe::RunEnvironmentWalk(options, result, out, error)) << error;
    ASSERT_FALSE(result.samples.empty());
    for (const NSoundProbe::SWalkSample& sample : result.samples)
    {
        ASSERT_FALSE(sample.ranked.empty()) << sample.frame;
        if (sample.x < -20.0f)
        {
            EXPECT_EQ(sample.ranked[0].name, "forest") << sample.x;
        }
        else if (sample.x > 20.0f && sample.x < 100.0f)
        {
            EXPECT_EQ(sample.ranked[0].name, "shore") << sample.x;
        }
    }
    EXPECT_EQ(result.samples.front().waterFraction, 0.0f);
    EXPECT_EQ(result.samples.back().waterFraction, 1.0f);
    EXPECT_TRUE(result.samples.back().waterLoopPlaying);
    ASSERT_GT(result.waterLoopStartFrame, 0);
    EXPECT_LE(result.waterLoopStartDistance, result.triggerRadius);
    ASSERT_EQ(result.reverbChanges.size(), 2u) << out.str();
    for (const auto& [frame, passes] : result.reverbChanges)
        EXPECT_EQ(passes, 10) << frame;
    EXPECT_EQ(result.samples.back().reverbId, 0) << "the shore's";

    const std::string command =
        std::string(SOUNDPROBE_TOOL_PATH) + " " + m_data + " --walk --from -20 --to 20 > " + (m_temp / "walk.txt");
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(SoundProbeTest, ThunderIsHeardAfterItsDistanceDelay)
{
    double heardAfter = -1.0;
    std::string error;
    ASSERT_TRUE(NSoundProbe::RunThunderProbe(m_data, 340.0f, heardAfter, error)) << error;
    // 340 x 0.003 s, heard in the first 20 ms frame past it.
    EXPECT_GE(heardAfter, 1.02 - 1e-6);
    EXPECT_LT(heardAfter, 1.02 + 0.025);
}
