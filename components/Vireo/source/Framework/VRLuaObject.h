#pragma once

#include "Framework/VRLuaState.h"

#include <cstdint>

namespace Vireo
{
// A copyable handle that keeps one Lua value alive for native code. Each
// handle (and each copy) holds its own registry entry.
class CLuaObject
{
public:
    // Holds nil.
    explicit CLuaObject(CLuaState* state) : m_Handle(state) {}
    // Holds the value at the stack index.
    CLuaObject(CLuaState* state, int32_t index);
    CLuaObject(const CLuaObject& other);
    CLuaObject& operator=(const CLuaObject& other);
    ~CLuaObject() = default;

    // Pushes the value and remembers where; Pop removes it from there.
    void Push();
    void Pop();
    // The value on top of the stack, which stays there.
    void SetFromTop() { m_Handle.SetFromTop(); }
    void Release() { m_Handle.Release(); }
    int32_t GetType() const { return m_Handle.IsBound() ? m_Handle.GetType() : -1; }
    CLuaState* GetState() const { return m_Handle.GetState(); }

private:
    void CopyFrom(const CLuaObject& other);

    CLuaHandle m_Handle;
    int32_t m_PushedIndex = 0;
};
} // namespace Vireo
