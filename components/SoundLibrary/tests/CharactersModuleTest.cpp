/*
 * Runs the character sound module against a real event system and real playback, and checks which
 * sounds its characters end up playing. A test calls Start, then Build, which writes the settings
 * to a file and has the module read it, then adds characters at chosen distances from the listener
 * at the origin. Each character is known by the address of an m_owners element: Send puts that
 * address into an event, and the module reads it back to find the character. Focus and played
 * sounds are checked after UpdateEx, so a test sends first and updates next.
 */
#include "SoundPlaybackFixture.h"

#include "Base/EventChannel.h"
#include "Base/EventSystem.h"
#include "Base/SendEvent.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModGroups.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using namespace NSoundLibrary;
using NSoundTest::Key;
constexpr int32_t kCharacterTestBank = 0;

// What the test's events carry: their sender first.
struct SCharacterTestEvent
{
    const void* sender = nullptr;
};

// Handed to the module's constructor, so the module can find a sender without knowing the event
// type. The cast is unchecked, so whatever is sent on the module's events here must be an
// SCharacterTestEvent.
const void* ReadCharacterTestSender(const void* data)
{
    return static_cast<const SCharacterTestEvent*>(data)->sender;
}

void AddCharacterSoundRef(CPropertyContainer& container, int32_t soundId)
{
    container.SetInt(Key("sound_bank_id"), kCharacterTestBank);
    container.SetInt(Key("sound_id"), soundId);
}

// Footstep description 0: the blip by default, the tone in slot 1, the
// fading tone in slot 3; its secondary 0 (the blip) plays while input 1 is
// above 0. Events: "step" plays it in the character's slot, "kick" in slot 3.
void StandardCharacters(CPropertyContainer& settings, float focusGain, float focusMin)
{
    // Must name the target that Build creates with id 0; its focus is what the module shares out
    // among the characters.
    settings.CreateChild(Key("focus_settings")).SetInt(Key("focus_target_id"), 0);
    CPropertyContainer& values = settings.CreateChild(Key("settings"));
    // With a gain below 1 the focus falls by that factor per rank; 1.0 gives near and far
    // characters the same focus. A character whose focus is not above focus_min plays nothing.
    values.SetFloat(Key("focus_gain"), focusGain);
    values.SetFloat(Key("focus_min"), focusMin);
    CPropertyContainer& descriptions = settings.CreateChild(Key("sound_descriptions"));
    CPropertyContainer& secondary = descriptions.CreateChild(Key("secondary_sounds")).CreateChild(1u);
    secondary.SetInt(Key("uid"), 0);
    secondary.SetInt(Key("control_id"), 1);
    AddCharacterSoundRef(secondary, 1);
    CPropertyContainer& primaries = descriptions.CreateChild(Key("primary_sounds"));
    CPropertyContainer& step = primaries.CreateChild(1u);
    step.SetInt(Key("uid"), 0);
    CPropertyContainer& idSetMap = step.CreateChild(Key("id_set_map"));
    AddCharacterSoundRef(idSetMap.CreateChild(Key("default")), 1);
    CPropertyContainer& map = idSetMap.CreateChild(Key("map"));
    const std::pair<int32_t, int32_t> slots[] = {{1, 0}, {3, 2}};
    uint32_t key = 1;
    for (const auto& [slot, sound] : slots)
    {
        // The child's key is a running number; the slot is taken from map_slot_id, so slot 3 sits
        // under key 2.
        CPropertyContainer& entry = map.CreateChild(key++);
        entry.SetInt(Key("map_slot_id"), slot);
        AddCharacterSoundRef(entry, sound);
    }
    step.CreateChild(Key("secondaries")).SetInt(Key("a"), 0);
    // Without a default it is left out.
    CPropertyContainer& broken = primaries.CreateChild(2u);
    broken.SetInt(Key("uid"), 5);
    CPropertyContainer& table = settings.CreateChild(Key("event_lookup_table"));
    // Name, sound set and slot; slot -1 leaves the choice to the character's own slot. The last
    // two rows are refused on loading, so two usable events remain.
    const std::tuple<const char*, int32_t, int32_t> events[] = {{"step", 0, -1}, {"kick", 0, 3}, {"", 0, -1},
                                                                 {"nothing", -1, -1}};
    key = 1;
    for (const auto& [name, set, slot] : events)
    {
        CPropertyContainer& entry = table.CreateChild(key++);
        entry.SetString(Key("event_name"), name);
        entry.SetInt(Key("sound_set_id"), set);
        entry.SetInt(Key("interaction_param"), slot);
    }
}

