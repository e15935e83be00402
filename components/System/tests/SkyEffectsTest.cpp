// The cirrus layer, the precipitation, the ground haze, the moon and the
// rainbow, without a render engine: every box is visible and the blocks keep
// their vertices in memory.
#include "System/Atmosphere.h"
#include "System/GroundHaze.h"
#include "System/Moon.h"
#include "System/Precipitation.h"
#include "System/Rainbow.h"
#include "System/Weather.h"
#include "System/WeatherBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace NSkyEffectsTest
{
using NGraphicsEngine::CRenderBlockCirrusClouds;
using NGraphicsEngine::SCloudVertex;

// ---------------------------------------------------------------- cirrus

class CirrusTest : public ::testing::Test
{
protected:
    // The reset request is static, so it outlives any one block. Raising it here makes the first
    // Step of each test bring out all 64 clouds, whatever an earlier test left behind.
    void SetUp() override
    {
        CRenderBlockCirrusClouds::RequestReset();
        ASSERT_TRUE(block.Init(80000.0f, 6000.0f, 8000.0f, seed));
    }
    // With the default dt of 0 a step refreshes clouds and rebuilds the draw list and vertices,
    // but nothing drifts or fades. Tests that need movement pass a dt in seconds.
    void Step(float acceleration = 1.0f, float dt = 0.0f)
    {
        block.Update(CVector2f(1.0f, 0.0f), seed, camera, nullptr, nullptr, dt, acceleration);
    }
    CRenderBlockCirrusClouds block;
    uint32_t seed = 12345;
    // Half of the 80000 m field on both axes, so its edges lie 40000 m to either side of the
    // camera, at 0 and 80000.
    CVector3f camera{40000.0f, 2.0f, 40000.0f};
};

TEST_F(CirrusTest, TheFirstUpdateBringsOutEveryCloudWithItsSizeTargetAndSortsBySpriteHeight)
{
    for (int i = 0; i < 64; ++i)
    {
        const auto& cloud = block.clouds[i];
        EXPECT_FALSE(cloud.active);
        // The grid: each cloud within its 10 km cell give or take half a cell.
        EXPECT_NEAR(cloud.x, float(i % 8) * 10000.0f, 5000.0f);
        // Columns advance with i % 8 and rows with i / 8: cloud 13 belongs to column 5 and row 1,
        // around x = 50000, z = 10000.
        EXPECT_NEAR(cloud.z, float(i / 8) * 10000.0f, 5000.0f);
        EXPECT_GE(cloud.y, 6000.0f);
        EXPECT_LE(cloud.y, 8000.0f);
    }
    Step();
    EXPECT_FALSE(CRenderBlockCirrusClouds::IsResetRequested());
    EXPECT_EQ(block.visibleCount, 64);
    for (int i = 0; i < 64; ++i)
    {
        const auto& cloud = block.clouds[i];
        EXPECT_TRUE(cloud.active);
        EXPECT_GE(cloud.sizeTarget, 5000.0f);
        EXPECT_LE(cloud.sizeTarget, 13000.0f);
        EXPECT_EQ(cloud.alphaTarget, 1.0f);
        // The four quarters are numbered 0 to 3, so a 4 left after the update would name no part
        // of the texture.
        EXPECT_NE(cloud.quadrant, 4);
    }
    // An exact comparison: cloud 0 sits right at the bottom of the 5000 to 13000 range.
    EXPECT_EQ(block.clouds[0].sizeTarget, 5000.0f);
    for (int k = 1; k < block.visibleCount; ++k)
        EXPECT_LE(block.drawList[k - 1]->heightGap, block.drawList[k]->heightGap);
    // Sprites start clear and fade in toward their target.
    EXPECT_EQ(block.clouds[5].alpha, 0.0f);
    // Alpha rises by about 0.1 a second, so five seconds bring it from 0 to about 0.5.
    Step(1.0f, 5.0f);
    EXPECT_NEAR(block.clouds[5].alpha, 0.5f, 0.1f);
}

TEST_F(CirrusTest, RefreshesFollowTheAccelerationBetweenOneAndTwenty)
{
    Step();
    // The acceleration is cut to a whole number and held to 1..20: 0.5 is raised to 1, 3.7 becomes
    // 3 and 30 stops at 20.
    for (const auto& [acceleration, refreshes] : {std::pair{0.5f, 1u}, std::pair{3.7f, 3u}, std::pair{30.0f, 20u}})
    {
        // The index carries on from step to step and wraps at the 64 clouds, so it is compared
        // with its value before the step: from 60, 20 refreshes lead to 16.
        const uint16_t before = block.refreshIndex;
        Step(acceleration);
        EXPECT_EQ(block.lastRefreshes, refreshes) << acceleration;
        EXPECT_EQ(block.refreshIndex, uint16_t((before + refreshes) % 64)) << acceleration;
    }
}

TEST_F(CirrusTest, ACloudDriftingPastTheEastEdgeReappearsInTheWestRerandomised)
{
    Step();
    auto& cloud = block.clouds[9];
    // One metre inside the east edge, so even the slowest drift of 20 m in the step crosses it.
    // Alpha and progress get values far from a fresh cloud's, so that the 0.1 found afterwards can
    // only come from a respawn.
    cloud.x = camera.x + 40000.0f - 1.0f;
    cloud.alpha = 0.8f;
    cloud.progress = 0.9f;
    // The wind (1, 0) at 20..30 m/s for a second carries it over the edge.
    Step(1.0f, 1.0f);
    // The cloud comes back almost 80000 m further west. The bound sits 1000 m inside the west edge
    // to leave room for the drift.
    EXPECT_LT(cloud.x, camera.x - 39000.0f);
    // Respawned clear, then one step of its fade-in.
    EXPECT_NEAR(cloud.progress, 0.1f, 1e-6f);
    EXPECT_NEAR(cloud.alpha, 0.1f, 1e-6f);
    // The size is already at its target after this one step, while alpha has only begun to rise.
    EXPECT_EQ(cloud.size, cloud.sizeTarget);
}

TEST_F(CirrusTest, EachQuadrantShowsItsQuarterOfTheTexture)
{
    Step();
    for (int i = 0; i < 64; ++i)
        block.clouds[i].quadrant = uint8_t(i & 3);
    // The second step writes the vertices again with the quadrants set above; the values i & 3
    // give each quarter 16 clouds.
    Step();
    ASSERT_EQ(block.visibleCount, 64);
    for (int k = 0; k < 64; ++k)
    {
        // Vertices lie in draw order, not cloud order: the sprite at place k owns vertices 4k to
        // 4k + 3, so its cloud has to be looked up through the draw list.
        const int quadrant = block.drawList[k]->quadrant;
        const SCloudVertex* v = &block.vertices[size_t(k) * 4];
        // Bit 0 of the quadrant picks the half along u and bit 1 the half along v. A half is
        // 0x3FFF wide, so quadrant 3 ends at 0x7FFE, still within a signed 16-bit value.
        const int16_t cu = (quadrant & 1) ? 0x3FFF : 0;
        const int16_t cv = (quadrant & 2) ? 0x3FFF : 0;
        EXPECT_EQ(v[0].uv[0], cu);
        EXPECT_EQ(v[0].uv[1], cv);
        EXPECT_EQ(v[2].uv[0], cu + 0x3FFF);
        EXPECT_EQ(v[2].uv[1], cv + 0x3FFF);
        if (quadrant == 3)
        {
            EXPECT_EQ(v[2].uv[0], 0x7FFE);
        }
        // Flat at the cloud's height, two sizes wide.
        EXPECT_EQ(v[0].position[1], block.drawList[k]->y);
        // Near x = 80000 a float moves in steps of about 0.008, so the difference of two corners
        // cannot be exact.
        EXPECT_NEAR(v[1].position[0] - v[0].position[0], 2.0f * block.drawList[k]->size, 0.05f);
    }
}

// ---------------------------------------------------------------- precipitation

bool AlwaysRoofed(const CVector3f&, void*) { return true; }
// Both roof tests ignore the point and the context, which is why the tests register them with a
// null context.
bool NeverRoofed(const CVector3f&, void*) { return false; }

class PrecipitationTest : public ::testing::Test
{
protected:
    // Runs whole frames in the order the class is used: the shelter probe first, so the update
    // works with its distance, then StartUpdate, and Finish before anything reads the particles.
    void Frames(int count, const CVector3f& camera, float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            rain.ProbeShelter(camera, CVector3f(0.0f, 0.0f, 1.0f), dt);
            rain.StartUpdate(camera, dt);
            rain.Finish();
        }
    }
    CPrecipitation rain{5.0f, 777};
};

