/*
 * Tests key rebinding in the settings manager, the key and action tables beneath it, and the
 * container and file forms of a key map. A rebinding test opens a capture for an action and slot,
 * sets the inputs held down in the recording targets, and calls Update once the pause is over. The
 * key then goes into the edited map, or waits as a pending key when other actions are affected.
 * Confirming copies the edits to the applied map, cancelling drops them, and the posted event
 * names show which path was taken.
 */
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "SettingsTestSupport.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
int32_t MappingKeyId(const char* identifier) { return NKeyMap::FindKeyByIdentifier(identifier); }

// Goes through the key table to find the element, so that a test can name a key and get the input
// code a keyboard would report for it.
uint32_t KeyboardInputCode(const char* identifier)
{
    return Input::MakeInputCode(0, Input::E_CLASS_BUTTON, Input::E_DEVICE_KEYBOARD,
                                NActionMap::GetKeyInput(MappingKeyId(identifier)).element);
}
// Mouse button elements start at 12, so button 2 is element 14, which the key tables know as
// MOUSE3.
uint32_t MouseButtonInputCode(int button)
{
    return Input::MakeInputCode(0, Input::E_CLASS_BUTTON, Input::E_DEVICE_MOUSE, 12 + button);
}
// An axis and not a button, used as an input that a capture has to pass over.
uint32_t MouseAxisInputCode()
{
    return Input::MakeInputCode(0, Input::E_CLASS_AXIS_POSITIVE, Input::E_DEVICE_MOUSE, 0);
}
} // namespace

// Rebinding over the shipped keyboard map, with a counter that only moves
// when a test moves it (1 tick a microsecond).
class KeyMappingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The starting keys the tests expect, such as R for reload, come from this map, so it is
        // in place before the manager is initialized.
        m_targets.defaultKeyMap = NActionMap::GetBuiltInKeyboardKeyMap();
        // The capture pause is measured on the counter read at construction.
        m_manager.emplace();
        m_manager->SetTargets(&m_targets);
        m_manager->InitializeSystem(nullptr);
        m_manager->BuildKeyNameTable();
    }

    // Starts a capture and lets its pause run out with the given inputs down.
    void Capture(int32_t action, int32_t slot, std::vector<uint32_t> inputs)
    {
        m_manager->StartKeyMapping(action, slot);
        m_targets.activeInputs = std::move(inputs);
        // Drops events of earlier captures, so that a test compares just what this one posts.
        m_targets.postedEvents.clear();
        // 200000 ticks are 0.2 s, the full pause; one tick less is still too early, as the first
        // test shows.
        m_time.Advance(200000);
        m_manager->Update();
    }
    // at() throws for an action that is not in the edited map, so a missing action fails the test
    // instead of looking like one without keys.
    const std::vector<int32_t>& Edited(int32_t action) const
    {
        return m_manager->GetEditedKeyMap().at(action);
    }

    CSettingsTestFolder m_folder;
    NTest::CFakeTime m_time;
    CRecordingTargets m_targets;
    // Optional, so that construction can wait for SetUp. Declared last, so it is destroyed first,
    // while the targets it points to are still alive.
    std::optional<CSettingsManager> m_manager;
};

TEST_F(KeyMappingTest, CaptureWaitsForItsPauseThenTakesTheFirstButton)
{
    m_manager->StartKeyMapping(NKeyMap::ACTION_RELOAD, 0);
    // The axis comes first but must be skipped; of the two keys, K wins because it is listed
    // before L.
    m_targets.activeInputs = {MouseAxisInputCode(), KeyboardInputCode("K"), KeyboardInputCode("L")};
    // One tick short of the pause: the inputs are already down, yet nothing may be taken.
    m_time.Advance(199999);
    m_manager->Update();
    EXPECT_TRUE(m_manager->IsCapturing());
    EXPECT_TRUE(m_targets.postedEvents.empty());

    m_time.Advance(1);
    m_manager->Update();
    EXPECT_FALSE(m_manager->IsCapturing());
    EXPECT_EQ(m_targets.postedEvents, std::vector<std::string>{"gui_key_mapped_ok"});
    EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{MappingKeyId("K")});
    // A capture changes the edited map alone; the applied map keeps R until the edit is confirmed.
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              std::vector<int32_t>{MappingKeyId("R")});
    // No other action is affected by K, so there is no change to ask the player about.
    EXPECT_TRUE(m_manager->GetPendingChanges().empty());
}

