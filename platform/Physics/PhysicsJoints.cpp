/*
 * Builds a Bullet constraint for each kind of joint and lets it be tuned, limited, motorised and
 * broken while it lives. Creation turns world-space pivots and axes into each body's frame and
 * keeps a pointer to the motor rows inside the constraints that have them. Motor settings are held
 * by the joint and copied into those rows, which the solver reads on each step, first for the row
 * count and then for their contents. Joining and leaving a world happen under its write lock. The
 * joint's kind decides which Bullet type its constraint is cast to, so the two must stay in step.
 */
#include "platform/Physics/PhysicsJoints.h"

#include "platform/Physics/BulletConvert.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace NPlatform
{
// The motor's rows, added to the solver after the joint's own.
struct SJointMotorRows
{
    // While false, Count gives 0 and the joint solves as if it had no motor.
    bool running = false;
    SJointMotor motor;
    btQuaternion target = btQuaternion::getIdentity();
    // A hinge turns about its axis only (A's frame).
    bool singleAxis = false;
    // Must be of unit length, since Fill projects onto it without dividing.
    btVector3 axisInA{1.0f, 0.0f, 0.0f};
    // Rows the joint itself takes, written by getInfo1 before Fill uses it as an offset.
    int baseRows = 0;

    int Count() const { return running ? (singleAxis ? 1 : 3) : 0; }

    void Fill(btTypedConstraint::btConstraintInfo2& info, const btRigidBody& a, const btRigidBody& b) const
    {
        const btTransform& ta = a.getCenterOfMassTransform();
        const btQuaternion qa = ta.getRotation();
        const btQuaternion qb = b.getCenterOfMassTransform().getRotation();
        // The turn that carries B onto its target, as axis times angle.
        btQuaternion error = (qa * target) * qb.inverse();
        // A quaternion and its negative are the same rotation. Choosing w at or above zero takes
        // the short way round: an error of 270 degrees becomes 90 the other way.
        if (error.w() < 0.0f)
            error = -error;
        const btVector3 v(error.x(), error.y(), error.z());
        const float sine = v.length();
        btVector3 turn(0.0f, 0.0f, 0.0f);
        // The vector part is the axis times the sine of half the angle, so atan2 gives the half
        // angle and dividing by the sine leaves the axis. Near zero that division has no direction
        // to give, and the turn stays zero.
        if (sine > 1e-7f)
            turn = v * (2.0f * std::atan2(sine, error.w()) / sine);
        btVector3 axes[3] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
        if (singleAxis)
        {
            axes[0] = ta.getBasis() * axisInA;
            // Keeps only the part of the error about the hinge, which is all a hinge can correct.
            turn = axes[0] * turn.dot(axes[0]);
        }
        const float angle = turn.length();
        // The first term closes the share tau of the error within one step, the second caps the
        // recovery speed. With tau 0.8, 60 steps a second, recovery 2 and 1, an error of 0.2 gives
        // min(9.6, 1.4) = 1.4, while 0.001 gives 0.048 and so slows down near the target.
        const float speed = std::min(motor.tau * angle * info.fps,
                                     motor.proportionalRecoveryVelocity * angle + motor.constantRecoveryVelocity);
        const btVector3 wanted = angle > 1e-7f ? turn * (speed / angle) : btVector3(0.0f, 0.0f, 0.0f);
        // The rows measure A's spin less B's; damping takes that much of it.
        const btVector3 spin = a.getAngularVelocity() - b.getAngularVelocity();
        // The share of the present spin the row asks to keep: damping 0.25 on a spin of 2 leaves
        // 1.5, and damping 1 leaves none.
        const float keep = 1.0f - std::clamp(motor.damping, 0.0f, 1.0f);
        // The solver limits impulses, not forces, so the force is multiplied by the step's length:
        // 600 at 60 steps a second is 10.
        const float impulse = motor.maxForce / info.fps;
        for (int row = 0; row < Count(); ++row)
        {
            const btVector3& n = axes[row];
            // The solver's arrays hold one row every rowskip scalars, and the joint's own rows
            // come first.
            const int at = (baseRows + row) * info.rowskip;
            for (int i = 0; i < 3; ++i)
            {
                info.m_J1angularAxis[at + i] = n[i];
                info.m_J2angularAxis[at + i] = -n[i];
            }
            // The wanted turn is B's, while the row measures A less B, hence the minus sign.
            info.m_constraintError[at] = -wanted.dot(n) + keep * spin.dot(n);
            info.m_lowerLimit[at] = -impulse;
            info.m_upperLimit[at] = impulse;
        }
    }
};

namespace
{
// The error share a joint corrects per step at full strength; SetStrength scales it down.
constexpr float kJointDefaultErp = 0.2f;

// A Bullet joint with the motor's rows after its own.
template <class TJoint>
class TMotorised final : public TJoint
{
public:
    using TJoint::TJoint;
    // CPhysicsJoint points straight at this member, so it must live exactly as long as the
    // constraint.
    SJointMotorRows motorRows;

    void getInfo1(btTypedConstraint::btConstraintInfo1* info) override
    {
        TJoint::getInfo1(info);
        // Read after the joint has counted its own rows, as that number can change from step to
        // step when limits come into play.
        motorRows.baseRows = info->m_numConstraintRows;
        const int extra = motorRows.Count();
        info->m_numConstraintRows += extra;
        info->nub = std::max(info->nub - extra, 0);
    }
    void getInfo2(btTypedConstraint::btConstraintInfo2* info) override
    {
        TJoint::getInfo2(info);
        // Count must give the same answer here as in getInfo1, because the solver has set aside
        // only that many rows.
        if (motorRows.Count() > 0)
            motorRows.Fill(*info, this->getRigidBodyA(), this->getRigidBodyB());
    }
};
using CMotorisedConeTwist = TMotorised<btConeTwistConstraint>;
using CMotorisedHinge = TMotorised<btHingeConstraint>;
constexpr int kJointTimeOfImpactIterations = 20;

// One solver row between a point of A and a point of B along a direction:
// Bullet's own constraints have no plain distance or one-axis limit.
class CJointRow : public btTypedConstraint
{
public:
    enum class EMode
    {
        Distance,
        AxisLimit,
    };

    // The axis is normalised in both modes, so a Distance row must be given a nonzero one too,
    // although it does not use it.
    CJointRow(btRigidBody& a, btRigidBody& b, EMode mode, const btVector3& localA, const btVector3& localB,
              const btVector3& localAxisA)
        : btTypedConstraint(CONTACT_CONSTRAINT_TYPE, a, b), m_mode(mode), m_localA(localA), m_localB(localB),
          m_localAxis(localAxisA.normalized())
    {
    }

    // Read in Distance mode only; the two offsets below are read in AxisLimit mode only.
    float length = 0.0f;
    float minOffset = 0.0f;
    float maxOffset = 0.0f;

    void SetLocalAxis(const btVector3& axis) { m_localAxis = axis.normalized(); }

    void getInfo1(btConstraintInfo1* info) override
    {
        // An axis within its range takes no row, so the bodies slide freely until a limit is
        // passed.
        info->m_numConstraintRows = RowNeeded() ? 1 : 0;
        info->nub = info->m_numConstraintRows ? 5 : 6;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btVector3 pa = ta * m_localA;
        const btVector3 pb = tb * m_localB;
        btVector3 n;
        float target = 0.0f;
        float current = 0.0f;
        if (m_mode == EMode::Distance)
        {
            const btVector3 d = pa - pb;
            current = d.length();
            // Points that coincide have no direction between them. An arbitrary unit one keeps the
            // row from being all zeros, so it can still push them apart.
            n = current > SIMD_EPSILON ? d / current : btVector3(0, 1, 0);
            target = length;
        }
        else
        {
            // The offset of B from A along A's axis; the row measures its rate.
            n = -(ta.getBasis() * m_localAxis);
            // With n against the axis, A's velocity less B's along n is the rate at which this
            // offset grows, so the error below has the same sign in both modes.
            current = (pb - pa).dot(-n);
            // The nearest end of the range; std::clamp needs minOffset to be no greater than
            // maxOffset. For a range of 0 to 2, an offset of 2.5 aims at 2.
            target = std::clamp(current, minOffset, maxOffset);
        }
        const btVector3 ra = pa - ta.getOrigin();
        const btVector3 rb = pb - tb.getOrigin();
        // The lever arms run from the mass centres, so a pull away from the centre also turns the
        // body.
        btVector3 j1Angular = ra.cross(n);
        btVector3 j2Angular = -rb.cross(n);
        for (int i = 0; i < 3; ++i)
        {
            info->m_J1linearAxis[i] = n[i];
            info->m_J1angularAxis[i] = j1Angular[i];
            info->m_J2linearAxis[i] = -n[i];
            info->m_J2angularAxis[i] = j2Angular[i];
        }
        const float erp = (m_erpSet ? m_erp : info->erp);
        // The speed that takes away the share erp of the error in one step. With length 2,
        // distance 2.5, erp 0.2 and 60 steps a second it is -6, which draws the points together.
        info->m_constraintError[0] = info->fps * erp * (target - current);
        // Left alone unless a value was set, so the solver's own softness stays in force.
        if (m_cfmSet)
            info->cfm[0] = m_cfm;
        if (m_mode == EMode::AxisLimit)
        {
            // Only push back towards the allowed range.
            if (target > current)
            {
                // Below the minimum the impulse may only lengthen the offset. Without the
                // one-sided limits the row would also hold back a body already returning.
                info->m_lowerLimit[0] = 0.0f;
                info->m_upperLimit[0] = SIMD_INFINITY;
            }
            else
            {
                info->m_lowerLimit[0] = -SIMD_INFINITY;
                info->m_upperLimit[0] = 0.0f;
            }
        }
    }

    void setParam(int num, btScalar value, int axis) override
    {
        (void)axis;
        // One row serves as both joint and limit, so the plain and the stop parameters share a
        // value. Other parameters are ignored.
        if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP)
        {
            m_erp = value;
            m_erpSet = true;
        }
        else if (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM)
        {
            m_cfm = value;
            m_cfmSet = true;
        }
    }
    btScalar getParam(int num, int axis) const override
    {
        (void)axis;
        if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP)
            return m_erp;
        return m_cfm;
    }

private:
    bool RowNeeded() const
    {
        if (m_mode == EMode::Distance)
            return true;
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btVector3 axis = ta.getBasis() * m_localAxis;
        // Must measure the same offset as getInfo2, or a row would be asked for with nothing to
        // correct.
        const float offset = (m_rbB.getCenterOfMassTransform() * m_localB - ta * m_localA).dot(axis);
        return offset < minOffset || offset > maxOffset;
    }

    EMode m_mode;
    btVector3 m_localA, m_localB, m_localAxis;
    float m_erp = kJointDefaultErp;
    float m_cfm = 0.0f;
    bool m_erpSet = false;
    bool m_cfmSet = false;
};

