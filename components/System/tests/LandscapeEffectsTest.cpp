// The per-zone lighting and post effects, and the cloud shadows.
#include "GraphicsTestSupport.h"
#include "TestSupport/Diagnostics.h"

#include "Base/Bitmap.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Graphics/RenderEngine.h"
#include "System/CloudShadowManager.h"
#include "System/LandscapeEffects.h"
#include "System/Sun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace NLandscapeEffectsTest
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

using SColour = CLandscapeEffects::SColour;

// Gradient 2 with a blend weight of 1/3; its variant 0 red at every hour is
// 0.2, variant 1 red 0.6, and the sun colour (colour 1) the same plus a ramp
// over the hours in green.
class LandscapeLightingTest : public ::testing::Test
{
protected:
    // Gradient 2 alone gets a maximum border of 3, which makes its blend weight 1/3. The sky uses
    // gradient 1, all white, and the water gradient 3, whose entries are left at zero, so the red
    // value tells which gradient was sampled.
    void SetUp() override
    {
        CPropertyContainer root;
        root.SetFloat(K("lazy_speed"), 1.0f);
        CPropertyContainer& zones = root.CreateChild(K("game_zones"));
        for (int i = 0; i < 4; ++i)
            zones.SetInt(K(("max_gradient_" + std::to_string(i)).c_str()), i == 2 ? 3 : 0);
        CPropertyContainer& lighting = root.CreateChild(K("lighting"));
        lighting.SetInt(K("gradient_for_zone_05"), 2);
        lighting.SetInt(K("gradient_for_zone_sky"), 1);
        lighting.SetInt(K("gradient_for_zone_underwater"), 3);
        effects.SetSun(&sun);
        effects.SetProperties(root);
        for (int h = 0; h < CLandscapeEffects::kHourCount; ++h)
            for (int c = 0; c < CLandscapeEffects::kColourCount; ++c)
            {
                // Taking h % 24 makes the extra entry 24 a copy of entry 0, so that the hour after
                // 23 blends towards midnight.
                effects.SetEntry(2, c, 0, h, {0.2f, float(h % 24) / 24.0f, 0.0f, 1.0f});
                effects.SetEntry(2, c, 1, h, {0.6f, float(h % 24) / 24.0f, 0.0f, 1.0f});
                effects.SetEntry(1, c, 0, h, {1.0f, 1.0f, 1.0f, 1.0f});
                effects.SetEntry(1, c, 1, h, {1.0f, 1.0f, 1.0f, 1.0f});
            }
    }

    // Declared before the effects, which hold a pointer to it, and therefore destroyed after them.
    CSun sun;
    CLandscapeEffects effects;
};

TEST_F(LandscapeLightingTest, TheBorderPicksTheVariantAndTheSunGetsTheColours)
{
    // Variant 0 is weighted by border / 3 and variant 1 by the remainder: border 0 gives 0.6,
    // border 3 gives 0.2, and border 1 gives 0.2 / 3 + 0.6 * 2 / 3 = 0.4667.
    const struct
    {
        int border;
        float red;
    } cases[] = {{0, 0.6f}, {3, 0.2f}, {1, 0.2f / 3.0f + 0.6f * 2.0f / 3.0f}};
    for (const auto& c : cases)
    {
        // With a lazy speed of 1 and a time step of 10 the colours reach their target within the
        // call, so no case inherits a remainder from the one before.
        effects.SampleLightingAt(2, c.border, 0.0f, 0.0f, 10.0f, 12.0f);
        EXPECT_NEAR(sun.sunColour[0], c.red, 1e-5f) << c.border;
        EXPECT_NEAR(sun.shaderColours[1][0], c.red, 1e-5f) << c.border;
        // The ambient colour gets the boost in gamma space.
        EXPECT_NEAR(sun.ambientColour[0], std::pow(std::pow(c.red, 1.0f / 2.2f) * 1.5f, 2.2f), 1e-4f);
        EXPECT_FLOAT_EQ(sun.sunColour[3], 1.0f) << "alpha untouched";
    }
    EXPECT_EQ(effects.GetCurrentGradient(), 2);
}