TEST_F(KeyMappingTest, CaptureGoesOnUntilAButtonIsDown)
{
    Capture(NKeyMap::ACTION_RELOAD, 0, {MouseAxisInputCode()});
    EXPECT_TRUE(m_manager->IsCapturing());
    // The pause has already run out, so the next Update takes the button without more time
    // passing.
    m_targets.activeInputs = {MouseButtonInputCode(2)};
    m_manager->Update();
    EXPECT_FALSE(m_manager->IsCapturing());
    EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{MappingKeyId("MOUSE3")});
}

TEST_F(KeyMappingTest, EscapeAndReturnAreRefused)
{
    // A refused key ends the capture instead of waiting for another one, and reload keeps its old
    // key.
    for (const char* key : {"ESCAPE", "RETURN"})
    {
        Capture(NKeyMap::ACTION_RELOAD, 0, {KeyboardInputCode(key)});
        EXPECT_FALSE(m_manager->IsCapturing()) << key;
        EXPECT_EQ(m_targets.postedEvents, std::vector<std::string>{"gui_key_mapped_failed"}) << key;
        EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{MappingKeyId("R")}) << key;
    }
}

TEST_F(KeyMappingTest, KeyOfTheSameLinkedGroupFailsSilently)
{
    // "Use item" and "Raise weapon" already hold the left button with "Fire weapon".
    Capture(NKeyMap::ACTION_FIRE_RIGHT, 0, {MouseButtonInputCode(0)});
    // There is no event asking about duplicates first, just the failure, because the key is
    // already shared within the group.
    EXPECT_EQ(m_targets.postedEvents, std::vector<std::string>{"gui_key_mapped_failed"});
    // An action of -1 means that no key is pending, so there is nothing left to apply.
    EXPECT_EQ(m_manager->GetPendingKey().action, -1);
}

TEST_F(KeyMappingTest, DuplicateKeyMovesToTheActionOnceApplied)
{
    const int32_t mouse1 = MappingKeyId("MOUSE1");
    // The left button belongs to the linked fire actions, so the capture asks before taking it. It
    // posts the question, ends with the failed event, and remembers action, key and slot for
    // ApplyPendingKey.
    Capture(NKeyMap::ACTION_RELOAD, 0, {MouseButtonInputCode(0)});
    EXPECT_EQ(m_targets.postedEvents,
              (std::vector<std::string>{"gui_show_duplicate_bindings", "gui_key_mapped_failed"}));
    const CSettingsManager::SPendingKey pending = m_manager->GetPendingKey();
    EXPECT_EQ(pending.action, NKeyMap::ACTION_RELOAD);
    EXPECT_EQ(pending.key, mouse1);
    EXPECT_EQ(pending.slot, 0);

    m_manager->ApplyPendingKey();
    EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{mouse1});
    // The whole linked group loses the button. Its slots are set to kUnboundKey and not removed,
    // so the lists keep their length.
    for (const int32_t action :
         {NKeyMap::ACTION_FIRE_RIGHT, NKeyMap::ACTION_RAISE_WEAPON, NKeyMap::ACTION_USE_ITEM})
        EXPECT_EQ(Edited(action), std::vector<int32_t>{NKeyMap::kUnboundKey}) << action;
    // Actions the menus do not map keep their keys.
    EXPECT_EQ(Edited(48), std::vector<int32_t>{mouse1});
}

TEST_F(KeyMappingTest, NewKeyForALinkedActionGoesToTheWholeGroup)
{
    const int32_t j = MappingKeyId("J");
    // Slot 1 is the second key of the action. The three linked actions hold MOUSE1 in slot 0, and
    // after the apply they hold MOUSE1 and J, even though J was captured for one of them.
    Capture(NKeyMap::ACTION_RAISE_WEAPON, 1, {KeyboardInputCode("J")});
    EXPECT_EQ(m_targets.postedEvents,
              (std::vector<std::string>{"gui_show_linked_keys", "gui_key_mapped_failed"}));
    m_manager->ApplyPendingKey();
    for (const int32_t action :
         {NKeyMap::ACTION_RAISE_WEAPON, NKeyMap::ACTION_FIRE_RIGHT, NKeyMap::ACTION_USE_ITEM})
        EXPECT_EQ(Edited(action), (std::vector<int32_t>{MappingKeyId("MOUSE1"), j})) << action;
}