btVector3 LocalPoint(const CPhysicsBody& body, const SPhysicsVector& point)
{
    // Bullet's constraints take their frames relative to the centre of mass, not to the body's own
    // origin.
    return body.GetNativeBody()->getCenterOfMassTransform().inverse() * ToBullet(point);
}

btVector3 LocalAxis(const CPhysicsBody& body, const SPhysicsVector& axis)
{
    // The transpose of a rotation is its inverse. The position is left out because a direction has
    // none.
    return body.GetNativeBody()->getCenterOfMassTransform().getBasis().transpose() * ToBullet(axis);
}

// A frame at the pivot whose x axis is the given axis, in the body's frame.
btTransform AxisFrame(const CPhysicsBody& body, const SPhysicsVector& pivot, const btVector3& axis)
{
    btVector3 y, z;
    // Needs a unit axis; y and z complete a right-handed set around it.
    btPlaneSpace1(axis, y, z);
    // The constructor takes rows, so the components are interleaved to make the three axes the
    // columns.
    btMatrix3x3 basis(axis.x(), y.x(), z.x(), axis.y(), y.y(), z.y(), axis.z(), y.z(), z.z());
    return body.GetNativeBody()->getCenterOfMassTransform().inverse() * btTransform(basis, ToBullet(pivot));
}

