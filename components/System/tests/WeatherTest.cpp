// The weather: severity, sky amounts, wind, lightning, the cloud layer and
// the billboard vertices, on a weather without a render engine (every box
// visible, flat ground at 0 unless a frame says otherwise).
#include "System/Weather.h"

#include "Base/Conc.h"
#include "Base/PropertyContainer.h"
#include "Graphics/Camera.h"
#include "System/WeatherBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace NWeatherTest
{
// Small counts keep each fill and draw list short. Tests that depend on a count or a distance,
// such as the vertex bound or the mist cut-off, work out their expected numbers from these values
// or override them.
SWeatherSettings SmallSettings()
{
    SWeatherSettings settings;
    settings.cloudParticleCount = 40;
    settings.cloudBase = 1000.0f;
    settings.cloudHeight = 1500.0f;
    settings.mistCount = 4;
    settings.mistAltitude = 400.0f;
    settings.godRayCount = 4;
    settings.drawDistance = 6000.0f;
    return settings;
}

// The defaults stand just above flat ground at noon. The sun direction has a negative y because it
// points the way the light travels, down from the sun.
SWeatherFrame Frame(float cameraHeight = 2.0f, float hour = 12.0f)
{
    SWeatherFrame frame;
    frame.camera = CVector3f(0.0f, cameraHeight, 0.0f);
    frame.dt = 1.0f / 30.0f;
    frame.hour = hour;
    frame.sunDirection = CVector3f(0.3f, -0.9f, 0.3f).Normalized();
    return frame;
}

// The parts of a packed colour: kind (a), shade (b) and opacity (c) bytes.
void Unpack(float packed, int& a, int& b, int& c)
{
    // The packed value is c * 256 + b + a / 256. For kind 255, shade 128 and opacity 63 that is
    // about 16256.996: dividing by 256 and flooring gives 63, the rest is 128.996, whose floor is
    // 128, and the fraction times 256 gives 255. Three bytes just fill the 24 significant bits of
    // a float, so nothing is lost.
    c = int(std::floor(packed / 256.0f));
    const float rest = packed - float(c) * 256.0f;
    b = int(std::floor(rest));
    a = int(std::lround((rest - float(b)) * 256.0f));
}

class WeatherTest : public ::testing::Test
{
protected:
    // Calling it again replaces the weather, which some tests use to start from fresh state. A
    // failed assertion here leaves only this function, and the calling test runs on.
    void Make(const SWeatherSettings& settings = SmallSettings())
    {
        weather = CWeather::Create(settings);
        ASSERT_NE(weather, nullptr);
    }
    // One frame is a pre-update followed by an update with the same frame data, the alternation
    // that the job test also keeps.
    void Step(const SWeatherFrame& frame, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            weather->RunPreUpdateTask(frame);
            weather->RunUpdate(frame);
        }
    }
    // It belongs to the fixture, so it outlives the locals of a test body. The job test has to
    // release it by hand for that reason.
    std::unique_ptr<CWeather> weather;
};

TEST_F(WeatherTest, ASeverityTransitionReachesItsTargetLinearlyAndAnUnchangedOneStartsNothing)
{
    Make();
    weather->severity = 1.0f;
    // The first argument is the time in seconds and the second the target. The target equals the
    // current severity here, so the 10 seconds start no transition.
    weather->SetSeverity(10.0f, 1.0f);
    EXPECT_FALSE(weather->severityTransition);

    weather->SetSeverity(1.0f, 2.0f);
    ASSERT_TRUE(weather->severityTransition);
    SWeatherFrame frame = Frame();
    frame.dt = 0.25f;
    // Each step covers its share of what is left over the time that remains.
    weather->RunUpdate(frame);
    // The time left is reduced before the division: 0.75 s remain after this step, so the severity
    // moves by (2 - 1) * 0.25 / 0.75 = 1/3 and not by 1/4.
    EXPECT_NEAR(weather->severity, 4.0f / 3.0f, 1e-5f);
    weather->RunUpdate(frame);
    // Now 0.5 s remain: (2 - 4/3) * 0.25 / 0.5 is 1/3 again. The third step therefore already
    // arrives at 2, and the fourth is the one that finds no time left.
    EXPECT_NEAR(weather->severity, 5.0f / 3.0f, 1e-5f);
    // The time running out exactly lands on the target, not on a division by zero.
    weather->RunUpdate(frame);
    weather->RunUpdate(frame);
    EXPECT_EQ(weather->severity, 2.0f);
    // The flag outlasts the arrival by one update, so a cleared flag means that the target has
    // already been in place for a frame.
    weather->RunUpdate(frame);
    EXPECT_FALSE(weather->severityTransition);

    // A time of 0 lands on the target at the next update, the flag one later.
    weather->SetSeverity(0.0f, 0.5f);
    weather->RunUpdate(frame);
    EXPECT_EQ(weather->severity, 0.5f);
    EXPECT_TRUE(weather->severityTransition);
    weather->RunUpdate(frame);
    EXPECT_FALSE(weather->severityTransition);
}

