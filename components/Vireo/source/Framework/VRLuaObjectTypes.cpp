/*
 * Gives scripts typed access to element attributes: vectors, colours, transforms and scalar
 * members. A getter resolves the attribute name to an index of the element's class, reads the
 * element's own value and refreshes a value object kept in a slot. When a script changes a vector
 * or colour, OnChanged receives the index given at creation and writes the value back. The element
 * is looked up on every access; once it is gone, getters return whatever the slot last held and
 * writes do nothing.
 */
#include "Framework/VRLuaObjectTypes.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRBoundingBox.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRModelUtils.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRRotation.h"

namespace Vireo
{
namespace
{
constexpr int32_t kTypesOwnOnly = 1;
// In the order of CLuaObjectNode::EVector, as is kVectorScopes: GetVector uses one number for both
// arrays and for the slot. Change all three together.
constexpr const char* kVectorAttributes[] = {"position", "rotation",         "scale",
                                             "pivot",    "positionvelocity", "rotationvelocity"};
constexpr const char* kVectorScopes[] = {"Vireo::CLuaObjectNode::Position",
                                         "Vireo::CLuaObjectNode::Rotation",
                                         "Vireo::CLuaObjectNode::Scale",
                                         "Vireo::CLuaObjectNode::Pivot",
                                         "Vireo::CLuaObjectNode::PositionVelocity",
                                         "Vireo::CLuaObjectNode::RotationVelocity"};
// In the order of CLuaObjectMaterial::EColor, and parallel to kColorScopes.
constexpr const char* kColorAttributes[] = {"diffuse", "ambient", "specular"};
constexpr const char* kColorScopes[] = {"Vireo::CLuaObjectMaterial::Diffuse",
                                        "Vireo::CLuaObjectMaterial::Ambient",
                                        "Vireo::CLuaObjectMaterial::Specular"};

// The index the element's class gives the attribute, or -1.
int32_t AttributeIndexOf(const CElement& element, const char* attribute)
{
    const int32_t index = element.ResolveAttributeId(SAttributeMapId(attribute).AsKey());
    return index >= 0 ? index : -1;
}

// A colour value object for the attribute, made when the element has an own
// value and refreshed from it.
CColor* BoundColor(CColor*& slot, CElement* element, const char* attribute, CColor::INotify* owner,
                   const char* scope)
{
    // The slot is the caller's member, taken by reference so that a colour made here is kept. With
    // no element it comes back as it is, null if no colour was ever made.
    if (!element)
        return slot;
    const int32_t index = AttributeIndexOf(*element, attribute);
    uint32_t packed = 0;
    const bool has = index >= 0 && element->GetLong(index, &packed, kTypesOwnOnly, nullptr);
    // The attribute index goes in as the user number, which OnChanged later takes as the attribute
    // to write.
    if (!slot && has)
        slot = VRCreate<CColor>("CColor", scope, __LINE__, owner, index);
    if (slot && has)
    {
        // Copied channel by channel: the bound object keeps its owner.
        const CColor value = CColor::FromPacked(packed);
        // Plain field writes, unlike the Set in AssignColor, so a value just read from the element
        // is not sent back to it.
        slot->r = value.r;
        slot->g = value.g;
        slot->b = value.b;
        slot->a = value.a;
    }
    return slot;
}

// Writes only where the element still has an own value: a colour object that outlived its
// attribute value does not bring it back.
void WriteColor(CElement* element, int32_t index, const CColor& value)
{
    if (!element || index < 0 || !element->HasAttribute(index, kTypesOwnOnly, nullptr))
        return;
    const uint32_t packed = value.GetPacked();
    element->SetColor(index, &packed);
}
} // namespace

CLuaObjectNode::~CLuaObjectNode()
{
    for (int32_t i = 0; i < VECTOR_COUNT; ++i)
    {
        // Rotation slots were created as CRotation, so they are destroyed as that type and not as
        // the base vector.
        if (IsRotation(i))
            VRDestroy(static_cast<CRotation*>(m_Vectors[i]));
        else
            VRDestroy(m_Vectors[i]);
    }
    VRDestroy(m_Transforms[0]);
    VRDestroy(m_Transforms[1]);
}

CVector3* CLuaObjectNode::GetVector(int32_t which)
{
    if (which < 0 || which >= VECTOR_COUNT)
        return nullptr;
    CElement* element = GetElement();
    if (!element)
        return m_Vectors[which];
    // Three things must hold: the class knows the attribute, the element's own value is a vector,
    // and the read succeeds. Otherwise the slot is returned unrefreshed, or null if never made.
    const int32_t index = AttributeIndexOf(*element, kVectorAttributes[which]);
    float stored[4] = {};
    const bool has = index >= 0 && element->GetAttributeType(index, kTypesOwnOnly) == VT_VECTOR &&
                     element->GetVector4(index, stored, kTypesOwnOnly, nullptr);
    CVector3*& slot = m_Vectors[which];
    if (!slot && has)
    {
        if (IsRotation(which))
            slot = VRCreate<CRotation>("CRotation", kVectorScopes[which], __LINE__,
                                       static_cast<CVector3::INotify*>(this), index);
        else
            slot = VRCreate<CVector3>("CVector3", kVectorScopes[which], __LINE__,
                                      static_cast<CVector3::INotify*>(this), index);
    }
    if (slot && has)
    {
        // Only three of the four stored components fit the vector object; OnChanged takes care of
        // the fourth.
        slot->SetX(stored[0], false);
        slot->SetY(stored[1], false);
        slot->SetZ(stored[2], false);
    }
    return slot;
}

void CLuaObjectNode::OnChanged(int32_t user, const CVector3& value)
{
    CElement* element = GetElement();
    if (!element || user < 0)
        return;
    // The attribute stores four floats and the script changes three. Reading first keeps the last
    // one: stored 1, 2, 3, 9 with a new value of 4, 5, 6 is written as 4, 5, 6, 9.
    float stored[4] = {};
    element->GetVector4(user, stored, kTypesOwnOnly, nullptr);
    stored[0] = value.x;
    stored[1] = value.y;
    stored[2] = value.z;
    element->SetVector4(user, stored);
}

// Slot 0 is the global transform, slot 1 the local one. The matrix is made without an owner or
// index, so changes a script makes to it do not reach the element, and the next successful refresh
// overwrites them.
CMatrix* CLuaObjectNode::GetTransform(bool global)
{
    CMatrix*& slot = m_Transforms[global ? 0 : 1];
    if (!slot)
        slot = VRCreate<CMatrix>("CMatrix",
                                 global ? "Vireo::CLuaObjectNode::GlobalTransform"
                                        : "Vireo::CLuaObjectNode::LocalTransform",
                                 __LINE__);
    CElement* element = GetElement();
    if (slot && element)
    {
        const CMatrix* transform = global ? GetGlobalTransform(element) : GetLocalTransform(element);
        if (transform)
            *slot = *transform;
    }
    return slot;
}

bool CLuaObjectNode::CalculateBox(bool withDescendants, CVector3& minimum, CVector3& maximum)
{
    CElement* element = GetElement();
    CBoundingBox box;
    // The tests run left to right, so the kernel is asked for its hub only when there is an
    // element. Both outputs are set after all tests have passed.
    if (!element || !CalculateBoundingBox(element, withDescendants, GetKernel()->GetElementHub(), box) ||
        box.IsEmpty())
        return false;
    minimum.Set(box.min);
    maximum.Set(box.max);
    return true;
}

CLuaObjectMaterial::~CLuaObjectMaterial()
{
    for (CColor* color : m_Colors)
        VRDestroy(color);
}

CColor* CLuaObjectMaterial::GetColor(int32_t which)
{
    if (which < 0 || which >= COLOR_COUNT)
        return nullptr;
    return BoundColor(m_Colors[which], GetElement(), kColorAttributes[which], this, kColorScopes[which]);
}

void CLuaObjectMaterial::OnChanged(int32_t user, const CColor& value)
{
    WriteColor(GetElement(), user, value);
}

CLuaObjectText::~CLuaObjectText() { VRDestroy(m_TextColor); }

CColor* CLuaObjectText::GetTextColor()
{
    return BoundColor(m_TextColor, GetElement(), "textcolor", static_cast<CColor::INotify*>(this),
                      "Vireo::CLuaObjectText::TextColor");
}

// A text object listens to vectors and to colours. The type of the value picks the overload, so
// vector changes still go to the node's version.
void CLuaObjectText::OnChanged(int32_t user, const CColor& value) { WriteColor(GetElement(), user, value); }

CLuaObjectEvent::~CLuaObjectEvent()
{
    // Only while a context owns the state: then the kernel is still there.
    if (!m_Owning || !GetContext())
        return;
    // Runs when Lua collects the object, by which time the element may be gone already. Deletion
    // goes by handle through the hub.
    const CElement* element = GetElement();
    if (element && !GetEventAutoDelete(element))
        Vireo::DeleteElement(GetKernel()->GetElementHub(), GetReference());
}

// When the element is gone or its class lacks the attribute, the result is the kind's zero value:
// 0, false or an empty string. Nil is pushed only for a kind not listed here.
void PushScalarMember(lua_State* lua, const CLuaObjectElement& object, const SLuaScalarMember& member)
{
    const CElement* element = object.GetElement();
    const int32_t index = element ? AttributeIndexOf(*element, member.m_Attribute) : -1;
    uint8_t byte = 0;
    float number = 0;
    TString text;
    const bool has = index >= 0;
    switch (member.m_Kind)
    {
    case SLuaScalarMember::KIND_UCHAR:
        if (has)
            element->GetByte(index, &byte, kTypesOwnOnly, nullptr);
        lua_pushnumber(lua, byte);
        return;
    case SLuaScalarMember::KIND_FLOAT:
        if (has)
            element->GetFloat(index, &number, kTypesOwnOnly, nullptr);
        lua_pushnumber(lua, double(number));
        return;
    case SLuaScalarMember::KIND_BOOLEAN:
        if (has)
            element->GetByte(index, &byte, kTypesOwnOnly, nullptr);
        lua_pushboolean(lua, byte != 0);
        return;
    case SLuaScalarMember::KIND_STRING:
        if (has)
            element->GetString(index, &text, kTypesOwnOnly, nullptr);
        // Pushed with its length, so zero bytes inside the text survive.
        lua_pushlstring(lua, text.data(), text.size());
        return;
    }
    lua_pushnil(lua);
}

// Needs an attribute the class knows, but unlike WriteColor it does not ask for an existing own
// value.
void WriteScalarMember(lua_State* lua, int32_t index, CLuaObjectElement& object,
                       const SLuaScalarMember& member)
{
    CElement* element = object.GetElement();
    const int32_t attribute = element ? AttributeIndexOf(*element, member.m_Attribute) : -1;
    if (attribute < 0)
        return;
    switch (member.m_Kind)
    {
    case SLuaScalarMember::KIND_UCHAR:
    {
        const double value = lua_tonumber(lua, index);
        // The range is tested on the double, before the cast. 255.9 becomes 255, while 256, -1 and
        // NaN become 0, as does a value that is no number, which lua_tonumber reads as 0.
        const UINT8 byte = UINT8(value >= 0 && value < 256 ? int32_t(value) : 0);
        element->SetUChar(attribute, &byte);
        return;
    }
    case SLuaScalarMember::KIND_FLOAT:
    {
        const FLOAT value = FLOAT(lua_tonumber(lua, index));
        element->SetFloat(attribute, &value);
        return;
    }
    case SLuaScalarMember::KIND_BOOLEAN:
    {
        // Lua's own truth: only nil and false count as false, so the number 0 and an empty string
        // write 1.
        const BOOLEAN value = lua_toboolean(lua, index) ? 1 : 0;
        element->SetBool(attribute, &value);
        return;
    }
    case SLuaScalarMember::KIND_STRING:
    {
        size_t length = 0;
        // Numbers are converted to text in their stack slot. Other types give null and are written
        // as an empty string.
        const char* text = lua_tolstring(lua, index, &length);
        const TString value(text ? text : "", text ? length : 0);
        element->SetString(attribute, &value);
        return;
    }
    }
}

// Null is what the colour getters return for an element that never had an own value; assigning to
// it does nothing.
void AssignColor(CColor* bound, const CColor& value)
{
    if (bound)
        bound->Set(value);
}
} // namespace Vireo
