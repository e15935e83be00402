#pragma once

#include "Framework/VRLuaObjectElement.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRVector3.h"

#include <cstdint>

namespace Vireo
{
class CMatrix;

// The element objects of the classes with members of their own. Value
// objects (vectors, rotations, colours, matrices) are made on first use and
// belong to the element object; they name their attribute by index and
// write through to the element while it lives.

// One scalar member: its Lua name, the attribute and how it is stored.
struct SLuaScalarMember
{
    enum EKind : int32_t
    {
        KIND_UCHAR,
        KIND_FLOAT,
        KIND_BOOLEAN,
        KIND_STRING,
    };
    const char* m_LuaName;
    const char* m_Attribute;
    EKind m_Kind;
};

class CLuaObjectImage : public CLuaObjectElement
{
public:
    using CLuaObjectElement::CLuaObjectElement;
    const char* GetClassName() const override { return "CLuaObjectImage"; }
};

class CLuaObjectNode : public CLuaObjectElement, public CVector3::INotify
{
public:
    enum EVector : int32_t
    {
        VECTOR_POSITION,
        VECTOR_ROTATION,
        VECTOR_SCALE,
        VECTOR_PIVOT,
        VECTOR_POSITION_VELOCITY,
        VECTOR_ROTATION_VELOCITY,
        VECTOR_COUNT,
    };

    using CLuaObjectElement::CLuaObjectElement;
    ~CLuaObjectNode() override;
    const char* GetClassName() const override { return "CLuaObjectNode"; }

    static bool IsRotation(int32_t which)
    {
        return which == VECTOR_ROTATION || which == VECTOR_ROTATION_VELOCITY;
    }
    // Refreshed from the element; null while the element has no own value.
    CVector3* GetVector(int32_t which);
    // A copy of the node's transform, refreshed on each call.
    CMatrix* GetTransform(bool global);
    // False, and both unchanged, when the node has no box.
    bool CalculateBox(bool withDescendants, CVector3& minimum, CVector3& maximum);

    void OnChanged(int32_t user, const CVector3& value) override;

private:
    CVector3* m_Vectors[VECTOR_COUNT] = {};
    CMatrix* m_Transforms[2] = {};
};

class CLuaObjectMaterial : public CLuaObjectElement, public CColor::INotify
{
public:
    enum EColor : int32_t
    {
        COLOR_DIFFUSE,
        COLOR_AMBIENT,
        COLOR_SPECULAR,
        COLOR_COUNT,
    };

    using CLuaObjectElement::CLuaObjectElement;
    ~CLuaObjectMaterial() override;
    const char* GetClassName() const override { return "CLuaObjectMaterial"; }

    CColor* GetColor(int32_t which);
    void OnChanged(int32_t user, const CColor& value) override;

private:
    CColor* m_Colors[COLOR_COUNT] = {};
};

class CLuaObjectText : public CLuaObjectNode, public CColor::INotify
{
public:
    using CLuaObjectNode::CLuaObjectNode;
    ~CLuaObjectText() override;
    const char* GetClassName() const override { return "CLuaObjectText"; }

    CColor* GetTextColor();
    using CLuaObjectNode::OnChanged;
    void OnChanged(int32_t user, const CColor& value) override;

private:
    CColor* m_TextColor = nullptr;
};

class CLuaObjectModel : public CLuaObjectNode
{
public:
    using CLuaObjectNode::CLuaObjectNode;
    const char* GetClassName() const override { return "CLuaObjectModel"; }
};

class CLuaObjectScene : public CLuaObjectNode
{
public:
    using CLuaObjectNode::CLuaObjectNode;
    const char* GetClassName() const override { return "CLuaObjectScene"; }
};

// An event element's object. One made by a script owns its element and
// deletes it when collected, unless the event was set to delete itself.
class CLuaObjectEvent : public CLuaObjectElement
{
public:
    using CLuaObjectElement::CLuaObjectElement;
    ~CLuaObjectEvent() override;
    const char* GetClassName() const override { return "CLuaObjectEvent"; }

    void SetOwning(bool owning) { m_Owning = owning; }
    bool IsOwning() const { return m_Owning; }

private:
    bool m_Owning = false;
};

// Reads push one value; a write from the value at index.
void PushScalarMember(lua_State* lua, const CLuaObjectElement& object, const SLuaScalarMember& member);
void WriteScalarMember(lua_State* lua, int32_t index, CLuaObjectElement& object,
                       const SLuaScalarMember& member);
// Copies a colour into the bound one, which writes it through.
void AssignColor(CColor* bound, const CColor& value);
} // namespace Vireo
