/*
 * Gives keys and actions their names and converts key maps to and from a property container. A key
 * or action number is a position in a table, and lookups in both directions rest on that.
 * Identifiers are the fixed names, display names are a sparse set of readable labels for actions,
 * and CKeyNameTable holds key names that pass through a translator. The container functions write
 * each action's keys twice, by slot and by name, and the reader prefers the slots because they
 * keep the order.
 */
#include "GameSystem/Settings/KeyMap.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace NKeyMap
{
namespace
{
// The position is the key id, and ids are stored as numbers in key-map containers. Inserting or
// moving a name would change the meaning of stored ids and shift the keys against the scan-code
// and mouse tables in ActionMap.cpp. "BACK" stands at both 64 and 147.
constexpr std::array<const char*, kKeyCount> kKeyIdentifiers = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    // 26
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
    // 36
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    // 48
    "SPACE", "BACKSPACE", "RETURN", "LSHIFT", "RSHIFT", "LCONTROL", "RCONTROL", "UP", "DOWN", "LEFT", "RIGHT",
    "NUMPADPLUS", "MINUS", "NUMPADMINUS", "ESCAPE", "EQUALS", "BACK", "TAB", "LBRACKET", "RBRACKET",
    "SEMICOLON", "APOSTROPHE", "GRAVE", "BACKSLASH", "COMMA", "PERIOD", "SLASH", "NUMPADMULTIPLY",
    "NUMPADDIVIDE", "LALT", "CAPSLOCK", "NUMLOCK", "SCROLLLOCK", "PAUSE", "DECIMAL", "NUMPADENTER", "RALT",
    "HOME", "END", "PAGEUP", "PAGEDOWN", "INSERT", "DELETE", "LWIN", "RWIN", "NUMPAD1", "NUMPAD2", "NUMPAD3",
    "NUMPAD4", "NUMPAD5", "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9", "NUMPAD0", "MOUSELEFT", "MOUSERIGHT",
    "MOUSEUP", "MOUSEDOWN", "MWHEELUP", "MWHEELDOWN", "MOUSE1", "MOUSE2", "MOUSE3",
    // 112
    "TRACKIR_LEFT", "TRACKIR_RIGHT", "TRACKIR_UP", "TRACKIR_DOWN", "TRACKIR_FORWARD", "TRACKIR_BACKWARD",
    "TRACKIR_YAW_NEG", "TRACKIR_YAW_POS", "TRACKIR_PITCH_NEG", "TRACKIR_PITCH_POS", "TRACKIR_ROLL_NEG",
    "TRACKIR_ROLL_POS",
    // 124
    "RPADA", "RPADB", "RPADX", "RPADY", "LTRIGGER", "RTRIGGER", "RSHOULDER", "LSHOULDER", "LPADUP",
    "LPADDOWN", "LPADLEFT", "LPADRIGHT", "LSTICKUP", "LSTICKDOWN", "LSTICKRIGHT", "LSTICKLEFT", "RSTICKUP",
    "RSTICKDOWN", "RSTICKRIGHT", "RSTICKLEFT", "LSTICKBUTTON", "RSTICKBUTTON", "START", "BACK"};

// The position is the action number, which is stored in containers and written out in the built-in
// key maps. Reordering the names would attach those keys to other actions. The names themselves
// also matter, as key-map files refer to actions by them.
constexpr std::array<const char*, kActionCount> kActionIdentifiers = {"MAP",
                                                                      "LOOK_UP",
                                                                      "LOOK_DOWN",
                                                                      "LOOK_LEFT",
                                                                      "LOOK_RIGHT",
                                                                      "FIRE_LEFT",
                                                                      "FIRE_RIGHT",
                                                                      "RELOAD",
                                                                      "NEXT_WEAPON",
                                                                      "PREV_WEAPON",
                                                                      "MOVE_FORWARD",
                                                                      "MOVE_BACKWARD",
                                                                      "MOVE_LEFT",
                                                                      "MOVE_RIGHT",
                                                                      "WALK",
                                                                      "JUMP",
                                                                      "CROUCH",
                                                                      "RISE",
                                                                      "HOLD_BREATH",
                                                                      "RAISE_WEAPON",
                                                                      "LOWER_WEAPON",
                                                                      "INVENTORY",
                                                                      "USE_ENVIRONMENT",
                                                                      "EQUIP_TWOHANDED",
                                                                      "EQUIP_ONEHANDED",
                                                                      "EQUIP_ITEM_SLOT_1",
                                                                      "EQUIP_ITEM_SLOT_2",
                                                                      "EQUIP_TERVOKMATE",
                                                                      "EQUIP_BINOCULAR",
                                                                      "USE_ITEM",
                                                                      "ALT_USE_ITEM",
                                                                      "ZOOM_IN",
                                                                      "ZOOM_OUT",
                                                                      "ZOOM_IN2",
                                                                      "ZOOM_OUT2",
                                                                      "TOGGLE_MINIGAME",
                                                                      "AUTOMOVE",
                                                                      "MAKE_SOUND",
                                                                      "ENTER_VEHICLE",
                                                                      "GUI_OK",
                                                                      "GUI_CANCEL",
                                                                      "GUI_UP",
                                                                      "GUI_DOWN",
                                                                      "GUI_LEFT",
                                                                      "GUI_RIGHT",
                                                                      "GUI_NEXT",
                                                                      "GUI_BACK",
                                                                      "GUI_PAUSE",
                                                                      "GUI_CLICK_LEFT",
                                                                      "GUI_CLICK_RIGHT",
                                                                      "GUI_DELETE",
                                                                      "GUI_PDA_ZOOM_IN",
                                                                      "DEBUG_MODE_COMBO1",
                                                                      "DEBUG_MODE_COMBO2",
                                                                      "SEQUENCE_BUTTON1",
                                                                      "SEQUENCE_BUTTON2",
                                                                      "SEQUENCE_BUTTON3",
                                                                      "SEQUENCE_BUTTON4",
                                                                      "DEBUG_INCREE",
                                                                      "DEBUG_DECREE",
                                                                      "ANIMAL_EAT",
                                                                      "ANIMAL_SCENT",
                                                                      "ANIMAL_LISTEN",
                                                                      "ANIMAL_LOOK_LEFT",
                                                                      "ANIMAL_LOOK_RIGHT",
                                                                      "ANIMAL_LOOK_AT",
                                                                      "ANIMAL_LAY_DOWN",
                                                                      "ANIMAL_SLEEP",
                                                                      "ANIMAL_WAKE_UP",
                                                                      "ANIMAL_GET_UP",
                                                                      "ANIMAL_START_FLY",
                                                                      "ANIMAL_STOP_FLY",
                                                                      "LEFT_ALT",
                                                                      "FREE_LOOK",
                                                                      "FREE_LOOK_UP",
                                                                      "FREE_LOOK_DOWN",
                                                                      "FREE_LOOK_LEFT",
                                                                      "FREE_LOOK_RIGHT",
                                                                      "FREE_LOOK_ROLL_LEFT",
                                                                      "FREE_LOOK_ROLL_RIGHT",
                                                                      "FREE_LOOK_MOVE_LEFT",
                                                                      "FREE_LOOK_MOVE_RIGHT",
                                                                      "FREE_LOOK_MOVE_UP",
                                                                      "FREE_LOOK_MOVE_DOWN",
                                                                      "FREE_LOOK_MOVE_FORWARD",
                                                                      "FREE_LOOK_MOVE_BACKWARD",
                                                                      "ANIMAL_FLUSH",
                                                                      "EQUIP_ITEM_LARGE_EQUIPMENT",
                                                                      "FREE_FLY_UP",
                                                                      "FREE_FLY_DOWN",
                                                                      "ANIMAL_BLUFF_CHARGE",
                                                                      "ANIMAL_THREATENED",
                                                                      "TROPHY_SHOT_UP",
                                                                      "TROPHY_SHOT_DOWN"};

// Fills the places of actions without a display name. It is a marker, not a name, so
// FindActionByDisplayName refuses it.
constexpr const char* kNotUsed = "NOT_USED";

// One row of the sparse display-name list, which is spread out into a full table indexed by
// action.
struct SActionName
{
    // Used as an array index without a check, so it must lie between 0 and kActionCount - 1.
    int32_t action;
    // Only the pointer is kept, so it must point to text that lasts for the whole run, as a
    // literal does.
    const char* name;
};
// Rows may stand in any order, since each carries its action number. Were an action listed twice,
// the later row would win.
constexpr SActionName kActionDisplayNames[] = {
    {0, "Map"},
    {6, "Fire weapon"},
    {7, "Reload"},
    {10, "Move forward"},
    {11, "Move backward"},
    {12, "Move left"},
    {13, "Move right"},
    {14, "Toggle walk/run"},
    {16, "Crouch"},
    {17, "Rise"},
    {18, "Hold breath"},
    {19, "Raise weapon"},
    {20, "Lower weapon"},
    {21, "Inventory"},
    {22, "Use environment"},
    {23, "Equip weapon 1"},
    {24, "Equip weapon 2"},
    {25, "Equip item slot 1"},
    {26, "Equip item slot 2"},
    {27, "Equip tervokmate"},
    {28, "Equip binoculars"},
    {29, "Use item"},
    {30, "Alt. use item"},
    {31, "Zoom in"},
    {32, "Zoom out"},
    {35, "Toggle minigame"},
    {36, "Toggle automove"},
    {37, "Make sound"},
    {73, "Free look"},
    {87, "Equip large equipment"},
    {92, "Trophy shot up"},
    {93, "Trophy shot down"},
};

// Built once, before main runs.
const std::array<const char*, kActionCount> g_actionDisplayNames = [] {
    // Code that runs during the static initialisation of another source file cannot count on this
    // table being filled yet.
    std::array<const char*, kActionCount> names{};
    // The filler goes in first and the rows then overwrite it: 6 becomes "Fire weapon", while 5
    // has no row and keeps "NOT_USED".
    names.fill(kNotUsed);
    for (const SActionName& entry : kActionDisplayNames)
        names[static_cast<size_t>(entry.action)] = entry.name;
    return names;
}();

// Names to their first index in a table. The controllers look their actions
// up by name every frame; a scan compared every name in the table.
using NameIndex = std::unordered_map<std::string_view, int32_t>;

// The views point at the table's own text, which must outlive the index; the literals used here
// do. Building costs one pass, after which a lookup hashes the name once.
template <size_t N> NameIndex IndexNameTable(const std::array<const char*, N>& table)
{
    NameIndex index;
    // emplace leaves an existing entry alone, so a repeated name keeps its lowest index.
    for (size_t i = 0; i < N; ++i)
        index.emplace(table[i], static_cast<int32_t>(i));
    return index;
}

// Returns -1 for an unknown name, which is never a valid index, so callers can test for a negative
// result.
int32_t FindInNameIndex(const NameIndex& index, std::string_view name)
{
    const auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

// Gives GetKeyName something to return by reference when a key has no name. The string lives until
// the program ends, so the reference does not dangle.
const std::string& EmptyKeyName()
{
    static const std::string empty;
    return empty;
}

// Writer and reader both build their property names here, so the two sides agree on the keys.
PropertyIdString KeyMapName(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// Slots count from 0 without gaps: "slot 0", "slot 1" and so on. The reader depends on this, since
// it stops at the first number it cannot find.
std::string KeySlotName(size_t slot) { return "slot " + std::to_string(slot); }
} // namespace

// Null for a number that is not a key. Callers must test for it before making a string of the
// result, as WriteKeyMapContainer does.
const char* GetKeyIdentifier(int32_t key)
{
    return IsValidKey(key) ? kKeyIdentifiers[static_cast<size_t>(key)] : nullptr;
}

// Scans from the highest id down, so a name that occurs twice gives the later key: "BACK" is 147,
// not 64. The comparison is exact, including case.
int32_t FindKeyByIdentifier(std::string_view identifier)
{
    for (int32_t key = kKeyCount - 1; key >= 0; --key)
        if (identifier == kKeyIdentifiers[static_cast<size_t>(key)])
            return key;
    return -1;
}

// Null outside the table. WriteKeyMapContainer uses that to leave out actions it cannot name.
const char* GetActionIdentifier(int32_t action)
{
    return IsValidAction(action) ? kActionIdentifiers[static_cast<size_t>(action)] : nullptr;
}

int32_t FindActionByIdentifier(std::string_view identifier)
{
    // Built on the first call and kept; the language guarantees that this happens once even when
    // several threads arrive together.
    static const NameIndex index = IndexNameTable(kActionIdentifiers);
    return FindInNameIndex(index, identifier);
}

// A valid action without a label gives "NOT_USED" and not null; null means that the number itself
// is out of range.
const char* GetActionDisplayName(int32_t action)
{
    return IsValidAction(action) ? g_actionDisplayNames[static_cast<size_t>(action)] : nullptr;
}

int32_t FindActionByDisplayName(std::string_view name)
{
    // The filler stands in the table like any other name. Without this test it would be found at
    // its first place and return action 1.
    if (name == kNotUsed)
        return -1;
    static const NameIndex index = IndexNameTable(g_actionDisplayNames);
    return FindInNameIndex(index, name);
}

// Rebuilds both directions from scratch, so it can be called again with another translator. The
// order matters: the names come first, the reverse table is derived from them, and the pad's face
// buttons are then changed in the reverse table alone.
void CKeyNameTable::Build(const TTranslate& translate)
{
    m_names.clear();
    m_keys.clear();
    for (int32_t key = 0; key < kKeyCount; ++key)
    {
        const std::string identifier = kKeyIdentifiers[static_cast<size_t>(key)];
        std::string name = identifier;
        // Keys outside this range show their identifier unchanged, whatever the translator.
        if (key >= KEY_FIRST_LOCALISED && key <= KEY_LAST_LOCALISED)
        {
            // The translator receives the identifier in square brackets, for instance "[SPACE]" if
            // that key is in the range. Without a translator the bracketed text itself becomes the
            // name.
            const std::string bracketed = "[" + identifier + "]";
            name = translate ? translate(bracketed) : bracketed;
        }
        m_names[key] = name;
    }
    // emplace keeps the first key visited under a name, so when two keys share a name, only one of
    // them can be found by it.
    for (const auto& [key, name] : m_names)
        m_keys.emplace(name, key);
    // The right pad's face buttons are found under the direction they sit in.
    static constexpr const char* kPadFaceNames[] = {"RPADDOWN", "RPADRIGHT", "RPADLEFT", "RPADUP"};
    // Relies on the four face buttons having consecutive ids in the order of kPadFaceNames:
    // KEY_RPADA is found as "RPADDOWN", the next key as "RPADRIGHT".
    for (int32_t i = 0; i < 4; ++i)
    {
        // Only the way from name to key changes. GetKeyName still returns the button's own name,
        // but FindKey no longer finds the button under it.
        m_keys.erase(m_names[KEY_RPADA + i]);
        m_keys[kPadFaceNames[i]] = KEY_RPADA + i;
    }
}

// The reference points into the table and is invalid after the next Build, which clears it. An
// unknown key, or any key before the first Build, gives the empty name.
const std::string& CKeyNameTable::GetKeyName(int32_t key) const
{
    const auto found = m_names.find(key);
    return found == m_names.end() ? EmptyKeyName() : found->second;
}

// Expects the name as made by the last Build, so a translated key is found by its translation and
// not by its identifier. Returns -1 when nothing matches.
int32_t CKeyNameTable::FindKey(const std::string& name) const
{
    const auto found = m_keys.find(name);
    return found == m_keys.end() ? -1 : found->second;
}

// Action 10 with keys 22 and 55 becomes the child "MOVE_FORWARD" with "action number" 10, "slot 0"
// 22 and "slot 1" 55, and a "Keys_Container" with W 22 and UP 55. An action with an empty list
// still gets its child, so it reads back as an action without keys and not as a missing one.
void WriteKeyMapContainer(const TKeyMap& map, CPropertyContainerIdString& container)
{
    for (const auto& [action, keys] : map)
    {
        const char* identifier = GetActionIdentifier(action);
        if (!identifier)
            continue;
        CPropertyContainerIdString& child = container.CreateChild(KeyMapName(identifier));
        // The reader identifies the action by this number; it uses the child's name only in its
        // diagnostic.
        child.SetInt(KeyMapName("action number"), action);
        CPropertyContainerIdString& keyContainer = child.CreateChild(KeyMapName("Keys_Container"));
        // The named values cannot record the order or a repeated key, since equal keys share a
        // name. The slots keep both, including slots without a key.
        for (size_t slot = 0; slot < keys.size(); ++slot)
        {
            // No key has no identifier: it stands under the empty name.
            const char* keyName = GetKeyIdentifier(keys[slot]);
            keyContainer.SetInt(KeyMapName(keyName ? keyName : ""), keys[slot]);
            child.SetInt(KeyMapName(KeySlotName(slot).c_str()), keys[slot]);
        }
    }
}

namespace
{
// Accepts kUnboundKey so that an empty slot keeps its place and the keys after it keep theirs. Any
// other number that is not a key is dropped and later keys move up: 22, 900, 55 gives 22, 55.
bool TakeStoredKey(int32_t action, int32_t key, std::vector<int32_t>& keys)
{
    if (key != kUnboundKey && !IsValidKey(key))
    {
        DebugPrintf("CSettingsManager: key %d of action %d is not a key, skipped\n", key, action);
        return false;
    }
    keys.push_back(key);
    return true;
}
} // namespace

// Replaces the lists of the actions it finds and leaves other entries of the map as they are, so a
// map filled with defaults beforehand keeps those the container does not mention. Returns the
// number of entries taken; an action number that occurs twice counts twice, and its last entry
// stands.
int ReadKeyMapContainer(const CPropertyContainerIdString& container, TKeyMap& map)
{
    int taken = 0;
    for (auto child = container.FirstChild(); child != container.End(); child = container.NextChild(child))
    {
        const CPropertyContainerIdString& entry = container.ChildAt(child);
        // Starts as an invalid action.
        int32_t action = -1;
        if (!entry.GetInt(KeyMapName("action number"), action) || !IsValidAction(action))
        {
            DebugPrintf("CSettingsManager: key map entry \"%s\" has no valid action number, skipped\n",
                        CPropertyContainerIdString::KeyAt(child).c_str());
            continue;
        }
        std::vector<int32_t> keys;
        int32_t key = 0;
        // The presence of "slot 0" decides which of the two records is read; they are never mixed.
        if (entry.GetInt(KeyMapName("slot 0"), key))
        {
            // Ends at the first missing slot, so with slots 0, 1 and 3 the last is not read. A
            // rejected key does not end the loop, because the condition only asks whether the slot
            // exists.
            for (size_t slot = 0; entry.GetInt(KeyMapName(KeySlotName(slot).c_str()), key); ++slot)
                TakeStoredKey(action, key, keys);
        }
        else
        {
            // Without slots the keys come in the order the container visits its values, which need
            // not be the order of primary and secondary.
            const CPropertyContainerIdString& keyContainer = entry.GetChild(KeyMapName("Keys_Container"));
            // Values that do not read as integers are passed over; the names are ignored, as the
            // value already holds the key id.
            for (auto value = keyContainer.FirstValue(); value != keyContainer.End();
                 value = keyContainer.NextValue(value))
                if (keyContainer.ValueAt(value).GetInt(key))
                    TakeStoredKey(action, key, keys);
        }
        // Assigned even when no key was taken, so a stored action without keys clears the list
        // that the map had for it.
        map[action] = std::move(keys);
        ++taken;
    }
    return taken;
}
} // namespace NKeyMap
