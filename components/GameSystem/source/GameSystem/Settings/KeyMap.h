#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CIDStringHash;
using CPropertyContainerIdString =
    TPropertyContainer<zvk::idstring<PropertyContainerIdStringTag>,
                       new_allocator<zvk::idstring<PropertyContainerIdStringTag>>, CIDStringHash>;

// Action id to the keys that trigger it: position 0 is the primary key,
// position 1 the secondary; -1 stands for no key.
using TKeyMap = std::map<int32_t, std::vector<int32_t>>;

// The two vocabularies of the controls: 94 actions and 148 keys, by id and by
// the identifiers that key-map files and the settings file store.
namespace NKeyMap
{
constexpr int kKeyCount = 148;
constexpr int kActionCount = 94;
constexpr int32_t kUnboundKey = -1;

enum EKey : int32_t
{
    KEY_A = 0,
    KEY_RETURN = 50,
    KEY_ESCAPE = 62,
    KEY_BACK = 64,
    KEY_FIRST_LOCALISED = 48,
    KEY_LAST_LOCALISED = 111,
    KEY_RPADA = 124,
    KEY_PAD_BACK = 147,
};

enum EAction : int32_t
{
    ACTION_MAP = 0,
    ACTION_FIRE_RIGHT = 6,
    ACTION_RELOAD = 7,
    ACTION_RAISE_WEAPON = 19,
    ACTION_LOWER_WEAPON = 20,
    ACTION_USE_ITEM = 29,
    ACTION_ALT_USE_ITEM = 30,
};

// Null outside 0 to 147.
const char* GetKeyIdentifier(int32_t key);
// -1 when unknown. "BACK" names the game pad's key 147: the keyboard's
// key 64 sits where "BACKSPACE" does.
int32_t FindKeyByIdentifier(std::string_view identifier);
// Null outside 0 to 93.
const char* GetActionIdentifier(int32_t action);
int32_t FindActionByIdentifier(std::string_view identifier);
// "NOT_USED" for the actions the menus never show; null outside 0 to 93.
const char* GetActionDisplayName(int32_t action);
// -1 for "NOT_USED" and unknown names.
int32_t FindActionByDisplayName(std::string_view name);

inline bool IsValidKey(int32_t key) { return key >= 0 && key < kKeyCount; }
inline bool IsValidAction(int32_t action) { return action >= 0 && action < kActionCount; }

// The keys' display names and the way back. Keys 48 to 111 show the
// localised text of their bracketed identifier, so the table is built once
// the texts are loaded.
class CKeyNameTable
{
public:
    // Localised text of a bracketed key; a missing text shows the key.
    using TTranslate = std::function<std::string(const std::string& key)>;

    void Build(const TTranslate& translate = {});
    bool IsBuilt() const { return !m_names.empty(); }
    bool HasKeyName(int32_t key) const { return m_names.count(key) != 0; }
    // Empty when the table lacks the key.
    const std::string& GetKeyName(int32_t key) const;
    // -1 when no key shows that name.
    int32_t FindKey(const std::string& name) const;

private:
    std::map<int32_t, std::string> m_names;
    std::map<std::string, int32_t> m_keys;
};

// The settings file's layout of a key map, inside "KeyMap_Container": a
// child per action named by its identifier, holding "action number" and
// "Keys_Container" (an entry per key named by the key's identifier). Each
// child also keeps its keys by slot ("slot 0", "slot 1", ...), since the
// named entries come back in the order the names were interned, not in
// slot order, and two keys with one identifier share an entry.
void WriteKeyMapContainer(const TKeyMap& map, CPropertyContainerIdString& container);
// Replaces the list of every action the container holds; children without
// a valid action number are skipped, as are key ids outside the table.
// Returns the number of actions taken.
int ReadKeyMapContainer(const CPropertyContainerIdString& container, TKeyMap& map);
} // namespace NKeyMap