TEST_F(LandscapeLightingTest, HoursInterpolateAndTheLastHourRunsIntoMidnight)
{
    // Green at 6.5 lies midway between 6/24 and 7/24, about 0.271. Sampling at 23.5 then runs from
    // 23/24 down to 0, about 0.479.
    effects.SampleLightingAt(2, 0, 0.0f, 0.0f, 10.0f, 6.5f);
    EXPECT_NEAR(sun.sunColour[1], 6.5f / 24.0f, 1e-5f);
    effects.SampleLightingAt(2, 0, 0.0f, 0.0f, 10.0f, 23.5f);
    EXPECT_NEAR(sun.sunColour[1], 0.5f * 23.0f / 24.0f, 1e-5f) << "halfway to entry 24, which is entry 0";
}

TEST_F(LandscapeLightingTest, TheLazySpeedEasesAndZeroFreezes)
{
    effects.SampleLightingAt(2, 0, 0.0f, 0.0f, 10.0f, 12.0f);
    effects.SetLazySpeed(0.5f);
    // Speed 0.5 times a step of 1 covers half the way from 0.6 to the target 0.2, which is 0.4.
    effects.SampleLightingAt(2, 3, 0.0f, 0.0f, 1.0f, 12.0f);
    EXPECT_NEAR(sun.sunColour[0], 0.4f, 1e-5f);
    effects.SetLazySpeed(0.0f);
    // Even a step of 100 moves nothing at speed 0, so the 0.4 from the previous call must survive.
    effects.SampleLightingAt(2, 0, 0.0f, 0.0f, 100.0f, 12.0f);
    EXPECT_NEAR(sun.sunColour[0], 0.4f, 1e-5f);
}

TEST_F(LandscapeLightingTest, HighUpTheSkyGradientBlendsInAndUnderWaterTheWaterOne)
{
    // Sky: a = depth / (height - bottom) = 20 / 40.
    effects.SampleLightingAt(2, 0, 20.0f, 0.0f, 10.0f, 12.0f);
    // Border 0 gives the zone's red of 0.6 and the sky's is 1; half of each makes 0.8.
    EXPECT_NEAR(sun.sunColour[0], 0.6f + (1.0f - 0.6f) * 0.5f, 1e-5f);
    effects.SampleLightingAt(2, 0, 40.0f, 0.0f, 10.0f, 12.0f);
    EXPECT_NEAR(sun.sunColour[0], 1.0f, 1e-5f) << "a reaches 1 at sky bottom + (height - bottom)";
    // Under water the water gradient (3, all zero here) replaces the colours.
    effects.SampleLightingAt(2, 0, 0.0f, 5.0f, 10.0f, 12.0f);
    EXPECT_NEAR(sun.sunColour[0], 0.0f, 1e-6f);
}

TEST_F(LandscapeLightingTest, TheCameraPicksZoneSkyOrWater)
{
    // Bits 2 to 5 hold the game zone and bits 6 and 7 the border: 5 << 2 | 2 << 6 is 148. Zone 5
    // was mapped to gradient 2 in SetUp, so above water and near the ground the expected pair is
    // gradient 2, border 2.
    const uint8_t zoneByte = uint8_t(5 << 2 | 2 << 6);
    // The water level is 200 and the sky begins 30 m above the higher of ground and water: at y =
    // 300 that is 300 - 200 - 30 = 70, at 1500 over ground 300 it is 1170. A depth of 20 still
    // keeps the zone's gradient, which SampleLightingAt blends with the sky; at 70 the sky's own
    // gradient takes over. Water depth is 200 - y.
    const struct
    {
        float y, ground;
        int gradient, border;
        float sky, water;
    } cases[] = {
        {200.0f, 150.0f, 2, 2, 0.0f, 0.0f},     // exactly at the water level counts as above
        {260.0f, 240.0f, 2, 2, 0.0f, 0.0f},     // 20 m over the ground
        {300.0f, 150.0f, 1, 0, 70.0f, 0.0f},    // 100 m over the water: the sky's, not yet its far variant
        {1500.0f, 300.0f, 1, 3, 1170.0f, 0.0f}, // past the sky's maximum depth
        {250.0f, 150.0f, 2, 2, 20.0f, 0.0f},
        {150.0f, 100.0f, 3, 0, 0.0f, 50.0f},
        {50.0f, 0.0f, 3, 3, 0.0f, 150.0f},
    };
    for (const auto& c : cases)
    {
        // The outputs start at -1, a value no case expects, so one that PickGradient left unset
        // would fail.
        int gradient = -1, border = -1;
        float sky = -1.0f, water = -1.0f;
        effects.PickGradient(zoneByte, CVector3f(0.0f, c.y, 0.0f), c.ground, gradient, border, sky, water);
        EXPECT_EQ(gradient, c.gradient) << c.y;
        EXPECT_EQ(border, c.border) << c.y;
        EXPECT_FLOAT_EQ(sky, c.sky) << c.y;
        EXPECT_FLOAT_EQ(water, c.water) << c.y;
    }
}

