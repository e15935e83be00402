#pragma once

#include "Framework/VRLuaObject.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTypes.h"

#include <cstdint>
#include <utility>

struct lua_State;

namespace Vireo
{
class CElement;
class CKernel;
class CLuaContextData;
class CLuaObjectFactory;
struct CElementAttributeTrigger;
struct CElementTraverseTriggers;
struct CHandleEventTriggers;

// The kernel context that makes presentations scriptable: one Lua state per
// presentation, the state of the presentation in focus current. It runs
// event scriptlets, the scripts of behaviour and contract elements, and the
// Lua functions registered for events and attribute changes; everything
// scripts print, output or fail with goes to its listeners. Script errors
// never stop the kernel. It runs on the thread that updates and applies the
// kernel and takes no lock.
class CLuaContext
{
public:
    class IEvents
    {
    public:
        virtual ~IEvents() = default;
        virtual void Print(const TString&) {}
        virtual void Output(const TString&) {}
        virtual void Error(const TString&) {}
    };

    enum EScriptError : int32_t
    {
        E_LUAERROR_START = 0,
        E_BAD_EVENT_PARAMETERS = 1,
        E_UNSUPPORTED_TYPE = 2,
        E_NO_EVENT_NAME = 3,
        E_NOT_A_CHILD = 4,
        E_PARENT_NOT_NODE = 5,
        E_INVALID_ELEMENT = 6,
        E_NOT_NUMBER_OR_STRING = 7,
        E_LUAERROR_END = 8,
    };

    struct SEventCallbackData
    {
        int32_t m_NameKey = 0;
        ELEMENTREF m_Element = ELEMENTREF(-1); // the listening element
        ELEMENTREF m_Filter = ELEMENTREF(-1);  // the source; -1: the listener itself
        TLuaFunctionPtr m_Function;
        intptr_t m_ListenerValue = 0;
        bool m_Active = true;
    };

    struct SRegisterForChangeData
    {
        ELEMENTREF m_Listener = ELEMENTREF(-1);
        TString m_Attribute;
        TLuaFunctionPtr m_Function;
    };

    // (element, the attribute key its setters report)
    using SRegisteredTriggerData = std::pair<ELEMENTREF, uint32_t>;
    using TAttributeToElementMap = TMap<uint32_t, TVector<SRegisterForChangeData*>>;
    using TElementChangeMap = TMap<ELEMENTREF, TAttributeToElementMap>;

    explicit CLuaContext(CKernel* kernel);
    ~CLuaContext();
    CLuaContext(const CLuaContext&) = delete;
    CLuaContext& operator=(const CLuaContext&) = delete;

    static const char* GetScriptErrorText(int32_t number);
    // Raises the numbered error in the calling state; does not return.
    [[noreturn]] static void RaiseError(lua_State* lua, int32_t number);

    void AddListener(IEvents* listener);
    void RemoveListener(IEvents* listener);

    CKernel* GetKernel() const { return m_Kernel; }
    CPresentation* GetPresentation() const { return m_Presentation; }
    CLuaContextData* GetCurrentData() const { return m_Data; }
    CLuaContextData* FindData(const CPresentation* presentation) const;
    CPresentation* FindPresentation(int32_t id) const;
    // The factory that serves a state: a presentation's, or the host's.
    CLuaObjectFactory* GetFactory(const CLuaState* state) const;

    // Host registrations on the presentation's root (the LuaContext module).
    void RegisterForEvent(lua_State* lua, CPresentation* presentation, const char* name,
                          int32_t functionIndex);
    void UnregisterForEvent(lua_State* lua, CPresentation* presentation, const char* name,
                            int32_t functionIndex);
    // Element registrations: listener, source (-1: the listener itself).
    void RegisterElementForEvent(lua_State* lua, const ELEMENTREF& listener, const ELEMENTREF& source,
                                 const char* name, int32_t functionIndex);
    void UnregisterElementForEvent(lua_State* lua, const ELEMENTREF& listener, const ELEMENTREF& source,
                                   const char* name, int32_t functionIndex);
    void RegisterForChange(lua_State* lua, const ELEMENTREF& watched, const ELEMENTREF& listener,
                           const char* attribute, int32_t functionIndex);
    void UnregisterForChange(lua_State* lua, const ELEMENTREF& watched, const ELEMENTREF& listener,
                             const char* attribute, int32_t functionIndex);

    bool Execute(const char* chunkName, const char* text, int32_t length);
    const TString& GetErrorText() const { return m_ErrorText; }
    // What the last Execute gave: its results as text, or its error.
    const TString& GetReturnText() const { return m_ReturnText; }
    void Output(const TString& text);
    void Print(const TString& text);
    // Pushes the current factory's object for the element, or nil.
    void GetObject(const ELEMENTREF& reference);

    // Both raise error 1 in the calling state for an event without a name
    // or a target; each sends a fresh copy of the event.
    void FireEvent(lua_State* lua, const ELEMENTREF& event, bool routed);
    void ProcessEvent(lua_State* lua, const ELEMENTREF& event, bool everywhere);

    ELEMENTREF CreateElement(const CAttributeMap* templateMap, uint32_t classKey,
                             CPresentation* presentation);
    // Pushes the new element's object, or nil for an unknown class.
    void CreateElementByClass(const char* className);
    bool DeleteElement(const ELEMENTREF& reference);
    bool Detach(const ELEMENTREF& parent, const ELEMENTREF& child);
    // Raises error 4 in the calling state when the sibling is not the parent's.
    void AttachBefore(lua_State* lua, const ELEMENTREF& parent, const ELEMENTREF& child,
                      const ELEMENTREF& sibling);
    // A copied behaviour starts again: its flags go and its buffer's
    // functions are copied onto its object.
    void RestartBehavior(CElement* element);