TEST_F(WeatherTest, MissingWindKeysReadAsZeroSoTheWeatherStandsStill)
{
    Make();
    // A transition is started first so that the read has something to cancel. Left running, it
    // would pull the severity away from the value just read.
    weather->SetSeverity(5.0f, 3.0f);
    CPropertyContainer empty;
    weather->ReadWindSettings(empty);
    EXPECT_EQ(weather->timeRate, 0.0f);
    EXPECT_EQ(weather->severity, 0.0f);
    EXPECT_FALSE(weather->severityTransition);
    // An angle of 0 gives (0, -1) and, further down, 90 degrees gives (-1, 0), which fits (-sin,
    // -cos) of the angle.
    EXPECT_FLOAT_EQ(weather->baseWindDirection.y, -1.0f);

    const float time = weather->weatherTime;
    Step(Frame(), 5);
    EXPECT_EQ(weather->weatherTime, time);

    CPropertyContainer wind;
    wind.SetFloat(CPropertyContainer::MakeKey("base_wind_direction"), 90.0f);
    weather->ReadWindSettings(wind);
    EXPECT_NEAR(weather->baseWindDirection.x, -1.0f, 1e-6f);
    EXPECT_NEAR(weather->baseWindDirection.y, 0.0f, 1e-6f);
}

TEST_F(WeatherTest, TheWeatherTimeWrapsAtTwoMillionSeconds)
{
    Make();
    weather->timeRate = 1.0f;
    // The step of 0.05 s moves the weather time by 1, so 2000000.5 + 1 - 2000000 = 1.5. The wrap
    // keeps the part beyond the limit instead of restarting at 0. Floats are 0.125 apart at this
    // size, so the half is held exactly.
    weather->weatherTime = 2000000.5f;
    SWeatherFrame frame = Frame();
    frame.dt = 0.05f;
    weather->RunUpdate(frame);
    EXPECT_NEAR(weather->weatherTime, 0.5f + 1.0f, 0.01f);
}

TEST_F(WeatherTest, ClearSkiesDecayOvercastAndRainToExactlyZero)
{
    Make();
    weather->timeRate = 1.0f;
    weather->severity = -5.0f; // every density negative
    weather->overcast = 0.5f;
    weather->precipitation = 0.5f;
    SWeatherFrame frame = Frame();
    frame.dt = 5.0f;
    // This covers 1000 s of frame time. The comparisons below are exact, so the decay has to end
    // at 0 and not merely approach it.
    Step(frame, 200);
    EXPECT_EQ(weather->overcast, 0.0f);
    EXPECT_EQ(weather->precipitation, 0.0f);
}