// A picture of 80 x 48 whose pixel n has red n % 256 and green n / 256.
SBitmap LightingPicture(int width, int height)
{
    SBitmap bitmap;
    bitmap.infoHeader.width = width;
    bitmap.infoHeader.height = -height; // top-down
    bitmap.infoHeader.bitsPerPixel = 24;
    // Bitmap rows are padded to a multiple of four bytes. Both widths used here, 80 and 64, come
    // out even at 240 and 192 bytes, but the pixel address still goes through the pitch.
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    bitmap.pixels.assign(pitch * size_t(height), 0);
    for (int n = 0; n < width * height; ++n)
    {
        uint8_t* p = bitmap.pixels.data() + size_t(n / width) * pitch + size_t(n % width) * 3;
        // Pixels are stored blue, green, red, hence offset 2 for red. The two channels together
        // encode the pixel number, so a table entry can be traced back to the pixel it came from.
        p[2] = uint8_t(n % 256);
        p[1] = uint8_t(n / 256);
    }
    return bitmap;
}

TEST(LandscapeLightingTable, ThePictureFillsTheTableInOrderAndAWrongSizeLeavesIt)
{
    CLandscapeEffects effects;
    NTest::CDiagnostics diagnostics;
    // The rejected picture goes first, while the table is still all zero, so that the 0 read
    // afterwards proves nothing was copied.
    EXPECT_FALSE(effects.ApplyLightingGradients(LightingPicture(64, 48), "small.bmp"));
    EXPECT_TRUE(diagnostics.Saw(
        "GameWorldLighing: small.bmp has wrong dimensions : w:64 h:48. Should be w:80 h:48.\n"));
    EXPECT_EQ(effects.GetEntry(3, 2, 1, 5).r, 0.0f);

    ASSERT_TRUE(effects.ApplyLightingGradients(LightingPicture(80, 48), "lighting.bmp"));
    // Entry (g, c, v, h) is pixel ((g x 5 + c) x 2 + v) x 24 + h.
    const int n = ((3 * 5 + 2) * 2 + 1) * 24 + 5;
    // The index works out as (17 * 2 + 1) * 24 + 5 = 845, so green is 845 / 256 = 3 and red the
    // remainder 77. Both are converted to linear with an exponent of 2.2.
    const SColour& entry = effects.GetEntry(3, 2, 1, 5);
    EXPECT_NEAR(entry.r, std::pow(float(n % 256) / 255.0f, 2.2f), 1e-6f);
    EXPECT_NEAR(entry.g, std::pow(float(n / 256) / 255.0f, 2.2f), 1e-6f);
    // The picture has 24 hours per variant: 16 * 5 * 2 * 24 = 3840 = 80 * 48 pixels. Entry 24 has
    // no pixel of its own and must be filled from entry 0.
    EXPECT_EQ(effects.GetEntry(3, 2, 1, 24).r, effects.GetEntry(3, 2, 1, 0).r);
}

