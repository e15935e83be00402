/*
 * Writes small binary project files into a temporary folder, loads them into a fresh sound core
 * and checks what the core makes of them: its media path, flags, log mask and mixer tree. Files
 * that cannot be used must leave the core waiting, and bad mixer rows must cost only themselves or
 * their link. The core is a singleton, so a test that loads several projects deletes it between
 * rounds. The last tests need no project: they call the free helper functions for banks, the
 * listener and instances against scripted objects and read back what those objects recorded.
 */
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace NSoundTest;

std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Members are destroyed in reverse order, so the scripted system goes first, while the diagnostics
// and the folder still exist.
class SoundCoreProject : public ::testing::Test
{
protected:
    // Writes folder/data/sound/project with the project root filled by fill.
    template <class TFill> std::string Write(TFill fill)
    {
        // The file holds one child under an unnamed root, and fill receives that child, so tests
        // set project keys directly. A second call in the same test overwrites the file, as the
        // path is fixed.
        CPropertyContainer root;
        fill(root.CreateChild(Key("kolvenard_sound_project")));
        const std::string path = m_folder / "data/sound/project";
        // EXPECT is used because the fatal ASSERT form needs a function returning void. A failed
        // write is therefore reported and the path still returned.
        EXPECT_TRUE(WriteProject(path, root));
        return path;
    }
    std::string Folder() const { return Backslashed(m_folder / "data/sound/"); }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
};

TEST_F(SoundCoreProject, MediaPathIsUnderTheProjectFolderWithBackslashes)
{
    // The expected text is what follows the project folder: lower case, backslashes, and exactly
    // one separator at the end whether or not the key had one. Without the key, nothing is added
    // to the folder.
    const struct
    {
        const char* mediaPath; // null: absent
        const char* expected;
    } cases[] = {
        {"Sounds", "sounds\\"}, {nullptr, ""},
        {"Music\\", "music\\"}, {"Streams/Forest", "streams\\forest\\"},
        {"banks/", "banks\\"},
    };
    for (const auto& c : cases)
    {
        const std::string path = Write([&c](CPropertyContainer& project) {
            if (c.mediaPath)
                project.SetString(Key("media_path"), c.mediaPath);
        });
        // GetInstance makes a new core after the deletion, so a path left from the round before
        // cannot satisfy the check.
        CSoundSystemCore::DeleteInstance();
        CSoundSystemCore& core = *CSoundSystemCore::GetInstance();
        EXPECT_EQ(core.LoadProject(path), 2);
        EXPECT_EQ(core.GetMediaPath(), Folder() + c.expected) << (c.mediaPath ? c.mediaPath : "(absent)");
    }
}

TEST_F(SoundCoreProject, ReadsFlagsAndLogMaskAndSetsTheCallbackLast)
{
    // Flags count as set for nonzero values, not just 1: print_info is 5 and its bit still appears
    // in the mask, while print_warnings is present as 0 and leaves its bit clear.
    const std::string path = Write([](CPropertyContainer& project) {
        project.SetInt(Key("show_system_stats"), 1);
        project.SetInt(Key("print_errors"), 1);
        project.SetInt(Key("print_warnings"), 0);
        project.SetInt(Key("print_info"), 5);
    });
    CSoundSystemCore& core = *CSoundSystemCore::GetInstance();
    // The callback is null until LoadProject installs it, so the same check after the load shows
    // that the load did it.
    EXPECT_EQ(core.GetStateCallback(), nullptr);
    EXPECT_EQ(core.LoadProject(path), 2);
    EXPECT_TRUE(core.GetShowSystemStats());
    EXPECT_EQ(CSoundSystemCore::GetLogMask(), 0xff00u | E_LOG_ERROR | E_LOG_INFO);
    EXPECT_EQ(core.GetStateCallback(), &CSoundSystem::OnCoreStateChanged);
    // The project has no key for either of these values, so they show what the core uses by
    // default.
    EXPECT_EQ(core.GetSpeakerSetup(), 1);
    EXPECT_EQ(core.GetVelocityScale(), 1.0f);
}

