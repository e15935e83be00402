/*
 * Fills a steering's action map with bindings from key-map files, from the settings' stored
 * profile or from fixed control layouts. Tables built here translate between names, ids and input
 * elements. The loaders add to what is already bound, so the steering entry points clear the map
 * before they load. The look, fire and stick binders instead take their actions' old bindings away
 * first, which lets them run after a loader and override it. The game pad option is read from the
 * settings at each use, so a changed option has no effect on existing bindings until something
 * binds again.
 */
#include "Game/Steering/SteeringUtil.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Steering/Steering.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"

#include <array>
#include <initializer_list>
#include <vector>

namespace CSteeringUtil
{
namespace
{
using CSteeringKeyMapFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

constexpr uint8_t kKeyboardBack = 0x40;
constexpr uint8_t kPadBack = 0x93;
// The four face buttons have the consecutive ids 0x7C to 0x7F, and the id minus 0x7C is the index
// into the file names: 0x7D gives index 1, "RPADRIGHT".
constexpr uint8_t kFirstPadFace = 0x7C;
// Ids below this one belong to the keyboard and get their input from NActionMap; from here on the
// rows below supply it.
constexpr uint8_t kFirstMouseKey = 0x67;
constexpr const char* kPadFaceFileNames[4] = {"RPADDOWN", "RPADRIGHT", "RPADLEFT", "RPADUP"};

// The keys past the keyboard: (key id, device kind, class, element).
struct SKeyRow
{
    uint8_t key;
    uint32_t kind;
    uint32_t inputClass;
    uint32_t element;
};
constexpr uint32_t kMouse = Input::E_DEVICE_MOUSE;
constexpr uint32_t kTracker = Input::E_DEVICE_HEADTRACKER;
constexpr uint32_t kPad = Input::E_DEVICE_GAMEPAD;
// The rows run without a gap from 0x67 (103) to 0x93 (147), so with the 103 keyboard ids they make
// up the 148 keys. A new key needs a row here as well as a higher array size.
constexpr std::array<SKeyRow, 45> kOtherRows = {{
    {0x67, kMouse, 2, 0},   {0x68, kMouse, 3, 0},   {0x69, kMouse, 2, 1},   {0x6A, kMouse, 3, 1},
    {0x6B, kMouse, 2, 2},   {0x6C, kMouse, 3, 2},   {0x6D, kMouse, 0, 0},   {0x6E, kMouse, 0, 1},
    {0x6F, kMouse, 0, 2},   {0x70, kTracker, 2, 0}, {0x71, kTracker, 3, 0}, {0x72, kTracker, 3, 1},
    {0x73, kTracker, 2, 1}, {0x74, kTracker, 3, 2}, {0x75, kTracker, 2, 2}, {0x76, kTracker, 2, 3},
    {0x77, kTracker, 3, 3}, {0x78, kTracker, 2, 4}, {0x79, kTracker, 3, 4}, {0x7A, kTracker, 2, 5},
    {0x7B, kTracker, 3, 5}, {0x7C, kPad, 0, 2},     {0x7D, kPad, 0, 3},     {0x7E, kPad, 0, 4},
    {0x7F, kPad, 0, 5},     {0x80, kPad, 1, 6},     {0x81, kPad, 1, 7},     {0x82, kPad, 0, 9},
    {0x83, kPad, 0, 8},     {0x84, kPad, 4, 0},     {0x85, kPad, 5, 0},     {0x86, kPad, 6, 0},
    {0x87, kPad, 7, 0},     {0x88, kPad, 2, 1},     {0x89, kPad, 3, 1},     {0x8A, kPad, 3, 0},
    {0x8B, kPad, 2, 0},     {0x8C, kPad, 2, 3},     {0x8D, kPad, 3, 3},     {0x8E, kPad, 3, 2},
    {0x8F, kPad, 2, 2},     {0x90, kPad, 0, 10},    {0x91, kPad, 0, 11},    {0x92, kPad, 0, 0},
    {0x93, kPad, 0, 1},
}};

// The named keys of the table, by key id.
enum EKeyId : uint8_t
{
    // The fixed uint8_t type lets a choice between two of these keys, made at run time, initialise
    // a binding's key inside braces without a narrowing error. The values must agree with the rows
    // above.
    KEY_MOUSELEFT = 0x67,
    KEY_MOUSERIGHT = 0x68,
    KEY_MOUSEUP = 0x69,
    KEY_MOUSEDOWN = 0x6A,
    KEY_LTRIGGER = 0x80,
    KEY_RTRIGGER = 0x81,
    KEY_RSHOULDER = 0x82,
    KEY_LSHOULDER = 0x83,
    KEY_LSTICKUP = 0x88,
    KEY_LSTICKDOWN = 0x89,
    KEY_LSTICKRIGHT = 0x8A,
    KEY_LSTICKLEFT = 0x8B,
    KEY_RSTICKUP = 0x8C,
    KEY_RSTICKDOWN = 0x8D,
    KEY_RSTICKRIGHT = 0x8E,
    KEY_RSTICKLEFT = 0x8F,
};

struct SBinding
{
    uint32_t action;
    uint8_t key;
};

// Without a settings manager the answer is false, so the binders fall back to the mouse. Zero and
// negative values count as off.
bool GamePadOption()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    return settings && settings->GetSetting(CSettingsManager::E_SETTING_GAMEPAD) > 0;
}

bool InvertedMouse()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    return settings && settings->GetSetting(CSettingsManager::E_SETTING_INVERTED_MOUSE) != 0;
}

