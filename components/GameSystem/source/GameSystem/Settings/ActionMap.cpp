/*
 * Translates between key ids and places on the input devices, and moves key maps between files,
 * TKeyMap objects and a live input action map. Loading walks the file's entries, turns identifiers
 * into numbers and hands each pair to a callback, which either appends it to a TKeyMap or binds it
 * through BindKey. Saving goes the other way and chooses entry names so that a later load meets
 * the bindings in the same order. The built-in maps are spelled with key identifiers and resolved
 * by the same lookup that the files use.
 */
#include "GameSystem/Settings/ActionMap.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "GameSystem/Input/InputActionMap.h"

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

// Equals the number of entries in kScanCodes, so ids 0 to 102 index that table directly and id 103
// is entry 0 of kMouseInputs.
constexpr int kFirstMouseKey = 103;
// Equals kFirstMouseKey plus the nine entries of kMouseInputs; adding a mouse key moves this bound
// and all ids after it.
constexpr int kFirstHeadTrackerKey = 112;

// Mouse keys 103 to 111: movements along X (0), Y (4) and the wheel (8),
// then the buttons by number.
constexpr std::array<SKeyInput, 9> kMouseInputs = {{
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_NEGATIVE, 0},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_POSITIVE, 0},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_NEGATIVE, 4},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_POSITIVE, 4},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_POSITIVE, 8},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_NEGATIVE, 8},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_BUTTON, 0},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_BUTTON, 1},
    {Input::E_DEVICE_MOUSE, Input::E_CLASS_BUTTON, 2},
}};

const CPropertyValue& KeyMapEntryValue(const CPropertyContainer& container, const char* name)
{
    return container.GetValue(CPropertyContainer::MakeKey(name));
}

// Names whose hashes ascend in binding order, since the loader visits the
// entries by key.
std::vector<std::string> NamesInKeyOrder(size_t count)
{
    // Each name is paired with its hash so that sorting the pairs sorts by hash. If "binding 0",
    // "binding 1" and "binding 2" hashed to 70, 20 and 50, the result would be "binding 1",
    // "binding 2", "binding 0".
    std::vector<std::pair<uint32_t, std::string>> names;
    std::set<uint32_t> seen;
    // Runs until enough names are collected, not for count rounds, because a name whose hash is
    // already taken is passed over. Two entries with one hash would share a key in the container.
    for (size_t i = 0; names.size() < count; ++i)
    {
        std::string name = "binding " + std::to_string(i);
        // The hash in the emplace_back call is computed from an intact name: std::move only casts,
        // and the string is moved inside emplace_back, after its arguments are evaluated.
        if (seen.insert(CPropertyContainer::MakeKey(name.c_str())).second)
            names.emplace_back(CPropertyContainer::MakeKey(name.c_str()), std::move(name));
    }
    // The hashes are distinct here, so the text of a name never decides the order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> ordered;
    ordered.reserve(count);
    for (auto& entry : names)
        ordered.push_back(std::move(entry.second));
    return ordered;
}

// Appends in list order, so the first name becomes slot 0, the primary key. Names must be spelled
// as in the identifier table, since a failed lookup returns -1 and that number would be stored as
// the key.
void AddBuiltInKeys(TKeyMap& map, int32_t action, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        map[action].push_back(NKeyMap::FindKeyByIdentifier(key));
}
} // namespace

// The ranges are tested in ascending order, so each test relies on the ones before it having ruled
// out the lower ids. Key 49 gives keyboard scan code 0x0E; key 105 gives kMouseInputs[2], the
// negative Y movement.
SKeyInput GetKeyInput(int32_t key)
{
    // Also keeps negative ids away from the casts to size_t below.
    if (!NKeyMap::IsValidKey(key))
        return {};
    if (key < kFirstMouseKey)
        return {Input::E_DEVICE_KEYBOARD, Input::E_CLASS_BUTTON, kScanCodes[static_cast<size_t>(key)]};
    if (key < kFirstHeadTrackerKey)
        return kMouseInputs[static_cast<size_t>(key - kFirstMouseKey)];
    // From here on the element is the key id itself, so no two of these keys share an input.
    if (key < NKeyMap::KEY_RPADA)
        return {Input::E_DEVICE_HEADTRACKER, Input::E_CLASS_BUTTON, key};
    return {Input::E_DEVICE_GAMEPAD, Input::E_CLASS_BUTTON, key};
}

