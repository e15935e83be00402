/*
 * Binds CMatrix to Lua as the class Matrix, with methods, the equality operator and the sixteen
 * elements as fields. A bound method checks the types on its stack, fetches self, calls the native
 * matrix or a CLuaBindings helper and pushes the outcome. Methods that change a matrix hand back a
 * reference, apart from those that copy another matrix in, which return nothing. The results of
 * new and copy belong to Lua, and tolua_collect_CMatrix destroys them in the end.
 * tolua_Matrix_open must run in a state before its scripts can use the class.
 */
#include "Framework/LuaBindings/VRMatrixLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRMemoryPool.h"

#include <tolua++.h>

using Vireo::CMatrix;
namespace NLuaBind = Vireo::NLuaBind;

// Every check runs before anything changes; a failed one raises and does
// not return.
namespace
{
constexpr const char* kMatrixSource = "..\\Framework\\LuaBindings\\VRMatrixLuaBind.cpp";
// tolua++ accepts a CMatrix where a const CMatrix is expected but not the reverse, so a self that
// may change is checked against this name and read-only operands against the const one.
constexpr const char* kMatrix = "CMatrix";
constexpr const char* kConstMatrix = "const CMatrix";

// nil passes tolua_isusertype, so this check alone does not prove there is an object; Self raises
// for nil afterwards.
bool IsMatrixSelf(lua_State* lua, tolua_Error* error) { return tolua_isusertype(lua, 1, kMatrix, 0, error); }

bool IsMatrixAlone(lua_State* lua, tolua_Error* error)
{
    return IsMatrixSelf(lua, error) && tolua_isnoobj(lua, 2, error);
}

bool IsMatrixAndOther(lua_State* lua, tolua_Error* error)
{
    return IsMatrixSelf(lua, error) && tolua_isusertype(lua, 2, kConstMatrix, 0, error) &&
           tolua_isnoobj(lua, 3, error);
}

// self, then count numbers from index 2.
bool IsMatrixAndNumbers(lua_State* lua, int count, tolua_Error* error)
{
    if (!IsMatrixSelf(lua, error))
        return false;
    // With count 3 this covers indices 2 to 4 and nothing may be at 5; with 16 it covers 2 to 17
    // and nothing may be at 18.
    for (int index = 2; index < 2 + count; ++index)
        if (!NLuaBind::IsNumber(lua, index, false, error))
            return false;
    return tolua_isnoobj(lua, 2 + count, error) != 0;
}

float ToElement(lua_State* lua, int index) { return float(lua_tonumber(lua, index)); }

int PushMatrix(lua_State* lua, CMatrix* matrix)
{
    // For an address Lua already holds as this class, tolua++ reuses the userdata, so chained
    // calls stay on the same object.
    NLuaBind::PushReference(lua, matrix, kMatrix);
    return 1;
}

// The matrix, then the numbers as single precision, as the call took them.
int PushMatrixAndNumbers(lua_State* lua, CMatrix* matrix, const float* numbers, int count)
{
    PushMatrix(lua, matrix);
    // Numbers come back rounded: 0.1 returns as about 0.10000000149. For set this makes 17
    // results, within the 20 free slots Lua guarantees a C function.
    for (int i = 0; i < count; ++i)
        lua_pushnumber(lua, numbers[i]);
    return 1 + count;
}

int tolua_collect_CMatrix(lua_State* lua)
{
    // Reached for objects registered through PushOwned; pushing a reference does not arrange for
    // this call.
    Vireo::VRDestroy(static_cast<CMatrix*>(NLuaBind::ToObject(lua, 1)));
    return 0;
}

int tolua_Matrix_Matrix_new00(lua_State* lua)
{
    tolua_Error error;
    if (!tolua_isusertable(lua, 1, kMatrix, 0, &error) || !tolua_isnoobj(lua, 2, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'new'.", &error);
    // Index 1 was the class table, as in Matrix:new(), so there is no self to fetch. If the pool
    // gives no block, the script gets nil.
    return NLuaBind::PushNew<CMatrix>(lua, kMatrix, kMatrixSource, "tolua_Matrix_Matrix_new00", __LINE__);
}

int tolua_Matrix_Matrix_isIdentity00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'isIdentity'.", &error);
    lua_pushboolean(lua, NLuaBind::Self<CMatrix>(lua, "IsIdentity")->IsIdentity());
    return 1;
}

int tolua_Matrix_Matrix_multiply00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'multiply'.", &error);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, "MultiplyAffine");
    // The 2 is the stack index, the 1 the position after self that the message shows: a nil
    // operand gives "argument #1 cannot be nil".
    return PushMatrix(lua, &self->MultiplyAffine(NLuaBind::NotNil<CMatrix>(lua, 2, 1)));
}

int tolua_Matrix_Matrix_transpose00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'transpose'.", &error);
    return PushMatrix(lua, &NLuaBind::Self<CMatrix>(lua, "Transpose")->Transpose());
}

