/*
 * Checks the fog of the day, the gradient tables, the sky's orientation and geometry and the
 * loading of weather settings against numbers that can be worked out by hand. The fog cases feed
 * synthetic hour tables and fog sets into the day parameters, so a result shows which hour and
 * which set it came from. The atmosphere cases build real objects on a temporary folder and read
 * back their tables, settings and diagnostics.
 */
#include "System/Atmosphere.h"
#include "Base/Bitmap.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "System/DayParameters.h"
#include "System/SkyGradientBlocks.h"
#include "System/Weather.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NAtmosphereTests
{
using CWeatherTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t AK(const char* name) { return CPropertyContainer::MakeKey(name); }

// The fields are different multiples of one number, so a mix-up between them shows: 100 gives a
// distance start of 100 and an end of 1000.
SFogParameters MakeFogSet(float value)
{
    return {{value, value, value, value}, value, value * 10.0f, value * 0.001f, value * 2.0f, value * 3.0f};
}

// Colour is left out because UpdateFog takes it from the hour tables and not from the day and
// night sets.
void ExpectSameFog(const SFogParameters& a, const SFogParameters& b)
{
    EXPECT_FLOAT_EQ(a.distanceFogStart, b.distanceFogStart);
    EXPECT_FLOAT_EQ(a.distanceFogEnd, b.distanceFogEnd);
    EXPECT_FLOAT_EQ(a.heightFogDensity, b.heightFogDensity);
    EXPECT_FLOAT_EQ(a.heightFogStart, b.heightFogStart);
    EXPECT_FLOAT_EQ(a.heightFogRange, b.heightFogRange);
}

// Hour tables whose entries say which hour they are.
struct SHourTables
{
    // The 25th row repeats row 0 through h % 24, so blending from 23 to 24 wraps. The along values
    // run from 0.50 to 0.73 and the against values from 0.10 to 0.33, so the two never overlap.
    float along[25][4];
    float against[25][4];
    SHourTables()
    {
        for (int h = 0; h < 25; ++h)
            for (int i = 0; i < 4; ++i)
            {
                along[h][i] = 0.5f + 0.01f * float(h % 24);
                against[h][i] = 0.1f + 0.01f * float(h % 24);
            }
    }
};

// The result keeps pointers into the tables, so they must outlive it; a temporary SHourTables
// would leave it dangling.
SDayParameters MakeDay(const SHourTables& tables)
{
    SDayParameters day;
    day.alongLightTable = tables.along;
    day.againstLightTable = tables.against;
    day.day = MakeFogSet(100.0f);
    day.night = MakeFogSet(20.0f);
    return day;
}

// The cases take both ends and the middle of the ramps: 6.5 is halfway from 5 to 8, so the start
// is 20 + 80 * 0.5 = 60. The day is rebuilt for each case to keep results apart.
TEST(DayParametersTest, TheBaseSetFollowsDawnAndDusk)
{
    const SHourTables tables;
    struct SCase
    {
        float hours;
        float expectedStart;
    };
    // Night 20, day 100; dawn 5..8, dusk 17..19.
    for (const SCase& c : {SCase{5.0f, 20.0f}, SCase{8.0f, 100.0f}, SCase{6.5f, 60.0f}, SCase{18.0f, 60.0f},
                           SCase{2.0f, 20.0f}, SCase{12.0f, 100.0f}, SCase{19.0f, 20.0f}})
    {
        SDayParameters day = MakeDay(tables);
        SFogView view;
        view.timeOfDay = c.hours;
        day.UpdateFog(CVector3f(0.0f, -1.0f, 1.0f), 0.0f, view);
        EXPECT_FLOAT_EQ(day.current.distanceFogStart, c.expectedStart) << c.hours;
        EXPECT_FLOAT_EQ(day.current.distanceFogEnd, c.expectedStart * 10.0f) << c.hours;
    }
}

// Looking against the light takes the against table, 0.1 + 0.10 at ten o'clock, and looking across
// it the even mix of 0.60 and 0.20, which is 0.40. The light direction is neither level nor of
// unit length, so the result must not depend on that.
TEST(DayParametersTest, TheHorizonColourFollowsTheCameraAgainstTheLight)
{
    const SHourTables tables;
    struct SCase
    {
        CVector3f forward;
        float expected;
    };
    // Light travelling along +z: looking along it sees the along table (0.5 + 0.10 at 10h).
    for (const SCase& c : {SCase{{0, 0, 1}, 0.60f}, SCase{{0, 0, -1}, 0.20f}, SCase{{1, 0, 0}, 0.40f}})
    {
        SDayParameters day = MakeDay(tables);
        SFogView view;
        view.timeOfDay = 10.0f;
        view.cameraForward = c.forward;
        day.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 0.0f, view);
        EXPECT_NEAR(day.current.colour[0], c.expected, 1e-5f);
        EXPECT_NEAR(day.current.colour[3], c.expected, 1e-5f);
    }
    // Between 23 and 24 the tables wrap to hour 0.
    SDayParameters late = MakeDay(tables);
    SFogView view;
    view.timeOfDay = 23.5f;
    late.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 0.0f, view);
    // Halfway between row 23 with 0.73 and the repeated row 0 with 0.50 lies 0.615.
    EXPECT_NEAR(late.current.colour[0], 0.5f + 0.115f, 1e-5f);
}

