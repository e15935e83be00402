/*
 * Owns one Lua state and moves values between it and C++. The constructor opens the chosen
 * libraries, files itself in the registry so that C callbacks can find it through FromLua, and
 * parks the error handler in stack slot 1, which must stay there for as long as calls are made.
 * Parse compiles text into a function handle held by the registry, and CallFunction runs it
 * protected and reads the results into variants. Variants for tables, functions and userdata hold
 * only a stack position, so reads leave their values on the stack for the caller to pop. Some Lua
 * 5.0 functions are rebuilt for scripts that use them.
 */
#include "Framework/VRLuaState.h"

#include "Framework/VRLua.h"

#include "Base/Debug.h"

#include <tolua++.h>

#include <cstring>

namespace Vireo
{
namespace
{
// Registry keys: the addresses of these bytes.
const char g_StateKey = 0;
// The address is the key, so the two bytes need separate storage, while their value does not
// matter.
const char g_SizesKey = 0;

// Lua's single entry for allocating, resizing and freeing. A new size of 0 means free, and null as
// the result of any other request tells Lua that memory ran out.
void* AllocateForLua(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (block)
            FreeHook(block, int32_t(oldSize));
        return nullptr;
    }
    // The hooks take 32-bit sizes, so a larger request is refused before the casts below could cut
    // it.
    if (newSize > size_t(INT32_MAX))
        return nullptr;
    void* moved = ReallocateHook(block, block ? int32_t(oldSize) : 0, int32_t(newSize), "..\\Lua\\src\\lmem",
                                 94, "luaM_realloc");
    // Lua counts on a shrinking block never failing: the old one serves.
    if (!moved && block && newSize <= oldSize)
        return block;
    return moved;
}

// Reached by an error raised outside any protected call. Lua ends the process once this returns,
// so the message has to go out here.
int OnPanic(lua_State* lua)
{
    const char* text = lua_tostring(lua, -1);
    DebugPrintf("ERROR: Lua: unprotected error: %s\n", text ? text : "(no message)");
    return 0;
}

void PushRegistryKey(lua_State* lua, const void* key) { lua_pushlightuserdata(lua, const_cast<void*>(key)); }

// The weak-keyed table of table sizes that Lua 5.0 kept for table.getn.
void PushSizes(lua_State* lua)
{
    PushRegistryKey(lua, &g_SizesKey);
    lua_rawget(lua, LUA_REGISTRYINDEX);
    if (lua_istable(lua, -1))
        return;
    // First use: make the table and file it in the registry. Weak keys let a table be collected
    // although its size was recorded. Either way the sizes table is left on top.
    lua_pop(lua, 1);
    lua_newtable(lua);
    lua_newtable(lua);
    lua_pushliteral(lua, "k");
    lua_setfield(lua, -2, "__mode");
    lua_setmetatable(lua, -2);
    PushRegistryKey(lua, &g_SizesKey);
    lua_pushvalue(lua, -2);
    lua_rawset(lua, LUA_REGISTRYINDEX);
}

// A number on top, taken off: its integer value, or -1 for anything else.
int32_t PopCount(lua_State* lua)
{
    // lua_isnumber also accepts numeric strings, so "3" counts as 3. A negative number comes back
    // as it is, and callers treat anything below 0 as no count.
    const int32_t count = lua_isnumber(lua, -1) ? int32_t(lua_tointeger(lua, -1)) : -1;
    lua_pop(lua, 1);
    return count;
}

// Turns a top-relative index into a fixed one, so that later pushes do not shift it: with 5 values
// on the stack, -1 becomes 5 and -2 becomes 4. Positive indices and pseudo-indices such as the
// registry's pass unchanged.
int32_t Absolute(lua_State* lua, int32_t index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(lua) + index + 1 : index;
}

int TableGetN(lua_State* lua)
{
    luaL_checktype(lua, 1, LUA_TTABLE);
    lua_pushinteger(lua, NLua::GetTableSize(lua, 1));
    return 1;
}

int TableSetN(lua_State* lua)
{
    luaL_checktype(lua, 1, LUA_TTABLE);
    NLua::SetTableSize(lua, 1, int32_t(luaL_checkint(lua, 2)));
    return 0;
}

// Lua 5.0's collectgarbage([threshold]); named options go to 5.1's.
int CollectGarbage50(lua_State* lua)
{
    if (lua_type(lua, 1) == LUA_TSTRING)
    {
        // Upvalue 1 is the library's own collectgarbage, put in below the arguments and called
        // with all of them. After the call the frame holds only its results, so the top is their
        // count.
        lua_pushvalue(lua, lua_upvalueindex(1));
        lua_insert(lua, 1);
        lua_call(lua, lua_gettop(lua) - 1, LUA_MULTRET);
        return lua_gettop(lua);
    }
    // The threshold is in kilobytes, the unit of LUA_GCCOUNT. No argument or 0 collects at once;
    // 500 collects only when more than 500 KB are in use.
    const int32_t threshold = int32_t(luaL_optint(lua, 1, 0));
    if (threshold <= 0 || lua_gc(lua, LUA_GCCOUNT, 0) > threshold)
        lua_gc(lua, LUA_GCCOLLECT, 0);
    return 0;
}

// print: the arguments' tostring texts joined by tabs, one line to the
// bridge; nothing at all without a bridge.
int PrintToBridge(lua_State* lua)
{
    CLuaState* state = CLuaState::FromLua(lua);
    const int count = lua_gettop(lua);
    lua_getglobal(lua, "tostring");
    // Arguments fill slots 1 to count, tostring sits at count + 1, and the pieces to join start at
    // first.
    const int first = lua_gettop(lua) + 1;
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1)
            lua_pushliteral(lua, "\t");
        lua_pushvalue(lua, count + 1);
        lua_pushvalue(lua, i);
        lua_call(lua, 1, 1);
        if (!lua_isstring(lua, -1))
            return luaL_error(lua, "`tostring' must return a string to `print'");
    }
    // For two arguments the pieces are text, tab, text, so 3 are joined. Without arguments the
    // count is 0, and lua_concat then pushes an empty string, so an empty line is printed.
    lua_concat(lua, lua_gettop(lua) - first + 1);
    size_t length = 0;
    const char* text = lua_tolstring(lua, -1, &length);
    if (state && state->GetBridge())
        state->GetBridge()->Print(TString(text, length));
    return 0;
}

