#pragma once

#include "Kernel/VRKernelSTL.h"

#include <cstdint>
#include <memory>

struct lua_State;

namespace Vireo
{
class CLuaContext;
class CLuaState;

// Lua's own type numbers.
enum ELuaType : int32_t
{
    LUATYPE_NIL = 0,
    LUATYPE_BOOLEAN = 1,
    LUATYPE_LIGHTUSERDATA = 2,
    LUATYPE_NUMBER = 3,
    LUATYPE_STRING = 4,
    LUATYPE_TABLE = 5,
    LUATYPE_FUNCTION = 6,
    LUATYPE_USERDATA = 7,
    LUATYPE_THREAD = 8,
};

// A value on its way between native code and the Lua stack. Tables,
// functions and threads carry only the stack index they were read from;
// a string's text is Lua's own and lives while the value stays on the stack.
struct SLuaVariant
{
    int32_t m_Type = LUATYPE_NIL;
    int32_t m_Index = 0;
    union
    {
        void* m_Pointer;
        uint8_t m_Boolean;
        float m_Number;
        const char* m_Text;
    } m_Value{nullptr};

    static SLuaVariant FromBool(bool value);
    static SLuaVariant FromPointer(void* value);
    static SLuaVariant FromInt(int32_t value);
    static SLuaVariant FromFloat(float value);
    static SLuaVariant FromText(const char* value);
    static SLuaVariant FromString(const TString& value);

    bool IsFunction() const { return m_Type == LUATYPE_FUNCTION; }
    bool IsTable() const { return m_Type == LUATYPE_TABLE; }
    bool IsString() const { return m_Type == LUATYPE_STRING; }
};

// Keeps one Lua value alive in the registry of its state, under the
// handle's own address; so a handle never moves or copies.
class CLuaHandle
{
public:
    explicit CLuaHandle(CLuaState* state) : m_State(state) {}
    ~CLuaHandle() { Release(); }
    CLuaHandle(const CLuaHandle&) = delete;
    CLuaHandle& operator=(const CLuaHandle&) = delete;

    // Holds the value on top of the stack, which stays there.
    void SetFromTop();
    void Release();
    // Pushes the held value (nil when none).
    void Push() const;
    int32_t GetType() const { return m_Type; }
    bool IsBound() const { return m_Type != LUATYPE_NIL; }
    CLuaState* GetState() const { return m_State; }

private:
    CLuaState* m_State;
    int32_t m_Type = LUATYPE_NIL;
};

// A kept Lua function and the first results of its last call.
class CLuaFunction : public CLuaHandle
{
public:
    static constexpr int kResultSlots = 4;

    explicit CLuaFunction(CLuaState* state) : CLuaHandle(state) {}

    const SLuaVariant& GetResult(int index) const { return m_Results[index]; }
    int32_t GetStatus() const { return m_Status; }
    int32_t GetResultCount() const { return m_ResultCount; }

private:
    friend class CLuaState;
    SLuaVariant m_Results[kResultSlots];
    int32_t m_Status = 0;
    int32_t m_ResultCount = 0;
};

// A kept Lua table.
class CLuaTable : public CLuaHandle
{
public:
    explicit CLuaTable(CLuaState* state) : CLuaHandle(state) {}

    // Ordinary table assignment: metamethods apply.
    void Set(const SLuaVariant& key, const SLuaVariant& value);
    // The size table.getn answers, as Lua 5.0 kept it.
    void SetSize(int32_t size);
};

struct SLuaFunctionDeleter
{
    void operator()(CLuaFunction* function) const;
};
using TLuaFunctionPtr = std::unique_ptr<CLuaFunction, SLuaFunctionDeleter>;

// One Lua interpreter state of the runtime: the host application's, or a
// presentation's. Compile and run errors come back as texts, never as
// exceptions. Used by one thread at a time.
class CLuaState
{
public:
    // Receives each line the scripts print.
    class IBridge
    {
    public:
        virtual ~IBridge() = default;
        virtual void Print(const TString& line) = 0;
    };

    enum ELibrary : int32_t
    {
        LIB_BASE = 1, // with coroutines
        LIB_TABLE = 2,
        LIB_STRING = 4,
        LIB_MATH = 8,
        LIB_IO = 16, // writing to the output and the os clock and dates; no files, no processes
        LIB_DEBUG = 32,
        LIB_HOST = 63,
        LIB_PRESENTATION = 31,
    };

    using TErrorHook = void (*)(const char* text);
    using TCallback = void (*)(CLuaState* state, const SLuaVariant& value, void* user);

    CLuaState(IBridge* bridge, int32_t libraries);
    ~CLuaState();
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;

    // False when the interpreter could not be made (no memory).
    bool IsOpen() const { return m_Lua != nullptr; }
    lua_State* GetRaw() const { return m_Lua; }
    static CLuaState* FromLua(lua_State* lua);