std::unique_ptr<btTypedConstraint> MakeConeTwist(CPhysicsBody& a, CPhysicsBody& b, const SJointDescription& d)
{
    // Both frames come from the same pivot and axis, so the pose at creation counts as angle zero.
    const btVector3 axis = ToBullet(d.axis).normalized();
    btTransform frameA = AxisFrame(a, d.pivotA, axis);
    const btTransform frameB = AxisFrame(b, d.pivotA, axis);
    // Bullet's twist range is even about the frames' rest: turn A's frame to
    // the middle of the range so an uneven one keeps its ends.
    const float middle = 0.5f * (d.minAngle + d.maxAngle);
    const float halfRange = std::max(0.5f * (d.maxAngle - d.minAngle), 0.0f);
    // For a range of -0.2 to 1.0 the middle is 0.4 and the half range 0.6, and 0.6 either way
    // about the turned frame gives back both ends. GetTwistAngle adds the same middle again.
    frameA.setBasis(frameA.getBasis() * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), middle)));
    auto joint = std::make_unique<CMotorisedConeTwist>(*a.GetNativeBody(), *b.GetNativeBody(), frameA, frameB);
    const float cone = std::max(d.coneAngle, 0.0f);
    // Softness 1: the limits hold where they are set, not at 90 per cent.
    joint->setLimit(cone, cone, halfRange, 1.0f, d.tau, 1.0f);
    return joint;
}

