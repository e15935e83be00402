/*
 * Builds a tube from a list of curve floats and a world matrix, and leaves the meshing and
 * per-frame work to the CExtrudableObject base. SetProperties must run first, since it hands over
 * the curve, the matrix and a starting box. m_world holds the placement for GetTransform, and each
 * change to it is followed by SetMatrix.
 */
#include "Game/World/Splines/ExtrudeSplineObject.h"

#include "Base/PropertyContainer.h"
#include "Base/Spline.h"

#include <span>

CExtrudeSplineObject::~CExtrudeSplineObject() = default;

void CExtrudeSplineObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    CSpline curve;
    if (const auto* values = node.GetValue(CPropertyContainer::MakeKey("spline")).GetFloatList())
        curve.AssignFromFloats(std::span<const float>(*values));
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    // Unset: the tube follows the curve itself.
    bool usePath = false;
    node.GetBool(kUsePathKey, usePath);

    SetOwner(GetClassName(), GetObjectId());
    CExtrudableObject::SetProperties(node);
    SetSpline(curve, usePath);
    SetMatrix(m_world);

    // A first box, so that the finest level is drawn as soon as it exists.
    const CVector3f p0 = curve.GetPosition(0.0f);
    const CVector3f p1 = curve.GetPosition(1.0f);
    CAABB box = CAABB::FromPoints(p0, p1);
    // The surface lies a radius away from the curve, so the box grows on all sides: ends (0,0,0)
    // and (10,0,0) with radius 0.5 give (-0.5,-0.5,-0.5) to (10.5,0.5,0.5).
    const float radius = GetRadius();
    box.min = box.min - CVector3f(radius, radius, radius);
    box.max = box.max + CVector3f(radius, radius, radius);
    SetLocalBox(box);
}

bool CExtrudeSplineObject::Update(float dt)
{
    (void)dt;
    return CExtrudableObject::Update();
}

void CExtrudeSplineObject::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    SetMatrix(m_world);
}

bool CExtrudeSplineObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

bool CExtrudeSplineObject::GetWorldBoundingBox(CAABB& box) const
{
    box = GetWorldBox();
    return box.IsValid();
}