// Runs what RegisterCallback stored: upvalue 1 is the C++ function, upvalue 2 its user pointer.
// Only the last argument is passed on, and without arguments the callback gets a variant as
// constructed. The script gets no result.
int CallbackClosure(lua_State* lua)
{
    auto callback = reinterpret_cast<CLuaState::TCallback>(lua_touserdata(lua, lua_upvalueindex(1)));
    void* user = lua_touserdata(lua, lua_upvalueindex(2));
    if (!callback)
        return 0;
    CLuaState* state = CLuaState::FromLua(lua);
    SLuaVariant value;
    // Read leaves the argument on the stack, so text or a stack position in the variant stays
    // valid during the callback.
    if (state && lua_gettop(lua) > 0)
        state->Read(-1, value);
    if (state)
        callback(state, value, user);
    return 0;
}

// Body of the protected assignment in CLuaTable::Set: table, key and value arrive as arguments 1
// to 3.
int SetInTable(lua_State* lua)
{
    lua_settable(lua, 1);
    return 0;
}

// Runs a library opener as a protected call, so that a failure is logged and reported as false
// instead of ending in the panic handler.
bool CallOpener(lua_State* lua, lua_CFunction open, const char* name)
{
    lua_pushcfunction(lua, open);
    if (lua_pcall(lua, 0, 0, 0) == 0)
        return true;
    DebugPrintf("ERROR: Lua: opening %s failed: %s\n", name, lua_tostring(lua, -1));
    lua_pop(lua, 1);
    return false;
}