// With overcast at 0 the day set must come through unchanged, and at 1 the distances are those of
// the overcast, whatever the day set holds. Red falls from 0.62 to 0.5766 and blue rises to
// 0.6634, which gives the bluish grey.
TEST(DayParametersTest, OvercastPullsTheFogTowardItsGreyAndItsOwnDistances)
{
    const SHourTables tables;
    SDayParameters day = MakeDay(tables);
    SFogView view;
    view.timeOfDay = 12.0f;
    day.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 0.0f, view);
    ExpectSameFog(day.current, MakeFogSet(100.0f));

    day.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 1.0f, view);
    EXPECT_FLOAT_EQ(day.current.distanceFogStart, -100.0f);
    EXPECT_FLOAT_EQ(day.current.distanceFogEnd, 10000.0f);
    EXPECT_FLOAT_EQ(day.current.heightFogStart, -200.0f);
    EXPECT_FLOAT_EQ(day.current.heightFogRange, 850.0f);
    EXPECT_NEAR(day.current.heightFogDensity, 0.005f, 1e-7f);
    // C = 0.62 (along at 12h); grey Y = C; red pulled 70 % toward 0.9 Y.
    const float c = 0.62f;
    EXPECT_NEAR(day.current.colour[0], c + (0.9f * c - c) * 0.7f, 1e-5f);
    EXPECT_NEAR(day.current.colour[2], c + (1.1f * c - c) * 0.7f, 1e-5f);
}

// At height 100 the colour comes from the horizon alone, with no red and green at 0.2 * 0.62 =
// 0.124. At 250 the sun's green takes part: 0.2 * 0.5 + 0.8 * 0.62 = 0.596, before the scaling by
// the power term.
TEST(DayParametersTest, TheSecondColourDependsOnTheCameraHeight)
{
    const SHourTables tables;
    SDayParameters day = MakeDay(tables);
    SFogView view;
    view.timeOfDay = 12.0f;
    view.cameraHeight = 100.0f;
    day.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 0.0f, view);
    const float y = 0.62f;
    EXPECT_NEAR(day.second.colour[0], 0.0f, 1e-6f);
    EXPECT_NEAR(day.second.colour[1], 0.2f * y, 1e-5f);
    EXPECT_NEAR(day.second.colour[2], 0.3f * y, 1e-5f);
    EXPECT_FLOAT_EQ(day.second.distanceFogEnd, 199.8f);

    view.cameraHeight = 250.0f;
    view.sunColour[1] = 0.5f;
    day.UpdateFog(CVector3f(0.0f, -0.5f, 2.0f), 0.0f, view);
    EXPECT_NEAR(day.second.colour[1], (0.2f * 0.5f + 0.8f * y) * std::pow(38.0f / 255.0f, 2.2f), 1e-5f);
}

// The dusk time is stored as an integer on purpose: it must be ignored, leaving the default of 19.
// Keys that are absent, and a container without a fog child, leave the defaults in place too.
TEST(DayParametersTest, OnlyFloatKeysOfTheFogChildAreApplied)
{
    CPropertyContainer root;
    CPropertyContainer& fog = root.CreateChild(AK("fog"));
    fog.SetFloat(AK("dawn_start_time"), 4.0f);
    fog.SetInt(AK("dusk_end_time"), 21);
    fog.CreateChild(AK("day_params")).SetFloat(AK("distance_fog_end"), 900.0f);
    SDayParameters day;
    ReadDayParameters(root, day);
    EXPECT_EQ(day.dawnStartTime, 4.0f);
    EXPECT_EQ(day.duskEndTime, 19.0f);
    EXPECT_EQ(day.day.distanceFogEnd, 900.0f);
    EXPECT_EQ(day.day.distanceFogStart, 0.0f);
    EXPECT_EQ(day.night.distanceFogEnd, 32000.0f);

    SDayParameters untouched;
    ReadDayParameters(CPropertyContainer(), untouched);
    EXPECT_EQ(untouched.dawnEndTime, 8.0f);
}

