#pragma once

#include "Framework/VRLuaObject.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

struct lua_State;

namespace Vireo
{
class CElement;
class CKernel;
class CLuaContext;
class CLuaTimeContext;
class CPresentation;

// What a script holds of one kernel element. The element is named by its
// handle and looked up through the hub on every use: once the element is
// gone the object reads nil and writes nothing.
class CLuaObjectElement
{
public:
    using TLuaFunctionMap = TMap<TString, TLuaFunctionPtr>;

    CLuaObjectElement(CLuaState* state, CKernel* kernel, const ELEMENTREF& reference);
    virtual ~CLuaObjectElement();
    CLuaObjectElement(const CLuaObjectElement&) = delete;
    CLuaObjectElement& operator=(const CLuaObjectElement&) = delete;

    virtual const char* GetClassName() const { return "CLuaObjectElement"; }

    const ELEMENTREF& GetReference() const { return m_Reference; }
    CElement* GetElement() const;
    CKernel* GetKernel() const { return m_Kernel; }
    CLuaState* GetState() const { return m_State; }
    // The state's owning context; null in a state no context owns.
    CLuaContext* GetContext() const;
    // The presentation the element belongs to, null when none is listed.
    CPresentation* GetPresentation() const;

    const char* GetType() const;
    bool IsActive() const;
    void SetActive(bool active);
    bool IsGlobalActive() const;
    float GetOpacity() const;
    void SetOpacity(float opacity);
    bool IsTimeIndependent() const;
    // Pushes the parent's object, or nil.
    void PushParent(lua_State* lua);
    int32_t GetNumChildren() const;
    CElement* GetChildByIndex(int32_t index) const;

    // Each of these pushes one value on the calling state.
    void GetCustomProperty(lua_State* lua, int32_t keyIndex);
    void GetChildWithValue(lua_State* lua, int32_t nameIndex, int32_t valueIndex);
    void GetChildrenWithValue(lua_State* lua, int32_t nameIndex, int32_t valueIndex, int32_t tableIndex);
    void GetChildValuesFor(lua_State* lua, int32_t nameIndex, int32_t tableIndex);
    // Raises the numbered script errors; typeName null keeps the value as it is.
    void SetAsType(lua_State* lua, int32_t keyIndex, int32_t valueIndex, const char* typeName);
    bool SetCustomProperty(lua_State* lua, int32_t keyIndex, int32_t valueIndex, bool storeAsLong);

    // The function at functionIndex for events of that name coming from the
    // source (-1: this element), with this element listening.
    // Raises error 3 without a name; add false unregisters.
    void RegisterForEvent(lua_State* lua, const ELEMENTREF& source, const char* name, int32_t functionIndex,
                          bool add);
    void RegisterForChange(lua_State* lua, const ELEMENTREF& watched, const char* attribute,
                           int32_t functionIndex, bool add);
    // Pushes the copy's object; parent -1 leaves the copy without a parent.
    void Clone(lua_State* lua, bool shallow, const ELEMENTREF& parent, const ELEMENTREF& excluded);
    void FireEvent(lua_State* lua, CLuaObjectElement& event, bool process);
    // Pushes this element's time context object, made on first use.
    void PushTimeContext(lua_State* lua);

    // The functions scripts assigned to event names, in name order.
    const TLuaFunctionMap* GetFunctionMap() const { return m_Functions; }

private:
    void AssignFunction(lua_State* lua, const TString& name, int32_t functionIndex);
    void DropFunctions(lua_State* lua, const TString& name);
    void PushObjectOf(lua_State* lua, const ELEMENTREF& reference) const;
    bool ChildMatches(lua_State* lua, const CElement& child, const char* name, int32_t valueIndex) const;
    ELEMENTREF CopyElement(const CElement& source, const ELEMENTREF& parent, const ELEMENTREF& excluded,
                           bool shallow);

    CLuaState* m_State;
    CKernel* m_Kernel;
    ELEMENTREF m_Reference;
    TLuaFunctionMap* m_Functions = nullptr;
    CLuaObject m_TimeContext;
};
} // namespace Vireo
