/*
 * Exposes CRotation to Lua through tolua++ as the class table Rotation. Methods share one path:
 * check the argument slots, fetch self and operands as native pointers, make the native call, push
 * the result. Those that change the rotation push the native result back as a reference, so script
 * calls can be chained, while new and copy hand out objects meant for the collector registered
 * with the class. The components x, y and z go through templated accessors instead.
 * tolua_Rotation_open has to run on a state before its scripts can use any of this.
 */
#include "Framework/LuaBindings/VRRotationLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRRotation.h"

#include <tolua++.h>

using Vireo::CRotation;
using Vireo::CVector3;
namespace NLuaBind = Vireo::NLuaBind;

// Every check runs before anything changes; a failed one raises and does
// not return.
namespace
{
// A literal instead of __FILE__: PushNew gets this same text wherever the source tree lies, and
// the text does not follow if the file moves.
constexpr const char* kRotationSource = "..\\Framework\\LuaBindings\\VRRotationLuaBind.cpp";
// tolua compares types by registered name, not by C++ inheritance. The const name is the wider
// one: a plain CRotation passes a check for it, but a const object does not pass a check for the
// plain name.
constexpr const char* kRotation = "CRotation";
constexpr const char* kConstRotation = "const CRotation";

// Slot 1 is self in a colon call. Because the plain name is asked for, a const rotation is refused
// by the methods built on this check, even by those that only read, such as equals and tostring.
bool IsRotationSelf(lua_State* lua, tolua_Error* error)
{
    return tolua_isusertype(lua, 1, kRotation, 0, error);
}

// Methods of the form rotation:name(other).
bool IsRotationAndOther(lua_State* lua, tolua_Error* error)
{
    return IsRotationSelf(lua, error) && tolua_isusertype(lua, 2, kConstRotation, 0, error) &&
           tolua_isnoobj(lua, 3, error);
}

bool IsRotationAlone(lua_State* lua, tolua_Error* error)
{
    return IsRotationSelf(lua, error) && tolua_isnoobj(lua, 2, error);
}

// lua_tonumber gives 0 for a value that is no number, so callers check the slot first. With Lua's
// usual double numbers the cast loses digits: 0.1 becomes about 0.10000000149.
float ToAngle(lua_State* lua, int index) { return float(lua_tonumber(lua, index)); }

// Takes the base type so that results typed as CVector3 fit as well. The downcast is valid only
// while the pointer refers to a real CRotation, so never pass a plain CVector3 here.
int PushRotation(lua_State* lua, CVector3* rotation)
{
    NLuaBind::PushReference(lua, static_cast<CRotation*>(rotation), kRotation);
    return 1;
}

int tolua_collect_CRotation(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<CRotation*>(NLuaBind::ToObject(lua, 1)));
    return 0;
}

// Slot 1 holds the class table in Rotation:new(). There is only the form without arguments, so
// Rotation:new(1, 2, 3) fails at slot 2; angles are given afterwards through set.
int tolua_Rotation_Rotation_new00(lua_State* lua)
{
    tolua_Error error;
    if (!tolua_isusertable(lua, 1, kRotation, 0, &error) || !tolua_isnoobj(lua, 2, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'new'.", &error);
    return NLuaBind::PushNew<CRotation>(lua, kRotation, kRotationSource, "tolua_Rotation_Rotation_new00",
                                        __LINE__);
}

// Handler behind == on two rotations. Both sides are checked under the const name, so const
// objects can be compared too. Lua does not call it when both operands are the same userdata, and
// it negates the result for ~=.
int tolua_Rotation_Rotation__eq00(lua_State* lua)
{
    tolua_Error error;
    if (!tolua_isusertype(lua, 1, kConstRotation, 0, &error) ||
        !tolua_isusertype(lua, 2, kConstRotation, 0, &error) || !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function '.eq'.", &error);
    const CRotation* self = NLuaBind::Self<const CRotation>(lua, "operator==");
    lua_pushboolean(lua, *self == NLuaBind::NotNil<CRotation>(lua, 2, 1));
    return 1;
}

int tolua_Rotation_Rotation_set00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationSelf(lua, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !NLuaBind::IsNumber(lua, 3, false, &error) || !NLuaBind::IsNumber(lua, 4, false, &error) ||
        !tolua_isnoobj(lua, 5, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'set'.", &error);
    CRotation* self = NLuaBind::Self<CRotation>(lua, "Set");
    return PushRotation(lua, &self->Set(ToAngle(lua, 2), ToAngle(lua, 3), ToAngle(lua, 4)));
}

int tolua_Rotation_Rotation_setRotation00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'setRotation'.", &error);
    // tolua_isusertype lets nil pass, so a passed check does not yet prove that there is an
    // object. Self and NotNil come after it for that reason.
    CRotation* self = NLuaBind::Self<CRotation>(lua, "SetRotation");
    return PushRotation(lua, &self->SetRotation(NLuaBind::NotNil<CRotation>(lua, 2, 1)));
}

// The operand is a vector and not another rotation, so IsRotationAndOther does not fit. The type
// name used here is registered by tolua_Rotation_open.
int tolua_Rotation_Rotation_lookAt00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationSelf(lua, &error) || !tolua_isusertype(lua, 2, "const CVector3", 0, &error) ||
        !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'lookAt'.", &error);
    CRotation* self = NLuaBind::Self<CRotation>(lua, "LookAt");
    return PushRotation(lua, &self->LookAt(NLuaBind::NotNil<CVector3>(lua, 2, 1)));
}

int tolua_Rotation_Rotation_tostring00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'tostring'.", &error);
    const CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::RotationToString");
    lua_pushstring(lua, Vireo::CLuaBindings::RotationToString(*self));
    return 1;
}

int tolua_Rotation_Rotation_add00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'add'.", &error);
    CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::VectorAdd");
    return PushRotation(lua, Vireo::CLuaBindings::VectorAdd(self, NLuaBind::NotNil<CRotation>(lua, 2, 1)));
}