TEST_F(KeyMappingTest, KeyZeroAndActionZeroAreOrdinary)
{
    // "A" is key 0 and the map action is action 0. Code that took zero to mean "none" would lose
    // this binding; the empty values are negative, such as -1.
    Capture(NKeyMap::ACTION_MAP, 0, {KeyboardInputCode("A")});
    EXPECT_EQ(m_manager->GetPendingKey().key, 0);
    m_manager->ApplyPendingKey();
    EXPECT_EQ(Edited(NKeyMap::ACTION_MAP), std::vector<int32_t>{0});
    // Action 12 had "A" in slot 0 and LEFT in slot 1. Losing "A" must not move LEFT forward.
    EXPECT_EQ(Edited(12), (std::vector<int32_t>{NKeyMap::kUnboundKey, MappingKeyId("LEFT")}));
}

TEST_F(KeyMappingTest, ConfirmCancelAndResetToDefault)
{
    m_targets.hasSteering = true;
    Capture(NKeyMap::ACTION_RELOAD, 0, {KeyboardInputCode("K")});
    // Cancelling copies nothing to the applied map; it puts the edited map back, so the captured K
    // is gone and R returns.
    m_manager->CancelKeyMapping();
    EXPECT_EQ(m_manager->GetEditedKeyMap(), m_manager->GetAppliedKeyMap());
    EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{MappingKeyId("R")});

    m_manager->Update(); // the frame after a cancel applies the controls
    // Slot 1 is added behind the existing key, so reload goes from R to R and K.
    Capture(NKeyMap::ACTION_RELOAD, 1, {KeyboardInputCode("K")});
    m_manager->ConfirmKeyMapping();
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              (std::vector<int32_t>{MappingKeyId("R"), MappingKeyId("K")}));
    // The profile is compared after one more Update, since the controls are applied on the frame
    // after the change.
    m_manager->Update();
    EXPECT_EQ(m_targets.profile, m_manager->GetAppliedKeyMap());

    // The reset is an edit: the applied map waits for a confirm.
    m_manager->ResetActionToDefaultKeys(NKeyMap::ACTION_RELOAD);
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              (std::vector<int32_t>{MappingKeyId("R"), MappingKeyId("K")}));
    // The reset also takes away the added second slot: R and K become R alone.
    EXPECT_EQ(Edited(NKeyMap::ACTION_RELOAD), std::vector<int32_t>{MappingKeyId("R")});
    m_manager->ConfirmKeyMapping();
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              std::vector<int32_t>{MappingKeyId("R")});

    m_manager->StartKeyMapping(NKeyMap::ACTION_RELOAD, 0);
    // Ends the running capture without touching the confirmed keys; a slot of -1 shows that no
    // request is left.
    m_manager->CancelCurrentKeyMapping();
    EXPECT_FALSE(m_manager->IsCapturing());
    EXPECT_EQ(m_manager->GetPendingKey().slot, -1);
}

TEST_F(KeyMappingTest, MenuNamesComeFromTheNameTables)
{
    // The translator changes one bracketed name and returns the others as they are, so a test can
    // see which names went through it.
    m_manager->BuildKeyNameTable(
        [](const std::string& key) { return key == "[UP]" ? std::string("Up arrow") : key; });
    EXPECT_EQ(m_manager->GetKeyFromAction("Move forward", 0, false), "W");
    EXPECT_EQ(m_manager->GetKeyFromAction("Move forward", 1, true), "Up arrow");
    // The action has two slots, so slot 2 is past the end. That case, an action name that is not
    // found and a missing pending key share the same "unassigned" text.
    EXPECT_EQ(m_manager->GetKeyFromAction("Move forward", 2, false), "[tvk_gui_frontend_unassigned]");
    EXPECT_EQ(m_manager->GetKeyFromAction("NOT_USED", 0, false), "[tvk_gui_frontend_unassigned]");
    EXPECT_EQ(m_manager->GetPendingKeyName(), "[tvk_gui_frontend_unassigned]");

    // Lists the menu actions that would lose the key if the second argument took it. For "Reload"
    // that is the linked fire group; action 48 also holds the button but is not mapped in the
    // menus, so it is left out.
    EXPECT_EQ(m_manager->GetActionsFromKey("[MOUSE1]", "Reload"),
              (std::vector<std::string>{"Fire weapon", "Raise weapon", "Use item"}));
    // "Fire weapon" belongs to the group that shares the button, so there is no conflict to
    // report.
    EXPECT_TRUE(m_manager->GetActionsFromKey("[MOUSE1]", "Fire weapon").empty());

    // Works by menu names and changes the applied map at once, without a confirm. Slot 0 becomes
    // kUnboundKey and the up arrow stays in slot 1.
    m_manager->UnmapAction("Move forward", "W");
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(10),
              (std::vector<int32_t>{NKeyMap::kUnboundKey, MappingKeyId("UP")}));
    EXPECT_EQ(Edited(10), m_manager->GetAppliedKeyMap().at(10));
}

