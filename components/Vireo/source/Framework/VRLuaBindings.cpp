/*
 * Formats vectors, rotations, colours and matrices as text, changes or copies them on behalf of
 * scripts, and forwards script requests about elements and events to the Lua context that owns the
 * calling state. The element helpers turn element objects into references, with -1 for a missing
 * one, and look up the context through ContextOf, which raises a Lua error when there is none.
 * Results from the object factory arrive on the stack of the state's main thread, so a helper
 * called from a coroutine has to move them to the caller's own stack.
 */
#include "Framework/VRLuaBindings.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaObjectElement.h"
#include "Framework/VRLuaObjectFactory.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRQuaternion.h"
#include "Kernel/VRRotation.h"
#include "Kernel/VRVector3.h"

#include "Base/Debug.h"

#include <cstdio>
#include <string>

namespace Vireo
{
namespace
{
// Per thread: two scripts' states may run on different threads in turn.
thread_local char t_VectorText[80];
// The rotation's text, then the colour's in the next 80 characters.
thread_local char t_RotationColorText[160];
// "Matrix: " takes 8 of the 256 characters and the terminator one, so 247 are left for the values;
// snprintf cuts what is longer.
thread_local char t_MatrixText[256];

template <class T> T* CopyFromPool(const T& value, const char* type, const char* method, int32_t line)
{
    return VRCreate<T>(type, method, line, value);
}
} // namespace

const char* CLuaBindings::VectorToString(const CVector3& vector)
{
    // %1.6g keeps six significant digits, so 1234567 prints as 1.23457e+06 and the text need not
    // read back as the same float.
    std::snprintf(t_VectorText, sizeof(t_VectorText), "Vector: %1.6g, %1.6g, %1.6g", double(vector.x),
                  double(vector.y), double(vector.z));
    return t_VectorText;
}

const char* CLuaBindings::RotationToString(const CRotation& rotation)
{
    // The limit is 80 and not the size of the array, so that a long text cannot run into the
    // colour's half.
    std::snprintf(t_RotationColorText, 80, "Rotation: %1.6g, %1.6g, %1.6g", double(rotation.x),
                  double(rotation.y), double(rotation.z));
    return t_RotationColorText;
}

const char* CLuaBindings::ColorToString(const CColor& color)
{
    // With a half of its own, a colour's text can be used together with a rotation's; a second
    // colour on the same thread overwrites the first.
    char* text = t_RotationColorText + 80;
    std::snprintf(text, 80, "Color: %ld, %ld, %ld, %ld", long(color.r), long(color.g), long(color.b),
                  long(color.a));
    return text;
}

const char* CLuaBindings::MatrixToString(const CMatrix& matrix)
{
    std::string values;
    // The matrix writes into a local string that ends with this call, so the text is copied to the
    // thread's buffer before its address is returned.
    matrix.ToString(values);
    std::snprintf(t_MatrixText, sizeof(t_MatrixText), "Matrix: %s", values.c_str());
    return t_MatrixText;
}

CVector3* CLuaBindings::VectorAdd(CVector3* self, const CVector3& other)
{
    // All three sums are worked out before Set runs, so self and other may be the same vector: (1,
    // 2, 3) added to itself gives (2, 4, 6). Three separate writes would notify the owner three
    // times.
    self->Set(self->x + other.x, self->y + other.y, self->z + other.z);
    return self;
}

CVector3* CLuaBindings::VectorSubtract(CVector3* self, const CVector3& other)
{
    self->Set(self->x - other.x, self->y - other.y, self->z - other.z);
    return self;
}

CVector3* CLuaBindings::VectorScale(CVector3* self, float factor)
{
    self->Set(self->x * factor, self->y * factor, self->z * factor);
    return self;
}

bool CLuaBindings::VectorEquals(const CVector3& self, const CVector3& other) { return self == other; }

void CLuaBindings::IssueCopyNotice(lua_State* lua, const char* method)
{
    char notice[256];
    std::snprintf(notice, sizeof(notice),
                  "NOTICE: The method %s is being deprecated. This method allocates memory and can be easily "
                  "abused. Please use 'set' instead of 'copy' in your scripts.",
                  method);
    // A null state, or one without a context, is accepted: the notice then goes to the debug
    // output alone.
    const CLuaState* state = lua ? CLuaState::FromLua(lua) : nullptr;
    if (state && state->GetContext())
        state->GetContext()->Print(TString(notice));
    DebugPrintf("%s\r\n", notice);
}

CVector3* CLuaBindings::VectorCopy(lua_State* lua, const CVector3& vector)
{
    IssueCopyNotice(lua, "Vector:copy( )");
    return CopyFromPool(CVector3(vector.x, vector.y, vector.z), "CVector3", "Vireo::CLuaBindings::VectorCopy",
                        __LINE__);
}

CRotation* CLuaBindings::RotationCopy(lua_State* lua, const CRotation& rotation)
{
    IssueCopyNotice(lua, "Vector:copy( )");
    return CopyFromPool(CRotation(rotation.x, rotation.y, rotation.z), "CVector3",
                        "Vireo::CLuaBindings::VectorCopy", __LINE__);
}

CColor* CLuaBindings::ColorCopy(lua_State* lua, const CColor& color)
{
    IssueCopyNotice(lua, "Color:copy( )");
    return CopyFromPool(CColor(color.r, color.g, color.b, color.a), "CColor",
                        "Vireo::CLuaBindings::ColorCopy", __LINE__);
}

CMatrix* CLuaBindings::MatrixCopy(lua_State* lua, const CMatrix& matrix)
{
    IssueCopyNotice(lua, "Matrix:copy( )");
    return CopyFromPool(matrix, "CMatrix", "Vireo::CLuaBindings::MatrixCopy", __LINE__);
}

void CLuaBindings::MatrixSetData(CMatrix* self, const float (&values)[16])
{
    // The sixteen values fill the matrix row by row: value 6 goes to m[1][2].
    for (int i = 0; i < 16; ++i)
        self->m[i / 4][i % 4] = values[i];
}

void CLuaBindings::MatrixSet(CMatrix* self, const CMatrix& other) { *self = other; }

CMatrix* CLuaBindings::MatrixScale(CMatrix* self, float x, float y, float z)
{
    return &self->Scale(CVector3(x, y, z));
}

CMatrix* CLuaBindings::MatrixTranslate(CMatrix* self, float x, float y, float z)
{
    return &self->Translate(CVector3(x, y, z));
}

CMatrix* CLuaBindings::MatrixRotate(CMatrix* self, float x, float y, float z)
{
    // Turns about three axes give different results in different orders, so the order is stored
    // with the angles before the quaternion is made from them.
    SEulerAngles angles;
    angles.angles = CRotation(x, y, z);
    angles.order = kEulerOrderKernel;
    return &self->Rotate(CQuaternion(angles));
}

CMatrix* CLuaBindings::MatrixInvert(CMatrix* self)
{
    self->Invert();
    return self;
}

bool CLuaBindings::MatrixEquals(const CMatrix& self, const CMatrix& other) { return self == other; }

CLuaContext& CLuaBindings::ContextOf(lua_State* lua)
{
    const CLuaState* state = CLuaState::FromLua(lua);
    CLuaContext* context = state ? state->GetContext() : nullptr;
    // luaL_error does not return, so the dereference below is reached only with a context.
    if (!context)
        luaL_error(lua, "no Lua context owns this state");
    return *context;
}

namespace
{
// Leaves one value on the caller's stack, the element's object or nil, whichever thread of the
// state is calling.
void PushElementObject(lua_State* lua, uint32_t reference)
{
    CLuaState* state = CLuaState::FromLua(lua);
    CLuaObjectFactory* factory = CLuaBindings::ContextOf(lua).GetFactory(state);
    if (!factory)
    {
        lua_pushnil(lua);
        return;
    }
    factory->Get(reference);
    // A coroutine has its own stack. Without the move the script would not get its result and the
    // main thread would keep a stray value.
    if (state->GetRaw() != lua)
        lua_xmove(state->GetRaw(), lua, 1);
}

ELEMENTREF ReferenceOf(const CLuaObjectElement* element)
{
    return element ? element->GetReference() : ELEMENTREF(-1);
}
} // namespace

void CLuaBindings::GetByID(lua_State* lua, uint32_t reference) { PushElementObject(lua, reference); }

void CLuaBindings::PushScene(lua_State* lua, CPresentation* presentation)
{
    PushElementObject(lua, presentation ? presentation->GetRoot() : ELEMENTREF(-1));
}

void* CLuaBindings::GetRoot(CPresentation* presentation)
{
    return presentation ? presentation->GetElement(presentation->GetRoot()) : nullptr;
}

float CLuaBindings::GetRunTime(lua_State* lua)
{
    // 2500 gives 2.5. The time becomes a float before the division, so above 16777216 single units
    // are lost.
    return float(*ContextOf(lua).GetKernel()->GetTime()) / 1000.0f;
}

void CLuaBindings::FireEvent(lua_State* lua, CLuaObjectElement& event)
{
    ContextOf(lua).FireEvent(lua, event.GetReference(), true);
}

void CLuaBindings::CreateElement(lua_State* lua, const char* className)
{
    CLuaContext& context = ContextOf(lua);
    CLuaState* state = CLuaState::FromLua(lua);
    // CreateElementByClass pushes its result on the current presentation's state. A caller from
    // another state would find nothing on its own stack, and lua_xmove must not join unrelated
    // states, so such a call gets nil and creates nothing.
    if (!context.GetCurrentData() ||
        context.GetFactory(state) != context.GetFactory(context.GetCurrentData()->GetState()))
    {
        lua_pushnil(lua);
        return;
    }
    context.CreateElementByClass(className);
    if (state->GetRaw() != lua)
        lua_xmove(state->GetRaw(), lua, 1);
}

bool CLuaBindings::DeleteElement(lua_State* lua, CLuaObjectElement& element)
{
    return ContextOf(lua).DeleteElement(element.GetReference());
}

void CLuaBindings::Attach(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent)
{
    // Scripts name the child first, the context takes the parent first. The final -1 means no
    // sibling, which makes the context use SetParent.
    ContextOf(lua).AttachBefore(lua, ReferenceOf(parent), ReferenceOf(child), ELEMENTREF(-1));
}

bool CLuaBindings::Detach(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent)
{
    return ContextOf(lua).Detach(ReferenceOf(parent), ReferenceOf(child));
}

void CLuaBindings::AttachBefore(lua_State* lua, CLuaObjectElement* child, CLuaObjectElement* parent,
                                CLuaObjectElement* before)
{
    ContextOf(lua).AttachBefore(lua, ReferenceOf(parent), ReferenceOf(child), ReferenceOf(before));
}

void CLuaBindings::Output(lua_State* lua, int32_t first, bool debugger)
{
    // The context is looked up only when it will be used, so debugger output also works in a state
    // that no context owns.
    CLuaContext* context = debugger ? nullptr : &ContextOf(lua);
    const int top = lua_gettop(lua);
    // With first 2, the values at 2 to 11 are written and later ones are ignored. The top was read
    // before the loop pushed anything.
    for (int32_t i = first; i < first + 10 && i <= top; ++i)
    {
        lua_getglobal(lua, "tostring");
        lua_pushvalue(lua, i);
        lua_call(lua, 1, 1);
        size_t length = 0;
        // lua_tolstring would also accept a number, so the type is tested first: a replaced
        // tostring that returns a number raises the error.
        const char* text = lua_type(lua, -1) == LUA_TSTRING ? lua_tolstring(lua, -1, &length) : nullptr;
        if (!text)
            luaL_argerror(lua, i, "string expected");
        // The context gets the full length, embedded zeros included, while %s stops at the first
        // zero.
        if (context)
            context->Output(TString(text, length));
        else
            DebugPrintf("%s", text);
        // The text belongs to the Lua string, so the pop has to wait until it has been written.
        lua_pop(lua, 1);
    }
}
} // namespace Vireo
