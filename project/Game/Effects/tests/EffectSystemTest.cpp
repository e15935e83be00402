/*
 * Takes the effect system from its settings file to the end of the effects it plays. The fixture
 * writes property files into a temporary folder, and InitializeSystem turns the listed files into
 * descriptions found by uid. PlayEffect only queues a request; PlayEffects starts what is queued,
 * and Update advances the running effects and later drops the stopped ones from the owned list.
 * Effects from GetEffect belong to the caller instead and are merely tracked. The playing count is
 * static and shared by all systems, so it is compared with its value from before the test.
 */
#include "Game/Effects/EffectSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "EffectTestSupport.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/World/GameObject.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace NEffectTest;

namespace NEffectSystemTest
{
// Writes the tree in binary form to memory and hands the bytes on as a string. Building the string
// from a range keeps zero bytes, which a plain character pointer would cut off.
std::string EffectFileBytes(const CPropertyContainer& root)
{
    NTest::CMemoryWriteStream stream;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// This is the node passed to InitializeSystem. It only names the settings file; the entries
// themselves are in that file.
CPropertyContainer SettingsNode(const char* file)
{
    CPropertyContainer node;
    node.SetString(Key("settings_file"), file);
    return node;
}
} // namespace NEffectSystemTest

using namespace NEffectSystemTest;

// A data folder as the master root, a camera control manager for the
// one-shot shakes, and the effect system under test.
class EffectSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_paths.SetMasterRoot(m_folder / "");
        CPathManager::SetInstance(&m_paths);
        CCameraControlManager::SetInstance(&m_control);
    }
    void TearDown() override
    {
        // The global instances are put back to what they were before the test, so other tests do
        // not see pointers to members of this fixture.
        CCameraControlManager::SetInstance(m_oldControl);
        CPathManager::SetInstance(m_oldPaths);
        // The system is a member and outlives this function, so it has to be shut down by hand
        // before the count is compared; effects it still owns would otherwise be counted.
        m_system.ShutdownSystem();
        EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore);
    }

    // A settings file listing entries {uid, file name}.
    void WriteSettings(const std::vector<std::pair<int32_t, const char*>>& entries, int32_t maxPlaying = -1)
    {
        CPropertyContainer root;
        CPropertyContainer& system = root.CreateChild(Key("zvk_effect_system"));
        // A negative limit leaves the settings node out altogether, so the system sees no limit
        // key rather than a limit of -1.
        if (maxPlaying >= 0)
            system.CreateChild(Key("settings")).SetInt(Key("max_playing_effects"), maxPlaying);
        CPropertyContainer& effects = system.CreateChild(Key("effects"));
        int index = 0;
        for (const auto& [uid, name] : entries)
        {
            // The key is made from the position and not from the uid, so two entries with the same
            // uid remain separate nodes in the file.
            CPropertyContainer& entry = effects.CreateChild(Key("effect_" + std::to_string(index++)));
            entry.SetInt(Key("uid"), uid);
            entry.SetString(Key("filename"), name);
        }
        m_folder.Write("Settings/effects.bin", EffectFileBytes(root));
    }
    // The effect has one camera shake, component 0 with variation 0, and the default item selects
    // just that pair. The hold time serves as the mark by which a test can tell which file was
    // read.
    void WriteEffect(const std::string& file, float hold)
    {
        CPropertyContainer root;
        SetEffectSettings(root, hold, false);
        AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_CAMERA_SHAKE), 0);
        AddPairs(MatrixNode(root), "default_item", {"0:0"});
        m_folder.Write(file, EffectFileBytes(root));
    }
    // n one-shot effects of uid 1 started through the queue.
    void PlayAndStart(int n)
    {
        // All n requests are queued before any of them starts, so they are all judged against the
        // same number of playing effects. A failed ASSERT leaves only this helper: PlayEffects is
        // then skipped and the test body goes on.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(m_system.PlayEffect(1));
        m_system.PlayEffects();
    }

    NTest::CTempFolder m_folder;
    CPathManager m_paths;
    // Initialisers run before SetUp, so this still records the instance that was installed before
    // the fixture put in its own. The same goes for the old camera control manager and the playing
    // count.
    CPathManager* m_oldPaths = CPathManager::GetInstance();
    CCameraControlManager m_control;
    CCameraControlManager* m_oldControl = CCameraControlManager::GetInstance();
    uint32_t m_playingBefore = CEffectSystem::GetPlayingCount();
    CEffectSystem m_system;
};