// Returns the id of the first playing instance, or -1 when none plays. The queue can also hold
// stopped instances, so its size alone does not tell what is heard.
int32_t PlayingCharacterSoundId(TSoundFIFO<ISoundInstance>& fifo)
{
    for (size_t i = 0; i < fifo.GetSize(); ++i)
        if (const std::shared_ptr<ISoundInstance>& instance = fifo.GetAt(i); instance && instance->IsPlaying())
            if (const std::shared_ptr<ISound> sound = instance->GetSound().lock())
                return sound->GetId();
    return -1;
}
} // namespace

class CharactersModule : public SoundPlayback
{
protected:
    CharactersModule()
    {
        // Installed before any Build, because the module hooks its events into the current event
        // system while it initialises.
        m_events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(m_events.get());
    }
    ~CharactersModule() override
    {
        // The controllers are let go while the module that made them still exists.
        m_controllers.clear();
        // The module's event entries go before the event system.
        CSMod_Root::DeleteInstance();
        CEventSystem::SetInstance(nullptr);
    }

    // Focus target 0 at rank 5 held fully, so the module's focus is 1.0.
    CSMod_Characters* Build(const std::function<void(CPropertyContainer&)>& fill, bool withModuleSettings = true)
    {
        CSMod_Root* root = CSMod_Root::GetInstance();
        root->SetEnabled(true);
        CPropertyContainer focus;
        CPropertyContainer& target = focus.CreateChild(Key("focus_targets")).CreateChild(1u);
        target.SetInt(Key("id"), 0);
        target.SetInt(Key("rank"), 5);
        root->GetFocusSystem().Init(focus);
        m_focus = root->GetFocusSystem().CreateFocusController(0);
        m_focus->SetTarget(1.0f, 0.0f);
        root->GetFocusSystem().Update(0.0f);

        CSMod_SFX* sfx = CreateChildModule<CSMod_SFX>(*root, CSMod_Root::E_GROUP_SFX);
        auto module = std::make_shared<CSMod_Characters>(true, 0u, &ReadCharacterTestSender);
        sfx->SetChildModule(CSMod_SFX::E_CHARACTERS, module);
        CPropertyContainer file;
        // Without module settings the same content lands under another name, so InitEx fails for
        // the missing section alone.
        fill(withModuleSettings ? file.CreateChild(Key("sound_module_settings")) : file.CreateChild(Key("other")));
        const std::string path = m_folder / "characters.bin";
        EXPECT_TRUE(NSoundTest::WriteProject(path, file));
        m_initialised = module->InitEx(path);
        // The raw pointer stays good after the local shared pointer is gone, because the SFX
        // module holds the character module.
        return module.get();
    }

    CSMod_CharacterController& Add(CSMod_Characters& module, const CVector3f& position, int32_t mode = 0)
    {
        // The owner index equals the number of characters added before, so the first one answers
        // to Send with owner 0, the next to 1; m_owners has room for 8.
        m_controllers.push_back(module.CreateController(&m_owners[m_controllers.size()]));
        m_controllers.back()->SetMode(mode);
        CSMod_CharacterController& controller = m_controllers.back()->GetController();
        controller.SetPosition(position);
        return controller;
    }

    void Send(const char* name, size_t owner)
    {
        // The event lives on this stack frame, so the module has to take the sender out of it
        // before SendMsg returns.
        SCharacterTestEvent event{&m_owners[owner]};
        CSendEvent::SendMsg(name, "", &event);
    }