TEST_F(SoundCoreProject, AProjectThatCannotBeReadLeavesTheCoreInitialising)
{
    // This is a well-formed property file whose only child has the wrong name. Write cannot
    // produce it, since it creates the expected child itself.
    CPropertyContainer wrongRoot;
    wrongRoot.CreateChild(Key("some_other_project")).SetString(Key("media_path"), "x");
    const std::string wrong = m_folder / "wrong";
    ASSERT_TRUE(WriteProject(wrong, wrongRoot));
    const std::string truncated = m_folder.Write("truncated", "\x01\x02");
    // Four ways to fail: an empty path, a file that does not exist, a readable file with the wrong
    // root, and one that ends after two bytes.
    for (const std::string& path : {std::string(), m_folder / "missing", wrong, truncated})
    {
        CSoundSystemCore::DeleteInstance();
        CSoundSystemCore& core = *CSoundSystemCore::GetInstance();
        EXPECT_EQ(core.LoadProject(path), 1) << path;
        EXPECT_EQ(core.GetState(), 1);
        EXPECT_TRUE(core.GetMixers().empty());
        // The callback is installed even when the load fails, so the system can still hear of
        // later state changes.
        EXPECT_EQ(core.GetStateCallback(), &CSoundSystem::OnCoreStateChanged);
    }
    // Messages pile up over the four rounds, so these checks show that both texts appeared, but
    // not for which path.
    EXPECT_TRUE(m_diagnostics.Saw("cannot read the sound project"));
    EXPECT_TRUE(m_diagnostics.Saw("holds no \"kolvenard_sound_project\""));
}

TEST_F(SoundCoreProject, MixersAreLinkedWhateverTheOrderAndBadEntriesAreSkipped)
{
    // AddMixers leaves out a key whose value is -2, so the fourth row has no uid at all, while the
    // third really stores -1. Both are dropped, and four of the six rows become mixers.
    const std::string path = Write([](CPropertyContainer& project) {
        AddMixers(project, {{4, 0, "music"}, // before its parent
                            {0, -2, "master"},
                            {-1, 0},         // no valid uid
                            {-2, 0},         // no uid at all
                            {5, 99, "lost"}, // unknown parent
                            {4, -2, "second"}});
    });
    CSoundSystemCore& core = *CSoundSystemCore::GetInstance();
    core.LoadProject(path);

    const std::vector<SMixerEntry>& mixers = core.GetMixers();
    ASSERT_EQ(mixers.size(), 4u);
    // The list keeps the file order with the dropped rows closed up: music, master, lost, second.
    // The duplicate of uid 4 is therefore at index 3.
    EXPECT_EQ(mixers[0].name, "music");
    EXPECT_EQ(mixers[3].name, "second") << "a duplicate uid makes a second mixer";
    std::shared_ptr<IMixer> music;
    core.GetMixer(4, music);
    EXPECT_EQ(music, mixers[0].mixer) << "lookups find the first";
    EXPECT_EQ(core.GetMixer(4), mixers[0].mixer.get());
    EXPECT_EQ(core.GetMixer(7), nullptr);

    // Halving mixer 0 must show in mixer 4: 1.0 * 0.5 = 0.5. This proves the link although the
    // child's row came before its parent's, so linking cannot depend on the parent having been
    // read already.
    core.GetMixer(0)->SetVolume(0.5f);
    EXPECT_EQ(music->GetGain(true), 0.5f);
    // An unknown parent costs the mixer only its link. It stays in the list and keeps its own gain
    // of 1.0.
    EXPECT_EQ(core.GetMixer(5)->GetGain(true), 1.0f) << "no parent";
    // GetChild returns a weak pointer, and an expired one would mean that the parent does not know
    // this child.
    EXPECT_FALSE(core.GetMixer(0)->GetChild(4).expired());
    EXPECT_TRUE(m_diagnostics.Saw("without a valid \"uid\""));
    EXPECT_TRUE(m_diagnostics.Saw("unknown parent 99"));
    EXPECT_TRUE(m_diagnostics.Saw("listed twice"));
}

TEST_F(SoundCoreProject, ALinkThatClosesACycleIsSkipped)
{
    const std::string path = Write([](CPropertyContainer& project) {
        // Links are made in row order: 1 goes under 2, then 2 under 3. Putting 3 under 1 would
        // close the ring, so that link is left out and 3 stays on top. Row 4 names itself as
        // parent, the shortest possible cycle.
        AddMixers(project, {{1, 2}, {2, 3}, {3, 1}, {4, 4}});
    });
    CSoundSystemCore& core = *CSoundSystemCore::GetInstance();
    core.LoadProject(path);

    ASSERT_EQ(core.GetMixers().size(), 4u);
    const std::vector<std::string> lines = m_diagnostics.Lines();
    // Exactly two lines must mention a cycle, which also shows that the first two links were
    // accepted.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("cycle") != std::string::npos; }),
              2)
        << m_diagnostics.Text();
    EXPECT_TRUE(m_diagnostics.Saw("mixer 3 under 1 would close a cycle"));
    EXPECT_TRUE(m_diagnostics.Saw("mixer 4 under 4 would close a cycle"));
    // The chain that remains is 3, 2, 1 from the top, so the volume passes through two links: 0.5
    // * 1.0 * 1.0 = 0.5.
    core.GetMixer(3)->SetVolume(0.5f);
    EXPECT_EQ(core.GetMixer(1)->GetGain(false), 0.5f);
    core.GetMixer(4)->SetMuted(true); // ends: 4 is not its own child
    core.UpdateMixers(0.1f);
}