TEST_F(PrecipitationTest, FullIntensityReachesTheCapacityTenAFrame)
{
    rain.SetRoofTest(&NeverRoofed, nullptr);
    rain.intensity = 1.0f;
    // High enough for the whole cube to be above the water level; particles at or below it would
    // get no vertices and the count of 8000 would fail.
    const CVector3f camera(0.0f, 500.0f, 0.0f);
    Frames(1, camera);
    EXPECT_EQ(rain.GetCount(), 10u);
    // Ten particles a frame make 1990 after 199 frames, and the 200th frame fills the last ten
    // places. The 30 frames after that check that the count stops there.
    Frames(198, camera);
    EXPECT_EQ(rain.GetCount(), 1990u);
    Frames(1, camera);
    EXPECT_EQ(rain.GetCount(), 2000u);
    EXPECT_EQ(rain.GetBuiltVertices(), 8000u);
    Frames(30, camera);
    EXPECT_EQ(rain.GetCount(), 2000u);
    // Every particle stays in the cube around the camera, wrapped to its far face.
    for (uint32_t i = 0; i < rain.GetCount(); ++i)
    {
        // The distance is taken per axis because the volume is a cube: a particle in a corner may
        // be over 8 m away and still be inside. The extra metre is slack for movement within a
        // frame.
        const CVector3f d = rain.GetParticles()[i].position - camera;
        EXPECT_LE(std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}), 5.0f + 1.0f);
    }
}

