/*
 * Runs host scripts in one Lua state and turns their results into text and a flag. Load runs a
 * script's main chunk and then binds the entry functions it finds among the globals; Initialize,
 * Update, Terminate and Serialize call those bindings through CallFunction. Calls share
 * m_ResultText and m_Result, so a caller must read them before the next call overwrites them. The
 * setters place strings, tables and objects into the globals for scripts to use.
 */
#include "Framework/VRRuntimeAppBase.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"

namespace Vireo
{
namespace
{
// Indexed by EEntry, as are the lines below, so the order must follow the enum: Load binds the
// global "Update" to slot ENTRY_UPDATE, which is 2.
constexpr const char* kEntryNames[] = {"Initialize", "Serialize", "Update", "Terminate", "GetErrorString"};
constexpr int32_t kEntryLines[] = {159, 164, 169, 174, 179};
} // namespace

CRuntimeAppBase::CRuntimeAppBase()
{
    m_State = VRCreate<CLuaState>("CLuaState", "Vireo::CRuntimeAppBase::CRuntimeAppBase", 56, nullptr,
                                  int32_t(CLuaState::LIB_HOST));
    if (m_State && m_State->IsOpen())
        OpenLuaModules(m_State->GetRaw(), GetHostLuaModules());
}

CRuntimeAppBase::~CRuntimeAppBase()
{
    // The functions were created on m_State, so they are released before it. Left to the members'
    // own destructors they would go only after this body, when the state no longer exists.
    for (const EEntry entry :
         {ENTRY_INITIALIZE, ENTRY_UPDATE, ENTRY_SERIALIZE, ENTRY_TERMINATE, ENTRY_GET_ERROR_STRING})
        m_Entries[entry].reset();
    m_MainChunk.reset();
    VRDestroy(m_State);
    m_ResultText = TString();
}

void CRuntimeAppBase::ReleaseScript()
{
    m_MainChunk.reset();
    for (TLuaFunctionPtr& entry : m_Entries)
        entry.reset();
}

// Appends the tostring texts of the count values on top of the stack and
// drops them. A value whose conversion fails leaves the reason instead.
bool CRuntimeAppBase::AppendResults(int32_t count)
{
    lua_State* lua = m_State->GetRaw();
    // With 5 values on the stack and a count of 2, first is 4: slots 4 and 5 are converted and the
    // top is set back to 3. The texts are joined without a separator.
    const int32_t first = lua_gettop(lua) - count + 1;
    bool converted = true;
    TString text;
    for (int32_t i = 0; i < count && converted; ++i)
    {
        converted = NLua::ConvertToString(lua, first + i, text);
        if (!converted)
            m_ResultText.clear();
        m_ResultText += text;
    }
    lua_settop(lua, first - 1);
    return converted;
}

bool CRuntimeAppBase::CallFunction(CLuaFunction& function, const SLuaVariant* arguments, int32_t count)
{
    m_ResultText.clear();
    m_Result = false;
    if (!m_State || !m_State->IsOpen())
    {
        m_ResultText = "no Lua state";
        return false;
    }
    const int32_t results = m_State->CallFunction(function, arguments, count, m_ResultText);
    if (results < 0)
        return false;
    const SLuaVariant& first = function.GetResult(0);
    // Only a boolean first result can set the flag; a script that returns 1 or "yes" leaves
    // m_Result false.
    if (results > 0 && first.m_Type == LUATYPE_BOOLEAN)
        m_Result = first.m_Value.m_Boolean != 0;
    return AppendResults(results);
}

bool CRuntimeAppBase::CallEntry(EEntry entry)
{
    // An unbound entry leaves m_ResultText and m_Result as the previous call set them.
    if (!m_Entries[entry])
        return true;
    return CallFunction(*m_Entries[entry], nullptr, 0);
}

bool CRuntimeAppBase::Initialize() { return CallEntry(ENTRY_INITIALIZE); }

bool CRuntimeAppBase::Update() { return CallEntry(ENTRY_UPDATE); }

bool CRuntimeAppBase::Terminate() { return CallEntry(ENTRY_TERMINATE); }

bool CRuntimeAppBase::Serialize(const char* text)
{
    if (!m_Entries[ENTRY_SERIALIZE])
        return true;
    const SLuaVariant argument = SLuaVariant::FromText(text);
    // Unlike the other entries, a bound Serialize must also return true to succeed. Otherwise the
    // script's GetErrorString, if bound, is called with the same text and its results replace the
    // result text; if it is not bound, the text of the Serialize call stays.
    if (CallFunction(*m_Entries[ENTRY_SERIALIZE], &argument, 1) && m_Result)
        return true;
    if (m_Entries[ENTRY_GET_ERROR_STRING])
        CallFunction(*m_Entries[ENTRY_GET_ERROR_STRING], &argument, 1);
    return false;
}

bool CRuntimeAppBase::Execute(const char* chunkName, const char* text)
{
    m_ResultText.clear();
    if (!m_State || !m_State->IsOpen())
    {
        m_ResultText = "no Lua state";
        return false;
    }
    TLuaFunctionPtr chunk = m_State->Parse(chunkName, text, 0);
    if (!chunk)
    {
        m_ResultText = m_State->GetErrorText();
        return false;
    }
    return CallFunction(*chunk, nullptr, 0);
}

bool CRuntimeAppBase::Load(const char* chunkName, const char* text)
{
    // The old bindings go before anything can fail, so after a failed Load no entry is bound and
    // the entry calls succeed without doing anything.
    ReleaseScript();
    m_ResultText.clear();
    m_Result = false;
    if (!m_State || !m_State->IsOpen())
    {
        m_ResultText = "no Lua state";
        return false;
    }
    m_MainChunk = m_State->Parse(chunkName, text, 0);
    if (!m_MainChunk)
    {
        m_ResultText = m_State->GetErrorText();
        return false;
    }
    const int32_t results = m_State->CallFunction(*m_MainChunk, nullptr, 0, m_ResultText);
    if (results < 0 || !AppendResults(results))
        return false;

    for (int entry = 0; entry < ENTRY_COUNT; ++entry)
    {
        SLuaVariant value;
        m_State->GetGlobal(kEntryNames[entry], value);
        if (value.IsFunction())
        {
            m_Entries[entry].reset(VRCreate<CLuaFunction>("CLuaFunction", "Vireo::CRuntimeAppBase::Load",
                                                          kEntryLines[entry], m_State));
            if (m_Entries[entry])
                m_Entries[entry]->SetFromTop();
        }
        // GetGlobal leaves the value on the stack, where SetFromTop takes it from, so it is popped
        // whether or not it was a function.
        m_State->Pop(1);
    }
    return true;
}

void CRuntimeAppBase::RegisterCallback(const char* name, TCallback callback, void*, void* user)
{
    if (m_State)
        m_State->RegisterCallback(name, callback, user);
}

int CRuntimeAppBase::WithLuaState(TLuaWork work)
{
    // A result of 0 can also mean that there was no open state or no work to run.
    return m_State && m_State->IsOpen() && work ? work(m_State->GetRaw()) : 0;
}

void CRuntimeAppBase::SetGlobalStringArray(const char* name, int32_t count, const TString* strings)
{
    if (!m_State || !m_State->IsOpen())
        return;
    CLuaTable table(m_State);
    if (!m_State->NewTable(table))
        return;
    for (int32_t i = 0; i < count; ++i)
        table.Set(SLuaVariant::FromInt(i), SLuaVariant::FromString(strings[i]));
    // The keys start at 0, while Lua's own length counts from 1, so the size is stated explicitly:
    // three strings use the keys 0 to 2 with size 3. A negative count gives an empty table.
    table.SetSize(count < 0 ? 0 : count);
    table.Push();
    lua_setglobal(m_State->GetRaw(), name);
}

void CRuntimeAppBase::SetGlobalObject(const char* name, const char* typeName, void* object)
{
    if (!m_State || !m_State->IsOpen())
        return;
    m_State->PushObject(typeName, object);
    lua_setglobal(m_State->GetRaw(), name);
}

void CRuntimeAppBase::SetGlobal(const char* name, const char* text)
{
    if (m_State)
        m_State->SetGlobal(name, SLuaVariant::FromText(text));
}

const TString& CRuntimeAppBase::GetErrorString() const { return m_ResultText; }

bool CRuntimeAppBase::GetResult() const { return m_Result; }
} // namespace Vireo
