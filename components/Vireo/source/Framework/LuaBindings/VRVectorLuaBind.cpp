/*
 * Exposes CVector3 to Lua through tolua++ as the class table Vector. Three small templates carry
 * the methods of a common shape: write self from another vector, read a number from two vectors,
 * read a number from self. The remaining methods spell out the same steps of checking slots,
 * fetching objects, calling and pushing. Construction is a chain of three functions that pass the
 * call on when the arguments do not fit. Results that are vectors go back as references, except
 * from new and copy, which hand out objects for the collector. tolua_Vector3_open ties it all to a
 * state.
 */
#include "Framework/LuaBindings/VRVectorLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRVector3.h"

#include <tolua++.h>

using Vireo::CMatrix;
using Vireo::CVector3;
namespace NLuaBind = Vireo::NLuaBind;

// Every check runs before anything changes; a failed one raises and does
// not return.
namespace
{
constexpr const char* kVectorSource = "..\\Framework\\LuaBindings\\VRVectorLuaBind.cpp";
// The registered type name, which type checks and pushes use. Scripts know the class by another
// name, Vector, and the two meet only in the tolua_cclass call.
constexpr const char* kVector = "CVector3";
constexpr const char* kConstVector = "const CVector3";

bool IsVectorSelf(lua_State* lua, tolua_Error* error) { return tolua_isusertype(lua, 1, kVector, 0, error); }

// Methods of the form vector:name(other).
bool IsVectorAndOther(lua_State* lua, tolua_Error* error)
{
    // The chain stops at the first failure, so error describes the first bad slot. The last test
    // rejects surplus arguments: a:dot(b, c) fails at slot 3.
    return IsVectorSelf(lua, error) && tolua_isusertype(lua, 2, kConstVector, 0, error) &&
           tolua_isnoobj(lua, 3, error);
}

bool IsVectorAlone(lua_State* lua, tolua_Error* error)
{
    return IsVectorSelf(lua, error) && tolua_isnoobj(lua, 2, error);
}

float ToFloat(lua_State* lua, int index) { return float(lua_tonumber(lua, index)); }

// Pushes a reference, so the vector must live elsewhere for as long as a script uses it. Objects
// created for the script go through PushNew or PushOwned instead.
int PushVector(lua_State* lua, CVector3* vector)
{
    NLuaBind::PushReference(lua, vector, kVector);
    return 1;
}

// Registered as the collector in tolua_cclass. The cast gives VRDestroy the concrete type, which
// the untyped object pointer does not carry.
int tolua_collect_CVector3(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<CVector3*>(NLuaBind::ToObject(lua, 1)));
    return 0;
}