TEST_F(PrecipitationTest, TheTargetHoldsTheIntensityToZeroToOne)
{
    // 0.25 of 2000 is 500. NaN needs its own case because it is neither below 0 nor above 1, so a
    // plain clamp would let it through to the conversion to an integer.
    for (const auto& [intensity, target] :
         {std::pair{-0.5f, 0u}, std::pair{0.25f, 500u}, std::pair{1.0f, 2000u}, std::pair{7.0f, 2000u},
          std::pair{std::numeric_limits<float>::quiet_NaN(), 0u}})
        EXPECT_EQ(CPrecipitation::TargetCount(2000, intensity), target) << intensity;
}

TEST_F(PrecipitationTest, AParticleLeavingTheCubeWrapsOnlyWhileTheCountIsWithinTheTarget)
{
    for (const auto& [target, kept] : {std::pair{2u, 2u}, std::pair{1u, 1u}})
    {
        // Declared inside the loop because RunJob moves and removes particles in place; the second
        // case must start from the same positions.
        SPrecipitationParticle particles[2];
        particles[0].position = CVector3f(0.0f, 300.0f, 0.0f);
        particles[1].position = CVector3f(0.0f, 300.0f - 4.9f, 0.0f); // about to fall out below
        SPrecipitationVertex staging[8];
        SPrecipitationContext context;
        context.particles = particles;
        context.centre = CVector3f(0.0f, 300.0f, 0.0f);
        context.windX = context.windZ = 0.0f;
        context.halfSize = 5.0f;
        context.timeStep = 0.1f; // 1 m down for rain
        context.capacity = 2;
        // The count is 2 in both cases. With a target of 2 the particle that falls from 295.1 to
        // 294.1, below the cube's floor at 295, is wrapped; with a target of 1 it is removed.
        context.target = target;
        context.count = 2;
        context.staging = staging;
        CPrecipitation::RunJob(context);
        EXPECT_EQ(context.count, kept) << target;
        EXPECT_EQ(context.builtVertices, kept * 4) << target;
        if (kept == 2)
        {
            // Moved up by the cube's edge, its previous position with it.
            EXPECT_NEAR(particles[1].position.y, 300.0f - 5.9f + 10.0f, 1e-3f);
            // staging[4] is the first vertex of the second particle. Its previous height becomes
            // 305.1 beside a new one of 304.1, so the movement still reads as 1 m down and not as
            // a jump across the cube.
            EXPECT_NEAR(staging[4].previous[1], 300.0f - 4.9f + 10.0f, 1e-3f);
        }
    }
}