// Inverts GetKeyInput by trying the keys upwards. Scan code 0x0E belongs to both key 49 and key
// 64, and gives 49. Mouse axes are asked for by their place, 0, 4 or 8, not by the axis number
// that BindKey passes on: positive axis 8 gives key 107.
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

int LoadKeyMapFile(const std::string& path, const std::function<bool(int32_t action, int32_t key)>& bind)
{
    CPropertyContainer root;
    CKeyMapFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CSteeringUtil: cannot read key map \"%s\"\n", path.c_str());
        // Distinct from 0, which means that the file was read but no pair was accepted.
        return -1;
    }
    const CPropertyContainer& entries = root.GetChild(CPropertyContainer::MakeKey("keymap"));
    int accepted = 0;
    for (auto entry = entries.FirstChild(); entry != entries.End(); entry = entries.NextChild(entry))
    {
        const CPropertyContainer& binding = entries.ChildAt(entry);
        // Declared inside the loop so that text from one entry cannot carry over into the next.
        std::string actionName, keyName;
        KeyMapEntryValue(binding, "action").GetString(actionName);
        KeyMapEntryValue(binding, "key").GetString(keyName);
        const int32_t action = NKeyMap::FindActionByIdentifier(actionName);
        const int32_t key = NKeyMap::FindKeyByIdentifier(keyName);
        // One bad entry costs only itself; the rest of the file is still read.
        if (action < 0 || key < 0)
        {
            DebugPrintf("CSteeringUtil: \"%s\" binds unknown action \"%s\" or key \"%s\"\n", path.c_str(),
                        actionName.c_str(), keyName.c_str());
            continue;
        }
        if (bind(action, key))
            ++accepted;
    }
    return accepted;
}

// The callback accepts every pair, so the result is the number of keys appended. The map is not
// cleared first: lists already in it grow, and duplicates stay.
int LoadKeyMapFile(const std::string& path, TKeyMap& map)
{
    return LoadKeyMapFile(path, [&map](int32_t action, int32_t key) {
        map[action].push_back(key);
        return true;
    });
}

bool SaveKeyMapFile(const std::string& path, const TKeyMap& map)
{
    // Flattened to pairs first, because the number of names needed is known only after filtering.
    // The filter also ensures that both identifier lookups below return text and not null. Dropped
    // slots close up: a list of no key followed by key 22 is saved as one pair and loads with 22
    // as the primary key.
    std::vector<std::pair<int32_t, int32_t>> bindings;
    for (const auto& [action, keys] : map)
        for (const int32_t key : keys)
            if (NKeyMap::IsValidAction(action) && NKeyMap::IsValidKey(key))
                bindings.emplace_back(action, key);
    CPropertyContainer root;
    CPropertyContainer& entries = root.CreateChild(CPropertyContainer::MakeKey("keymap"));
    // names[i] belongs to bindings[i]. The names ascend by hash, so a load visits the pairs in
    // this order and keeps primary before secondary.
    const std::vector<std::string> names = NamesInKeyOrder(bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        CPropertyContainer& entry = entries.CreateChild(CPropertyContainer::MakeKey(names[i].c_str()));
        entry.SetString(CPropertyContainer::MakeKey("action"),
                        NKeyMap::GetActionIdentifier(bindings[i].first));
        entry.SetString(CPropertyContainer::MakeKey("key"), NKeyMap::GetKeyIdentifier(bindings[i].second));
    }
    return NPropertyFileText::SaveReplacing(
        path, [&root](NLibrary::CStream& stream) { return CKeyMapFile::WriteBinaryContainer(stream, root); });
}

