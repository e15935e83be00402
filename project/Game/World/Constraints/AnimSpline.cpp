/*
 * Carries its children along a path, either a smooth curve or straight segments, and extrudes a
 * shape along that same path. SetProperties only stores the description; PostLoad picks the
 * points, and Rebuild derives from their length the factor that turns distances into positions
 * from 0 to 1. Each Update then takes the eased position from Advance, looks up point and
 * direction with PointAt, and builds m_local with Frame plus optional lean, roll and swing.
 * GetTransform places the result in the world.
 */
#include "Game/World/Constraints/AnimSpline.h"

#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/World/Splines/SplineObject.h"
#include "Graphics/RenderEngine.h"

#include <cmath>
#include <span>

namespace
{
uint32_t SplineMoverKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr float kFactorEpsilon = 1e-6f;
constexpr float kSwingFollow = 0.01f;
constexpr float kDebugStep = 0.005f;

// The turn about the frame's own X axis, applied before the frame.
void TurnAboutOwnX(CMatrix4f& local, float angle)
{
    CMatrix4f turn;
    turn.SetRotationX(angle);
    local = turn * local;
}
} // namespace

void CAnimSpline::SetProperties(const CPropertyContainer& node)
{
    CAnimBase::SetProperties(node);
    std::string name;
    if (node.GetString(kSplineNameKey, name))
        m_splineKey = CSplineObject::MakeNameKey(name);
    if (const auto* values = node.GetValue(kOwnPointsKey).GetFloatList())
        m_ownPoints = *values;
    node.GetMatrix(SplineMoverKey("world"), m_base);
    node.GetFloat(SplineMoverKey("offset"), m_rawStartPosition);
    node.GetInt(kOffsetUnitKey, m_offsetUnit);
    node.GetBool(kKeepUprightKey, m_keepUpright);
    node.GetBool(kLinearPathKey, m_linearPath);
    node.GetBool(SplineMoverKey("tilt"), m_tilt);
    node.GetFloat(kTiltFactorKey, m_tiltFactor);
    node.GetFloat(kLookAhead1Key, m_lookAhead1);
    node.GetFloat(kLookAhead2Key, m_lookAhead2);
    node.GetFloat(kRollFactorKey, m_rollFactor);
    node.GetFloat(kSwingFactorKey, m_swingFactor);
    m_swingAngle = 0.0f;
    // Kept unscaled because Rebuild derives m_speed from it; scaling m_speed in place would shrink
    // it again on every rebuild.
    m_rawSpeed = m_speed;
    SetOwner(GetClassName(), GetObjectId());
    CExtrudableObject::SetProperties(node);
}

void CAnimSpline::PostLoad()
{
    // The named spline goes first; the mover's own points serve when it is not found or has no
    // control points. With neither, no path is built here.
    const std::shared_ptr<CSplineObject> spline = CSplineObject::Find(m_splineKey).lock();
    if (spline && !spline->GetControlPoints().empty())
    {
        m_curve.AssignFromFloats(std::span<const float>(spline->GetControlPoints()));
        Rebuild();
        spline->GetTransform(m_followedMatrix);
        m_followsSplineObject = true;
    }
    else if (!m_ownPoints.empty())
    {
        m_curve.AssignFromFloats(std::span<const float>(m_ownPoints));
        Rebuild();
        m_followsSplineObject = false;
    }
    // This needs the inverse length from Rebuild. Unit 0 is a percentage and unit 1 a distance: 5
    // along a path of length 20 gives 5 * 0.05 = 0.25. Another unit keeps the start position the
    // base class has read.
    if (m_offsetUnit == 0)
        m_startPosition = SaturateF(m_rawStartPosition / 100.0f);
    else if (m_offsetUnit == 1)
        m_startPosition = m_rawStartPosition * m_inverseLength;
    // The position is set before the base class may start the movement, and the saved state comes
    // last so that it overrides both.
    m_position = m_startPosition;
    m_loopCounter = 0;
    CAnimBase::PostLoad();
    LoadSavedState();
}

// The segment path is built for curves too, as DebugRender checks it in both cases. A speed of 2
// on a length of 40 becomes 0.05, so the whole way takes 20 s; a length of zero gives speed 0
// instead of a division by zero.
void CAnimSpline::Rebuild()
{
    m_path.Build(m_curve);
    const float length = m_linearPath ? m_path.GetTotalLength() : m_curve.GetLength();
    m_inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
    // The description's speed is in metres per second.
    m_speed = m_rawSpeed * m_inverseLength;
    SetSpline(m_curve, m_linearPath);
    SetMatrix(m_base);
}

bool CAnimSpline::HasUsablePath() const
{
    return m_linearPath ? m_path.GetSegments().size() >= 2 : m_curve.GetPointCount() >= CSpline::kMinPoints;
}

void CAnimSpline::PointAt(float t, CVector3f& position, CVector3f& direction) const
{
    if (m_linearPath)
    {
        m_path.GetPointAt(t, &position, &direction);
        return;
    }
    position = m_curve.GetPosition(t);
    direction = m_curve.GetTangent(t);
}