TEST_F(PrecipitationTest, UnderARoofParticlesWithinTheProbeDistanceGoAndNewOnesAppearBeyondIt)
{
    rain.SetRoofTest(&AlwaysRoofed, nullptr);
    const CVector3f camera(10.0f, 400.0f, -10.0f);
    Frames(60, camera);
    // The intensity keeps its default, which adds no particles during these frames, so the ten
    // counted below come from Spawn alone.
    EXPECT_EQ(rain.GetProbeDistance(), 20.25f);
    // Two seconds at 30 frames: eight probes of ten rays.
    EXPECT_LE(rain.GetRaysCast(), 90u);
    rain.Spawn(10, camera);
    ASSERT_EQ(rain.GetCount(), 10u);
    for (uint32_t i = 0; i < rain.GetCount(); ++i)
        EXPECT_GE((rain.GetParticles()[i].position - camera).Length(), 20.25f - 1e-3f);

    SPrecipitationParticle particles[2];
    particles[0].position = camera + CVector3f(0.0f, 3.0f, 0.0f);
    particles[1].position = camera + CVector3f(0.0f, 4.8f, 0.0f);
    SPrecipitationVertex staging[8];
    SPrecipitationContext context;
    context.particles = particles;
    context.centre = camera;
    context.windX = context.windZ = 0.0f;
    context.halfSize = 5.0f;
    // The particle 3 m up is inside this radius and goes; the one at 4.8 m falls 0.1 m to 4.7 m
    // and stays. The target equals the count, so only the shelter can remove one.
    context.shelterRadius = 4.0f;
    context.timeStep = 0.01f;
    context.capacity = context.target = context.count = 2;
    context.staging = staging;
    CPrecipitation::RunJob(context);
    ASSERT_EQ(context.count, 1u);
    // The survivor was the second particle and is now found in slot 0: removal closes the gap, so
    // indices do not stay with a particle across a job.
    EXPECT_NEAR(particles[0].position.y, camera.y + 4.7f, 1e-3f);

    rain.SetRoofTest(&NeverRoofed, nullptr);
    // Ten frames last a third of a second. Probes come about every quarter of a second, so at
    // least one sees the open sky and clears the distance.
    Frames(10, camera);
    EXPECT_EQ(rain.GetProbeDistance(), 0.0f);
}