// Keeps only the listed fields of the global table name.
void KeepOnly(lua_State* lua, const char* name, std::initializer_list<const char*> fields)
{
    lua_getglobal(lua, name);
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        return;
    }
    lua_newtable(lua);
    for (const char* field : fields)
    {
        // The old table is at -2 for the read. With the field pushed on top, the new table is at
        // -2 for the write. A field the library lacks reads nil and stays absent.
        lua_getfield(lua, -2, field);
        lua_setfield(lua, -2, field);
    }
    lua_setglobal(lua, name);
    lua_pop(lua, 1);
}

void SetGlobalNil(lua_State* lua, const char* name)
{
    lua_pushnil(lua);
    lua_setglobal(lua, name);
}
} // namespace

SLuaVariant SLuaVariant::FromBool(bool value)
{
    SLuaVariant variant;
    variant.m_Type = LUATYPE_BOOLEAN;
    variant.m_Value.m_Boolean = value ? 1 : 0;
    return variant;
}

SLuaVariant SLuaVariant::FromPointer(void* value)
{
    SLuaVariant variant;
    variant.m_Type = LUATYPE_LIGHTUSERDATA;
    variant.m_Value.m_Pointer = value;
    return variant;
}

// Goes through float, which is exact only up to 16777216: 16777217 arrives in Lua as 16777216.
SLuaVariant SLuaVariant::FromInt(int32_t value) { return FromFloat(float(value)); }

SLuaVariant SLuaVariant::FromFloat(float value)
{
    SLuaVariant variant;
    variant.m_Type = LUATYPE_NUMBER;
    variant.m_Value.m_Number = value;
    return variant;
}

// Keeps the pointer, not a copy: the text must live until the variant is pushed. The same holds
// for the string given to FromString.
SLuaVariant SLuaVariant::FromText(const char* value)
{
    SLuaVariant variant;
    variant.m_Type = LUATYPE_STRING;
    variant.m_Value.m_Text = value;
    return variant;
}

SLuaVariant SLuaVariant::FromString(const TString& value) { return FromText(value.c_str()); }

// Files the top value in the registry under this handle's own address, which protects it from
// collection. The handle must therefore stay at that address while it holds a value. A second call
// replaces the first value, and the stack is left as it was.
void CLuaHandle::SetFromTop()
{
    lua_State* lua = m_State->GetRaw();
    lua_pushlightuserdata(lua, this);
    lua_pushvalue(lua, -2);
    lua_rawset(lua, LUA_REGISTRYINDEX);
    m_Type = lua_type(lua, -1);
}

void CLuaHandle::Release()
{
    // An empty handle has no entry to clear, and without a raw state there is no registry left, so
    // releasing twice does nothing more.
    if (m_Type == LUATYPE_NIL || !m_State->GetRaw())
        return;
    lua_State* lua = m_State->GetRaw();
    lua_pushlightuserdata(lua, this);
    lua_pushnil(lua);
    lua_rawset(lua, LUA_REGISTRYINDEX);
    m_Type = LUATYPE_NIL;
}

// Pushes exactly one value; an empty handle finds no registry entry and pushes nil.
void CLuaHandle::Push() const
{
    lua_State* lua = m_State->GetRaw();
    lua_pushlightuserdata(lua, const_cast<CLuaHandle*>(this));
    lua_rawget(lua, LUA_REGISTRYINDEX);
}

void CLuaTable::Set(const SLuaVariant& key, const SLuaVariant& value)
{
    CLuaState* state = GetState();
    lua_State* lua = state->GetRaw();
    // Metamethods may raise: assign under protection.
    lua_pushcfunction(lua, &SetInTable);
    // The order is that of SetInTable's arguments. Variants that name a stack slot hold absolute
    // indices, so the values pushed here do not disturb them.
    Push();
    state->Push(key);
    state->Push(value);
    if (lua_pcall(lua, 3, 0, 0) != 0)
    {
        DebugPrintf("ERROR: Lua: table assignment failed: %s\n", lua_tostring(lua, -1));
        lua_pop(lua, 1);
    }
}

// Records the size that table.getn reports. No elements are added or removed, and a handle that
// holds no table is ignored.
void CLuaTable::SetSize(int32_t size)
{
    lua_State* lua = GetState()->GetRaw();
    Push();
    if (lua_istable(lua, -1))
        NLua::SetTableSize(lua, -1, size);
    lua_pop(lua, 1);
}