// A picture of width x 5 with BMP's bottom-up rows; row r (from the top),
// column c has red = red(r, c).
template <class F> SBitmap MakeGradientPicture(int width, int height, int bits, F red)
{
    SBitmap bitmap;
    bitmap.infoHeader.width = width;
    bitmap.infoHeader.height = height;
    bitmap.infoHeader.bitsPerPixel = uint16_t(bits);
    const int bytes = bits / 8;
    // Rows are padded to a multiple of four bytes: 23 pixels at 24 bits take 69 bytes and are
    // stored as 72.
    const int pitch = (width * bytes + 3) & ~3;
    bitmap.pixels.assign(size_t(pitch * height), 0);
    // Row 0 goes to the end of the buffer, as the rows are stored bottom-up. Red is the third byte
    // of a pixel at 24 bits; at 16 bits the value just fills the first byte.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            bitmap.pixels[size_t((height - 1 - r) * pitch + c * bytes + (bytes > 2 ? 2 : 0))] = red(r, c);
    return bitmap;
}

class AtmosphereTest : public ::testing::Test
{
protected:
    // Maps the master root to the temporary folder, so that an atmosphere built on these paths
    // finds only what a case has written there.
    void SetUp() override { paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.Path() + "/"); }

    NTest::CTempFolder folder;
    CPathManager paths;
    NTest::CDiagnostics diagnostics;
};

TEST_F(AtmosphereTest, GradientRowsBecomeTheHourTables)
{
    CAtmosphere atmosphere(&paths);
    // Row 0 feeds the along table, row 1 the against table and row 2 the hour scalars. Column 5 of
    // row 0 holds 50, expected as 50 / 255 raised to 2.2. The picture has 24 columns, so entry 24
    // must repeat entry 0.
    const SBitmap picture = MakeGradientPicture(24, 5, 24, [](int r, int c) {
        return uint8_t(r == 2 ? 255 : (r == 0 ? 10 * c : (r == 1 ? 128 : 0)));
    });
    ASSERT_TRUE(atmosphere.ApplyGradients(picture));
    EXPECT_FLOAT_EQ(atmosphere.GetHourScalars()[7], 1.0f);
    EXPECT_FLOAT_EQ(atmosphere.GetHourScalars()[24], 1.0f);
    EXPECT_NEAR(atmosphere.GetAlongLightTable()[5][0], std::pow(50.0f / 255.0f, 2.2f), 1e-6f);
    EXPECT_NEAR(atmosphere.GetAgainstLightTable()[3][0], std::pow(128.0f / 255.0f, 2.2f), 1e-6f);
    EXPECT_FLOAT_EQ(atmosphere.GetAlongLightTable()[24][0], atmosphere.GetAlongLightTable()[0][0]);
    EXPECT_FLOAT_EQ(atmosphere.GetAlongLightTable()[5][3], 1.0f);
}

TEST_F(AtmosphereTest, PicturesTooSmallOrOfAnotherDepthAreRefused)
{
    CAtmosphere atmosphere(&paths);
    auto dark = [](int, int) { return uint8_t(0); };
    // One picture is too narrow, one too short and one of the wrong depth. They are black, so a
    // table value still at 1.0 proves that nothing was copied before the refusal.
    for (const SBitmap& picture : {MakeGradientPicture(23, 5, 24, dark), MakeGradientPicture(24, 4, 24, dark),
                                   MakeGradientPicture(24, 5, 16, dark)})
    {
        EXPECT_FALSE(atmosphere.ApplyGradients(picture));
        EXPECT_FLOAT_EQ(atmosphere.GetAlongLightTable()[3][0], 1.0f);
        EXPECT_FLOAT_EQ(atmosphere.GetHourScalars()[3], 1.0f);
    }
    EXPECT_TRUE(diagnostics.Saw("gradient picture 24x5 at 16 bits refused"));
}

