/*
 * Tests the environment module's zone ambience, water, weather and occlusion geometry against a
 * scripted sound core whose fake sounds record what was played. Most tests build a settings tree
 * in memory, write it to a temporary project, initialise the module from it, move the listener
 * over an analytic landscape and step frames. They then compare getters, recorded sound instances
 * and diagnostics text with worked values. The scripted core is the state both sides share: tests
 * write the listener there and read reverbs and geometries back. A second fixture feeds scan
 * statistics straight into a zone player, and some tests drive a water or geometry object of their
 * own.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/EnvironmentGeometry.h"
#include "SoundLibrary/EnvironmentWaterSounds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/WeatherSounds.h"
#include "SoundLibrary/ZoneAmbiencePlayer.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace NSoundTest;

constexpr int32_t kWorldBank = 4;
constexpr int32_t kToneBank = 0;
constexpr float kWaterLevel = 200.0f;

// An analytic landscape: game zone 2 west of x = 0, zone 3 east of it with
// a strip of zone 5 (a water zone) from x = 100 to 112; the ground lies at
// 210 and falls to 190 between x = 100 and 150, a lake from x = 125 on.
bool ZoneAt(const CVector3f& point, int32_t& climateZone, int32_t& gameZone, uint32_t& count)
{
    climateZone = 0;
    // The bounds are half open: x = 0 and x = 112 belong to zone 3 and x = 100 to zone 5. Zones 2
    // and 3 have rows in the lookup table built by Settings, while zone 5 is listed there as a
    // water zone.
    gameZone = point.x < 0.0f ? 2 : (point.x >= 100.0f && point.x < 112.0f ? 5 : 3);
    count = 1;
    return true;
}

float HeightAt(const CVector3f& point)
{
    if (point.x <= 100.0f)
        return 210.0f;
    if (point.x >= 150.0f)
        return 190.0f;
    // At x = 125 this gives 210 - 0.4 * 25 = 200, which equals kWaterLevel. Changing the slope or
    // that constant moves the shore, and the lake test relies on it lying at 125.
    return 210.0f - 0.4f * (point.x - 100.0f);
}

// Sound k of a bank is its fake sound k; connection k of setup 0 drives
// parameter 10 + k.
class EnvironmentSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSoundSystemCore::GetInstance();
        CScriptedBank& world = ScriptedCore().AddBank(kWorldBank);
        for (int32_t id = 0; id < 4; ++id)
            world.sounds[id] = WorldSound(id);
        CScriptedBank& tones = ScriptedCore().AddBank(kToneBank);
        for (int32_t id = 0; id < 3; ++id)
            tones.sounds[id] = ToneSound(id);
        ScriptedCore().AddListener();
        for (int32_t id = 0; id < 2; ++id)
            ScriptedCore().reverbs[id] = std::make_shared<CScriptedReverb>();
    }

    // Creates the fake on first use and returns the fixture's own pointer to it. SetUp puts the
    // same object into the bank, so whatever the module plays from world sound k can be read from
    // m_world[k]->made.
    std::shared_ptr<CFakeSound>& WorldSound(int32_t id)
    {
        auto& sound = m_world[size_t(id)];
        if (!sound)
            sound = std::make_shared<CFakeSound>();
        return sound;
    }
    std::shared_ptr<CFakeSound>& ToneSound(int32_t id)
    {
        auto& sound = m_tones[size_t(id)];
        if (!sound)
            sound = std::make_shared<CFakeSound>();
        return sound;
    }

    // Two sets, "west" (world sound 0, reverb 1, light rain) and "east"
    // (world sound 1, reverb 0, heavy rain); the water loop is world sound 2;
    // thunder the tone 2, the rains tones 0 and 1.
    static CPropertyContainer Settings(bool withZones = true, bool withWater = true)
    {
        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("sound_module_settings"));
        CPropertyContainer& scan = settings.CreateChild(Key("scanpoints_settings"));
        // With these numbers the scan circles have radii 5 + 10 = 15 and 5 + 10 * 2 = 25 units.
        // The tests choose listener positions by that reach: from x = 60 the farthest point is x =
        // 85, still short of the strip at 100.
        scan.SetInt(Key("circle_count"), 2);
        scan.SetInt(Key("direction_count"), 8);
        scan.SetFloat(Key("scaling"), 10.0f);
        scan.SetFloat(Key("growth"), 2.0f);
        scan.SetFloat(Key("offset"), 5.0f);
        CPropertyContainer& setup = settings.CreateChild(Key("connection_setups")).CreateChild(Key("s"));
        setup.SetInt(Key("id"), 0);
        CPropertyContainer& connections = setup.CreateChild(Key("connections"));
        // The number before the colon is the module's input and the one after it the sound
        // parameter. The tests read parameter 11 for the rain strength, 15 for the gain, 16 for
        // the height against the water and 18 for the wetness.
        for (const char* text : {"1:11", "3:13", "5:15", "6:16", "8:18"})
            connections.SetString(Key(text), text);
        CPropertyContainer& weather = settings.CreateChild(Key("weather_content"));
        CPropertyContainer& thunder = weather.CreateChild(Key("thunder"));
        thunder.SetInt(Key("sound_bank_id"), kToneBank);
        thunder.SetInt(Key("sound_id"), 2);
        thunder.SetInt(Key("max_playing"), 2);
        thunder.SetInt(Key("max_pending"), 2);
        thunder.SetFloat(Key("distance_to_delay"), 0.003f);
        CPropertyContainer& rains = weather.CreateChild(Key("rain")).CreateChild(Key("sound_sets"));
        const char* rainNames[] = {"light", "heavy"};
        for (uint32_t i = 0; i < 2; ++i)
        {
            CPropertyContainer& rain = rains.CreateChild(i);
            rain.SetString(Key("name"), rainNames[i]);
            rain.SetInt(Key("sound_bank_id"), kToneBank);
            rain.SetInt(Key("sound_id"), int32_t(i));
            rain.SetInt(Key("connection_setup"), 0);
        }
        rains.CreateChild(2u).SetInt(Key("sound_bank_id"), kToneBank); // no name: left out
        if (withWater)
        {
            CPropertyContainer& water = settings.CreateChild(Key("water_content"));
            water.SetInt(Key("sound_bank_id"), kWorldBank);
            water.SetInt(Key("sound_id"), 2);
            water.SetInt(Key("connection_setup"), 0);
            water.SetString(Key("rain_sound_set"), "heavy");
            CPropertyValue zones;
            // Zone 5 is the strip that ZoneAt reports from x = 100 to 112. The -1 is there to be
            // dropped on loading, which the lake test checks.
            zones.SetIntList(std::vector<int32_t>{5, -1});
            settings.SetValue(Key("water_zones"), zones);
        }
        CPropertyContainer& geometry = settings.CreateChild(Key("environment_geometry"));
        geometry.CreateChild(Key("zone_box")).SetFloat(Key("box_height"), 1.0f);
        CPropertyContainer& plane = geometry.CreateChild(Key("water_planes")).CreateChild(0u);
        plane.SetFloat(Key("occlusion"), 0.6f);
        plane.SetFloat(Key("offset_y"), 0.5f);
        // Without zones Initialize is expected to return false, yet the weather part loaded from
        // the same tree stays usable; the thunder test depends on that.
        if (!withZones)
            return root;
        CPropertyContainer& zones = settings.CreateChild(Key("zones"));
        CPropertyContainer& pool = zones.CreateChild(Key("settings"));
        // The pool keeps up to four ranked sets and lets three of them play, so a fourth set can
        // be ranked while staying silent.
        pool.SetInt(Key("pool_size"), 4);
        pool.SetInt(Key("pool_max_playing"), 3);
        pool.SetFloat(Key("information_smoothing"), 1.0f);
        pool.SetFloat(Key("max_focus_delta"), 1.0f);
        CPropertyContainer& sets = zones.CreateChild(Key("sound_sets"));
        const char* names[] = {"west", "east"};
        const char* rainOf[] = {"light", "heavy"};
        for (uint32_t i = 0; i < 2; ++i)
        {
            CPropertyContainer& set = sets.CreateChild(i);
            set.SetString(Key("name"), names[i]);
            set.SetInt(Key("sound_bank_id"), kWorldBank);
            set.SetInt(Key("sound_id"), int32_t(i));
            set.SetInt(Key("connection_setup"), 0);
            set.SetFloat(Key("trigger_radius"), 100.0f);
            set.SetFloat(Key("min_focus"), 0.01f);
            // The ids run against the set index, west 1 and east 0, so a mix-up of set index and
            // reverb id shows up in the reverb test.
            set.SetInt(Key("reverb_id"), 1 - int32_t(i));
            set.SetString(Key("rain_sound_set"), rainOf[i]);
            set.SetFloat(Key("occlusion"), 0.4f);
            set.SetFloat(Key("occlusion_box_scale"), 30.0f);
        }
        CPropertyContainer& lookup = zones.CreateChild(Key("lookup_table")).CreateChild(0u);
        lookup.SetInt(Key("climate_zone_id"), 0);
        lookup.SetString(Key("default_sound_set"), "west");
        CPropertyContainer& gameZones = lookup.CreateChild(Key("game_zone_sound_sets"));
        for (uint32_t i = 0; i < 2; ++i)
        {
            CPropertyContainer& zone = gameZones.CreateChild(i);
            zone.SetString(Key("sound_set"), names[i]);
            // Gives zone 2 to "west" and zone 3 to "east", the two ids ZoneAt returns on either
            // side of x = 0. The resulting table row is {-1, -1, 0, 1}, indexed by game zone.
            zone.SetInt(Key("game_zone_id"), int32_t(i) + 2);
        }
        return root;
    }

    // Replaces the module, so a reference returned by an earlier call must not be used afterwards.
    // The reference is valid even when initialisation is expected to fail, because several tests
    // go on with a module that holds no zones. Water level and landscape queries are set after
    // Initialize and before the first frame, as the scan needs both.
    CSMod_Environment& Make(const CPropertyContainer& root, bool expectInit = true)
    {
        const std::string path = m_folder / "environment.bin";
        EXPECT_TRUE(WriteProject(path, root));
        m_environment = std::make_unique<CSMod_Environment>(true, 0);
        EXPECT_EQ(m_environment->Initialize(path), expectInit) << m_diagnostics.Text();
        m_environment->SetWaterLevel(kWaterLevel);
        m_environment->SetQueries(&ZoneAt, &HeightAt);
        return *m_environment;
    }

    // The listener stands 1.5 units above the ground, or above the water.
    static void StandAt(float x, float above = 1.5f)
    {
        // Over the lake the ground is lower than the water, so the larger of the two counts: at x
        // = 400 the listener stands at 200 + 1.5, at x = 60 at 210 + 1.5. A negative second
        // argument puts it under the surface.
        const float ground = std::max(HeightAt(CVector3f(x, 0.0f, 0.0f)), kWaterLevel);
        ScriptedCore().listener->position = CVector3f(x, ground + above, 0.0f);
    }

    // A scan pass runs on every second frame, beginning with the first one after Make. Eighteen
    // frames therefore hold nine passes, and tests that count passes step in even numbers to keep
    // that rhythm.
    void Frames(int count, float dt = 0.1f)
    {
        for (int i = 0; i < count; ++i)
            m_environment->UpdateTree(dt);
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
    std::array<std::shared_ptr<CFakeSound>, 4> m_world;
    std::array<std::shared_ptr<CFakeSound>, 3> m_tones;
    // Declared last so that it is destroyed first, while the sound system, the diagnostics and the
    // fakes it may still refer to are alive. Keep new members that the module uses above this one.
    std::unique_ptr<CSMod_Environment> m_environment;
};

TEST_F(EnvironmentSounds, WindInputIsClampedAndFocusFallsWithTheListenersSpeed)
{
    CSMod_Environment& environment = Make(Settings());
    environment.SetInputValue(3, -2.0f);
    EXPECT_EQ(environment.GetInputValue(3), 0.0f);
    // Two calls are needed because one call moves the wind by at most 0.5: 0 goes to 0.5 and then
    // to 1.0. The next request of 3.0 ends at 1.5 for the same reason, not because of an upper
    // bound.
    environment.SetInputValue(3, 1.0f);
    environment.SetInputValue(3, 1.0f);
    ASSERT_EQ(environment.GetInputValue(3), 1.0f);
    environment.SetInputValue(3, 3.0f);
    EXPECT_EQ(environment.GetInputValue(3), 1.5f);
    environment.SetInputValue(7, 3.0f); // not an input of the module
    EXPECT_EQ(environment.GetInputValue(7), 0.0f);

    const struct
    {
        // The focus falls linearly between the two speeds: at 30, halfway from 10 to 50, 0.8
        // becomes 0.4. At or below 10 it is untouched, and from 50 on it is zero.
        float speed;
        float focus;
    } speeds[] = {{5.0f, 0.8f}, {10.0f, 0.8f}, {30.0f, 0.4f}, {50.0f, 0.0f}, {80.0f, 0.0f}};
    for (const auto& row : speeds)
        EXPECT_FLOAT_EQ(CSMod_Environment::AttenuateFocus(0.8f, row.speed, 10.0f, 50.0f), row.focus) << row.speed;
    // The focus pass hears the speed from the core's listener.
    ScriptedCore().listener->velocity = CVector3f(0.0f, 0.0f, 30.0f);
    // The speed of 30 set above lies in the middle of the default range of 10 to 50, hence half
    // the default focus below.
    StandAt(-60.0f);
    Frames(2);
    EXPECT_FLOAT_EQ(environment.GetLastFocus(), CFocusSystem::kDefaultFocus / 2);
}

TEST_F(EnvironmentSounds, SettingsKeysDefaultToOneButTheStartValuesDiffer)
{
    // This project has no "settings" child, so the module keeps its start values of 1, 10, 50 and
    // 0.5.
    CSMod_Environment& plain = Make(Settings());
    EXPECT_EQ(plain.GetFocusGain(), 1.0f);
    EXPECT_EQ(plain.GetFocusMinSpeed(), 10.0f);
    EXPECT_EQ(plain.GetFocusMaxSpeed(), 50.0f);
    EXPECT_EQ(plain.GetInputWindMaxDelta(), 0.5f);

    CPropertyContainer root = Settings();
    // Once the child exists, a key that is absent from it reads as 1, which replaces the start
    // values of 10 and 50. Adding an empty "settings" child to a project therefore changes its
    // behaviour.
    CPropertyContainer& values = root.GetChild(Key("sound_module_settings")).CreateChild(Key("settings"));
    values.SetFloat(Key("focus_gain"), 0.5f);
    values.SetFloat(Key("input_wind_max_delta"), 0.0f);
    // This call destroys the module behind plain, so that reference ends here.
    CSMod_Environment& set = Make(root);
    EXPECT_EQ(set.GetFocusGain(), 0.5f);
    EXPECT_EQ(set.GetFocusMinSpeed(), 1.0f);
    EXPECT_EQ(set.GetFocusMaxSpeed(), 1.0f);
    // With the step limit at 0 a single call carries the wind from 0 to 9, which also shows that
    // the value has no upper clamp at 1.5.
    set.SetInputValue(3, 9.0f);
    EXPECT_EQ(set.GetInputValue(3), 9.0f) << "no step limit at 0";
}

TEST_F(EnvironmentSounds, ScanPatternRadiiGapsAndCircleWeights)
{
    SScanPointPattern pattern;
    // The arguments are circles, directions, scaling, growth and offset, so the radii are 5 + 10 =
    // 15 and 5 + 10 * 2 = 25.
    ASSERT_TRUE(pattern.Build(2, 4, 10.0f, 2.0f, 5.0f));
    ASSERT_EQ(pattern.GetPointCount(), 8u);
    // Direction 0 points along z, direction 1 along x.
    EXPECT_NEAR(pattern.points[0].y, 15.0f, 1e-4f);
    EXPECT_NEAR(pattern.points[1].x, 15.0f, 1e-4f);
    // Points are stored circle after circle. With four directions index 4 is direction 0 of the
    // outer circle, and y of the flat point holds the world's z.
    EXPECT_NEAR(pattern.points[4].y, 25.0f, 1e-4f);
    // The innermost circle's gap runs to the centre, 15 / 2 = 7.5; the outer one's runs to its
    // neighbour, (25 - 15) / 2 = 5.
    EXPECT_FLOAT_EQ(pattern.halfGaps[0], 7.5f);
    EXPECT_FLOAT_EQ(pattern.halfGaps[1], 5.0f);
    // A circle's weight is shared evenly by its directions, so multiplying by 4 gives it back. For
    // two circles q + q^2 + q^3 = 1 yields q = 0.544 and q^2 = 0.296. The two sum to about 0.84,
    // not 1, since q^3 belongs to no circle.
    EXPECT_NEAR(pattern.GetWeight(0) * 4, 0.544f, 1e-3f);
    EXPECT_NEAR(pattern.GetWeight(1) * 4, 0.296f, 1e-3f);

    // Past the table the rule holds: q + ... + q^(n+1) = 1, up to 31 circles.
    for (const uint32_t circles : {8u, 12u, 31u})
    {
        const float q = SScanPointPattern::CircleBase(circles);
        float sum = 0.0f;
        for (uint32_t k = 1; k <= circles + 1; ++k)
            sum += std::pow(q, float(k));
        EXPECT_NEAR(sum, 1.0f, 1e-4f) << circles;
        EXPECT_LT(q, 0.501f);
    }
    // Counts above 31 use the base for 31; at that size q is already almost exactly 0.5.
    EXPECT_EQ(SScanPointPattern::CircleBase(40), SScanPointPattern::CircleBase(31));

    // The pattern still holds the eight points from the first build, so a refused build must also
    // clear them. Zero, negative and very large counts are refused.
    for (const auto& [circles, directions] : {std::pair{0, 8}, {2, 0}, {-1, 8}, {2, 100000}, {100000, 8}})
    {
        EXPECT_FALSE(pattern.Build(circles, directions, 1.0f, 1.0f, 0.0f)) << circles << " x " << directions;
        EXPECT_EQ(pattern.GetPointCount(), 0u);
    }
}

TEST_F(EnvironmentSounds, NamesResolveAndBadZoneIdsAreRefused)
{
    CPropertyContainer root = Settings();
    CPropertyContainer& zones = root.GetChild(Key("sound_module_settings")).GetChild(Key("zones"));
    CPropertyContainer& table = zones.GetChild(Key("lookup_table"));
    // The rows added here hold ids on both sides of the accepted range. Only id 3 of them is
    // taken, which gives the table its four rows 0 to 3; storing id 300 would have stretched it to
    // 301.
    table.CreateChild(1u).SetInt(Key("climate_zone_id"), -1);
    CPropertyContainer& far = table.CreateChild(2u);
    far.SetInt(Key("climate_zone_id"), 300);
    far.SetString(Key("default_sound_set"), "west");
    CPropertyContainer& third = table.CreateChild(3u);
    third.SetInt(Key("climate_zone_id"), 3);
    third.SetString(Key("default_sound_set"), "nowhere");
    CPropertyContainer& bad = third.CreateChild(Key("game_zone_sound_sets")).CreateChild(0u);
    bad.SetString(Key("sound_set"), "east");
    // This is the single game zone of climate zone 3, so refusing it leaves that row's list empty.
    bad.SetInt(Key("game_zone_id"), 256);
    // The set is kept although its rain set is unknown and it names no bank; both references
    // become -1 instead. Code that uses a set has to check for that value before indexing.
    CPropertyContainer& unknownRain = zones.GetChild(Key("sound_sets")).CreateChild(2u);
    unknownRain.SetString(Key("name"), "marsh");
    unknownRain.SetString(Key("rain_sound_set"), "drizzle");

    CSMod_Environment& environment = Make(root);
    const auto& lookup = environment.GetLookupTable();
    ASSERT_EQ(lookup.size(), 4u) << "the table ends at the largest accepted id";
    EXPECT_EQ(lookup[0].defaultSet, 0);
    EXPECT_EQ(lookup[0].gameZoneSets, (std::vector<int32_t>{-1, -1, 0, 1}));
    EXPECT_EQ(lookup[3].defaultSet, -1) << "an unknown name is no set";
    EXPECT_TRUE(lookup[3].gameZoneSets.empty());
    for (const char* line : {"climate zone id -1 left out", "climate zone id 300 left out",
                             "game zone id 256 of climate zone 3 left out", "names no rain set \"drizzle\""})
        EXPECT_TRUE(m_diagnostics.Saw(line)) << line;
    const auto& sets = environment.GetSoundSets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].rainSoundSet, 0);
    EXPECT_EQ(sets[1].rainSoundSet, 1);
    EXPECT_EQ(sets[2].rainSoundSet, -1);
    EXPECT_EQ(sets[2].bankId, -1);
    // Water content names "heavy", which is index 1 among the rain sets.
    EXPECT_EQ(environment.GetWaterSounds()->GetRainSoundSet(), 1);
    // The sets' bank, the water's and the thunder's; the rains register none.
    EXPECT_EQ(environment.GetSoundBanks().size(), 2u);
    ASSERT_NE(environment.GetWeatherSounds(), nullptr);
    // Three rain children are in the project, but the one without a name is skipped, so indices
    // match the named ones.
    EXPECT_EQ(environment.GetWeatherSounds()->GetRainSets().size(), 2u);

    // Loading takes a reference to every bank and loads its samples through the streamer.
    environment.LoadTree(false);
    const CScriptedBank& world = *ScriptedCore().banks[kWorldBank];
    ASSERT_EQ(world.loads.size(), 1u);
    EXPECT_EQ(world.loads[0].mode, E_LOAD_SAMPLES);
    EXPECT_EQ(world.loads[0].kind, 1);
    environment.UnloadEx();
    // The unload gives back the reference taken by the load. A count other than 0 here would mean
    // that a bank stays held after the module let go of it.
    EXPECT_EQ(world.refCount, 0);
    EXPECT_EQ(world.unloads, std::vector<int32_t>{E_LOAD_ALL});

    CPropertyContainer noZones;
    noZones.CreateChild(Key("sound_module_settings"));
    // The settings node exists but has no zones, and initialisation reports failure. The empty
    // tree after it fails earlier, at the root node, and leaves a diagnostic line.
    Make(noZones, false);
    CPropertyContainer empty;
    Make(empty, false);
    EXPECT_TRUE(m_diagnostics.Saw("holds no \"sound_module_settings\""));
}

TEST_F(EnvironmentSounds, WalkingRanksTheZoneAndTheReverbFollowsAfterTenScanPasses)
{
    CSMod_Environment& environment = Make(Settings());
    StandAt(-60.0f);
    Frames(1);
    ASSERT_NE(environment.GetZonePlayer(), nullptr);
    EXPECT_EQ(environment.GetZonePlayer()->GetCurrentSet(), 0);
    const SSetScanStatistics& west = environment.GetScanStatistics().at(0);
    // From x = -60 the outer circle spans -85 to -35, all of it west of 0, so the set collects the
    // full weight of both circles, 0.84.
    EXPECT_NEAR(west.weightSum, 0.544f + 0.296f, 2e-3f) << "every point of both circles";
    EXPECT_FLOAT_EQ(west.weightedCount, 1.0f);
    // The distance is taken in three dimensions: the inner circle lies 15 units out on the ground
    // and the listener 1.5 above it, about 15.07 in all.
    EXPECT_NEAR(west.nearestDistance, std::sqrt(15.0f * 15.0f + 1.5f * 1.5f), 1e-3f);
    EXPECT_EQ(environment.GetWaterStatistics().count, 0.0f);
    // Together with the first frame this makes 18 frames and nine passes in the west, one short of
    // the ten the reverb needs. The next two frames bring the tenth.
    Frames(17); // 9 scan passes
    EXPECT_EQ(environment.GetCurrentReverbId(), -1);
    Frames(2);
    EXPECT_EQ(environment.GetCurrentReverbId(), 1);
    EXPECT_TRUE(ScriptedCore().reverbs[1]->active);
    ASSERT_FALSE(m_world[0]->made.empty());
    EXPECT_TRUE(m_world[0]->made[0]->playing) << "the zone's main loop";

    // Nine scan passes in the east and back: the west's reverb stays.
    StandAt(60.0f);
    Frames(18);
    EXPECT_EQ(environment.GetZonePlayer()->GetCurrentSet(), 1);
    // One pass back in the west is enough to start the count for the east anew. The following nine
    // eastern passes therefore change nothing, and the tenth switches from reverb 1 to 0 and turns
    // the old one off.
    StandAt(-60.0f);
    Frames(2);
    EXPECT_EQ(environment.GetCurrentReverbId(), 1);
    StandAt(60.0f);
    Frames(18);
    EXPECT_EQ(environment.GetCurrentReverbId(), 1);
    Frames(2);
    EXPECT_EQ(environment.GetCurrentReverbId(), 0);
    EXPECT_FALSE(ScriptedCore().reverbs[1]->active);
    EXPECT_TRUE(ScriptedCore().reverbs[0]->active);
}

TEST_F(EnvironmentSounds, WalkingIntoTheLakeRaisesTheWaterAndStartsItsLoop)
{
    CSMod_Environment& environment = Make(Settings());
    const CEnvironmentWaterSounds& water = *environment.GetWaterSounds();
    StandAt(60.0f);
    Frames(10);
    EXPECT_EQ(water.GetWaterFraction(), 0.0f);
    EXPECT_TRUE(m_world[2]->made.empty());
    // On the shore the lake's points count, and the water zone's dry strip:
    // wet ground wins the nearest point over the nearer strip.
    StandAt(110.0f);
    Frames(2);
    const SWaterScanStatistics& shore = environment.GetWaterStatistics();
    EXPECT_GT(shore.count, 0.0f);
    EXPECT_TRUE(shore.nearestIsWet);
    EXPECT_GE(shore.nearestPoint.x, 125.0f);
    EXPECT_EQ(environment.GetWaterSounds()->GetWaterZones(), std::vector<int32_t>{5}) << "-1 is no zone";
    EXPECT_LT(shore.fraction, 1.0f);
    StandAt(400.0f);
    // Fifty frames hold 25 passes. At 0.05 a pass the full way from 0 to 1 takes 20 of them, so
    // the wetness has settled with some room left.
    Frames(50); // the wetness moves by at most 0.05 a scan pass
    EXPECT_EQ(water.GetWaterFraction(), 1.0f);
    EXPECT_EQ(water.GetDistance(), 0.0f);
    // The water level of 200 minus the lake bed at 190.
    EXPECT_FLOAT_EQ(water.GetWaterDepth(), 10.0f);
    ASSERT_FALSE(m_world[2]->made.empty());
    const CFakeSoundInstance& loop = *m_world[2]->made.back();
    EXPECT_TRUE(loop.playing);
    EXPECT_FLOAT_EQ(loop.GetParameterValue(18), 1.0f) << "wetness: 10 units deep";
    EXPECT_FLOAT_EQ(loop.GetParameterValue(16), -1.5f) << "the listener above the water";
    // Under the water every point is water, and the reverb goes.
    StandAt(400.0f, -3.0f);
    // Eleven passes, one more than the ten that a change of reverb has to wait for.
    Frames(22);
    EXPECT_EQ(environment.GetWaterStatistics().fraction, 1.0f);
    EXPECT_EQ(environment.GetCurrentReverbId(), -1);
    const auto& geometries = ScriptedCore().geometries;
    // The geometries are told apart by their polygon count: the water plane has one polygon, the
    // zone box six.
    const auto plane = std::find_if(geometries.begin(), geometries.end(),
                                    [](const auto& made) { return made->description.polygons.size() == 1; });
    ASSERT_NE(plane, geometries.end());
    EXPECT_TRUE((*plane)->active);
    EXPECT_FLOAT_EQ((*plane)->position.y, kWaterLevel + 0.5f);
}

TEST_F(EnvironmentSounds, WaterCurveAndTriggerRadius)
{
    const struct
    {
        float fraction;
        float gain;
    } curve[] = {{0.0f, 0.0f}, {0.05f, 0.05f}, {0.15f, 0.5f}, {0.2f, 0.9f}, {0.3f, 0.95f}, {0.4f, 1.0f}, {0.8f, 1.0f}};
    for (const auto& row : curve)
        EXPECT_NEAR(CEnvironmentWaterSounds::WaterCurve(row.fraction), row.gain, 1e-5f) << row.fraction;

    CPropertyContainer root = Settings();
    CPropertyContainer& settings = root.GetChild(Key("sound_module_settings"));
    settings.GetChild(Key("water_content")).SetFloat(Key("trigger_radius"), 50.0f);
    CPropertyContainer& smoothing = settings.CreateChild(Key("water_settings"));
    // These three values let a position jump to its target in one pass as soon as it is more than
    // 0.001 away. Without them the distances below would approach their targets over many passes.
    smoothing.SetFloat(Key("information_smoothing"), 1.0f);
    smoothing.SetFloat(Key("dynamic_smoothing_min_distance"), 0.0f);
    smoothing.SetFloat(Key("dynamic_smoothing_max_distance"), 0.001f);
    CSMod_Environment& environment = Make(root);
    // A water object of its own, updated by hand. No frames are stepped in this test, so the
    // module's own water does not update and the instances of world sound 2 come from this object.
    CEnvironmentWaterSounds water(environment);
    water.Load(settings, {});
    ScriptedCore().listener->position = CVector3f(500.0f, 0.0f, 0.0f);
    SWaterScanStatistics seen;
    seen.nearestPoint = CVector3f(550.0f, 0.0f, 0.0f);
    seen.fraction = 0.5f;
    seen.depth = 1.0f;
    water.UpdateScan(seen); // the loop starts from the origin, which does not move at distance 0
    water.UpdateScan(seen);
    ASSERT_FLOAT_EQ(water.GetDistance(), 50.0f);
    water.UpdateFocus(1.0f);
    EXPECT_FLOAT_EQ(water.GetFocus(), 0.1f) << "the focus moves by at most 0.1";
    water.UpdateInstance();
    ASSERT_NE(water.GetInstance(), nullptr) << "exactly at the trigger radius it plays";
    EXPECT_TRUE(m_world[2]->made.back()->playing);
    seen.nearestPoint.x = 551.0f;
    // The distance is now 51 against a radius of 50. Stopping and releasing take two updates: the
    // first stops the instance, the second finds it stopped and lets it go.
    water.UpdateScan(seen);
    water.UpdateInstance();
    EXPECT_FALSE(m_world[2]->made.back()->playing);
    EXPECT_EQ(m_world[2]->made.back()->stops, std::vector<bool>{false});
    water.UpdateInstance();
    EXPECT_EQ(water.GetInstance(), nullptr) << "released once stopped";
}

// Zone player tests drive the player directly: four sets of world sounds 0..3.
class ZoneAmbience : public EnvironmentSounds
{
protected:
    void SetUp() override
    {
        EnvironmentSounds::SetUp();
        m_sets.resize(4);
        for (int32_t i = 0; i < 4; ++i)
        {
            m_sets[size_t(i)].bankId = kWorldBank;
            // Index 0 is the main loop, index 1 the looping detail and index 2 the non-looping
            // one.
            m_sets[size_t(i)].soundIds[0] = i;
            m_sets[size_t(i)].triggerRadius = 100.0f;
        }
        CPropertyContainer root;
        root.CreateChild(Key("sound_module_settings"));
        // The player needs a module for the landscape queries and the update count but not its
        // zones, so a project whose initialisation fails is enough.
        Make(root, false);
    }

    CZoneAmbiencePlayer& Player(bool withPoolSize = true)
    {
        CPropertyContainer zones;
        CPropertyContainer& settings = zones.CreateChild(Key("settings"));
        if (withPoolSize)
            settings.SetInt(Key("pool_size"), 4);
        settings.SetInt(Key("pool_max_playing"), 3);
        // Large enough for the focus to reach its target in one update, so the tests can compare
        // exact products. The smoothing of shares is left at its default of 0.05.
        settings.SetFloat(Key("max_focus_delta"), 10.0f);
        // The player reads m_sets in place: tests that change a radius or a sound id after this
        // call expect it to take effect. Resizing the vector while a player exists would pull the
        // sets from under it. A second call also destroys the first player.
        m_player = std::make_unique<CZoneAmbiencePlayer>(*m_environment, m_sets);
        m_player->Load(zones);
        return *m_player;
    }

    static ScanStatistics Shares(std::initializer_list<float> shares)
    {
        ScanStatistics statistics;
        int32_t index = 0;
        for (const float share : shares)
        {
            // The position in the list is the set's index. The distance of 5 lies within the
            // fixture's trigger radius of 100, so the sets count as in range unless a test shrinks
            // it.
            SSetScanStatistics& seen = statistics[index++];
            seen.weightSum = share;
            seen.nearestDistance = 5.0f;
            seen.nearestPoint = CVector3f(5.0f, 0.0f, 0.0f);
        }
        return statistics;
    }

    // A new update of the module: it may create one instance again.
    void NextUpdate() { m_environment->UpdateEx(0.0f); }

    std::vector<SEnvironmentSoundSet> m_sets;
    std::unique_ptr<CZoneAmbiencePlayer> m_player;
};

TEST_F(ZoneAmbience, FocusHandsDownTheRankingAndTheWaterTakesItsPlace)
{
    CZoneAmbiencePlayer& player = Player();
    player.UpdateScan(Shares({0.4f, 0.3f, 0.2f, 0.1f}));
    ASSERT_EQ(player.GetEntries().size(), 4u);
    float water = -1.0f;
    // An entry's focus is its share times what the ones ranked above it left over, and a playing
    // entry passes on half: 0.4 * 1, 0.3 * 0.5, 0.2 * 0.25, 0.1 * 0.125. The water receives the
    // remainder through the reference.
    player.UpdateFocus(0.1f, 1.0f, water, 0.5f, 0.0f);
    const auto& entries = player.GetEntries();
    EXPECT_FLOAT_EQ(entries[0].focus, 0.4f);
    EXPECT_FLOAT_EQ(entries[1].focus, 0.3f * 0.5f);
    EXPECT_FLOAT_EQ(entries[2].focus, 0.2f * 0.25f);
    EXPECT_FLOAT_EQ(entries[3].focus, 0.1f * 0.125f);
    EXPECT_FLOAT_EQ(water, 0.125f) << "the fourth does not play, so it takes nothing";

    // More water than the second set's share: the water ranks second.
    player.UpdateFocus(0.1f, 1.0f, water, 0.5f, 0.35f);
    EXPECT_FLOAT_EQ(water, 0.5f);
    EXPECT_FLOAT_EQ(entries[1].focus, 0.3f * 0.25f);
    EXPECT_FLOAT_EQ(entries[2].focus, 0.2f * 0.125f);

    // One instance may be created per module update, so three loops need several updates to start.
    // The further rounds show that no loop is created twice and that the fourth set stays silent.
    for (int i = 0; i < 8; ++i)
    {
        NextUpdate();
        player.UpdateFocus(0.1f, 1.0f, water, 0.5f, 0.0f);
    }
    for (int32_t set = 0; set < 3; ++set)
        EXPECT_EQ(m_world[size_t(set)]->made.size(), 1u) << set;
    EXPECT_TRUE(m_world[3]->made.empty()) << "only three may play";
}

TEST_F(ZoneAmbience, RankingSmoothsSharesAndThePoolCutsTheRest)
{
    CZoneAmbiencePlayer& player = Player();
    player.UpdateScan(Shares({0.1f, 0.5f}));
    ASSERT_EQ(player.GetEntries().size(), 2u);
    EXPECT_EQ(player.GetCurrentSet(), 1);
    // Set 1 gone from the scan: its share falls by the smoothing (0.05).
    ScanStatistics only0 = Shares({0.6f});
    player.UpdateScan(only0);
    // An entry new to the ranking takes its share at once; later passes move it by 5 percent of
    // the difference. Set 1 drops from 0.5 to 0.475 while set 0 rises from 0.1 to 0.125, so set 1
    // keeps the first place although the scan no longer sees it.
    EXPECT_FLOAT_EQ(player.GetEntries()[0].share, 0.5f * 0.95f);
    EXPECT_FLOAT_EQ(player.GetEntries()[1].share, 0.1f + (0.6f - 0.1f) * 0.05f);
    player.UpdateScan(Shares({0.1f, 0.1f, 0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(player.GetEntries().size(), 4u);

    CZoneAmbiencePlayer& unsized = Player(false);
    EXPECT_EQ(unsized.GetPoolSize(), 0u);
    unsized.UpdateScan(Shares({0.5f}));
    EXPECT_TRUE(unsized.GetEntries().empty()) << "settings without a pool size keep nothing";
}

TEST_F(ZoneAmbience, DetailsSpawnUntilTheirTimerDropsBelowZeroAndPausingDropsThem)
{
    SEnvironmentSoundSet& set = m_sets[0];
    // No main loop, and the looping detail held back for the first update:
    // one instance an update, and the non-looping detail takes it.
    set.soundIds = {-1, -1, 2};
    set.nonLooping.instanceLimit = 2;
    // After the first spawn the timer is drawn at -1, and a negative timer allows no further
    // spawn. That is why a single instance exists after 31 updates.
    set.nonLooping.interval = {-1.0f, 0.0f};
    set.nonLooping.distance = {10.0f, 10.0f, 10.0f, 0.0f};
    set.looping.instanceLimit = 1;
    set.looping.interval = {0.5f, 0.0f};
    // The loop below runs for 3 s. A lifetime of 1 s lets the first looping detail end and a
    // second one follow within it.
    set.looping.lifetime = 1.0f;
    set.looping.distance = {10.0f, 10.0f, 10.0f, 0.0f};
    CZoneAmbiencePlayer& player = Player();
    player.UpdateScan(Shares({0.5f}));
    ScriptedCore().listener->position = CVector3f(0.0f, 230.0f, 0.0f);
    float water = 0.0f;
    player.UpdateFocus(0.1f, 1.0f, water, 1.0f, 0.0f);
    // Set after the first update, so the non-looping detail had that update's one instance to
    // itself. From here on the looping detail can be created too.
    set.soundIds[1] = 1;
    for (int i = 0; i < 30; ++i)
    {
        NextUpdate();
        player.UpdateFocus(0.1f, 1.0f, water, 1.0f, 0.0f);
    }
    ASSERT_EQ(m_world[2]->made.size(), 1u) << "the timer drawn at -1 stops the spawns";
    const CFakeSoundInstance& chirp = *m_world[2]->made[0];
    EXPECT_FLOAT_EQ(std::fabs(chirp.position.x), 10.0f);
    // The listener is at 230, but the height query gives 210 for this x, so the sound's height
    // comes from the ground and not from the listener.
    EXPECT_FLOAT_EQ(chirp.position.y, 210.0f) << "put on the ground";
    ASSERT_GE(m_world[1]->made.size(), 2u) << "a looping detail lives a second, then the next one comes";
    const CFakeSoundInstance& first = *m_world[1]->made[0];
    EXPECT_EQ(first.stops, std::vector<bool>{false});
    EXPECT_NEAR(std::hypot(first.position.x, first.position.z), 10.0f, 1e-3f) << "ahead of the listener";

    // Pausing empties both detail lists, whereas the main loop is kept and paused, as the next
    // test shows.
    player.SetPaused(true);
    EXPECT_TRUE(player.GetEntries()[0].nonLoopingDetails.GetSize() == 0);
    EXPECT_EQ(player.GetEntries()[0].loopingDetails.GetAt(0), nullptr);
}

TEST_F(ZoneAmbience, WithoutAListenerTheMainLoopKeepsTheEntrysPosition)
{
    ScriptedCore().listener.reset();
    CZoneAmbiencePlayer& player = Player();
    player.UpdateScan(Shares({0.5f}));
    float water = 0.0f;
    player.UpdateFocus(0.1f, 1.0f, water, 1.0f, 0.0f);
    ASSERT_EQ(m_world[0]->made.size(), 1u);
    // With no listener to measure from, the loop sits at the nearest point from the scan, x = 5,
    // and the entry keeps the scan's distance.
    EXPECT_EQ(m_world[0]->made[0]->position.x, 5.0f);
    EXPECT_EQ(player.GetEntries()[0].distance, 5.0f);

    // Paused, the main loop pauses; resumed, it plays on.
    player.SetPaused(true);
    EXPECT_TRUE(m_world[0]->made[0]->paused);
    player.SetPaused(false);
    EXPECT_FALSE(m_world[0]->made[0]->paused);
}

TEST_F(ZoneAmbience, AnInactiveEntryStopsItsLoopTwoSecondsLater)
{
    CZoneAmbiencePlayer& player = Player();
    player.UpdateScan(Shares({0.5f}));
    float water = 0.0f;
    player.UpdateFocus(0.5f, 1.0f, water, 1.0f, 0.0f);
    ASSERT_EQ(m_world[0]->made.size(), 1u);
    m_sets[0].triggerRadius = 1.0f; // now out of range
    // Four updates of 0.5 s add up to exactly 2 s, which is not yet over the limit. The fifth
    // reaches 2.5 s and stops the loop, and the sixth releases the stopped instance.
    for (int i = 0; i < 4; ++i)
        player.UpdateFocus(0.5f, 1.0f, water, 1.0f, 0.0f);
    EXPECT_TRUE(m_world[0]->made[0]->playing) << "2 s are not past yet";
    player.UpdateFocus(0.5f, 1.0f, water, 1.0f, 0.0f);
    EXPECT_FALSE(m_world[0]->made[0]->playing);
    player.UpdateFocus(0.5f, 1.0f, water, 1.0f, 0.0f);
    EXPECT_EQ(player.GetEntries()[0].main, nullptr);
}

TEST_F(EnvironmentSounds, ThunderWaitsByItsDistanceAndPlaysOneAnUpdate)
{
    // Neither zones nor water are in this project, so thunder is tested apart from them although
    // Initialize returns false.
    Make(Settings(false, false), false);
    NDetail::CWeatherSounds& weather = *m_environment->GetWeatherSounds();
    weather.SetEnabled(true);
    ScriptedCore().listener->position = CVector3f();
    // The delay is 340 * 0.003 = 1.02 s, which falls between the tenth frame at 1.0 s and the
    // eleventh at 1.1 s.
    m_environment->PlayThunder(CVector3f(340.0f, 0.0f, 0.0f));
    Frames(10);
    EXPECT_TRUE(m_tones[2]->made.empty()) << "1.0 s: not yet";
    Frames(1);
    ASSERT_EQ(m_tones[2]->made.size(), 1u) << "1.1 s: after 1.02 s";
    EXPECT_EQ(m_tones[2]->made[0]->position.x, 340.0f);
    EXPECT_EQ(m_tones[2]->made[0]->starts, 1);

    // Ten units away means 0.03 s, so both strikes are due within the next frame. One thunder
    // starts per update, and the other waits for the frame after it.
    m_environment->PlayThunder(CVector3f(0.0f, 0.0f, 10.0f));
    m_environment->PlayThunder(CVector3f(0.0f, 0.0f, 10.0f));
    Frames(1);
    EXPECT_EQ(m_tones[2]->made.size(), 2u);
    Frames(1);
    EXPECT_EQ(m_tones[2]->made.size(), 3u) << "the second in the next update";
    // The first thunder is said, with its distance when it struck; the others not.
    const std::string text = m_diagnostics.Text();
    const std::string line = "CWeatherSounds: thunder plays 340 m away\n";
    EXPECT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find("CWeatherSounds: thunder plays", text.find(line) + 1), std::string::npos);

    // A third strike before the first played overwrites the first.
    for (float x : {100.0f, 200.0f, 300.0f})
        m_environment->PlayThunder(CVector3f(x, 0.0f, 0.0f));
    const auto pending = weather.GetPendingThunders();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].position.x, 200.0f);
    EXPECT_EQ(pending[1].position.x, 300.0f) << "in the slot of 100";

    // Disabling the module reaches the weather and drops the waiting strikes, so they do not sound
    // late once it is enabled again.
    m_environment->SetEnabled(false);
    for (const auto& thunder : weather.GetPendingThunders())
        EXPECT_FALSE(thunder.active);
}

TEST_F(EnvironmentSounds, RainFadesBetweenZonesAndDoesNotGoSilent)
{
    CSMod_Environment& environment = Make(Settings());
    const auto& rains = environment.GetWeatherSounds()->GetRainSets();
    environment.SetInputValue(2, 0.8f);
    StandAt(-60.0f);
    // Two seconds at 0.25 a second bring the gain to 0.5 at most, below the 0.75 at which the
    // message appears. The 40 frames after that leave ample time to finish.
    Frames(20);
    EXPECT_FALSE(m_diagnostics.Saw("CWeatherSounds: rain set")) << "fading in";
    Frames(40);
    ASSERT_NE(rains[0].instance, nullptr);
    EXPECT_FLOAT_EQ(rains[0].gain, CFocusSystem::kDefaultFocus);
    EXPECT_EQ(rains[1].instance, nullptr);
    EXPECT_TRUE(m_tones[0]->made[0]->playing);
    EXPECT_FLOAT_EQ(m_tones[0]->made[0]->GetParameterValue(11), 0.8f);

    StandAt(60.0f);
    // The new zone has to be seen by a scan pass before its rain starts, so a few frames go by
    // before the slope is measured. Ten frames of 0.1 s then add 0.25.
    Frames(4);
    ASSERT_NE(rains[1].instance, nullptr);
    const float before = rains[1].gain;
    Frames(10);
    EXPECT_NEAR(rains[1].gain - before, 0.25f, 1e-4f) << "0.25 a second";
    Frames(60);
    EXPECT_FLOAT_EQ(rains[1].gain, CFocusSystem::kDefaultFocus);
    // The rain of the zone just left falls to half the default focus and stays there, still
    // playing, rather than fading out. Its sound gets the same value through parameter 15.
    EXPECT_FLOAT_EQ(rains[0].gain, CFocusSystem::kDefaultFocus / 2);
    EXPECT_FLOAT_EQ(m_tones[0]->made[0]->GetParameterValue(15), CFocusSystem::kDefaultFocus / 2);
    // Said once: when the first set had faded in, not the second.
    EXPECT_TRUE(m_diagnostics.Saw("CWeatherSounds: rain set 0 at gain 0.75\n"));
    EXPECT_FALSE(m_diagnostics.Saw("CWeatherSounds: rain set 1"));

    environment.SetInputValue(2, 0.0f);
    Frames(1);
    // Here the instance is stopped in the very next frame; the slow fade applies to changes of
    // zone, not to the end of the rain.
    EXPECT_FALSE(m_tones[1]->made[0]->playing) << "the end of the rain stops it";
    EXPECT_EQ(m_tones[1]->made[0]->stops.back(), false);
}

TEST_F(EnvironmentSounds, ZoneBoxFadesWithHeightAndWaterPlanesSwitchByTheWater)
{
    const struct
    {
        float height;
        // Full strength up to 10 units and none from 25 on, linear between: at 17.5 the factor is
        // (25 - 17.5) / 15 = 0.5.
        float factor;
    } heights[] = {{0.0f, 1.0f}, {10.0f, 1.0f}, {17.5f, 0.5f}, {25.0f, 0.0f}, {40.0f, 0.0f}};
    for (const auto& row : heights)
        EXPECT_FLOAT_EQ(CEnvironmentGeometry::HeightFactor(row.height), row.factor) << row.height;

    CSMod_Environment& environment = Make(Settings());
    CEnvironmentGeometry geometry(environment);
    CPropertyContainer settings;
    settings.CreateChild(Key("water_planes")).CreateChild(0u).SetFloat(Key("plane_size"), 10.0f);
    geometry.Load(settings);
    EXPECT_EQ(geometry.GetBoxDescription().polygons.size(), 6u);
    EXPECT_TRUE(geometry.GetBoxDescription().doubleSided);
    ASSERT_EQ(geometry.GetWaterPlanes().size(), 1u);
    // The plane is centred on its own origin, so a size of 10 runs from -5 to 5.
    EXPECT_EQ(geometry.GetWaterPlanes()[0].description.polygons[0][0].x, -5.0f);

    // Holds the listener at a given height over the ground of 210 and repeats the update until the
    // smoothed values have come to rest. The first two arguments are the scale and the occlusion
    // the box moves towards.
    auto settle = [&](float above) {
        ScriptedCore().listener->position = CVector3f(-60.0f, 210.0f + above, 0.0f);
        for (int i = 0; i < 400; ++i)
            geometry.UpdateZoneBox(30.0f, 0.4f, 0.0f);
    };
    ScriptedCore().refuseGeometry = true;
    settle(17.5f);
    EXPECT_EQ(geometry.GetBoxGeometry(), nullptr) << "tried again at the next activation";
    ScriptedCore().refuseGeometry = false;
    // Settled values change nothing, so a new target brings the next try.
    geometry.UpdateZoneBox(30.0f, 0.3f, 0.0f);
    settle(17.5f);
    // The cast reaches the scripted type's recorded fields. It gives null both for no geometry and
    // for another type, so the check below must precede any use of box.
    const auto box = std::dynamic_pointer_cast<CScriptedGeometry>(geometry.GetBoxGeometry());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->following);
    EXPECT_TRUE(box->active);
    EXPECT_FLOAT_EQ(box->scale.x, 30.0f);
    EXPECT_FLOAT_EQ(box->direct, 0.5f * 0.5f * 0.4f) << "half as strong at 17.5 units";
    settle(30.0f);
    EXPECT_FALSE(box->active) << "off above 25 units";

    ScriptedCore().listener->position = CVector3f(7.0f, 0.0f, 3.0f);
    geometry.UpdateWaterPlanes(0.5f);
    const auto plane = std::dynamic_pointer_cast<CScriptedGeometry>(geometry.GetWaterPlanes()[0].geometry);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->active);
    // The plane follows the listener in x and z but takes its height from the water level. No
    // offset_y is set here, so it lies at 200 exactly.
    EXPECT_EQ(plane->position, CVector3f(7.0f, kWaterLevel, 3.0f));
    // The gap between the two thresholds keeps the plane from switching back and forth while the
    // fraction hovers near zero: on needs at least 0.1, off needs 0.
    geometry.UpdateWaterPlanes(0.05f);
    EXPECT_TRUE(plane->active) << "between 0 and 0.1 nothing changes";
    geometry.UpdateWaterPlanes(0.0f);
    EXPECT_FALSE(plane->active);
}

TEST(EnvironmentHelpers, SpawnSettingsAndSmoothing)
{
    CPropertyContainer detail;
    detail.SetFloat(Key("spawn_dt"), 3.0f);
    SZoneSpawnSettings unread;
    ReadZoneSpawnSettings(detail, unread);
    EXPECT_EQ(unread.interval.centre, 0.0f) << "nothing without an instance limit";
    // The limit decides whether the other keys are read at all; the spawn_dt of 3 was already
    // there during the first read and was ignored.
    detail.SetInt(Key("spawn_instance_limit"), 2);
    detail.SetFloat(Key("lifetime"), 4.0f);
    detail.SetFloat(Key("spawn_lifetime"), 6.0f);
    SZoneSpawnSettings read;
    ReadZoneSpawnSettings(detail, read);
    EXPECT_EQ(read.instanceLimit, 2);
    EXPECT_EQ(read.interval.centre, 3.0f);
    EXPECT_EQ(read.lifetime, 6.0f) << "\"spawn_lifetime\" is read last";
    EXPECT_EQ(read.distance.max, FLT_MAX);
    EXPECT_EQ(read.spread, 1.0f);

    EXPECT_FLOAT_EQ(ApproachValue(0.0f, 1.0f, 0.5f, 0.01f), 0.5f);
    // A value within the tolerance of 0.01 snaps to its target. Half of the remaining 0.005 would
    // have given 0.9975, and the value would approach 1 without settling there.
    EXPECT_FLOAT_EQ(ApproachValue(0.995f, 1.0f, 0.5f, 0.01f), 1.0f);
    const struct
    {
        float distance;
        // The blend factor 0.5 is scaled by the distance's place between 10 and 50. At 30 that is
        // 0.5 * 0.5 = 0.25 of the way to 10, so 2.5; below 10 nothing moves, and above 50 the full
        // 0.5 applies.
        float x;
    } blends[] = {{5.0f, 0.0f}, {10.0f, 0.0f}, {30.0f, 2.5f}, {50.0f, 5.0f}, {90.0f, 5.0f}};
    for (const auto& row : blends)
    {
        CVector3f position;
        BlendTowardsByDistance(position, CVector3f(10.0f, 0.0f, 0.0f), 0.5f, row.distance, 10.0f, 50.0f);
        EXPECT_FLOAT_EQ(position.x, row.x) << row.distance;
    }
}
} // namespace