TEST_F(PrecipitationTest, TheSnowAmountChoosesTheKind)
{
    for (const auto& [snow, kind] : {std::pair{0.0f, 0}, std::pair{1.0f, 1}})
    {
        CPrecipitation fall(5.0f, 99);
        fall.SetRoofTest(&NeverRoofed, nullptr);
        fall.intensity = 1.0f;
        fall.snowAmount = snow;
        for (int i = 0; i < 50; ++i)
        {
            // No shelter probe is made here, so the count depends on the spawning alone: 50 frames
            // of ten particles give 500.
            fall.StartUpdate(CVector3f(0.0f, 900.0f, 0.0f), 1.0f / 30.0f);
            fall.Finish();
        }
        ASSERT_EQ(fall.GetCount(), 500u);
        for (uint32_t i = 0; i < fall.GetCount(); ++i)
            EXPECT_EQ(fall.GetParticles()[i].kind, kind) << snow;
        // Rain uses the left half of the picture, snow the upper right quarter.
        const SPrecipitationVertex& v = fall.GetStaging()[0];
        // Comparing two truth values covers both kinds: u must be in the right half for snow and
        // must not be for rain.
        EXPECT_EQ(v.uv[0] >= 0.5f, kind == 1);
        EXPECT_LE(v.uv[1], kind == 1 ? 0.5f : 1.0f);
    }
}

TEST_F(PrecipitationTest, ParticlesAtOrBelowTheWaterLevelGetNoVertices)
{
    rain.SetRoofTest(&NeverRoofed, nullptr);
    rain.intensity = 1.0f;
    Frames(20, CVector3f(0.0f, 150.0f, 0.0f));
    // The particles are still spawned and simulated, 20 frames of ten; only their vertices are
    // left out.
    EXPECT_EQ(rain.GetCount(), 200u);
    EXPECT_EQ(rain.GetBuiltVertices(), 0u);
}

TEST(WeatherPrecipitation, TheWeatherFeedsThePrecipitationAndTheSoundHearsRainWithoutSnow)
{
    SWeatherSettings settings;
    settings.cloudParticleCount = 10;
    settings.cloudBase = 1000.0f;
    settings.cloudHeight = 1500.0f;
    settings.drawDistance = 6000.0f;
    auto weather = CWeather::Create(settings);
    ASSERT_NE(weather, nullptr);
    CPrecipitation* rain = weather->GetPrecipitation();
    ASSERT_NE(rain, nullptr);
    rain->SetRoofTest(&NeverRoofed, nullptr);
    weather->SetWindDirection(90.0f);
    // A wind direction of 90 degrees reaches the precipitation as -1 along x, already before any
    // frame has run.
    EXPECT_NEAR(rain->windX, -1.0f, 1e-6f);
    weather->severity = 3.0f;
    SWeatherFrame frame;
    frame.camera = CVector3f(0.0f, 500.0f, 0.0f);
    frame.dt = 1.0f;
    for (int i = 0; i < 20; ++i)
    {
        // The pre-update task goes before the update in every frame. Twenty frames of one second
        // give the high severity time to turn into precipitation and particles.
        weather->RunPreUpdateTask(frame);
        weather->RunUpdate(frame);
    }
    EXPECT_GT(weather->precipitation, 0.0f);
    EXPECT_EQ(rain->intensity, weather->precipitation);
    EXPECT_GT(rain->GetCount(), 0u);
    rain->snowAmount = 0.25f;
    // A quarter of the fall is snow, so three quarters count as rain: an intensity of 0.8 would
    // give 0.6. No frame runs in between, so the amount follows snowAmount at once.
    EXPECT_FLOAT_EQ(weather->GetRainAmount(), rain->intensity * 0.75f);
}

// ---------------------------------------------------------------- ground haze

struct SFlatGround
{
    float height = 250.0f;
    bool haze = true;
};

// The context must be the SFlatGround handed to SetGround, since it is cast back without a check.
float FlatHeight(float, float, void* context) { return static_cast<SFlatGround*>(context)->height; }
bool FlatHaze(float, float, void* context) { return static_cast<SFlatGround*>(context)->haze; }

class GroundHazeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        haze = std::make_unique<CGroundHaze>(seed);
        // The haze keeps a pointer to the fixture's ground, so a test can change the ground
        // between updates. The haze is declared after the ground and therefore destroyed before
        // it.
        haze->SetGround({&FlatHeight, &FlatHaze, &ground});
    }
    SHazeView View(const CVector3f& position, float dt = 1.0f / 30.0f)
    {
        SHazeView view;
        view.position = position;
        view.dt = dt;
        return view;
    }
    uint32_t seed = 4242;
    SFlatGround ground;
    std::unique_ptr<CGroundHaze> haze;
};

TEST_F(GroundHazeTest, BelowTheWaterLevelNothingMovesOrDraws)
{
    // A copy, not a reference: the update could otherwise change both sides of the comparison.
    const CVector3f before = haze->GetPuffs()[17].position;
    haze->Update(seed, View(CVector3f(0.0f, 150.0f, 0.0f)));
    EXPECT_EQ(haze->GetPuffs()[17].position, before);
    EXPECT_EQ(haze->GetDrawCount(), 0u);
    EXPECT_EQ(haze->GetVerticesWritten(), 0);
}

TEST_F(GroundHazeTest, ATeleportRespawnsEveryPuffNearTheCameraOnTheGround)
{
    // Far from where the puffs were created, so that the first update has to treat the camera's
    // move as a teleport.
    const CVector3f camera(50000.0f, 252.0f, -30000.0f);
    haze->Update(seed, View(camera));
    for (uint32_t i = 0; i < CGroundHaze::kPuffCount; ++i)
    {
        const SHazePuff& puff = haze->GetPuffs()[i];
        EXPECT_LE(std::fabs(puff.position.x - camera.x), 100.0f);
        EXPECT_LE(std::fabs(puff.position.z - camera.z), 100.0f);
        // Set down on the ground at once, fully hazy.
        EXPECT_NEAR(puff.position.y, 250.0f + 0.1f * puff.size, 0.5f);
        EXPECT_EQ(puff.alpha, 64.0f);
    }
    for (int i = 0; i < 20; ++i)
        haze->Update(seed, View(camera));
    EXPECT_GT(haze->GetDrawCount(), 0u);
    EXPECT_GT(haze->GetVerticesWritten(), 0);
    EXPECT_LE(haze->GetVerticesWritten(), CGroundHaze::kMaxVertices);
    for (int32_t v = 0; v < haze->GetVerticesWritten(); ++v)
    {
        EXPECT_GT(haze->GetVertices()[v].position[3], 0.0f);
        EXPECT_LE(haze->GetVertices()[v].position[3], 1.0f);
    }
}

TEST_F(GroundHazeTest, OverGroundWithoutHazeThePuffsFadeOutAndStopDrawing)
{
    const CVector3f camera(0.0f, 252.0f, 0.0f);
    // The first update runs with haze still on and sets the puffs to alpha 64, so there is
    // something to fade once the flag is cleared.
    haze->Update(seed, View(camera));
    ground.haze = false;
    // Timers run out within 20 frames; then alpha falls at s per frame.
    for (int i = 0; i < 400; ++i)
        haze->Update(seed, View(camera, 0.1f));
    EXPECT_EQ(haze->GetVerticesWritten(), 0);
    // The puffs need not reach zero: 0.8 * alpha < 5 holds for any alpha below 6.25, and by then
    // no vertices are written.
    for (uint32_t i = 0; i < CGroundHaze::kPuffCount; ++i)
        EXPECT_LT(0.8f * haze->GetPuffs()[i].alpha, 5.0f);
}

// ---------------------------------------------------------------- moon and rainbow

TEST(Moon, TheMoonReddensTowardTheHorizon)
{
    struct SCase
    {
        float y;
        float colour[4];
    };
    // Well away from the horizon, on either side of it, the colour is neutral. Toward y = 0 red
    // stays at 0.7, blue is gone by 0.2 and green drops from 0.35 to 0.14.
    const SCase cases[] = {{0.6f, {0.7f, 0.7f, 0.7f, 1.0f}},
                           {-0.54f, {0.7f, 0.7f, 0.7f, 1.0f}},
                           {0.2f, {0.7f, 0.35f, 0.0f, 1.0f}},
                           {0.0f, {0.7f, 0.14f, 0.0f, 1.0f}}};
    for (const SCase& c : cases)
    {
        float colour[4];
        CMoon::ColourForHeight(c.y, colour);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(colour[i], c.colour[i], 1e-5f) << c.y << " " << i;
    }
}

