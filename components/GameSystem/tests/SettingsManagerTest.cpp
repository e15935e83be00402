/*
 * Checks the settings manager by what it does to a set of recording targets and to a settings file
 * in a temporary folder. SetValue stores a value and applies its group at once, while StoreSetting
 * only stores, so those tests follow it with SetVideoChanged and ApplySettings or with a SetValue
 * of the same group. The effects are then read back from the targets. The file tests either write
 * and reload with a second manager or plant text by hand. All managers in a test share the same
 * targets, so values left there by one are visible to the next.
 */
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Settings/ActionMap.h"

#include "Base/Hash.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
// Binary mode keeps the line ends as written, and the stream buffer iterators keep white space. A
// file that can't be opened gives an empty string.
std::string ReadSettingsText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSettingsText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the manager reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Serves both to plant lines and to search the written file for them, so it must match the
// manager's own output character for character, line end included.
std::string SettingsIntLine(const char* name, int value)
{
    return std::string("<value name=\"") + name + "\" type=\"int\">" + std::to_string(value) + "</value>\n";
}
} // namespace

class SettingsManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The targets are filled before Start because the manager takes the head tracker state and
        // the default key map from them while it initializes.
        m_targets.headTrackerState = -2;
        m_targets.defaultKeyMap = NActionMap::GetBuiltInKeyboardKeyMap();
        Start(m_settings);
    }
    // The targets must be set before InitializeSystem, which already uses them. Tests also call
    // this for a second manager, which then works on the same targets and the same file.
    void Start(CSettingsManager& settings)
    {
        settings.SetTargets(&m_targets);
        settings.InitializeSystem(nullptr);
        settings.SetSettingsFileName(m_folder.Config());
    }
    std::string Path() const { return m_settings.GetSettingsFileName(); }

    CSettingsTestFolder m_folder;
    // Declared before m_settings, which is given a pointer to it, so it is destroyed after the
    // manager.
    CRecordingTargets m_targets;
    CSettingsManager m_settings;
};

TEST_F(SettingsManagerTest, NewManagerHoldsItsStartValuesAndTheResetTheDefaults)
{
    // Never initialized, so it shows the values from construction alone; m_settings has gone
    // through InitializeSystem and shows the reset.
    const CSettingsManager fresh;
    for (int index = 0; index < CSettingsManager::kSettingCount; ++index)
    {
        const int expected = index == 37                                   ? 1
                             : (index == 24 || index == 35 || index == 33) ? 2
                             : index == 31                                 ? 5
                                                                           : 0;
        EXPECT_EQ(fresh.GetSetting(index), expected) << index;
    }
    for (int index = 0; index < CSettingsManager::kSettingCount; ++index)
    {
        // These indices are left alone by the reset. Index 37 makes it visible: it stays at 1
        // although its default is 0.
        const bool keepsStartValue =
            (index >= 21 && index <= 23) || (index >= 25 && index <= 28) || index == 37;
        if (!keepsStartValue)
        {
            EXPECT_EQ(m_settings.GetSetting(index), m_settings.GetDefaultValue(index)) << index;
        }
    }
    EXPECT_EQ(m_settings.GetSetting(37), 1);
    EXPECT_EQ(m_settings.GetDefaultValue(37), 0);
    EXPECT_EQ(m_settings.GetSetting(38), -2);
    EXPECT_EQ(m_settings.GetAppliedKeyMap(), m_targets.defaultKeyMap);
    EXPECT_EQ(m_settings.GetDefaultKeyMap(), m_targets.defaultKeyMap);
    EXPECT_FALSE(m_settings.HasUnsavedChanges());
    EXPECT_STREQ(m_settings.GetName(), "CSettingsManager");
    EXPECT_EQ(Path(), m_folder.Config() + "/TheTervokSettings_live.bin");
}