void SLuaFunctionDeleter::operator()(CLuaFunction* function) const { VRDestroy(function); }

namespace NLua
{
// Takes the first size it finds: a count in the field "n", then the recorded size, then a count up
// to the first nil. A table with values at 1, 2 and 4 gives 2, but 4 if its "n" is 4. All reads
// are raw, so no metamethod runs.
int32_t GetTableSize(lua_State* lua, int32_t index)
{
    index = Absolute(lua, index);
    lua_pushliteral(lua, "n");
    lua_rawget(lua, index);
    int32_t count = PopCount(lua);
    if (count >= 0)
        return count;
    PushSizes(lua);
    lua_pushvalue(lua, index);
    lua_rawget(lua, -2);
    count = PopCount(lua);
    lua_pop(lua, 1);
    if (count >= 0)
        return count;
    // Slot count + 1 is the next one to test, so an empty first slot gives 0.
    for (count = 0;; ++count)
    {
        lua_rawgeti(lua, index, count + 1);
        const bool end = lua_isnil(lua, -1);
        lua_pop(lua, 1);
        if (end)
            return count;
    }
}

// Writes to the place GetTableSize looks at first: "n" if the table already has a count there,
// else the sizes table, so that no field appears in a script's table. A negative size reads back
// as none, and the elements are counted again.
void SetTableSize(lua_State* lua, int32_t index, int32_t size)
{
    index = Absolute(lua, index);
    lua_pushliteral(lua, "n");
    lua_rawget(lua, index);
    if (PopCount(lua) >= 0)
    {
        lua_pushliteral(lua, "n");
        lua_pushinteger(lua, size);
        lua_rawset(lua, index);
        return;
    }
    PushSizes(lua);
    lua_pushvalue(lua, index);
    lua_pushinteger(lua, size);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}

bool ConvertToString(lua_State* lua, int32_t index, TString& text)
{
    index = Absolute(lua, index);
    // Looked up by name, so a tostring replaced by a script is used. Should it be missing or raise
    // an error, the protected call fails and text receives the message.
    lua_getglobal(lua, "tostring");
    lua_pushvalue(lua, index);
    if (lua_pcall(lua, 1, 1, 0) != 0)
    {
        const char* message = lua_tostring(lua, -1);
        text = message ? message : "(error object is not a string)";
        lua_pop(lua, 1);
        return false;
    }
    size_t length = 0;
    // Tests the exact type, since lua_isstring would also let a number through.
    const char* converted = lua_type(lua, -1) == LUA_TSTRING ? lua_tolstring(lua, -1, &length) : nullptr;
    if (converted)
        text.assign(converted, length);
    else
        text = "`tostring' must return a string";
    // Popped only after the copy: Lua may free the characters once the value is off the stack.
    lua_pop(lua, 1);
    return converted != nullptr;
}
} // namespace NLua

CLuaState::CLuaState(IBridge* bridge, int32_t libraries) : m_Bridge(bridge)
{
    m_Lua = lua_newstate(&AllocateForLua, nullptr);
    if (!m_Lua)
    {
        DebugPrintf("ERROR: Lua: no memory for a new state\n");
        // m_Lua stays null, which Parse, CallFunction and the global accessors test before they
        // touch the stack.
        return;
    }
    lua_atpanic(m_Lua, &OnPanic);
    OpenLibraries(libraries);

    PushRegistryKey(m_Lua, &g_StateKey);
    lua_pushlightuserdata(m_Lua, this);
    lua_rawset(m_Lua, LUA_REGISTRYINDEX);
    // Comes after the libraries, because the base library sets a print of its own that would
    // replace this one.
    lua_register(m_Lua, "print", &PrintToBridge);

    // The traceback stays at the bottom of the stack as every call's handler.
    lua_settop(m_Lua, 0);
    // Nil holds slot 1, debug lands in slot 2 and its traceback in slot 3. lua_replace moves the
    // top into slot 1, and the settop drops the rest.
    lua_pushnil(m_Lua);
    lua_getglobal(m_Lua, "debug");
    if (lua_istable(m_Lua, -1))
        lua_getfield(m_Lua, -1, "traceback");
    else
        lua_pushnil(m_Lua);
    lua_replace(m_Lua, 1);
    lua_settop(m_Lua, 1);
    m_ErrorHandler = 1;
    // The handler lives on through stack slot 1, so the library's names can go. It is listed
    // twice, as a global and in the registry's table of loaded modules, and both entries are
    // cleared.
    if (!(libraries & LIB_DEBUG))
    {
        SetGlobalNil(m_Lua, "debug");
        lua_getfield(m_Lua, LUA_REGISTRYINDEX, "_LOADED");
        if (lua_istable(m_Lua, -1))
        {
            lua_pushnil(m_Lua);
            lua_setfield(m_Lua, -2, "debug");
        }
        lua_pop(m_Lua, 1);
    }
}

