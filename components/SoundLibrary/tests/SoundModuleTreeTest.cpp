/*
 * Checks how sound modules form a tree and how that tree is built from project files. The first
 * tests use a small module that logs what it is asked, and show that pausing, enabling, updating
 * and loading a parent reach its child. The later ones write property files into a temporary
 * folder, where a root file names group files and a group file names module files, and let the
 * root fill its slots from them. There a scripted core takes the place of the real one, and its
 * bank records the loads that the modules ask for.
 */
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SModCrowds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SModGroups.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace NSoundTest;

// A module with two child slots that logs what the tree asks of it.
class CLoggingModule : public CSMod_Base
{
public:
    CLoggingModule(bool enabled, uint32_t pauseCount) : CSMod_Base("Logging", enabled, pauseCount)
    {
        // Makes 0 and 1 the valid slots; the first test relies on slot 2 being out of range.
        m_children.resize(2);
    }
    void LoadEx(bool) override { log.push_back("load"); }
    void UpdateEx(float) override { log.push_back("update"); }
    void OnEnabled(bool enabled) override { log.push_back(enabled ? "on" : "off"); }
    void SetPaused(bool paused) override { log.push_back(paused ? "paused" : "running"); }

    std::vector<std::string> log;
};

struct SCallbackLog
{
    std::vector<bool> heard;
    static void Hear(int32_t zero, bool enabled, void* subscriber)
    {
        EXPECT_EQ(zero, 0);
        static_cast<SCallbackLog*>(subscriber)->heard.push_back(enabled);
    }
};

