/*
 * Exposes the game's GUI scripting calls and their record types to Lua through tolua++. A script
 * call lands in a tervok_ wrapper, which checks the arguments, reads them off the Lua stack, calls
 * NGuiScript and pushes any result as plain values or as a record copy. Record fields go through
 * generated accessors built on the PushValue, IsKind and ReadValue overloads. tolua_Tervok_open
 * registers the type names, then the classes with their fields, then the function table. A new
 * function needs a wrapper and a table entry; a new field needs an accessor and a registration.
 */
#include "Game/Gui/TervokLuaBind.h"

#include "Base/MemoryManager.h"
#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Game/Gui/GuiScriptInterface.h"
#include "Game/Gui/GuiScriptRecords.h"

#include <tolua++.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace NLuaBind = Vireo::NLuaBind;

// Lua errors unwind by longjmp: every check raises before a C++ object with
// a destructor is made in the raising frame.
namespace NTervokLuaBind
{
// Numbers cross as single-precision floats: an unsigned 32-bit value loses
// its low bits above 2^24.
void PushValue(lua_State* lua, int32_t value) { lua_pushnumber(lua, lua_Number(float(value))); }
// For example, 16777217 reaches the script as 16777216. The signed overload above goes through
// float in the same way.
void PushValue(lua_State* lua, uint32_t value) { lua_pushnumber(lua, lua_Number(float(value))); }
void PushValue(lua_State* lua, float value) { lua_pushnumber(lua, lua_Number(value)); }
// A const char* would land here and not in the string overload, because pointer to bool is a
// standard conversion and beats building a std::string. Text given to PushValue has to be a
// std::string already.
void PushValue(lua_State* lua, bool value) { lua_pushboolean(lua, value ? 1 : 0); }
void PushValue(lua_State* lua, const std::string& value) { lua_pushlstring(lua, value.data(), value.size()); }

// The pointer parameter is never read: callers pass a typed null, and its type alone picks the
// overload. The 0 tells tolua that the value is not optional.
bool IsKind(lua_State* lua, int index, const bool*, tolua_Error* error)
{
    return tolua_isboolean(lua, index, 0, error) != 0;
}
// Numbers pass too, since Lua converts them to strings, and so does nil, which ReadValue turns
// into an empty string.
bool IsKind(lua_State* lua, int index, const std::string*, tolua_Error* error)
{
    return tolua_isstring(lua, index, 0, error) != 0;
}
// Every type without an overload of its own is checked as a number. The plain functions above win
// over the template for bool and std::string, where both match exactly.
template <class T> bool IsKind(lua_State* lua, int index, const T*, tolua_Error* error)
{
    return NLuaBind::IsNumber(lua, index, false, error);
}

// These overloads assume that a check has already accepted the value. Like PushValue and IsKind,
// they must be declared above the templates that call them: for built-in types, those templates
// find only the overloads visible at their definition.
void ReadValue(lua_State* lua, int index, int32_t& out) { out = NLuaBind::ToInteger(lua, index, 0); }
void ReadValue(lua_State* lua, int index, uint32_t& out) { out = NLuaBind::ToUnsigned(lua, index); }
void ReadValue(lua_State* lua, int index, float& out) { out = float(lua_tonumber(lua, index)); }
void ReadValue(lua_State* lua, int index, bool& out) { out = lua_toboolean(lua, index) != 0; }
void ReadValue(lua_State* lua, int index, std::string& out)
{
    // lua_tolstring returns null for nil, and out then becomes empty. The length is taken from
    // Lua, so text with embedded zero bytes is kept whole.
    size_t length = 0;
    const char* text = lua_tolstring(lua, index, &length);
    out.assign(text ? text : "", text ? length : 0);
}

std::string ReadString(lua_State* lua, int index)
{
    std::string text;
    ReadValue(lua, index, text);
    return text;
}

// The optional number at index as the native out variable's start value.
float ReadOptional(lua_State* lua, int index)
{
    // A missing argument gives 0. The test relies on the stack holding nothing but the arguments:
    // a pushed result would count in lua_gettop too, so wrappers read all their optional values
    // before the first PushValue.
    return lua_gettop(lua) >= index ? float(lua_tonumber(lua, index)) : 0.0f;
}

// The record is the userdata at index 1, which tolua_tousertype unwraps to the native pointer. The
// cast relies on the accessor being registered on T's class. The raise does not come back, so
// callers get a non-null pointer.
template <class T> T* FieldSelf(lua_State* lua, const char* name)
{
    auto* self = static_cast<T*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    return self;
}

template <class T, class M> int GetField(lua_State* lua, const char* name, M T::*member)
{
    PushValue(lua, FieldSelf<T>(lua, name)->*member);
    return 1;
}

// Lua passes the record at index 1 and the new value at 2. The check comes before ReadValue, so a
// value of the wrong kind raises an error and leaves the field as it was.
template <class T, class M> int SetField(lua_State* lua, const char* name, M T::*member)
{
    T* self = FieldSelf<T>(lua, name);
    tolua_Error error;
    if (!IsKind(lua, 2, static_cast<const M*>(nullptr), &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in variable assignment.", &error);
    ReadValue(lua, 2, self->*member);
    return 0;
}

// Array fields reach Lua as a proxy table whose ".self" holds the record.
template <class T> T* ArraySelf(lua_State* lua, const char* name)
{
    lua_pushliteral(lua, ".self");
    // Raw access, so that a missing key gives nil instead of running the proxy's index handler,
    // which leads back to these accessors.
    lua_rawget(lua, 1);
    // The entry is the native pointer itself, with no box to unwrap as in FieldSelf.
    auto* self = static_cast<T*>(lua_touserdata(lua, -1));
    lua_pop(lua, 1);
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    return self;
}

// Turns the key at index 2 into a C++ index. Keys start at 0, unlike ordinary Lua arrays: with a
// bound of 5, keys 0 to 4 pass and 5 raises an error.
size_t ArrayIndex(lua_State* lua, int bound)
{
    tolua_Error error;
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in array indexing.", &error);
    // Fractions are cut toward zero before the range test: 2.9 picks element 2, and -0.5 becomes
    // negative zero, which passes as element 0.
    const double index = std::trunc(lua_tonumber(lua, 2));
    // Written as a negated in-range test so that NaN, for which both comparisons are false, is
    // rejected as well. It compares in double because converting an out-of-range value to size_t
    // is undefined.
    if (!(index >= 0.0 && index < double(bound)))
        NLuaBind::RaiseCheckError(lua, "array indexing out of range.", nullptr);
    return size_t(index);
}

// ArrayIndex enforces bound, while N is only deduced from the member, so the bound given to
// TERVOK_ARRAY must not exceed the array's size.
template <class T, class E, size_t N>
int GetItem(lua_State* lua, const char* name, std::array<E, N> T::*member, int bound)
{
    T* self = ArraySelf<T>(lua, name);
    PushValue(lua, (self->*member)[ArrayIndex(lua, bound)]);
    return 1;
}

// Lua passes proxy, key and value at 1, 2 and 3. Record, index and value kind are checked in that
// order before anything is written, so a failed check leaves the array unchanged.
template <class T, class E, size_t N>
int SetItem(lua_State* lua, const char* name, std::array<E, N> T::*member, int bound)
{
    T* self = ArraySelf<T>(lua, name);
    const size_t index = ArrayIndex(lua, bound);
    tolua_Error error;
    if (!IsKind(lua, 3, static_cast<const E*>(nullptr), &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in variable assignment.", &error);
    ReadValue(lua, 3, (self->*member)[index]);
    return 0;
}

// A fresh copy from the game heap, 16-byte aligned, that Lua's collector
// destroys.
template <class T> int PushRecord(lua_State* lua, T&& record, const char* typeName)
{
    using TRecord = std::remove_cvref_t<T>;
    // Has to come from the same manager that CollectRecord frees to.
    void* block = CMemoryManager::GetInstance().Alloc(sizeof(TRecord), 16);
    // A temporary, which is what the wrappers pass, is moved into the block. If the allocation
    // fails, nothing is constructed and a null pointer is pushed instead. typeName has to belong
    // to T, since the class registered under it supplies the fields and the collector.
    NLuaBind::PushOwned(lua, block ? ::new (block) TRecord(std::forward<T>(record)) : nullptr, typeName);
    return 1;
}

// Undoes PushRecord. The record was built by placement new, so its destructor is called by hand,
// and before Free, so that it can release whatever the members own. A null record is skipped.
template <class T> int CollectRecord(lua_State* lua)
{
    if (auto* record = static_cast<T*>(tolua_tousertype(lua, 1, nullptr)))
    {
        record->~T();
        CMemoryManager::GetInstance().Free(record);
    }
    return 0;
}

// Makes the getter and setter of one field. The pasted function names must match those
// TERVOK_REGISTER_FIELD builds from the same T and f, and #f puts the field's name in the error
// text.
#define TERVOK_FIELD(T, f)                                                                                   \
    int tolua_get_##T##_##f(lua_State* lua) { return GetField(lua, #f, &T::f); }                             \
    int tolua_set_##T##_##f(lua_State* lua) { return SetField(lua, #f, &T::f); }
#define TERVOK_ARRAY(T, f, bound)                                                                            \
    int tolua_get_##T##_##f(lua_State* lua) { return GetItem(lua, #f, &T::f, bound); }                       \
    int tolua_set_##T##_##f(lua_State* lua) { return SetItem(lua, #f, &T::f, bound); }
// Expects a variable called lua and the class's table open on the stack. The C++ member name
// becomes the script name, so renaming a member changes what scripts must write.
#define TERVOK_REGISTER_FIELD(T, f) tolua_variable(lua, #f, &tolua_get_##T##_##f, &tolua_set_##T##_##f)
// tolua_array sets up the proxy table that ArraySelf reads, so array accessors cannot be
// registered through tolua_variable.
#define TERVOK_REGISTER_ARRAY(T, f) tolua_array(lua, #f, &tolua_get_##T##_##f, &tolua_set_##T##_##f)

// The check of one module function; its error names the function.
#define TERVOK_CHECK(name, kinds) NLuaBind::CheckArguments(lua, 1, kinds, "#ferror in function '" #name "'.")

// These lines only define the accessors; RegisterRecordClasses makes them visible to scripts. The
// number after an array field is its bound: facts_text takes keys 0 to 4, bodypart_hit 0 to 30.
TERVOK_FIELD(CConfirmedKillInfo, animal_type)
TERVOK_FIELD(CConfirmedKillInfo, is_male)
TERVOK_ARRAY(CConfirmedKillInfo, facts_text, 5)
TERVOK_ARRAY(CConfirmedKillInfo, shot_range_text, 5)
TERVOK_ARRAY(CConfirmedKillInfo, bodypart_hit, 31)
TERVOK_ARRAY(CConfirmedKillInfo, ragdoll_part_hit, 64)
TERVOK_ARRAY(CSpottingInfo, facts_text, 5)
TERVOK_FIELD(SLuaItemInfo, size_x)
TERVOK_FIELD(SLuaItemInfo, size_y)
TERVOK_FIELD(SLuaItemInfo, inv_pos)
TERVOK_FIELD(SLuaItemInfo, equ_pos)
TERVOK_FIELD(SLuaItemInfo, flipped)
TERVOK_FIELD(SLuaItemInfo, count)
TERVOK_FIELD(SLuaItemInfo, name)
TERVOK_FIELD(SLuaItemInfo, icon)
TERVOK_FIELD(SLuaItemInfoList, count)
TERVOK_ARRAY(SLuaItemInfoList, infos, 256)
TERVOK_FIELD(SLuaCategoryInfoList, count)
TERVOK_ARRAY(SLuaCategoryInfoList, types, 8)
TERVOK_ARRAY(SLuaCategoryInfoList, infos, 8)
TERVOK_FIELD(SLuaMissionInfo, name)
TERVOK_FIELD(SLuaObjectiveInfo, name)
TERVOK_FIELD(SLuaNoticeInfo, txt)
TERVOK_FIELD(SActionToKeyInfoList, count)
TERVOK_ARRAY(SActionToKeyInfoList, infos, 6)
TERVOK_FIELD(SChatFriend, afk)
TERVOK_FIELD(SChatFriend, online)
TERVOK_FIELD(SChatFriend, party_member)
TERVOK_FIELD(SChatFriend, name)
TERVOK_FIELD(SChatTextRow, color)
TERVOK_FIELD(SChatTextRow, text)
TERVOK_FIELD(SServerMessage, type)
TERVOK_FIELD(SServerMessage, text)
TERVOK_FIELD(SServerMessage, texture_name)
TERVOK_FIELD(SServerMessage, color_r)
TERVOK_FIELD(SServerMessage, color_g)
TERVOK_FIELD(SServerMessage, color_b)
TERVOK_FIELD(SServerMessage, color_a)
TERVOK_FIELD(SServerMessage, timer)
TERVOK_FIELD(SServerMessage, identifier)
TERVOK_FIELD(SServerMessage, persistant)
TERVOK_FIELD(SMapIcon, x)
TERVOK_FIELD(SMapIcon, y)
TERVOK_FIELD(SMapIcon, z)
TERVOK_FIELD(SMapIcon, type)

// --- functions whose game side answers now ---------------------------------

#define TERVOK_ACTION(name)                                                                                  \
    int tervok_##name(lua_State* lua)                                                                        \
    {                                                                                                        \
        TERVOK_CHECK(name, "");                                                                              \
        NGuiScript::name();                                                                                  \
        return 0;                                                                                            \
    }
#define TERVOK_QUERY(name)                                                                                   \
    int tervok_##name(lua_State* lua)                                                                        \
    {                                                                                                        \
        TERVOK_CHECK(name, "");                                                                              \
        PushValue(lua, NGuiScript::name());                                                                  \
        return 1;                                                                                            \
    }

TERVOK_QUERY(GetText)
TERVOK_QUERY(GetVersionString)
TERVOK_ACTION(GoLodge)
TERVOK_ACTION(GoCamp)
TERVOK_QUERY(GetCampCount)
TERVOK_QUERY(GetFirstAidKitCount)
TERVOK_ACTION(ContinueHunting)
TERVOK_QUERY(CanContinueHunting)
TERVOK_ACTION(StartGame)
TERVOK_ACTION(ResumeGame)
TERVOK_ACTION(ExitGame)
TERVOK_ACTION(EnterInventory)
TERVOK_QUERY(EnterInventoryDone)
TERVOK_ACTION(ExitInventory)
TERVOK_QUERY(ExitInventoryDone)
TERVOK_ACTION(EnterConfirmKill)
TERVOK_QUERY(EnterConfirmKillDone)
TERVOK_ACTION(ExitConfirmKill)
TERVOK_ACTION(EnterFullscreenMap)
TERVOK_QUERY(EnterFullscreenMapDone)
TERVOK_ACTION(ExitFullscreenMap)
TERVOK_QUERY(GetModalMessageTitle)
TERVOK_QUERY(GetModalMessageText)
TERVOK_ACTION(ModalMessagePauseGame)
TERVOK_ACTION(ModalMessageResumeGame)
TERVOK_QUERY(ShowLoadingIndicator)

int tervok_GetLocalizedString(lua_State* lua)
{
    // The kinds string has one letter per argument: s is read as a string, n as a number, b as a
    // boolean and o as an optional number. The check stays ahead of ReadString, whose std::string
    // would not be destroyed if an error jumped out past it.
    TERVOK_CHECK(GetLocalizedString, "s");
    PushValue(lua, NGuiScript::GetLocalizedString(ReadString(lua, 1)));
    return 1;
}

// Settings and key mapping.
TERVOK_ACTION(ConfirmKeyMapping)
TERVOK_ACTION(CancelKeyMapping)
TERVOK_ACTION(CancelCurrentKeyMapping)
TERVOK_ACTION(ApplyPendingKey)
TERVOK_QUERY(GetPendingKey)
TERVOK_QUERY(SaveSettings)

int tervok_GetSettingValue(lua_State* lua)
{
    TERVOK_CHECK(GetSettingValue, "n");
    PushValue(lua, NGuiScript::GetSettingValue(NLuaBind::ToInteger(lua, 1, 0)));
    return 1;
}

int tervok_GetDefaultSettingValue(lua_State* lua)
{
    TERVOK_CHECK(GetDefaultSettingValue, "n");
    PushValue(lua, NGuiScript::GetDefaultSettingValue(NLuaBind::ToInteger(lua, 1, 0)));
    return 1;
}

int tervok_SetSettingValue(lua_State* lua)
{
    TERVOK_CHECK(SetSettingValue, "nn");
    // The setter's own result goes back to the script, so this returns one value where MapAction
    // and UnmapAction return none.
    PushValue(lua,
              NGuiScript::SetSettingValue(NLuaBind::ToInteger(lua, 1, 0), NLuaBind::ToInteger(lua, 2, 0)));
    return 1;
}

int tervok_GetKeyFromAction(lua_State* lua)
{
    TERVOK_CHECK(GetKeyFromAction, "sn");
    // Both reads use absolute stack positions, so the order in which the compiler evaluates them
    // does not matter.
    PushValue(lua, NGuiScript::GetKeyFromAction(ReadString(lua, 1), NLuaBind::ToInteger(lua, 2, 0)));
    return 1;
}

int tervok_GetDefaultKeyFromAction(lua_State* lua)
{
    TERVOK_CHECK(GetDefaultKeyFromAction, "sn");
    PushValue(lua, NGuiScript::GetDefaultKeyFromAction(ReadString(lua, 1), NLuaBind::ToInteger(lua, 2, 0)));
    return 1;
}

int tervok_GetActionsFromKey(lua_State* lua)
{
    TERVOK_CHECK(GetActionsFromKey, "ss");
    // The native function returns a temporary, which PushRecord moves to the game heap; from then
    // on Lua owns it.
    return PushRecord(lua, NGuiScript::GetActionsFromKey(ReadString(lua, 1), ReadString(lua, 2)),
                      "SActionToKeyInfoList");
}

int tervok_GetLinkedActionsFromAction(lua_State* lua)
{
    TERVOK_CHECK(GetLinkedActionsFromAction, "s");
    return PushRecord(lua, NGuiScript::GetLinkedActionsFromAction(ReadString(lua, 1)),
                      "SActionToKeyInfoList");
}

int tervok_MapAction(lua_State* lua)
{
    TERVOK_CHECK(MapAction, "sn");
    NGuiScript::MapAction(ReadString(lua, 1), NLuaBind::ToInteger(lua, 2, 0));
    return 0;
}

int tervok_UnmapAction(lua_State* lua)
{
    TERVOK_CHECK(UnmapAction, "ss");
    NGuiScript::UnmapAction(ReadString(lua, 1), ReadString(lua, 2));
    return 0;
}

int tervok_ResetActionToDefaultKeys(lua_State* lua)
{
    TERVOK_CHECK(ResetActionToDefaultKeys, "s");
    NGuiScript::ResetActionToDefaultKeys(ReadString(lua, 1));
    return 0;
}

// Inventory and items.
TERVOK_QUERY(IsEquipedItemAConsumable)
TERVOK_QUERY(GetNumUsesLeftInEquipedItem)
TERVOK_QUERY(GetNumUsesLeftOfEquipedItemInBackpack)
TERVOK_QUERY(GetEquippedItemInfoLine)
TERVOK_QUERY(GetPocketSlots)

int tervok_GetItemInfo(lua_State* lua)
{
    TERVOK_CHECK(GetItemInfo, "n");
    // The script gets a copy of its own: writing to its fields changes that copy alone, and no
    // function here takes a record back to the game.
    return PushRecord(lua, NGuiScript::GetItemInfo(NLuaBind::ToInteger(lua, 1, 0)), "SLuaItemInfo");
}

int tervok_UpdateItem(lua_State* lua)
{
    TERVOK_CHECK(UpdateItem, "nnnn");
    NGuiScript::UpdateItem(NLuaBind::ToInteger(lua, 1, 0), NLuaBind::ToInteger(lua, 2, 0),
                           NLuaBind::ToInteger(lua, 3, 0), NLuaBind::ToInteger(lua, 4, 0));
    return 0;
}

int tervok_CanUseItemSlot(lua_State* lua)
{
    TERVOK_CHECK(CanUseItemSlot, "nn");
    PushValue(lua,
              NGuiScript::CanUseItemSlot(NLuaBind::ToInteger(lua, 1, 0), NLuaBind::ToInteger(lua, 2, 0)));
    return 1;
}

// The slot number is not used: one lock holds for every slot.
int tervok_GetInventorySlotLocked(lua_State* lua)
{
    // The check still asks for a number, although the answer does not depend on it.
    TERVOK_CHECK(GetInventorySlotLocked, "n");
    PushValue(lua, NGuiScript::GetInventorySlotLocked());
    return 1;
}

int tervok_GetInventoryItems(lua_State* lua)
{
    TERVOK_CHECK(GetInventoryItems, "");
    return PushRecord(lua, NGuiScript::GetInventoryItems(), "SLuaItemInfoList");
}

int tervok_GetCategoryItems(lua_State* lua)
{
    TERVOK_CHECK(GetCategoryItems, "n");
    return PushRecord(lua, NGuiScript::GetCategoryItems(NLuaBind::ToInteger(lua, 1, 0)), "SLuaItemInfoList");
}

int tervok_GetClothItems(lua_State* lua)
{
    TERVOK_CHECK(GetClothItems, "");
    return PushRecord(lua, NGuiScript::GetClothItems(), "SLuaItemInfoList");
}

int tervok_GetCategoryList(lua_State* lua)
{
    TERVOK_CHECK(GetCategoryList, "n");
    return PushRecord(lua, NGuiScript::GetCategoryList(NLuaBind::ToInteger(lua, 1, 0)),
                      "SLuaCategoryInfoList");
}

// Screen, cursor and input.
int tervok_GetScreenSize(lua_State* lua)
{
    TERVOK_CHECK(GetScreenSize, "oo");
    // The script's arguments seed the variables, so what the native call leaves unwritten comes
    // back to the caller. The cast cuts fractions: an argument of 800.7 starts as 800, a missing
    // one as 0.
    int32_t size[2] = {int32_t(ReadOptional(lua, 1)), int32_t(ReadOptional(lua, 2))};
    NGuiScript::GetScreenSize(size[0], size[1]);
    PushValue(lua, size[0]);
    PushValue(lua, size[1]);
    return 2;
}

// Shared body of the two cursor queries, with the native reader fixed at compile time. It does no
// checking: each caller runs TERVOK_CHECK first, since the error text names the function.
template <bool (*Read)(float&, float&)> int PushCursor(lua_State* lua)
{
    // Positions in the presentations' space are fractional: without the
    // engine GUI the arguments come back as they were.
    float position[2] = {ReadOptional(lua, 1), ReadOptional(lua, 2)};
    // The bool result is dropped: the script gets two numbers either way, its own or those Read
    // wrote.
    Read(position[0], position[1]);
    PushValue(lua, position[0]);
    PushValue(lua, position[1]);
    return 2;
}

int tervok_GetCursorPos(lua_State* lua)
{
    TERVOK_CHECK(GetCursorPos, "oo");
    return PushCursor<&NGuiScript::GetCursorPos>(lua);
}

int tervok_GetCursorPosRel(lua_State* lua)
{
    TERVOK_CHECK(GetCursorPosRel, "oo");
    return PushCursor<&NGuiScript::GetCursorPosRel>(lua);
}

int tervok_SetCursorPos(lua_State* lua)
{
    TERVOK_CHECK(SetCursorPos, "nn");
    NGuiScript::SetCursorPos(float(lua_tonumber(lua, 1)), float(lua_tonumber(lua, 2)));
    return 0;
}

int tervok_GetButtonPressed(lua_State* lua)
{
    TERVOK_CHECK(GetButtonPressed, "n");
    PushValue(lua, NGuiScript::GetButtonPressed(NLuaBind::ToInteger(lua, 1, 0)));
    return 1;
}

int tervok_GetGameTime(lua_State* lua)
{
    TERVOK_CHECK(GetGameTime, "oo");
    // Seeded as in GetScreenSize, so a fraction in an argument is lost even when the native call
    // writes nothing.
    int32_t time[2] = {int32_t(ReadOptional(lua, 1)), int32_t(ReadOptional(lua, 2))};
    NGuiScript::GetGameTime(time[0], time[1]);
    PushValue(lua, time[0]);
    PushValue(lua, time[1]);
    return 2;
}

int tervok_GetScreenshotResolution(lua_State* lua)
{
    TERVOK_CHECK(GetScreenshotResolution, "oo");
    // Unlike GetScreenSize, the variables start at 0. The optional arguments are checked but not
    // read, so they do not come back to the script.
    int32_t size[2] = {};
    NGuiScript::GetScreenshotResolution(size[0], size[1]);
    PushValue(lua, size[0]);
    PushValue(lua, size[1]);
    return 2;
}

int tervok_SetElementTexture(lua_State* lua)
{
    TERVOK_CHECK(SetElementTexture, "ss");
    PushValue(lua, NGuiScript::SetElementTexture(ReadString(lua, 1), ReadString(lua, 2)));
    return 1;
}

// Position, map markers and range finder.
TERVOK_QUERY(GetNumMapIcons)
TERVOK_QUERY(GetRangeInMeters)
TERVOK_QUERY(GetRangeInFeet)

int tervok_GetPlayerPos(lua_State* lua)
{
    TERVOK_CHECK(GetPlayerPos, "oooo");
    float values[4];
    // All four are read before any result is pushed. With one argument given, a push after the
    // first read would leave lua_gettop at 2, and ReadOptional(lua, 2) would take that result for
    // the second argument. The + 1 is there because Lua stack positions start at 1.
    for (int index = 0; index < 4; ++index)
        values[index] = ReadOptional(lua, index + 1);
    NGuiScript::GetPlayerPos(values[0], values[1], values[2], values[3]);
    for (const float value : values)
        PushValue(lua, value);
    return 4;
}

int tervok_GetMapIcon(lua_State* lua)
{
    TERVOK_CHECK(GetMapIcon, "n");
    return PushRecord(lua, NGuiScript::GetMapIcon(NLuaBind::ToInteger(lua, 1, 0)), "SMapIcon");
}

int tervok_SetMarkerPos(lua_State* lua)
{
    TERVOK_CHECK(SetMarkerPos, "nn");
    NGuiScript::SetMarkerPos(float(lua_tonumber(lua, 1)), float(lua_tonumber(lua, 2)));
    return 0;
}

// Online status, chat, uploads and notifications.
TERVOK_QUERY(GetNetworkStatus)
TERVOK_QUERY(GetNumFilesUploading)
TERVOK_QUERY(IsUploadingScreenShot)
TERVOK_ACTION(AbortFileUpload)
TERVOK_QUERY(ChatGetNumTextRows)
TERVOK_QUERY(ChatGetNumFriends)
TERVOK_QUERY(ChatGetCurrentText)
TERVOK_QUERY(ChatGetCursorPos)
TERVOK_QUERY(ChatGetFadeTime)
TERVOK_QUERY(GetPersistentMessageHideIdentifier)
TERVOK_ACTION(NotificationFadeOutDone)

int tervok_ChatGetText(lua_State* lua)
{
    TERVOK_CHECK(ChatGetText, "n");
    return PushRecord(lua, NGuiScript::ChatGetText(NLuaBind::ToInteger(lua, 1, 0)), "SChatTextRow");
}

int tervok_ChatGetFriend(lua_State* lua)
{
    TERVOK_CHECK(ChatGetFriend, "n");
    return PushRecord(lua, NGuiScript::ChatGetFriend(NLuaBind::ToInteger(lua, 1, 0)), "SChatFriend");
}

int tervok_ChatSelectFriend(lua_State* lua)
{
    TERVOK_CHECK(ChatSelectFriend, "s");
    PushValue(lua, NGuiScript::ChatSelectFriend(ReadString(lua, 1)));
    return 1;
}

int tervok_ChatSetInputEnabled(lua_State* lua)
{
    TERVOK_CHECK(ChatSetInputEnabled, "b");
    // Only nil and false read as false here; in Lua the number 0 is true.
    NGuiScript::ChatSetInputEnabled(lua_toboolean(lua, 1) != 0);
    return 0;
}

int tervok_GetServerMessage(lua_State* lua)
{
    TERVOK_CHECK(GetServerMessage, "");
    return PushRecord(lua, NGuiScript::GetServerMessage(), "SServerMessage");
}

int tervok_GetPersistentMessage(lua_State* lua)
{
    TERVOK_CHECK(GetPersistentMessage, "");
    return PushRecord(lua, NGuiScript::GetPersistentMessage(), "SServerMessage");
}

// Scripts use the spelling with one l in Kil, as do the wrapper and the table entry, while the
// native call and the record type have two. Changing it here renames the function for scripts.
int tervok_GetConfirmedKilInfo(lua_State* lua)
{
    TERVOK_CHECK(GetConfirmedKilInfo, "");
    return PushRecord(lua, NGuiScript::GetConfirmedKillInfo(), "CConfirmedKillInfo");
}

// Confirmed kills, spotting and trophy photos.
TERVOK_QUERY(GetConfirmKillScore)
TERVOK_QUERY(GetConfirmKillAllowTrophyShot)
TERVOK_QUERY(IsTrophyShotEnabled)
TERVOK_ACTION(EnterTrophyShot)
TERVOK_ACTION(ExitTrophyShot)
TERVOK_ACTION(TrophyShotTakePhoto)
TERVOK_ACTION(TrophyShotConfirmPhoto)
TERVOK_ACTION(TrophyShotDiscardPhoto)

int tervok_GetSpottingInfo(lua_State* lua)
{
    TERVOK_CHECK(GetSpottingInfo, "");
    return PushRecord(lua, NGuiScript::GetSpottingInfo(), "CSpottingInfo");
}

int tervok_GetTrophyShotPhotoSize(lua_State* lua)
{
    TERVOK_CHECK(GetTrophyShotPhotoSize, "oo");
    // Integer out variables: what the game leaves unwritten comes back truncated.
    int32_t width = NLuaBind::ToInteger(lua, 1, 0);
    int32_t height = NLuaBind::ToInteger(lua, 2, 0);
    NGuiScript::GetTrophyShotPhotoSize(width, height);
    PushValue(lua, width);
    PushValue(lua, height);
    return 2;
}

// Scenarios and missions.
TERVOK_QUERY(GetScenarioObjective)
TERVOK_ACTION(RestartScenario)
TERVOK_ACTION(NextScenario)
TERVOK_QUERY(GetNumScenariosLeft)
TERVOK_QUERY(GetCanResumeScenario)

int tervok_GetMission(lua_State* lua)
{
    TERVOK_CHECK(GetMission, "");
    // Goes out as a record although name is its only exposed field. GetObjective and GetNotice
    // have the same shape, with txt as the notice's field.
    return PushRecord(lua, NGuiScript::GetMission(), "SLuaMissionInfo");
}

int tervok_GetObjective(lua_State* lua)
{
    TERVOK_CHECK(GetObjective, "");
    return PushRecord(lua, NGuiScript::GetObjective(), "SLuaObjectiveInfo");
}

int tervok_GetNotice(lua_State* lua)
{
    TERVOK_CHECK(GetNotice, "");
    return PushRecord(lua, NGuiScript::GetNotice(), "SLuaNoticeInfo");
}

// One row of the table that tolua_Tervok_open walks. In that table name points at a string
// literal, so nothing has to be freed.
struct SModuleFunction
{
    const char* name;
    lua_CFunction function;
};

// Builds the script name and the function pointer from one word: GoCamp gives the name GoCamp and
// the function tervok_GoCamp. An entry without a wrapper fails to compile, while a wrapper without
// an entry compiles but stays out of scripts' reach.
#define TERVOK_ENTRY(name) {#name, &tervok_##name}

// The module's functions in registration order.
constexpr SModuleFunction kTervokFunctions[] = {
    TERVOK_ENTRY(GetPlayerPos),
    TERVOK_ENTRY(GetConfirmedKilInfo),
    TERVOK_ENTRY(GetConfirmKillScore),
    TERVOK_ENTRY(GetConfirmKillAllowTrophyShot),
    TERVOK_ENTRY(GetNetworkStatus),
    TERVOK_ENTRY(GetMission),
    TERVOK_ENTRY(GetObjective),
    TERVOK_ENTRY(GetNotice),
    TERVOK_ENTRY(GetText),
    TERVOK_ENTRY(GetLocalizedString),
    TERVOK_ENTRY(GetSpottingInfo),
    TERVOK_ENTRY(GetVersionString),
    TERVOK_ENTRY(GoLodge),
    TERVOK_ENTRY(GoCamp),
    TERVOK_ENTRY(GetCampCount),
    TERVOK_ENTRY(GetFirstAidKitCount),
    TERVOK_ENTRY(ContinueHunting),
    TERVOK_ENTRY(CanContinueHunting),
    TERVOK_ENTRY(StartGame),
    TERVOK_ENTRY(ResumeGame),
    TERVOK_ENTRY(ExitGame),
    TERVOK_ENTRY(AbortFileUpload),
    TERVOK_ENTRY(SetCursorPos),
    TERVOK_ENTRY(GetCursorPos),
    TERVOK_ENTRY(GetCursorPosRel),
    TERVOK_ENTRY(GetScreenSize),
    TERVOK_ENTRY(GetButtonPressed),
    TERVOK_ENTRY(GetGameTime),
    TERVOK_ENTRY(GetScreenshotResolution),
    TERVOK_ENTRY(GetNumFilesUploading),
    TERVOK_ENTRY(IsUploadingScreenShot),
    TERVOK_ENTRY(GetPocketSlots),
    TERVOK_ENTRY(SetElementTexture),
    TERVOK_ENTRY(EnterInventory),
    TERVOK_ENTRY(EnterInventoryDone),
    TERVOK_ENTRY(ExitInventory),
    TERVOK_ENTRY(ExitInventoryDone),
    TERVOK_ENTRY(EnterConfirmKill),
    TERVOK_ENTRY(EnterConfirmKillDone),
    TERVOK_ENTRY(ExitConfirmKill),
    TERVOK_ENTRY(EnterFullscreenMap),
    TERVOK_ENTRY(EnterFullscreenMapDone),
    TERVOK_ENTRY(ExitFullscreenMap),
    TERVOK_ENTRY(IsTrophyShotEnabled),
    TERVOK_ENTRY(EnterTrophyShot),
    TERVOK_ENTRY(ExitTrophyShot),
    TERVOK_ENTRY(TrophyShotTakePhoto),
    TERVOK_ENTRY(TrophyShotConfirmPhoto),
    TERVOK_ENTRY(TrophyShotDiscardPhoto),
    TERVOK_ENTRY(GetTrophyShotPhotoSize),
    TERVOK_ENTRY(GetItemInfo),
    TERVOK_ENTRY(UpdateItem),
    TERVOK_ENTRY(CanUseItemSlot),
    TERVOK_ENTRY(GetInventorySlotLocked),
    TERVOK_ENTRY(GetInventoryItems),
    TERVOK_ENTRY(GetCategoryItems),
    TERVOK_ENTRY(GetClothItems),
    TERVOK_ENTRY(GetCategoryList),
    TERVOK_ENTRY(IsEquipedItemAConsumable),
    TERVOK_ENTRY(GetNumUsesLeftInEquipedItem),
    TERVOK_ENTRY(GetNumUsesLeftOfEquipedItemInBackpack),
    TERVOK_ENTRY(GetEquippedItemInfoLine),
    TERVOK_ENTRY(GetSettingValue),
    TERVOK_ENTRY(GetDefaultSettingValue),
    TERVOK_ENTRY(SetSettingValue),
    TERVOK_ENTRY(SaveSettings),
    TERVOK_ENTRY(GetKeyFromAction),
    TERVOK_ENTRY(GetDefaultKeyFromAction),
    TERVOK_ENTRY(GetActionsFromKey),
    TERVOK_ENTRY(GetLinkedActionsFromAction),
    TERVOK_ENTRY(MapAction),
    TERVOK_ENTRY(UnmapAction),
    TERVOK_ENTRY(ResetActionToDefaultKeys),
    TERVOK_ENTRY(ConfirmKeyMapping),
    TERVOK_ENTRY(CancelKeyMapping),
    TERVOK_ENTRY(CancelCurrentKeyMapping),
    TERVOK_ENTRY(ApplyPendingKey),
    TERVOK_ENTRY(GetPendingKey),
    TERVOK_ENTRY(GetServerMessage),
    TERVOK_ENTRY(GetPersistentMessage),
    TERVOK_ENTRY(GetPersistentMessageHideIdentifier),
    TERVOK_ENTRY(NotificationFadeOutDone),
    TERVOK_ENTRY(GetScenarioObjective),
    TERVOK_ENTRY(GetModalMessageTitle),
    TERVOK_ENTRY(GetModalMessageText),
    TERVOK_ENTRY(ModalMessagePauseGame),
    TERVOK_ENTRY(ModalMessageResumeGame),
    TERVOK_ENTRY(ChatGetNumTextRows),
    TERVOK_ENTRY(ChatGetText),
    TERVOK_ENTRY(ChatGetNumFriends),
    TERVOK_ENTRY(ChatGetFriend),
    TERVOK_ENTRY(ChatGetCurrentText),
    TERVOK_ENTRY(ChatSelectFriend),
    TERVOK_ENTRY(ChatSetInputEnabled),
    TERVOK_ENTRY(ChatGetCursorPos),
    TERVOK_ENTRY(ChatGetFadeTime),
    TERVOK_ENTRY(GetNumMapIcons),
    TERVOK_ENTRY(GetMapIcon),
    TERVOK_ENTRY(GetRangeInMeters),
    TERVOK_ENTRY(GetRangeInFeet),
    TERVOK_ENTRY(SetMarkerPos),
    TERVOK_ENTRY(RestartScenario),
    TERVOK_ENTRY(NextScenario),
    TERVOK_ENTRY(GetNumScenariosLeft),
    TERVOK_ENTRY(GetCanResumeScenario),
    TERVOK_ENTRY(ShowLoadingIndicator),
};

// The native record types, in registration order.
constexpr const char* kTervokUsertypes[] = {
    "SActionToKeyInfoList", "SChatTextRow",    "SMapIcon",          "SLuaItemInfo",    "CSpottingInfo",
    "SLuaCategoryInfoList", "SChatFriend",     "SServerMessage",    "SLuaObjectiveInfo", "SLuaNoticeInfo",
    "SLuaMissionInfo",      "SLuaItemInfoList", "CConfirmedKillInfo"};

// luaName is the name scripts see, typeName the tolua type that PushRecord uses. CollectRecord<T>
// is attached as the collector, so T must be the record type that is pushed under typeName;
// otherwise the wrong destructor would run.
template <class T> void BeginRecordClass(lua_State* lua, const char* luaName, const char* typeName)
{
    tolua_cclass(lua, luaName, typeName, "", &CollectRecord<T>);
    // Leaves the class table open for the field registrations, so the caller has to close it with
    // tolua_endmodule.
    tolua_beginmodule(lua, luaName);
}

// Each block opens a class, adds its fields and closes it again. The lines mirror the accessor
// list above: a field left out here would have a getter and setter but no name in Lua.
void RegisterRecordClasses(lua_State* lua)
{
    BeginRecordClass<CConfirmedKillInfo>(lua, "ConfirmedKillInfo", "CConfirmedKillInfo");
    TERVOK_REGISTER_FIELD(CConfirmedKillInfo, animal_type);
    TERVOK_REGISTER_FIELD(CConfirmedKillInfo, is_male);
    TERVOK_REGISTER_ARRAY(CConfirmedKillInfo, facts_text);
    TERVOK_REGISTER_ARRAY(CConfirmedKillInfo, shot_range_text);
    TERVOK_REGISTER_ARRAY(CConfirmedKillInfo, bodypart_hit);
    TERVOK_REGISTER_ARRAY(CConfirmedKillInfo, ragdoll_part_hit);
    // Closes the class table. Without this the next class would be registered inside
    // ConfirmedKillInfo.
    tolua_endmodule(lua);

    BeginRecordClass<CSpottingInfo>(lua, "SpottingInfo", "CSpottingInfo");
    TERVOK_REGISTER_ARRAY(CSpottingInfo, facts_text);
    tolua_endmodule(lua);

    // The script name can differ from the type name, but the second string must stay exactly as in
    // PushRecord and kTervokUsertypes, which know the type by it.
    BeginRecordClass<SLuaItemInfo>(lua, "ItemInfo", "SLuaItemInfo");
    TERVOK_REGISTER_FIELD(SLuaItemInfo, size_x);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, size_y);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, inv_pos);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, equ_pos);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, flipped);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, count);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, name);
    TERVOK_REGISTER_FIELD(SLuaItemInfo, icon);
    tolua_endmodule(lua);

    BeginRecordClass<SLuaItemInfoList>(lua, "ItemInfoList", "SLuaItemInfoList");
    TERVOK_REGISTER_FIELD(SLuaItemInfoList, count);
    // PushValue has no overload for records, so an element of infos reaches scripts as a plain
    // value and not as an ItemInfo.
    TERVOK_REGISTER_ARRAY(SLuaItemInfoList, infos);
    tolua_endmodule(lua);

    BeginRecordClass<SLuaCategoryInfoList>(lua, "CategoryInfoList", "SLuaCategoryInfoList");
    TERVOK_REGISTER_FIELD(SLuaCategoryInfoList, count);
    TERVOK_REGISTER_ARRAY(SLuaCategoryInfoList, types);
    TERVOK_REGISTER_ARRAY(SLuaCategoryInfoList, infos);
    tolua_endmodule(lua);

    BeginRecordClass<SLuaMissionInfo>(lua, "MissionInfo", "SLuaMissionInfo");
    TERVOK_REGISTER_FIELD(SLuaMissionInfo, name);
    tolua_endmodule(lua);

    BeginRecordClass<SLuaObjectiveInfo>(lua, "ObjectiveInfo", "SLuaObjectiveInfo");
    TERVOK_REGISTER_FIELD(SLuaObjectiveInfo, name);
    tolua_endmodule(lua);

    BeginRecordClass<SLuaNoticeInfo>(lua, "NoticeInfo", "SLuaNoticeInfo");
    TERVOK_REGISTER_FIELD(SLuaNoticeInfo, txt);
    tolua_endmodule(lua);

    // Unlike ItemInfo and its neighbours, this class uses its type name as the script name too;
    // SServerMessage and SMapIcon do the same.
    BeginRecordClass<SActionToKeyInfoList>(lua, "SActionToKeyInfoList", "SActionToKeyInfoList");
    TERVOK_REGISTER_FIELD(SActionToKeyInfoList, count);
    TERVOK_REGISTER_ARRAY(SActionToKeyInfoList, infos);
    tolua_endmodule(lua);

    BeginRecordClass<SChatFriend>(lua, "ChatFriend", "SChatFriend");
    TERVOK_REGISTER_FIELD(SChatFriend, afk);
    TERVOK_REGISTER_FIELD(SChatFriend, online);
    TERVOK_REGISTER_FIELD(SChatFriend, party_member);
    TERVOK_REGISTER_FIELD(SChatFriend, name);
    tolua_endmodule(lua);

    BeginRecordClass<SChatTextRow>(lua, "ChatTextRow", "SChatTextRow");
    TERVOK_REGISTER_FIELD(SChatTextRow, color);
    TERVOK_REGISTER_FIELD(SChatTextRow, text);
    tolua_endmodule(lua);

    BeginRecordClass<SServerMessage>(lua, "SServerMessage", "SServerMessage");
    TERVOK_REGISTER_FIELD(SServerMessage, type);
    TERVOK_REGISTER_FIELD(SServerMessage, text);
    TERVOK_REGISTER_FIELD(SServerMessage, texture_name);
    TERVOK_REGISTER_FIELD(SServerMessage, color_r);
    TERVOK_REGISTER_FIELD(SServerMessage, color_g);
    TERVOK_REGISTER_FIELD(SServerMessage, color_b);
    TERVOK_REGISTER_FIELD(SServerMessage, color_a);
    TERVOK_REGISTER_FIELD(SServerMessage, timer);
    TERVOK_REGISTER_FIELD(SServerMessage, identifier);
    // Scripts have to use this spelling, because the macro takes the name from the record's
    // member.
    TERVOK_REGISTER_FIELD(SServerMessage, persistant);
    tolua_endmodule(lua);

    BeginRecordClass<SMapIcon>(lua, "SMapIcon", "SMapIcon");
    TERVOK_REGISTER_FIELD(SMapIcon, x);
    TERVOK_REGISTER_FIELD(SMapIcon, y);
    TERVOK_REGISTER_FIELD(SMapIcon, z);
    TERVOK_REGISTER_FIELD(SMapIcon, type);
    tolua_endmodule(lua);
}
} // namespace NTervokLuaBind