// Every binding of the action, not just the first.
void RemoveBindings(Input::CInputActionMap& map, uint32_t action)
{
    // One unbind may leave further bindings of the action, so it repeats until no key is found. If
    // a pass does not lower the count, the loop ends instead of running forever.
    for (size_t count = map.GetBindingCount(); map.GetKeyOfAction(action) != -1;
         count = map.GetBindingCount())
    {
        map.UnbindAction(action);
        if (map.GetBindingCount() == count)
            return;
    }
}

// Removes the actions' bindings, then binds in order; stops at the first
// key whose device is missing (the map is then inactive).
void Rebind(Input::CInputActionMap* map, std::initializer_list<uint32_t> actions,
            std::initializer_list<SBinding> bindings)
{
    if (!map)
        return;
    // All removals come before the first bind, so an action listed here but absent from the
    // bindings ends up unbound. An empty binding list therefore just clears the actions.
    for (const uint32_t action : actions)
        RemoveBindings(*map, action);
    for (const SBinding& binding : bindings)
        if (!NActionMap::BindKey(*map, static_cast<int32_t>(binding.action), binding.key))
            return;
}

// Without a path manager the name is used as it stands, so a full path or one relative to the
// working directory still works.
std::string DataFilePath(const std::string& fileName)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(fileName) : fileName;
}

bool ReadKeyMapFile(const std::string& path, CPropertyContainer& root)
{
    // The lock is global, so its earlier value is kept and put back after the load, whether or not
    // the load succeeded. A return added between the two would leave synchronous reading enabled
    // for the rest of the program.
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "Action map need to be sync-read as the code looks right now.");
    CSteeringKeyMapFile file;
    const bool loaded = file.Load(path, root, 1);
    NLibrary::g_syncLoadLock = syncLoadLock;
    return loaded;
}

bool ReadEntryText(const CPropertyContainer& entry, const char* name, std::string& text)
{
    if (entry.GetString(CPropertyContainer::MakeKey(name), text))
        return true;
    DebugPrintf("CSteeringUtil::LoadActionMapFromFile: missing variant <%s> in container\n", name);
    return false;
}
} // namespace

const char* GetActionName(uint32_t action)
{
    return NKeyMap::GetActionIdentifier(static_cast<int32_t>(action));
}

void BuildActionNameMap(TActionNameMap& map)
{
    // The count must not go past the range of GetActionName: its null result for a higher id
    // cannot be made into a map key.
    for (uint32_t action = 0; action < kActionCount; ++action)
        map[GetActionName(action)] = action;
}

void BuildActionIdMap(TActionIdMap& map)
{
    for (uint32_t action = 0; action < kActionCount; ++action)
        map[action] = GetActionName(action);
}

void BuildKeyNameMap(TKeyNameMap& map)
{
    // Ids are visited in rising order and a repeated name overwrites the earlier entry, so the
    // highest id with that name wins. A file that says "BACK" thus means 0x93 and not 0x40.
    for (int32_t key = 0; key < NKeyMap::kKeyCount; ++key)
    {
        const auto id = static_cast<uint8_t>(key);
        const bool face = id >= kFirstPadFace && id < kFirstPadFace + 4;
        map[face ? kPadFaceFileNames[id - kFirstPadFace] : NKeyMap::GetKeyIdentifier(key)] = id;
    }
}