TEST(SoundModuleTree, PausingIsCountedAndEnablingCallsBackOnlyOnAChange)
{
    CLoggingModule parent(false, 0);
    CLoggingModule* child = CreateChildModule<CLoggingModule>(parent, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(CreateChildModule<CLoggingModule>(parent, 2), nullptr) << "no such slot";
    SCallbackLog callbacks;
    parent.AddEnableCallback(&callbacks, &SCallbackLog::Hear);

    struct SStep
    {
        bool pause;
        bool paused;
    };
    // Two pauses need two resumes: the count goes 1, 2, 1, 0, so the first resume leaves parent
    // and child paused and only the second lets them run.
    for (const SStep step : {SStep{true, true}, SStep{true, true}, SStep{false, true}, SStep{false, false}})
    {
        parent.Pause(step.pause);
        EXPECT_EQ(parent.IsPaused(), step.paused);
        EXPECT_EQ(child->IsPaused(), step.paused);
        EXPECT_EQ(child->log.back(), step.paused ? "paused" : "running");
    }

    struct SEnableStep
    {
        bool enable;
        std::vector<bool> heard;
    };
    // The callback log is not cleared between steps, so heard lists every call so far, while the
    // module logs start empty each time. Repeating a value adds no callback but still reaches
    // OnEnabled in parent and child.
    for (const SEnableStep& step : {SEnableStep{true, {true}}, SEnableStep{true, {true}},
                                    SEnableStep{false, {true, false}}, SEnableStep{false, {true, false}}})
    {
        child->log.clear();
        parent.log.clear();
        parent.SetEnabled(step.enable);
        EXPECT_EQ(callbacks.heard, step.heard);
        EXPECT_EQ(child->log, std::vector<std::string>{step.enable ? "on" : "off"}) << "OnEnabled always";
        EXPECT_EQ(parent.log, std::vector<std::string>{step.enable ? "on" : "off"});
    }
    parent.RemoveEnableCallback(&callbacks);
    // This is a real change, from false to true, so it would have been heard if the callback were
    // still registered.
    parent.SetEnabled(true);
    EXPECT_EQ(callbacks.heard.size(), 2u);

    child->log.clear();
    parent.log.clear();
    parent.UpdateTree(0.1f);
    parent.LoadTree(false);
    // The logs are separate, so this shows that each module is called once per request, but not
    // whether parent or child comes first.
    EXPECT_EQ(child->log, (std::vector<std::string>{"update", "load"}));
    EXPECT_EQ(parent.log, (std::vector<std::string>{"update", "load"}));
}

TEST(SoundModuleTree, NewChildrenStartInTheParentsState)
{
    CLoggingModule parent(true, 0);
    parent.SetEnabled(false);
    parent.Pause(true);
    parent.Pause(true);
    CLoggingModule* child = CreateChildModule<CLoggingModule>(parent, 0);
    EXPECT_FALSE(child->IsEnabled());
    // The child takes over the count itself and not just a paused flag. With a count of 1 it would
    // run after the first resume below, while the parent was still paused.
    EXPECT_EQ(child->GetPauseCount(), 2u);
    parent.Pause(false);
    parent.Pause(false);
    EXPECT_FALSE(child->IsPaused());
}

// The sample layout: a root naming every group, an SFX group with the crowds
// and two selections.
class SoundModuleFiles : public ::testing::Test
{
protected:
    std::string Write(const char* name, const CPropertyContainer& root)
    {
        const std::string path = m_folder / name;
        EXPECT_TRUE(WriteProject(path, root));
        return path;
    }

    std::string WriteCrowds()
    {
        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("sound_module_settings"));
        CPropertyContainer& setup = settings.CreateChild(Key("connection_setups")).CreateChild(Key("setup0"));
        setup.SetInt(Key("id"), 0);
        setup.CreateChild(Key("connections")).SetString(Key("c0"), "1:4");
        CPropertyContainer& description =
            settings.CreateChild(Key("sound_descriptions")).CreateChild(Key("d0"));
        description.SetInt(Key("uid"), 0);
        CPropertyContainer& set = description.CreateChild(Key("sound_set"));
        // Bank 7 is the one the first file test adds to the scripted core, so a load recorded
        // there can be traced back to the crowds.
        set.SetInt(Key("sound_bank_id"), 7);
        set.SetInt(Key("sound_id"), 1);
        set.SetInt(Key("max_size"), 8);
        return Write("crowds.bin", root);
    }

    // Selections: 0 {gui}, 1 {sfx, music, "nothing"}, a third with uid 5.
    std::string WriteRoot(bool withVoiceOver)
    {
        // The lower files are written first, because the file above them refers to each by its
        // path and needs that path when it is filled in.
        CPropertyContainer sfx;
        sfx.CreateChild(Key("smod_settings"))
            .CreateChild(Key("sub_modules"))
            .SetString(Key("crowds"), WriteCrowds().c_str());
        const std::string sfxPath = Write("sfx.bin", sfx);
        CPropertyContainer gui;
        gui.CreateChild(Key("sound_module_settings")).CreateChild(Key("preloaded_soundbanks")).SetInt(Key("a"), 8);
        const std::string guiPath = Write("gui.bin", gui);

        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("smod_settings"));
        CPropertyContainer& groups = settings.CreateChild(Key("sub_modules"));
        groups.SetString(Key("sfx"), sfxPath.c_str());
        groups.SetString(Key("gui"), guiPath.c_str());
        // The file named here is not written, which gives the root a group that is named but
        // cannot be loaded.
        if (withVoiceOver)
            groups.SetString(Key("voice_over"), (m_folder / "missing.bin").c_str());
        CPropertyContainer& selections = settings.CreateChild(Key("module_selections"));
        selections.SetInt(Key("use_selective_loading"), 1);
        CPropertyContainer& first = selections.CreateChild(Key("start"));
        first.SetInt(Key("uid"), 0);
        first.CreateChild(Key("modules")).SetString(Key("a"), "gui");
        CPropertyContainer& second = selections.CreateChild(Key("game"));
        second.SetInt(Key("uid"), 1);
        CPropertyContainer& modules = second.CreateChild(Key("modules"));
        modules.SetString(Key("a"), "sfx");
        modules.SetString(Key("b"), "music");
        modules.SetString(Key("c"), "nothing");
        selections.CreateChild(Key("beyond")).SetInt(Key("uid"), 5);
        return Write("root.bin", root);
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    // Declared last and so destroyed first, while the folder and the diagnostics still exist.
    CScriptedSoundSystem m_system;
};

