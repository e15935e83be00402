/*
 * Declares a mover that takes its pose from a curve and, through its second base class, is an
 * extrudable object as well. The curve is either a spline object's or built from the mover's own
 * points, and m_followsSplineObject records which. Placement() turns that flag into the matrix to
 * use, so code that goes through it need not ask which case holds.
 */
#pragma once
#include "Base/Matrix.h"
#include "Base/Spline.h"
#include "Base/Vector.h"
#include "Game/World/Constraints/AnimBase.h"
#include "Game/World/Splines/ExtrudableObject.h"

#include <vector>

// A mover that carries its children along a curve: a named spline object's
// or its own points. It faces along the curve, optionally kept upright,
// banked into turns, rolled and swung.
class CAnimSpline : public CAnimBase, public CExtrudableObject
{
    GAMEOBJECT_IDENTITY("CAnimSpline", "CAnimSpline", CAnimBase)

    static constexpr uint32_t kSplineNameKey = 0xbbfd7bffu;
    static constexpr uint32_t kOwnPointsKey = 0x4070ccc1u;
    static constexpr uint32_t kOffsetUnitKey = 0x4164924du;
    static constexpr uint32_t kKeepUprightKey = 0x17b81adau;
    static constexpr uint32_t kLinearPathKey = 0xa10248f4u;
    static constexpr uint32_t kTiltFactorKey = 0x63cea8ecu;
    static constexpr uint32_t kLookAhead1Key = 0xbe27afa7u;
    static constexpr uint32_t kLookAhead2Key = 0x4f165532u;
    static constexpr uint32_t kRollFactorKey = 0xa3e429d6u;
    static constexpr uint32_t kSwingFactorKey = 0x70155a66u;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void DebugRender(CRenderContext* context) override;

    bool FollowsSplineObject() const { return m_followsSplineObject; }
    // Returns a reference to the member, so it is valid only while this mover lives and shows
    // later changes to the curve.
    const CSpline& GetCurve() const { return m_curve; }

private:
    void Rebuild();
    bool HasUsablePath() const;
    void PointAt(float t, CVector3f& position, CVector3f& direction) const;
    // The frame at P facing along F with the up hint.
    static CMatrix4f Frame(const CVector3f& position, const CVector3f& forward, const CVector3f& up);
    // The choice is made at each call. A reference kept while m_followsSplineObject changes still
    // points at the matrix of the earlier case, so ask again rather than store it.
    const CMatrix4f& Placement() const { return m_followsSplineObject ? m_followedMatrix : m_base; }

    bool m_keepUpright = false;
    bool m_linearPath = true;
    bool m_tilt = false;
    float m_tiltFactor = 0.0f;
    float m_lookAhead1 = 0.0f;
    float m_lookAhead2 = 0.0f;
    float m_rollFactor = 0.0f;
    float m_swingFactor = 0.0f;
    float m_swingAngle = 0.0f;
    float m_inverseLength = 0.0f;
    float m_rawSpeed = 0.0f;
    float m_rawStartPosition = 0.0f;
    int32_t m_offsetUnit = 0;
    uint32_t m_splineKey = 0;
    CSplinePath m_path;
    CSpline m_curve;
    CMatrix4f m_base;
    CMatrix4f m_local;
    CMatrix4f m_followedMatrix;
    std::vector<float> m_ownPoints;
    bool m_followsSplineObject = false;
};
