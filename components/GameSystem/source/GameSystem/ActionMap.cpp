/*
 * Translates between key ids and device inputs, and loads, saves and supplies the maps that bind
 * action numbers to lists of key ids. Key ids fall into consecutive ranges for keyboard, mouse,
 * head tracker and gamepad, and GetKeyInput picks the device by range while FindKeyForInput
 * searches the same mapping backwards. Key map files hold identifiers instead of numbers; loading
 * resolves them through NKeyMap, and saving writes them so that a later load meets the bindings in
 * the same order. The built-in maps are made from the same identifiers.
 */
#include "GameSystem/ActionMap.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace NActionMap
{
namespace
{
using CKeyMapFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Scan codes of the keyboard keys 0 to 102, in key id order.
constexpr std::array<uint8_t, 103> kScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, // A..M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, // N..Z
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,                   // 1..9, 0
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,       // F1..F12
    0x39, 0x0E, 0x1C, 0x2A, 0x36, 0x1D, 0x9D,                                     // SPACE..RCONTROL
    0xC8, 0xD0, 0xCB, 0xCD,                                                       // UP, DOWN, LEFT, RIGHT
    0x4E, 0x0C, 0x4A, 0x01, 0x0D, 0x0E, 0x0F, 0x1A, 0x1B, 0x27, 0x28, 0x29, 0x2B, // NUMPADPLUS..BACKSLASH
    0x33, 0x34, 0x35, 0x37, 0xB5, 0x38, 0x3A, 0x45, 0x46, 0xC5, 0x53, 0x9C, 0xB8, // COMMA..RALT
    0xC7, 0xCF, 0xC9, 0xD1, 0xD2, 0xD3, 0xDB, 0xDC,                               // HOME..RWIN
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};                  // NUMPAD1..9, 0

// Must equal the size of kScanCodes, since GetKeyInput indexes that table with each valid key
// below this one.
constexpr int kFirstMouseKey = 103;
// The first mouse key plus the nine entries of kMouseInputs: 103 + 9 = 112.
constexpr int kFirstHeadTrackerKey = 112;

// Mouse keys 103 to 111: movements along X (0), Y (4) and the wheel (8),
// then the buttons by number.
constexpr std::array<SKeyInput, 9> kMouseInputs = {{
    {DEVICE_MOUSE, ELEMENT_AXIS_NEGATIVE, 0},
    {DEVICE_MOUSE, ELEMENT_AXIS_POSITIVE, 0},
    {DEVICE_MOUSE, ELEMENT_AXIS_NEGATIVE, 4},
    {DEVICE_MOUSE, ELEMENT_AXIS_POSITIVE, 4},
    {DEVICE_MOUSE, ELEMENT_AXIS_POSITIVE, 8},
    {DEVICE_MOUSE, ELEMENT_AXIS_NEGATIVE, 8},
    {DEVICE_MOUSE, ELEMENT_BUTTON, 0},
    {DEVICE_MOUSE, ELEMENT_BUTTON, 1},
    {DEVICE_MOUSE, ELEMENT_BUTTON, 2},
}};

const CPropertyValue& TextValue(const CPropertyContainer& container, const char* name)
{
    return container.GetValue(CPropertyContainer::MakeKey(name));
}

// Names whose hashes ascend in binding order, since the loader visits the
// entries by key.
std::vector<std::string> NamesInKeyOrder(size_t count)
{
    std::vector<std::pair<uint32_t, std::string>> names;
    // Two names with the same hash would address the same child entry, so the second is skipped
    // and the counter moves on. The loop therefore runs until enough names are found, not for a
    // fixed number of rounds.
    std::set<uint32_t> seen;
    for (size_t i = 0; names.size() < count; ++i)
    {
        std::string name = "binding " + std::to_string(i);
        if (seen.insert(CPropertyContainer::MakeKey(name.c_str())).second)
            names.emplace_back(CPropertyContainer::MakeKey(name.c_str()), std::move(name));
    }
    // Pairs compare by their first member, so this sorts by hash and not by the number in the
    // name; "binding 10" may well come before "binding 2".
    std::sort(names.begin(), names.end());
    std::vector<std::string> ordered;
    ordered.reserve(count);
    for (auto& entry : names)
        ordered.push_back(std::move(entry.second));
    return ordered;
}

// Appends keys in the order given. The result of FindKeyByIdentifier is stored unchecked, so each
// identifier here must be one it knows.
void Add(TKeyMap& map, int32_t action, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        map[action].push_back(NKeyMap::FindKeyByIdentifier(key));
}
} // namespace

