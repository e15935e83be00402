/*
 * These tests drive the vehicle sound module from a settings file written to a temporary folder,
 * with fake sounds in a scripted bank in place of real playback. Each test fills a property
 * container, has the module initialise from the file, adds components or focus entries and then
 * steps time by hand through the update calls. The fakes record the instances made from them with
 * their starts, stops, pauses and parameters, so a test can follow a state change through to the
 * sound it caused. Initialisation has to come first, because a component takes its description
 * from the module.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SModVehicle.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace NVehicleTest
{
using namespace NSoundTest;
using EState = CVehicleSoundComponent::EState;

constexpr int32_t kVehicleBank = 50;
// Bank 50's sounds.
enum ESound : int32_t
{
    // The ids double as indexes into the fixture's m_sounds array, so they must run from 0 without
    // gaps and E_SOUND_COUNT must stay last. SVehicleComponentDesc has enumerators of the same
    // names, which index a description's primary sounds and are a separate set.
    E_KEY_ON = 0,
    E_SUSTAIN = 1,
    E_KEY_OFF = 2,
    E_SECONDARY = 3,
    E_TRAFFIC = 4,
    E_SOUND_COUNT = 5,
};

// A sound description of bank 50 whose preset 0 is the sound, held for
// minMs; outputs focus, distance and speed drive parameters 1, 2 and 3.
void AddVehicleSound(CPropertyContainer& parent, uint32_t key, int32_t sound, float minMs)
{
    CPropertyContainer& description = parent.CreateChild(key);
    description.SetInt(Key("soundbank_id"), kVehicleBank);
    CPropertyContainer& preset = description.CreateChild(Key("presets")).CreateChild(Key("preset_00"));
    preset.SetInt(Key("sound_id"), sound);
    preset.SetFloat(Key("min_duration_ms"), minMs);
    CPropertyContainer& outputs = description.CreateChild(Key("outputs"));
    outputs.SetInt(Key("focus"), 1);
    outputs.SetInt(Key("distance"), 2);
    outputs.SetInt(Key("speed"), 3);
}

// Component 0 starts at speed 5 and sounds for the two best ranks: a key-on
// held 100 ms, a sustain, a key-off held 50 ms, and secondary sound 0. The
// traffic bed hears the vehicle count on parameter 0 and their mean
// distance on parameter 1.
void VehicleSettings(CPropertyContainer& settings)
{
    // Each connection string reads input, colon, parameter. Input 0 is the number of active
    // vehicles and input 1 their mean distance, so "1:1" sends the mean distance to parameter 1.
    CPropertyContainer& traffic = settings.CreateChild(Key("traffic_module"));
    traffic.SetInt(Key("soundbank_id"), kVehicleBank);
    traffic.SetInt(Key("sound_id"), E_TRAFFIC);
    CPropertyContainer& connections = traffic.CreateChild(Key("connection_setup"));
    connections.SetString(Key("a"), "0:0");
    connections.SetString(Key("b"), "1:1");
    CPropertyContainer& component = settings.CreateChild(Key("component_list")).CreateChild(Key("engine"));
    // The tests fetch this description as GetComponentDesc(0), so the uid is what ties
    // AddComponent() to this block; the child's name "engine" plays no part in the lookup.
    component.SetInt(Key("uid"), 0);
    component.SetFloat(Key("trigger_on_speed"), 5.0f);
    // A focus threshold of 0.75 becomes rank threshold 2, which is why ranks 1 and 2 sound and
    // rank 3 stays silent.
    component.SetFloat(Key("focus_threshold_play"), 0.75f);
    component.CreateChild(Key("presets")).SetString(Key("preset_00"), "normal");
    CPropertyContainer& primary = component.CreateChild(Key("primary_sound"));
    AddVehicleSound(primary, Key("key_on"), E_KEY_ON, 100.0f);
    AddVehicleSound(primary, Key("sustain"), E_SUSTAIN, 0.0f);
    AddVehicleSound(primary, Key("key_off"), E_KEY_OFF, 50.0f);
    CPropertyContainer& secondary = component.CreateChild(Key("secondary_sounds"));
    AddVehicleSound(secondary, 1, E_SECONDARY, 0.0f);
    // The child's key in the container is 1 while its uid is 0. The uid is added afterwards
    // because AddVehicleSound() writes only what the primary and secondary sounds have in common.
    secondary.GetChild(1).SetInt(Key("uid"), 0);
}

class VehicleModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSoundSystemCore::GetInstance();
        CScriptedBank& bank = ScriptedCore().AddBank(kVehicleBank);
        // The bank and the fixture share each fake, so whatever the module makes through the bank
        // shows up in the instances that Sound() gives access to.
        for (int32_t id = 0; id < E_SOUND_COUNT; ++id)
            bank.sounds[id] = m_sounds[size_t(id)] = std::make_shared<CFakeSound>();
        // The focus system belongs to the root singleton rather than to the module under test, so
        // its default is set here for every test. The 1.0 expected on the focus parameter and for
        // the best ranks rests on it.
        CPropertyContainer focus;
        focus.SetFloat(Key("default_focus"), 1.0f);
        CSMod_Root::GetInstance()->GetFocusSystem().Init(focus);
    }

    // Takes the settings through a real file, so writing, parsing and Initialize() are all
    // exercised. The fill callback gets the "sound_module_settings" node, not the file's root. The
    // result is returned rather than asserted, because one test expects it to be false.
    bool Init(CSMod_Vehicle& module, const std::function<void(CPropertyContainer&)>& fill = VehicleSettings)
    {
        CPropertyContainer root;
        fill(root.CreateChild(Key("sound_module_settings")));
        const std::string path = m_folder / "vehicle.bin";
        // EXPECT is used because the ASSERT macros of GoogleTest work only in functions that
        // return void.
        EXPECT_TRUE(WriteProject(path, root));
        return module.Initialize(path);
    }

    // Needs a module that has been initialised with a component of uid 0. The rank is written by
    // hand, since these tests step the component without any focus entries that would rank it.
    std::shared_ptr<CVehicleSoundComponent> AddComponent(CSMod_Vehicle& module, uint32_t rank = 1)
    {
        auto component = std::make_shared<CVehicleSoundComponent>();
        component->description = module.GetComponentDesc(0);
        component->rank = rank;
        module.AddComponent(component);
        return component;
    }

    CFakeSound& Sound(ESound id) { return *m_sounds[size_t(id)]; }

    // Members are built before SetUp() and destroyed after the test body, so they outlive the
    // modules, which are locals of the tests.
    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
    std::array<std::shared_ptr<CFakeSound>, E_SOUND_COUNT> m_sounds;
};
} // namespace NVehicleTest

using namespace NVehicleTest;

TEST_F(VehicleModule, TheRankThresholdComesFromTheRankOrTheFocusThreshold)
{
    // The expected values fit ten times one minus the focus, cut to a whole number: 0.75 gives 2.5
    // and so 2, 0.35 gives 6.5 and so 6. An explicit rank wins over the focus, and with neither
    // key the threshold is 0. The two huge values are close to the limit of a float, about 3.4e38,
    // so multiplying them by ten before limiting the range would overflow.
    const struct
    {
        const char* name;
        std::function<void(CPropertyContainer&)> fill;
        int32_t threshold;
    } cases[] = {
        {"rank", [](CPropertyContainer& c) { c.SetInt(Key("min_audibilliy_rank_play"), 3); }, 3},
        {"focus 0.75", [](CPropertyContainer& c) { c.SetFloat(Key("focus_threshold_play"), 0.75f); }, 2},
        {"focus 0.35", [](CPropertyContainer& c) { c.SetFloat(Key("focus_threshold_play"), 0.35f); }, 6},
        {"both",
         [](CPropertyContainer& c) {
             c.SetInt(Key("min_audibilliy_rank_play"), 4);
             c.SetFloat(Key("focus_threshold_play"), 0.75f);
         },
         4},
        {"neither", [](CPropertyContainer&) {}, 0},
        // Out of 0..1 or not a number: the nearest end of the range.
        {"focus huge", [](CPropertyContainer& c) { c.SetFloat(Key("focus_threshold_play"), 1.6e38f); }, 0},
        {"focus negative", [](CPropertyContainer& c) { c.SetFloat(Key("focus_threshold_play"), -3.0e38f); }, 10},
        {"focus not a number",
         [](CPropertyContainer& c) { c.SetFloat(Key("focus_threshold_play"), std::numeric_limits<float>::quiet_NaN()); },
         10},
    };
    for (const auto& row : cases)
    {
        // A new module per row keeps one row's description from reaching the next. The lambda may
        // capture the row by reference because Init() calls it before returning.
        CSMod_Vehicle module(true, 0);
        ASSERT_TRUE(Init(module, [&row](CPropertyContainer& settings) {
            CPropertyContainer& component = settings.CreateChild(Key("component_list")).CreateChild(Key("c"));
            component.SetInt(Key("uid"), 0);
            AddVehicleSound(component.CreateChild(Key("primary_sound")), Key("sustain"), E_SUSTAIN, 0.0f);
            row.fill(component);
        }));
        EXPECT_EQ(module.GetComponentDesc(0)->rankThreshold, row.threshold) << row.name;
    }
}

TEST_F(VehicleModule, PresetsOutputsAndTheTrafficChildAreRead)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module, [](CPropertyContainer& settings) {
        VehicleSettings(settings);
        CPropertyContainer& list = settings.GetChild(Key("component_list"));
        CPropertyContainer& many = list.CreateChild(Key("many"));
        many.SetInt(Key("uid"), 2);
        CPropertyContainer& count = many.CreateChild(Key("presets"));
        CPropertyContainer& sustain =
            many.CreateChild(Key("primary_sound")).CreateChild(Key("sustain"));
        sustain.SetInt(Key("soundbank_id"), kVehicleBank);
        CPropertyContainer& presets = sustain.CreateChild(Key("presets"));
        // Writes 120 presets, and "%02d" gives the last twenty three digits, from preset_100 to
        // preset_119. Only the two-digit names are read, so 100 presets remain.
        for (int i = 0; i < 120; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "preset_%02d", i);
            count.SetInt(Key(name), i);
            // Here a preset is a bare integer instead of a container with a "sound_id"; the
            // integer itself is then the sound id, so preset_09 gives sound 1009.
            presets.SetInt(Key(name), 1000 + i);
        }
        // Uid 300 is refused with a message, and the entry without a uid adds no slot either.
        list.CreateChild(Key("huge")).SetInt(Key("uid"), 300);
        list.CreateChild(Key("none"));
        CPropertyContainer& unknownBank = list.CreateChild(Key("unknown"));
        unknownBank.SetInt(Key("uid"), 3);
        AddVehicleSound(unknownBank.CreateChild(Key("primary_sound")), Key("key_on"), 0, 0.0f);
        // Overwrites the bank that AddVehicleSound() has just set with one the scripted core
        // lacks. The component still counts as a description, but its bank does not join the
        // module's banks.
        unknownBank.GetChild(Key("primary_sound")).GetChild(Key("key_on")).SetInt(Key("soundbank_id"), 77);
        CPropertyContainer& focus = settings.CreateChild(Key("focus_settings"));
        focus.SetInt(Key("focus_target_id_player"), 6);
        focus.SetFloat(Key("focus_falloff"), 0.5f);
    }));
    // The descriptions are a table indexed by uid: uids 0, 2 and 3 are present, so it has 4 slots
    // including the gap at 1.
    EXPECT_EQ(module.GetComponentDescCount(), 4u);
    EXPECT_EQ(module.GetSoundBankCount(), 1u) << "bank 77 is unknown to the core";
    EXPECT_EQ(module.GetFocusTargetIdPlayer(), 6);
    EXPECT_EQ(module.GetFocusFalloff(), 0.5f);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Vehicle: component uid 300 is above 255; left out\n"), 1u);
    const auto many = module.GetComponentDesc(2);
    ASSERT_NE(many, nullptr);
    const auto& presets = many->primary[SVehicleComponentDesc::E_SUSTAIN]->presets;
    ASSERT_EQ(presets.size(), 100u) << "never past preset_99";
    EXPECT_EQ(presets[9].soundId, 1009);
    EXPECT_EQ(presets[99].soundId, 1099);
    const auto engine = module.GetComponentDesc(0);
    const auto& keyOn = *engine->primary[SVehicleComponentDesc::E_KEY_ON];
    EXPECT_EQ(keyOn.presets[0].minDurationMs, 100.0f);
    // Each slot stands for one output and holds the parameter it drives, with -1 for none. Focus
    // sits in slot 0, distance in slot 3 and speed in slot 5.
    EXPECT_EQ(keyOn.outputs, (std::array<int32_t, 8>{1, -1, -1, 2, -1, 3, -1, -1}));
    ASSERT_EQ(engine->secondary.size(), 1u);
    EXPECT_TRUE(engine->hasTriggerSpeed);
    ASSERT_NE(module.GetTraffic(), nullptr);
    EXPECT_EQ(module.GetTraffic()->GetSoundId(), E_TRAFFIC);

    // LoadTree() covers the traffic child as well as the module, while UnloadEx() below drops the
    // module's own reference only. The bank is therefore loaded twice and not yet unloaded.
    module.LoadTree(false);
    CScriptedBank& bank = *ScriptedCore().banks[kVehicleBank];
    ASSERT_EQ(bank.loads.size(), 2u) << "the traffic's and the module's";
    EXPECT_EQ(bank.loads[1].mode, E_LOAD_SAMPLES);
    EXPECT_EQ(bank.loads[1].kind, 1);
    module.UnloadEx();
    EXPECT_TRUE(bank.unloads.empty()) << "the traffic still holds it";

    // A component list that is present but has no entries makes initialisation fail.
    CSMod_Vehicle empty(true, 0);
    EXPECT_FALSE(Init(empty, [](CPropertyContainer& settings) { settings.CreateChild(Key("component_list")); }));
}

TEST_F(VehicleModule, VehiclesAreRankedAndTheFocusFallsOff)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module));
    const auto component = AddComponent(module);
    struct SRow
    {
        float distance;
        bool active;
        int32_t player;
        uint32_t rank;
        float focus;
    };
    // Player 1's entry ranks first even at 50, the other active ones follow by distance, and the
    // inactive one comes last although it is at 5. Focus stays 1 for ranks 1 and 2 and then
    // shrinks by a factor of 0.75 per rank: 0.75, 0.5625, 0.421875.
    const SRow rows[] = {{30.0f, true, 0, 4, 0.5625f},
                         {10.0f, true, 0, 2, 1.0f},
                         {5.0f, false, 0, 5, 0.421875f},
                         {20.0f, true, 0, 3, 0.75f},
                         {50.0f, true, 1, 1, 1.0f}};
    std::vector<std::shared_ptr<CVehicleFocusEntry>> entries;
    int told = 0;
    for (const SRow& row : rows)
    {
        entries.push_back(std::make_shared<CVehicleFocusEntry>());
        entries.back()->distance = row.distance;
        entries.back()->active = row.active;
        entries.back()->player = row.player;
        entries.back()->callbacks.push_back([&told](const CVehicleFocusEntry&) { ++told; });
        module.AddFocusEntry(entries.back());
    }
    {
        // The end of this block drops the only reference the test holds. The entry is active, so
        // if the module kept it alive the traffic count below would be 5 instead of 4.
        auto expired = std::make_shared<CVehicleFocusEntry>();
        expired->active = true;
        module.AddFocusEntry(expired);
    }
    module.UpdateTree(0.02f);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i]->rank, rows[i].rank) << i;
        EXPECT_FLOAT_EQ(entries[i]->value, rows[i].focus) << i;
    }
    EXPECT_EQ(told, 5);
    module.UpdateTree(0.02f);
    const auto traffic = std::dynamic_pointer_cast<CFakeSoundInstance>(module.GetTraffic()->GetInstance());
    ASSERT_NE(traffic, nullptr);
    // The inactive vehicle at 5 is left out of both values: 30, 10, 20 and 50 add up to 110, and
    // 110 / 4 is 27.5.
    EXPECT_EQ(traffic->parameters[0], 4.0f) << "active vehicles";
    EXPECT_EQ(traffic->parameters[1], 27.5f) << "their mean distance";
}

TEST_F(VehicleModule, AComponentRunsKeyOnSustainAndKeyOffWithItsTriggerSpeed)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module));
    const auto component = AddComponent(module);
    component->speed = 4.9f;
    // Each update moves the component on by at most one state here: the first at trigger speed
    // gives STARTING, and only the second makes and starts the key-on.
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_OFF);
    component->speed = 5.0f;
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_STARTING) << "starts at the trigger speed";
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_KEY_ON);
    ASSERT_EQ(Sound(E_KEY_ON).made.size(), 1u);
    const auto& keyOn = *Sound(E_KEY_ON).made[0];
    EXPECT_TRUE(keyOn.playing);
    // at() throws when the parameter was never written, so a missing write cannot pass as a zero.
    EXPECT_EQ(keyOn.parameters.at(3), 5.0f) << "speed";
    EXPECT_EQ(keyOn.parameters.at(1), 1.0f) << "focus";
    // Three more frames of 50 ms leave the key-on in place and the fourth brings the sustain, so a
    // component needs six updates from trigger speed to sustain. Other tests count on these six.
    for (int frame = 0; frame < 3; ++frame)
        module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_KEY_ON) << "held 100 ms";
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_SUSTAIN);
    ASSERT_EQ(Sound(E_SUSTAIN).made.size(), 1u);
    EXPECT_EQ(component->primary.instance, Sound(E_SUSTAIN).made[0]);
    EXPECT_TRUE(Sound(E_SUSTAIN).made[0]->playing);

    component->speed = 4.9f;
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_KEY_OFF) << "stops below the trigger speed";
    // The fake still lists the sustain after the component has moved on to the key-off. The list
    // holds one entry per stop, so this also checks that there was just one, made with the flag
    // false.
    EXPECT_EQ(Sound(E_SUSTAIN).made[0]->stops, std::vector<bool>{false});
    ASSERT_EQ(Sound(E_KEY_OFF).made.size(), 1u);
    EXPECT_TRUE(Sound(E_KEY_OFF).made[0]->playing);
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_KEY_OFF) << "held 50 ms";
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->state, EState::E_STATE_OFF);
    EXPECT_EQ(component->primary.instance, nullptr);
}

TEST_F(VehicleModule, OnlyTheTwoBestRanksSound)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module));
    std::vector<std::shared_ptr<CVehicleSoundComponent>> components;
    for (uint32_t rank = 1; rank <= 3; ++rank)
    {
        components.push_back(AddComponent(module, rank));
        components.back()->speed = 6.0f;
    }
    // Six updates take all three components through the key-on into the sustain, where their ranks
    // can be compared.
    for (int frame = 0; frame < 6; ++frame)
        module.UpdateEx(0.05f);
    // A component ranked too low still runs through its states and makes its instances; it just
    // does not start them. That lets it become audible later without beginning again at the
    // key-on.
    ASSERT_EQ(Sound(E_SUSTAIN).made.size(), 3u);
    EXPECT_EQ(Sound(E_KEY_ON).made[0]->starts + Sound(E_KEY_ON).made[1]->starts, 2);
    EXPECT_EQ(Sound(E_KEY_ON).made[2]->starts, 0) << "rank 3";
    auto playing = [&components](size_t i) { return components[i]->primary.instance->IsPlaying(); };
    EXPECT_TRUE(playing(0));
    EXPECT_TRUE(playing(1));
    EXPECT_FALSE(playing(2));

    // Components 0 and 2 change places across the threshold of 2 while component 1 keeps rank 2. A
    // single update has to stop the one and start the other.
    components[0]->rank = 3;
    components[2]->rank = 1;
    module.UpdateEx(0.05f);
    EXPECT_FALSE(playing(0)) << "silenced once it ranks too low";
    EXPECT_TRUE(playing(2)) << "started once it ranks high enough";
}

TEST_F(VehicleModule, ASecondaryTakesTheKeyOnsPlaceAndNoKeyOffFollows)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module));
    const auto component = AddComponent(module);
    // The request is placed before the component starts, so the key-on state finds it and plays
    // secondary sound 0 instead.
    component->pendingSecondary = 0;
    component->speed = 5.0f;
    module.UpdateEx(0.05f);
    module.UpdateEx(0.05f);
    ASSERT_EQ(Sound(E_SECONDARY).made.size(), 1u);
    EXPECT_EQ(component->primary.instance, Sound(E_SECONDARY).made[0]);
    EXPECT_TRUE(Sound(E_KEY_ON).made.empty());
    module.UpdateEx(0.05f);
    module.UpdateEx(0.05f);
    ASSERT_EQ(component->state, EState::E_STATE_SUSTAIN);
    // Falling below the trigger speed clears the request to -1 and makes no key-off, as the start
    // was not a key-on either.
    component->speed = 0.0f;
    module.UpdateEx(0.05f);
    EXPECT_EQ(component->pendingSecondary, -1);
    EXPECT_TRUE(Sound(E_KEY_OFF).made.empty());
}

TEST_F(VehicleModule, ReEnablingReentersTheStateAndPausingStopsTheOneShots)
{
    CSMod_Vehicle module(true, 0);
    ASSERT_TRUE(Init(module));
    const auto component = AddComponent(module);
    component->speed = 5.0f;
    module.UpdateEx(0.05f);
    module.UpdateEx(0.05f);
    // Pausing treats the two kinds of sound differently: the key-on is stopped outright, while the
    // sustain further down is paused and can go on.
    module.Pause(true);
    EXPECT_EQ(Sound(E_KEY_ON).made[0]->stops, std::vector<bool>{false});
    module.Pause(false);
    // The state survives the pause, so four more updates complete the usual six to the sustain.
    for (int frame = 0; frame < 4; ++frame)
        module.UpdateEx(0.05f);
    ASSERT_EQ(component->state, EState::E_STATE_SUSTAIN);

    module.Pause(true);
    EXPECT_TRUE(Sound(E_SUSTAIN).made[0]->paused);
    module.Pause(false);
    // Disabling releases the instance. Enabling enters the current state again at once, without an
    // update, so a second sustain is made and started.
    module.SetEnabled(false);
    EXPECT_EQ(component->primary.instance, nullptr);
    module.SetEnabled(true);
    ASSERT_EQ(Sound(E_SUSTAIN).made.size(), 2u);
    EXPECT_EQ(component->primary.instance, Sound(E_SUSTAIN).made[1]);
    EXPECT_TRUE(Sound(E_SUSTAIN).made[1]->playing);
}