void BuildKeyCodeMap(TKeyCodeMap& map)
{
    for (int32_t key = 0; key < NKeyMap::kKeyCount; ++key)
        map[static_cast<uint8_t>(key)] = NKeyMap::GetKeyIdentifier(key);
    // Here the id is the key of the map, so both Back keys can carry the same name, which the name
    // map cannot hold.
    map[kKeyboardBack] = "BACK";
    map[kPadBack] = "BACK";
}

void BuildKeyInputTable(TKeyInputTable& table)
{
    for (int32_t key = 0; key < kFirstMouseKey; ++key)
    {
        const NActionMap::SKeyInput input = NActionMap::GetKeyInput(key);
        const auto id = static_cast<uint8_t>(key);
        // The order is device index, element, key id, kind, class. The rows below store kind and
        // class before the element, and as these are plain integers a mix-up would still compile.
        table[id] = SKeyInput{0, static_cast<uint32_t>(input.element), id, Input::E_DEVICE_KEYBOARD,
                              Input::E_CLASS_BUTTON};
    }
    for (const SKeyRow& row : kOtherRows)
        table[row.key] = SKeyInput{0, row.element, row.key, row.kind, row.inputClass};
}

// Builds the table anew and searches it in rising key order, so the lowest matching id is
// returned. All four values must match: element 1 of the mouse is 0x69 in class 2 but 0x6A in
// class 3. Each table entry has device index 0, so another index gives -1.
int32_t FindKeyId(uint32_t deviceIndex, uint32_t element, uint32_t deviceKind, uint32_t inputClass)
{
    TKeyInputTable table;
    BuildKeyInputTable(table);
    for (const auto& [key, input] : table)
        if (input.deviceIndex == deviceIndex && input.element == element && input.deviceKind == deviceKind &&
            input.inputClass == inputClass)
            return key;
    return -1;
}

int32_t LoadActionMapFromFile(const std::string& fileName, Input::CInputActionMap& map)
{
    TActionNameMap actions;
    TKeyNameMap keys;
    TKeyInputTable inputs;
    BuildActionNameMap(actions);
    BuildKeyNameMap(keys);
    BuildKeyInputTable(inputs);
    CPropertyContainer root;
    // The map has not been touched at this point, so a failed read leaves its earlier bindings as
    // they were.
    if (!ReadKeyMapFile(DataFilePath(fileName), root))
        return -1;
    int32_t mapped = 0, unmapped = 0;
    const CPropertyContainer& entries = root.GetChild(CPropertyContainer::MakeKey("keymap"));
    for (auto entry = entries.FirstChild(); entry != entries.End(); entry = entries.NextChild(entry))
    {
        const CPropertyContainer& binding = entries.ChildAt(entry);
        std::string actionName, keyName;
        // A missing action ends the test before the key is read, so an entry that lacks both logs
        // one message and counts once.
        if (!ReadEntryText(binding, "action", actionName) || !ReadEntryText(binding, "key", keyName))
        {
            ++unmapped;
            continue;
        }
        const auto action = actions.find(actionName);
        if (action == actions.end())
        {
            DebugPrintf("CSteeringUtil::LoadActionMapFromFile: unknown action: %s\n", actionName.c_str());
            ++unmapped;
            continue;
        }
        const auto key = keys.find(keyName);
        if (key == keys.end())
        {
            DebugPrintf("CSteeringUtil::LoadActionMapFromFile: unknown key: %s\n", keyName.c_str());
            ++unmapped;
            continue;
        }
        // Several entries may name the same action, and each adds another key to it. A failed bind
        // counts as unmapped and the loop goes on, unlike the binders, which stop at the first
        // failure.
        if (NActionMap::BindKey(map, static_cast<int32_t>(action->second), key->second))
        {
            DebugPrintf("LoadActionMapFromFile: map action: %s to key: %s\n", actionName.c_str(),
                        keyName.c_str());
            ++mapped;
            continue;
        }
        DebugPrintf("ERROR LoadActionMapFromFile: unable to map action: %s to key: %s\n", actionName.c_str(),
                    keyName.c_str());
        ++unmapped;
    }
    DebugPrintf("CSteeringUtil::LoadActionMap: mapped/unmapped actions = %d / %d\n", mapped, unmapped);
    // Zero means the file was read but nothing in it could be bound, which callers can tell apart
    // from the -1 of a failed read.
    return mapped;
}

bool LoadActionMapFromProfile(Input::CInputActionMap& map)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return false;
    LoadActionMapFromProfile(settings->GetAppliedKeyMap(), map);
    // True says that a profile was there to apply, not that its keys were bound; failed keys are
    // just logged.
    return true;
}