// GetKeyInput accepts any number, so it can run before the checks. After them action and key are
// not negative, which the unsigned casts need, and the key id fits in the eight bits passed last.
bool BindKey(Input::CInputActionMap& map, int32_t action, int32_t key)
{
    const SKeyInput input = GetKeyInput(key);
    if (!NKeyMap::IsValidAction(action) || input.deviceKind == kNoDevice)
        return false;
    // Bind numbers a device's objects within their group: mouse movements
    // by axis (X 0, Y 1, wheel 2), not by their place in the state.
    int element = input.element;
    // Turns the places 0, 4 and 8 into 0, 1 and 2. The wheel key 107 has element 8 and is bound as
    // axis 2, while mouse buttons keep their number.
    if (input.deviceKind == Input::E_DEVICE_MOUSE && input.elementClass != Input::E_CLASS_BUTTON)
        element /= 4;
    return map.Bind(0, static_cast<uint32_t>(input.deviceKind), static_cast<uint32_t>(action),
                    static_cast<uint32_t>(input.elementClass), static_cast<uint32_t>(element),
                    static_cast<uint8_t>(key));
}

// Adds to the bindings the map already has, unlike LoadActionMapFromProfile. Pairs that BindKey
// refuses are not counted.
int LoadActionMapFromFile(const std::string& path, Input::CInputActionMap& map)
{
    return LoadKeyMapFile(path, [&map](int32_t action, int32_t key) { return BindKey(map, action, key); });
}

// The clearing comes first, so the profile must be separate from the map's own bindings.
int LoadActionMapFromProfile(const TKeyMap& profile, Input::CInputActionMap& map)
{
    map.ClearBindings();
    int bound = 0;
    for (const auto& [action, keys] : profile)
        for (const int32_t key : keys)
            if (key != NKeyMap::kUnboundKey && BindKey(map, action, key))
                ++bound;
    return bound;
}

void ApplyActionMap(Input::CInputActionMap& map, const TKeyMap& profile)
{
    // The bindings are copied out before the clearing, which would otherwise lose them.
    TKeyMap bindings;
    map.ForEachBinding(bindings);
    map.ClearBindings();
    // Switched on before binding, not after, so that a key whose device is missing can still leave
    // the map switched off.
    map.SetEnabled(true);
    LoadActionMapFromProfile(bindings.empty() ? profile : bindings, map);
}

// Actions without a line, such as 5, get no entry in the map. One key may serve several actions:
// MOUSE1 stands under 6, 19, 29 and 48.
TKeyMap GetBuiltInKeyboardKeyMap()
{
    TKeyMap map;
    AddBuiltInKeys(map, 0, {"M"});
    AddBuiltInKeys(map, 1, {"MOUSEUP"});
    AddBuiltInKeys(map, 2, {"MOUSEDOWN"});
    AddBuiltInKeys(map, 3, {"MOUSELEFT"});
    AddBuiltInKeys(map, 4, {"MOUSERIGHT"});
    AddBuiltInKeys(map, 6, {"MOUSE1"});
    AddBuiltInKeys(map, 7, {"R"});
    AddBuiltInKeys(map, 8, {"MWHEELUP"});
    AddBuiltInKeys(map, 9, {"MWHEELDOWN"});
    // W lands in slot 0 and UP in slot 1, so W is primary.
    AddBuiltInKeys(map, 10, {"W", "UP"});
    AddBuiltInKeys(map, 11, {"S", "DOWN"});
    AddBuiltInKeys(map, 12, {"A", "LEFT"});
    AddBuiltInKeys(map, 13, {"D", "RIGHT"});
    AddBuiltInKeys(map, 14, {"LSHIFT"});
    AddBuiltInKeys(map, 15, {"SPACE"});
    AddBuiltInKeys(map, 16, {"C"});
    AddBuiltInKeys(map, 17, {"X"});
    AddBuiltInKeys(map, 18, {"LCONTROL"});
    AddBuiltInKeys(map, 19, {"MOUSE1"});
    AddBuiltInKeys(map, 20, {"MOUSE2"});
    AddBuiltInKeys(map, 21, {"I"});
    AddBuiltInKeys(map, 22, {"E"});
    AddBuiltInKeys(map, 23, {"1"});
    AddBuiltInKeys(map, 24, {"2"});
    AddBuiltInKeys(map, 25, {"3"});
    AddBuiltInKeys(map, 26, {"4"});
    AddBuiltInKeys(map, 27, {"T"});
    AddBuiltInKeys(map, 28, {"B"});
    AddBuiltInKeys(map, 29, {"MOUSE1"});
    AddBuiltInKeys(map, 30, {"MOUSE2"});
    AddBuiltInKeys(map, 31, {"NUMPADPLUS"});
    AddBuiltInKeys(map, 32, {"NUMPADMINUS"});
    AddBuiltInKeys(map, 33, {"EQUALS"});
    AddBuiltInKeys(map, 34, {"MINUS"});
    AddBuiltInKeys(map, 35, {"TAB"});
    AddBuiltInKeys(map, 36, {"Z"});
    AddBuiltInKeys(map, 37, {"G"});
    AddBuiltInKeys(map, 38, {"F"});
    AddBuiltInKeys(map, 39, {"RETURN"});
    AddBuiltInKeys(map, 40, {"ESCAPE"});
    AddBuiltInKeys(map, 41, {"UP"});
    AddBuiltInKeys(map, 42, {"DOWN"});
    AddBuiltInKeys(map, 43, {"LEFT"});
    AddBuiltInKeys(map, 44, {"RIGHT"});
    AddBuiltInKeys(map, 45, {"TAB"});
    AddBuiltInKeys(map, 46, {"BACKSPACE"});
    AddBuiltInKeys(map, 47, {"ESCAPE"});
    AddBuiltInKeys(map, 48, {"MOUSE1"});
    AddBuiltInKeys(map, 49, {"MOUSE2"});
    AddBuiltInKeys(map, 50, {"DELETE"});
    AddBuiltInKeys(map, 51, {"MWHEELUP"});
    AddBuiltInKeys(map, 73, {"LALT"});
    AddBuiltInKeys(map, 87, {"5"});
    AddBuiltInKeys(map, 92, {"PAGEUP"});
    AddBuiltInKeys(map, 93, {"PAGEDOWN"});
    return map;
}