// Turns a key id into the device, element class and element that produce it. An invalid id yields
// a value-initialized SKeyInput. The range checks run upwards, so each one relies on the earlier
// ones having returned.
SKeyInput GetKeyInput(int32_t key)
{
    if (!NKeyMap::IsValidKey(key))
        return {};
    if (key < kFirstMouseKey)
        return {DEVICE_KEYBOARD, ELEMENT_BUTTON, kScanCodes[static_cast<size_t>(key)]};
    // For example, key 105 takes entry 2, the negative direction of axis 4.
    if (key < kFirstHeadTrackerKey)
        return kMouseInputs[static_cast<size_t>(key - kFirstMouseKey)];
    // From here on no table is needed: the element is the key id itself, for the head tracker
    // below KEY_RPADA and for the gamepad from there up.
    if (key < NKeyMap::KEY_RPADA)
        return {DEVICE_HEAD_TRACKER, ELEMENT_BUTTON, key};
    return {DEVICE_GAMEPAD, ELEMENT_BUTTON, key};
}

// Tries the ids in ascending order, so the lowest one wins where inputs coincide. Scan code 0x0E
// stands in the table for keys 49 and 64, and the search returns 49. Without a match the result is
// -1.
int32_t FindKeyForInput(int deviceKind, int elementClass, int element)
{
    for (int32_t key = 0; key < NKeyMap::kKeyCount; ++key)
    {
        const SKeyInput input = GetKeyInput(key);
        if (input.deviceKind == deviceKind && input.elementClass == elementClass && input.element == element)
            return key;
    }
    return -1;
}

// Passes each binding that can be resolved to bind and returns how many it accepted. A file that
// cannot be loaded gives -1, which keeps it apart from a file with no accepted binding, which
// gives 0.
int LoadKeyMapFile(const std::string& path, const std::function<bool(int32_t action, int32_t key)>& bind)
{
    CPropertyContainer root;
    CKeyMapFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CSteeringUtil: cannot read key map \"%s\"\n", path.c_str());
        return -1;
    }
    const CPropertyContainer& entries = root.GetChild(CPropertyContainer::MakeKey("keymap"));
    int accepted = 0;
    // Entries come in the order of their hashed names, which is the order in which bind sees them.
    for (auto entry = entries.FirstChild(); entry != entries.End(); entry = entries.NextChild(entry))
    {
        const CPropertyContainer& binding = entries.ChildAt(entry);
        // Declared inside the loop so that no text carries over from the previous entry.
        std::string actionName, keyName;
        TextValue(binding, "action").GetString(actionName);
        TextValue(binding, "key").GetString(keyName);
        const int32_t action = NKeyMap::FindActionByIdentifier(actionName);
        const int32_t key = NKeyMap::FindKeyByIdentifier(keyName);
        if (action < 0 || key < 0)
        {
            DebugPrintf("CSteeringUtil: \"%s\" binds unknown action \"%s\" or key \"%s\"\n", path.c_str(),
                        actionName.c_str(), keyName.c_str());
            // One unknown identifier costs only its own entry; the rest of the file is still read.
            continue;
        }
        // A refusal by bind is not an error and merely leaves the entry out of the count.
        if (bind(action, key))
            ++accepted;
    }
    return accepted;
}

// Adds to whatever the map already holds, without clearing it or dropping duplicates. When the
// file cannot be loaded, bind is never called and the map stays as it was.
int LoadKeyMapFile(const std::string& path, TKeyMap& map)
{
    return LoadKeyMapFile(path,
                          [&map](int32_t action, int32_t key)
                          {
                              map[action].push_back(key);
                              return true;
                          });
}

bool SaveKeyMapFile(const std::string& path, const TKeyMap& map)
{
    // Flattened to one pair per key, because the file has one entry per binding: action 10 with W
    // and UP becomes two entries. Invalid ids are dropped here, and an action without keys leaves
    // no trace in the file.
    std::vector<std::pair<int32_t, int32_t>> bindings;
    for (const auto& [action, keys] : map)
        for (const int32_t key : keys)
            if (NKeyMap::IsValidAction(action) && NKeyMap::IsValidKey(key))
                bindings.emplace_back(action, key);
    CPropertyContainer root;
    CPropertyContainer& entries = root.CreateChild(CPropertyContainer::MakeKey("keymap"));
    // The i-th name goes to the i-th binding. With ascending hashes, loading returns the keys of
    // an action in their saved order, so W stays ahead of UP.
    const std::vector<std::string> names = NamesInKeyOrder(bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        // The name serves only as a sort key; LoadKeyMapFile reads nothing but the action and key
        // values.
        CPropertyContainer& entry = entries.CreateChild(CPropertyContainer::MakeKey(names[i].c_str()));
        entry.SetString(CPropertyContainer::MakeKey("action"), NKeyMap::GetActionIdentifier(bindings[i].first));
        entry.SetString(CPropertyContainer::MakeKey("key"), NKeyMap::GetKeyIdentifier(bindings[i].second));
    }
    // The callback refers to the local root, which lives until this call returns.
    return NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream)
                                            { return CKeyMapFile::WriteBinaryContainer(stream, root); });
}