TEST_F(WeatherTest, WindAndGustStayWithinTheirRangesWhateverTheDensity)
{
    // The severities of -50 and 50 lie far outside the ones used elsewhere, to push the density
    // past both ends of its range. Each gets a new weather so that no wind carries over.
    for (const float severity : {-50.0f, 1.0f, 50.0f})
    {
        Make();
        weather->severity = severity;
        weather->precipitation = 1.0f;
        Step(Frame(3000.0f), 3);
        EXPECT_GE(weather->windSpeed, 0.0f) << severity;
        EXPECT_LE(weather->windSpeed, 20.0f) << severity;
        EXPECT_GE(weather->gust, 0.0f) << severity;
        EXPECT_LE(weather->gust, 20.0f) << severity;
        EXPECT_NEAR(weather->windDirection.Length(), 1.0f, 1e-5f);
        // The wind blows level: its direction has unit length with no vertical part at all.
        EXPECT_EQ(weather->windDirection.y, 0.0f);
    }
}

TEST_F(WeatherTest, OnlyTheFirstThreeActiveFlashesLightTheBillboards)
{
    Make();
    // The pointer is taken once and read again after later updates, so the block has to stay at
    // its address while its contents are rewritten.
    auto* block = weather->GetBillboardBlock();
    weather->RunUpdate(Frame());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(block->cloudColourB[i][0] + block->cloudColourB[i][1] + block->cloudColourB[i][2], 0.0f);
        EXPECT_EQ(block->cloudColourA[i][0] + block->cloudColourA[i][1] + block->cloudColourA[i][2], 0.0f);
    }
    for (int i = 0; i < CWeather::kFlashCount; ++i)
    {
        SLightningFlash& flash = weather->GetFlash(i);
        flash.active = true;
        flash.phase = 1;
        flash.intensity = 1.0f;
        // The x coordinate carries the index, which shows below which flash ended up in which
        // slot.
        flash.position = CVector3f(float(i), 0.0f, 0.0f);
    }
    SWeatherFrame frame = Frame();
    // With no time passing, the update copies the flashes out without changing their intensity of
    // 1.
    frame.dt = 0.0f;
    weather->RunUpdate(frame);
    for (int i = 0; i < 3; ++i)
    {
        // Colours in the first table (alpha 0), positions in the second.
        EXPECT_EQ(block->cloudColourB[i][0], float(i));
        EXPECT_FLOAT_EQ(block->cloudColourA[i][2], 0.921f);
        EXPECT_EQ(block->cloudColourA[i][3], 0.0f);
    }
    // A flash rises at 10 a second and falls at 3.
    frame.dt = 0.2f;
    weather->RunUpdate(frame);
    // Phase 1 is the falling one: 1 - 3 * 0.2 = 0.4. The next step would give -0.2, so the
    // intensity stops at 0 and the flash is switched off.
    EXPECT_NEAR(weather->GetFlash(0).intensity, 0.4f, 1e-5f);
    weather->RunUpdate(frame);
    EXPECT_FALSE(weather->GetFlash(0).active);
    EXPECT_EQ(weather->GetFlash(0).intensity, 0.0f);
}

TEST_F(WeatherTest, ACellFilledTwiceHoldsTheSameParticles)
{
    Make();
    // The weather's time starts from the clock, and at some times the cell
    // holds no cloud at all: fill it at a fixed one.
    weather->weatherTime = 0.0f;
    weather->severity = 1.6f;
    weather->ClearCell(7);
    weather->FillCell(7, true);
    const SWeatherCell& cell = weather->GetCell(7);
    ASSERT_FALSE(cell.particles.empty());
    // The particles are copied by value, so the comparison does not depend on what clearing the
    // cell does with the objects behind the pointers.
    std::vector<SWeatherBillboard> first;
    for (const auto& p : cell.particles)
        first.push_back(*p);
    weather->ClearCell(7);
    weather->FillCell(7, true);
    ASSERT_EQ(cell.particles.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(cell.particles[i]->position, first[i].position);
        EXPECT_EQ(cell.particles[i]->size, first[i].size);
        EXPECT_EQ(cell.particles[i]->tile, first[i].tile);
        EXPECT_LT(cell.particles[i]->tile, 15);
        EXPECT_EQ(cell.particles[i]->key, first[i].key);
    }
}