TEST_F(KeyMappingTest, UnmapClearsTheFirstSlotOfTheKeyAndDropsUnconfirmedEdits)
{
    const int32_t r = MappingKeyId("R");
    // Reload holds R twice, which shows that an unmap clears one slot and not every match.
    m_manager->FillAppliedFromBindings({{NKeyMap::ACTION_RELOAD, {r, r}}, {10, {MappingKeyId("W")}}});
    // Leaves an unconfirmed edit on another action, K in place of W, for the unmap to drop.
    Capture(10, 0, {KeyboardInputCode("K")});
    ASSERT_EQ(Edited(10), std::vector<int32_t>{MappingKeyId("K")});

    m_manager->UnmapAction("Reload", "R");
    EXPECT_EQ(m_manager->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              (std::vector<int32_t>{NKeyMap::kUnboundKey, r}));
    // The unmap brings the edited map back in line with the applied one, so action 10 shows W
    // again.
    EXPECT_EQ(m_manager->GetEditedKeyMap(), m_manager->GetAppliedKeyMap());
    EXPECT_EQ(Edited(10), std::vector<int32_t>{MappingKeyId("W")});
}

TEST_F(KeyMappingTest, LinkedActionsListTheAskedActionFirst)
{
    std::vector<int32_t> group;
    ASSERT_TRUE(m_manager->GetLinkedActions(NKeyMap::ACTION_FIRE_RIGHT, group));
    EXPECT_EQ(group, (std::vector<int32_t>{NKeyMap::ACTION_FIRE_RIGHT, NKeyMap::ACTION_RAISE_WEAPON,
                                           NKeyMap::ACTION_USE_ITEM}));
    // The vector still holds three actions from the call before; getting two back shows that the
    // result replaces the contents and does not append.
    ASSERT_TRUE(m_manager->GetLinkedActions(NKeyMap::ACTION_ALT_USE_ITEM, group));
    EXPECT_EQ(group, (std::vector<int32_t>{NKeyMap::ACTION_ALT_USE_ITEM, NKeyMap::ACTION_LOWER_WEAPON}));
    EXPECT_FALSE(m_manager->GetLinkedActions(NKeyMap::ACTION_RELOAD, group));
}