void CLuaState::OpenLibraries(int32_t libraries)
{
    if (libraries & LIB_BASE && CallOpener(m_Lua, &luaopen_base, "base"))
    {
        // The original function becomes upvalue 1 of the replacement, which still needs it for
        // named options.
        lua_getglobal(m_Lua, "collectgarbage");
        lua_pushcclosure(m_Lua, &CollectGarbage50, 1);
        lua_setglobal(m_Lua, "collectgarbage");
        // Scripts come from data files: they read and run no file by name.
        SetGlobalNil(m_Lua, "dofile");
        SetGlobalNil(m_Lua, "loadfile");
    }
    if (libraries & LIB_TABLE && CallOpener(m_Lua, &luaopen_table, "table"))
    {
        lua_getglobal(m_Lua, "table");
        // These replace the library's own versions; Lua 5.1's setn only raises an error.
        lua_pushcfunction(m_Lua, &TableGetN);
        lua_setfield(m_Lua, -2, "getn");
        lua_pushcfunction(m_Lua, &TableSetN);
        lua_setfield(m_Lua, -2, "setn");
        lua_pop(m_Lua, 1);
    }
    if (libraries & LIB_STRING)
        CallOpener(m_Lua, &luaopen_string, "string");
    if (libraries & LIB_MATH)
        CallOpener(m_Lua, &luaopen_math, "math");
    // Scripts come from data files: no file, process or environment access.
    // What stays is writing to the output and the os clock and dates.
    if (libraries & LIB_IO && CallOpener(m_Lua, &luaopen_io, "io") && CallOpener(m_Lua, &luaopen_os, "os"))
    {
        KeepOnly(m_Lua, "io", {"write"});
        KeepOnly(m_Lua, "os", {"clock", "time", "date", "difftime"});
    }
    // Always opened for its traceback; taken away again below without the flag.
    CallOpener(m_Lua, &luaopen_debug, "debug");
    lua_settop(m_Lua, 0);
}

CLuaState::~CLuaState()
{
    if (m_Lua)
    {
        // A full collection first; lua_close then finalizes what is left. The registry entry is
        // still there for finalizers that call FromLua.
        SetGcThreshold(0);
        lua_close(m_Lua);
    }
    m_ErrorText = TString();
}

// Works from any coroutine too, since all threads of a state share the registry. Gives null for a
// state that no CLuaState has filed itself in.
CLuaState* CLuaState::FromLua(lua_State* lua)
{
    PushRegistryKey(lua, &g_StateKey);
    lua_rawget(lua, LUA_REGISTRYINDEX);
    auto* state = static_cast<CLuaState*>(lua_touserdata(lua, -1));
    lua_pop(lua, 1);
    return state;
}

void CLuaState::ReportError(const char* text)
{
    if (m_ErrorHook)
        m_ErrorHook(text);
    m_ErrorText = text;
}

