#pragma once

#include "Framework/VRLuaState.h"
#include "Kernel/VRKernelSTL.h"

#include <cstdint>

struct lua_State;

namespace Vireo
{
// The base of the UI runtime's host application: it owns the host Lua
// state (every standard library and the host's runtime modules) and binds
// an optional script with the entry functions "Initialize", "Serialize",
// "Update", "Terminate" and "GetErrorString". Failures come back as false
// with the message in the result text. Single-threaded.
class CRuntimeAppBase
{
public:
    using TCallback = void (*)(CLuaState* state, const SLuaVariant& value, void* user);
    using TLuaWork = int (*)(lua_State* lua);

    CRuntimeAppBase();
    virtual ~CRuntimeAppBase();
    CRuntimeAppBase(const CRuntimeAppBase&) = delete;
    CRuntimeAppBase& operator=(const CRuntimeAppBase&) = delete;

    // An unbound entry function succeeds without doing anything; a bound one
    // that returns false still succeeds (its value is in GetResult).
    virtual bool Initialize();
    virtual bool Serialize(const char* text);
    virtual bool Update();
    virtual bool Terminate();
    // Drops the previous script, runs the new one and binds its entry
    // functions; the main chunk's results, as text, become the result text.
    virtual bool Load(const char* chunkName, const char* text);
    virtual bool CallFunction(CLuaFunction& function, const SLuaVariant* arguments, int32_t count);
    virtual bool Execute(const char* chunkName, const char* text);
    // callback receives the state, the Lua function's last argument and
    // user; the Lua function returns nothing.
    virtual void RegisterCallback(const char* name, TCallback callback, void* callbackValue, void* user);
    virtual int WithLuaState(TLuaWork work);
    // A table of the strings under the keys 0 to count-1, of size count.
    virtual void SetGlobalStringArray(const char* name, int32_t count, const TString* strings);
    virtual void SetGlobalObject(const char* name, const char* typeName, void* object);
    virtual void SetGlobal(const char* name, const char* text);
    virtual const TString& GetErrorString() const;
    virtual bool GetResult() const;

    CLuaState* GetLuaState() const { return m_State; }

private:
    enum EEntry
    {
        ENTRY_INITIALIZE,
        ENTRY_SERIALIZE,
        ENTRY_UPDATE,
        ENTRY_TERMINATE,
        ENTRY_GET_ERROR_STRING,
        ENTRY_COUNT,
    };

    bool CallEntry(EEntry entry);
    void ReleaseScript();
    bool AppendResults(int32_t count);

    CLuaState* m_State = nullptr;
    TLuaFunctionPtr m_MainChunk;
    TLuaFunctionPtr m_Entries[ENTRY_COUNT];
    TString m_ResultText;
    bool m_Result = false;
};
} // namespace Vireo