int tolua_Matrix_Matrix_identity00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'identity'.", &error);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, "Identity");
    self->Identity();
    return PushMatrix(lua, self);
}

int tolua_Matrix_Matrix_tostring00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'tostring'.", &error);
    const CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixToString");
    // lua_pushstring copies the text, so the helper's result need not outlive the call. Through
    // ClassToStringEvent, Lua's own tostring and print also arrive here for a matrix.
    lua_pushstring(lua, Vireo::CLuaBindings::MatrixToString(*self));
    return 1;
}

// Matrix:set: the copy form is tried first and hands on to sixteen numbers,
// which raises for both.
int tolua_Matrix_Matrix_set00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAndNumbers(lua, 16, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'set'.", &error);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixSetData");
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = ToElement(lua, 2 + i);
    Vireo::CLuaBindings::MatrixSetData(self, values);
    return PushMatrixAndNumbers(lua, self, values, 16);
}

int tolua_Matrix_Matrix_set01(lua_State* lua)
{
    tolua_Error error;
    // nil is ruled out by hand because tolua_isusertype would accept it. A mismatch is not an
    // error yet: sixteen numbers fail at index 2 and go on to set00, and so does a nil, which
    // set00 then refuses.
    if (!IsMatrixSelf(lua, &error) || tolua_isvaluenil(lua, 2, &error) ||
        !tolua_isusertype(lua, 2, kConstMatrix, 0, &error) || !tolua_isnoobj(lua, 3, &error))
        return tolua_Matrix_Matrix_set00(lua);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixSet");
    Vireo::CLuaBindings::MatrixSet(self, NLuaBind::NotNil<CMatrix>(lua, 2, 1));
    // Returns nothing, unlike the sixteen-number form, so a script cannot chain on this call.
    return 0;
}

int tolua_Matrix_Matrix_setMatrix00(lua_State* lua)
{
    tolua_Error error;
    // Makes the same native call as set01 but has no second form to fall back on: nil gets past
    // this check and is refused by NotNil with its own message.
    if (!IsMatrixAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'setMatrix'.", &error);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixSet");
    Vireo::CLuaBindings::MatrixSet(self, NLuaBind::NotNil<CMatrix>(lua, 2, 1));
    return 0;
}

int tolua_Matrix_Matrix_copy00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'copy'.", &error);
    const CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixCopy");
    // Lua becomes the owner, so MatrixCopy has to give an object that VRDestroy can free.
    NLuaBind::PushOwned(lua, Vireo::CLuaBindings::MatrixCopy(lua, *self), kMatrix);
    return 1;
}

