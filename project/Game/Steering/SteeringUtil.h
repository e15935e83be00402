#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Input
{
class CInputActionMap;
}
class CSteering;

// The player's input vocabulary: 94 actions, 148 keys and the input element
// each key stands for, and the loaders and binders that fill an action map.
namespace CSteeringUtil
{
constexpr uint32_t kActionCount = 94;

enum EAction : uint32_t
{
    MAP = 0,
    LOOK_UP = 1,
    LOOK_DOWN = 2,
    LOOK_LEFT = 3,
    LOOK_RIGHT = 4,
    FIRE_LEFT = 5,
    FIRE_RIGHT = 6,
    RELOAD = 7,
    MOVE_FORWARD = 10,
    MOVE_BACKWARD = 11,
    MOVE_LEFT = 12,
    MOVE_RIGHT = 13,
    WALK = 14,
    HOLD_BREATH = 18,
    USE_ENVIRONMENT = 22,
    AUTOMOVE = 36,
};

// Null outside 0 to 93.
const char* GetActionName(uint32_t action);

// Where a key sits: always on the device of index 0.
struct SKeyInput
{
    uint32_t deviceIndex = 0;
    uint32_t element = 0;
    uint8_t keyId = 0;
    uint32_t deviceKind = 0;
    uint32_t inputClass = 0;
};

using TActionNameMap = std::map<std::string, uint32_t>;
using TActionIdMap = std::map<uint32_t, std::string>;
using TKeyNameMap = std::map<std::string, uint8_t>;
using TKeyCodeMap = std::map<uint8_t, std::string>;
using TKeyInputTable = std::map<uint8_t, SKeyInput>;

void BuildActionNameMap(TActionNameMap& map);
void BuildActionIdMap(TActionIdMap& map);
// Names accepted in files: "BACK" is the pad's Back, the face buttons go by
// "RPADDOWN", "RPADRIGHT", "RPADLEFT", "RPADUP".
void BuildKeyNameMap(TKeyNameMap& map);
// Names shown: the face buttons are "RPADA".."RPADY"; 0x40 and 0x93 are both "BACK".
void BuildKeyCodeMap(TKeyCodeMap& map);
void BuildKeyInputTable(TKeyInputTable& table);

// -1 when no key sits on that element.
int32_t FindKeyId(uint32_t deviceIndex, uint32_t element, uint32_t deviceKind, uint32_t inputClass);

// A key-map file under the data folder; the number of entries mapped, -1
// when the file cannot be read (nothing bound).
int32_t LoadActionMapFromFile(const std::string& fileName, Input::CInputActionMap& map);
// The settings' stored key map; every action enabled first. False without
// the settings manager.
bool LoadActionMapFromProfile(Input::CInputActionMap& map);
// The same from a given key map (action id -> key ids, -1 empty).
void LoadActionMapFromProfile(const std::map<int32_t, std::vector<int32_t>>& profile,
                              Input::CInputActionMap& map);

// The steering's binders (each stops at the first missing device).
void LoadKeyMaps(CSteering& steering);
void ReloadFromProfile(CSteering& steering);
void ApplyActionMap(CSteering& steering);
void BindLookVertical(CSteering& steering, bool inverted);
void BindLookHorizontal(CSteering& steering);
void BindFireButtons(int32_t layout, CSteering& steering);
void BindSticks(int32_t layout, CSteering& steering, bool inverted);
} // namespace CSteeringUtil