// Only the text after the last dot is replaced, so "a.b.xml" keeps its "a.b". A name without a dot
// gets the ending added.
TEST(EffectSystemFileNameTest, TheEndingFromTheLastDotBecomesBin)
{
    EXPECT_EQ(CEffectSystem::BinaryFileName("Effects\\impact.xml"), "Effects\\impact.bin");
    EXPECT_EQ(CEffectSystem::BinaryFileName("Effects\\a.b.xml"), "Effects\\a.b.bin");
    EXPECT_EQ(CEffectSystem::BinaryFileName("Effects\\impact"), "Effects\\impact.bin");
}

TEST_F(EffectSystemTest, InitialisesFromTheSettingsAndSkipsBadEntries)
{
    NTest::CDiagnostics diagnostics;
    WriteEffect("Effects/first.bin", 0.5f);
    WriteEffect("Effects/second.bin", 2.0f);
    WriteEffect("Effects/plain.bin", 0.0f);
    m_folder.Write("Effects/broken.bin", "not a property file");
    // Of the seven entries only uids 1 and 2 survive. Uid 1 is listed twice, uid 2 has a name
    // without an ending, -3 is not a valid uid, 4 has no file name, 5 names a file that was not
    // written and 6 one with unusable content. A bad entry is reported and skipped without failing
    // the whole initialisation.
    WriteSettings({{1, "Effects\\first.xml"},
                   {2, "Effects\\plain"},
                   {1, "Effects\\second.xml"},
                   {-3, "Effects\\first.xml"},
                   {4, ""},
                   {5, "Effects\\missing.xml"},
                   {6, "Effects\\broken.xml"}},
                  2);
    // The guard is raised beforehand so that the check below can tell restoring it from merely
    // leaving it cleared.
    NLibrary::g_syncLoadLock = true;
    const CPropertyContainer settings = SettingsNode("Settings\\effects.bin");
    EXPECT_TRUE(m_system.InitializeSystem(&settings));
    // The guard is lifted for the reading and put back.
    EXPECT_TRUE(NLibrary::g_syncLoadLock);
    // The guard is global, so it is cleared again here to keep it from affecting the tests that
    // follow.
    NLibrary::g_syncLoadLock = false;
    EXPECT_TRUE(m_system.IsInitialized());
    EXPECT_EQ(diagnostics.CountContaining("-- Enabling CFile sync reading at LINE"), 1u);

    ASSERT_EQ(m_system.GetDescriptions().size(), 2u);
    // The later entry of a uid wins.
    EXPECT_FLOAT_EQ(m_system.FindDescription(1)->GetHold(), 2.0f);
    EXPECT_NE(m_system.FindDescription(2), nullptr);
    EXPECT_EQ(m_system.GetMaxPlayingEffects(), 2);
    EXPECT_EQ(diagnostics.CountContaining("without a uid"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("names no file"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("effect 5: cannot read"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("effect 6: \"Effects\\broken.bin\" holds no \"zvk_effect\""), 1u);

    m_system.ShutdownSystem();
    EXPECT_FALSE(m_system.IsInitialized());
    EXPECT_TRUE(m_system.GetDescriptions().empty());
}

TEST_F(EffectSystemTest, SettingsThatCannotBeReadLeaveAnEmptyUsableSystem)
{
    struct SCase
    {
        const char* name;
        const char* file;
        bool writeWithoutRoot;
    };
    for (const SCase& entry : {SCase{"no settings_file", nullptr, false}, SCase{"empty name", "", false},
                               SCase{"missing file", "Settings\\none.bin", false},
                               SCase{"no root", "Settings\\rootless.bin", true}})
    {
        // A well-formed property file with an empty root: it can be read, but has no effect system
        // node in it.
        if (entry.writeWithoutRoot)
            m_folder.Write("Settings/rootless.bin", EffectFileBytes(CPropertyContainer()));
        NLibrary::g_syncLoadLock = true;
        // Each case gets a fresh system, so nothing from an earlier case can influence the result.
        CEffectSystem system;
        // A null file name leaves the key out of the node, which is a different case from a key
        // with an empty value.
        const CPropertyContainer settings = entry.file ? SettingsNode(entry.file) : CPropertyContainer();
        EXPECT_FALSE(system.InitializeSystem(&settings)) << entry.name;
        EXPECT_TRUE(NLibrary::g_syncLoadLock) << entry.name;
        NLibrary::g_syncLoadLock = false;
        EXPECT_FALSE(system.IsInitialized()) << entry.name;
        // Asking a system that failed to initialise for an effect gives null, so callers have to
        // check the result.
        EXPECT_EQ(system.CreateEffect(0), nullptr) << entry.name;
    }
}

// A request is refused only when the number playing is already above the limit. With a limit of 2,
// a request made while two play still passes and makes three; the next one finds three and is
// refused.
TEST_F(EffectSystemTest, TheLimitLetsOneMoreThanItPlay)
{
    WriteSettings({}, 2);
    const CPropertyContainer settings = SettingsNode("Settings\\effects.bin");
    ASSERT_TRUE(m_system.InitializeSystem(&settings));
    m_system.AddDescription(OneShotEffect(1, 10.0f));
    PlayAndStart(2);
    ASSERT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore + 2);
    // Two play: the next request still plays.
    PlayAndStart(1);
    EXPECT_EQ(CEffectSystem::GetPlayingCount(), m_playingBefore + 3);
    EXPECT_EQ(m_system.GetOwnedEffects().size(), 3u);
    // Three play: refused, nothing queued.
    EXPECT_FALSE(m_system.PlayEffect(1));
    // GetEffect is bound by the same limit as PlayEffect, so a caller can get null for a uid that
    // does exist.
    EXPECT_EQ(m_system.GetEffect(1), nullptr);
    EXPECT_EQ(m_system.GetQueuedCount(), 0u);
    EXPECT_FALSE(m_system.PlayEffect(99));
}

TEST_F(EffectSystemTest, WithoutALimitRequestsPassUntilOneEffectPlays)
{
    m_system.AddDescription(OneShotEffect(1, 10.0f));
    // The check looks at playing effects and not at queued ones. All three requests pass because
    // nothing has started yet; once PlayEffects has run, the next is refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_system.PlayEffect(1));
    m_system.PlayEffects();
    EXPECT_EQ(m_system.GetOwnedEffects().size(), 3u);
    EXPECT_FALSE(m_system.PlayEffect(1));
}

// With a hold of 0.1 s and steps of 0.1 s the effect holds, releases and stops in three updates.
// It stays in the owned list during the update that stops it and is removed by the fourth.
TEST_F(EffectSystemTest, AnOwnedEffectLeavesTheListInTheFrameAfterItStops)
{
    m_system.AddDescription(OneShotEffect(1, 0.1f));
    CMatrix4f at;
    at.SetTranslation({1.0f, 2.0f, 3.0f});
    const CEffectSystem::InputMap inputs = {{2, 0.5f}, {1, 0.25f}};
    ASSERT_TRUE(m_system.PlayEffect(1, &at, &inputs));
    // Queued, not yet playing: a pause frame only updates.
    m_system.Update(0.1f);
    ASSERT_EQ(m_system.GetQueuedCount(), 1u);
    EXPECT_TRUE(m_system.GetOwnedEffects().empty());
    m_system.PlayEffects();
    ASSERT_EQ(m_system.GetOwnedEffects().size(), 1u);
    // This copy keeps the effect alive after the system drops it, so its state can still be read
    // in the last frame.
    const std::shared_ptr<CEffect> effect = m_system.GetOwnedEffects().front();
    EXPECT_EQ(effect->GetTransform().GetTranslation().z, 3.0f);
    EXPECT_EQ(effect->GetImplementation().GetInputs().size(), 2u);
    EXPECT_EQ(effect->GetState(), CEffect::STATE_PLAYING);

    const int32_t expected[] = {CEffect::STATE_HOLDING, CEffect::STATE_RELEASING, CEffect::STATE_STOPPED,
                                CEffect::STATE_STOPPED};
    const size_t owned[] = {1, 1, 1, 0};
    for (size_t frame = 0; frame < 4; ++frame)
    {
        m_system.Update(0.1f);
        EXPECT_EQ(effect->GetState(), expected[frame]) << frame;
        EXPECT_EQ(m_system.GetOwnedEffects().size(), owned[frame]) << frame;
    }
}

// The system does not keep tracked effects alive. Resetting the only owner destroys the first one,
// and the next update leaves one tracked effect, which it advances by 0.25 s.
TEST_F(EffectSystemTest, TrackedEffectsAreUpdatedUntilTheirOwnerLetsGo)
{
    m_system.AddDescription(OneShotEffect(1, 10.0f));
    std::shared_ptr<CEffect> first = m_system.GetEffect(1);
    const std::shared_ptr<CEffect> second = m_system.GetEffect(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), CEffect::STATE_STOPPED);
    ASSERT_TRUE(first->Start());
    ASSERT_TRUE(second->Start());
    first.reset();
    m_system.Update(0.25f);
    EXPECT_EQ(m_system.GetTrackedCount(), 1u);
    EXPECT_FLOAT_EQ(second->GetTime(), 0.25f);
}

TEST_F(EffectSystemTest, TheFullFormKeepsKeysHandleDirectionAndOnlyLiveTargets)
{
    CPropertyContainer root;
    SetEffectSettings(root, 10.0f, false);
    AddVariation(AddComponent(root, 0, EFFECT_COMPONENT_CAMERA_SHAKE), 0);
    CPropertyContainer& matrix = MatrixNode(root);
    // The pair is placed under material uid 7 and not under the matrix's own default item, so only
    // a request that carries this material key selects a component.
    CPropertyContainer& material = matrix.CreateChild(Key("material_interactions")).CreateChild(Key("m"));
    material.SetInt(Key("uid"), 7);
    AddPairs(material, "default_item", {"0:0"});
    m_system.AddDescription(ReadDescription(1, root));

    auto kept = std::make_shared<CGameObject>();
    auto gone = std::make_shared<CGameObject>();
    const std::vector<std::weak_ptr<CGameObject>> targets = {gone, kept};
    const CVector3f direction(0.0f, -1.0f, 0.0f);
    std::weak_ptr<CEffect> handle;
    // Without the material key the matrix selects nothing: dropped.
    ASSERT_TRUE(m_system.PlayEffect(1, SEffectInteractionKey{0, 1}, nullptr));
    ASSERT_TRUE(m_system.PlayEffect(1, SEffectInteractionKey{1, 7}, nullptr, nullptr, nullptr, &handle,
                                    targets, &direction));
    // The target dies after the request was queued but before the effect starts, so it must be
    // filtered out although it was alive when passed in.
    gone.reset();
    m_system.PlayEffects();
    ASSERT_EQ(m_system.GetOwnedEffects().size(), 1u);
    // The caller's handle is weak and leads to the same effect that the system owns; locking it
    // keeps the effect alive for the checks.
    const std::shared_ptr<CEffect> effect = handle.lock();
    ASSERT_EQ(effect, m_system.GetOwnedEffects().front());
    EXPECT_EQ(effect->GetImplementation().GetDirection().y, -1.0f);
    EXPECT_EQ(effect->GetImplementation().GetLiveTargets(), std::vector<std::shared_ptr<CGameObject>>{kept});
}

TEST(SampleEffectsTest, TheSampleSettingsHoldEveryEffectUnderItsUid)
{
    CPathManager* oldPaths = CPathManager::GetInstance();
    CPathManager paths;
    paths.SetMasterRoot(std::string(TERVOK_SAMPLE_DATA_DIR) + "/");
    CPathManager::SetInstance(&paths);
    CEffectSystem system;
    const CPropertyContainer settings = SettingsNode("Settings\\effect_system.bin");
    EXPECT_TRUE(system.InitializeSystem(&settings));
    // There is no fixture here to restore the paths. They are put back once the files are read,
    // since the descriptions are in memory from then on.
    CPathManager::SetInstance(oldPaths);
    EXPECT_EQ(system.GetMaxPlayingEffects(), 8);
    for (const int32_t uid : {2, 16, 30, 41})
        EXPECT_NE(system.FindDescription(uid), nullptr) << uid;
    const std::shared_ptr<CEffectDescription> impact = system.FindDescription(2);
    ASSERT_NE(impact, nullptr);
    // The pairs are component and variation: for this key component 0 answers with variation 3 and
    // the others with variation 0.
    std::vector<SEffectInteractionKey> keys = {{1, 7}};
    CEffectInteractionMatrix::Pairs pairs;
    impact->GetMatrix().Resolve(keys, pairs);
    // Every component of the impact answers the key: its first two, then the
    // sound, the dust, the hole and the duck.
    EXPECT_EQ(pairs, (CEffectInteractionMatrix::Pairs{{0, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
}