TEST_F(SoundCoreProject, LogLinesNeedACategoryAndALevelOfTheMask)
{
    CSoundSystemCore::LogMessage(E_LOG_MIXER | E_LOG_ERROR, "nothing %d", 1);
    EXPECT_TRUE(m_diagnostics.Lines().empty());

    const std::string path =
        Write([](CPropertyContainer& project) { project.SetInt(Key("print_errors"), 1); });
    CSoundSystemCore::GetInstance()->LoadProject(path);
    // Drops whatever the load itself logged, so that the comparison below sees only the four
    // messages sent here.
    m_diagnostics.Clear();
    // Only errors were switched on, so the warning is dropped, and so is the error without a
    // category. The last message passes because one of its level bits is in the mask, but with
    // several bits set its level name comes out empty.
    CSoundSystemCore::LogMessage(E_LOG_MIXER | E_LOG_ERROR, "mixer %d", 3);
    CSoundSystemCore::LogMessage(E_LOG_MIXER | E_LOG_WARNING, "not shown");
    CSoundSystemCore::LogMessage(E_LOG_ERROR, "no category");
    CSoundSystemCore::LogMessage(0x80 | E_LOG_SYSTEM | E_LOG_ERROR | E_LOG_WARNING, "%s", "odd");
    EXPECT_EQ(m_diagnostics.Lines(),
              (std::vector<std::string>{"SOUND:MIXER:ERROR: mixer 3\n", "SOUND:SYSTEM:: odd\n"}));

    m_diagnostics.Clear();
    const std::string longText(3000, 'x');
    CSoundSystemCore::LogMessage(E_LOG_SOUND | E_LOG_ERROR, "%s", longText.c_str());
    ASSERT_EQ(m_diagnostics.Lines().size(), 1u);
    // The limit holds for the whole line, prefix included: 1023 characters and a terminating null
    // make 1024.
    EXPECT_EQ(m_diagnostics.Lines()[0].size(), 1023u) << "cut to the line buffer";
}

// --- helpers --------------------------------------------------------------------

class CPlacedInstance final : public ISoundInstance, public ISound3DInterface
{
public:
    // Public so that a test can read what a helper wrote. The setters store their argument
    // unchanged, and most other overrides are empty or return neutral values.
    CVector3f position;
    CVector3f velocity;

    void SetMixer(const std::shared_ptr<IMixer>&) override {}
    void DetachFromMixer() override {}
    void SetIgnoreMixerModulation(bool) override {}
    void SetMixerGains(float, float) override {}
    void Clone(std::shared_ptr<ISoundInstance>&) override {}
    float GetParameterValue(int32_t) const override { return 0.0f; }
    void SetParameterValue(int32_t, float) override {}
    void KeyOff(int32_t) override {}
    int32_t GetParameterIndex(const std::string&) const override { return -1; }
    std::string GetParameterName(int32_t) const override { return {}; }
    int32_t GetNumParameters() const override { return 0; }
    void GetParameterRange(int32_t, float&, float&) const override {}
    bool Start() override { return false; }
    bool Stop(bool) override { return true; }
    bool IsPlaying() const override { return false; }
    bool SetPaused(bool) override { return false; }
    bool IsPaused() const override { return false; }
    void AddPlayCondition(const SSoundCondition&) override {}
    void ClearPlayConditions() override {}
    std::weak_ptr<ISound2DInterface> Get2DInterface() override { return {}; }
    ISound2DInterface* Get2DInterfacePointer() override { return nullptr; }
    std::weak_ptr<ISound3DInterface> Get3DInterface() override { return {}; }
    // The way to the 3D side is this raw pointer. The weak getters return empty pointers, so a
    // helper relying on those would leave position and velocity untouched.
    ISound3DInterface* Get3DInterfacePointer() override { return this; }
    std::weak_ptr<ISound> GetSound() override { return {}; }
    void SetUserData(void*) override {}
    void GetUserData(void*& out) const override { out = nullptr; }
    void SetSyncPointCallback(SoundSyncPointCallback, void*) override {}
    void Reset() override {}
    void Update(float) override {}
    std::weak_ptr<ISound3DInterface> Get3DInterfaceWeak() override { return {}; }

    float GetScale() const override { return 1.0f; }
    void SetScale(float) override {}
    CVector3f GetPosition() const override { return position; }
    CVector3f GetVelocity() const override { return velocity; }
    CVector3f GetVector() const override { return {}; }
    void SetPosition(const CVector3f& p) override { position = p; }
    void SetVelocity(const CVector3f& v) override { velocity = v; }
    void SetVector(const CVector3f&) override {}
    float GetDirectOcclusion() const override { return 0.0f; }
    float GetReverbOcclusion() const override { return 0.0f; }
    void SetDirectOcclusion(float) override {}
    void SetReverbOcclusion(float) override {}
};