TLuaFunctionPtr CLuaState::Parse(const char* chunkName, const char* text, int32_t length)
{
    // Cleared first, so after a success no older message is left.
    m_ErrorText.clear();
    if (!m_Lua || !text)
    {
        ReportError(m_Lua ? "no text to compile" : "no Lua state");
        return nullptr;
    }
    // A length of 0 or less means that the text ends at its first zero byte.
    const size_t size = length > 0 ? size_t(length) : std::strlen(text);
    // Only compiles; nothing in the chunk runs before CallFunction. On failure the message takes
    // the chunk's place on the stack.
    if (luaL_loadbuffer(m_Lua, text, size, chunkName ? chunkName : "?") != 0)
    {
        const char* message = lua_tostring(m_Lua, -1);
        ReportError(message ? message : "(error object is not a string)");
        lua_pop(m_Lua, 1);
        return nullptr;
    }
    TLuaFunctionPtr function(VRCreate<CLuaFunction>("CLuaFunction", "Vireo::CLuaState::Parse", 174, this));
    if (function)
        function->SetFromTop();
    // The registry now holds the function, so the stack copy can go. It is popped as well when no
    // handle could be created.
    lua_pop(m_Lua, 1);
    return function;
}

// Returns the number of results, which stay on the stack for the caller to pop, or -1 with the
// stack as it was. Errors go to errorText and the hook, not to the text that Parse sets.
int32_t CLuaState::CallFunction(CLuaFunction& function, const SLuaVariant* arguments, int32_t count,
                                TString& errorText)
{
    function.m_Status = 0;
    function.m_ResultCount = 0;
    if (!m_Lua)
    {
        errorText = "no Lua state";
        return -1;
    }
    // Room for the arguments plus two: the handler and the function.
    if (count < 0 || !lua_checkstack(m_Lua, count + 2))
    {
        errorText = "stack overflow";
        function.m_Status = LUA_ERRRUN;
        return -1;
    }
    const int top = lua_gettop(m_Lua);
    // A copy of the handler goes below the function, and its absolute index is passed to
    // lua_pcall.
    lua_pushvalue(m_Lua, m_ErrorHandler);
    const int handler = lua_gettop(m_Lua);
    function.Push();
    for (int32_t i = 0; i < count; ++i)
        Push(arguments[i]);
    function.m_Status = lua_pcall(m_Lua, count, LUA_MULTRET, handler);
    if (function.m_Status != 0)
    {
        const char* message = lua_tostring(m_Lua, -1);
        // The traceback function hands error objects other than text through unchanged, so a
        // script raising a table is reported by its type name.
        if (!message)
            message = lua_pushfstring(m_Lua, "(error object is a %s value)", luaL_typename(m_Lua, -1));
        if (m_ErrorHook)
            m_ErrorHook(message);
        errorText = message;
        // The message was copied above, as this drops it together with the handler and restores
        // the height on entry.
        lua_settop(m_Lua, handler - 1);
        return -1;
    }
    // Without the handler the results start at top + 1: from a height of 1, two results sit in
    // slots 2 and 3, and 3 - 1 gives 2. Only the first kResultSlots are read into the function,
    // while the returned count covers all of them.
    lua_remove(m_Lua, handler);
    const int32_t results = lua_gettop(m_Lua) - top;
    for (int32_t i = 0; i < results && i < CLuaFunction::kResultSlots; ++i)
        Read(top + 1 + i, function.m_Results[i]);
    function.m_ResultCount = results;
    return results;
}

void CLuaState::SetGlobal(const char* name, const SLuaVariant& value)
{
    if (!m_Lua)
        return;
    Push(value);
    lua_setglobal(m_Lua, name);
}

// The value stays on the stack, so that a table or function in the variant remains reachable. The
// caller pops it.
void CLuaState::GetGlobal(const char* name, SLuaVariant& value)
{
    if (!m_Lua)
        return;
    lua_getglobal(m_Lua, name);
    Read(-1, value);
}

void CLuaState::Pop(int32_t count) { lua_pop(m_Lua, count); }

int32_t CLuaState::GetTop() const { return lua_gettop(m_Lua); }