TEST_F(AtmosphereTest, TheWeatherIsSizedFromItsSettingsOrStartsEmpty)
{
    {
        // Has to run before the settings file is written below, since this case needs a folder
        // without one.
        CAtmosphere empty(&paths);
        ASSERT_NE(empty.GetWeather(), nullptr);
        EXPECT_EQ(empty.GetWeather()->GetSettings().cloudParticleCount, 0);
        EXPECT_EQ(empty.GetDayParameters()->alongLightTable, empty.GetAlongLightTable());
    }
    CPropertyContainer root;
    root.SetInt(AK("cloud_particle_count"), 300);
    root.SetFloat(AK("draw_distance"), 4000.0f);
    root.SetFloat(AK("base_wind_direction"), 1.5f);
    const std::string path = folder.Write("Settings/WeatherSettings.bin", "");
    ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
        return CWeatherTestFile::WriteBinaryContainer(stream, root);
    }));
    // Constructed only after the save, because the settings are expected to be in place as soon as
    // the object exists.
    CAtmosphere atmosphere(&paths);
    ASSERT_NE(atmosphere.GetWeather(), nullptr);
    EXPECT_EQ(atmosphere.GetWeather()->GetSettings().cloudParticleCount, 300);
    EXPECT_EQ(atmosphere.GetWeather()->GetSettings().drawDistance, 4000.0f);
    // The setting is in degrees and the member in radians: 1.5 becomes about 0.0262.
    EXPECT_FLOAT_EQ(atmosphere.GetWeather()->baseWindAngle, 1.5f * 3.14159265f / 180.0f);
}

TEST(SkyOrientationTest, TheSunStandsWhereNoonPointsAndTurnsAboutThePole)
{
    // Row 1 of the matrix is the sun's direction. At noon it must equal the given vector at unit
    // length, about (0, 0.70, 0.71).
    const CMatrix4f noon = BuildSkyOrientation(12.0f, CVector3f(0.0f, 0.98f, 1.0f));
    const float n = std::sqrt(0.98f * 0.98f + 1.0f);
    EXPECT_NEAR(noon.m[1][0], 0.0f, 1e-6f);
    EXPECT_NEAR(noon.m[1][1], 0.98f / n, 1e-6f);
    EXPECT_NEAR(noon.m[1][2], 1.0f / n, 1e-6f);
    // Half a revolution about the pole P: c = 2 (a.P) P - a.
    const CMatrix4f midnight = BuildSkyOrientation(0.0f, CVector3f(0.0f, 0.98f, 1.0f));
    // The pole is (0, -1, 0.95) at unit length and stands in row 2. Midnight is twelve hours from
    // noon, hence the half turn. The dot product is only about -0.016, so the midnight sun is
    // nearly the noon direction reversed.
    const float p = std::sqrt(1.0f + 0.95f * 0.95f);
    const float py = -1.0f / p, pz = 0.95f / p;
    const float dot = 0.98f / n * py + 1.0f / n * pz;
    EXPECT_NEAR(midnight.m[1][1], 2.0f * dot * py - 0.98f / n, 1e-5f);
    EXPECT_NEAR(midnight.m[1][2], 2.0f * dot * pz - 1.0f / n, 1e-5f);
    EXPECT_NEAR(midnight.m[2][2], pz, 1e-6f);
}

TEST(SkyGradientBlocksTest, GeometryAndTheHourColumns)
{
    const std::vector<NGraphicsEngine::SSkyVertex> cone = NGraphicsEngine::BuildSkyGradientCone();
    ASSERT_EQ(cone.size(), 96u);
    EXPECT_FLOAT_EQ(cone[1].position[1], 100.0f);
    EXPECT_FLOAT_EQ(cone[0].uv[1], 1.0f);
    EXPECT_NEAR(cone[95].position[2], 100.0f, 1e-3f);
    EXPECT_EQ(NGraphicsEngine::BuildFogGradientStrip().size(), 34u);

    float columns[4];
    // Starts at a value no valid blend has, so an output left unwritten would fail the check.
    float blend = -1.0f;
    NGraphicsEngine::SkyGradientColumns(0.999f, columns, blend);
    // The expected columns fit steps of 1/16 with an offset of 1/64: 0.999 * 16 = 15.98 gives
    // column 15 and a blend of about 0.98. The next column lies past 1 and is not wrapped back.
    EXPECT_FLOAT_EQ(columns[0], 0.953125f);
    EXPECT_FLOAT_EQ(columns[1], 1.015625f);
    EXPECT_GT(blend, 0.98f);
    NGraphicsEngine::SkyGradientColumns(0.0f, columns, blend);
    EXPECT_FLOAT_EQ(columns[0], 0.015625f);
    EXPECT_FLOAT_EQ(blend, 0.0f);
}
} // namespace NAtmosphereTests