// Vector.new: the copy form is tried first, then three numbers, then none;
// the last raises for all of them.
int tolua_Vector3_Vector_new00(lua_State* lua)
{
    tolua_Error error;
    // End of the overload chain, so a mismatch raises here instead of being handed on.
    // Vector:new("a") is therefore reported against the form without arguments, and what the other
    // two forms found wrong is lost with their own error values.
    if (!tolua_isusertable(lua, 1, kVector, 0, &error) || !tolua_isnoobj(lua, 2, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'new'.", &error);
    // __LINE__ is written at the call because inside the helper it would give the helper's line.
    return NLuaBind::PushNew<CVector3>(lua, kVector, kVectorSource, "tolua_Vector3_Vector_new00", __LINE__);
}

int tolua_Vector3_Vector_new01(lua_State* lua)
{
    tolua_Error error;
    // All three numbers are required. Vector:new(1, 2) fails at slot 4, falls through to new00 and
    // raises there because slot 2 is filled.
    if (!tolua_isusertable(lua, 1, kVector, 0, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !NLuaBind::IsNumber(lua, 3, false, &error) || !NLuaBind::IsNumber(lua, 4, false, &error) ||
        !tolua_isnoobj(lua, 5, &error))
        return tolua_Vector3_Vector_new00(lua);
    return NLuaBind::PushNew<CVector3>(lua, kVector, kVectorSource, "tolua_Vector3_Vector_new01", __LINE__,
                                       ToFloat(lua, 2), ToFloat(lua, 3), ToFloat(lua, 4));
}

int tolua_Vector3_Vector_new02(lua_State* lua)
{
    tolua_Error error;
    // The nil test is needed because tolua_isusertype accepts nil as any type; without it
    // Vector:new(nil) would count as a copy. Vector:new(1, 2, 3) fails the type test at slot 2 and
    // moves on to new01, and Vector:new() passes through both to new00.
    if (!tolua_isusertable(lua, 1, kVector, 0, &error) || tolua_isvaluenil(lua, 2, &error) ||
        !tolua_isusertype(lua, 2, kConstVector, 0, &error) || !tolua_isnoobj(lua, 3, &error))
        return tolua_Vector3_Vector_new01(lua);
    const CVector3& from = NLuaBind::NotNil<CVector3>(lua, 2, 1);
    // A copy never takes the listener over.
    return NLuaBind::PushNew<CVector3>(lua, kVector, kVectorSource, "tolua_Vector3_Vector_new02", __LINE__,
                                       from.x, from.y, from.z);
}

// Reached through == when the operands are two different userdata; Lua settles identical ones
// itself. The const name lets const vectors take part, which equals does not allow for self.
int tolua_Vector3_Vector__eq00(lua_State* lua)
{
    tolua_Error error;
    if (!tolua_isusertype(lua, 1, kConstVector, 0, &error) ||
        !tolua_isusertype(lua, 2, kConstVector, 0, &error) || !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function '.eq'.", &error);
    const CVector3* self = NLuaBind::Self<const CVector3>(lua, "operator==");
    lua_pushboolean(lua, *self == NLuaBind::NotNil<CVector3>(lua, 2, 1));
    return 1;
}

// v:set(1, 2, 3) fills slots 1 to 4, and slot 5 has to be empty. Setting from another vector is a
// separate script method, setVector, and not an overload of this one.
int tolua_Vector3_Vector_set00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorSelf(lua, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !NLuaBind::IsNumber(lua, 3, false, &error) || !NLuaBind::IsNumber(lua, 4, false, &error) ||
        !tolua_isnoobj(lua, 5, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'set'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "Set");
    return PushVector(lua, &self->Set(ToFloat(lua, 2), ToFloat(lua, 3), ToFloat(lua, 4)));
}

// Methods that write self from one other vector and return self.
template <CVector3& (CVector3::*Method)(const CVector3&)>
int WriteFromVector(lua_State* lua, const char* checkText, const char* native)
{
    tolua_Error error;
    if (!IsVectorAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, checkText, &error);
    // checkText carries the script's name for the method and native the C++ one, so keep both in
    // step with the method given as template argument.
    CVector3* self = NLuaBind::Self<CVector3>(lua, native);
    return PushVector(lua, &(self->*Method)(NLuaBind::NotNil<CVector3>(lua, 2, 1)));
}

// Methods that read two vectors and give a number.
template <float (CVector3::*Method)(const CVector3&) const>
int NumberFromVector(lua_State* lua, const char* checkText, const char* native)
{
    tolua_Error error;
    if (!IsVectorAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, checkText, &error);
    const CVector3* self = NLuaBind::Self<CVector3>(lua, native);
    // Method is const here, so self is left as it was, in contrast to WriteFromVector. The float
    // widens to a Lua number without loss.
    lua_pushnumber(lua, (self->*Method)(NLuaBind::NotNil<CVector3>(lua, 2, 1)));
    return 1;
}

// For const methods without arguments that give a number. Slot 2 must be empty, so v:length(1)
// raises instead of ignoring the extra value.
template <float (CVector3::*Method)() const>
int NumberOfSelf(lua_State* lua, const char* checkText, const char* native)
{
    tolua_Error error;
    if (!IsVectorAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, checkText, &error);
    lua_pushnumber(lua, (NLuaBind::Self<CVector3>(lua, native)->*Method)());
    return 1;
}

int tolua_Vector3_Vector_setVector00(lua_State* lua)
{
    // Set has a form with three floats as well; the template parameter's type picks the one that
    // takes a vector.
    return WriteFromVector<&CVector3::Set>(lua, "#ferror in function 'setVector'.", "Set");
}

int tolua_Vector3_Vector_distanceSquared00(lua_State* lua)
{
    return NumberFromVector<&CVector3::DistanceSquared>(lua, "#ferror in function 'distanceSquared'.",
                                                        "DistanceSquared");
}

int tolua_Vector3_Vector_distance00(lua_State* lua)
{
    return NumberFromVector<&CVector3::Distance>(lua, "#ferror in function 'distance'.", "Distance");
}

int tolua_Vector3_Vector_lengthSquared00(lua_State* lua)
{
    return NumberOfSelf<&CVector3::LengthSquared>(lua, "#ferror in function 'lengthSquared'.",
                                                  "LengthSquared");
}

int tolua_Vector3_Vector_length00(lua_State* lua)
{
    return NumberOfSelf<&CVector3::Length>(lua, "#ferror in function 'length'.", "Length");
}

int tolua_Vector3_Vector_dot00(lua_State* lua)
{
    return NumberFromVector<&CVector3::DotProduct>(lua, "#ferror in function 'dot'.", "DotProduct");
}

int tolua_Vector3_Vector_cross00(lua_State* lua)
{
    // The result replaces self: after a:cross(b) the old a is gone. A script that still needs it
    // has to call a:copy() first.
    return WriteFromVector<&CVector3::CrossProduct>(lua, "#ferror in function 'cross'.", "CrossProduct");
}

// Written out because none of the templates fits a method that takes no argument and returns a
// vector.
int tolua_Vector3_Vector_normalize00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'normalize'.", &error);
    return PushVector(lua, &NLuaBind::Self<CVector3>(lua, "Normalize")->Normalize());
}

int tolua_Vector3_Vector_minVector00(lua_State* lua)
{
    return WriteFromVector<&CVector3::Minimize>(lua, "#ferror in function 'minVector'.", "Minimize");
}

int tolua_Vector3_Vector_maxVector00(lua_State* lua)
{
    return WriteFromVector<&CVector3::Maximize>(lua, "#ferror in function 'maxVector'.", "Maximize");
}

int tolua_Vector3_Vector_linear00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorSelf(lua, &error) || !tolua_isusertype(lua, 2, kConstVector, 0, &error) ||
        !NLuaBind::IsNumber(lua, 3, false, &error) || !tolua_isnoobj(lua, 4, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'linear'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "InterpolateLinear");
    // The factor is passed on as the script gave it; nothing here limits it to a range such as 0
    // to 1.
    return PushVector(lua, &self->InterpolateLinear(NLuaBind::NotNil<CVector3>(lua, 2, 1), ToFloat(lua, 3)));
}

int tolua_Vector3_Vector_transform00(lua_State* lua)
{
    tolua_Error error;
    // The 1 makes the boolean optional for the check; the 1 given to tolua_toboolean further down
    // is the value used when it is missing. So v:transform(m) equals v:transform(m, true), while
    // an explicit nil reads as false.
    if (!IsVectorSelf(lua, &error) || !tolua_isusertype(lua, 2, "const CMatrix", 0, &error) ||
        !tolua_isboolean(lua, 3, 1, &error) || !tolua_isnoobj(lua, 4, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'transform'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "Transform");
    const CMatrix& matrix = NLuaBind::NotNil<CMatrix>(lua, 2, 1);
    return PushVector(lua, &self->Transform(matrix, tolua_toboolean(lua, 3, 1) != 0));
}

int tolua_Vector3_Vector_tostring00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'tostring'.", &error);
    // lua_pushstring copies the text into Lua, so the returned pointer only has to stay valid
    // until the push is done.
    lua_pushstring(lua, Vireo::CLuaBindings::VectorToString(
                            *NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorToString")));
    return 1;
}

int tolua_Vector3_Vector_add00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'add'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorAdd");
    // Pushes what VectorAdd returns and not self directly, so the script's result depends on that
    // return value.
    return PushVector(lua, Vireo::CLuaBindings::VectorAdd(self, NLuaBind::NotNil<CVector3>(lua, 2, 1)));
}

int tolua_Vector3_Vector_subtract00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'subtract'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorSubtract");
    return PushVector(lua, Vireo::CLuaBindings::VectorSubtract(self, NLuaBind::NotNil<CVector3>(lua, 2, 1)));
}

int tolua_Vector3_Vector_scale00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorSelf(lua, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'scale'.", &error);
    CVector3* self = NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorScale");
    return PushVector(lua, Vireo::CLuaBindings::VectorScale(self, ToFloat(lua, 2)));
}

// Answers through VectorEquals, whereas == goes through the C++ operator, so a change to one
// comparison does not carry over to the other.
int tolua_Vector3_Vector_equals00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'equals'.", &error);
    const CVector3* self = NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorEquals");
    lua_pushboolean(lua, Vireo::CLuaBindings::VectorEquals(*self, NLuaBind::NotNil<CVector3>(lua, 2, 1)));
    return 1;
}

int tolua_Vector3_Vector_copy00(lua_State* lua)
{
    tolua_Error error;
    if (!IsVectorAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'copy'.", &error);
    const CVector3* self = NLuaBind::Self<CVector3>(lua, "CLuaBindings::VectorCopy");
    // The pointer must be one that tolua_collect_CVector3 may destroy, because it is pushed as
    // owned and not as a reference.
    NLuaBind::PushOwned(lua, Vireo::CLuaBindings::VectorCopy(lua, *self), kVector);
    return 1;
}

// Taking the component as a template argument leaves a wrapper for each name with the plain
// signature tolua needs. The name serves only the error raised when there is no object.
template <float CVector3::*Component> int GetVectorComponent(lua_State* lua, const char* name)
{
    const auto* self = static_cast<const CVector3*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    lua_pushnumber(lua, self->*Component);
    return 1;
}

// The object is in slot 1 and the new value in slot 2. A missing object is reported before a wrong
// value, and the setter runs only after both tests.
template <void (CVector3::*Setter)(float, bool)> int SetVectorComponent(lua_State* lua, const char* name)
{
    auto* self = static_cast<CVector3*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    tolua_Error error;
    // In tolua's messages #v marks a variable assignment, where #f marks a function call.
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in variable assignment.", &error);
    (self->*Setter)(ToFloat(lua, 2), true);
    return 0;
}

int tolua_get_CVector3_x(lua_State* lua) { return GetVectorComponent<&CVector3::x>(lua, "x"); }
int tolua_get_CVector3_y(lua_State* lua) { return GetVectorComponent<&CVector3::y>(lua, "y"); }
int tolua_get_CVector3_z(lua_State* lua) { return GetVectorComponent<&CVector3::z>(lua, "z"); }
int tolua_set_CVector3_x(lua_State* lua) { return SetVectorComponent<&CVector3::SetX>(lua, "x"); }
int tolua_set_CVector3_y(lua_State* lua) { return SetVectorComponent<&CVector3::SetY>(lua, "y"); }
int tolua_set_CVector3_z(lua_State* lua) { return SetVectorComponent<&CVector3::SetZ>(lua, "z"); }
} // namespace

// Types are registered before the class so that the names used in the checks are known to tolua.
// The null module name stands for the globals, which is where the Vector table is placed.
int tolua_Vector3_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, kVector);
    // Needed for the matrix argument of transform, whose check goes by this name.
    tolua_usertype(lua, "CMatrix");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "Vector", kVector, "", &tolua_collect_CVector3);
    tolua_beginmodule(lua, "Vector");
    // Overloads: the last registered is tried first and hands on.
    tolua_function(lua, "new", &tolua_Vector3_Vector_new00);
    tolua_function(lua, "new", &tolua_Vector3_Vector_new01);
    // Must stay the last of the three. They share one key, so this entry replaces the earlier
    // ones, and new01 and new00 are reached only through the calls in C++. With new00 last, the
    // other forms would raise.
    tolua_function(lua, "new", &tolua_Vector3_Vector_new02);
    tolua_function(lua, ".eq", &tolua_Vector3_Vector__eq00);
    tolua_function(lua, "set", &tolua_Vector3_Vector_set00);
    tolua_function(lua, "setVector", &tolua_Vector3_Vector_setVector00);
    tolua_function(lua, "distanceSquared", &tolua_Vector3_Vector_distanceSquared00);
    tolua_function(lua, "distance", &tolua_Vector3_Vector_distance00);
    tolua_function(lua, "lengthSquared", &tolua_Vector3_Vector_lengthSquared00);
    tolua_function(lua, "length", &tolua_Vector3_Vector_length00);
    tolua_function(lua, "dot", &tolua_Vector3_Vector_dot00);
    tolua_function(lua, "cross", &tolua_Vector3_Vector_cross00);
    tolua_function(lua, "normalize", &tolua_Vector3_Vector_normalize00);
    tolua_function(lua, "minVector", &tolua_Vector3_Vector_minVector00);
    tolua_function(lua, "maxVector", &tolua_Vector3_Vector_maxVector00);
    tolua_function(lua, "linear", &tolua_Vector3_Vector_linear00);
    tolua_function(lua, "transform", &tolua_Vector3_Vector_transform00);
    tolua_function(lua, "tostring", &tolua_Vector3_Vector_tostring00);
    tolua_function(lua, "add", &tolua_Vector3_Vector_add00);
    tolua_function(lua, "subtract", &tolua_Vector3_Vector_subtract00);
    tolua_function(lua, "scale", &tolua_Vector3_Vector_scale00);
    tolua_function(lua, "equals", &tolua_Vector3_Vector_equals00);
    tolua_function(lua, "copy", &tolua_Vector3_Vector_copy00);
    tolua_variable(lua, "x", &tolua_get_CVector3_x, &tolua_set_CVector3_x);
    tolua_variable(lua, "y", &tolua_get_CVector3_y, &tolua_set_CVector3_y);
    tolua_variable(lua, "z", &tolua_get_CVector3_z, &tolua_set_CVector3_z);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    // Comes after both tables are popped and takes the type name, not the script name Vector.
    NLuaBind::AddClassEvents(lua, kVector);
    return 1;
}