TEST_F(SettingsManagerTest, ValidityRulesCoverIndicesUpTo37)
{
    struct SCase
    {
        int value, index;
        bool valid;
    };
    // Each entry is value, then index, then the expected answer. Limits differ by index: -1 is
    // valid at 32 but not at 28, and -2 at neither. Indices outside 0 to 37 are refused whatever
    // the value.
    const SCase cases[] = {
        {0, 0, true},      {100, 0, true},  {101, 0, false}, {-1, 3, false}, {2, 5, false},   {2, 6, true},
        {50, 19, false},   {50, 20, false}, {-1, 21, false}, {1, 28, true},  {-1, 28, false}, {100, 29, true},
        {5000, 30, false}, {4, 31, true},   {5, 31, false},  {-1, 32, true}, {-2, 32, false}, {3, 37, true},
        {4, 37, false},    {1, 38, false},  {0, -1, false},  {0, 39, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(m_settings.IsValidValue(c.value, c.index), c.valid) << c.value << " at " << c.index;
}

TEST_F(SettingsManagerTest, SetValueAppliesByChangeGroup)
{
    // The value comes first and the index second. Index 0 carries 1 and 2 along, and the target
    // gets the value as a fraction: 30 becomes 0.3.
    m_settings.SetValue(30, 0);
    for (int index = 0; index <= 2; ++index)
        EXPECT_EQ(m_settings.GetSetting(index), 30);
    EXPECT_FLOAT_EQ(m_targets.volume, 0.3f);
    EXPECT_EQ(m_targets.mixerStep, 0.033333335f);

    // The scale runs downwards: 0 gives the highest gamma, 1.2, and 100 the lowest, 0.8.
    m_settings.SetValue(0, 3);
    EXPECT_FLOAT_EQ(m_targets.gamma, 1.2f);
    m_settings.SetValue(100, 3);
    EXPECT_FLOAT_EQ(m_targets.gamma, 0.8f);
    EXPECT_EQ(m_targets.sentEvents.back(), "gui_settings_changed@1");
    EXPECT_TRUE(m_settings.HasUnsavedChanges());

    // The values passed for these two indices don't stick: 4 reads 100 after a 7, and 24 reads 2
    // after a 1.
    m_settings.SetValue(7, 4);
    EXPECT_EQ(m_settings.GetSetting(4), 100);
    m_settings.SetValue(1, 24);
    EXPECT_EQ(m_settings.GetSetting(24), 2);

    // Both speeds fit value / 50: 75 gives 1.5 and 25 gives 0.5.
    m_settings.SetValue(75, 19);
    m_settings.SetValue(25, 20);
    EXPECT_FLOAT_EQ(m_targets.look, 1.5f);
    EXPECT_FLOAT_EQ(m_targets.aim, 0.5f);
}

TEST_F(SettingsManagerTest, VideoApplyReachesTheRenderSettings)
{
    struct SCase
    {
        int index, value;
        int anisotropy;
        float lodScale;
        int maxTextureSize;
    };
    // Index 31 gives 1 << value, so 4 means 16, and -1 acts as a shift by 31. Index 32 gives 4.0
    // for -1 and 0.25 for 1, with 1.0 at 0. Index 35 caps textures at 512 for 0 and 1024 for 1,
    // and 2 sets no cap, shown as 0.
    const SCase cases[] = {
        {31, 0, 1, 1.0f, 0},  {31, 4, 16, 1.0f, 0},   {31, -1, 1 << 31, 1.0f, 0}, {32, -1, 1, 4.0f, 0},
        {32, 1, 1, 0.25f, 0}, {35, 1, 1, 1.0f, 1024}, {35, 0, 1, 1.0f, 512},
    };
    for (const SCase& c : cases)
    {
        // Every case starts from the same base, which alone would give 1, 1.0 and 0, so just the
        // setting under test moves a result.
        m_settings.StoreSetting(31, 0);
        m_settings.StoreSetting(32, 0);
        m_settings.StoreSetting(35, 2);
        m_settings.StoreSetting(c.index, c.value);
        m_settings.SetVideoChanged();
        m_settings.ApplySettings(false);
        EXPECT_FALSE(m_settings.IsVideoChanged());
        EXPECT_EQ(m_targets.anisotropy, c.anisotropy) << c.index << "=" << c.value;
        EXPECT_EQ(m_targets.lodScale, c.lodScale) << c.index << "=" << c.value;
        EXPECT_EQ(m_targets.maxTextureSize, c.maxTextureSize) << c.index << "=" << c.value;
    }
}

TEST_F(SettingsManagerTest, MotionBlurOnlyWhereThePlatformHasIt)
{
    const std::string message =
        "Motion blur is not implemented on this platform! (CPostEffectsManager::ActivateMotionBlur)\n";
    m_settings.StoreSetting(34, 2);
    m_settings.StoreSetting(33, 1);
    m_settings.SetVideoChanged();
    m_settings.ApplySettings(false);
    EXPECT_TRUE(m_targets.postEffects);
    EXPECT_FALSE(m_targets.motionBlur);
    EXPECT_TRUE(m_targets.firstSceneOption);
    EXPECT_FALSE(m_targets.secondSceneOption);
    EXPECT_TRUE(m_folder.Logged(message));

    // The earlier message would otherwise still be found by the check that none is logged once the
    // platform supports the effect.
    m_folder.ClearLines();
    m_targets.motionBlurSupported = true;
    m_settings.SetVideoChanged();
    m_settings.ApplySettings(false);
    EXPECT_TRUE(m_targets.motionBlur);
    EXPECT_FALSE(m_folder.Logged(message));

    // Both effects were on after the last apply, so finding them off shows that 0 at index 34
    // really switches them.
    m_settings.StoreSetting(34, 0);
    m_settings.StoreSetting(36, 0);
    m_settings.SetVideoChanged();
    m_settings.ApplySettings(false);
    EXPECT_FALSE(m_targets.postEffects);
    EXPECT_FALSE(m_targets.motionBlur);
    EXPECT_FALSE(m_targets.ammunition);
}

TEST_F(SettingsManagerTest, ControlsApplyRebuildsThePlayersBindingsAndOptions)
{
    m_targets.hasSteering = true;
    // Only stored here; it reaches the player's options when the SetValue at index 10 applies the
    // controls group.
    m_settings.StoreSetting(18, 1);
    m_settings.SetValue(1, 10);
    EXPECT_EQ(m_targets.profileLoads, 1);
    EXPECT_EQ(m_targets.profile, m_settings.GetAppliedKeyMap());
    EXPECT_EQ(m_targets.option18, 1);
    EXPECT_EQ(m_targets.option16, 0);
    EXPECT_TRUE(m_targets.invertedMouse);
    EXPECT_GE(m_targets.cameraRefreshes, 1);

    // Switching to the game pad moves the remembered pad and asks for a rebind.
    EXPECT_FALSE(m_settings.IsRebindRequested());
    // Stored silently, so the SetValue after it is what makes the manager compare the game pad
    // with the one it remembers. Once the request is cleared, another apply with the same pad does
    // not ask again.
    m_settings.StoreSetting(28, 1);
    m_settings.SetValue(0, 10);
    EXPECT_TRUE(m_settings.IsRebindRequested());
    m_settings.ClearRebindRequest();
    m_settings.SetValue(1, 10);
    EXPECT_FALSE(m_settings.IsRebindRequested());
}

TEST_F(SettingsManagerTest, WithoutAnAppliedMapTheKeyMapFileFillsIt)
{
    m_targets.hasSteering = true;
    // With no default map from the targets, the manager has to fall back on a key map file.
    m_targets.defaultKeyMap.clear();
    m_targets.fileBindings = {{10, {22, 55}}, {7, {17}}};
    for (const int gamePad : {1, 0})
    {
        CSettingsManager settings;
        settings.SetTargets(&m_targets);
        // Has to come before InitializeSystem, where the choice of file is made. The reset there
        // keeps index 28, so the stored game pad value survives to decide it.
        settings.StoreSetting(28, gamePad);
        settings.InitializeSystem(nullptr);
        ASSERT_FALSE(m_targets.fileLoads.empty());
        EXPECT_EQ(m_targets.fileLoads.back(),
                  gamePad ? "Settings\\keymap_gamepad.bin" : "Settings\\keymap_keyboard.bin");
        EXPECT_EQ(settings.GetAppliedKeyMap(), m_targets.fileBindings);
        EXPECT_EQ(settings.GetEditedKeyMap(), m_targets.fileBindings);
    }
}

TEST_F(SettingsManagerTest, HeadTrackerSwitchesOnlyWithALibrary)
{
    m_settings.SetValue(1, 38);
    EXPECT_EQ(m_targets.trackingCalls, 1); // -2: the library is there, the profile is not
    // In this state the call is not passed on, so the count stays at 1; the two calls made in
    // state 1 bring it to 3.
    m_targets.headTrackerState = -1;
    m_settings.SetValue(0, 38);
    EXPECT_EQ(m_targets.trackingCalls, 1);
    m_targets.headTrackerState = 1;
    m_settings.SetValue(1, 38);
    EXPECT_TRUE(m_targets.tracking);
    m_settings.SetValue(0, 38);
    EXPECT_FALSE(m_targets.tracking);
    EXPECT_EQ(m_targets.trackingCalls, 3);
}

TEST_F(SettingsManagerTest, SettingsFileRoundTripsValuesAndKeyMap)
{
    m_targets.headTrackerState = 1;
    m_settings.SetValue(40, 0);
    m_settings.SetValue(20, 3);
    m_settings.SetValue(1, 10);
    m_settings.SetValue(80, 19);
    m_settings.SetValue(30, 20);
    m_settings.SetValue(1, 38);
    // A secondary key that sorts before the primary one, and a primary slot
    // left empty.
    m_settings.SetActionKey(10, {10, 16, 1});
    // The numbers are action, key and slot, with slot 0 as the primary. Action 10 must come back
    // as 22, 16 and not sorted by key, and action 12 with its empty first slot still ahead of 57.
    m_settings.SetActionKey(12, {12, NKeyMap::kUnboundKey, 0});
    // The key changes sit in the edited map until this call moves them to the applied one, which
    // is what the file is compared with below.
    m_settings.ConfirmKeyMapping();
    ASSERT_TRUE(m_settings.WriteSettingsFile());
    EXPECT_NE(ReadSettingsText(Path()).find(SettingsIntLine("theTervok_SettingsVersion", 0)),
              std::string::npos);

    // The second manager starts without a head tracker library, yet the value of index 38 has to
    // come back from the file as it was saved.
    m_targets.headTrackerState = -1;
    CSettingsManager loaded;
    Start(loaded);
    // Both managers report to the same targets, so the 0.4 left by the first is wiped to show that
    // the load applies the volume itself.
    m_targets.volume = -1.0f;
    ASSERT_TRUE(loaded.LoadSettingsFile());
    for (const int index : {0, 1, 2, 3, 10, 19, 20, 38})
        EXPECT_EQ(loaded.GetSetting(index), m_settings.GetSetting(index)) << index;
    EXPECT_FLOAT_EQ(m_targets.volume, 0.4f);
    EXPECT_EQ(loaded.GetAppliedKeyMap(), m_settings.GetAppliedKeyMap());
    EXPECT_EQ(loaded.GetEditedKeyMap(), m_settings.GetAppliedKeyMap());
    EXPECT_EQ(loaded.GetAppliedKeyMap().at(10), (std::vector<int32_t>{22, 16}));
    EXPECT_EQ(loaded.GetAppliedKeyMap().at(12), (std::vector<int32_t>{NKeyMap::kUnboundKey, 57}));
}

TEST_F(SettingsManagerTest, NoUsableHeadTrackerIsWrittenAsOff)
{
    // The missing tracker's -2 is a state and not a choice, so the file gets 0 in its place.
    ASSERT_EQ(m_settings.GetSetting(38), -2);
    ASSERT_TRUE(m_settings.WriteSettingsFile());
    EXPECT_NE(ReadSettingsText(Path()).find(SettingsIntLine("theTervok_TrackIR", 0)), std::string::npos);
}

TEST_F(SettingsManagerTest, WrongVersionIsReplacedByTheCurrentValues)
{
    // The current version is 0, so the whole file is turned down: its gamma of 10 is not taken,
    // the load answers false, and the file is rewritten from the values in memory.
    WriteSettingsText(Path(), SettingsIntLine("theTervok_SettingsVersion", 1) +
                                  SettingsIntLine("theTervok_Gamma", 10));
    EXPECT_FALSE(m_settings.LoadSettingsFile());
    EXPECT_EQ(m_settings.GetSetting(3), 50);
    const std::string text = ReadSettingsText(Path());
    EXPECT_NE(text.find(SettingsIntLine("theTervok_SettingsVersion", 0)), std::string::npos);
    EXPECT_NE(text.find(SettingsIntLine("theTervok_Gamma", 50)), std::string::npos);
    EXPECT_NE(text.find("KeyMap_Container"), std::string::npos);
}

TEST_F(SettingsManagerTest, UnreadableFileKeepsTheDefaultsAndWritesNothing)
{
    EXPECT_FALSE(m_settings.LoadSettingsFile());
    EXPECT_FALSE(std::filesystem::exists(Path()));
    // This manager is never given a file name, so both loading and writing fail.
    CSettingsManager unnamed;
    unnamed.SetTargets(&m_targets);
    unnamed.InitializeSystem(nullptr);
    EXPECT_FALSE(unnamed.LoadSettingsFile());
    EXPECT_FALSE(unnamed.WriteSettingsFile());
}

TEST_F(SettingsManagerTest, FileValuesAreTakenAsTheyAreButInvertedMouseOnlyAsAFlag)
{
    // The 5 is no flag and leaves index 10 at 0, while 250 is taken unchecked. The master volume
    // also spreads to index 2, although the file names no other volume.
    WriteSettingsText(Path(), SettingsIntLine("theTervok_SettingsVersion", 0) +
                                  SettingsIntLine("theTervok_InvertedMouse", 5) +
                                  SettingsIntLine("theTervok_LookSpeed", 250) +
                                  SettingsIntLine("theTervok_MasterVolume", 7));
    ASSERT_TRUE(m_settings.LoadSettingsFile());
    EXPECT_EQ(m_settings.GetSetting(10), 0);
    EXPECT_EQ(m_settings.GetSetting(19), 250);
    EXPECT_EQ(m_settings.GetSetting(2), 7);
    EXPECT_EQ(m_settings.GetSetting(3), 50);
}

TEST_F(SettingsManagerTest, DamagedFileGivesWhatWasReadBeforeTheDamage)
{
    // The text breaks off inside the gamma value, so the 7 is dropped and gamma stays at 50. The
    // volume before it counts, the load still answers true, and the default key map stands in for
    // the one never reached.
    WriteSettingsText(Path(), SettingsIntLine("theTervok_SettingsVersion", 0) +
                                  SettingsIntLine("theTervok_MasterVolume", 30) +
                                  "<value name=\"theTervok_Gamma\" type=\"int\">7");
    ASSERT_TRUE(m_settings.LoadSettingsFile());
    EXPECT_EQ(m_settings.GetSetting(0), 30);
    EXPECT_EQ(m_settings.GetAppliedKeyMap(), m_targets.defaultKeyMap);
    EXPECT_EQ(m_settings.GetSetting(3), 50);
    EXPECT_TRUE(m_folder.Logged("Unexpected eof")) << testing::PrintToString(m_folder.Lines());
}

TEST_F(SettingsManagerTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(m_settings.WriteSettingsFile());
    const std::string before = ReadSettingsText(Path());
    // A folder under the temporary name keeps the manager from creating its file there, so the
    // write fails before the old settings are replaced.
    std::filesystem::create_directory(Path() + ".tmp");
    // A changed value makes sure that a write that did get through would show in the comparison.
    m_settings.SetValue(10, 3);
    EXPECT_FALSE(m_settings.WriteSettingsFile());
    EXPECT_EQ(ReadSettingsText(Path()), before);
}

TEST_F(SettingsManagerTest, SaveRecordHoldsTheTableAndTheFurtherValues)
{
    EXPECT_EQ(CSettingsManager::GetSaveKey(), uint64_t{HashLittle("CSettingsManager", 16, 0)});
    m_settings.SetValue(55, 0);
    const std::vector<CSettingsManager::SSaveField> fields = m_settings.GetSaveFields();
    // 37 fields for the table, ids 0 to 36, and 7 more that use the ids 30 to 36 a second time.
    ASSERT_EQ(fields.size(), 44u);
    for (uint32_t i = 0; i < 37; ++i)
    {
        EXPECT_EQ(fields[i].id, i);
        EXPECT_EQ(fields[i].value, m_settings.GetSetting(static_cast<int>(i)));
    }
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(fields[37 + i].id, 30 + i);

    std::vector<CSettingsManager::SSaveField> changed = fields;
    changed[0].value = 12;
    // Id 31 also occurs at position 38, which keeps its old value; the first field wins, so 3 is
    // what arrives.
    changed[31].value = 3;
    changed.push_back({0, 99}); // a later field of an id is not read
    CSettingsManager restored;
    Start(restored);
    restored.LoadSaveFields(changed);
    EXPECT_EQ(restored.GetSetting(0), 12);
    EXPECT_EQ(restored.GetSetting(31), 3);
    // Index 37 is not part of the record, so it keeps its start value.
    EXPECT_EQ(restored.GetSetting(37), 1);
    EXPECT_FLOAT_EQ(m_targets.volume, 0.12f);
    // The further values come from the first field of their id as well.
    EXPECT_EQ(restored.GetSaveFields()[37 + 1].value, 3);
}