class SoundHelpers : public ::testing::Test
{
protected:
    CScriptedSoundSystem m_system;
};

TEST_F(SoundHelpers, ABankLoadedTwiceUnloadsOnTheSecondUnload)
{
    CScriptedBank& bank = ScriptedCore().AddBank(12);
    // Loads are counted for each bank. The first unload below only lowers the count and still
    // reports the bank as loaded. The second one reaches the bank and is recorded in unloads.
    EXPECT_EQ(LoadSoundBank(E_LOAD_ALL, 12), E_STATE_ALL_LOADED);
    EXPECT_EQ(LoadSoundBank(E_LOAD_ALL, 12), E_STATE_ALL_LOADED);
    EXPECT_EQ(bank.loads.back().kind, 1) << "through the streamer";
    EXPECT_EQ(UnloadSoundBank(12), E_STATE_ALL_LOADED);
    EXPECT_TRUE(bank.unloads.empty());
    EXPECT_EQ(UnloadSoundBank(12), E_STATE_UNLOADED);
    EXPECT_EQ(bank.unloads, std::vector<int32_t>{E_LOAD_ALL});

    // No bank 13 was added, so loading and unloading it both answer 0.
    EXPECT_EQ(LoadSoundBank(E_LOAD_ALL, 13), 0);
    EXPECT_EQ(UnloadSoundBank(13), 0);
    const std::shared_ptr<ISoundBank> held = ScriptedCore().banks[12];
    EXPECT_EQ(LoadSoundBankStreams(held), E_STATE_STREAMS_LOADED);
    EXPECT_EQ(bank.loads.back().kind, 0) << "streams load at once";
    EXPECT_EQ(RequestSoundBankLoad(held), E_STATE_ALL_LOADED);
    // The two unloads brought the count to 0, the stream load raised it to 1, and the request
    // added nothing.
    EXPECT_EQ(bank.refCount, 1) << "a request takes no reference";

    // The pointer starts out non-null, so the check shows that a failed creation clears it.
    std::shared_ptr<ISoundInstance> instance = std::make_shared<CPlacedInstance>();
    CreateSoundFromBank(instance, 12, 1, nullptr);
    EXPECT_EQ(instance, nullptr) << "the bank has no such sound";
}

TEST_F(SoundHelpers, InstancesAndPointsFollowTheListener)
{
    auto instance = std::make_shared<CPlacedInstance>();
    CVector3f out;
    EXPECT_FALSE(GetListenerPosition(out));
    EXPECT_FALSE(GetListenerPointAhead(out, nullptr));
    EXPECT_FALSE(GetListenerVelocity(out));
    // The point lies 5 units from the origin, so the answer 0 shows that the origin does not stand
    // in for a missing listener.
    EXPECT_EQ(GetDistanceToListener({3.0f, 4.0f, 0.0f}), 0.0f);
    PlaceSoundInstanceAtListener(instance);
    EXPECT_EQ(instance->position, CVector3f());

    CScriptedListener& listener = ScriptedCore().AddListener();
    listener.position = {1.0f, 2.0f, 3.0f};
    listener.velocity = {0.0f, 0.0f, 4.0f};
    PlaceSoundInstanceAtListener(instance);
    EXPECT_EQ(instance->position, listener.position);
    EXPECT_EQ(instance->velocity, listener.velocity);
    EXPECT_TRUE(GetListenerPointAhead(out, nullptr));
    EXPECT_EQ(out, listener.position);
    const float distance = 2.0f;
    // The point moves 2 units along z, from 3 to 5. The listener's speed of 4 has no part in the
    // result, and a null distance gave its bare position.
    EXPECT_TRUE(GetListenerPointAhead(out, &distance));
    EXPECT_EQ(out, CVector3f(1.0f, 2.0f, 5.0f));
    // The offset from the listener is (3, 4, 0), which has length 5.
    EXPECT_FLOAT_EQ(GetDistanceToListener({4.0f, 6.0f, 3.0f}), 5.0f);

    const CVector3f velocity{0.3f, -1.0f, 7.0f};
    SetSoundInstanceVelocity(instance, velocity, 1.0f);
    EXPECT_EQ(instance->velocity, velocity);
    // The scaled velocity replaces the stored one and is not added to it: x becomes 0.3 * 0.5 =
    // 0.15, not 0.45.
    SetSoundInstanceVelocity(instance, velocity, 0.5f);
    EXPECT_EQ(instance->velocity, CVector3f(0.15f, -0.5f, 3.5f));
    // Both helpers must accept a null instance. There is nothing to compare, as returning normally
    // is the whole test.
    SetSoundInstancePosition(nullptr, velocity);
    SetSoundInstanceVelocity(nullptr, velocity, 2.0f);
}
} // namespace
