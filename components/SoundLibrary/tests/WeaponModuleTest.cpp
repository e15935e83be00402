/*
 * These tests run the weapon module against real playback and judge it by controller states,
 * trigger counts, parameter values and the level of the rendered mix. Sound sets are written to a
 * settings file, the module is built below the root and the SFX module, and controllers made from
 * a set are triggered and then advanced in step with the core. Playback has to be started before
 * the module is built. The number of firing player's weapons is shared by all modules, so several
 * tests check that it returns to zero.
 */
#include "SoundPlaybackFixture.h"

#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModWeapon.h"
#include "SoundLibrary/SoundContainers.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace NSoundLibrary;
using NSoundTest::Key;
using CWeaponController = CSMod_Weapon::CController;
constexpr int32_t kWeaponTestBank = 0;

// The play bank's sounds by id.
constexpr int32_t kToneSound = 0;  // looping, 3D
constexpr int32_t kBlipSound = 1;  // 0.3 s, 2D
constexpr int32_t kFadingSound = 2; // looping, fades out over 0.5 s

// Event type 0 is a firing sound, 1 a tail and 2 a release. A setup id of -1 leaves the sound
// without parameter connections.
struct SWeaponSoundRow
{
    int32_t soundId;
    int32_t eventType;
    bool looping;
    int32_t setupId;
};

void AddWeaponSet(CPropertyContainer& sets, int32_t id, float holdMs, std::initializer_list<SWeaponSoundRow> rows)
{
    // The key follows from the number of entries, so sets can be added in several calls, also by a
    // test after StandardSets(), without overwriting earlier ones.
    CPropertyContainer& set = sets.CreateChild(uint32_t(sets.GetEntryCount() + 1));
    set.SetInt(Key("sound_set_id"), id);
    set.SetFloat(Key("hold_ms"), holdMs);
    uint32_t key = 1;
    for (const SWeaponSoundRow& row : rows)
    {
        CPropertyContainer& sound = set.CreateChild(key++);
        sound.SetInt(Key("soundbank_id"), kWeaponTestBank);
        sound.SetInt(Key("sound_id"), row.soundId);
        sound.SetInt(Key("event_type"), row.eventType);
        sound.SetInt(Key("looping"), row.looping ? 1 : 0);
        sound.SetInt(Key("setup_id"), row.setupId);
        sound.SetInt(Key("max_playbacks"), 4);
    }
}

// Setup 0 takes the gain to parameter 5; setup 1 the extra input there;
// setup 2 the ground hardness to parameter 4.
void AddSetups(CPropertyContainer& settings)
{
    CPropertyContainer& setups = settings.CreateChild(Key("connection_setups"));
    // The text reads input, colon, parameter. Input 0 is the gain, 3 the ground hardness and 4 the
    // extra input, so "4:5" sends the extra input to parameter 5.
    const std::pair<int32_t, const char*> rows[] = {{0, "0:5"}, {1, "4:5"}, {2, "3:4"}};
    uint32_t key = 1;
    for (const auto& [id, text] : rows)
    {
        CPropertyContainer& setup = setups.CreateChild(key++);
        setup.SetInt(Key("id"), id);
        setup.CreateChild(Key("connections")).SetString(Key("c"), text);
    }
}

// Sets 0 a single shot (blip firing, tail and release), 1 a looping tone on
// the gain, 2 a silent looping sound (its level is the extra input), 3 only
// tail and release sounds.
void StandardSets(CPropertyContainer& settings)
{
    AddSetups(settings);
    CPropertyContainer& sets = settings.CreateChild(Key("sound_sets"));
    AddWeaponSet(sets, 0, 100.0f, {{kBlipSound, 0, false, -1}, {kBlipSound, 1, false, -1}, {kBlipSound, 2, false, -1}});
    AddWeaponSet(sets, 1, 0.0f, {{kToneSound, 0, true, 0}});
    AddWeaponSet(sets, 2, 0.0f, {{kFadingSound, 0, true, 1}});
    AddWeaponSet(sets, 3, 0.0f, {{kBlipSound, 1, false, -1}, {kBlipSound, 2, false, -1}});
}