int tolua_Rotation_Rotation_subtract00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'subtract'.", &error);
    CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::VectorSubtract");
    return PushRotation(lua,
                        Vireo::CLuaBindings::VectorSubtract(self, NLuaBind::NotNil<CRotation>(lua, 2, 1)));
}

int tolua_Rotation_Rotation_scale00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationSelf(lua, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !tolua_isnoobj(lua, 3, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'scale'.", &error);
    CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::VectorScale");
    return PushRotation(lua, Vireo::CLuaBindings::VectorScale(self, ToAngle(lua, 2)));
}

int tolua_Rotation_Rotation_equals00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAndOther(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'equals'.", &error);
    const CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::VectorEquals");
    lua_pushboolean(lua, Vireo::CLuaBindings::VectorEquals(*self, NLuaBind::NotNil<CRotation>(lua, 2, 1)));
    return 1;
}

// Unlike add or scale, the result goes out through PushOwned, so it has to be an object that
// tolua_collect_CRotation may destroy.
int tolua_Rotation_Rotation_copy00(lua_State* lua)
{
    tolua_Error error;
    if (!IsRotationAlone(lua, &error))
        NLuaBind::RaiseCheckError(lua, "#ferror in function 'copy'.", &error);
    const CRotation* self = NLuaBind::Self<CRotation>(lua, "CLuaBindings::VectorCopy");
    NLuaBind::PushOwned(lua, Vireo::CLuaBindings::RotationCopy(lua, *self), kRotation);
    return 1;
}

template <float CVector3::*Component> int GetAngle(lua_State* lua, const char* name)
{
    const auto* self = static_cast<const CRotation*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    lua_pushnumber(lua, self->*Component);
    return 1;
}

// tolua passes the object in slot 1 and the assigned value in slot 2. Writing through the setter,
// not the field, means that whatever SetX, SetY and SetZ do besides storing also happens for a
// script assignment.
template <void (CVector3::*Setter)(float, bool)> int SetAngle(lua_State* lua, const char* name)
{
    // Called on the CVector3 the setter belongs to: a base member pointer
    // applied to the derived class is read through a punned type.
    CVector3* self = static_cast<CRotation*>(NLuaBind::ToObject(lua, 1));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    tolua_Error error;
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        NLuaBind::RaiseCheckError(lua, "#vinvalid type in variable assignment.", &error);
    (self->*Setter)(ToAngle(lua, 2), true);
    return 0;
}

int tolua_get_CRotation_x(lua_State* lua) { return GetAngle<&CVector3::x>(lua, "x"); }
int tolua_get_CRotation_y(lua_State* lua) { return GetAngle<&CVector3::y>(lua, "y"); }
int tolua_get_CRotation_z(lua_State* lua) { return GetAngle<&CVector3::z>(lua, "z"); }
int tolua_set_CRotation_x(lua_State* lua) { return SetAngle<&CVector3::SetX>(lua, "x"); }
int tolua_set_CRotation_y(lua_State* lua) { return SetAngle<&CVector3::SetY>(lua, "y"); }
int tolua_set_CRotation_z(lua_State* lua) { return SetAngle<&CVector3::SetZ>(lua, "z"); }
} // namespace

// The order matters: tolua_open prepares tolua's registry tables, type names come next, and each
// tolua_beginmodule pushes a table that a matching tolua_endmodule pops. Functions and variables
// land in the table on top at that moment.
int tolua_Rotation_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, kRotation);
    tolua_usertype(lua, "CVector3");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "Rotation", kRotation, "", &tolua_collect_CRotation);
    tolua_beginmodule(lua, "Rotation");
    tolua_function(lua, "new", &tolua_Rotation_Rotation_new00);
    tolua_function(lua, ".eq", &tolua_Rotation_Rotation__eq00);
    tolua_function(lua, "set", &tolua_Rotation_Rotation_set00);
    tolua_function(lua, "setRotation", &tolua_Rotation_Rotation_setRotation00);
    tolua_function(lua, "lookAt", &tolua_Rotation_Rotation_lookAt00);
    tolua_function(lua, "tostring", &tolua_Rotation_Rotation_tostring00);
    tolua_function(lua, "add", &tolua_Rotation_Rotation_add00);
    tolua_function(lua, "subtract", &tolua_Rotation_Rotation_subtract00);
    tolua_function(lua, "scale", &tolua_Rotation_Rotation_scale00);
    tolua_function(lua, "equals", &tolua_Rotation_Rotation_equals00);
    tolua_function(lua, "copy", &tolua_Rotation_Rotation_copy00);
    tolua_variable(lua, "x", &tolua_get_CRotation_x, &tolua_set_CRotation_x);
    tolua_variable(lua, "y", &tolua_get_CRotation_y, &tolua_set_CRotation_y);
    tolua_variable(lua, "z", &tolua_get_CRotation_z, &tolua_set_CRotation_z);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, kRotation);
    return 1;
}
