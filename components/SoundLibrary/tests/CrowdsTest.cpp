/*
 * Checks how the crowd module reads its sound descriptions and how it merges several sources of
 * one description into one sound. Init writes a settings file with one good description and
 * several bad ones and lets the module load it; the fake sound in the scripted core records the
 * instances made from it. A test then adds sources with fixed size and distance, calls UpdateEx
 * and reads the parameters the module set on the instance.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SModCrowds.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace NSoundTest;

// Answers with fixed values. It lies on the x axis at its distance, so an instance's x tells which
// source it follows.
class CCrowdSource final : public ICrowdSoundSource
{
public:
    CCrowdSource(int32_t uid, float size, float distance, std::vector<SConnectionValue> values = {})
        : m_uid(uid), m_size(size), m_distance(distance), m_values(std::move(values))
    {
    }
    int32_t GetDescriptionUid() const override { return m_uid; }
    float GetSize() const override { return m_size; }
    float GetDistanceToListener() const override { return m_distance; }
    CVector3f GetPosition() const override { return CVector3f(m_distance, 0.0f, 0.0f); }
    float GetFurtherValue() const override { return 0.5f; }
    std::vector<SConnectionValue> GetConnectionValues() const override { return m_values; }

private:
    int32_t m_uid;
    float m_size;
    float m_distance;
    std::vector<SConnectionValue> m_values;
};

// Connection k of setup 0 drives parameter 10 + k.
class CrowdsModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSoundSystemCore::GetInstance();
        // This is the sound the good description names; its list of made instances shows what the
        // module created.
        ScriptedCore().AddBank(7).sounds[1] = m_sound;
    }

    static void AddDescription(CPropertyContainer& descriptions, const char* name, int32_t uid, int32_t bank,
                               int32_t sound, int32_t maxSize, float range)
    {
        CPropertyContainer& entry = descriptions.CreateChild(Key(name));
        entry.SetInt(Key("uid"), uid);
        CPropertyContainer& set = entry.CreateChild(Key("sound_set"));
        set.SetInt(Key("sound_bank_id"), bank);
        set.SetInt(Key("sound_id"), sound);
        set.SetInt(Key("connection_setup_id"), 0);
        set.SetInt(Key("max_size"), maxSize);
        set.SetFloat(Key("audible_range"), range);
    }

    bool Init(CSMod_Crowds& crowds)
    {
        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("sound_module_settings"));
        settings.CreateChild(Key("focus_settings")).SetInt(Key("focus_target_id"), 4);
        CPropertyContainer& setup = settings.CreateChild(Key("connection_setups")).CreateChild(Key("s"));
        setup.SetInt(Key("id"), 0);
        CPropertyContainer& connections = setup.CreateChild(Key("connections"));
        // Connection and parameter as text. By the values the tests expect, 0 carries the focus, 1
        // the summed size, 2 the distance and 3 the further value, while 5 is fed by the sources'
        // own connection values.
        for (const char* text : {"0:10", "1:11", "2:12", "3:13", "5:15"})
            connections.SetString(Key(text), text);
        CPropertyContainer& descriptions = settings.CreateChild(Key("sound_descriptions"));
        // "good" comes before "again", so the duplicate uid 0 is refused and the first one stays.
        // "small" fails on max_size 1, "nobank" on bank -1, "negative" and "huge" on their uids.
        AddDescription(descriptions, "good", 0, 7, 1, 16, 50.0f);
        AddDescription(descriptions, "again", 0, 7, 1, 16, 50.0f);
        AddDescription(descriptions, "small", 1, 7, 1, 1, 4.0f);
        AddDescription(descriptions, "nobank", 2, -1, 1, 4, 4.0f);
        AddDescription(descriptions, "negative", -3, 7, 1, 4, 4.0f);
        AddDescription(descriptions, "huge", 2147483646, 7, 1, 4, 4.0f);
        descriptions.CreateChild(Key("unnamed")).CreateChild(Key("sound_set"));
        const std::string path = m_folder / "crowds.bin";
        EXPECT_TRUE(WriteProject(path, root));
        return crowds.Initialize(path);
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
    std::shared_ptr<CFakeSound> m_sound = std::make_shared<CFakeSound>();
};

TEST_F(CrowdsModule, DescriptionsAreCheckedInOrderAndRejectionsLogged)
{
    CSMod_Crowds crowds(true, 0);
    ASSERT_TRUE(Init(crowds));
    EXPECT_EQ(crowds.GetFocusTargetId(), 4);
    ASSERT_EQ(crowds.GetDescriptions().size(), 1u);
    EXPECT_EQ(crowds.GetDescriptions()[0].maxSize, 16);
    EXPECT_EQ(crowds.GetBankIds(), std::vector<int32_t>{7});
    EXPECT_EQ(crowds.GetInstanceSlotCount(), 1u);
    // The line starting with a tab carries a rejected entry's details and is logged without the
    // rejection prefix.
    for (const char* line :
         {"(uid = 0): duplicate uid", "(uid = 1): invalid max_size", "(uid = 2): invalid sound_bank_id",
          "(uid = -3): wrong uid", "(uid = 2147483646): wrong uid", "\t bank=7, sound=1, max_size=1"})
        EXPECT_TRUE(m_diagnostics.Saw(std::string("CROWDS: ") +
                                      (line[0] == '\t' ? "" : "Rejected sound description ") + line))
            << line;

    CSMod_Crowds empty(true, 0);
    EXPECT_FALSE(empty.Initialize(m_folder / "missing.bin"));
}

// Each source counts by its distance relative to the nearest one, and the sum is divided by
// max_size 16: 4 + 2 x 20/10 = 8 gives 0.5. The connection values are weighted the same way: 2 + 2
// x 1 = 4 gives 0.25.
TEST_F(CrowdsModule, TheNearestSourceLeadsAndTheOthersAddTheirWeightedSize)
{
    CSMod_Crowds crowds(true, 0);
    ASSERT_TRUE(Init(crowds));
    auto nearest = std::make_shared<CCrowdSource>(
        0, 4.0f, 10.0f, std::vector<ICrowdSoundSource::SConnectionValue>{{5, 2.0f}});
    auto farther = std::make_shared<CCrowdSource>(
        0, 2.0f, 20.0f, std::vector<ICrowdSoundSource::SConnectionValue>{{5, 1.0f}});
    auto gone = std::make_shared<CCrowdSource>(0, 100.0f, 1.0f);
    auto outside = std::make_shared<CCrowdSource>(0, 100.0f, 60.0f);
    crowds.AddSource(farther);
    crowds.AddSource(gone);
    crowds.AddSource(outside);
    crowds.AddSource(nearest);
    // AddSource must not keep a source alive: this one, at distance 1 with size 100, would
    // otherwise lead. The outside one, at 60, is beyond the audible range of 50.
    gone.reset();

    crowds.UpdateEx(0.1f);
    ASSERT_EQ(m_sound->made.size(), 1u);
    const CFakeSoundInstance& instance = *m_sound->made[0];
    EXPECT_EQ(instance.starts, 1);
    EXPECT_FLOAT_EQ(instance.GetParameterValue(11), 8.0f / 16.0f) << "4 + 2 x 20/10";
    EXPECT_FLOAT_EQ(instance.GetParameterValue(15), (2.0f + 2.0f * 1.0f) / 16.0f);
    // The test sets up no focus target 4, so the default focus arrives.
    EXPECT_FLOAT_EQ(instance.GetParameterValue(10), CFocusSystem::kDefaultFocus);
    EXPECT_FLOAT_EQ(instance.GetParameterValue(12), 10.0f);
    EXPECT_FLOAT_EQ(instance.GetParameterValue(13), 0.5f);
    EXPECT_EQ(instance.position.x, 10.0f);

    crowds.Pause(true);
    EXPECT_TRUE(instance.paused);
    crowds.Pause(false);
    nearest.reset();
    farther.reset();
    crowds.UpdateEx(0.1f);
    // Running out of sources stops the instance with false; disabling the module then stops it
    // again with true, at once.
    EXPECT_EQ(instance.stops, std::vector<bool>{false}) << "no audible source is left";
    crowds.SetEnabled(false);
    EXPECT_EQ(instance.stops, (std::vector<bool>{false, true}));

    crowds.LoadEx(false);
    crowds.UnloadEx();
    CScriptedBank& bank = *ScriptedCore().banks[7];
    EXPECT_EQ(bank.loads.size(), 1u);
    EXPECT_EQ(bank.unloads, std::vector<int32_t>{E_LOAD_ALL});
}

TEST_F(CrowdsModule, ASourceAtTheListenerWeighsTheOthersFully)
{
    CSMod_Crowds crowds(true, 0);
    ASSERT_TRUE(Init(crowds));
    // Distance 0 would make the ratio 20/0, so the other source counts with weight 1 instead: 4 +
    // 2 = 6, and 6/16 is 0.375.
    auto atListener = std::make_shared<CCrowdSource>(0, 4.0f, 0.0f);
    auto other = std::make_shared<CCrowdSource>(0, 2.0f, 20.0f);
    crowds.AddSource(atListener);
    crowds.AddSource(other);
    crowds.UpdateEx(0.1f);
    ASSERT_EQ(m_sound->made.size(), 1u);
    EXPECT_FLOAT_EQ(m_sound->made[0]->GetParameterValue(11), 6.0f / 16.0f);
}
} // namespace