void CLuaState::Push(const SLuaVariant& value)
{
    switch (value.m_Type)
    {
    case LUATYPE_BOOLEAN:
        lua_pushboolean(m_Lua, value.m_Value.m_Boolean);
        break;
    case LUATYPE_LIGHTUSERDATA:
        lua_pushlightuserdata(m_Lua, value.m_Value.m_Pointer);
        break;
    case LUATYPE_NUMBER:
        lua_pushnumber(m_Lua, lua_Number(value.m_Value.m_Number));
        break;
    case LUATYPE_STRING:
        lua_pushstring(m_Lua, value.m_Value.m_Text);
        break;
    case LUATYPE_TABLE:
    case LUATYPE_FUNCTION:
    case LUATYPE_USERDATA:
        // These exist only as a stack position, so the slot that Read saw must still hold the
        // value.
        lua_pushvalue(m_Lua, value.m_Index);
        break;
    case LUATYPE_THREAD:
        break;
    default:
        lua_pushnil(m_Lua);
        break;
    }
}

// Describes the value without popping it. The index is stored in absolute form so that Push can
// find the slot after the stack has grown, and an index beyond the top reads as nil.
void CLuaState::Read(int32_t index, SLuaVariant& value) const
{
    index = Absolute(m_Lua, index);
    value.m_Index = index;
    value.m_Value.m_Pointer = nullptr;
    const int type = lua_type(m_Lua, index);
    value.m_Type = type == LUA_TNONE ? LUATYPE_NIL : type;
    switch (type)
    {
    case LUA_TBOOLEAN:
        value.m_Value.m_Boolean = uint8_t(lua_toboolean(m_Lua, index));
        break;
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
        value.m_Value.m_Pointer = lua_touserdata(m_Lua, index);
        break;
    case LUA_TNUMBER:
        value.m_Value.m_Number = float(lua_tonumber(m_Lua, index));
        break;
    case LUA_TSTRING:
        // The characters belong to Lua and last only while the value is referenced. A number never
        // gets here, so the call does not convert one in place.
        value.m_Value.m_Text = lua_tostring(m_Lua, index);
        break;
    default:
        break;
    }
}

// Leaves the text on top, and the pointer is good until the caller pops it. The call is
// unprotected, unlike NLua::ConvertToString, so an error passes straight through to the enclosing
// protected call.
const char* CLuaState::ToString(int32_t index)
{
    index = Absolute(m_Lua, index);
    lua_getglobal(m_Lua, "tostring");
    lua_pushvalue(m_Lua, index);
    lua_call(m_Lua, 1, 1);
    return luaL_checkstring(m_Lua, lua_gettop(m_Lua));
}

// Never returns: lua_error jumps to the nearest protected call. The text is copied into Lua before
// that.
void CLuaState::RaiseError(const char* text)
{
    lua_pushstring(m_Lua, text);
    lua_error(m_Lua);
    __builtin_unreachable();
}

// tolua++ calls on a state it never opened, or with a class it never
// bound, read through nil tables: ask first.
bool CLuaState::IsBound(const char* typeName) const
{
    // tolua_open sets this flag in the registry, and each bound class has its metatable there
    // under its type name.
    lua_getfield(m_Lua, LUA_REGISTRYINDEX, "tolua_opened");
    const bool opened = lua_toboolean(m_Lua, -1);
    lua_pop(m_Lua, 1);
    if (!opened || !typeName)
        return false;
    luaL_getmetatable(m_Lua, typeName);
    const bool bound = lua_istable(m_Lua, -1);
    lua_pop(m_Lua, 1);
    return bound;
}

// Lua does not become the owner, as the object is not registered for collection here; it has to
// outlive its use by scripts.
void CLuaState::PushObject(const char* typeName, void* object)
{
    if (!IsBound(typeName))
    {
        lua_pushnil(m_Lua);
        return;
    }
    tolua_pushusertype(m_Lua, object, typeName);
}

void* CLuaState::ToObject(const char* typeName, int32_t index) const
{
    index = Absolute(m_Lua, index);
    // The plain type test comes first, so tolua++ is asked only about full userdata and a class it
    // knows.
    if (lua_type(m_Lua, index) != LUA_TUSERDATA || !IsBound(typeName))
        return nullptr;
    tolua_Error error;
    if (!tolua_isusertype(m_Lua, index, typeName, 0, &error))
        return nullptr;
    return tolua_tousertype(m_Lua, index, nullptr);
}