// Builds a right-angled frame with forward as its Z row and the position in the last row. The
// given up is only a hint, straightened by the second cross product: forward (0, 0, 1) with up (0,
// 1, 0) gives side (1, 0, 0). Up and forward must not be parallel, as their cross product would
// then have no direction.
CMatrix4f CAnimSpline::Frame(const CVector3f& position, const CVector3f& forward, const CVector3f& up)
{
    const CVector3f f = forward.Normalized();
    const CVector3f side = CVector3f::Cross(up, f).Normalized();
    const CVector3f upright = CVector3f::Cross(f, side);
    CMatrix4f frame;
    frame.SetRow(0, side, 0.0f);
    frame.SetRow(1, upright, 0.0f);
    frame.SetRow(2, f, 0.0f);
    frame.SetRow(3, position, 1.0f);
    return frame;
}

bool CAnimSpline::Update(float dt)
{
    // The extruded shape is updated even when the mover rests, and its answer is returned when
    // there is no movement to report.
    const bool tube = CExtrudableObject::Update();
    const bool once = ConsumeUpdateOnce();
    if (!HasUsablePath())
        return tube;
    // A swing factor keeps a stopped mover updating, so that its swing angle can go on closing in
    // on the target.
    if (IsStopped() && !once && std::fabs(m_swingFactor) < kFactorEpsilon)
        return tube;
    const float t = Advance(dt);
    CVector3f position, direction;
    PointAt(t, position, direction);
    if (m_keepUpright)
        direction.y = 0.0f;
    if (!m_tilt)
    {
        m_local = Frame(position, direction, CVector3f(0.0f, 1.0f, 0.0f));
        return true;
    }
    // The ease functions take the uneased m_position, not t. The slope exceeds 1 in the middle of
    // an eased movement, hence the clamp.
    const float velocity = SaturateF(EaseVelocity(m_position));
    CVector3f side;
    if (m_tiltFactor != 0.0f && velocity > 0.0f && t < 0.999f)
    {
        CVector3f ahead1, ahead2, unused;
        // Look-ahead distances become path positions through the inverse length: 4 on a path of
        // length 40 looks 0.1 ahead.
        PointAt(t + m_lookAhead1 * m_inverseLength, ahead1, unused);
        PointAt(t + m_lookAhead2 * m_inverseLength, ahead2, unused);
        const CVector3f d1 = (ahead1 - position).Normalized();
        const CVector3f d2 = (ahead2 - position).Normalized();
        // On a straight stretch both directions agree and the difference is zero, so there is no
        // lean. In a bend they part, and the difference tips the up vector sideways, less so where
        // the easing is slow.
        side = (d2 - d1) * (m_tiltFactor * velocity);
    }
    m_local = Frame(position, direction, CVector3f(side.x, 1.0f, side.z));
    if (std::fabs(m_rollFactor) >= kFactorEpsilon)
        TurnAboutOwnX(m_local, m_rollFactor * EaseVelocity(m_position));
    if (std::fabs(m_swingFactor) >= kFactorEpsilon)
    {
        // The target is zero in the even middle of the movement and at both ends, so the swing
        // shows only inside the ease ramps.
        const float target = m_swingFactor * velocity * EaseAcceleration(m_position);
        // Each update closes one hundredth of the gap: from 0 towards 0.2 the first step is 0.002.
        // The angle therefore trails its target smoothly.
        m_swingAngle += (target - m_swingAngle) * kSwingFollow;
        TurnAboutOwnX(m_local, m_swingAngle);
    }
    return true;
}

void CAnimSpline::SetTransform(const CMatrix4f& matrix)
{
    // Both copies have to change together, or the extruded shape would part from the mover's own
    // base matrix.
    m_base = matrix;
    SetMatrix(matrix);
}

bool CAnimSpline::GetTransform(CMatrix4f& matrix) const
{
    // Matrices act on rows here, so m_local applies first, in the path's own space, and the
    // placement after it.
    matrix = m_local * Placement();
    return true;
}

void CAnimSpline::DebugRender(CRenderContext* context)
{
    (void)context;
    auto* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine || m_path.GetSegments().size() < 2)
        return;
    static const float kPathColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    static const float kDirectionColour[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    const CMatrix4f& placement = Placement();
    if (m_linearPath)
    {
        CVector3f previous;
        m_path.GetPointAt(0.0f, &previous, nullptr);
        // Steps of 0.005 draw the path as about 200 short lines.
        for (float t = kDebugStep; t <= 1.0f; t += kDebugStep)
        {
            CVector3f next;
            m_path.GetPointAt(t, &next, nullptr);
            engine->DebugDrawLine(CVector3f::TransformCoord(previous, placement),
                                  CVector3f::TransformCoord(next, placement), kPathColour, kPathColour);
            previous = next;
        }
        for (const CSplinePath::SSegment& segment : m_path.GetSegments())
            engine->DebugDrawLine(
                CVector3f::TransformCoord(segment.start, placement),
                CVector3f::TransformCoord(segment.start + segment.direction * 2.5f, placement),
                kDirectionColour, kDirectionColour);
    }
    // The axes of the current frame are drawn for curves as well, unlike the path lines above.
    CMatrix4f current;
    GetTransform(current);
    static const float kAxisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int axis = 0; axis < 3; ++axis)
        engine->DebugDrawLine(current.GetTranslation(), current.GetTranslation() + current.GetRow(axis),
                              kAxisColours[axis], kAxisColours[axis]);
}