TEST(LandscapeEffectsSettings, OutOfRangeZonesAndGradientsAreSkipped)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer root;
    CPropertyContainer& precipitation = root.CreateChild(K("precipitation"));
    // One valid zone and the nearest values beyond each end of 0..15, all with the same snow
    // amount.
    for (int zone : {3, 16, -1})
    {
        CPropertyContainer& entry = precipitation.CreateChild(K(("z" + std::to_string(zone)).c_str()));
        entry.SetInt(K("game_zone_id"), zone);
        entry.SetFloat(K("max_snow_amount"), 0.75f);
    }
    // An entry without game_zone_id must be dropped, not taken for zone 0; the check on zone 0
    // below would otherwise see 0.25.
    precipitation.CreateChild(K("unnamed")).SetFloat(K("max_snow_amount"), 0.25f);
    CPropertyContainer& lighting = root.CreateChild(K("lighting"));
    lighting.SetInt(K("gradient_for_zone_00"), 7);
    lighting.SetInt(K("gradient_for_zone_01"), 16);
    lighting.SetInt(K("gradient_for_zone_02"), -2);
    lighting.SetInt(K("gradient_for_zone_sky"), 4000);
    CLandscapeEffects effects;
    effects.SetProperties(root);
    EXPECT_FLOAT_EQ(effects.GetZone(3).maxSnowAmount, 0.75f);
    EXPECT_FLOAT_EQ(effects.GetZone(3).maxPrecipitation, 1.0f);
    EXPECT_FLOAT_EQ(effects.GetZone(0).maxSnowAmount, 0.0f);
    EXPECT_TRUE(diagnostics.Saw("game zone 16 outside 0..15 skipped"));
    EXPECT_TRUE(diagnostics.Saw("game zone -1 outside 0..15 skipped"));
    EXPECT_EQ(effects.GetZoneGradient(0), 7);
    // A refused gradient leaves the zone at gradient 0 and does not stop the valid entry for zone
    // 0 from being stored.
    EXPECT_EQ(effects.GetZoneGradient(1), 0);
    EXPECT_EQ(effects.GetZoneGradient(2), 0);
    EXPECT_TRUE(diagnostics.Saw("gradient_for_zone_01 16 outside 0..15 skipped"));
    EXPECT_TRUE(diagnostics.Saw("gradient_for_zone_sky 4000 outside 0..15 skipped"));
    EXPECT_TRUE(effects.IsLightingEnabled());
    EXPECT_FALSE(effects.ArePostEffectsEnabled());

    // A reload without "lighting" turns the lighting off and keeps the rest.
    effects.SetProperties(CPropertyContainer());
    // Whether the lighting is on follows from the presence of its group in the latest properties,
    // while zone values from an earlier call stay until they are overwritten.
    EXPECT_FALSE(effects.IsLightingEnabled());
    EXPECT_FLOAT_EQ(effects.GetZone(3).maxSnowAmount, 0.75f);
}

// Zone 0's gradient 0: day exposure 2 (minimum) and 4 (maximum), night 0.5
// and 1; dawn 9 to 11, dusk 17 to 20; a blend weight of 1/3.
class LandscapePostEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPropertyContainer root;
        root.SetFloat(K("lazy_speed"), 1.0f);
        root.CreateChild(K("game_zones")).SetInt(K("max_gradient_0"), 3);
        CPropertyContainer& post = root.CreateChild(K("post_effects"));
        // The defaults supply the minimum for day and night, as zone 0 below names only its
        // maximum sets. A zone may thus give part of its parameters and inherit the rest.
        post.CreateChild(K("default_params")).SetFloat(K("static_exposure"), 2.0f);
        post.CreateChild(K("default_night_params")).SetFloat(K("static_exposure"), 0.5f);
        CPropertyContainer& zone = post.CreateChild(K("zone_0"));
        zone.SetInt(K("game_zone_id"), 0);
        zone.CreateChild(K("max_params")).SetFloat(K("static_exposure"), 4.0f);
        zone.CreateChild(K("max_params_night")).SetFloat(K("static_exposure"), 1.0f);
        effects.SetProperties(root);
    }

    float ExposureAt(int border, float hour)
    {
        // A step of 100 at lazy speed 1 carries the exposure all the way to its target, which
        // makes the cases independent of their order.
        effects.UpdatePostEffects(0, border, 100.0f, hour);
        return effects.GetCurrentPostEffects().staticExposure;
    }

    CLandscapeEffects effects;
};