// Makes a global function that carries both pointers as upvalues for CallbackClosure. What user
// points to must stay valid as long as scripts can call it.
void CLuaState::RegisterCallback(const char* name, TCallback callback, void* user)
{
    if (!m_Lua)
        return;
    lua_pushlightuserdata(m_Lua, reinterpret_cast<void*>(callback));
    lua_pushlightuserdata(m_Lua, user);
    lua_pushcclosure(m_Lua, &CallbackClosure, 2);
    lua_setglobal(m_Lua, name);
}

bool CLuaState::NewTable(CLuaTable& table)
{
    // SetFromTop works on the handle's own state, so a handle of another state would take whatever
    // is on top there.
    if (!m_Lua || table.GetState() != this)
        return false;
    lua_newtable(m_Lua);
    table.SetFromTop();
    lua_pop(m_Lua, 1);
    return true;
}

int32_t CLuaState::GetGcCount() const { return m_Lua ? lua_gc(m_Lua, LUA_GCCOUNT, 0) : 0; }

// The rule of the script-side collectgarbage: 0 or less always collects, otherwise only when more
// than that many kilobytes are in use.
void CLuaState::SetGcThreshold(int32_t kilobytes)
{
    if (m_Lua && (kilobytes <= 0 || GetGcCount() > kilobytes))
        lua_gc(m_Lua, LUA_GCCOLLECT, 0);
}

CLuaScopedPush::CLuaScopedPush(CLuaState& state, bool popAtEnd) : m_State(state), m_PopAtEnd(popAtEnd) {}

CLuaScopedPush::~CLuaScopedPush()
{
    // Removes its own slot by index instead of popping, so values pushed later survive and move
    // down by one. Scoped pushes must therefore end in reverse order, as nested scopes do, or a
    // remembered index points at the wrong slot.
    if (m_PopAtEnd && m_Index > 0)
        lua_remove(m_State.GetRaw(), m_Index);
}

// Called by the derived constructors right after their push, while the new value is still on top.
void CLuaScopedPush::Remember() { m_Index = lua_gettop(Raw()); }

CLuaPushNil::CLuaPushNil(CLuaState& state, bool popAtEnd) : CLuaScopedPush(state, popAtEnd)
{
    lua_pushnil(Raw());
    Remember();
}

CLuaPushBool::CLuaPushBool(CLuaState& state, bool value, bool popAtEnd) : CLuaScopedPush(state, popAtEnd)
{
    lua_pushboolean(Raw(), value);
    Remember();
}

// Numbers cross as single-precision floats, as the scripts were written for.
void CLuaPushNumber::PushFloat(float value)
{
    lua_pushnumber(Raw(), lua_Number(value));
    Remember();
}

CLuaPushNumber::CLuaPushNumber(CLuaState& state, int8_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, uint8_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, int16_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, uint16_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, int32_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, uint32_t value, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    // Large values round to the nearest float: 4294967295 becomes 4294967296.
    PushFloat(float(value));
}
CLuaPushNumber::CLuaPushNumber(CLuaState& state, float value, bool popAtEnd) : CLuaScopedPush(state, popAtEnd)
{
    PushFloat(value);
}

CLuaPushString::CLuaPushString(CLuaState& state, const char* text, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    // Stops at the first zero byte, whereas the TString version below passes the length and keeps
    // such bytes.
    lua_pushstring(Raw(), text);
    Remember();
}

CLuaPushString::CLuaPushString(CLuaState& state, const TString& text, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    lua_pushlstring(Raw(), text.data(), text.size());
    Remember();
}

CLuaPushHandle::CLuaPushHandle(CLuaState& state, const CLuaHandle& handle, bool popAtEnd)
    : CLuaScopedPush(state, popAtEnd)
{
    // An empty handle pushes nil, so there is one slot to remember in either case.
    handle.Push();
    Remember();
}
} // namespace Vireo
