// skyprobe over the sample sky: the noon picture is blue with the sun disc
// where the sun stands, midnight is dark with stars, and the printed fog
// sets follow the day parameters.
#include "SkyProbe.h"
#include "SampleSky.h"
#include "TerrainTool.h"
#include "TestSupport/TempFolder.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace NSkyProbeTest
{
// The sum runs from 0 for black to 765 for white; the tests use it as brightness.
struct SSkyPixel
{
    int r, g, b;
    int Sum() const { return r + g + b; }
};

// Four bytes a pixel with rows packed tightly, the alpha left out. With a width of 256, pixel (4,
// 1) starts at byte (256 + 4) * 4 = 1040. Nothing checks the bounds, so callers keep x and y
// inside the picture.
SSkyPixel SkyPixelAt(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
}

// Gives each test its own data folder with shaders and a sample sky, and clears the windows on
// both sides of the test so that no window state passes from one to the next.
class SkyProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asks Mesa for its software renderer, so the pictures don't depend on the machine's
        // graphics card. It has to be set before a run creates the device.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        folder = temp.Path();
        std::filesystem::create_directories(folder / "Shaders");
        for (const auto& entry : std::filesystem::directory_iterator(TERVOK_TEST_SHADERS))
        {
            std::string lower = entry.path().filename().string();
            // The copies get lower-case names, which matters on a case-sensitive file system. The
            // cast keeps tolower defined for bytes above 127.
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            std::filesystem::copy_file(entry.path(), folder / "Shaders" / lower);
        }
        std::string error;
        ASSERT_TRUE(NSampleData::WriteSampleSky(folder, error)) << error;
        NPlatform::ResetWindows();
    }
    void TearDown() override { NPlatform::ResetWindows(); }

    // Reads back what Run wrote, so it needs the same options and a finished run. An unreadable
    // file fails the test but still returns, which is why callers check the size before they touch
    // pixels.
    std::vector<uint8_t> Picture(float hour, uint32_t& width, uint32_t& height) const
    {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(NPlatform::ReadImageFile(NSkyProbe::PictureName(options, hour), rgba, width, height));
        return rgba;
    }

    NTest::CTempFolder temp;
    std::filesystem::path folder;
    NSkyProbe::SOptions options;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(SkyProbeTest, NoonIsBlueWithTheSunAndMidnightIsDarkWithStars)
{
    options.data = folder.string();
    options.prefix = (folder / "sky_").string();
    ASSERT_TRUE(NSkyProbe::ParseHours("0,12", options.hours));
    ASSERT_EQ(NSkyProbe::Run(options, out, err), 0) << err.str();

    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> noon = Picture(12.0f, width, height);
    // Asserted rather than expected, since the pixel reads below rely on the size.
    ASSERT_EQ(width, uint32_t(NSkyProbe::kImageWidth));
    // The camera looks at the sun's side from below it: the disc stands above
    // the middle, the sky around it blue.
    int brightest = 0;
    uint32_t brightestY = 0;
    // Scans nine columns about the centre, 124 to 132 at a width of 256. The camera shares the
    // sun's azimuth, so the disc must cross them.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = width / 2 - 4; x <= width / 2 + 4; ++x)
            if (SkyPixelAt(noon, width, x, y).Sum() > brightest)
            {
                brightest = SkyPixelAt(noon, width, x, y).Sum();
                brightestY = y;
            }
    // 700 of 765 is close to white, which the blue sky does not reach; the corner check below
    // holds the sky under the same limit.
    EXPECT_GT(brightest, 700) << "the sun disc\n" << err.str();
    // Rows count from the top, so a smaller y is higher. The noon sun stands above the camera's
    // greatest elevation.
    EXPECT_LT(brightestY, height / 2) << "above the middle";
    const SSkyPixel corner = SkyPixelAt(noon, width, 4, height - 5);
    EXPECT_GT(corner.b, corner.r) << "blue sky";
    EXPECT_LT(corner.Sum(), 700);

    const std::vector<uint8_t> midnight = Picture(0.0f, width, height);
    long noonLight = 0;
    long midnightLight = 0;
    int stars = 0;
    // The outermost pixels are skipped so that the neighbours at x - 1 and x + 1 exist.
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x)
        {
            const int here = SkyPixelAt(midnight, width, x, y).Sum();
            noonLight += SkyPixelAt(noon, width, x, y).Sum();
            midnightLight += here;
            // A star must outshine both side neighbours by more than 60: a sum of 100 between 30
            // and 35 counts, 100 between 30 and 45 does not. Smooth gradients therefore add
            // nothing.
            stars += here > SkyPixelAt(midnight, width, x - 1, y).Sum() + 60 &&
                             here > SkyPixelAt(midnight, width, x + 1, y).Sum() + 60
                         ? 1
                         : 0;
        }
    // Midnight must hold less than a third of noon's light over the same pixels.
    EXPECT_LT(midnightLight * 3, noonLight) << "a dark sky";
    EXPECT_GT(stars, 20) << "stars stand out";
    EXPECT_NE(out.str().find("stars 173"), std::string::npos) << out.str();
    // The noon line: the last two parts of the light's direction, pointing down from the sun,
    // followed by no stars.
    EXPECT_NE(out.str().find("-0.700, -0.714), stars 0"), std::string::npos) << out.str();
}