#undef TERVOK_FIELD
#undef TERVOK_ARRAY
#undef TERVOK_REGISTER_FIELD
#undef TERVOK_REGISTER_ARRAY
#undef TERVOK_CHECK
#undef TERVOK_ACTION
#undef TERVOK_QUERY
#undef TERVOK_ENTRY

int tolua_Tervok_open(lua_State* lua)
{
    using namespace NTervokLuaBind;
    // Sets up tolua's own registry tables, which the registrations below depend on, so it comes
    // first.
    tolua_open(lua);
    // Creates the metatable behind each type name. tolua_cclass looks types up by these names, so
    // this has to come before the classes are registered.
    for (const char* typeName : kTervokUsertypes)
        tolua_usertype(lua, typeName);
    // The null name stands for the global table, so record classes such as ItemInfo become
    // globals, while the functions go into Tervok below.
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    RegisterRecordClasses(lua);
    // Opened while the global table is current, which makes Tervok a global: scripts call
    // Tervok.GoCamp().
    tolua_module(lua, "Tervok", 0);
    tolua_beginmodule(lua, "Tervok");
    for (const SModuleFunction& entry : kTervokFunctions)
        tolua_function(lua, entry.name, entry.function);
    // Closes Tervok, and the next call closes the global table. The two must balance the two
    // tolua_beginmodule calls in this function.
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    // Runs once the classes and functions are registered. It walks the same list as the first
    // loop, so a type left out of kTervokUsertypes would miss both passes.
    for (const char* typeName : kTervokUsertypes)
        NLuaBind::AddClassEvents(lua, typeName);
    return 1;
}