std::unique_ptr<btTypedConstraint> MakeNativeJoint(CPhysicsBody& a, CPhysicsBody& b,
                                                   const SJointDescription& d)
{
    btRigidBody& ra = *a.GetNativeBody();
    btRigidBody& rb = *b.GetNativeBody();
    switch (d.kind)
    {
    case EJointKind::Fixed:
        // Frames at B's origin, seen from each body.
        return std::make_unique<btFixedConstraint>(
            ra, rb, ra.getCenterOfMassTransform().inverse() * rb.getCenterOfMassTransform(),
            btTransform::getIdentity());
    case EJointKind::BallSocket:
        // Both bodies share one world point, so pivotB is not read; the same goes for the hinges
        // and the cone twist.
        return std::make_unique<btPoint2PointConstraint>(ra, rb, LocalPoint(a, d.pivotA),
                                                         LocalPoint(b, d.pivotA));
    case EJointKind::Hinge:
    case EJointKind::LimitedHinge:
    {
        auto hinge =
            std::make_unique<CMotorisedHinge>(ra, rb, LocalPoint(a, d.pivotA), LocalPoint(b, d.pivotA),
                                              LocalAxis(a, d.axis), LocalAxis(b, d.axis));
        hinge->motorRows.singleAxis = true;
        // Bullet keeps the hinge axis in the third column of its frame. Taking it from there gives
        // the motor the very axis the constraint uses, at unit length.
        hinge->motorRows.axisInA = hinge->getAFrame().getBasis().getColumn(2);
        if (d.kind == EJointKind::LimitedHinge)
            // Bullet measures A against B: the limits swap and flip.
            hinge->setLimit(-d.maxAngle, -d.minAngle, 0.9f, d.tau, 1.0f);
        return hinge;
    }
    case EJointKind::StiffSpring:
    {
        auto row = std::make_unique<CJointRow>(ra, rb, CJointRow::EMode::Distance, LocalPoint(a, d.pivotA),
                                               LocalPoint(b, d.pivotB), btVector3(1, 0, 0));
        const SPhysicsVector& p = d.pivotA;
        const SPhysicsVector& q = d.pivotB;
        // The rest length is the distance between the two world pivots at creation, until
        // SetSpringLength changes it.
        row->length = (ToBullet(p) - ToBullet(q)).length();
        return row;
    }
    case EJointKind::LinearLimit:
    {
        auto row = std::make_unique<CJointRow>(ra, rb, CJointRow::EMode::AxisLimit, LocalPoint(a, d.pivotA),
                                               LocalPoint(b, d.pivotB), LocalAxis(a, d.axis));
        row->minOffset = d.minOffset;
        row->maxOffset = d.maxOffset;
        return row;
    }
    case EJointKind::ConeTwist:
        return MakeConeTwist(a, b, d);
    case EJointKind::AngularLimit:
    {
        // Both frames start at the mass centres without rotation; SetAngularBases puts the limited
        // axis where it is wanted.
        auto joint = std::make_unique<btGeneric6DofSpring2Constraint>(ra, rb, btTransform::getIdentity(),
                                                                      btTransform::getIdentity());
        joint->setLinearLowerLimit(btVector3(1, 1, 1)); // lower above upper: free
        joint->setLinearUpperLimit(btVector3(-1, -1, -1));
        // Only the turn about the third axis is limited; the other two are free in the same way as
        // the linear ones.
        joint->setAngularLowerLimit(btVector3(1, 1, d.minAngle));
        joint->setAngularUpperLimit(btVector3(-1, -1, d.maxAngle));
        return joint;
    }
    }
    return nullptr;
}
} // namespace

