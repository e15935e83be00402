/*
 * Drives the sound system through its life: waiting for the core, running once the core reports 2,
 * and torn down on a report of 0 or when the system is destroyed. A scripted core chooses when
 * each report arrives, either during initialisation or from inside its own update, and counts its
 * updates and destructions. The core and the module root are singletons that GetInstance creates
 * on demand, so the tests ask HasInstance when they need to know whether one exists. Other tests
 * cover the default core, the pause count of the module root and the fading of music for the
 * attract movie.
 */
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "GameSystem/Certification/AttractMode.h"
#include "SoundLibrary/AttractModeSound.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace NSoundTest;

class SoundSystemStates : public ::testing::Test
{
protected:
    // The system's settings node naming the project and module files.
    CPropertyContainer Settings(bool withModules = true)
    {
        // Both files carry just the root child that is looked for. The module file's child is
        // empty, so it is valid but names no modules.
        CPropertyContainer project;
        project.CreateChild(Key("kolvenard_sound_project")).SetString(Key("media_path"), "sound");
        const std::string projectPath = m_folder / "sound.bin";
        EXPECT_TRUE(WriteProject(projectPath, project));
        CPropertyContainer modules;
        modules.CreateChild(Key("smod_settings"));
        const std::string modulesPath = m_folder / "smod.bin";
        EXPECT_TRUE(WriteProject(modulesPath, modules));

        CPropertyContainer settings;
        settings.SetString(Key("core_initfile"), projectPath.c_str());
        if (withModules)
            settings.SetString(Key("smod_initfile"), modulesPath.c_str());
        // The container holds paths into m_folder, so it is useful only while the fixture lives.
        return settings;
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
};

TEST_F(SoundSystemStates, WithoutAProjectTheSystemWaitsForTheCoreForGood)
{
    CPropertyContainer noFile;
    CPropertyContainer missingFile;
    missingFile.SetString(Key("core_initfile"), (m_folder / "missing.bin").c_str());
    // The same system is initialised twice. Both times the call returns true although no project
    // was loaded, so the result does not tell whether the core is ready; the state does.
    for (const CPropertyContainer* settings : {&noFile, &missingFile})
    {
        EXPECT_TRUE(m_system->InitializeSystem(settings));
        EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_CORE_LOADING);
        m_system->Update(0.1f);
        EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_CORE_LOADING);
    }
    EXPECT_EQ(Script().updates, 2) << "the core is updated all the same";
    EXPECT_FALSE(PauseMusicGroup());
    EXPECT_EQ(CSMod_Root::GetInstance()->GetChild(CSMod_Root::E_GROUP_MUSIC), nullptr);
}

TEST_F(SoundSystemStates, ACoreReadyAtOnceLoadsTheModulesAndASecondReportChangesNothing)
{
    const CPropertyContainer settings = Settings();
    EXPECT_TRUE(m_system->InitializeSystem(&settings));
    EXPECT_TRUE(m_system->IsInitialized());
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_RUNNING);
    EXPECT_EQ(ScriptedCore().GetState(), 2);

    CSMod_Root* root = CSMod_Root::GetInstance();
    // A repeated report of 2 must not load the modules again, which the unchanged root pointer
    // shows. A report of 1 while running does not take the system back to waiting either.
    CSoundSystem::OnCoreStateChanged(2);
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_RUNNING);
    EXPECT_EQ(CSMod_Root::GetInstance(), root);
    CSoundSystem::OnCoreStateChanged(1);
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_RUNNING);
    EXPECT_FALSE(PauseMusicGroup()) << "no group module exists yet";
}

TEST_F(SoundSystemStates, ACoreReadyLaterLoadsTheModulesFromItsUpdate)
{
    // With 1 as its answer the core is not ready after initialisation, and a plain update does not
    // change that. It takes the report set below, which the core delivers from its next update.
    Script().initializeAnswer = 1;
    const CPropertyContainer settings = Settings(false);
    EXPECT_TRUE(m_system->InitializeSystem(&settings));
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_CORE_LOADING);
    m_system->Update(0.1f);
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_CORE_LOADING);

    ScriptedCore().pendingReport = 2;
    m_system->Update(0.1f);
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_RUNNING)
        << "without module settings, an empty root";
    EXPECT_EQ(ScriptedCore().GetState(), 2);
}

TEST_F(SoundSystemStates, AReportOfZeroDeletesRootAndCoreAndStopsTheUpdates)
{
    const CPropertyContainer settings = Settings();
    m_system->InitializeSystem(&settings);
    // The pause marks this root. If the old root survived the report, the last check of this test
    // would find it still paused.
    CSMod_Root::GetInstance()->Pause(true);
    m_system->Update(0.1f);
    const int updates = Script().updates;

    ScriptedCore().pendingReport = 0; // from inside the core's own update
    m_system->Update(0.1f);
    // A plain update counts once, as the first test shows, so the extra count belongs to the
    // update that carries the report. The core must outlive its own callback, and the system may
    // delete it only afterwards.
    EXPECT_EQ(Script().updates, updates + 2) << "the core finished its update";
    EXPECT_EQ(Script().destroyed, 1);
    EXPECT_FALSE(CSoundSystemCore::HasInstance());
    EXPECT_FALSE(CSMod_Root::HasInstance());
    EXPECT_EQ(m_system->GetState(), CSoundSystem::E_STATE_NONE);
    EXPECT_FALSE(m_system->IsInitialized());

    m_system->Update(0.1f);
    EXPECT_FALSE(CSoundSystemCore::HasInstance()) << "later updates make nothing";
    EXPECT_FALSE(CSMod_Root::GetInstance()->IsPaused()) << "a fresh root";
}