TEST_F(WeatherTest, ThinSamplesCreateNoParticleAndFadeTheOnesThere)
{
    Make();
    weather->severity = -5.0f;
    weather->ClearCell(3);
    weather->FillCell(3, true);
    EXPECT_TRUE(weather->GetCell(3).particles.empty());

    weather->severity = 1.6f;
    // Passing true lets the fill create particles. Passing false, as below, only gives new targets
    // to those already there.
    weather->FillCell(3, true);
    SWeatherCell& cell = weather->GetCell(3);
    ASSERT_FALSE(cell.particles.empty());
    // Progress 1 marks a finished blend, so the 0 checked below proves that the fill started a new
    // one.
    for (auto& p : cell.particles)
        p->progress = 1.0f;
    const float size = cell.particles.front()->size;
    weather->severity = -5.0f;
    weather->FillCell(3, false);
    for (const auto& p : cell.particles)
    {
        EXPECT_EQ(p->targetAlpha, 0.0f);
        // The target size stays at the current size, so a particle over a thin sample fades out in
        // place without shrinking.
        EXPECT_EQ(p->targetSize, p->size);
        EXPECT_EQ(p->progress, 0.0f);
    }
    EXPECT_EQ(cell.particles.front()->size, size);
}

TEST_F(WeatherTest, AtMost1499CloudParticlesAreDrawnAndTheVerticesFitTheBlock)
{
    SWeatherSettings settings = SmallSettings();
    settings.cloudParticleCount = 10;
    Make(settings);
    weather->severity = 3.0f; // every sample thick
    // This only sets a flag. The next pre-update carries out the reset, so the steps must come
    // after it.
    weather->RequestReset();
    Step(Frame(1500.0f), 2);
    // The 25 cells of 64 samples give 1600 particles, more than the draw limit, so the cap below
    // really takes effect. The setting of 10 does not limit how many are created.
    EXPECT_EQ(weather->GetCloudParticleCount(), 25u * 64u);
    uint32_t clouds = 0;
    for (uint32_t i = 0; i < weather->GetDrawCount(); ++i)
        clouds += weather->GetDrawList()[i]->kind == 0;
    EXPECT_EQ(clouds, CWeather::kMaxCloudDraws);
    EXPECT_GT(weather->GetVertexCount(), 0u);
    // An entry writes at most 8 vertices, two quads, as a cloud can have an upright and a flat
    // one.
    EXPECT_LE(weather->GetVertexCount(), (10u + 4u + 4u + 1500u) * 8u);
    // A quad has four vertices and two triangles, hence half as many primitives as vertices.
    EXPECT_EQ(uint32_t(weather->GetBillboardBlock()->primitiveCount), weather->GetVertexCount() / 2);
    // Farthest first.
    for (uint32_t i = 1; i < weather->GetDrawCount(); ++i)
        EXPECT_GE(weather->GetDrawList()[i - 1]->distance, weather->GetDrawList()[i]->distance);
}

TEST_F(WeatherTest, GodRaysSpawnAndDrawOnlyByDayAndFromHighUp)
{
    Make();
    const CVector3f sun = Frame().sunDirection;
    // Hours 5 and 18.5 lie on either side of the day, so both calls must leave every ray slot
    // unused. A start alpha above 0 marks a slot in use.
    weather->SpawnGodRay(CVector3f(0.0f, 1500.0f, 0.0f), 1100.0f, 5.0f, sun);
    weather->SpawnGodRay(CVector3f(0.0f, 1500.0f, 0.0f), 1100.0f, 18.5f, sun);
    int active = 0;
    for (const SWeatherBillboard& ray : weather->GetGodRays())
        active += ray.startAlpha > 0.0f;
    EXPECT_EQ(active, 0);

    weather->SpawnGodRay(CVector3f(0.0f, 1500.0f, 0.0f), 1100.0f, 12.0f, sun);
    const SWeatherBillboard& ray = weather->GetGodRays().front();
    EXPECT_EQ(ray.startAlpha, 1.0f);
    // The size is drawn from 0.7 to 1 times the 1100 passed in, which makes 770 the lower end.
    EXPECT_GE(ray.size, 770.0f);
    EXPECT_LE(ray.size, 1100.0f);

    // Each of the first three cases misses one condition: the camera is too low, the hour is
    // exactly 18, which no longer counts as day, or it is still before 6.
    struct SCase
    {
        float height, hour;
        bool drawn;
    } cases[] = {{100.0f, 12.0f, false}, {300.0f, 18.0f, false}, {300.0f, 5.9f, false}, {300.0f, 12.0f, true}};
    for (const SCase& c : cases)
    {
        weather->severity = -5.0f;
        weather->RunPreUpdateTask(Frame(c.height, c.hour));
        bool found = false;
        for (uint32_t i = 0; i < weather->GetDrawCount(); ++i)
            found |= weather->GetDrawList()[i]->kind == 2;
        EXPECT_EQ(found, c.drawn) << c.height << " m, " << c.hour << " h";
        weather->RunUpdate(Frame(c.height, c.hour));
    }
}

