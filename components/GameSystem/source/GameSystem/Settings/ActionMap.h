#pragma once
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Input
{
class CInputActionMap;
}

// Key-map files and the keys' places on the input devices. A key-map file
// ("Settings\keymap_keyboard.bin", "Settings\keymap_gamepad.bin") is a
// property file whose root holds "keymap": one container per binding with
// the text values "action" and "key" (identifiers). Bindings are taken in
// the order the container visits them, which decides primary and secondary
// keys.
namespace NActionMap
{
constexpr const char* kKeyboardKeyMapFile = "Settings\\keymap_keyboard.bin";
constexpr const char* kGamePadKeyMapFile = "Settings\\keymap_gamepad.bin";

// The device kind of a key id with no input behind it.
constexpr int kNoDevice = Input::E_DEVICE_ANY;

// Where a key sits: keyboard keys by scan code, mouse movements by axis
// (X 0, Y 4, wheel 8) and direction, mouse buttons by number, head-tracker
// directions by their key id; game-pad controls are told apart by the key id
// alone, so their element is 0.
struct SKeyInput
{
    int deviceKind = kNoDevice;
    int elementClass = Input::E_CLASS_BUTTON;
    int element = 0;
};

// kNoDevice outside 0 to 147.
SKeyInput GetKeyInput(int32_t key);
// The key id of an input (mouse buttons by button number, not by offset);
// -1 when no key sits there. Keys sharing an input give the lowest id.
int32_t FindKeyForInput(int deviceKind, int elementClass, int element);

// Hands each known (action, key) pair of the file to bind, in file order;
// unknown identifiers are skipped with a diagnostic. Returns the number of
// pairs bind accepted; -1 when the file cannot be read (nothing bound).
int LoadKeyMapFile(const std::string& path, const std::function<bool(int32_t action, int32_t key)>& bind);
// The same into a key map: each key is appended to its action's list.
int LoadKeyMapFile(const std::string& path, TKeyMap& map);
// Writes the key map in the binary form, keys in slot order (no-key slots
// are left out), through a temporary file renamed over path.
bool SaveKeyMapFile(const std::string& path, const TKeyMap& map);

// The steering's side: key ids bound into an input action map. Keys sit on
// the first device of their kind; a key whose device is missing is not
// bound (and the action map is switched off until acquired again).
bool BindKey(Input::CInputActionMap& map, int32_t action, int32_t key);
// Binds each pair of a key-map file; the number bound, -1 when the file
// cannot be read.
int LoadActionMapFromFile(const std::string& path, Input::CInputActionMap& map);
// Clears the map's bindings and binds every key of the key map (no-key
// entries are left out); the number bound.
int LoadActionMapFromProfile(const TKeyMap& profile, Input::CInputActionMap& map);
// Binds the map's own bindings again, so that devices added since receive
// them; a map without bindings takes the profile instead.
void ApplyActionMap(Input::CInputActionMap& map, const TKeyMap& profile);

// The bindings shipped with the game, for the data builders.
TKeyMap GetBuiltInKeyboardKeyMap();
TKeyMap GetBuiltInGamePadKeyMap();
} // namespace NActionMap
