/*
 * Exercises the sun's directional light and the generated star field. The sun cases share a
 * fixture that puts its own light manager in the static instance. Each case fills an SSunView,
 * calls UpdateLight and then compares the sun's getters with the record read back from that
 * manager. A change to the sun's public colours or to the view therefore shows only after the next
 * UpdateLight. The star case needs no fixture and compares two builds of the same field.
 */
#include "Graphics/LightManager.h"
#include "System/Atmosphere.h"
#include "System/Stars.h"
#include "System/Sun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NSunStarsTests
{
CVector3f SunTestNormalize(const CVector3f& v) { return v.Normalized(); }

// A light manager of its own so the sun's light record can be read.
class SunTest : public ::testing::Test
{
protected:
    // UpdateLight is given only the view, so the manager has to be installed here before a test
    // body runs for the record to land in lights.
    void SetUp() override { NGraphicsEngine::CLightManager::SetInstance(&lights); }
    // The manager dies with the fixture, so the static pointer is cleared first and cannot dangle
    // into the next test.
    void TearDown() override { NGraphicsEngine::CLightManager::SetInstance(nullptr); }

    NGraphicsEngine::CLightManager lights;
};

TEST_F(SunTest, TheLightFollowsTheSunAndNeverComesFromBelow)
{
    CSun sun(12.0f);
    SSunView view;
    view.cameraPosition = CVector3f(10.0f, 300.0f, 20.0f);
    struct SCase
    {
        float hours;
        bool flipped;
    };
    // At 0 and 22 hours the sun is below the horizon, and there the shading direction is expected
    // to be turned round against the light direction.
    for (const SCase& c : {SCase{12.0f, false}, SCase{9.0f, false}, SCase{0.0f, true}, SCase{22.0f, true}})
    {
        view.hours = c.hours;
        sun.UpdateLight(view);
        // Row 1 points from the ground to the sun, while the light travels the other way, hence
        // the minus signs in the checks below.
        const CVector3f towardSun =
            SunTestNormalize(BuildSkyOrientation(c.hours, CVector3f(0, 0.98f, 1)).GetRow(1));
        const CVector3f light = sun.GetLightDirection();
        EXPECT_NEAR(light.x, -towardSun.x, 1e-4f) << c.hours;
        EXPECT_NEAR(light.y, -towardSun.y, 1e-4f) << c.hours;
        const CVector3f shading = sun.GetShadingDirection();
        EXPECT_NEAR(CVector3f::Dot(shading, shading), 1.0f, 1e-4f) << c.hours;
        // The shading light may point level or upward by 0.01 at most; the extra 1e-5 only absorbs
        // rounding.
        EXPECT_LE(shading.y, 0.01f + 1e-5f) << c.hours;
        // A negative dot product means the two directions lie more than 90 degrees apart, which
        // tells a reversed direction from a slightly lifted one.
        EXPECT_EQ(CVector3f::Dot(shading, light) < 0.0f, c.flipped) << c.hours;
        const NGraphicsEngine::SLight& record = lights.GetSun();
        EXPECT_EQ(record.direction.x, shading.x);
        EXPECT_EQ(record.direction.y, shading.y);
        EXPECT_EQ(sun.GetOrientation().GetTranslation().y, 300.0f) << "turned about the camera";
    }
    // At noon the sun stands at normalize(0, 0.98, 1).
    view.hours = 12.0f;
    sun.UpdateLight(view);
    // The length is sqrt(1.9604), about 1.4001, so y is about -0.6999 and z about -0.7142.
    EXPECT_NEAR(sun.GetLightDirection().y, -0.98f / std::sqrt(0.98f * 0.98f + 1.0f), 1e-4f);
    EXPECT_NEAR(sun.GetLightDirection().z, -1.0f / std::sqrt(0.98f * 0.98f + 1.0f), 1e-4f);
}

TEST_F(SunTest, CloudsGreyTheColoursAndTheLightRecordGetsThem)
{
    CSun sun;
    const float ambient[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    const float light[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    const float specular[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::copy(ambient, ambient + 4, sun.ambientColour);
    std::copy(light, light + 4, sun.sunColour);
    std::copy(specular, specular + 4, sun.specularColour);
    SSunView view;
    view.cameraPosition = CVector3f(0.0f, 250.0f, 0.0f);

    sun.UpdateLight(view);
    // This reference stays bound to the manager's record, so the later updates show through it
    // without another GetSun.
    const NGraphicsEngine::SLight& record = lights.GetSun();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(record.colour0[i], ambient[i]) << "clear sky keeps the ambient";
        EXPECT_FLOAT_EQ(record.lightColour[i], light[i]);
        EXPECT_FLOAT_EQ(record.colour2[i], 2.0f * specular[i]);
        // Red, green and blue each add up to 1.0 here; only alpha, 0.5 + 1.0 = 1.5, needs the
        // clamp.
        EXPECT_FLOAT_EQ(sun.GetCombinedColour()[i], std::min(ambient[i] + light[i], 1.0f));
    }

    sun.cloudDimming = 1.0f;
    sun.UpdateLight(view);
    // Under full cloud both colours come from the brightness of the ambient alone, about 0.3719,
    // and the sun's own colour drops out. Red becomes about 0.483 for the ambient and 0.669 for
    // the sun.
    const float lum = 0.2125f * 0.2f + 0.7154f * 0.4f + 0.0721f * 0.6f;
    const float ambientGrey[3] = {1.3f, 1.4f, 1.5f};
    const float sunGrey[3] = {1.8f, 1.9f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(record.colour0[i], lum * ambientGrey[i], 1e-5f);
        EXPECT_NEAR(record.lightColour[i], lum * sunGrey[i], 1e-5f);
    }
    EXPECT_FLOAT_EQ(record.colour0[3], 0.5f) << "alpha kept";

    // Looking into a glaring sun dims it: g = 1, m = 0.6, s = 1 - 0.216.
    sun.cloudDimming = 0.0f;
    // The direction is left from the previous update and the hour has not changed, so the view and
    // the light line up exactly in the next one.
    view.cameraDirection = sun.GetShadingDirection();
    view.glare = 40.0f;
    sun.UpdateLight(view);
    // 0.216 is 0.6 cubed, so red falls from 0.8 to 0.6272, and alpha is scaled by the same 0.784.
    EXPECT_NEAR(record.lightColour[0], 0.8f * (1.0f - 0.216f), 1e-4f);
    EXPECT_NEAR(record.lightColour[3], 1.0f - 0.216f, 1e-4f);
}

TEST_F(SunTest, UnderWaterTheColoursTendToTheUnderwaterFog)
{
    CSun sun;
    SSunView view;
    view.terrainLoaded = true;
    view.underwaterColour[0] = 0.0f;
    view.underwaterColour[1] = 0.2f;
    view.underwaterColour[2] = 0.4f;
    struct SCase
    {
        float height;
        float weight;
    };
    // The weight is one half at height 150, reaches 1 at 100 and is held there further down.
    for (const SCase& c : {SCase{150.0f, 0.5f}, SCase{100.0f, 1.0f}, SCase{20.0f, 1.0f}})
    {
        view.cameraPosition = CVector3f(0.0f, c.height, 0.0f);
        sun.UpdateLight(view);
        const NGraphicsEngine::SLight& record = lights.GetSun();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(record.colour0[i], 1.0f + (view.underwaterColour[i] - 1.0f) * c.weight, 1e-5f);
            // The sun tends to half the fog colour, the ambient to all of it. At height 150 blue
            // goes from 1 to 0.7 in the ambient and to 0.6 in the sunlight.
            EXPECT_NEAR(record.lightColour[i], 1.0f + (view.underwaterColour[i] * 0.5f - 1.0f) * c.weight,
                        1e-5f);
        }
        EXPECT_FLOAT_EQ(sun.GetAboveWaterCombinedColour()[0], 1.0f) << "taken before the blend";
        EXPECT_FLOAT_EQ(sun.GetAppliedColours()[0][1], 1.0f);
    }
    // Without a terrain map the water level does not count.
    view.terrainLoaded = false;
    view.cameraPosition = CVector3f(0.0f, 20.0f, 0.0f);
    sun.UpdateLight(view);
    EXPECT_FLOAT_EQ(lights.GetSun().colour0[2], 1.0f);
}

TEST(StarFieldTest, TheSameStarsEveryRunInTheirShell)
{
    const std::vector<NGraphicsEngine::SStarVertex> stars =
        NGraphicsEngine::BuildStarField(CStars::kStarCount);
    const std::vector<NGraphicsEngine::SStarVertex> again =
        NGraphicsEngine::BuildStarField(CStars::kStarCount);
    ASSERT_EQ(stars.size(), 2000u);
    ASSERT_EQ(again.size(), stars.size());
    float nearest = 1e9f, farthest = 0.0f;
    for (size_t i = 0; i < stars.size(); ++i)
    {
        // Exact equality is meant: the generator must repeat the same values, not merely close
        // ones.
        EXPECT_EQ(stars[i].x, again[i].x);
        EXPECT_EQ(stars[i].w, again[i].w);
        const float d =
            std::sqrt(stars[i].x * stars[i].x + stars[i].y * stars[i].y + stars[i].z * stars[i].z);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
        EXPECT_GE(stars[i].w, 0.1f);
        EXPECT_LE(stars[i].w, 20.1f);
    }
    // The slack covers rounding, since the distance is worked out again here from the stored
    // coordinates.
    EXPECT_GE(nearest, 100.0f - 1e-3f);
    EXPECT_LE(farthest, 500.0f + 1e-3f);
}
} // namespace NSunStarsTests