// Run to severity 1.5 the weather rains under a cloud layer with cirrus above.
TEST_F(SkyProbeTest, ASeverityRunsTheWeatherFirstWithCloudsCirrusAndRain)
{
    options.data = folder.string();
    options.prefix = (folder / "storm_").string();
    options.severity = 1.5f;
    ASSERT_TRUE(NSkyProbe::ParseHours("12", options.hours));
    ASSERT_EQ(NSkyProbe::Run(options, out, err), 0) << err.str();
    const std::string text = out.str();
    const size_t at = text.find("  weather: severity 1.50, overcast ");
    ASSERT_NE(at, std::string::npos) << text;
    unsigned particles = 0, vertices = 0;
    int cirrus = 0;
    float overcast = 0.0f, rain = 0.0f;
    // The text must match PrintWeather's format word for word, so the two change together. The
    // result 5 means that all five values were read.
    ASSERT_EQ(std::sscanf(text.c_str() + at,
                          "  weather: severity 1.50, overcast %f, precipitation %f, rain particles %u, cloud vertices "
                          "%u, cirrus sprites %d",
                          &overcast, &rain, &particles, &vertices, &cirrus),
              5)
        << text;
    EXPECT_GT(rain, 0.0f);
    EXPECT_GT(particles, 0u);
    EXPECT_GT(vertices, 0u);
    EXPECT_GT(cirrus, 0);
    EXPECT_NE(text.find("  moon: light ("), std::string::npos);
}

TEST(SkyProbeHoursTest, HourListsAreNumbersFromZeroToTwentyFour)
{
    std::vector<float> hours;
    EXPECT_TRUE(NSkyProbe::ParseHours("0,6,12,18", hours));
    EXPECT_EQ(hours, (std::vector<float>{0.0f, 6.0f, 12.0f, 18.0f}));
    // The cases break different rules: no item at all, above the range, below it, an empty item,
    // no number, and a wrong separator left over after the 6.
    for (const char* bad : {"", "25", "-1", "6,,12", "noon", "6;12"})
        EXPECT_FALSE(NSkyProbe::ParseHours(bad, hours)) << bad;
    float severity = -1.0f;
    EXPECT_TRUE(NSkyProbe::ParseSeverity("1.5", severity));
    EXPECT_EQ(severity, 1.5f);
    for (const char* bad : {"", "-0.5", "3.5", "storm", "1.5x"})
        EXPECT_FALSE(NSkyProbe::ParseSeverity(bad, severity)) << bad;
}

TEST(SkyProbeZoneTest, TheBorderDepthChoosesTheLightingVariant)
{
    NTest::CTempFolder temp;
    std::string error;
    // Writes the landscape effects file that RunZone loads.
    ASSERT_TRUE(NTerrainTool::WriteClimate(temp.Path(), error)) << error;
    NSkyProbe::SOptions options;
    options.data = temp.Path();
    options.zone = 2;
    options.hours = {12.0f};
    std::ostringstream heart, border, err;
    ASSERT_EQ(NSkyProbe::RunZone(options, heart, err), 0) << err.str();
    options.border = 3;
    ASSERT_EQ(NSkyProbe::RunZone(options, border, err), 0) << err.str();
    // Border 0 makes the share 0 whatever the blend weight is; border 3 reaches 1 once the weight
    // is at least a third.
    EXPECT_NE(heart.str().find("variant 0 share 0.000"), std::string::npos) << heart.str();
    // The first triple after "sun" is the ambient colour. It is white in the heart of the zone and
    // must differ at the border.
    EXPECT_NE(heart.str().find("sun (1.000 1.000 1.000)"), std::string::npos) << heart.str();
    EXPECT_NE(border.str().find("variant 0 share 1.000"), std::string::npos) << border.str();
    EXPECT_EQ(border.str().find("sun (1.000 1.000 1.000)"), std::string::npos) << border.str();
    EXPECT_NE(heart.str().find("post effects (day)"), std::string::npos);

    // With no such folder the load fails, and RunZone reports it by returning 1.
    options.data = temp.Path() + "/absent";
    std::ostringstream none;
    EXPECT_EQ(NSkyProbe::RunZone(options, none, err), 1);
}

TEST(SkyProbeZoneTest, ZonesAndBordersAreBounded)
{
    int value = -1;
    EXPECT_TRUE(NSkyProbe::ParseBounded("15", 15, value));
    EXPECT_EQ(value, 15);
    // Each of these fails before the value is written.
    for (const char* bad : {"", "16", "-1", "2x"})
        EXPECT_FALSE(NSkyProbe::ParseBounded(bad, 15, value)) << bad;
}
} // namespace NSkyProbeTest