std::unique_ptr<CPhysicsJoint> CPhysicsJoint::Create(std::shared_ptr<CPhysicsBody> a,
                                                     std::shared_ptr<CPhysicsBody> b,
                                                     const SJointDescription& description)
{
    // A joint needs two different bodies, and it shares ownership of both, so neither can go while
    // it exists.
    if (!a || !b || a == b)
        return nullptr;
    const bool usesAxis = description.kind == EJointKind::Hinge ||
                          description.kind == EJointKind::LimitedHinge ||
                          description.kind == EJointKind::LinearLimit ||
                          description.kind == EJointKind::ConeTwist;
    // These kinds normalise their axis while being built, which a zero axis would not survive.
    if (usesAxis && ToBullet(description.axis).length2() < SIMD_EPSILON)
        return nullptr;
    auto native = MakeNativeJoint(*a, *b, description);
    if (!native)
        return nullptr;
    // Points into the constraint, which stays where it is when its unique_ptr is moved. Null marks
    // a kind that cannot have a motor.
    SJointMotorRows* motorRows = nullptr;
    if (description.kind == EJointKind::ConeTwist)
        motorRows = &static_cast<CMotorisedConeTwist&>(*native).motorRows;
    else if (description.kind == EJointKind::Hinge || description.kind == EJointKind::LimitedHinge)
        motorRows = &static_cast<CMotorisedHinge&>(*native).motorRows;
    auto joint = std::unique_ptr<CPhysicsJoint>(
        new CPhysicsJoint(std::move(a), std::move(b), description, std::move(native)));
    // Set before ApplyFriction, which asks whether a motor is running.
    joint->m_motorRows = motorRows;
    joint->ApplyFriction();
    const bool twoPivots =
        description.kind == EJointKind::StiffSpring || description.kind == EJointKind::LinearLimit;
    // The parameters a and b have been moved from by now, so the bodies are reached through the
    // joint.
    joint->m_localPivotA = FromBullet(LocalPoint(*joint->m_a, description.pivotA));
    joint->m_localPivotB =
        FromBullet(LocalPoint(*joint->m_b, twoPivots ? description.pivotB : description.pivotA));
    return joint;
}

