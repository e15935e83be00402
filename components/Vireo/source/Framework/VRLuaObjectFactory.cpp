/*
 * Finds or makes the Lua object for a kernel element and leaves it, or nil, as one value on top of
 * the Lua stack for the caller to pop. Get checks the element and sends event elements to a weak
 * table, others to a map that holds them. On a miss, Create picks the C++ class, wraps the
 * instance for tolua++ and gives it to Lua's collector. When an element goes, its entry and the
 * fields scripts set are dropped, while a script may still hold the object itself.
 */
#include "Framework/VRLuaObjectFactory.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaObjectElement.h"
#include "Framework/VRLuaObjectTypes.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"

#include <tolua++.h>

#include <tuple>

namespace Vireo
{
namespace
{
// The handle's number as a pointer. It serves only as a table key and is never dereferenced.
void* EventTableKey(const ELEMENTREF& reference) { return reinterpret_cast<void*>(uintptr_t(reference)); }

// Leaves a new table on top whose values are weak, so an entry alone does not keep its object from
// being collected.
void PushWeakTable(lua_State* lua)
{
    lua_newtable(lua);
    lua_newtable(lua);
    lua_pushliteral(lua, "v");
    lua_setfield(lua, -2, "__mode");
    lua_setmetatable(lua, -2);
}
// Takes off the object on top the Lua fields scripts gave it: an object
// whose element is gone reads nil. tolua++ keeps them in the peer table.
void DropFields(lua_State* lua)
{
    // The event table gives nil when the object was already collected; that is only popped.
    if (lua_type(lua, -1) == LUA_TUSERDATA)
    {
        // The registry as environment is how tolua++ marks a userdata without a peer table.
        lua_pushvalue(lua, LUA_REGISTRYINDEX);
        lua_setfenv(lua, -2);
    }
    lua_pop(lua, 1);
}
} // namespace

CLuaObjectFactory::CLuaObjectFactory(CKernel* kernel, CLuaState* state)
    : m_Kernel(kernel), m_State(state), m_EventTable(state)
{
    PushWeakTable(state->GetRaw());
    m_EventTable.SetFromTop();
    lua_pop(state->GetRaw(), 1);
}

// No collection here: the factory may go inside a collector, even while
// the state closes.
CLuaObjectFactory::~CLuaObjectFactory()
{
    m_Elements.clear();
    m_EventTable.Release();
}

CLuaObjectElement* CLuaObjectFactory::Get(const ELEMENTREF& reference)
{
    lua_State* lua = m_State->GetRaw();
    // Looked up before the map, so a handle whose element is gone gives nil.
    const CElement* element = m_Kernel->GetElement(reference);
    if (!element)
    {
        lua_pushnil(lua);
        return nullptr;
    }
    if (IsEventElement(element))
        return GetEvent(reference);
    const auto found = m_Elements.find(reference);
    if (found != m_Elements.end())
    {
        found->second.Push();
        return static_cast<CLuaObjectElement*>(tolua_tousertype(lua, -1, nullptr));
    }
    CLuaObjectElement* object = Create(*element);
    // Create left the object on top, and the map entry is built in place from that slot (-1).
    // After a failure only Create's nil is there and nothing is stored.
    if (object)
        m_Elements.emplace(std::piecewise_construct, std::forward_as_tuple(reference),
                           std::forward_as_tuple(m_State, -1));
    return object;
}

// The weak table sits below the result while this runs, and each way out removes it, so the caller
// finds one value.
CLuaObjectElement* CLuaObjectFactory::GetEvent(const ELEMENTREF& reference)
{
    lua_State* lua = m_State->GetRaw();
    m_EventTable.Push();
    const int table = lua_gettop(lua);
    lua_pushlightuserdata(lua, EventTableKey(reference));
    lua_rawget(lua, table);
    if (lua_isuserdata(lua, -1))
    {
        lua_remove(lua, table);
        return static_cast<CLuaObjectElement*>(tolua_tousertype(lua, -1, nullptr));
    }
    lua_pop(lua, 1);
    const CElement* element = m_Kernel->GetElement(reference);
    CLuaObjectElement* object = element ? Create(*element) : nullptr;
    // Create has pushed its own nil if it ran and failed. Without an element it never ran, so nil
    // is pushed here.
    if (!object)
    {
        lua_remove(lua, table);
        if (!element)
            lua_pushnil(lua);
        return nullptr;
    }
    // The stack is table, object, key, then a copy of the object; the rawset takes the last two
    // and the object stays as the result.
    lua_pushlightuserdata(lua, EventTableKey(reference));
    lua_pushvalue(lua, -2);
    lua_rawset(lua, table);
    lua_remove(lua, table);
    return object;
}

template <class T> CLuaObjectElement* CLuaObjectFactory::Make(const CElement& element)
{
    return VRCreateSized<T>("char[]", "Vireo::CLuaObjectFactory::Get", __LINE__, m_State, m_Kernel,
                            element.GetId());
}

// The object's class follows the element's, tested in this order.
CLuaObjectElement* CLuaObjectFactory::MakeObject(const CElement& element)
{
    if (IsEventElement(&element))
        return Make<CLuaObjectEvent>(element);
    switch (element.GetClassRecord()->key)
    {
    case NClassName::k_scene:
        return Make<CLuaObjectScene>(element);
    case NClassName::k_model:
        return Make<CLuaObjectModel>(element);
    case NClassName::k_text:
        return Make<CLuaObjectText>(element);
    case NClassName::k_material:
        return Make<CLuaObjectMaterial>(element);
    case NClassName::k_image:
        return Make<CLuaObjectImage>(element);
    case NClassName::k_behavior:
    case NClassName::k_contract:
    case NClassName::k_camera:
    case NClassName::k_light:
    case NClassName::k_layer:
    case NClassName::k_group:
    case NClassName::k_component:
        return Make<CLuaObjectNode>(element);
    default:
        return Make<CLuaObjectElement>(element);
    }
}

// Pushes the new object, owned by Lua, or nil.
CLuaObjectElement* CLuaObjectFactory::Create(const CElement& element)
{
    lua_State* lua = m_State->GetRaw();
    CLuaObjectElement* object = MakeObject(element);
    // An object whose class tolua++ does not know cannot be pushed. Lua never owned it, so it is
    // destroyed and freed here.
    if (!object || !m_State->IsBound(object->GetClassName()))
    {
        if (object)
        {
            object->~CLuaObjectElement();
            VRDeleteSized(object);
        }
        lua_pushnil(lua);
        return nullptr;
    }
    tolua_pushusertype(lua, object, object->GetClassName());
    // From here Lua owns the object, and C++ code must not delete it.
    tolua_register_gc(lua, lua_gettop(lua));
    return object;
}

void CLuaObjectFactory::OnElementDestroyed(const CElement* element)
{
    if (!element || !m_State->GetRaw())
        return;
    const ELEMENTREF reference = element->GetId();
    lua_State* lua = m_State->GetRaw();
    if (!IsEventElement(element))
    {
        const auto found = m_Elements.find(reference);
        if (found == m_Elements.end())
            return;
        // Pushed and stripped before the erase, which gives up the entry needed to reach the
        // object.
        found->second.Push();
        DropFields(lua);
        m_Elements.erase(found);
        return;
    }
    m_EventTable.Push();
    lua_pushlightuserdata(lua, EventTableKey(reference));
    lua_rawget(lua, -2);
    DropFields(lua);
    // Cleared by hand although the table is weak: a script may still hold the object, and a later
    // event with the same handle must not find it.
    lua_pushlightuserdata(lua, EventTableKey(reference));
    lua_pushnil(lua);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}

void CLuaObjectFactory::Clear()
{
    lua_State* lua = m_State->GetRaw();
    m_Elements.clear();
    if (!lua)
        return;
    // The fresh table is in place before the collection, since collecting event objects can delete
    // elements.
    PushWeakTable(lua);
    m_EventTable.SetFromTop();
    lua_pop(lua, 1);
    lua_gc(lua, LUA_GCCOLLECT, 0);
}
} // namespace Vireo
