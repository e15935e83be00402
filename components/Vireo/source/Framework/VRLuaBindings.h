#pragma once

#include <cstdint>

struct lua_State;

namespace Vireo
{
class CColor;
class CMatrix;
class CRotation;
class CVector3;
class CLuaContext;
class CLuaObjectElement;
class CPresentation;

// The native side of the value-type methods that scripts call. Text forms
// live in buffers of the calling thread that the next call of the same
// helper overwrites. Copies come from the runtime's pool and belong to Lua.
class CLuaBindings
{
public:
    static const char* VectorToString(const CVector3& vector);
    static const char* RotationToString(const CRotation& rotation);
    static const char* ColorToString(const CColor& color);
    static const char* MatrixToString(const CMatrix& matrix);

    // Each write notifies the vector's owner once.
    static CVector3* VectorAdd(CVector3* self, const CVector3& other);
    static CVector3* VectorSubtract(CVector3* self, const CVector3& other);
    static CVector3* VectorScale(CVector3* self, float factor);
    static bool VectorEquals(const CVector3& self, const CVector3& other);

    // Deprecated: each call issues the notice, then copies (null when the
    // pool has no room).
    static CVector3* VectorCopy(lua_State* lua, const CVector3& vector);
    static CRotation* RotationCopy(lua_State* lua, const CRotation& rotation);
    static CColor* ColorCopy(lua_State* lua, const CColor& color);
    static CMatrix* MatrixCopy(lua_State* lua, const CMatrix& matrix);

    static void MatrixSetData(CMatrix* self, const float (&values)[16]);
    static void MatrixSet(CMatrix* self, const CMatrix& other);
    static CMatrix* MatrixScale(CMatrix* self, float x, float y, float z);
    static CMatrix* MatrixTranslate(CMatrix* self, float x, float y, float z);
    // Angles in radians, in the kernel's rotation order.
    static CMatrix* MatrixRotate(CMatrix* self, float x, float y, float z);
    static CMatrix* MatrixInvert(CMatrix* self);
    static bool MatrixEquals(const CMatrix& self, const CMatrix& other);

    // The deprecation notice for a copying method such as "Vector:copy( )".
    static void IssueCopyNotice(lua_State* lua, const char* method);

    // Presentation and module helpers. Those that need the calling state's
    // owning context raise a Lua error in a state no context owns.
    static CLuaContext& ContextOf(lua_State* lua);
    // Push the element's object, or nil for a handle the hub does not hold.
    static void GetByID(lua_State* lua, uint32_t reference);
    static void PushScene(lua_State* lua, CPresentation* presentation);
    static void* GetRoot(CPresentation* presentation);
    static float GetRunTime(lua_State* lua);
    // Routed: the event goes to the presentation that holds its target.
    static void FireEvent(lua_State* lua, CLuaObjectElement& event);
    static void CreateElement(lua_State* lua, const char* className);
    static bool DeleteElement(lua_State* lua, CLuaObjectElement& element);
    // A missing element is -1.
    static void Attach(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent);
    static bool Detach(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent);
    static void AttachBefore(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent,
                             CLuaObjectElement* before);
    // The tostring forms of the values from index first on, up to ten:
    // one output line each to the owning context's listeners, or the
    // debugger output. A value whose form is not a string raises.
    static void Output(lua_State* lua, int32_t first, bool debugger);
};
} // namespace Vireo