TEST_F(SoundModuleFiles, TheRootBuildsItsGroupsAndLoadsSelectionZeroThenOneAtTheLoadState)
{
    CPropertyContainer project;
    project.CreateChild(Key("kolvenard_sound_project"));
    const std::string projectPath = Write("project.bin", project);
    CPropertyContainer settings;
    settings.SetString(Key("core_initfile"), projectPath.c_str());
    settings.SetString(Key("smod_initfile"), WriteRoot(true).c_str());
    CSoundSystemCore::GetInstance();
    // Added before the system is initialised, so the bank is already there when the modules built
    // from the files refer to it.
    CScriptedBank& bank = ScriptedCore().AddBank(7);

    ASSERT_TRUE(m_system->InitializeSystem(&settings));
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_RUNNING);
    CSMod_Root* root = CSMod_Root::GetInstance();
    ASSERT_NE(dynamic_cast<CSMod_SFX*>(root->GetChild(CSMod_Root::E_GROUP_SFX)), nullptr);
    EXPECT_EQ(root->GetChild(CSMod_Root::E_GROUP_VOICE_OVER), nullptr) << "its file is missing";
    EXPECT_EQ(root->GetChild(CSMod_Root::E_GROUP_MUSIC), nullptr) << "not named";
    EXPECT_NE(dynamic_cast<CSMod_GUI*>(root->GetChild(CSMod_Root::E_GROUP_GUI)), nullptr);
    const auto* crowds =
        dynamic_cast<CSMod_Crowds*>(root->GetChild(CSMod_Root::E_GROUP_SFX)->GetChild(CSMod_SFX::E_CROWDS));
    ASSERT_NE(crowds, nullptr);
    EXPECT_EQ(crowds->GetName(), "Crowds");
    EXPECT_TRUE(root->UsesSelectiveLoading());
    // The place in the outer list is the uid, and the numbers inside are group slots. Selection 0
    // holds gui as 3; selection 1 holds sfx and music as 0 and 2, although no music module was
    // built, and the unknown name is dropped. With three selections, uid 5 lies outside 0 to 2, so
    // the third entry stays empty and a message is logged.
    EXPECT_EQ(root->GetModuleSelections(), (std::vector<std::vector<int32_t>>{{3}, {0, 2}, {}}));
    EXPECT_TRUE(m_diagnostics.Saw("module selection uid 5"));

    // Bank 7 is used by the crowds, which belong to selection 1 through the sfx group, so it is
    // not asked for until that selection is queued.
    EXPECT_TRUE(bank.loads.empty()) << "only the GUI loads at start-up";
    root->QueueModuleSelection();
    m_system->Update(0.1f);
    ASSERT_EQ(bank.loads.size(), 1u);
    EXPECT_EQ(bank.loads[0].mode, E_LOAD_SAMPLES);
    EXPECT_EQ(bank.loads[0].kind, 1);
    EXPECT_EQ(bank.refCount, 1);
    m_system->Update(0.1f);
    EXPECT_EQ(bank.loads.size(), 1u) << "the queue was emptied";
    EXPECT_TRUE(PauseMusicGroup() == false && PauseSfxGroup());
    ResumeSfxGroup();
}

TEST_F(SoundModuleFiles, InputsReachTheSfxModulesAndBadRootFilesAreRefused)
{
    CSMod_Root* root = CSMod_Root::GetInstance();
    root->SetInputValue(1, 0.5f); // no sfx group: nothing happens
    CPropertyContainer ambience;
    CPropertyContainer& set = ambience.CreateChild(Key("sound_module_settings"))
                                  .CreateChild(Key("zones"))
                                  .CreateChild(Key("sound_sets"))
                                  .CreateChild(0u);
    set.SetString(Key("name"), "meadow");
    set.SetInt(Key("sound_bank_id"), 7);
    CPropertyContainer sfx;
    sfx.CreateChild(Key("smod_settings"))
        .CreateChild(Key("sub_modules"))
        .SetString(Key("environment"), Write("environment.bin", ambience).c_str());
    CPropertyContainer rootFile;
    rootFile.CreateChild(Key("smod_settings"))
        .CreateChild(Key("sub_modules"))
        .SetString(Key("sfx"), Write("sfx.bin", sfx).c_str());
    // The root is initialised directly here, without InitializeSystem. A file that has no
    // module_selections leaves selective loading off.
    ASSERT_TRUE(root->Initialize(Write("root.bin", rootFile)));
    EXPECT_FALSE(root->UsesSelectiveLoading());
    auto* environment =
        dynamic_cast<CSMod_Environment*>(root->GetChild(0)->GetChild(CSMod_SFX::E_ENVIRONMENT));
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(GetEnvironmentSoundModule(), environment) << "the game finds it as the group's first module";
    root->SetInputValue(1, 0.5f);
    root->SetInputValue(2, 0.25f);
    EXPECT_EQ(environment->GetInputValue(1), 0.5f);
    EXPECT_EQ(environment->GetInputValue(2), 0.0f) << "the group passes only inputs 0 and 1";

    CPropertyContainer noSettings;
    noSettings.CreateChild(Key("other"));
    EXPECT_FALSE(root->Initialize(Write("none.bin", noSettings)));
    EXPECT_FALSE(root->Initialize(m_folder / "missing.bin"));
    EXPECT_FALSE(root->Initialize(""));
    // Slot 0 held the sfx group after the first Initialize. It is empty after the failed calls, so
    // a refused file does not leave the earlier tree in place.
    EXPECT_EQ(root->GetChild(0), nullptr) << "initialising empties the slots first";
}
} // namespace