void LoadActionMapFromProfile(const TKeyMap& profile, Input::CInputActionMap& map)
{
    TActionIdMap actionNames;
    TKeyCodeMap keyNames;
    BuildActionIdMap(actionNames);
    BuildKeyCodeMap(keyNames);
    // Comes before any binding, so actions that were disabled one by one work again even when the
    // profile is empty. Existing bindings are not cleared.
    map.EnableAllActions();
    for (const auto& [action, keys] : profile)
        for (const int32_t key : keys)
        {
            // An empty slot is skipped, not taken as the end of the list, so {-1, 0x16} still
            // binds 0x16.
            if (key == NKeyMap::kUnboundKey)
                continue;
            if (!NActionMap::BindKey(map, action, key))
            {
                // The name tables serve this message alone. Actions or keys they do not hold are
                // printed as "?", since a profile may carry ids outside the known range.
                const auto actionName = actionNames.find(static_cast<uint32_t>(action));
                const auto keyName = keyNames.find(static_cast<uint8_t>(key));
                DebugPrintf("CSteeringUtil::LoadActionMapFromProfile: unable to map action: %s to key: %s\n",
                            actionName == actionNames.end() ? "?" : actionName->second.c_str(),
                            keyName == keyNames.end() ? "?" : keyName->second.c_str());
            }
        }
}

void LoadKeyMaps(CSteering& steering)
{
    Input::CInputActionMap* map = steering.GetActionMap();
    if (!map)
        return;
    map->ClearBindings();
    LoadActionMapFromFile(GamePadOption() ? NActionMap::kGamePadKeyMapFile : NActionMap::kKeyboardKeyMapFile,
                          *map);
    // Without settings the look bindings stay as the file gave them. Otherwise the two binders
    // replace the file's look keys, so they have to run after the load.
    if (!CSettingsManager::GetInstance())
        return;
    BindLookVertical(steering, InvertedMouse());
    BindLookHorizontal(steering);
}

void ReloadFromProfile(CSteering& steering)
{
    Input::CInputActionMap* map = steering.GetActionMap();
    if (!map)
        return;
    map->ClearBindings();
    LoadActionMapFromProfile(*map);
    // The inversion setting overrides the vertical look keys of the profile; the horizontal ones
    // remain as the profile has them.
    BindLookVertical(steering, InvertedMouse());
}

// Binds the map's present keys once more, so that devices which arrived after the first binding
// are taken into account. A map with no bindings is filled from the stored profile instead.
void ApplyActionMap(CSteering& steering)
{
    Input::CInputActionMap* map = steering.GetActionMap();
    if (!map)
        return;
    // The pairs are copied out first because the map is cleared before they are bound again, and
    // so the map is not changed while it is being walked.
    std::vector<std::pair<uint32_t, uint8_t>> collected;
    map->ForEachBinding(
        [&collected](uint32_t action, uint8_t key, uint32_t) { collected.emplace_back(action, key); });
    map->ClearBindings();
    map->SetEnabled(true);
    if (collected.empty())
    {
        map->Reset();
        LoadActionMapFromProfile(*map);
        if (CSettingsManager::GetInstance())
            BindLookVertical(steering, InvertedMouse());
    }
    TKeyInputTable inputs;
    BuildKeyInputTable(inputs);
    for (const auto& [action, key] : collected)
        if (inputs.count(key))
            NActionMap::BindKey(*map, static_cast<int32_t>(action), key);
    // Clearing and binding mark the map as changed. The mark is removed last, so that applying the
    // same bindings again does not pass for a new change.
    map->ClearBindingsChanged();
}

void BindLookVertical(CSteering& steering, bool inverted)
{
    // With the mouse and no inversion, LOOK_UP gets 0x6A and LOOK_DOWN gets 0x69. Inversion
    // exchanges the two, and the pad's right stick follows the same pattern with 0x8D and 0x8C.
    const uint8_t up = GamePadOption() ? (inverted ? KEY_RSTICKUP : KEY_RSTICKDOWN)
                                       : (inverted ? KEY_MOUSEUP : KEY_MOUSEDOWN);
    const uint8_t down = GamePadOption() ? (inverted ? KEY_RSTICKDOWN : KEY_RSTICKUP)
                                         : (inverted ? KEY_MOUSEDOWN : KEY_MOUSEUP);
    Rebind(steering.GetActionMap(), {LOOK_UP, LOOK_DOWN}, {{LOOK_UP, up}, {LOOK_DOWN, down}});
}