    std::unique_ptr<CEventSystem> m_events;
    std::shared_ptr<CFocusController> m_focus;
    std::vector<std::shared_ptr<CSMod_Characters::CController>> m_controllers;
    int m_owners[8] = {};
    bool m_initialised = false;
};

// The characters are added far, near, middle, so the ranking has to come from distance and not
// from the order of adding. With gain 0.5 the focus halves per rank: 1.0 at distance 5, 0.5 at 10,
// 0.25 at 40.
TEST_F(CharactersModule, OnlyTheNearestCharactersAreHeard)
{
    Start();
    CSMod_Characters* module =
        Build([](CPropertyContainer& settings) { StandardCharacters(settings, 0.5f, 0.3f); });
    ASSERT_TRUE(m_initialised) << m_diagnostics.Text();
    CSMod_CharacterController& far = Add(*module, {0.0f, 0.0f, 40.0f});
    CSMod_CharacterController& near = Add(*module, {0.0f, 0.0f, 5.0f});
    CSMod_CharacterController& middle = Add(*module, {0.0f, 0.0f, 10.0f});
    EXPECT_FLOAT_EQ(middle.GetInput(CSMod_CharacterController::E_INPUT_DISTANCE), 10.0f);
    module->UpdateEx(0.02f);
    EXPECT_FLOAT_EQ(near.GetInput(0), 1.0f);
    EXPECT_FLOAT_EQ(middle.GetInput(0), 0.5f);
    EXPECT_FLOAT_EQ(far.GetInput(0), 0.25f);

    for (size_t owner = 0; owner < 3; ++owner)
        Send("step", owner);
    module->UpdateEx(0.02f);
    EXPECT_EQ(PlayingCharacterSoundId(near.GetPrimaryInstances()), 1);
    EXPECT_EQ(PlayingCharacterSoundId(middle.GetPrimaryInstances()), 1);
    EXPECT_EQ(far.GetPrimaryInstances().GetSize(), 0u) << "0.25 is not above the minimum 0.3";
    EXPECT_EQ(far.GetCurrentUid(), -1);
    EXPECT_GT(Rms(Play(0.1)), 0.01);
}

// Five steps are sent but four play. The fifth, from owner 4, is dropped and not put off, which is
// why that character still has no instance when the worker's event is waiting.
TEST_F(CharactersModule, AFrameQueuesFourEventsAndEventsFromAWorkerWaitForTheUpdate)
{
    Start();
    CSMod_Characters* module =
        Build([](CPropertyContainer& settings) { StandardCharacters(settings, 1.0f, 0.0f); });
    for (int i = 0; i < 5; ++i)
        Add(*module, {float(i), 0.0f, 3.0f});
    module->UpdateEx(0.02f);
    for (size_t owner = 0; owner < 5; ++owner)
        Send("step", owner);
    module->UpdateEx(0.02f);
    EXPECT_EQ(module->GetPlayedEventCount(), 4u);

    // Its address belongs to no character, so an event from it finds no controller.
    int stranger = 0;
    CEventChannel* channel = m_events->FindChannel(CEventChannel::MakeKey("step"));
    ASSERT_NE(channel, nullptr);
    std::thread worker([&] {
        SCharacterTestEvent event{&m_owners[4]};
        // Calls the handler directly from the worker. Off the main thread the event is queued, and
        // nothing is played until UpdateEx.
        module->GetEventComponent()->HandleEvent(channel, &event);
        SCharacterTestEvent unknown{&stranger};
        module->GetEventComponent()->HandleEvent(channel, &unknown);
    });
    worker.join();
    EXPECT_EQ(module->GetEventComponent()->GetQueuedCount(), 1u) << "an unknown sender is not queued";
    EXPECT_EQ(m_controllers[4]->GetController().GetPrimaryInstances().GetSize(), 0u);
    module->UpdateEx(0.02f);
    EXPECT_EQ(PlayingCharacterSoundId(m_controllers[4]->GetController().GetPrimaryInstances()), 1);
}