    // Compiles without running; null and the error text on a syntax error.
    // A length of 0 or less takes the text up to its terminating zero.
    TLuaFunctionPtr Parse(const char* chunkName, const char* text, int32_t length);
    // Protected call with the traceback; the number of results, which stay
    // on the stack for the caller to pop, or -1 with the message in errorText.
    int32_t CallFunction(CLuaFunction& function, const SLuaVariant* arguments, int32_t count,
                         TString& errorText);

    void SetGlobal(const char* name, const SLuaVariant& value);
    // The value stays on the stack for the caller to pop.
    void GetGlobal(const char* name, SLuaVariant& value);
    void Pop(int32_t count);
    int32_t GetTop() const;
    void Push(const SLuaVariant& value);
    void Read(int32_t index, SLuaVariant& value) const;
    // tostring of a value; the converted value stays on the stack. Only for
    // functions called from Lua: a non-string result raises a Lua error.
    const char* ToString(int32_t index);
    // Only for functions called from Lua: does not return.
    [[noreturn]] void RaiseError(const char* text);

    // Native objects as userdata of classes bound through tolua++; null (or
    // nil pushed) when the class is not bound or the value is not one.
    void PushObject(const char* typeName, void* object);
    void* ToObject(const char* typeName, int32_t index) const;
    bool IsBound(const char* typeName) const;

    // Defines a global function that hands its last argument to callback.
    void RegisterCallback(const char* name, TCallback callback, void* user);
    bool NewTable(CLuaTable& table);

    IBridge* GetBridge() const { return m_Bridge; }
    CLuaContext* GetContext() const { return m_Context; }
    void SetContext(CLuaContext* context) { m_Context = context; }
    const TString& GetErrorText() const { return m_ErrorText; }
    void SetErrorHook(TErrorHook hook) { m_ErrorHook = hook; }
    int32_t GetErrorHandlerIndex() const { return m_ErrorHandler; }

    // The collector's count in kilobytes, and Lua 5.0's threshold: 0
    // collects at once, another value collects when the count is above it.
    int32_t GetGcCount() const;
    void SetGcThreshold(int32_t kilobytes);

private:
    void OpenLibraries(int32_t libraries);
    void ReportError(const char* text);

    lua_State* m_Lua = nullptr;
    IBridge* m_Bridge;
    TString m_ErrorText;
    CLuaContext* m_Context = nullptr;
    int32_t m_ErrorHandler = 0;
    TErrorHook m_ErrorHook = nullptr;
};

// Stack helpers shared by the handles and the statistics tables.
namespace NLua
{
// Lua 5.0's table size (the "n" field, else the size table, else a count).
int32_t GetTableSize(lua_State* lua, int32_t index);
void SetTableSize(lua_State* lua, int32_t index, int32_t size);
// tostring under protection; false (and the message in text) when it fails
// or gives no string.
bool ConvertToString(lua_State* lua, int32_t index, TString& text);
} // namespace NLua

// Push one value and, when asked, take it off again at the end of the scope.
class CLuaScopedPush
{
public:
    CLuaScopedPush(CLuaState& state, bool popAtEnd);
    ~CLuaScopedPush();
    CLuaScopedPush(const CLuaScopedPush&) = delete;
    CLuaScopedPush& operator=(const CLuaScopedPush&) = delete;

    int32_t GetIndex() const { return m_Index; }

protected:
    void Remember();
    lua_State* Raw() const { return m_State.GetRaw(); }

private:
    CLuaState& m_State;
    bool m_PopAtEnd;
    int32_t m_Index = 0;
};

class CLuaPushNil : public CLuaScopedPush
{
public:
    explicit CLuaPushNil(CLuaState& state, bool popAtEnd = true);
};

class CLuaPushBool : public CLuaScopedPush
{
public:
    CLuaPushBool(CLuaState& state, bool value, bool popAtEnd = true);
};

class CLuaPushNumber : public CLuaScopedPush
{
public:
    CLuaPushNumber(CLuaState& state, int8_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, uint8_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, int16_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, uint16_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, int32_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, uint32_t value, bool popAtEnd = true);
    CLuaPushNumber(CLuaState& state, float value, bool popAtEnd = true);

private:
    void PushFloat(float value);
};

class CLuaPushString : public CLuaScopedPush
{
public:
    CLuaPushString(CLuaState& state, const char* text, bool popAtEnd = true);
    CLuaPushString(CLuaState& state, const TString& text, bool popAtEnd = true);
};

class CLuaPushHandle : public CLuaScopedPush
{
public:
    CLuaPushHandle(CLuaState& state, const CLuaHandle& handle, bool popAtEnd = true);
};
} // namespace Vireo