// The tone's last parameter drives its level up with the value instead.
NPlatform::SSoundProjectDesc RisingLevelProject()
{
    NPlatform::SSoundProjectDesc project = NSoundTest::PlaybackProject();
    // Events are picked by having six parameters, the last of which is index 5, the target of
    // setups 0 and 1. On the straight curve from 0 to 1 a gain of 0.5 lowers the level, so the
    // ducking can be measured in the mix.
    for (NPlatform::SSoundEventDesc& event : project.groups[0].events)
        if (event.parameters.size() == 6)
            event.parameters[5].volumeCurve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    return project;
}

// Reads the first playing instance on the first firing track. It gives -1 when there is no
// sequence, no ring buffer or nothing playing, a value that no expected gain can equal.
float InstanceParameter(const CWeaponController& controller, int32_t parameter)
{
    CMultiCursorSequence* firing = controller.GetSequence(CWeaponController::E_SEQUENCE_FIRING);
    const CSoundInstanceRingBuffer* ring = firing ? firing->GetTrack(0).GetRingBuffer() : nullptr;
    if (!ring)
        return -1.0f;
    // The ring may have empty slots and instances that have ended, so both are passed over.
    for (size_t i = 0; i < ring->GetSize(); ++i)
        if (ring->GetAt(i) && ring->GetAt(i)->IsPlaying())
            return ring->GetAt(i)->GetParameterValue(parameter);
    return -1.0f;
}
} // namespace

class WeaponModule : public SoundPlayback
{
protected:
    // The project is written in the constructor so that the file is in place before the test body
    // calls Start().
    WeaponModule()
    {
        m_folder.Write("sound/play.sproj",
                       NSoundTest::BytesAsText(NPlatform::WriteSoundProject(RisingLevelProject())));
    }

    // Returns the module even when initialisation fails and leaves the outcome in m_initialised,
    // so a test can also look at an empty module. The module is created as a child in the tree,
    // and the tests never delete it.
    CSMod_Weapon* Build(const std::function<void(CPropertyContainer&)>& fill, bool withModuleSettings = true)
    {
        CSMod_Root* root = CSMod_Root::GetInstance();
        root->SetEnabled(true);
        CSMod_SFX* sfx = CreateChildModule<CSMod_SFX>(*root, CSMod_Root::E_GROUP_SFX);
        CSMod_Weapon* weapon = CreateChildModule<CSMod_Weapon>(*sfx, CSMod_SFX::E_WEAPON);
        CPropertyContainer file;
        // Without the module settings the same content goes under a different node, which leaves a
        // readable file whose expected root is missing.
        fill(withModuleSettings ? file.CreateChild(Key("sound_module_settings")) : file.CreateChild(Key("other")));
        const std::string path = m_folder / "weapon.bin";
        EXPECT_TRUE(NSoundTest::WriteProject(path, file));
        m_initialised = weapon->Initialize(path);
        return weapon;
    }

    // A null result for an unknown set is passed on. Otherwise the controller is made active, so
    // that tests can trigger it straight away. The caller has to keep the pointer, because the
    // module does not keep a controller alive.
    std::shared_ptr<CWeaponController> Controller(CSMod_Weapon& module, int32_t set)
    {
        auto controller = std::static_pointer_cast<CWeaponController>(module.CreateController(set));
        if (controller)
            controller->SetActive(true);
        return controller;
    }