TKeyMap GetBuiltInGamePadKeyMap()
{
    TKeyMap map;
    // BACK names two keys, 64 and 147. The lookup scans from the top and returns 147, the game-pad
    // control.
    AddBuiltInKeys(map, 0, {"BACK"});
    AddBuiltInKeys(map, 1, {"RSTICKUP"});
    AddBuiltInKeys(map, 2, {"RSTICKDOWN"});
    AddBuiltInKeys(map, 3, {"RSTICKLEFT"});
    AddBuiltInKeys(map, 4, {"RSTICKRIGHT"});
    AddBuiltInKeys(map, 6, {"RTRIGGER"});
    AddBuiltInKeys(map, 7, {"RPADX"});
    AddBuiltInKeys(map, 8, {"RSHOULDER"});
    AddBuiltInKeys(map, 9, {"LSHOULDER"});
    AddBuiltInKeys(map, 10, {"LSTICKUP"});
    AddBuiltInKeys(map, 11, {"LSTICKDOWN"});
    AddBuiltInKeys(map, 12, {"LSTICKLEFT"});
    AddBuiltInKeys(map, 13, {"LSTICKRIGHT"});
    AddBuiltInKeys(map, 14, {"RSTICKBUTTON"});
    AddBuiltInKeys(map, 15, {"RPADA"});
    AddBuiltInKeys(map, 16, {"RPADB"});
    AddBuiltInKeys(map, 18, {"LSTICKBUTTON"});
    AddBuiltInKeys(map, 19, {"RTRIGGER"});
    AddBuiltInKeys(map, 20, {"LTRIGGER"});
    AddBuiltInKeys(map, 21, {"RPADY"});
    AddBuiltInKeys(map, 22, {"RPADA"});
    AddBuiltInKeys(map, 29, {"RTRIGGER"});
    AddBuiltInKeys(map, 30, {"LTRIGGER"});
    AddBuiltInKeys(map, 31, {"LPADUP"});
    AddBuiltInKeys(map, 32, {"LPADDOWN"});
    AddBuiltInKeys(map, 39, {"RPADA"});
    AddBuiltInKeys(map, 40, {"RPADB"});
    AddBuiltInKeys(map, 41, {"LPADUP"});
    AddBuiltInKeys(map, 42, {"LPADDOWN"});
    AddBuiltInKeys(map, 43, {"LPADLEFT"});
    AddBuiltInKeys(map, 44, {"LPADRIGHT"});
    AddBuiltInKeys(map, 47, {"START"});
    return map;
}
} // namespace NActionMap