TEST_F(LandscapePostEffectsTest, PhasesBlendDayAndNightAndTheBorderBlendsMinimumAndMaximum)
{
    EXPECT_TRUE(effects.ArePostEffectsEnabled());
    EXPECT_FLOAT_EQ(effects.GetCurrentPostEffects().staticExposure, 2.0f) << "zone 0's minimum after reading";
    // Hour 10 is halfway through the dawn: 0.5 + (2 - 0.5) / 2 = 1.25, and 18.5 is halfway through
    // the dusk with the same result. Border 0 stands for the minimum and 3 for the maximum, so
    // border 1 at noon gives 2 + (4 - 2) / 3. Phases 0 and 4 are both night, before dawn and after
    // dusk.
    const struct
    {
        int border;
        float hour;
        int phase;
        float exposure;
    } cases[] = {
        {0, 3.0f, 0, 0.5f},  {0, 9.0f, 1, 0.5f},   // at the exact dawn start the night applies
        {0, 10.0f, 1, 1.25f}, {0, 12.0f, 2, 2.0f}, {3, 12.0f, 2, 4.0f}, {3, 3.0f, 0, 1.0f},
        {0, 18.5f, 3, 1.25f}, {0, 22.0f, 4, 0.5f}, {1, 12.0f, 2, 2.0f + 2.0f / 3.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(effects.GetPhase(c.hour), c.phase) << c.hour;
        EXPECT_NEAR(ExposureAt(c.border, c.hour), c.exposure, 1e-5f) << c.hour << " border " << c.border;
    }
}

// ---------------------------------------------------------------- cloud shadows

TEST(CloudShadowTest, TheShadowsFadeAroundDawnAndDusk)
{
    CCloudShadowManager shadows;
    // The values fit a ramp of 0.2 hours: 6.9 is halfway between 6.8 and full strength at 7.0, and
    // 17.1 is halfway down in the evening. The tolerance covers hours that a float can't hold
    // exactly.
    const struct
    {
        float hour, fade;
    } cases[] = {{12.0f, 1.0f}, {6.9f, 0.5f}, {6.7f, 0.0f}, {17.1f, 0.5f}, {7.0f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(shadows.GetDayFade(c.hour), c.fade, 1e-4f) << c.hour;
}

TEST(CloudShadowTest, TheTextureScrollsWithTheWindAndWraps)
{
    CCloudShadowManager shadows;
    // The direction is given in degrees: 0 yields (0, -1) and 90 yields (-1, 0). The offset runs
    // against this vector, so it grows in its second component.
    shadows.SetWindDirection(0.0f);
    EXPECT_NEAR(shadows.GetWindDirection()[0], 0.0f, 1e-6f);
    EXPECT_NEAR(shadows.GetWindDirection()[1], -1.0f, 1e-6f);
    shadows.Update(1.0f);
    EXPECT_NEAR(shadows.GetScrollOffset()[1], 0.1f, 1e-6f) << "15 m/s over a 150 m repeat";
    EXPECT_NEAR(shadows.GetScrollOffset()[0], 0.0f, 1e-6f);
    for (int i = 0; i < 9; ++i)
        shadows.Update(1.0f);
    const float v = shadows.GetScrollOffset()[1];
    EXPECT_TRUE(v >= 0.0f && v < 1.0f);
    // Ten additions of 0.1 may end a little below 1 or wrap to a little above 0 through rounding.
    // Taking the smaller distance to either end accepts both.
    EXPECT_LT(std::min(v, 1.0f - v), 1e-4f) << "ten steps of 0.1 wrap round";
    shadows.SetWindDirection(90.0f);
    EXPECT_NEAR(shadows.GetWindDirection()[0], -1.0f, 1e-6f);
}

TEST(CloudShadowTest, SettingsThatCannotBeUsedKeepTheDefaults)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer root;
    root.SetFloat(K("cloud_velocity"), 20.0f);
    root.SetFloat(K("texture_scale_u"), 300.0f);
    root.SetFloat(K("cloud_shadow_intensity"), 0.5f);
    // In and out points become a scale of 1 / (0.7 - 0.2) = 2 and an offset of -0.2 * 2 = -0.4, so
    // that 0.2 maps to 0 and 0.7 to 1.
    root.SetVec2(K("cloud_density_function_inout_point_red"), CVector2f(0.2f, 0.7f));
    // Equal points would divide by zero. Blue next has the wrong type and the mist entry is left
    // out, which gives three different reasons for falling back.
    root.SetVec2(K("cloud_density_function_inout_point_green"), CVector2f(0.4f, 0.4f));
    root.SetFloat(K("cloud_density_function_inout_point_blue"), 0.5f);
    CCloudShadowManager shadows;
    shadows.ReadSettings(root);
    EXPECT_FLOAT_EQ(shadows.GetCloudVelocity(), 20.0f);
    EXPECT_FLOAT_EQ(shadows.GetTextureScale()[0], 300.0f);
    EXPECT_FLOAT_EQ(shadows.GetTextureScale()[1], 150.0f) << "a scale of 0 keeps the default";
    EXPECT_FLOAT_EQ(shadows.GetShadowIntensity(), 0.5f);
    EXPECT_NEAR(shadows.GetDensityScale()[0], 2.0f, 1e-5f);
    EXPECT_NEAR(shadows.GetDensityOffset()[0], -0.4f, 1e-5f);
    // Scale 1 with offset 0 passes the density through unchanged; green, blue and mist each keep
    // it for their own reason.
    for (int channel : {1, 2, 3})
    {
        EXPECT_FLOAT_EQ(shadows.GetDensityScale()[channel], 1.0f) << channel;
        EXPECT_FLOAT_EQ(shadows.GetDensityOffset()[channel], 0.0f) << channel;
    }
    EXPECT_TRUE(diagnostics.Saw("texture_scale_v is 0, kept at 150"));
    EXPECT_TRUE(diagnostics.Saw("cloud_density_function_inout_point_green has equal in and out points"));
    EXPECT_TRUE(diagnostics.Saw("cloud_density_function_inout_point_blue missing or not a two-float vector"));
    EXPECT_TRUE(diagnostics.Saw("mist_density_function_inout_point missing"));
}

// The density textures need a render engine, which this fixture provides; the other cloud tests do
// without one.
class CloudShadowMapTest : public GraphicsEngineFixture
{
};

TEST_F(CloudShadowMapTest, TheDensityMapIsFilledEveryFourthFrameAndSwapsItsBinding)
{
    CCloudShadowManager shadows;
    ASSERT_TRUE(shadows.InitializeSystem(nullptr));
    ASSERT_NE(shadows.GetDensityTexture(0), nullptr);
    // Searches the global bindings for the density sampler and also insists on exactly one match,
    // so a swap that added a second binding instead of replacing the first would fail.
    auto boundOn15 = [&]() -> const NGraphicsEngine::STextureResource* {
        const NGraphicsEngine::STextureResource* found = nullptr;
        int count = 0;
        for (const NGraphicsEngine::SSamplerBinding& binding : RenderEngine().GetGlobalSamplerBindings())
            if (binding.sampler == CCloudShadowManager::kDensitySampler)
                found = binding.texture, ++count;
        EXPECT_EQ(count, 1);
        return found;
    };
    // Before the first update texture 1 is bound for reading, which leaves texture 0 free to be
    // filled.
    EXPECT_EQ(boundOn15(), shadows.GetDensityTexture(1));
    std::vector<int> fills;
    for (int frame = 1; frame <= 12; ++frame)
    {
        const int before = shadows.GetFilledMaps();
        shadows.Update(0.016f);
        if (shadows.GetFilledMaps() != before)
            fills.push_back(frame);
        // Checked after each frame, not just after a fill, so the binding and the read index may
        // not drift apart in between.
        EXPECT_EQ(boundOn15(), shadows.GetDensityTexture(shadows.GetReadIndex())) << frame;
    }
    // The first update fills at once and the next fills follow four calls apart. Starting from
    // read index 1, three swaps lead through 0 and 1 back to 0.
    EXPECT_EQ(fills, (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(shadows.GetReadIndex(), 0);
}
} // namespace NLandscapeEffectsTest