    // Module and core in 20 ms frames.
    std::vector<int16_t> Run(CSMod_Weapon& module, double seconds)
    {
        std::vector<int16_t> mix;
        // The small margin absorbs rounding in the repeated addition of 0.02, which could
        // otherwise add a frame: 0.12 s has to be six frames.
        for (double done = 0.0; done < seconds - 1e-9; done += 0.02)
        {
            // The module goes first so that its changes are heard in the same frame, and both
            // advance by the same 20 ms.
            module.UpdateEx(0.02f);
            const std::vector<int16_t> part = Play(0.02);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }

    bool m_initialised = false;
};

TEST_F(WeaponModule, SettingsKeepSetsWithSoundsAndReadTheFallbackKeys)
{
    Start();
    CSMod_Weapon* module = Build([](CPropertyContainer& settings) {
        StandardSets(settings);
        CPropertyContainer& values = settings.CreateChild(Key("settings"));
        values.SetInt(Key("focus_condition"), 0);
        // These two keys are the fallback names for the gains; the ranked test below sets the same
        // gains through "focus_condition_gain" and "focus_secondary_gain".
        values.SetFloat(Key("focus_gain_condition"), 0.25f);
        values.SetFloat(Key("focus_gain_listener_relation"), 0.5f);
        CPropertyContainer& maps = settings.CreateChild(Key("ground_hardness_maps"));
        maps.SetFloat(Key("default"), 0.3f);
        // Ids -1 and 70000 lie outside the table's range, so only materials 4 and 1 are stored.
        const std::pair<int32_t, float> materials[] = {{4, 0.9f}, {1, 0.2f}, {-1, 0.7f}, {70000, 1.0f}};
        uint32_t key = 1;
        for (const auto& [id, hardness] : materials)
        {
            CPropertyContainer& entry = maps.CreateChild(key++);
            entry.SetInt(Key("material_id"), id);
            entry.SetFloat(Key("ground_hardness"), hardness);
        }
        CPropertyContainer& sets = settings.GetChild(Key("sound_sets"));
        // Neither of these sets is kept: the first has a negative id, the second only a sound with
        // id -1.
        AddWeaponSet(sets, -3, 0.0f, {{kBlipSound, 0, false, -1}});
        AddWeaponSet(sets, 9, 0.0f, {{-1, 0, false, -1}});
    });
    ASSERT_TRUE(m_initialised) << m_diagnostics.Text();
    EXPECT_EQ(module->GetFocusMode(), CSMod_Weapon::E_FOCUS_RANKED);
    EXPECT_FLOAT_EQ(module->GetConditionGain(), 0.25f);
    EXPECT_FLOAT_EQ(module->GetSecondaryGain(), 0.5f);
    EXPECT_EQ(module->GetSoundSets().size(), 4u);
    EXPECT_EQ(module->GetSoundBanks().size(), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Weapon: sound set 9 has no sound; left out\n"), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Weapon: material id 70000 is above 65535; left out\n"), 1u);
    const SGroundHardness& hardness = module->GetGroundHardness();
    // The table runs to the highest valid id, 4, which gives five entries. The gaps hold the
    // default of 0.3, and ids past the end get it too.
    ASSERT_EQ(hardness.hardness.size(), 5u);
    EXPECT_FLOAT_EQ(hardness.Of(4), 0.9f);
    EXPECT_FLOAT_EQ(hardness.Of(1), 0.2f);
    EXPECT_FLOAT_EQ(hardness.Of(2), 0.3f);
    EXPECT_FLOAT_EQ(hardness.Of(12), 0.3f) << "beyond the table";

    EXPECT_NE(module->CreateController(0), nullptr);
    // A set needs a firing sound to give a controller, although set 3 itself is kept and counted
    // above.
    EXPECT_EQ(module->CreateController(3), nullptr) << "tail and release only";
    EXPECT_EQ(module->CreateController(7), nullptr) << "unknown";
}

