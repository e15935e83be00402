#pragma once

#include "Framework/VRLuaObject.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CElement;
class CKernel;
class CLuaObjectElement;
class CLuaState;

// Hands out one Lua object per element of a kernel for one Lua state. The
// element map keeps ordinary objects alive while their element lives; event
// objects are held weakly and go when no script refers to them.
class CLuaObjectFactory
{
public:
    CLuaObjectFactory(CKernel* kernel, CLuaState* state);
    ~CLuaObjectFactory();
    CLuaObjectFactory(const CLuaObjectFactory&) = delete;
    CLuaObjectFactory& operator=(const CLuaObjectFactory&) = delete;

    // Pushes the element's object (nil for a reference the hub does not
    // hold) and returns it.
    CLuaObjectElement* Get(const ELEMENTREF& reference);
    void OnElementDestroyed(const CElement* element);
    // Forgets every object and collects.
    void Clear();

    CKernel* GetKernel() const { return m_Kernel; }
    CLuaState* GetState() const { return m_State; }

private:
    CLuaObjectElement* GetEvent(const ELEMENTREF& reference);
    CLuaObjectElement* Create(const CElement& element);
    CLuaObjectElement* MakeObject(const CElement& element);
    template <class T> CLuaObjectElement* Make(const CElement& element);

    CKernel* m_Kernel;
    CLuaState* m_State;
    TMap<ELEMENTREF, CLuaObject> m_Elements;
    CLuaObject m_EventTable;
};
} // namespace Vireo