CPhysicsJoint::CPhysicsJoint(std::shared_ptr<CPhysicsBody> a, std::shared_ptr<CPhysicsBody> b,
                             const SJointDescription& d, std::unique_ptr<btTypedConstraint> native)
    : m_a(std::move(a)), m_b(std::move(b)), m_description(d), m_native(std::move(native))
{
}

CPhysicsJoint::~CPhysicsJoint()
{
    // Waits for a step in flight rather than leave the world a dangling joint.
    if (CPhysicsWorld* world = GetOwner())
    {
        // Taken before the members are destroyed, so the constraint is out of the world by the
        // time it is freed.
        CPhysicsWorld::CWriteLock lock(*world);
        world->RemoveJointUnlocked(*this);
    }
}

bool CPhysicsJoint::AddToWorld(CPhysicsWorld& world)
{
    // Refuses a joint already in a world, and a call from another thread during a step; the
    // physics thread itself may add one then.
    if (GetOwner() || (world.IsStepping() && !CPhysicsWorld::IsPhysicsThread()))
        return false;
    CPhysicsWorld::CWriteLock lock(world);
    world.AddJointUnlocked(*this);
    // The bodies' own Activate takes the lock held here.
    m_a->GetNativeBody()->activate(true);
    // Both are woken, because sleeping bodies would not respond to the new joint.
    m_b->GetNativeBody()->activate(true);
    return true;
}

bool CPhysicsJoint::SetAngularBases(const SPhysicsTransform& basisA, const SPhysicsTransform& basisB)
{
    if (m_description.kind != EJointKind::AngularLimit)
        return false;
    // Rows in, Bullet's columns out; the origins stay at the mass centres.
    const auto frame = [](const SPhysicsTransform& t) {
        const float* m = t.m;
        return btTransform(btMatrix3x3(m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]),
                           btVector3(0, 0, 0));
    };
    // The kind was checked above, and MakeNativeJoint builds this type for it.
    auto& joint = static_cast<btGeneric6DofSpring2Constraint&>(*m_native);
    joint.setFrames(frame(basisA), frame(basisB));
    return true;
}

bool CPhysicsJoint::RemoveFromWorld()
{
    CPhysicsWorld* world = GetOwner();
    if (!world || (world->IsStepping() && !CPhysicsWorld::IsPhysicsThread()))
        return false;
    CPhysicsWorld::CWriteLock lock(*world);
    world->RemoveJointUnlocked(*this);
    return true;
}

void CPhysicsJoint::SetBreakingThreshold(float impulse)
{
    m_breakable = true;
    // Bullet disables a constraint whose impulse in a step goes past this threshold, and IsBroken
    // reads that state.
    m_native->setBreakingImpulseThreshold(impulse);
}

bool CPhysicsJoint::IsBroken() const { return m_breakable && !m_native->isEnabled(); }

void CPhysicsJoint::SetStrength(float strength)
{
    const float s = std::clamp(strength, 0.0f, 1.0f);
    // Weaker joints correct less of their error and give under load.
    m_native->setParam(BT_CONSTRAINT_ERP, kJointDefaultErp * s, -1);
    m_native->setParam(BT_CONSTRAINT_CFM, 1.0f - s, -1);
    if (m_description.kind == EJointKind::LimitedHinge || m_description.kind == EJointKind::ConeTwist)
    {
        // These two kinds have limits with parameters of their own, which must weaken along with
        // the joint.
        m_native->setParam(BT_CONSTRAINT_STOP_ERP, kJointDefaultErp * s, -1);
        m_native->setParam(BT_CONSTRAINT_STOP_CFM, 1.0f - s, -1);
    }
}