TEST_F(WeaponModule, SettingsWithoutTheirRootOrSetsGiveAnEmptyModule)
{
    Start();
    CSMod_Weapon* module = Build(&StandardSets, false);
    EXPECT_FALSE(m_initialised);
    EXPECT_EQ(m_diagnostics.CountContaining("holds no \"sound_module_settings\""), 1u);
    EXPECT_EQ(module->CreateController(0), nullptr);
    // Here the root is present but the sound sets are missing, and that alone makes initialisation
    // fail.
    Build(&AddSetups);
    EXPECT_FALSE(m_initialised);
    EXPECT_EQ(m_diagnostics.CountContaining("holds no \"sound_sets\""), 1u);
}

TEST_F(WeaponModule, ASingleShotFiresHoldsAndReleasesWithItsTail)
{
    Start();
    CSMod_Weapon* module = Build(&StandardSets);
    const auto controller = Controller(*module, 0);
    ASSERT_NE(controller, nullptr);
    // Event 0 pulls the trigger and event 1 lets go; the flag says whether the weapon is the
    // player's. State and firing count change at once, before any update.
    controller->Trigger(0, true);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_FIRING);
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 1);
    // A single shot leaves the firing state at the first update, and from then on it no longer
    // counts as firing while it holds.
    Run(*module, 0.02);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_HOLDING);
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 0);
    const CMultiCursorSequence* tail = controller->GetSequence(CWeaponController::E_SEQUENCE_TAIL);
    EXPECT_EQ(tail->GetTriggerCount(), 0u);
    // Six frames, 120 ms, outlast the hold of 100 ms. The release and the tail then follow without
    // event 1.
    Run(*module, 0.12);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_RELEASING);
    EXPECT_EQ(tail->GetTriggerCount(), 1u) << "the player's weapon plays its tail";
    EXPECT_GT(Rms(Run(*module, 0.1)), 0.01);
    // Leaves time for the 0.3 s blips of release and tail to run out; the controller becomes idle
    // only after that.
    Run(*module, 0.8);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_IDLE);

    const auto other = Controller(*module, 0);
    other->Trigger(0, false);
    Run(*module, 0.2);
    EXPECT_EQ(other->GetSequence(CWeaponController::E_SEQUENCE_TAIL)->GetTriggerCount(), 0u)
        << "another's weapon has no tail";
}

TEST_F(WeaponModule, ALoopingSetFiresUntilReleasedAndDeactivationSilencesIt)
{
    Start();
    CSMod_Weapon* module = Build(&StandardSets);
    const auto controller = Controller(*module, 1);
    // The tone is a 3D sound, so its place affects the level measured below.
    controller->SetPosition({0.0f, 0.0f, 2.0f});
    controller->Trigger(0, false);
    Run(*module, 0.2);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_FIRING);
    // A second pull during the loop must have no effect. The trigger count shows this, where the
    // mix alone might not.
    controller->Trigger(0, false);
    Run(*module, 0.1);
    const CMultiCursorSequence* firing = controller->GetSequence(CWeaponController::E_SEQUENCE_FIRING);
    EXPECT_EQ(firing->GetTriggerCount(), 1u) << "the loop is not restarted";
    EXPECT_GT(Rms(Run(*module, 0.1)), 0.01);
    controller->Trigger(1, false);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_RELEASING);
    Run(*module, 0.1);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_IDLE);

    controller->Trigger(0, false);
    Run(*module, 0.1);
    // Deactivation takes effect in two steps: the state changes at once and the next update brings
    // the controller to idle.
    controller->SetActive(false);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_DEACTIVATED);
    Run(*module, 0.02);
    EXPECT_EQ(controller->GetState(), CWeaponController::E_IDLE);
    // The start of the mix is left out of this measurement, since stopping a running loop leaves a
    // short fade there.
    EXPECT_LT(RmsAfterDeclick(Run(*module, 0.1)), 0.0005);
    controller->SetActive(true);
    EXPECT_LT(Rms(Run(*module, 0.1)), 0.0005) << "reactivating restarts nothing";
}