TEST_F(SoundSystemStates, DestroyingTheSystemDeletesRootAndCore)
{
    const CPropertyContainer settings = Settings();
    m_system->InitializeSystem(&settings);
    // The dot reaches the scripted holder, while the arrow used elsewhere reaches the sound system
    // inside it.
    m_system.Destroy();
    EXPECT_EQ(CSoundSystem::GetInstance(), nullptr);
    EXPECT_FALSE(CSoundSystemCore::HasInstance());
    EXPECT_FALSE(CSMod_Root::HasInstance());
    EXPECT_EQ(Script().destroyed, 1);
    // The helper has to look for the system first. Asking for the root directly would create one,
    // which the next line would notice.
    EXPECT_FALSE(PauseSfxGroup());
    EXPECT_FALSE(CSMod_Root::HasInstance()) << "without a system the groups are not reached";
}

TEST(SoundSystemCoreFactory, WithoutAFactoryTheDefaultCoreWaitsWithPlainMixers)
{
    NTest::CTempFolder folder;
    CPropertyContainer root;
    AddMixers(root.CreateChild(Key("kolvenard_sound_project")), {{0, -2}, {1, 0}});
    const std::string path = folder / "project.bin";
    ASSERT_TRUE(WriteProject(path, root));

    // This test has no scripted holder, so it registers a local system as the instance and gets
    // the core that is made when nobody supplies a factory.
    CSoundSystem system;
    CSoundSystem::SetInstance(&system);
    CPropertyContainer settings;
    settings.SetString(Key("core_initfile"), path.c_str());
    EXPECT_TRUE(system.InitializeSystem(&settings));
    EXPECT_EQ(system.GetState(), CSoundSystem::E_STATE_CORE_LOADING);
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    EXPECT_NE(dynamic_cast<CDefaultSoundSystemCore*>(core), nullptr);
    ASSERT_NE(dynamic_cast<CMixer*>(core->GetMixer(1)), nullptr);
    // Mixers work while the core is still waiting: the child's gain is 1.0 * 0.5 = 0.5.
    core->GetMixer(0)->SetVolume(0.5f);
    EXPECT_EQ(core->GetMixer(1)->GetGain(true), 0.5f);
    system.Update(0.1f);
    EXPECT_EQ(system.GetState(), CSoundSystem::E_STATE_CORE_LOADING);
}

TEST(SoundModules, PausingIsCountedAndReachesTheWholeTree)
{
    CSMod_Root* root = CSMod_Root::GetInstance();
    EXPECT_EQ(root->GetName(), "Root");
    EXPECT_FALSE(root->IsEnabled());
    EXPECT_EQ(root->GetChildCount(), 4u);
    // The root keeps a count and reads as paused whenever it is not zero. It goes 1, 2, 1, 0 and
    // then -1, so an unmatched resume also reads as paused.
    root->Pause(true);
    root->Pause(true);
    root->Pause(false);
    EXPECT_TRUE(root->IsPaused()) << "two pauses need two resumes";
    root->Pause(false);
    EXPECT_FALSE(root->IsPaused());
    root->Pause(false);
    EXPECT_TRUE(root->IsPaused()) << "a resume without its pause reads as paused";
    root->SetEnabled(true);
    EXPECT_TRUE(root->IsEnabled());
    root->QueueModuleSelection();
    root->UpdateTree(0.1f); // a selection that names nothing loads nothing
    // No fixture cleans up here, and the root would otherwise carry its count of -1 into later
    // tests.
    CSMod_Root::DeleteInstance();
}
} // namespace

namespace
{
TEST_F(SoundSystemStates, TheAttractMovieFadesMixerZeroAndPausesTheRoot)
{
    CPropertyContainer project;
    AddMixers(project.CreateChild(Key("kolvenard_sound_project")), {{0, -2}, {1, 0}});
    const std::string path = m_folder / "project.bin";
    ASSERT_TRUE(WriteProject(path, project));
    CPropertyContainer settings;
    settings.SetString(Key("core_initfile"), path.c_str());
    m_system->InitializeSystem(&settings);

    EXPECT_TRUE(CAttractModeSound::HasSoundSystem());
    CAttractModeSound::PauseRootSound(true);
    EXPECT_TRUE(CSMod_Root::GetInstance()->IsPaused());
    CAttractModeSound::PauseRootSound(false);
    EXPECT_FALSE(CSMod_Root::GetInstance()->IsPaused());

    IMixer& music = *ScriptedCore().GetMixer(1);
    std::shared_ptr<IMusicTrack> track = CAttractModeSound::GetCurrentMusicTrack();
    // The track acts on mixer 0, and mixer 1 below it shows the effect: 1.0 - 0.75 = 0.25.
    // GetGain(false) includes this fade, while GetGain(true) leaves it out and stays at 1.0.
    track->SetVolume(1.0f - 0.75f);
    EXPECT_EQ(music.GetGain(false), 0.25f);
    EXPECT_EQ(music.GetGain(true), 1.0f);
    // Letting go of the track ends the fade, but the gain is read only after the next update,
    // which is where the system puts it back.
    track.reset();
    m_system->Update(0.1f);
    EXPECT_EQ(music.GetGain(false), 1.0f) << "the fade ends with its track";

    m_system.Destroy();
    EXPECT_FALSE(CAttractModeSound::HasSoundSystem());
    // Without a system the call still returns a usable track, and setting its volume must not
    // bring a core into being.
    CAttractModeSound::GetCurrentMusicTrack()->SetVolume(0.0f);
    EXPECT_FALSE(CSoundSystemCore::HasInstance());
}
} // namespace