    int32_t GetMemoryInUse() const;
    bool CollectGarbage(int32_t kilobytes);

private:
    friend class CLuaContextData;

    static void OnNotify(int32_t kind, void* data, void* userData);
    static bool OnEvent(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnScriptlet(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static void OnTraverse(int32_t kind, CElement* element, void* userData);
    static void OnAttributeChanged(CElement* element, const uint32_t* attributeKey, void* userData);

    void AddContextData(CPresentation* presentation);
    void RemoveContextData(CPresentation* presentation);
    void SetPresentation(CPresentation* presentation);
    void OnFocusPopped();

    static void OnHostElementDestroyed(CElement* element, void* userData);
    CLuaContextData* DataOf(lua_State* lua) const;
    bool DispatchEvent(const ELEMENTREF& event, SEventCallbackData* registration);
    void CallHandler(SEventCallbackData& registration, const ELEMENTREF& listener, const ELEMENTREF& event);
    void CallChangeHandler(SRegisterForChangeData& record, const ELEMENTREF& changed);
    void RunBufferScript(CElement& buffer);
    void Watch(const ELEMENTREF& watched, uint32_t classKey, uint32_t attributeKey, int32_t delta);
    void WatchHub(uint32_t classKey, uint32_t attributeKey, int32_t delta);
    void DropWatch(const ELEMENTREF& watched, uint32_t attributeKey);
    void RunScriptlet(const ELEMENTREF& event);
    void RunBehavior(CElement* element);
    void CopyBufferFunctions(CElement* element, CElement* buffer);
    void HandleChange(CElement* element, uint32_t attributeKey);
    bool RunChunk(CLuaState& state, const char* chunkName, const char* text, int32_t length, TString& error);
    void ReportError(const TString& text);
    void TakeOutPendingRemovals();
    ELEMENTREF MakeEventCopy(lua_State* lua, const ELEMENTREF& event);
    void AddRegistration(CLuaContextData& data, lua_State* lua, const ELEMENTREF& listener,
                         const ELEMENTREF& source, const char* name, int32_t functionIndex);
    void RemoveRegistration(CLuaContextData& data, lua_State* lua, const ELEMENTREF& listener,
                            const ELEMENTREF& source, const char* name, int32_t functionIndex);
    void Watch(const CElement& watched, uint32_t attributeKey, int32_t delta);
    void DropChangeRecords(CLuaContextData& data);
    void OnElementGone(CLuaContextData& data, const CElement* element);

    CKernel* m_Kernel;
    CPresentation* m_Presentation = nullptr;
    CLuaContextData* m_Data = nullptr;
    TVector<IEvents*> m_Listeners;
    CHandleEventTriggers* m_EventTrigger = nullptr;
    CHandleEventTriggers* m_ScriptletTrigger = nullptr;
    CElementTraverseTriggers* m_TraversalTrigger = nullptr;
    CElementAttributeTrigger* m_AttributeTrigger = nullptr;
    TVector<SEventCallbackData*> m_PendingRemovals;
    TString m_ErrorText;
    TString m_ReturnText;
    CLuaObjectFactory* m_HostFactory = nullptr;
    CLuaState* m_HostState = nullptr;
    struct SWatch
    {
        int32_t m_Count = 0;
        uint32_t m_ClassKey = 0;
    };
    TMap<SRegisteredTriggerData, SWatch> m_WatchCounts;
    CElementCreationTriggers m_HostTrigger{nullptr, &CLuaContext::OnHostElementDestroyed, this};
    int32_t m_DispatchDepth = 0;
    // Hub listeners are filed by (class, attribute): one per pair in use.
    TMap<std::pair<uint32_t, uint32_t>, int32_t> m_HubWatches;
    TVector<CLuaContextData*> m_AllData;
};

// A presentation's side of the Lua context: its state, bridge, factory and
// registrations.
class CLuaContextData : public CPresentation::IData
{
public:
    CLuaContextData(CLuaContext* context, CPresentation* presentation);
    ~CLuaContextData() override;
    CLuaContextData(const CLuaContextData&) = delete;
    CLuaContextData& operator=(const CLuaContextData&) = delete;

    static uint32_t Key();
    uint32_t GetKey() const override { return Key(); }

    CPresentation* GetPresentation() const { return m_Presentation; }
    CLuaState* GetState() const { return m_State; }
    CLuaObjectFactory* GetFactory() const { return m_Factory; }
    const TVector<CLuaContext::SEventCallbackData*>& GetRegistrations() const { return m_Registrations; }
    bool Holds(const CLuaContext::SEventCallbackData* registration) const;

private:
    friend class CLuaContext;

    class CBridge : public CLuaState::IBridge
    {
    public:
        explicit CBridge(CLuaContext* context) : m_Context(context) {}
        void Print(const TString& line) override;

    private:
        CLuaContext* m_Context;
    };

    static void OnElementDestroyed(CElement* element, void* userData);

    CLuaContext* m_Context;
    CPresentation* m_Presentation;
    CBridge m_Bridge;
    CLuaState* m_State = nullptr;
    CLuaObjectFactory* m_Factory = nullptr;
    CLuaObject* m_PresentationHandle = nullptr;
    TVector<CLuaContext::SEventCallbackData*> m_Registrations;
    CLuaContext::TElementChangeMap m_Changes;
    CElementCreationTriggers* m_ElementTrigger = nullptr;
    bool m_TearingDown = false;
};
} // namespace Vireo
