#pragma once

#include <cstdint>

struct lua_State;

namespace Vireo
{
class CColor;
class CMatrix;
class CRotation;
class CVector3;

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
};
} // namespace Vireo