void CPhysicsJoint::SetPriority(EPriority priority)
{
    m_priority = priority;
    // -1 hands the choice back to the solver's general iteration count.
    m_native->setOverrideNumSolverIterations(priority == PRIORITY_TOI ? kJointTimeOfImpactIterations : -1);
}

float CPhysicsJoint::GetSpringLength() const
{
    if (m_description.kind != EJointKind::StiffSpring)
        return 0.0f;
    return static_cast<const CJointRow*>(m_native.get())->length;
}

void CPhysicsJoint::SetSpringLength(float length)
{
    // A distance is not negative, so a negative length would be a target the row could never
    // reach.
    if (m_description.kind == EJointKind::StiffSpring)
        static_cast<CJointRow*>(m_native.get())->length = std::max(length, 0.0f);
}

float CPhysicsJoint::GetHingeAngle() const
{
    if (m_description.kind != EJointKind::Hinge && m_description.kind != EJointKind::LimitedHinge)
        return 0.0f;
    // Negated for the same reason as the limits, so the angle can be compared with minAngle and
    // maxAngle.
    return -static_cast<btHingeConstraint*>(m_native.get())->getHingeAngle();
}

float CPhysicsJoint::GetTwistAngle() const
{
    if (m_description.kind != EJointKind::ConeTwist)
        return 0.0f;
    // B's frame seen from A's frame at creation; the swing is taken out by
    // measuring the turn about the axis only.
    const auto* cone = static_cast<const btConeTwistConstraint*>(m_native.get());
    const btTransform a = m_a->GetNativeBody()->getCenterOfMassTransform() * cone->getAFrame();
    const btTransform b = m_b->GetNativeBody()->getCenterOfMassTransform() * cone->getBFrame();
    const btQuaternion relative = a.getRotation().inverse() * b.getRotation();
    const float middle = 0.5f * (m_description.minAngle + m_description.maxAngle);
    // Twice the half angle about x, the twist axis. At creation it is minus the middle, because
    // A's frame was turned by that much, and adding the middle brings it to zero.
    const float twist = 2.0f * std::atan2(relative.x(), relative.w());
    float angle = twist + middle;
    // The doubled half angle covers two full turns, so it is folded into one: 3.5 becomes about
    // -2.78.
    while (angle > SIMD_PI)
        angle -= SIMD_2_PI;
    while (angle < -SIMD_PI)
        angle += SIMD_2_PI;
    return angle;
}

void CPhysicsJoint::SetLinearAxis(const SPhysicsVector& axis)
{
    const btVector3 native = ToBullet(axis);
    if (m_description.kind != EJointKind::LinearLimit || native.length2() < SIMD_EPSILON)
        return;
    // The world axis is stored in A's present frame and turns with A from then on.
    static_cast<CJointRow*>(m_native.get())->SetLocalAxis(LocalAxis(*m_a, axis));
}

void CPhysicsJoint::SetLinearLimit(float minOffset, float maxOffset)
{
    if (m_description.kind != EJointKind::LinearLimit)
        return;
    auto* row = static_cast<CJointRow*>(m_native.get());
    // Takes effect when the solver next asks for the row count; bodies at rest are not woken.
    row->minOffset = minOffset;
    row->maxOffset = maxOffset;
}

void CPhysicsJoint::SetStepLength(float dt)
{
    m_stepLength = dt;
    // The friction limit is an impulse, so it depends on the step: a torque of 30 over 1/60 of a
    // second is 0.5.
    ApplyFriction();
}

void CPhysicsJoint::ApplyFriction()
{
    if (m_description.kind != EJointKind::LimitedHinge || !(m_description.maxFrictionTorque > 0.0f))
        return;
    // A motor held at rest whose impulse is capped is friction; a running
    // joint motor takes its place.
    static_cast<btHingeConstraint*>(m_native.get())
        ->enableAngularMotor(!IsMotorRunning(), 0.0f, m_description.maxFrictionTorque * m_stepLength);
}

