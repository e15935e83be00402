/*
 * Checks how the user sound module and the traffic module turn settings into sounds. The fixture
 * hangs a user module in the sfx group under the root, so CreateUserSound is expected to fail
 * until BuildUserModule has run. Pausing or disabling the group must then reach the instances the
 * module handed out and still keeps. The traffic module is tested outside that tree: it is built
 * directly, loaded from a container and driven with UpdateEx.
 */
#include "SoundPlaybackFixture.h"

#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModUser.h"

#include <gtest/gtest.h>

namespace
{
using namespace NSoundLibrary;
using NSoundTest::Key;
} // namespace

class UserAndTrafficModules : public SoundPlayback
{
protected:
    // The root enabled, its sfx group, and the user module in its slot.
    CSMod_User* BuildUserModule(const std::function<void(CPropertyContainer&)>& fill)
    {
        CSMod_Root* root = CSMod_Root::GetInstance();
        root->SetEnabled(true);
        // The tree is built from the top down, because each child is created in a slot of a parent
        // that must already exist.
        m_sfx = CreateChildModule<CSMod_SFX>(*root, CSMod_Root::E_GROUP_SFX);
        CSMod_User* user = CreateChildModule<CSMod_User>(*m_sfx, CSMod_SFX::E_USER);
        CPropertyContainer file;
        fill(file.CreateChild(Key("sound_module_settings")));
        const std::string path = m_folder / "user.bin";
        EXPECT_TRUE(NSoundTest::WriteProject(path, file));
        // Initialize reads the settings from disk, so the container has to be written first. The
        // answer is kept in a member because a fatal gtest assertion cannot be used in a function
        // that returns a value; the test asserts it instead.
        m_userInitialised = user->Initialize(path);
        return user;
    }

    // One usable bank and three odd entries: a text, an id the core does not know and a negative
    // id. The ids are the values, not the keys.
    static void ListBanks(CPropertyContainer& settings)
    {
        CPropertyContainer& banks = settings.CreateChild(Key("soundbanks"));
        banks.SetInt(Key("a"), kPlayBank);
        banks.SetString(Key("b"), "zero");
        banks.SetInt(Key("c"), 9);
        banks.SetInt(Key("d"), -2);
    }

    // The instance gets its position before Start, and the answer of Start is returned so that the
    // caller can assert it.
    bool Started(const std::shared_ptr<ISoundInstance>& instance)
    {
        instance->Get3DInterfacePointer()->SetPosition({0.0f, 0.0f, 1.0f});
        return instance->Start();
    }

    CSMod_SFX* m_sfx = nullptr;
    bool m_userInitialised = false;
};

TEST_F(UserAndTrafficModules, TheUserModuleHandsOutSoundsOfTheBanksItsSettingsList)
{
    Start();
    EXPECT_EQ(CreateUserSound(kPlayBank, 0), nullptr) << "no sfx group yet";
    CSMod_User* user = BuildUserModule(&ListBanks);
    ASSERT_TRUE(m_userInitialised);
    EXPECT_EQ(GetUserSoundModule(), user);
    // Only "b" causes this message. The -2 is an integer, so it is not counted here even though
    // the module must not hold it.
    EXPECT_EQ(m_diagnostics.Count("CSMod_User: a \"soundbanks\" item that is no integer is left out\n"), 1u);
    EXPECT_TRUE(user->HasSoundBank(kPlayBank));
    EXPECT_TRUE(user->HasSoundBank(9)) << "an unknown bank keeps its entry";
    EXPECT_FALSE(user->HasSoundBank(-2));
    EXPECT_EQ(CreateUserSound(1, 0), nullptr) << "not listed";
    EXPECT_EQ(CreateUserSound(9, 0), nullptr) << "listed, but the core has no such bank";
    const std::shared_ptr<ISoundInstance> tone = CreateUserSound(kPlayBank, 0);
    ASSERT_NE(tone, nullptr);
    EXPECT_FALSE(tone->IsPlaying()) << "neither placed nor started";
    // The refused requests for banks 1 and 9 must not add to the count.
    EXPECT_EQ(user->GetHandedOutCount(), 1u);
}