TEST(KeyTables, IdsIdentifiersAndDisplayNames)
{
    EXPECT_EQ(MappingKeyId("ESCAPE"), 62);
    EXPECT_EQ(MappingKeyId("RETURN"), 50);
    EXPECT_EQ(MappingKeyId("0"), 35);
    EXPECT_EQ(MappingKeyId("F12"), 47);
    EXPECT_EQ(MappingKeyId("MOUSE3"), 111);
    EXPECT_EQ(MappingKeyId("TRACKIR_ROLL_POS"), 123);
    // Keys 64 and 147 share the identifier "BACK". The search returns 147, so an identifier does
    // not always lead back to the key it came from.
    EXPECT_EQ(MappingKeyId("BACK"), 147);
    EXPECT_STREQ(NKeyMap::GetKeyIdentifier(64), "BACK");
    // An unknown identifier gives -1, and an id past the last key, 147, gives null.
    EXPECT_EQ(MappingKeyId("NOPE"), -1);
    EXPECT_EQ(NKeyMap::GetKeyIdentifier(148), nullptr);

    EXPECT_EQ(NKeyMap::FindActionByIdentifier("TROPHY_SHOT_DOWN"), 93);
    EXPECT_EQ(NKeyMap::FindActionByIdentifier("EQUIP_ITEM_LARGE_EQUIPMENT"), 87);
    EXPECT_STREQ(NKeyMap::GetActionDisplayName(1), "NOT_USED");
    EXPECT_STREQ(NKeyMap::GetActionDisplayName(73), "Free look");
    EXPECT_EQ(NKeyMap::FindActionByDisplayName("Alt. use item"), 30);
    // "NOT_USED" is shown for action 1, but it is a filler and not a name, so searching for it
    // finds no action.
    EXPECT_EQ(NKeyMap::FindActionByDisplayName("NOT_USED"), -1);

    NKeyMap::CKeyNameTable names;
    // Wrapping the names shows which ones are translated: "A" and key 147 stay plain, while
    // "[SPACE]" and "[BACK]" go through the function. The two "BACK" keys therefore differ here,
    // though their identifiers do not.
    names.Build([](const std::string& key) { return "<" + key + ">"; });
    EXPECT_EQ(names.GetKeyName(0), "A");
    EXPECT_EQ(names.GetKeyName(48), "<[SPACE]>");
    EXPECT_EQ(names.GetKeyName(64), "<[BACK]>");
    EXPECT_EQ(names.GetKeyName(147), "BACK");
    // The search works on built names, so it needs the translated text and not "[MOUSE1]".
    EXPECT_EQ(names.FindKey("<[MOUSE1]>"), 109);
    EXPECT_EQ(names.FindKey("RPADDOWN"), 124);
    EXPECT_EQ(names.FindKey("RPADUP"), 127);
    EXPECT_EQ(names.FindKey("RPADA"), -1);
    EXPECT_FALSE(names.HasKeyName(-1));
}

TEST(KeyTables, EveryKeySitsWhereItIsFound)
{
    for (int32_t key = 0; key < NKeyMap::kKeyCount; ++key)
    {
        // Goes from key to input and back again. Two keys with the same device, class and element
        // would show up here, because the way back can return just one of them.
        const NActionMap::SKeyInput input = NActionMap::GetKeyInput(key);
        ASSERT_NE(input.deviceKind, NActionMap::kNoDevice) << key;
        const int32_t found =
            NActionMap::FindKeyForInput(input.deviceKind, input.elementClass, input.element);
        // The keyboard's "BACK" is the backspace key.
        EXPECT_EQ(found, key == NKeyMap::KEY_BACK ? MappingKeyId("BACKSPACE") : key) << key;
    }
}

TEST(KeyMapContainer, SlotsSurviveWhereNamedEntriesCannot)
{
    // Intern the later key's name first, so the named entries come back swapped.
    const PropertyIdString first = CPropertyContainerIdString::MakeKey("UP");
    // Holds the difficult cases: two keys whose order matters, keys 64 and 147 with the same
    // identifier, and an unbound slot that has no key name.
    const TKeyMap map = {{10, {22, 55}}, {0, {64, 147}}, {12, {NKeyMap::kUnboundKey, 57}}};
    CPropertyContainerIdString container;
    NKeyMap::WriteKeyMapContainer(map, container);
    const CPropertyContainerIdString& back =
        container.GetChild(CPropertyContainerIdString::MakeKey("MAP"))
            .GetChild(CPropertyContainerIdString::MakeKey("Keys_Container"));
    // Both keys are named "BACK", so the second write replaced the first: one entry remains, with
    // the value 147.
    EXPECT_EQ(back.GetEntryCount(), 1u);
    int32_t value = 0;
    EXPECT_TRUE(back.GetInt(CPropertyContainerIdString::MakeKey("BACK"), value));
    EXPECT_EQ(value, 147);

    TKeyMap read;
    // Counts actions, not keys. The map comes back whole, so the slots must be stored apart from
    // the named entries.
    EXPECT_EQ(NKeyMap::ReadKeyMapContainer(container, read), 3);
    EXPECT_EQ(read, map);
}