// A camera straight above or below the cloud layer, seeing far.
NGraphicsEngine::CCamera VerticalCamera(float height, bool lookingUp)
{
    NGraphicsEngine::CCamera camera;
    // The cameras stand 50000 m below the clouds, so the far plane has to reach well beyond that
    // or neither would see them.
    camera.farPlane = 200000.0f;
    CMatrix4f world;
    world.SetRow(0, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
    // The camera looks along the negative third row. The second row changes sign together with the
    // third, which keeps the basis right-handed; flipping one alone would mirror the view.
    world.SetRow(1, CVector3f(0.0f, 0.0f, lookingUp ? 1.0f : -1.0f), 0.0f);
    world.SetRow(2, CVector3f(0.0f, lookingUp ? -1.0f : 1.0f, 0.0f), 0.0f);
    world.SetTranslation(CVector3f(0.0f, height, 0.0f));
    camera.SetWorld(world);
    camera.Update();
    return camera;
}

// The sea mirrors the clouds: a cell the water's reflection camera sees is
// drawn even where the camera itself does not look; one neither sees is not.
TEST_F(WeatherTest, CloudsSeenOnlyInTheReflectionAreDrawn)
{
    Make();
    weather->severity = 3.0f; // every sample thick
    weather->RequestReset();
    Step(Frame(1500.0f), 2);
    // Without particles the cases that expect nothing drawn would pass for the wrong reason.
    ASSERT_GT(weather->GetCloudParticleCount(), 0u);
    // Far below the layer, so that the boxes' conservative test is exact.
    const NGraphicsEngine::CCamera down = VerticalCamera(-50000.0f, false);
    const NGraphicsEngine::CCamera up = VerticalCamera(-50000.0f, true);
    struct SCase
    {
        const NGraphicsEngine::CCamera* view;
        const NGraphicsEngine::CCamera* reflection;
        bool drawn;
    } cases[] = {{&down, nullptr, false}, {&down, &down, false}, {&down, &up, true}, {&up, nullptr, true}};
    for (const SCase& c : cases)
    {
        SWeatherFrame frame = Frame(-50000.0f);
        frame.view = c.view;
        frame.reflection = c.reflection;
        weather->RunPreUpdateTask(frame);
        uint32_t clouds = 0;
        for (uint32_t i = 0; i < weather->GetDrawCount(); ++i)
            clouds += weather->GetDrawList()[i]->kind == 0;
        EXPECT_EQ(clouds > 0, c.drawn) << "camera " << (c.view == &up ? "up" : "down") << ", reflection "
                                       << (c.reflection == &up ? "up" : c.reflection ? "down" : "none");
        weather->RunUpdate(frame);
    }
}

TEST_F(WeatherTest, TheBillboardBlockGoesToThePassOfTheCameraHeight)
{
    Make();
    struct SCase
    {
        // Height alone does not decide: 250 m gives the pass before the clouds when the ground is
        // at 600 m and the one after them when it is at 0. At 150 m the underwater pass is chosen.
        float height, ground;
        int32_t pass;
    } cases[] = {{150.0f, 0.0f, CWeather::kUnderwaterCloudsPassId},
                 {250.0f, 600.0f, CWeather::kPreCloudsPassId},
                 {250.0f, 0.0f, CWeather::kPostCloudsPassId},
                 {900.0f, 600.0f, CWeather::kPostCloudsPassId}};
    for (const SCase& c : cases)
    {
        SWeatherFrame frame = Frame(c.height);
        frame.ground = c.ground;
        weather->RunUpdate(frame);
        EXPECT_EQ(weather->GetBillboardTargetPassId(), c.pass) << c.height << " m over " << c.ground << " m";
    }
}

TEST_F(WeatherTest, ACloudSeenFromStraightBelowWritesOnlyItsFlatQuad)
{
    SWeatherBuildContext context;
    context.drawDistance = 6000.0f;
    context.camera = CVector3f(0.0f, 0.0f, 0.0f);
    SWeatherBillboard cloud;
    cloud.position = CVector3f(0.0f, 1500.0f, 0.0f);
    cloud.size = 1000.0f;
    // The distance is set by hand and has to agree with the camera and the position, here 1500 m
    // straight up. It must be changed whenever the camera moves.
    cloud.distance = 1500.0f;
    cloud.alpha = 1.0f;
    cloud.bottomShade = 0.5f;
    cloud.tile = 4;
    SWeatherVertex out[8];
    ASSERT_EQ(CWeather::BuildCloudVertices(context, cloud, out), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(out[i].position[1], 1500.0f - 300.0f);

    // Seen level it stands upright, and its flat quad is edge-on and left out.
    context.camera = CVector3f(3000.0f, 1500.0f, 0.0f);
    cloud.distance = 3000.0f;
    EXPECT_EQ(CWeather::BuildCloudVertices(context, cloud, out), 4u);
    EXPECT_GT(out[0].position[1], out[3].position[1]);

    // A mist bank beyond half the draw distance is gone.
    cloud.kind = 1;
    // Half of the 6000 m draw distance is 3000 m, so 3100 m is just past the limit.
    cloud.distance = 3100.0f;
    context.camera = CVector3f(3100.0f, 1500.0f, 0.0f);
    EXPECT_EQ(CWeather::BuildCloudVertices(context, cloud, out), 0u);
}

TEST_F(WeatherTest, GodRayOpacityNeverExceedsAQuarterAndFadesAtDusk)
{
    SWeatherBuildContext context;
    context.drawDistance = 6000.0f;
    context.sunDirection = CVector3f(0.0f, -1.0f, 0.0f);
    // The camera stands 100 m to the side, so its line of sight does not run parallel to the
    // vertical light.
    context.camera = CVector3f(100.0f, 0.0f, 0.0f);
    SWeatherBillboard ray;
    ray.kind = 2;
    ray.position = CVector3f(0.0f, 1000.0f, 0.0f);
    ray.size = 800.0f;
    // An alpha this large forces the limit: a quarter of 255 is 63.75, stored as 63. A tenth of an
    // hour from 6 or 18 the byte is 51, an opacity of 0.2, so the fade still holds against it.
    ray.alpha = 1000.0f;
    ray.startSize = 0.4f;
    SWeatherVertex out[4];
    struct SCase
    {
        float hour;
        int opacityByte;
    } cases[] = {{12.0f, 63}, {6.0f, 0}, {6.1f, 51}, {17.9f, 51}, {18.0f, 0}};
    for (const SCase& c : cases)
    {
        context.hour = c.hour;
        const uint32_t written = CWeather::BuildGodRayVertices(context, ray, out);
        // These start at 0 because a fully faded ray may write no vertices at all, and that counts
        // as opacity 0 too.
        int kind = 0, shade = 0, opacity = 0;
        if (written)
            Unpack(out[0].colour, kind, shade, opacity);
        EXPECT_NEAR(opacity, c.opacityByte, 1) << c.hour << " h";
        if (written)
        {
            EXPECT_EQ(kind, 255);
            EXPECT_EQ(out[0].uv[0], 8642);
        }
    }
}

TEST_F(WeatherTest, AnEntryOfAnotherKindAddsNoVertices)
{
    SWeatherBillboard odd;
    // Kinds 0, 1 and 2 are cloud, mist and god ray. Size and alpha are ordinary values, so the
    // kind alone keeps this entry out.
    odd.kind = 7;
    odd.size = 500.0f;
    odd.alpha = 1.0f;
    SWeatherBillboard* list[1] = {&odd};
    SWeatherVertex staging[8];
    SWeatherBuildContext context;
    context.drawDistance = 6000.0f;
    context.drawList = list;
    context.drawCount = 1;
    context.staging = staging;
    CWeather::BuildVerticesTask(context);
    EXPECT_EQ(context.vertexCount, 0u);
}

TEST_F(WeatherTest, CountsThatSizeArraysAreLimitedAndAResetKeepsTheSeverityWrittenWithIt)
{
    SWeatherSettings settings = SmallSettings();
    settings.mistCount = -5;
    settings.godRayCount = 70000;
    Make(settings);
    EXPECT_EQ(weather->GetSettings().mistCount, 0);
    EXPECT_EQ(weather->GetSettings().godRayCount, CWeather::kMaxSettingsCount);

    Make();
    // The severity is written before the reset runs and must survive it, while the time rate of 4
    // goes back to 1.
    weather->severity = 1.7f;
    weather->timeRate = 4.0f;
    weather->RequestReset();
    weather->RunPreUpdateTask(Frame());
    EXPECT_EQ(weather->severity, 1.7f);
    EXPECT_EQ(weather->timeRate, 1.0f);
    EXPECT_FALSE(weather->resetRequested);
}

// The frame source of the job test: a fixed noon frame.
SWeatherFrame JobTestFrame(void*) { return Frame(1500.0f); }

TEST_F(WeatherTest, TheJobsAlternateWithTheUpdateAndBuildTheSameVerticesAsInPlace)
{
    Make();
    weather->severity = 1.6f;
    // The pre-update takes no arguments, so its job gets the frame from this function. The same
    // frame is passed to the weather stepped in place.
    weather->SetFrameSource(&JobTestFrame, nullptr);
    weather->RequestReset();
    Step(Frame(1500.0f), 1);
    std::unique_ptr<CWeather> inPlace = CWeather::Create(SmallSettings());
    inPlace->severity = 1.6f;
    inPlace->RequestReset();
    inPlace->RunPreUpdateTask(Frame(1500.0f));
    inPlace->RunUpdate(Frame(1500.0f));

    Conc::Init();
    // A shared pointer calls its deleter even when it holds null, so the job system is shut down
    // however this scope is left.
    const std::shared_ptr<void> shutdown(nullptr, [](void*) { Conc::Shutdown(); });
    CWeather::RegisterJobs();
    // Registering a second time must have no effect on the jobs.
    CWeather::RegisterJobs();
    const SFogView view;
    for (int i = 0; i < 200; ++i)
    {
        weather->PreUpdate();
        // The update has to wait for the job, since both work on the same weather.
        weather->WaitForPreUpdate();
        weather->Update(Frame(1500.0f).sunDirection, view);
        inPlace->RunPreUpdateTask(Frame(1500.0f));
        inPlace->RunUpdate(Frame(1500.0f));
    }
    // The earlier step ran its pre-update in place and is not counted, only the 200 jobs are.
    EXPECT_EQ(weather->GetPreUpdateJobsStarted(), 200u);
    EXPECT_EQ(weather->GetVertexCount(), inPlace->GetVertexCount());
    // The comparison is exact, as both weathers go through the same calculations in the same
    // order.
    EXPECT_EQ(weather->overcast, inPlace->overcast);
    EXPECT_GT(weather->GetVertexCount(), 0u);

    // Without an update in between, a second pre-update starts nothing.
    weather->PreUpdate();
    weather->WaitForPreUpdate();
    weather->PreUpdate();
    weather->WaitForPreUpdate();
    EXPECT_EQ(weather->GetPreUpdateJobsStarted(), 201u);
    weather->Update(Frame(1500.0f).sunDirection, view);
    // The fixture would destroy the weather only after this body ends, when the job system is
    // already shut down.
    weather.reset();
}
} // namespace NWeatherTest
