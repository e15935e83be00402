/*
 * Runs Lua scripts for the kernel's presentations and calls their handlers for events and
 * attribute changes. Each presentation has a CLuaContextData with its own Lua state, object
 * factory, registrations and change records; kernel notifications create it, remove it and make it
 * current as the focus moves. Triggers call static functions, which find the context in their user
 * data and work on the current presentation. Unregistering an event handler marks and queues it,
 * and its memory goes once no handler is running. Attribute watches are counted per element and
 * again per class, because the hub listens per class.
 */
#include "Framework/VRLuaContext.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaObjectElement.h"
#include "Framework/VRLuaObjectFactory.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRNodeState.h"

#include <algorithm>
#include <cstring>

namespace Vireo
{
namespace
{
constexpr SAttributeMapId kLuaContextKey{"LuaContext"};
// Put on a script buffer after its code has run, with the script version as its value; its
// presence keeps the code from running again.
constexpr SAttributeMapId kLuaContextAttribute{"__luacontext"};
// Has three states on a behavior: absent until onInitialize has been queued, false while that
// event is on its way, true from its delivery on. RunBehavior tests for presence, DispatchEvent
// for the value.
constexpr SAttributeMapId kLuaInitialized{"__luainitialized"};
constexpr SAttributeMapId kLuaFunctionsInitialized{"__luafunctionsinitialized"};
constexpr uint32_t kTraversalClasses[] = {NClassName::k_behavior, NClassName::k_contract};
constexpr int32_t kTraversalKind = 1;
constexpr int32_t kOwnOnly = 1;
constexpr int32_t kNotifications[] = {CKernel::NOTIFY_PRESENTATION_ADDED,
                                      CKernel::NOTIFY_PRESENTATION_REMOVED, CKernel::NOTIFY_FOCUS_PUSHED,
                                      CKernel::NOTIFY_FOCUS_POPPING};
// GetScriptErrorText uses the error number itself as the index, so the texts must stay in the
// order of the error numbers, with E_LUAERROR_START at 0.
constexpr const char* kScriptErrors[] = {
    "E_LUAERROR_START",
    "Insufficient/incorrect event parameters",
    "Unsupported type string",
    "EventName argument cannot be nil",
    "Reference child does not belong to this node.",
    "Reference parent is not a node",
    "Reference element is invalid",
    "Value should be a number or a string",
    "E_LUAERROR_END",
};

// The result says whether the element itself has the flag; value is left untouched when it has
// not, so callers set it beforehand.
bool ReadLuaFlag(const CElement& element, int32_t key, bool& value)
{
    uint8_t byte = 0;
    if (!element.GetByte(key, &byte, kOwnOnly, nullptr))
        return false;
    value = byte != 0;
    return true;
}

void WriteLuaFlag(CElement& element, int32_t key, bool value)
{
    const BOOLEAN byte = value ? 1 : 0;
    element.SetBool(key, &byte);
}

bool IsBehavior(const CElement& element) { return element.IsA(NClassBit::behavior); }

// The element the registrar files a registration under.
ELEMENTREF RegistrarTarget(const CLuaContext::SEventCallbackData& registration)
{
    // A registration with a source is filed under the source, one without under the listener.
    // Adding and removing both go through here, so the registrar sees the same element each time.
    return registration.m_Filter != ELEMENTREF(-1) ? registration.m_Filter : registration.m_Element;
}

// A function handle for the value at index of the calling thread.
TLuaFunctionPtr MakeFunction(lua_State* lua, int32_t index)
{
    CLuaState* state = CLuaState::FromLua(lua);
    if (!state || lua_type(lua, index) != LUA_TFUNCTION)
        return nullptr;
    TLuaFunctionPtr function(
        VRCreate<CLuaFunction>("CLuaFunction", "Vireo::CLuaContext::RegisterForEvent", __LINE__, state));
    if (!function)
        return nullptr;
    // The handle takes its value from the top of the main thread's stack, so a function from a
    // coroutine is copied and moved there first. The pop removes that copy, and both stacks end as
    // they began.
    lua_State* main = state->GetRaw();
    lua_pushvalue(lua, index);
    if (lua != main)
        lua_xmove(lua, main, 1);
    function->SetFromTop();
    lua_pop(main, 1);
    return function;
}

// Whether the handle holds the value at index of the calling thread.
bool SameFunction(lua_State* lua, const CLuaFunction& function, int32_t index)
{
    // Functions of different states cannot be compared, and their values must not be moved between
    // them.
    if (function.GetState() != CLuaState::FromLua(lua))
        return false;
    // The push below would shift an index counted from the top. With three values on the stack, -1
    // becomes 3 and still names the caller's function; pseudo-indices such as the registry stay as
    // they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(lua) + index + 1;
    lua_State* main = function.GetState()->GetRaw();
    function.Push();
    if (lua != main)
        lua_xmove(main, lua, 1);
    // This compares identity: two closures made from the same source text are different functions.
    const bool same = lua_rawequal(lua, -1, index) != 0;
    lua_pop(lua, 1);
    return same;
}

// Expects the object, the key and the value as its three arguments. The assignment may run
// metamethods that raise, so it is called through lua_pcall.
int SetFieldProtected(lua_State* lua)
{
    lua_settable(lua, 1);
    return 0;
}
} // namespace

const char* CLuaContext::GetScriptErrorText(int32_t number)
{
    if (number < E_LUAERROR_START || number > E_LUAERROR_END)
        return "";
    return kScriptErrors[number];
}

void CLuaContext::RaiseError(lua_State* lua, int32_t number)
{
    // The bare text is raised without the script position that luaL_error would put in front.
    // lua_error does not return, which the builtin below tells the compiler.
    lua_pushstring(lua, GetScriptErrorText(number));
    lua_error(lua);
    __builtin_unreachable();
}

CLuaContext::CLuaContext(CKernel* kernel) : m_Kernel(kernel)
{
    // The destructor must pass the same function, pointer and -1 to take these notifications back.
    for (const int32_t kind : kNotifications)
        kernel->AddNotify(kind, &CLuaContext::OnNotify, this, -1);
    m_PendingRemovals.reserve(10);
    const char* method = "Vireo::CLuaContext::CLuaContext";
    m_EventTrigger = VRCreate<CHandleEventTriggers>("CHandleEventTriggers", method, 293,
                                                    CHandleEventTriggers{&OnEvent, this, 0x3FFFFFFF});
    m_ScriptletTrigger = VRCreate<CHandleEventTriggers>("CHandleEventTriggers", method, 294,
                                                        CHandleEventTriggers{&OnScriptlet, this, 0x3FFFFFFF});
    m_TraversalTrigger = VRCreate<CElementTraverseTriggers>(
        "CElementTraverseTriggers", method, 300, CElementTraverseTriggers{&OnTraverse, 0x7FFFFFFF, this});
    if (m_TraversalTrigger)
        kernel->GetElementTraverser()->RegisterTraverse(kTraversalKind, kTraversalClasses,
                                                        m_TraversalTrigger);
    // Not registered here: WatchHub hands it to the hub when the first watch for a class and
    // attribute appears.
    m_AttributeTrigger = VRCreate<CElementAttributeTrigger>(
        "CElementAttributeTrigger", method, 304, CElementAttributeTrigger{&OnAttributeChanged, this});
}

CLuaContext::~CLuaContext()
{
    // Each call erases its entry from m_AllData, which ends the loop. This comes first because it
    // still needs the event, scriptlet and attribute triggers, which are destroyed below.
    while (!m_AllData.empty())
        RemoveContextData(m_AllData.back()->GetPresentation());
    if (m_HostFactory)
    {
        m_Kernel->GetElementHub()->UnregisterCreationTrigger(&CElementHub::kAllClasses, &m_HostTrigger);
        VRDestroy(m_HostFactory);
        m_HostFactory = nullptr;
    }
    // The host state is not destroyed here. It is only told that its context is gone, unless it
    // already belongs to another one.
    if (m_HostState && m_HostState->GetContext() == this)
        m_HostState->SetContext(nullptr);
    for (const int32_t kind : kNotifications)
        m_Kernel->RemoveNotify(kind, &CLuaContext::OnNotify, this, -1);
    if (m_TraversalTrigger)
        m_Kernel->GetElementTraverser()->UnregisterTraverse(kTraversalKind, kTraversalClasses,
                                                            m_TraversalTrigger);
    // The hub holds the address of the attribute trigger, so the watches still counted are taken
    // back before the trigger is destroyed.
    CElementHub* hub = m_Kernel->GetElementHub();
    for (const auto& [pair, count] : m_HubWatches)
        hub->RemoveAttributeListener(&pair.first, &pair.second, m_AttributeTrigger);
    VRDestroy(m_EventTrigger);
    VRDestroy(m_ScriptletTrigger);
    VRDestroy(m_TraversalTrigger);
    VRDestroy(m_AttributeTrigger);
}

void CLuaContext::AddListener(IEvents* listener)
{
    if (listener)
        m_Listeners.push_back(listener);
}

void CLuaContext::RemoveListener(IEvents* listener)
{
    const auto found = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (found != m_Listeners.end())
        m_Listeners.erase(found);
}

void CLuaContext::OnNotify(int32_t kind, void* data, void* userData)
{
    auto* context = static_cast<CLuaContext*>(userData);
    auto* presentation = static_cast<CPresentation*>(data);
    switch (kind)
    {
    case CKernel::NOTIFY_PRESENTATION_ADDED:
        context->AddContextData(presentation);
        break;
    case CKernel::NOTIFY_PRESENTATION_REMOVED:
        context->RemoveContextData(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_PUSHED:
        context->SetPresentation(presentation);
        break;
    case CKernel::NOTIFY_FOCUS_POPPING:
        context->OnFocusPopped();
        break;
    default:
        break;
    }
}

CLuaContextData* CLuaContext::FindData(const CPresentation* presentation) const
{
    if (!presentation)
        return nullptr;
    for (CLuaContextData* data : m_AllData)
        if (data->GetPresentation() == presentation)
            return data;
    return nullptr;
}

CPresentation* CLuaContext::FindPresentation(int32_t id) const
{
    for (CLuaContextData* data : m_AllData)
        if (data->GetPresentation()->GetId() == id)
            return data->GetPresentation();
    return nullptr;
}

// Null means that the state belongs neither to the host nor to a known presentation; the handler
// calls then do nothing.
CLuaObjectFactory* CLuaContext::GetFactory(const CLuaState* state) const
{
    if (!state)
        return nullptr;
    if (state == m_HostState)
        return m_HostFactory;
    for (CLuaContextData* data : m_AllData)
        if (data->GetState() == state)
            return data->GetFactory();
    return nullptr;
}

CLuaContextData* CLuaContext::DataOf(lua_State* lua) const
{
    const CLuaState* state = CLuaState::FromLua(lua);
    for (CLuaContextData* data : m_AllData)
        if (data->GetState() == state)
            return data;
    // The host state has no data of its own, so its registrations go to the current presentation,
    // if there is one.
    return m_Data;
}

void CLuaContext::AddContextData(CPresentation* presentation)
{
    // A second notification for the same presentation is ignored, so there is one state per
    // presentation.
    if (!presentation || FindData(presentation))
        return;
    auto* data = VRCreateSized<CLuaContextData>("CLuaContextData", "Vireo::CLuaContext::AddContextData", 1404,
                                                this, presentation);
    if (!data)
        return;
    // If the presentation does not take the data, it is destroyed here, before any list or
    // registrar knows of it. Sized pool memory needs the explicit destructor call before it is
    // given back.
    if (!presentation->AddData(data))
    {
        data->~CLuaContextData();
        VRDeleteSized(data);
        return;
    }
    m_AllData.push_back(data);
    presentation->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "scriptlet", m_ScriptletTrigger, 0);
}

void CLuaContext::RemoveContextData(CPresentation* presentation)
{
    CLuaContextData* data = FindData(presentation);
    if (!data)
        return;
    // The presentation is current while it is taken down. Afterwards none is current until
    // SetPresentation runs again.
    m_Presentation = presentation;
    m_Data = data;
    CEventRegistrar* registrar = presentation->GetEventRegistrar();
    registrar->RemoveListener(ELEMENTREF(-1), "scriptlet", m_ScriptletTrigger, 0);
    // The listener value is the address of the registration, so the registrar has to let go of it
    // before the data's destructor frees the registrations.
    for (SEventCallbackData* registration : data->m_Registrations)
        registrar->RemoveListener(RegistrarTarget(*registration), registration->m_NameKey, m_EventTrigger,
                                  registration->m_ListenerValue);
    // Pending removals point into the registrations about to go.
    std::erase_if(m_PendingRemovals, [data](SEventCallbackData* entry) { return data->Holds(entry); });
    // The data's destructor does not free change records, and each of them still counts in the
    // watches, so both are settled here.
    DropChangeRecords(*data);
    // The presentation gives up its pointer before the object behind it is destroyed.
    presentation->RemoveData(CLuaContextData::Key());
    std::erase(m_AllData, data);
    data->~CLuaContextData();
    VRDeleteSized(data);
    m_Presentation = nullptr;
    m_Data = nullptr;
}

void CLuaContext::SetPresentation(CPresentation* presentation)
{
    // A presentation without data, or null, leaves nothing current; events and attribute changes
    // are then not passed to scripts.
    CLuaContextData* data = FindData(presentation);
    m_Presentation = data ? presentation : nullptr;
    m_Data = data;
    if (!data)
        return;
    CLuaState& state = *data->GetState();
    state.PushObject("CPresentation", presentation);
    // SetFromTop leaves the object on the stack, and lua_setglobal then pops it into the global
    // that scripts read.
    data->m_PresentationHandle->SetFromTop();
    lua_setglobal(state.GetRaw(), "Presentation");
}

void CLuaContext::OnFocusPopped()
{
    if (m_Data)
    {
        // The focus change is one of the moments when queued removals are carried out; the other
        // is the end of an event's dispatch.
        TakeOutPendingRemovals();
        m_Data->m_PresentationHandle->Release();
        lua_pushnil(m_Data->GetState()->GetRaw());
        lua_setglobal(m_Data->GetState()->GetRaw(), "Presentation");
    }
    // The kernel pops afterwards: the popped presentation stays current.
    SetPresentation(m_Kernel->GetFocus());
}

void CLuaContext::TakeOutPendingRemovals()
{
    // While a handler runs, a DispatchEvent further up the call chain may still be using its
    // registration, so nothing is freed until the outermost handler has returned.
    if (m_DispatchDepth > 0)
        return;
    TVector<SEventCallbackData*> pending;
    // The queue is emptied before the work starts, so an entry queued meanwhile waits for the next
    // call.
    pending.swap(m_PendingRemovals);
    for (SEventCallbackData* registration : pending)
    {
        for (CLuaContextData* data : m_AllData)
        {
            // The pointer is compared with each presentation's list and read only when an owner is
            // found, since the registration may have gone with its presentation.
            if (!data->Holds(registration))
                continue;
            data->GetPresentation()->GetEventRegistrar()->RemoveListener(
                RegistrarTarget(*registration), registration->m_NameKey, m_EventTrigger,
                registration->m_ListenerValue);
            std::erase(data->m_Registrations, registration);
            VRDestroy(registration);
            break;
        }
    }
}

void CLuaContext::RegisterForEvent(lua_State* lua, CPresentation* presentation, const char* name,
                                   int32_t functionIndex)
{
    CLuaState* state = CLuaState::FromLua(lua);
    // A presentation's state gets its context when it is made, so a state without one belongs to
    // the host. It receives a factory of its own, and the hub trigger tells that factory when
    // elements are destroyed.
    if (state && !state->GetContext())
    {
        // The host state: taken over by the first context that registers from it.
        state->SetContext(this);
        m_HostState = state;
        m_HostFactory = VRCreate<CLuaObjectFactory>(
            "CLuaObjectFactory", "Vireo::CLuaContext::RegisterForEvent", 1732, m_Kernel, state);
        m_Kernel->GetElementHub()->RegisterCreationTrigger(&CElementHub::kAllClasses, &m_HostTrigger);
    }
    CLuaContextData* data = FindData(presentation);
    // A presentation-wide handler is filed under the root element with no source, and
    // UnregisterForEvent must look for the same pair.
    if (data)
        AddRegistration(*data, lua, presentation->GetRoot(), ELEMENTREF(-1), name, functionIndex);
}

void CLuaContext::UnregisterForEvent(lua_State* lua, CPresentation* presentation, const char* name,
                                     int32_t functionIndex)
{
    CLuaContextData* data = FindData(presentation);
    if (data)
        RemoveRegistration(*data, lua, presentation->GetRoot(), ELEMENTREF(-1), name, functionIndex);
}

void CLuaContext::RegisterElementForEvent(lua_State* lua, const ELEMENTREF& listener,
                                          const ELEMENTREF& source, const char* name, int32_t functionIndex)
{
    if (CLuaContextData* data = DataOf(lua))
        AddRegistration(*data, lua, listener, source, name, functionIndex);
}

void CLuaContext::UnregisterElementForEvent(lua_State* lua, const ELEMENTREF& listener,
                                            const ELEMENTREF& source, const char* name, int32_t functionIndex)
{
    if (CLuaContextData* data = DataOf(lua))
        RemoveRegistration(*data, lua, listener, source, name, functionIndex);
}

void CLuaContext::AddRegistration(CLuaContextData& data, lua_State* lua, const ELEMENTREF& listener,
                                  const ELEMENTREF& source, const char* name, int32_t functionIndex)
{
    // A missing name or a value that is not a function is ignored without an error to the script.
    if (!name || lua_type(lua, functionIndex) != LUA_TFUNCTION)
        return;
    const int32_t key = CEventRegistrar::NameKey(name);
    for (const SEventCallbackData* entry : data.m_Registrations)
    {
        // Registering the same function twice for the same listener, name and source has no
        // effect, so it runs once per event. Inactive entries do not count: a handler that
        // unregisters and registers again gets a new entry while the old one waits for removal.
        if (entry->m_Active && entry->m_Element == listener && entry->m_NameKey == key &&
            entry->m_Filter == source && SameFunction(lua, *entry->m_Function, functionIndex))
            return;
    }
    auto* registration =
        VRCreate<SEventCallbackData>("SEventCallbackData", "Vireo::CLuaContext::RegisterForEvent", __LINE__);
    if (!registration)
        return;
    registration->m_Function = MakeFunction(lua, functionIndex);
    if (!registration->m_Function)
    {
        VRDestroy(registration);
        return;
    }
    registration->m_NameKey = key;
    registration->m_Element = listener;
    registration->m_Filter = source;
    // All registrations share one trigger. The address tells them apart in the registrar and comes
    // back to OnEvent as the listener data.
    registration->m_ListenerValue = reinterpret_cast<intptr_t>(registration);
    data.m_Registrations.push_back(registration);
    data.GetPresentation()->GetEventRegistrar()->AddListener(RegistrarTarget(*registration), key,
                                                             m_EventTrigger, registration->m_ListenerValue);
}

void CLuaContext::RemoveRegistration(CLuaContextData& data, lua_State* lua, const ELEMENTREF& listener,
                                     const ELEMENTREF& source, const char* name, int32_t functionIndex)
{
    if (!name)
        return;
    const int32_t key = CEventRegistrar::NameKey(name);
    for (SEventCallbackData* entry : data.m_Registrations)
    {
        if (!entry->m_Active || entry->m_Element != listener || entry->m_NameKey != key ||
            entry->m_Filter != source || !SameFunction(lua, *entry->m_Function, functionIndex))
            continue;
        // The entry goes quiet at once, since DispatchEvent skips inactive ones, but it stays in
        // the list and the registrar until TakeOutPendingRemovals runs. Freeing it here could pull
        // it from under a handler that unregisters itself.
        entry->m_Active = false;
        m_PendingRemovals.push_back(entry);
        return;
    }
}

bool CLuaContext::OnEvent(const ELEMENTREF* event, void* userData, intptr_t listenerData)
{
    if (!event)
        return false;
    return static_cast<CLuaContext*>(userData)->DispatchEvent(
        *event, reinterpret_cast<SEventCallbackData*>(listenerData));
}

bool CLuaContext::DispatchEvent(const ELEMENTREF& event, SEventCallbackData* registration)
{
    // Holds only compares addresses, so this test must come before the registration is read. It
    // also turns away registrations of a presentation that is not current.
    if (!m_Data || !m_Data->Holds(registration))
        return false;
    if (!registration->m_Active)
        return true;
    CElementHub* hub = m_Kernel->GetElementHub();
    const CElement* eventElement = hub->GetElement(event);
    CElement* listener = hub->GetElement(registration->m_Element);
    // The event or the listener may have been deleted since the event was sent; the call is then
    // dropped.
    if (!IsEventElement(eventElement) || !listener)
    {
        TakeOutPendingRemovals();
        return true;
    }
    bool initialised = false;
    bool ready = false;
    // A behavior or script buffer whose flag is absent or false accepts no event but onInitialize.
    // Other kinds of element skip this test.
    if ((IsBehavior(*listener) || listener->GetClassRecord()->classBit == NClassBit::scriptbuffer) &&
        !(ReadLuaFlag(*listener, kLuaInitialized.AsKey(), ready) && ready))
    {
        if (GetEventName(eventElement) != "onInitialize")
            return false;
        // The flag is set before the handler runs, so events sent from inside onInitialize already
        // reach this listener.
        WriteLuaFlag(*listener, kLuaInitialized.AsKey(), true);
        initialised = true;
    }
    // The first onInitialize is delivered even to an inactive listener; later events need it to be
    // active.
    if (initialised || IsGlobalActive(listener))
        CallHandler(*registration, registration->m_Element, event);
    TakeOutPendingRemovals();
    return true;
}

void CLuaContext::CallHandler(SEventCallbackData& registration, const ELEMENTREF& listener,
                              const ELEMENTREF& event)
{
    CLuaState* state = registration.m_Function->GetState();
    CLuaObjectFactory* factory = GetFactory(state);
    if (!factory)
        return;
    lua_State* lua = state->GetRaw();
    // The two objects and the results of the call stay above this mark until lua_settop drops them
    // together.
    const int top = lua_gettop(lua);
    SLuaVariant arguments[2];
    // The handler's first argument is the element that registered, not the source of the event;
    // the second is the event.
    factory->Get(listener);
    state->Read(-1, arguments[0]);
    factory->Get(event);
    state->Read(-1, arguments[1]);
    m_ErrorText.clear();
    // The raised depth stops events processed inside the handler from freeing registrations that
    // are still in use here.
    ++m_DispatchDepth;
    // The handle may go while the handler runs: the call works on a copy.
    CLuaFunction function(state);
    registration.m_Function->Push();
    function.SetFromTop();
    lua_pop(lua, 1);
    const int32_t results = state->CallFunction(function, arguments, 2, m_ErrorText);
    --m_DispatchDepth;
    // A negative count means that the call failed and m_ErrorText holds the message; a failing
    // handler does not stop the dispatch.
    if (results < 0)
        ReportError(m_ErrorText);
    lua_settop(lua, top);
}

bool CLuaContext::OnScriptlet(const ELEMENTREF* event, void* userData, intptr_t)
{
    if (event)
        static_cast<CLuaContext*>(userData)->RunScriptlet(*event);
    return true;
}

void CLuaContext::RunScriptlet(const ELEMENTREF& event)
{
    CElementHub* hub = m_Kernel->GetElementHub();
    const CElement* element = hub->GetElement(event);
    if (!m_Data || !IsEventElement(element))
        return;
    TString code;
    // The code is taken into a string of our own, so it stays valid if the script deletes the
    // event.
    element->GetString(NAttributeName::event::k_param1.AsKey(), &code, kOwnOnly, nullptr);
    const ELEMENTREF target = GetEventTarget(element);
    CElement* targetElement = hub->GetElement(target);
    if (!targetElement || !IsGlobalActive(targetElement))
        return;
    CLuaState& state = *m_Data->GetState();
    // The event's target becomes the global self while the code runs. It is cleared afterwards, so
    // that later code does not see an element left over from here.
    m_Data->GetFactory()->Get(target);
    lua_setglobal(state.GetRaw(), "self");
    m_ErrorText.clear();
    ++m_DispatchDepth;
    // A successful run also fills the text, with the values the code returned, so the returned
    // flag decides whether there is an error to report.
    if (!RunChunk(state, "scriptlet", code.c_str(), int32_t(code.size()), m_ErrorText))
        ReportError(m_ErrorText);
    --m_DispatchDepth;
    lua_pushnil(state.GetRaw());
    lua_setglobal(state.GetRaw(), "self");
}

void CLuaContext::OnTraverse(int32_t, CElement* element, void* userData)
{
    if (element)
        static_cast<CLuaContext*>(userData)->RunBehavior(element);
}

void CLuaContext::RunBehavior(CElement* element)
{
    if (!m_Data || !IsBehavior(*element))
        return;
    // Starting from -1, a behavior without this attribute finds no buffer and is left alone.
    uint32_t bufferReference = ELEMENTREF(-1);
    element->GetLong(NAttributeName::behavior::k_scriptbufref.AsKey(), &bufferReference, kOwnOnly, nullptr);
    CElement* buffer = m_Kernel->GetElementHub()->GetElement(bufferReference);
    if (!buffer)
        return;
    TString type;
    buffer->GetString(NAttributeName::scriptbuffer::k_scripttype.AsKey(), &type, kOwnOnly, nullptr);
    if (type != "Lua")
        return;
    // The first behavior to reach a buffer runs its code, which defines the functions; later
    // behaviors only copy them.
    if (!buffer->HasAttribute(kLuaContextAttribute.AsKey(), kOwnOnly, nullptr))
        RunBufferScript(*buffer);
    // The flag stops the work whether it is true or false. False means that onInitialize is
    // already queued, so repeated traversals do not queue it again.
    if (!IsGlobalActive(element) || element->HasAttribute(kLuaInitialized.AsKey(), kOwnOnly, nullptr))
        return;
    if (!element->HasAttribute(kLuaFunctionsInitialized.AsKey(), kOwnOnly, nullptr))
    {
        // The functions have to be on the behavior before the event below is delivered, or its
        // onInitialize handler would not be registered in time.
        CopyBufferFunctions(element, buffer);
        WriteLuaFlag(*element, kLuaFunctionsInitialized.AsKey(), true);
    }
    CElementHub* hub = m_Kernel->GetElementHub();
    const ELEMENTREF target = element->GetId();
    // The event is queued and not processed at once, so the flag is set to false below before the
    // handler can set it to true.
    if (const CElement* event = Vireo::CreateEvent(hub, target, "onInitialize", nullptr, -1))
        m_Presentation->QueueEvent(event->GetId());
    // The element is looked up again by its id, because the pointer may be out of date after the
    // calls above.
    if (CElement* again = hub->GetElement(target))
    {
        WriteLuaFlag(*again, kLuaInitialized.AsKey(), false);
        again->ResetAttribute(kLuaFunctionsInitialized.AsKey(), -1);
    }
}

// A buffer's code runs once per presentation state, with self its object.
void CLuaContext::RunBufferScript(CElement& buffer)
{
    CLuaState& state = *m_Data->GetState();
    TString code;
    TString name;
    uint32_t version = 0;
    buffer.GetString(NAttributeName::scriptbuffer::k_scriptdata.AsKey(), &code, kOwnOnly, nullptr);
    buffer.GetString(NAttributeName::scriptbuffer::k_scriptname.AsKey(), &name, kOwnOnly, nullptr);
    buffer.GetLong(NAttributeName::scriptbuffer::k_scriptversion.AsKey(), &version, kOwnOnly, nullptr);
    // The id is kept because the script may delete its own buffer; the attribute is then written
    // only if the buffer still exists.
    const ELEMENTREF reference = buffer.GetId();
    m_Data->GetFactory()->Get(reference);
    lua_setglobal(state.GetRaw(), "self");
    m_ErrorText.clear();
    if (!RunChunk(state, name.c_str(), code.c_str(), int32_t(code.size()), m_ErrorText))
        ReportError(m_ErrorText);
    lua_pushnil(state.GetRaw());
    lua_setglobal(state.GetRaw(), "self");
    if (CElement* again = m_Kernel->GetElementHub()->GetElement(reference))
    {
        const INT32 value = INT32(version);
        // This is written after a failed run too, so a faulty script reports its error once and
        // not on every traversal.
        again->SetLong(kLuaContextAttribute.AsKey(), &value);
    }
}

void CLuaContext::CopyBufferFunctions(CElement* element, CElement* buffer)
{
    if (!m_Data)
        return;
    CLuaObjectFactory& factory = *m_Data->GetFactory();
    lua_State* lua = m_Data->GetState()->GetRaw();
    const int top = lua_gettop(lua);
    CLuaObjectElement* source = factory.Get(buffer->GetId());
    // Taken between the two Get calls, this is where the behavior's object will land: with 5
    // values before, the buffer's object is at 6 and the behavior's at 7.
    const int32_t target = lua_gettop(lua) + 1;
    CLuaObjectElement* copy = factory.Get(element->GetId());
    if (source && copy && source->GetFunctionMap())
    {
        for (const auto& [name, function] : *source->GetFunctionMap())
        {
            // Through the object's own assignment, so the copy registers.
            lua_pushcfunction(lua, &SetFieldProtected);
            lua_pushvalue(lua, target);
            lua_pushlstring(lua, name.data(), name.size());
            function->Push();
            // lua_pcall removes the function and its three arguments. On failure it leaves the
            // error, which is reported and popped, and the next function is still copied.
            if (lua_pcall(lua, 3, 0, 0) != 0)
            {
                // An error value need not be a string; lua_tostring gives null for a table, for
                // example, and the fixed word stands in.
                ReportError(TString(lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "error"));
                lua_pop(lua, 1);
            }
        }
    }
    lua_settop(lua, top);
}

void CLuaContext::RestartBehavior(CElement* element)
{
    if (!element || !IsBehavior(*element))
        return;
    const ELEMENTREF reference = element->GetId();
    // With both flags gone, the next traversal queues onInitialize again for an active behavior.
    // The buffer's functions are copied below without waiting for it.
    element->ResetAttribute(kLuaInitialized.AsKey(), -1);
    element->ResetAttribute(kLuaFunctionsInitialized.AsKey(), -1);
    CElement* again = m_Kernel->GetElementHub()->GetElement(reference);
    if (!again)
        return;
    uint32_t bufferReference = ELEMENTREF(-1);
    again->GetLong(NAttributeName::behavior::k_scriptbufref.AsKey(), &bufferReference, kOwnOnly, nullptr);
    if (CElement* buffer = m_Kernel->GetElementHub()->GetElement(bufferReference))
        CopyBufferFunctions(again, buffer);
}

void CLuaContext::RegisterForChange(lua_State* lua, const ELEMENTREF& watched, const ELEMENTREF& listener,
                                    const char* attribute, int32_t functionIndex)
{
    CLuaContextData* data = DataOf(lua);
    const CElement* element = m_Kernel->GetElementHub()->GetElement(watched);
    if (!data || !element || !attribute || lua_type(lua, functionIndex) != LUA_TFUNCTION)
        return;
    // The name is resolved through the element to the id that HandleChange looks up when the hub
    // reports a change, so records must be stored under that id.
    const uint32_t key = uint32_t(element->ResolveAttributeId(SAttributeMapId(attribute).AsKey()));
    TVector<SRegisterForChangeData*>& records = data->m_Changes[watched][key];
    // The same function for the same listener and attribute is kept once, so one change calls it
    // once.
    for (const SRegisterForChangeData* record : records)
        if (record->m_Listener == listener && SameFunction(lua, *record->m_Function, functionIndex))
            return;
    auto* record = VRCreate<SRegisterForChangeData>("SRegisterForChangeData",
                                                    "Vireo::CLuaContext::RegisterForChange", __LINE__);
    if (!record)
        return;
    record->m_Function = MakeFunction(lua, functionIndex);
    record->m_Listener = listener;
    // The name is kept as the script wrote it, because the handler receives it as its third
    // argument.
    record->m_Attribute = attribute;
    records.push_back(record);
    // Each record stands for one count, which UnregisterForChange, OnElementGone or
    // DropChangeRecords gives back.
    Watch(*element, key, +1);
}

void CLuaContext::UnregisterForChange(lua_State* lua, const ELEMENTREF& watched, const ELEMENTREF& listener,
                                      const char* attribute, int32_t functionIndex)
{
    CLuaContextData* data = DataOf(lua);
    const CElement* element = m_Kernel->GetElementHub()->GetElement(watched);
    if (!data || !element || !attribute)
        return;
    const uint32_t key = uint32_t(element->ResolveAttributeId(SAttributeMapId(attribute).AsKey()));
    const auto byElement = data->m_Changes.find(watched);
    if (byElement == data->m_Changes.end())
        return;
    const auto byAttribute = byElement->second.find(key);
    if (byAttribute == byElement->second.end())
        return;
    TVector<SRegisterForChangeData*>& records = byAttribute->second;
    for (auto it = records.begin(); it != records.end(); ++it)
    {
        if ((*it)->m_Listener != listener || !SameFunction(lua, *(*it)->m_Function, functionIndex))
            continue;
        // The record is freed at once, even from inside its own handler: CallChangeHandler does
        // not read it after the call, and HandleChange checks the list before each further one.
        VRDestroy(*it);
        records.erase(it);
        Watch(*element, key, -1);
        return;
    }
}

// Counts watches per (element, attribute); the hub's listener is per
// (class, attribute), so it is added and removed by a count of its own.
void CLuaContext::Watch(const CElement& watched, uint32_t attributeKey, int32_t delta)
{
    Watch(watched.GetId(), watched.GetClassRecord()->key, attributeKey, delta);
}

void CLuaContext::Watch(const ELEMENTREF& watched, uint32_t classKey, uint32_t attributeKey, int32_t delta)
{
    // A missing entry starts at 0. The class is stored with the count because the element may be
    // gone when the watch is dropped.
    SWatch& entry = m_WatchCounts[{watched, attributeKey}];
    if (entry.m_Count == 0)
    {
        entry.m_ClassKey = classKey;
        // Two handlers on one element and attribute give a count of 2 here but add 1 to the class
        // count.
        if (delta > 0)
            WatchHub(classKey, attributeKey, +1);
    }
    entry.m_Count += delta;
    if (entry.m_Count > 0)
        return;
    // The entry is a reference into the map, so the class is copied before the erase makes it
    // invalid.
    const uint32_t watchedClass = entry.m_ClassKey;
    m_WatchCounts.erase({watched, attributeKey});
    WatchHub(watchedClass, attributeKey, -1);
}

void CLuaContext::WatchHub(uint32_t classKey, uint32_t attributeKey, int32_t delta)
{
    CElementHub* hub = m_Kernel->GetElementHub();
    int32_t& count = m_HubWatches[{classKey, attributeKey}];
    count += delta;
    // Two watched elements of one class share a single hub trigger: the count goes to 2 without
    // another registration, and the trigger is removed when the count returns to 0.
    if (delta > 0 && count == 1)
        hub->RegisterTrigger(&classKey, &attributeKey, m_AttributeTrigger);
    if (count <= 0)
    {
        hub->RemoveAttributeListener(&classKey, &attributeKey, m_AttributeTrigger);
        m_HubWatches.erase({classKey, attributeKey});
    }
}

void CLuaContext::DropChangeRecords(CLuaContextData& data)
{
    for (auto& [watched, attributes] : data.m_Changes)
        for (auto& [key, records] : attributes)
            for (SRegisterForChangeData* record : records)
            {
                VRDestroy(record);
                // DropWatch changes the two count maps and leaves m_Changes alone, so the loops
                // over it stay valid; the lists with the freed pointers are cleared after them.
                DropWatch(watched, key);
            }
    data.m_Changes.clear();
}

// A watch whose element may be gone: its class was kept with the count.
void CLuaContext::DropWatch(const ELEMENTREF& watched, uint32_t attributeKey)
{
    const auto found = m_WatchCounts.find({watched, attributeKey});
    if (found != m_WatchCounts.end())
        Watch(watched, found->second.m_ClassKey, attributeKey, -1);
}

void CLuaContext::OnAttributeChanged(CElement* element, const uint32_t* attributeKey, void* userData)
{
    if (element && attributeKey)
        static_cast<CLuaContext*>(userData)->HandleChange(element, *attributeKey);
}

void CLuaContext::HandleChange(CElement* element, uint32_t attributeKey)
{
    // Changes are passed on for the current presentation alone; the records of the others are not
    // searched.
    if (!m_Data)
        return;
    const ELEMENTREF changed = element->GetId();
    const auto byElement = m_Data->m_Changes.find(changed);
    if (byElement == m_Data->m_Changes.end())
        return;
    const auto byAttribute = byElement->second.find(attributeKey);
    if (byAttribute == byElement->second.end())
        return;
    // Handlers may register and unregister: walk a copy, checking each record.
    const TVector<SRegisterForChangeData*> records = byAttribute->second;
    // A handler may change the focus and with it m_Data, so the walk holds on to the data it began
    // with.
    CLuaContextData* data = m_Data;
    for (SRegisterForChangeData* record : records)
    {
        // The records are searched afresh for each handler, since an earlier one may have deleted
        // the element and its whole entry.
        const auto still = data->m_Changes.find(changed);
        if (still == data->m_Changes.end())
            return;
        const TVector<SRegisterForChangeData*>& now = still->second[attributeKey];
        // The copied pointer may be to a freed record, so it is compared by address and used only
        // if it is still listed.
        if (std::find(now.begin(), now.end(), record) == now.end())
            continue;
        CallChangeHandler(*record, changed);
    }
}

void CLuaContext::CallChangeHandler(SRegisterForChangeData& record, const ELEMENTREF& changed)
{
    CLuaState* state = record.m_Function->GetState();
    CLuaObjectFactory* factory = GetFactory(state);
    if (!factory)
        return;
    lua_State* lua = state->GetRaw();
    const int top = lua_gettop(lua);
    SLuaVariant arguments[4];
    // The handler receives the listener, the changed element, the attribute's name and its value,
    // in this order.
    factory->Get(record.m_Listener);
    state->Read(-1, arguments[0]);
    CLuaObjectElement* object = factory->Get(changed);
    state->Read(-1, arguments[1]);
    lua_pushlstring(lua, record.m_Attribute.data(), record.m_Attribute.size());
    state->Read(-1, arguments[2]);
    // The name is on top of the stack at this point, and its index tells the object which property
    // to push. Without an object the value is nil.
    if (object)
        object->GetCustomProperty(lua, lua_gettop(lua));
    else
        lua_pushnil(lua);
    state->Read(-1, arguments[3]);
    CLuaFunction function(state);
    // The call works on its own handle, since the handler may unregister itself and free the
    // record.
    record.m_Function->Push();
    function.SetFromTop();
    lua_pop(lua, 1);
    m_ErrorText.clear();
    ++m_DispatchDepth;
    if (state->CallFunction(function, arguments, 4, m_ErrorText) < 0)
        ReportError(m_ErrorText);
    --m_DispatchDepth;
    lua_settop(lua, top);
}

// An element that goes takes its registrations along; a handle of a
// deleted element never names another one for long, but it must not pile up.
void CLuaContext::OnElementGone(CLuaContextData& data, const CElement* element)
{
    const ELEMENTREF reference = element->GetId();
    // The registrations are only marked and queued, as in RemoveRegistration, because the element
    // may be going while one of its handlers runs.
    for (SEventCallbackData* registration : data.m_Registrations)
    {
        if (registration->m_Active && registration->m_Element == reference)
        {
            registration->m_Active = false;
            m_PendingRemovals.push_back(registration);
        }
    }
    const auto found = data.m_Changes.find(reference);
    if (found == data.m_Changes.end())
        return;
    for (auto& [key, records] : found->second)
        for (SRegisterForChangeData* record : records)
        {
            // Change records are freed at once, which the checks in HandleChange allow for. The
            // element is on its way out, so DropWatch takes its class from the stored count.
            VRDestroy(record);
            DropWatch(reference, key);
        }
    data.m_Changes.erase(found);
}

bool CLuaContext::RunChunk(CLuaState& state, const char* chunkName, const char* text, int32_t length,
                           TString& error)
{
    // When the text does not compile nothing is run, and the parser's message becomes the error.
    TLuaFunctionPtr chunk = state.Parse(chunkName, text, length);
    if (!chunk)
    {
        error = state.GetErrorText();
        return false;
    }
    lua_State* lua = state.GetRaw();
    const int32_t results = state.CallFunction(*chunk, nullptr, 0, error);
    if (results < 0)
        return false;
    const int top = lua_gettop(lua);
    for (int32_t i = 0; i < results; ++i)
    {
        TString result;
        // The results are the topmost values: with a top of 5 and 2 results they are at 4 and 5.
        // Their texts are joined without a separator, so "a" and "b" give "ab".
        NLua::ConvertToString(lua, top - results + 1 + i, result);
        error += result;
    }
    lua_pop(lua, results);
    return true;
}

bool CLuaContext::Execute(const char* chunkName, const char* text, int32_t length)
{
    m_ErrorText.clear();
    bool ran = false;
    if (!m_Data)
        m_ErrorText = "no current presentation";
    else
        ran = RunChunk(*m_Data->GetState(), chunkName, text, length, m_ErrorText);
    // This text is the joined results after a successful run and the message after a failed one;
    // the returned flag tells which.
    m_ReturnText = m_ErrorText;
    return ran;
}

void CLuaContext::ReportError(const TString& text)
{
    for (IEvents* listener : m_Listeners)
        listener->Error(text);
}

void CLuaContext::Output(const TString& text)
{
    for (IEvents* listener : m_Listeners)
        listener->Output(text);
}

void CLuaContext::Print(const TString& text)
{
    for (IEvents* listener : m_Listeners)
        listener->Print(text);
}

void CLuaContext::GetObject(const ELEMENTREF& reference)
{
    // The object is left on the current state's stack. Without a current presentation nothing is
    // pushed, so the caller cannot count on a value.
    if (m_Data)
        m_Data->GetFactory()->Get(reference);
}

ELEMENTREF CLuaContext::MakeEventCopy(lua_State* lua, const ELEMENTREF& event)
{
    const CElement* element = m_Kernel->GetElementHub()->GetElement(event);
    if (!IsEventElement(element) ||
        !element->HasAttribute(NAttributeName::event::k_name.AsKey(), kOwnOnly, nullptr) ||
        !element->HasAttribute(NAttributeName::event::k_targetid.AsKey(), kOwnOnly, nullptr))
        RaiseError(lua, E_BAD_EVENT_PARAMETERS);
    const ELEMENTREF copy = m_Kernel->CreateEvent(element->GetAttributeMap(), -1);
    if (CElement* copied = m_Kernel->GetElementHub()->GetElement(copy))
    {
        // The copy belongs to the delivery and goes with it, while the event the script holds
        // stays as it was and can be sent again.
        SetEventAutoDelete(copied, true);
        SetEventGlobal(copied, false);
    }
    return copy;
}

void CLuaContext::FireEvent(lua_State* lua, const ELEMENTREF& event, bool routed)
{
    const ELEMENTREF copy = MakeEventCopy(lua, event);
    // A routed event goes to the kernel's queue, any other to the current presentation's. With no
    // presentation nothing would process the copy, so it is deleted here.
    if (routed)
        m_Kernel->QueueEvent(copy);
    else if (m_Presentation)
        m_Presentation->QueueEvent(copy);
    else
        m_Kernel->DeleteElement(copy);
}

void CLuaContext::ProcessEvent(lua_State* lua, const ELEMENTREF& event, bool everywhere)
{
    if (!everywhere)
    {
        const ELEMENTREF copy = MakeEventCopy(lua, event);
        if (m_Presentation)
            m_Presentation->ProcessEvent(nullptr, copy, 0);
        else
            m_Kernel->DeleteElement(copy);
        return;
    }
    // One fresh copy per presentation: the first would delete a shared one.
    CPresentation* current = m_Presentation;
    // Presentations added by a handler during the loop are not visited. The second test in the
    // loop reads the live count, so the index stays in range when some are removed.
    const uint32_t count = m_Kernel->GetPresentationCount();
    for (uint32_t i = 0; i < count && i < m_Kernel->GetPresentationCount(); ++i)
    {
        CPresentation* receiver = m_Kernel->GetPresentations()[i];
        const ELEMENTREF copy = MakeEventCopy(lua, event);
        // The pushed focus makes the receiver current; without it DispatchEvent would turn its
        // registrations away.
        m_Kernel->PushFocus(receiver);
        receiver->ProcessEvent(nullptr, copy, 0);
        m_Kernel->PopFocus();
    }
    // PopFocus notifies before it pops, which leaves the last receiver current, so the earlier
    // presentation is set again. If it has lost its data meanwhile, nothing is current.
    SetPresentation(current);
}

ELEMENTREF CLuaContext::CreateElement(const CAttributeMap* templateMap, uint32_t classKey,
                                      CPresentation* presentation)
{
    if (!presentation)
        return ELEMENTREF(-1);
    CElement* element =
        m_Kernel->GetElementHub()->CreateElement(&classKey, templateMap, presentation->GetId());
    if (!element)
        return ELEMENTREF(-1);
    const ELEMENTREF reference = element->GetId();
    // Attributes from the template may include the flags of a behavior that was already
    // initialised; resetting them lets the new element start afresh.
    RestartBehavior(element);
    return reference;
}

void CLuaContext::CreateElementByClass(const char* className)
{
    if (!m_Data || !className)
    {
        // With no current presentation there is no state to push nil on, so callers must check for
        // one first, as CLuaBindings::CreateElement does.
        if (m_Data)
            lua_pushnil(m_Data->GetState()->GetRaw());
        return;
    }
    const CElement* element = m_Kernel->GetElementHub()->CreateElement(className, m_Presentation->GetId());
    if (!element)
    {
        lua_pushnil(m_Data->GetState()->GetRaw());
        return;
    }
    m_Data->GetFactory()->Get(element->GetId());
}

bool CLuaContext::DeleteElement(const ELEMENTREF& reference)
{
    return Vireo::DeleteElement(m_Kernel->GetElementHub(), reference);
}

bool CLuaContext::Detach(const ELEMENTREF& parent, const ELEMENTREF& child)
{
    const CElement* element = m_Kernel->GetElementHub()->GetElement(child);
    // Only a direct parent counts: naming any other element returns false and leaves the tree
    // alone.
    if (!m_Presentation || !element || !element->GetParent() || element->GetParent()->GetId() != parent)
        return false;
    m_Presentation->DetachElement(child);
    return true;
}

void CLuaContext::AttachBefore(lua_State* lua, const ELEMENTREF& parent, const ELEMENTREF& child,
                               const ELEMENTREF& sibling)
{
    if (!m_Presentation)
        return;
    // Without a sibling the child is simply given its parent. Otherwise the sibling must be a
    // direct child of that parent, or the script gets an error.
    if (sibling == ELEMENTREF(-1))
    {
        m_Presentation->SetParent(child, parent);
        return;
    }
    const CElement* element = m_Kernel->GetElementHub()->GetElement(sibling);
    if (!element || !element->GetParent() || element->GetParent()->GetId() != parent)
        RaiseError(lua, E_NOT_A_CHILD);
    m_Presentation->InsertElementBefore(child, sibling, parent);
}

int32_t CLuaContext::GetMemoryInUse() const { return m_Data ? m_Data->GetState()->GetGcCount() : 0; }

bool CLuaContext::CollectGarbage(int32_t kilobytes)
{
    if (!m_Data)
        return false;
    m_Data->GetState()->SetGcThreshold(kilobytes);
    return true;
}

void CLuaContext::OnHostElementDestroyed(CElement* element, void* userData)
{
    auto* context = static_cast<CLuaContext*>(userData);
    if (element && context->m_HostFactory)
        context->m_HostFactory->OnElementDestroyed(element);
}

uint32_t CLuaContextData::Key() { return kLuaContextKey; }

CLuaContextData::CLuaContextData(CLuaContext* context, CPresentation* presentation)
    : m_Context(context), m_Presentation(presentation), m_Bridge(context)
{
    const char* method = "Vireo::CLuaContextData::CLuaContextData";
    m_State = VRCreate<CLuaState>("CLuaState", method, 148, &m_Bridge, int32_t(CLuaState::LIB_PRESENTATION));
    // Without an open state the other parts are not made, and the destructor tests for them before
    // use.
    if (!m_State || !m_State->IsOpen())
        return;
    // The context is set before modules and scripts run, so RegisterForEvent does not take this
    // state for the host's.
    m_State->SetContext(context);
    m_Factory = VRCreate<CLuaObjectFactory>("CLuaObjectFactory", method, 152, context->GetKernel(), m_State);
    m_PresentationHandle = VRCreate<CLuaObject>("CLuaObject", method, 155, m_State);
    OpenLuaModules(m_State->GetRaw(), GetPresentationLuaModules());
    TString scratch;
    constexpr const char kSeed[] = "math.randomseed( os.clock( ) )";
    // The size less one leaves the closing zero out of the Lua text. An error in this chunk goes
    // into scratch and is not reported.
    context->RunChunk(*m_State, "CLuaContext::CLuaContext", kSeed, int32_t(sizeof(kSeed) - 1), scratch);
    m_ElementTrigger =
        VRCreate<CElementCreationTriggers>("CElementCreationTriggers", method, 194,
                                           CElementCreationTriggers{nullptr, &OnElementDestroyed, this});
    if (m_ElementTrigger)
        context->GetKernel()->GetElementHub()->RegisterCreationTrigger(&CElementHub::kAllClasses,
                                                                       m_ElementTrigger);
}

CLuaContextData::~CLuaContextData()
{
    // Once unregistered, the hub can no longer call OnElementDestroyed on an object that is being
    // taken apart.
    if (m_ElementTrigger)
        m_Context->GetKernel()->GetElementHub()->UnregisterCreationTrigger(&CElementHub::kAllClasses,
                                                                           m_ElementTrigger);
    VRDestroy(m_ElementTrigger);
    // The registrations hold functions of this state, so they have to go before the state does;
    // the same holds for the factory and the presentation handle below.
    for (CLuaContext::SEventCallbackData* registration : m_Registrations)
        VRDestroy(registration);
    m_Registrations.clear();
    // Objects collected from here on have no context to report to.
    if (m_State)
        m_State->SetContext(nullptr);
    if (m_Factory)
        m_Factory->Clear();
    VRDestroy(m_Factory);
    VRDestroy(m_PresentationHandle);
    if (m_State && m_State->IsOpen())
        m_State->SetGcThreshold(0);
    VRDestroy(m_State);
}

bool CLuaContextData::Holds(const CLuaContext::SEventCallbackData* registration) const
{
    // The pointer is compared and not read, so a registration that has already been freed can be
    // asked about.
    return std::find(m_Registrations.begin(), m_Registrations.end(), registration) != m_Registrations.end();
}

void CLuaContextData::CBridge::Print(const TString& line) { m_Context->Print(line); }

void CLuaContextData::OnElementDestroyed(CElement* element, void* userData)
{
    auto* data = static_cast<CLuaContextData*>(userData);
    if (!element)
        return;
    // Both the factory's object and the element's registrations are dealt with here, while the
    // element can still be asked for its id.
    if (data->m_Factory)
        data->m_Factory->OnElementDestroyed(element);
    data->m_Context->OnElementGone(*data, element);
}
} // namespace Vireo