TEST(KeyMapContainer, EntriesWithoutSlotsAndDamagedEntries)
{
    CSettingsTestFolder folder;
    const auto key = [](const char* name) { return CPropertyContainerIdString::MakeKey(name); };
    CPropertyContainerIdString container;
    // Has named keys but no slot data, so the reader has to fall back on the names.
    CPropertyContainerIdString& reload = container.CreateChild(key("RELOAD"));
    reload.SetInt(key("action number"), 7);
    reload.CreateChild(key("Keys_Container")).SetInt(key("R"), 17);
    // The action number 94 is out of range, so this entry is logged and skipped.
    container.CreateChild(key("JUMP")).SetInt(key("action number"), 94);
    CPropertyContainerIdString& crouch = container.CreateChild(key("CROUCH"));
    crouch.SetInt(key("action number"), 16);
    // The action is valid but 400 is not a key: the key is dropped and the action stays, with an
    // empty list.
    crouch.CreateChild(key("Keys_Container")).SetInt(key("C"), 400);

    // Filled beforehand to show how reading merges: action 7 is replaced, action 15 is kept
    // because no valid entry names it, and action 16 is added.
    TKeyMap read = {{7, {1, 2}}, {15, {48}}};
    EXPECT_EQ(NKeyMap::ReadKeyMapContainer(container, read), 2);
    EXPECT_EQ(read, (TKeyMap{{7, {17}}, {15, {48}}, {16, {}}}));
    EXPECT_TRUE(folder.Logged("no valid action number"));
    EXPECT_TRUE(folder.Logged("is not a key"));
}

TEST(KeyMapFile, StoredMapsReadBackInSlotOrder)
{
    CSettingsTestFolder folder;
    const std::string path = (folder.Root() / "keymap_keyboard.bin").string();
    // Both maps go to the same path, so the second save also has to replace an existing file.
    for (const TKeyMap& map : {NActionMap::GetBuiltInKeyboardKeyMap(), NActionMap::GetBuiltInGamePadKeyMap()})
    {
        ASSERT_TRUE(NActionMap::SaveKeyMapFile(path, map));
        TKeyMap read;
        // The loader returns the number of bindings, so the expected value adds up the keys of
        // each action.
        EXPECT_EQ(NActionMap::LoadKeyMapFile(path, read), static_cast<int>([&map] {
                      size_t count = 0;
                      for (const auto& entry : map)
                          count += entry.second.size();
                      return count;
                  }()));
        EXPECT_EQ(read, map);
    }
    // A file that cannot be opened gives -1, which is not the same as a file with no accepted
    // binding.
    EXPECT_EQ(NActionMap::LoadKeyMapFile((folder.Root() / "missing.bin").string(),
                                         [](int32_t, int32_t) { return true; }),
              -1);
}

TEST(KeyMapFile, UnknownNamesAreSkippedAndRefusedBindingsNotCounted)
{
    CSettingsTestFolder folder;
    const std::string path = (folder.Root() / "keymap.bin").string();
    // Write a file by hand with one binding of each kind.
    CPropertyContainer root;
    CPropertyContainer& entries = root.CreateChild(CPropertyContainer::MakeKey("keymap"));
    // The binding is in the "action" and "key" strings; the entry name just keeps the children
    // apart.
    const auto add = [&entries](const char* name, const char* action, const char* key) {
        CPropertyContainer& entry = entries.CreateChild(CPropertyContainer::MakeKey(name));
        entry.SetString(CPropertyContainer::MakeKey("action"), action);
        entry.SetString(CPropertyContainer::MakeKey("key"), key);
    };
    add("a", "RELOAD", "R");
    add("b", "NO_SUCH_ACTION", "R");
    add("c", "JUMP", "NO_SUCH_KEY");
    add("d", "JUMP", "SPACE");
    ASSERT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
        return TPropertyFile<CPropertyContainer,
                             NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream, root);
    }));

    std::vector<std::pair<int32_t, int32_t>> bound;
    // Entries b and c have an unknown name and never reach the callback. It sees reload with R and
    // jump with SPACE, and refuses jump, action 15: two calls, one accepted.
    const int accepted = NActionMap::LoadKeyMapFile(path, [&bound](int32_t action, int32_t key) {
        bound.emplace_back(action, key);
        return action != 15;
    });
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(bound.size(), 2u);
    EXPECT_TRUE(folder.Logged("NO_SUCH_ACTION"));
    EXPECT_TRUE(folder.Logged("NO_SUCH_KEY"));
}

TEST(KeyMapFile, DefaultKeyMapNeedsTheInputDeviceManager)
{
    CSettingsTestFolder folder;
    CSettingsManager settings;
    settings.InitializeSystem(nullptr);
    // No input device manager is set up here, so the load reports failure and the default map
    // stays empty.
    EXPECT_FALSE(settings.LoadDefaultKeyMap());
    EXPECT_TRUE(settings.GetDefaultKeyMap().empty());
}