void BindLookHorizontal(CSteering& steering)
{
    const bool pad = GamePadOption();
    Rebind(steering.GetActionMap(), {LOOK_LEFT, LOOK_RIGHT},
           {{LOOK_LEFT, pad ? KEY_RSTICKLEFT : KEY_MOUSELEFT},
            {LOOK_RIGHT, pad ? KEY_RSTICKRIGHT : KEY_MOUSERIGHT}});
}

void BindFireButtons(int32_t layout, CSteering& steering)
{
    // Without the pad option nothing changes, not even for an unknown layout, so fire keys from a
    // file or profile survive.
    if (!GamePadOption())
        return;
    Input::CInputActionMap* map = steering.GetActionMap();
    if (layout == 0)
        Rebind(map, {FIRE_LEFT, FIRE_RIGHT, RELOAD},
               {{FIRE_LEFT, KEY_LTRIGGER}, {FIRE_RIGHT, KEY_RTRIGGER}, {RELOAD, KEY_RSHOULDER}});
    else if (layout == 1)
        Rebind(map, {FIRE_LEFT, FIRE_RIGHT, RELOAD},
               {{FIRE_LEFT, KEY_LSHOULDER}, {FIRE_RIGHT, KEY_RSHOULDER}, {RELOAD, KEY_RTRIGGER}});
    else
        Rebind(map, {FIRE_LEFT, FIRE_RIGHT, RELOAD}, {});
}

void BindSticks(int32_t layout, CSteering& steering, bool inverted)
{
    Input::CInputActionMap* map = steering.GetActionMap();
    const bool pad = GamePadOption();
    const std::initializer_list<uint32_t> lookOnly = {LOOK_UP, LOOK_DOWN, LOOK_LEFT, LOOK_RIGHT};
    const std::initializer_list<uint32_t> lookAndMove = {LOOK_UP,      LOOK_DOWN,     LOOK_LEFT, LOOK_RIGHT,
                                                         MOVE_FORWARD, MOVE_BACKWARD, MOVE_LEFT, MOVE_RIGHT};
    // Movement is cleared just for the pad, whose sticks carry both moving and looking. With the
    // mouse, the movement keys must stay bound, because nothing below would bind them again.
    const auto& removed = pad ? lookAndMove : lookOnly;
    if (layout != 0 && layout != 1)
    {
        Rebind(map, removed, {});
        return;
    }
    if (!pad)
    {
        // Both layouts read the mouse alike.
        const uint8_t up = inverted ? KEY_MOUSEUP : KEY_MOUSEDOWN;
        const uint8_t down = inverted ? KEY_MOUSEDOWN : KEY_MOUSEUP;
        Rebind(map, removed,
               {{LOOK_UP, up}, {LOOK_DOWN, down}, {LOOK_LEFT, KEY_MOUSELEFT}, {LOOK_RIGHT, KEY_MOUSERIGHT}});
        return;
    }
    // Layout 0 moves with the left stick and looks with the right; layout 1 exchanges the sticks.
    if (layout == 0)
        Rebind(map, removed,
               {{MOVE_FORWARD, KEY_LSTICKUP},
                {MOVE_BACKWARD, KEY_LSTICKDOWN},
                {MOVE_LEFT, KEY_LSTICKLEFT},
                {MOVE_RIGHT, KEY_LSTICKRIGHT},
                {LOOK_UP, inverted ? KEY_RSTICKUP : KEY_RSTICKDOWN},
                {LOOK_DOWN, inverted ? KEY_RSTICKDOWN : KEY_RSTICKUP},
                {LOOK_RIGHT, KEY_RSTICKLEFT},
                {LOOK_LEFT, KEY_RSTICKRIGHT}});
    else
        Rebind(map, removed,
               {{MOVE_FORWARD, KEY_RSTICKUP},
                {MOVE_BACKWARD, KEY_RSTICKDOWN},
                {MOVE_LEFT, KEY_RSTICKLEFT},
                {MOVE_RIGHT, KEY_RSTICKRIGHT},
                {LOOK_UP, inverted ? KEY_LSTICKDOWN : KEY_LSTICKUP},
                {LOOK_DOWN, inverted ? KEY_LSTICKUP : KEY_LSTICKDOWN},
                {LOOK_RIGHT, KEY_LSTICKLEFT},
                {LOOK_LEFT, KEY_LSTICKRIGHT}});
}
} // namespace CSteeringUtil