TEST_F(CharactersModule, TheEventsSlotOrTheGroundsSlotChoosesTheSound)
{
    Start();
    CSMod_Characters* module =
        Build([](CPropertyContainer& settings) { StandardCharacters(settings, 1.0f, 0.0f); });
    CSMod_CharacterController& deer = Add(*module, {0.0f, 0.0f, 3.0f});
    struct SCase
    {
        const char* event;
        int32_t groundSlot;
        int32_t sound;
    };
    // Kick carries slot 3, so ground slot 1 is passed over and sound 2 plays. Step carries -1, so
    // ground 1 gives sound 0, while 7 and -1 have no map entry and give the default, sound 1.
    const SCase cases[] = {{"kick", 1, 2}, {"step", 1, 0}, {"step", 7, 1}, {"step", -1, 1}};
    for (const SCase& c : cases)
    {
        deer.SetSlot(c.groundSlot);
        Send(c.event, 0);
        module->UpdateEx(0.02f);
        EXPECT_EQ(PlayingCharacterSoundId(deer.GetPrimaryInstances()), c.sound) << c.event << " on " << c.groundSlot;
        EXPECT_EQ(deer.GetSlot(), c.groundSlot) << "an event's slot plays that event only";
    }
    // Four events have played by now, so older stopped instances were dropped from the queue.
    EXPECT_EQ(deer.GetPrimaryInstances().GetSize(), 2u) << "one playing, one stopped kept";
}

TEST_F(CharactersModule, ThePlayersStepsBringTheirSecondaryWhileMoving)
{
    Start();
    CSMod_Characters* module =
        Build([](CPropertyContainer& settings) { StandardCharacters(settings, 1.0f, 0.0f); });
    // Mode 2 is the player; the deer keeps the default mode 0 and gets the same speeds and events
    // for comparison.
    CSMod_CharacterController& player = Add(*module, {0.0f, 0.0f, 0.0f}, 2);
    CSMod_CharacterController& deer = Add(*module, {0.0f, 0.0f, 3.0f});
    struct SCase
    {
        float speed;
        size_t playerSecondaries;
    };
    // Standing still leaves input 1 at 0, so the secondary stays silent; a speed of 2 lifts it
    // above 0 and one secondary starts.
    for (const SCase& c : {SCase{0.0f, 0u}, SCase{2.0f, 1u}})
    {
        player.SetVelocity({c.speed, 0.0f, 0.0f});
        deer.SetVelocity({c.speed, 0.0f, 0.0f});
        Send("step", 0);
        Send("step", 1);
        module->UpdateEx(0.02f);
        EXPECT_EQ(player.GetSecondaryInstances().GetSize(), c.playerSecondaries) << c.speed;
        EXPECT_EQ(deer.GetSecondaryInstances().GetSize(), 0u) << "animals play no secondary sounds";
    }
    EXPECT_FLOAT_EQ(player.GetInput(CSMod_CharacterController::E_INPUT_DISTANCE), 0.0f);
}

TEST_F(CharactersModule, BadSettingsAreLeftOutWithADiagnostic)
{
    Start();
    CSMod_Characters* module =
        Build([](CPropertyContainer& settings) { StandardCharacters(settings, 1.0f, 0.0f); }, false);
    EXPECT_FALSE(m_initialised);
    EXPECT_EQ(m_diagnostics.CountContaining("holds no \"sound_module_settings\""), 1u);
    EXPECT_EQ(module->GetEventComponent(), nullptr);

    // Single bad entries do not fail the module: one of two primary sounds and two of four events
    // survive, and each refusal has its own line.
    module = Build([](CPropertyContainer& settings) { StandardCharacters(settings, 1.0f, 0.0f); });
    ASSERT_TRUE(m_initialised);
    EXPECT_EQ(module->GetPrimarySounds().size(), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Characters: primary sound 5 has no default sound; left out\n"), 1u);
    ASSERT_NE(module->GetEventComponent(), nullptr);
    EXPECT_EQ(module->GetEventComponent()->GetEntryCount(), 2u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Characters: event \"\" (sound set 0) left out\n"), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_Characters: event \"nothing\" (sound set -1) left out\n"), 1u);
}