bool CPhysicsJoint::SetMotor(const SJointMotor& motor)
{
    if (!m_motorRows)
        return false;
    const bool finite = std::isfinite(motor.tau) && std::isfinite(motor.damping) &&
                        std::isfinite(motor.proportionalRecoveryVelocity) &&
                        std::isfinite(motor.constantRecoveryVelocity);
    m_motor = motor;
    const bool usable = finite && motor.maxForce >= 0.0f && std::isfinite(motor.maxForce);
    // Zero force keeps IsMotorRunning false, so values that are not finite do not reach the
    // solver. A force of exactly zero is accepted but does not run either.
    if (!usable)
        m_motor.maxForce = 0.0f;
    ApplyMotor();
    return usable;
}

void CPhysicsJoint::EnableMotor(bool enabled)
{
    if (!m_motorRows || m_motorEnabled == enabled)
        return;
    // The settings in m_motor are kept, so the motor can be let go and started again without
    // another SetMotor.
    m_motorEnabled = enabled;
    ApplyMotor();
}

bool CPhysicsJoint::IsMotorRunning() const { return m_motorRows && m_motorEnabled && m_motor.maxForce > 0.0f; }

void CPhysicsJoint::SetMotorTarget(const SPhysicsQuaternion& bInA)
{
    m_motorTarget = bInA;
    if (!m_motorRows)
        return;
    btQuaternion target(bInA.x, bInA.y, bInA.z, bInA.w);
    const float length = target.length();
    // The rows need a unit rotation. A length that is near zero, infinite or NaN falls back to the
    // identity, which aligns B with A.
    m_motorRows->target = length > 1e-6f && std::isfinite(length) ? target / length : btQuaternion::getIdentity();
}

void CPhysicsJoint::ApplyMotor()
{
    // Callers must have checked m_motorRows. The old state is read first so that only a start or
    // stop swaps the friction and wakes the bodies, not each change of settings.
    const bool wasRunning = m_motorRows->running;
    m_motorRows->motor = m_motor;
    m_motorRows->running = IsMotorRunning();
    if (m_motorRows->running != wasRunning)
    {
        // Started or let go, the bodies move again.
        ApplyFriction();
        m_a->GetNativeBody()->activate(true);
        m_b->GetNativeBody()->activate(true);
    }
}

SPhysicsVector ToBodySpace(const CPhysicsBody& body, const SPhysicsVector& point)
{
    // Takes out position as well as rotation, so it suits points and not directions; FromBodySpace
    // is its inverse.
    return FromBullet(body.GetNative()->getWorldTransform().inverse() * ToBullet(point));
}

SPhysicsVector FromBodySpace(const CPhysicsBody& body, const SPhysicsVector& point)
{
    return FromBullet(body.GetNative()->getWorldTransform() * ToBullet(point));
}

// Bullet's continuous collision meets every body, so the improved quality
// is the moving one every dynamic body has; the mark keeps the choice.
constexpr int kImprovedQualityMark = 1;

void SetImprovedQuality(CPhysicsBody& body, bool improved)
{
    btRigidBody* native = body.GetNativeBody();
    // The choice lives in Bullet's third user index, so other code must leave that slot alone or
    // HasImprovedQuality will answer wrongly.
    native->setUserIndex3(improved ? kImprovedQualityMark : 0);
    ApplyContinuousCollision(*native);
}

bool HasImprovedQuality(const CPhysicsBody& body)
{
    return body.GetNativeBody()->getUserIndex3() == kImprovedQualityMark;
}

void GetDamping(const CPhysicsBody& body, float& linear, float& angular)
{
    linear = body.GetNativeBody()->getLinearDamping();
    angular = body.GetNativeBody()->getAngularDamping();
}
} // namespace NPlatform