// scale, translate and rotate: self, x, y, z; they give self and the three
// numbers back.
template <CMatrix* (*Helper)(CMatrix*, float, float, float)>
int WithThreeNumbers(lua_State* lua, const char* checkText, const char* native)
{
    tolua_Error error;
    if (!IsMatrixAndNumbers(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, checkText, &error);
    CMatrix* self = NLuaBind::Self<CMatrix>(lua, native);
    const float numbers[3] = {ToElement(lua, 2), ToElement(lua, 3), ToElement(lua, 4)};
    return PushMatrixAndNumbers(lua, Helper(self, numbers[0], numbers[1], numbers[2]), numbers, 3);
}

int tolua_Matrix_Matrix_scale00(lua_State* lua)
{
    // The helper is a template argument, so the wrapper stays a plain Lua function; the strings
    // only serve error messages.
    return WithThreeNumbers<&Vireo::CLuaBindings::MatrixScale>(lua, "#ferror in function 'scale'.",
                                                               "CLuaBindings::MatrixScale");
}

int tolua_Matrix_Matrix_translate00(lua_State* lua)
{
    return WithThreeNumbers<&Vireo::CLuaBindings::MatrixTranslate>(lua, "#ferror in function 'translate'.",
                                                                   "CLuaBindings::MatrixTranslate");
}

int tolua_Matrix_Matrix_rotate00(lua_State* lua)
{
    return WithThreeNumbers<&Vireo::CLuaBindings::MatrixRotate>(lua, "#ferror in function 'rotate'.",
                                                                "CLuaBindings::MatrixRotate");
}

int tolua_Matrix_Matrix_invert00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'invert'.", &error);
    return PushMatrix(
        lua, Vireo::CLuaBindings::MatrixInvert(NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixInvert")));
}

int tolua_Matrix_Matrix_equals00(lua_State* lua)
{
    tolua_Error error;
    if (!IsMatrixAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'equals'.", &error);
    const CMatrix* self = NLuaBind::Self<CMatrix>(lua, "CLuaBindings::MatrixEquals");
    lua_pushboolean(lua, Vireo::CLuaBindings::MatrixEquals(*self, NLuaBind::NotNil<CMatrix>(lua, 2, 1)));
    return 1;
}

int tolua_Matrix_Matrix__eq00(lua_State* lua)
{
    tolua_Error error;
    // The equality event is shared between classes, so a matrix compared with an object of another
    // class on its right also arrives here, and raises instead of giving false.
    if (!tolua_isusertype(lua, 1, kConstMatrix, 0, &error) ||
        !tolua_isusertype(lua, 2, kConstMatrix, 0, &error) || !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function '.eq'.", &error);
    const CMatrix* self = NLuaBind::Self<const CMatrix>(lua, "operator==");
    lua_pushboolean(lua, *self == NLuaBind::NotNil<CMatrix>(lua, 2, 1));
    return 1;
}

// Names count from one, the native array from zero: _14 is m[0][3].
constexpr const char* kElementNames[4][4] = {{"_11", "_12", "_13", "_14"},
                                             {"_21", "_22", "_23", "_24"},
                                             {"_31", "_32", "_33", "_34"},
                                             {"_41", "_42", "_43", "_44"}};

template <int Row, int Column> int GetElement(lua_State* lua)
{
    const auto* self = static_cast<const CMatrix*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, kElementNames[Row][Column]);
    lua_pushnumber(lua, self->m[Row][Column]);
    return 1;
}

template <int Row, int Column> int SetElement(lua_State* lua)
{
    auto* self = static_cast<CMatrix*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, kElementNames[Row][Column]);
    tolua_Error error;
    // tolua++ passes the matrix at 1 and the new value at 2. A numeric string is refused, so
    // assigning "2" raises and the element keeps its value.
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in variable assignment.", &error);
    self->m[Row][Column] = ToElement(lua, 2);
    return 0;
}

template <int Row, int Column> void RegisterElement(lua_State* lua)
{
    // Row and column are template arguments because tolua_variable takes plain functions with no
    // extra data; each element thus gets a getter and setter of its own.
    tolua_variable(lua, kElementNames[Row][Column], &GetElement<Row, Column>, &SetElement<Row, Column>);
}

template <int Row> void RegisterRow(lua_State* lua)
{
    RegisterElement<Row, 0>(lua);
    RegisterElement<Row, 1>(lua);
    RegisterElement<Row, 2>(lua);
    RegisterElement<Row, 3>(lua);
}
} // namespace

int tolua_Matrix_open(lua_State* lua)
{
    tolua_open(lua);
    // Creates the metatables for CMatrix and its const form, which the later steps look up by
    // name.
    tolua_usertype(lua, kMatrix);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "Matrix", kMatrix, "", &tolua_collect_CMatrix);
    tolua_beginmodule(lua, "Matrix");
    tolua_function(lua, "new", &tolua_Matrix_Matrix_new00);
    tolua_function(lua, "isIdentity", &tolua_Matrix_Matrix_isIdentity00);
    tolua_function(lua, "multiply", &tolua_Matrix_Matrix_multiply00);
    tolua_function(lua, "transpose", &tolua_Matrix_Matrix_transpose00);
    tolua_function(lua, "identity", &tolua_Matrix_Matrix_identity00);
    tolua_function(lua, "tostring", &tolua_Matrix_Matrix_tostring00);
    // Overloads: the last registered is tried first and hands on.
    tolua_function(lua, "set", &tolua_Matrix_Matrix_set00);
    // Registering under a taken name replaces the earlier entry, so set01 must follow set00, which
    // it then reaches by a direct call.
    tolua_function(lua, "set", &tolua_Matrix_Matrix_set01);
    tolua_function(lua, "setMatrix", &tolua_Matrix_Matrix_setMatrix00);
    tolua_function(lua, "copy", &tolua_Matrix_Matrix_copy00);
    tolua_function(lua, "scale", &tolua_Matrix_Matrix_scale00);
    tolua_function(lua, "translate", &tolua_Matrix_Matrix_translate00);
    tolua_function(lua, "rotate", &tolua_Matrix_Matrix_rotate00);
    tolua_function(lua, "invert", &tolua_Matrix_Matrix_invert00);
    tolua_function(lua, "equals", &tolua_Matrix_Matrix_equals00);
    tolua_function(lua, ".eq", &tolua_Matrix_Matrix__eq00);
    RegisterRow<0>(lua);
    RegisterRow<1>(lua);
    RegisterRow<2>(lua);
    RegisterRow<3>(lua);
    // The two ends pair with the two begins above: first the class table leaves the stack, then
    // the global one.
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    // Comes after registration because it needs the metatables and, when this is the state's first
    // class, the __eq that tolua++ put there.
    NLuaBind::AddClassEvents(lua, kMatrix);
    return 1;
}