TEST_F(UserAndTrafficModules, TheSfxGroupPausesAndSilencesWhatTheUserModuleHandedOut)
{
    Start();
    CSMod_User* user = BuildUserModule(&ListBanks);
    const std::shared_ptr<ISoundInstance> first = CreateUserSound(kPlayBank, 0);
    const std::shared_ptr<ISoundInstance> second = CreateUserSound(kPlayBank, 0);
    ASSERT_TRUE(Started(first));
    ASSERT_TRUE(Started(second));

    m_sfx->Pause(true);
    EXPECT_TRUE(first->IsPaused());
    EXPECT_TRUE(second->IsPaused());
    m_sfx->Pause(false);
    EXPECT_FALSE(first->IsPaused());

    // From here on the module no longer tracks first and second, so neither the pause below nor
    // the later disabling may touch them.
    user->StopAll();
    m_sfx->Pause(true);
    EXPECT_FALSE(first->IsPaused()) << "forgotten instances are left alone";
    m_sfx->Pause(false);

    const std::shared_ptr<ISoundInstance> third = CreateUserSound(kPlayBank, 0);
    ASSERT_TRUE(Started(third));
    Play(0.05);
    // Only third was handed out after StopAll, so it alone is stopped by the disabling, while
    // first must play on.
    m_sfx->SetEnabled(false);
    EXPECT_FALSE(third->IsPlaying());
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_EQ(CreateUserSound(kPlayBank, 0), nullptr) << "disabled";
    m_sfx->SetEnabled(true);
    EXPECT_FALSE(third->IsPlaying()) << "re-enabling restarts nothing";
}

TEST_F(UserAndTrafficModules, TrafficConnectionsFollowTheirTexts)
{
    // Each text reads "input:parameter" and sets one element. The list starts as three zeros and
    // ends at the highest input named: "1:3" gives {0, 3}. Inputs beyond the first three that have
    // no text become -1, so "0:2" with "4:1" gives {2, 0, 0, -1, 1}.
    const struct
    {
        std::vector<const char*> texts;
        std::vector<int32_t> connections;
    } cases[] = {
        {{}, {0, 0, 0}},
        {{"0:4", "2:5"}, {4, 0, 5}},
        {{"1:3"}, {0, 3}},
        {{"0:2", "bad", "4:1"}, {2, 0, 0, -1, 1}},
    };
    for (const auto& row : cases)
    {
        CSMod_Traffic traffic(true, 0);
        CPropertyContainer settings;
        settings.SetInt(Key("soundbank_id"), 3);
        settings.SetInt(Key("sound_id"), 4);
        // The first row leaves the child out altogether, which tests a missing setup rather than
        // an empty one.
        if (!row.texts.empty())
        {
            CPropertyContainer& texts = settings.CreateChild(Key("connection_setup"));
            for (const char* text : row.texts)
                texts.SetString(Key(text), text);
        }
        traffic.Load(settings);
        EXPECT_EQ(traffic.GetConnections(), row.connections) << row.texts.size();
        EXPECT_EQ(traffic.GetSoundBankId(), 3);
        EXPECT_EQ(traffic.GetSoundId(), 4);
    }
    // The diagnostics add up over all rows, and "bad" occurs in the last row only, hence exactly
    // one message.
    EXPECT_EQ(m_diagnostics.Count("CSMod_Traffic: connection \"bad\" left out\n"), 1u);
}

TEST_F(UserAndTrafficModules, TrafficPlaysAtTheListenerWithItsInputsOnTheConnectedParameters)
{
    Start();
    CSMod_Traffic traffic(true, 0);
    CPropertyContainer settings;
    settings.SetInt(Key("soundbank_id"), kPlayBank);
    settings.SetInt(Key("sound_id"), 0);
    CPropertyContainer& texts = settings.CreateChild(Key("connection_setup"));
    texts.SetString(Key("a"), "0:4");
    texts.SetString(Key("b"), "2:5");
    traffic.Load(settings);
    // The vehicle count is input 0 and goes to parameter 4, the 0.5 is input 1, and the focus is
    // input 2 and goes to parameter 5.
    traffic.SetVehicles(1, 0.5f); // the tone's parameters run from 0 to 1
    // The listener is moved before the update, because UpdateEx places the instance where the
    // listener is at that time.
    m_core->GetListenerPointer()->SetPosition({2.0f, 0.0f, 7.0f});
    traffic.UpdateEx(0.02f);
    const std::shared_ptr<ISoundInstance> instance = traffic.GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->IsPlaying());
    EXPECT_EQ(instance->GetParameterValue(4), 1.0f);
    EXPECT_EQ(instance->GetParameterValue(0), 0.5f) << "input 1 has no text: parameter 0";
    EXPECT_EQ(instance->GetParameterValue(5), CFocusSystem::kDefaultFocus);
    EXPECT_EQ(instance->Get3DInterfacePointer()->GetPosition().z, 7.0f);

    // Disabling stops the instance but does not discard it: the next UpdateEx must start the same
    // object again.
    traffic.OnEnabled(false);
    EXPECT_FALSE(instance->IsPlaying());
    traffic.UpdateEx(0.02f);
    EXPECT_TRUE(instance->IsPlaying()) << "restarted whenever it stopped";
}