TEST(Moon, TheMoonRunsHalfADayBehindTheSunOnItsOwnPath)
{
    CMoon moon;
    const CVector3f camera(5.0f, 300.0f, 7.0f);
    moon.Update(0.0f, camera);
    // The direction points from the moon toward the viewer, so a negative y means that the moon
    // stands above the horizon.
    EXPECT_LT(moon.moonDirection.y, -0.5f); // high at midnight
    EXPECT_EQ(moon.GetFrame().GetTranslation(), camera);
    // Hour 0 less half a day gives -12. The moon's direction is the negated second row of the sky
    // orientation for that hour, built with the moon's own axis.
    const CVector3f expected = -BuildSkyOrientation(-12.0f, CVector3f(0.0f, 0.77f, 0.85f)).GetRow(1);
    EXPECT_NEAR(moon.moonDirection.x, expected.x, 1e-6f);
    EXPECT_NEAR(moon.moonDirection.z, expected.z, 1e-6f);
    moon.Update(12.0f, camera);
    EXPECT_GT(moon.moonDirection.y, 0.0f); // under the ground at noon
}

TEST(Rainbow, TheBowNeedsTheSunUpRainAlongTheLightAndLessThanThreeQuartersOvercast)
{
    struct SCase
    {
        float lightY;
        float overcast;
        bool shown;
    };
    // A negative lightY is light travelling downward, so the sun is up. The second case lies
    // exactly on the limit: an overcast of 0.75 already hides the bow.
    const SCase cases[] = {{-0.5f, 0.5f, true}, {-0.5f, 0.75f, false}, {0.1f, 0.5f, false}, {0.0f, 0.0f, false}};
    SWeatherSettings settings;
    settings.cloudBase = 1000.0f;
    settings.cloudHeight = 1500.0f;
    settings.drawDistance = 6000.0f;
    auto weather = CWeather::Create(settings);
    ASSERT_NE(weather, nullptr);
    CRainbow rainbow;
    for (const SCase& c : cases)
    {
        weather->overcast = c.overcast;
        const CVector3f light = CVector3f(0.6f, c.lightY, 0.3f);
        weather->severity = 3.0f; // rain everywhere
        rainbow.Update(light, weather.get(), CVector3f());
        EXPECT_EQ(rainbow.GetShown() > 0.0f, c.shown) << c.lightY << " " << c.overcast;
        // Same light and overcast as just before, so the missing rain is the only reason for the
        // bow to vanish.
        weather->severity = -3.0f; // no rain anywhere
        rainbow.Update(light, weather.get(), CVector3f());
        EXPECT_EQ(rainbow.GetShown(), 0.0f);
    }
    // Opposite the sun: the bow's centre lies along the light.
    const CVector3f light = CVector3f(0.6f, -0.5f, 0.3f).Normalized();
    // The severity is still -3 from the loop, so the bow is hidden here; its frame is placed all
    // the same.
    rainbow.Update(light, weather.get(), CVector3f());
    const CVector3f centre = -rainbow.GetFrame().GetRow(2) * rainbow.distance;
    // The light has unit length, so the product is the distance times the cosine between them:
    // above 0.99 means within about 8 degrees.
    EXPECT_GT(CVector3f::Dot(centre, light), 0.99f * rainbow.distance);
    EXPECT_NEAR(CRainbow::Strength(-1.0f, 1.0f, 0.5f), 0.05f, 1e-6f);
}
} // namespace NSkyEffectsTest