// Several actions may share a key: MOUSE1 serves 6, 19, 29 and 48, so a key alone does not
// identify one action. Numbers without a default, such as 5, have no entry in the map.
TKeyMap GetBuiltInKeyboardKeyMap()
{
    TKeyMap map;
    Add(map, 0, {"M"});
    Add(map, 1, {"MOUSEUP"});
    Add(map, 2, {"MOUSEDOWN"});
    Add(map, 3, {"MOUSELEFT"});
    Add(map, 4, {"MOUSERIGHT"});
    Add(map, 6, {"MOUSE1"});
    Add(map, 7, {"R"});
    Add(map, 8, {"MWHEELUP"});
    Add(map, 9, {"MWHEELDOWN"});
    // The movement actions 10 to 13 have two keys each, the letter first and the arrow second.
    Add(map, 10, {"W", "UP"});
    Add(map, 11, {"S", "DOWN"});
    Add(map, 12, {"A", "LEFT"});
    Add(map, 13, {"D", "RIGHT"});
    Add(map, 14, {"LSHIFT"});
    Add(map, 15, {"SPACE"});
    Add(map, 16, {"C"});
    Add(map, 17, {"X"});
    Add(map, 18, {"LCONTROL"});
    Add(map, 19, {"MOUSE1"});
    Add(map, 20, {"MOUSE2"});
    Add(map, 21, {"I"});
    Add(map, 22, {"E"});
    Add(map, 23, {"1"});
    Add(map, 24, {"2"});
    Add(map, 25, {"3"});
    Add(map, 26, {"4"});
    Add(map, 27, {"T"});
    Add(map, 28, {"B"});
    Add(map, 29, {"MOUSE1"});
    Add(map, 30, {"MOUSE2"});
    Add(map, 31, {"NUMPADPLUS"});
    Add(map, 32, {"NUMPADMINUS"});
    Add(map, 33, {"EQUALS"});
    Add(map, 34, {"MINUS"});
    Add(map, 35, {"TAB"});
    Add(map, 36, {"Z"});
    Add(map, 37, {"G"});
    Add(map, 38, {"F"});
    Add(map, 39, {"RETURN"});
    Add(map, 40, {"ESCAPE"});
    Add(map, 41, {"UP"});
    Add(map, 42, {"DOWN"});
    Add(map, 43, {"LEFT"});
    Add(map, 44, {"RIGHT"});
    Add(map, 45, {"TAB"});
    Add(map, 46, {"BACKSPACE"});
    Add(map, 47, {"ESCAPE"});
    Add(map, 48, {"MOUSE1"});
    Add(map, 49, {"MOUSE2"});
    Add(map, 50, {"DELETE"});
    Add(map, 51, {"MWHEELUP"});
    Add(map, 73, {"LALT"});
    Add(map, 87, {"5"});
    Add(map, 92, {"PAGEUP"});
    Add(map, 93, {"PAGEDOWN"});
    return map;
}

// Uses the same action numbers as the keyboard map but covers fewer of them, with one key for
// each; 17 and 23 to 28, for example, have no pad default.
TKeyMap GetBuiltInGamePadKeyMap()
{
    TKeyMap map;
    Add(map, 0, {"BACK"});
    Add(map, 1, {"RSTICKUP"});
    Add(map, 2, {"RSTICKDOWN"});
    Add(map, 3, {"RSTICKLEFT"});
    Add(map, 4, {"RSTICKRIGHT"});
    Add(map, 6, {"RTRIGGER"});
    Add(map, 7, {"RPADX"});
    Add(map, 8, {"RSHOULDER"});
    Add(map, 9, {"LSHOULDER"});
    Add(map, 10, {"LSTICKUP"});
    Add(map, 11, {"LSTICKDOWN"});
    Add(map, 12, {"LSTICKLEFT"});
    Add(map, 13, {"LSTICKRIGHT"});
    Add(map, 14, {"RSTICKBUTTON"});
    Add(map, 15, {"RPADA"});
    Add(map, 16, {"RPADB"});
    Add(map, 18, {"LSTICKBUTTON"});
    Add(map, 19, {"RTRIGGER"});
    Add(map, 20, {"LTRIGGER"});
    Add(map, 21, {"RPADY"});
    Add(map, 22, {"RPADA"});
    Add(map, 29, {"RTRIGGER"});
    Add(map, 30, {"LTRIGGER"});
    Add(map, 31, {"LPADUP"});
    Add(map, 32, {"LPADDOWN"});
    Add(map, 39, {"RPADA"});
    Add(map, 40, {"RPADB"});
    Add(map, 41, {"LPADUP"});
    Add(map, 42, {"LPADDOWN"});
    Add(map, 43, {"LPADLEFT"});
    Add(map, 44, {"LPADRIGHT"});
    // The keyboard map gives ESCAPE to both 40 and 47, while the pad separates them into RPADB and
    // START.
    Add(map, 47, {"START"});
    return map;
}
} // namespace NActionMap