TEST_F(WeaponModule, RankedGainsFallWithDistance)
{
    Start();
    CSMod_Weapon* module = Build([](CPropertyContainer& settings) {
        StandardSets(settings);
        CPropertyContainer& values = settings.CreateChild(Key("settings"));
        values.SetInt(Key("focus_condition"), 0);
        values.SetFloat(Key("focus_condition_gain"), 0.5f);
        values.SetFloat(Key("focus_secondary_gain"), 0.8f);
    });
    std::vector<std::shared_ptr<CWeaponController>> weapons;
    // The order is mixed on purpose, so that the ranking cannot simply follow the order of
    // creation. The fourth weapon is the nearest but is never triggered.
    for (const float distance : {10.0f, 20.0f, 5.0f, 1.0f})
    {
        weapons.push_back(Controller(*module, 1));
        weapons.back()->SetDistance(distance);
    }
    for (size_t i = 0; i < 3; ++i)
        weapons[i]->Trigger(0, false);
    Run(*module, 0.04);
    // Focus 0.75 (no target), secondary gain 0.8, each next one at half.
    EXPECT_FLOAT_EQ(InstanceParameter(*weapons[2], 5), 0.6f);
    EXPECT_FLOAT_EQ(InstanceParameter(*weapons[0], 5), 0.3f);
    EXPECT_FLOAT_EQ(InstanceParameter(*weapons[1], 5), 0.15f) << "the idle one at 1 m sorts last";
}

TEST_F(WeaponModule, AnotherWeaponIsDuckedWhileThePlayersFires)
{
    Start();
    CSMod_Weapon* module = Build([](CPropertyContainer& settings) {
        StandardSets(settings);
        settings.CreateChild(Key("settings")).SetFloat(Key("focus_condition_gain"), 0.5f);
    });
    const auto other = Controller(*module, 1);
    other->SetPosition({0.0f, 0.0f, 2.0f});
    other->SetDistance(2.0f);
    other->Trigger(0, false);
    // The first 0.1 s is played but not measured, so that the start of the loop does not distort
    // the level. The later measurements do the same after each change.
    Run(*module, 0.1);
    const double alone = Rms(Run(*module, 0.2));
    ASSERT_GT(alone, 0.01);

    // The player's own loop is silent: its level is its extra input.
    const auto players = Controller(*module, 2);
    // Through setup 1 the extra input drives parameter 5, so 0 silences this loop while it still
    // counts as firing. Any change in the mix is then due to the other weapon.
    players->SetExtraInput(0.0f);
    players->Trigger(0, true);
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 1);
    Run(*module, 0.1);
    const double ducked = Rms(Run(*module, 0.2));
    // A gain of 0.5 should give about half the level. The upper bound shows that the weapon is
    // ducked, the lower one that it is not muted.
    EXPECT_LT(ducked, 0.7 * alone);
    EXPECT_GT(ducked, 0.3 * alone);

    players->Trigger(1, true);
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 0);
    Run(*module, 0.1);
    // Once the player's weapon is released the other one returns to its earlier level, within 15
    // percent.
    EXPECT_NEAR(Rms(Run(*module, 0.2)), alone, 0.15 * alone);
}

TEST_F(WeaponModule, APlayersWeaponDroppedWhileFiringLeavesNoCount)
{
    Start();
    CSMod_Weapon* module = Build(&StandardSets);
    auto controller = Controller(*module, 1);
    controller->Trigger(0, true);
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 1);
    // Drops the last reference while the weapon is firing, so no release event will come. The
    // count has to fall right here, as a remainder would go on ducking other weapons and carry
    // over into later tests.
    controller.reset();
    EXPECT_EQ(CSMod_Weapon::GetPrimaryFiringCount(), 0);
    // One update is run before checking that the module no longer lists the dropped controller.
    Run(*module, 0.02);
    EXPECT_EQ(module->GetControllerCount(), 0u);
}
