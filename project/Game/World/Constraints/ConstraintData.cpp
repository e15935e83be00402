/*
 * Builds the joint descriptions for the constraint kinds and works on the finished joints. Create
 * picks a class by the "_class" string and calls its Load, which reads the settings and places the
 * pivots in world space. Build later turns these into m_kitData in physics coordinates; if that is
 * null afterwards, no joint can be made. Once the joint exists, SetConstraintInstance must hand it
 * over, because reeling, axis tracking and break detection go through m_instance. The two
 * decorators wrap an inner constraint, copy its kit data and add one property of their own.
 */
#include "Game/World/Constraints/ConstraintData.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/World/WorldEventData.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace
{
uint32_t DataKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Without a physics system the origin is zero, and world and physics coordinates are the same.
CVector3f OriginOfPhysics()
{
    const CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    return system ? system->GetOrigin() : CVector3f();
}

// World position to physics coordinates (the floating origin taken off).
NPlatform::SPhysicsVector ToKit(const CVector3f& world)
{
    const CVector3f p = world - OriginOfPhysics();
    return {p.x, p.y, p.z};
}

// Undoes ToKit, but only while the origin is unchanged. With the origin at x = 1000, world x 1003
// is 3 in physics and comes back as 1003. Convert when needed and do not keep physics positions
// across a move of the origin.
CVector3f FromKit(const NPlatform::SPhysicsVector& kit)
{
    return CVector3f(kit.x, kit.y, kit.z) + OriginOfPhysics();
}

// A direction has no position, so the origin must not be taken off; doing so would turn it.
NPlatform::SPhysicsVector KitDirection(const CVector3f& v) { return {v.x, v.y, v.z}; }

float ToRadians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

// The first child container of a node, or null.
const CPropertyContainer* FirstChildOf(const CPropertyContainer& node)
{
    const auto position = node.FirstChild();
    return position == node.End() ? nullptr : &node.ChildAt(position);
}
} // namespace

CConstraintData::~CConstraintData() = default;

bool CConstraintData::Update(float dt)
{
    (void)dt;
    return false;
}

bool CConstraintData::IsValid() const { return m_kitData != nullptr; }

// Decorators call this again for their first child, so descriptions can nest, such as a breakable
// around a damper around a hinge. An unknown class gives null, which a decorator keeps as a
// missing inner constraint.
std::unique_ptr<CConstraintData> CConstraintData::Create(const CPropertyContainer& description,
                                                         const CMatrix4f& world)
{
    std::string className;
    description.GetString(DataKey("_class"), className);
    std::unique_ptr<CConstraintData> data;
    if (className == "CConstraintBallAndSocketData")
        data = std::make_unique<CBallAndSocketData>();
    else if (className == "CConstraintHingeData")
        data = std::make_unique<CHingeData>();
    else if (className == "CConstraintLimitedHingeData")
        data = std::make_unique<CLimitedHingeData>();
    else if (className == "CConstraintStiffSpringData")
        data = std::make_unique<CStiffSpringData>();
    else if (className == "CConstraintLimitedAxisData")
        data = std::make_unique<CLimitedAxisData>();
    else if (className == "CConstraintBreakableDecoratorData")
        data = std::make_unique<CBreakableDecoratorData>();
    else if (className == "CConstraintDamperDecoratorData")
        data = std::make_unique<CDamperDecoratorData>();
    if (!data)
    {
        DebugPrintf("CConstraintData: unknown constraint class \"%s\"\n", className.c_str());
        return nullptr;
    }
    data->Load(description, world);
    return data;
}

void CBallAndSocketData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    CMatrix4f local;
    description.GetMatrix(DataKey("world"), local);
    // The description's matrix is relative to the constraint, whose own matrix takes the pivot on
    // into world space.
    m_pivot = CVector3f::TransformCoord(local.GetTranslation(), world);
}

void CBallAndSocketData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    (void)bodyA;
    (void)bodyB;
    m_kitData = std::make_unique<SConstraintKitData>();
    m_kitData->joint.kind = NPlatform::EJointKind::BallSocket;
    m_kitData->joint.pivotA = ToKit(m_pivot);
}

void CHingeData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    CMatrix4f local;
    description.GetMatrix(DataKey("world"), local);
    // The local matrix applies first, then the constraint's. The hinge axis is row 2 of the
    // product, so it turns with both.
    const CMatrix4f placed = local * world;
    m_pivot = placed.GetTranslation();
    m_axis = placed.GetRow(2);
}

void CHingeData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    (void)bodyA;
    (void)bodyB;
    m_kitData = std::make_unique<SConstraintKitData>();
    m_kitData->joint.kind = NPlatform::EJointKind::Hinge;
    m_kitData->joint.pivotA = ToKit(m_pivot);
    m_kitData->joint.axis = KitDirection(m_axis);
}

void CLimitedHingeData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    CHingeData::Load(description, world);
    description.GetFloat(DataKey("MaxAngularLimit"), m_maxAngularLimit);
    description.GetFloat(DataKey("MinAngularLimit"), m_minAngularLimit);
    description.GetFloat(DataKey("MaxFrictionTorque"), m_maxFrictionTorque);
    description.GetFloat(DataKey("AngularLimitTauFactor"), m_angularLimitTauFactor);
}

void CLimitedHingeData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    // The base call comes first because it creates m_kitData and fills in pivot and axis. The kind
    // it sets is then replaced.
    CHingeData::Build(bodyA, bodyB);
    NPlatform::SJointDescription& joint = m_kitData->joint;
    joint.kind = NPlatform::EJointKind::LimitedHinge;
    // Limits are given in degrees and the joint takes radians: 90 becomes about 1.571.
    joint.minAngle = ToRadians(m_minAngularLimit);
    joint.maxAngle = ToRadians(m_maxAngularLimit);
    joint.maxFrictionTorque = m_maxFrictionTorque;
    joint.tau = m_angularLimitTauFactor;
}

CStiffSpringData::~CStiffSpringData() = default;

void CStiffSpringData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    SetOwner("CStiffSpringData", 0);
    CExtrudableObject::SetProperties(description);
    description.GetFloat(DataKey("min_length"), m_minLength);
    description.GetFloat(DataKey("max_length"), m_maxLength);
    description.GetFloat(DataKey("reel_speed"), m_reelSpeed);
    CSendEvent::LoadAndSubscribe(m_reelInEvents, DataKey("reel_in_event"), this, "", description);
    CSendEvent::LoadAndSubscribe(m_reelOutEvents, DataKey("reel_out_event"), this, "", description);
    CMatrix4f local;
    description.GetMatrix(DataKey("world"), local);
    CMatrix4f pivot2;
    description.GetMatrix(DataKey("pivot2"), pivot2);
    m_pivot1 = CVector3f::TransformCoord(local.GetTranslation(), world);
    // The second pivot is given relative to the first one's matrix, not to the constraint. With an
    // unrotated local matrix at (0, 2, 0) and pivot2 at (0, -1, 0), it lies at (0, 1, 0) before
    // the constraint's matrix is applied.
    m_pivot2 = CVector3f::TransformCoord((pivot2 * local).GetTranslation(), world);
}

void CStiffSpringData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    (void)bodyA;
    (void)bodyB;
    m_kitData = std::make_unique<SConstraintKitData>();
    m_kitData->joint.kind = NPlatform::EJointKind::StiffSpring;
    m_kitData->joint.pivotA = ToKit(m_pivot1);
    m_kitData->joint.pivotB = ToKit(m_pivot2);
}

// Goes from the pivots fixed in each body to where they are now, so the result follows the bodies,
// unlike m_pivot1 and m_pivot2, which keep their loaded places. Returns false and leaves both
// outputs alone until a joint has been handed over.
bool CStiffSpringData::GetWorldPivots(CVector3f& a, CVector3f& b) const
{
    if (!m_instance)
        return false;
    a = FromKit(NPlatform::FromBodySpace(*m_instance->GetBodyA(), m_instance->GetLocalPivotA()));
    b = FromKit(NPlatform::FromBodySpace(*m_instance->GetBodyB(), m_instance->GetLocalPivotB()));
    return true;
}

bool CStiffSpringData::Update(float dt)
{
    (void)dt;
    CVector3f a, b;
    if (!IsInUse() || !GetWorldPivots(a, b))
        return false;
    // The segment is set before the extrusion is updated, so the tube spans the pivots as they are
    // in this update.
    SetSegment(a, b);
    CExtrudableObject::Update();
    return true;
}

// Gives the signed reel amount: negative for in, positive for out, 1 in size when the event has no
// payload. Reeling in with payload 2 gives -2. A channel in both lists counts as in. Callers take
// 0 as nothing to do, whether the channel is a foreign one or the payload is zero.
float CStiffSpringData::ReelAmount(CEventChannel* channel, void* data) const
{
    const bool in = m_reelInEvents.Contains(channel);
    if (!in && !m_reelOutEvents.Contains(channel))
        return 0.0f;
    const float* payload = GetWorldEventData<float>(data);
    const float amount = payload ? *payload : 1.0f;
    return in ? -amount : amount;
}

void CStiffSpringData::WakeBodies() const
{
    m_instance->GetBodyA()->Activate();
    m_instance->GetBodyB()->Activate();
}

void CStiffSpringData::HandleEvent(CEventChannel* channel, void* data)
{
    if (!m_kitData || !m_instance)
        return;
    const float amount = ReelAmount(channel, data);
    if (amount == 0.0f)
        return;
    // The step is per event and does not depend on time. At length 5, speed 0.5 and amount -2 the
    // new length is 4.
    const float length = m_instance->GetSpringLength() + m_reelSpeed * amount;
    // std::clamp needs its lower bound not to exceed the upper one. The inner max sees to that: a
    // minimum of 2 with a maximum of 1 pins the length at 2.
    m_instance->SetSpringLength(std::clamp(length, m_minLength, std::max(m_minLength, m_maxLength)));
    // A sleeping body would not respond to the new length.
    WakeBodies();
}

void CLimitedAxisData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    // The axis below is worked out in body space, while the pivots in the description stay in
    // physics coordinates.
    const NPlatform::SPhysicsVector a = NPlatform::ToBodySpace(bodyA, ToKit(m_pivot1));
    const NPlatform::SPhysicsVector b = NPlatform::ToBodySpace(bodyB, ToKit(m_pivot2));
    m_kitData = std::make_unique<SConstraintKitData>();
    NPlatform::SJointDescription& joint = m_kitData->joint;
    joint.kind = NPlatform::EJointKind::LinearLimit;
    joint.pivotA = ToKit(m_pivot1);
    joint.pivotB = ToKit(m_pivot2);
    // The axis is the line between the two body-space pivots. Coinciding
    // pivots give no axis: the joint is refused rather than fed a NaN.
    const CVector3f axis = CVector3f(a.x - b.x, a.y - b.y, a.z - b.z);
    if (axis.LengthSquared() <= 0.0f)
    {
        DebugPrintf("CLimitedAxisData: the two pivots coincide; no joint is made\n");
        // Null kit data is how Build reports failure, and CreateConstraint stops on it.
        m_kitData.reset();
        return;
    }
    joint.axis = KitDirection(axis.Normalized());
    // The platform's limit measures B from A along the axis: the negated
    // lengths, since the axis points from B to A.
    joint.minOffset = -m_maxLength;
    // Negating swaps the ends: lengths from 1 to 3 become offsets from -3 to -1, so the lower
    // offset comes from the longer length.
    joint.maxOffset = -m_minLength;
    m_axisParameter = 0;
    m_limitParameter = 1;
}

// Uses the same negated and swapped lengths as Build; the two must stay in step. The caller has to
// make sure m_instance is set.
void CLimitedAxisData::ApplyLimit() const { m_instance->SetLinearLimit(-m_maxLength, -m_minLength); }

bool CLimitedAxisData::Update(float dt)
{
    (void)dt;
    CVector3f a, b;
    if (!GetWorldPivots(a, b))
        return false;
    const CVector3f difference = a - b;
    // The line between the pivots turns as the bodies move, so the axis is set again at each
    // update, pointing from B to A as in Build. At a distance of 0.001 or less the direction is
    // unreliable and the previous axis stays.
    if (difference.Length() > 0.001f)
        m_instance->SetLinearAxis(KitDirection(difference.Normalized()));
    // Only the tube depends on being in use; the axis above is kept up to date either way.
    if (IsInUse())
    {
        SetSegment(a, b);
        CExtrudableObject::Update();
    }
    return true;
}

void CLimitedAxisData::HandleEvent(CEventChannel* channel, void* data)
{
    if (!m_kitData || !m_instance)
        return;
    const float amount = ReelAmount(channel, data);
    if (amount == 0.0f)
        return;
    // Reeling moves only the upper limit and never takes it below the lower one. With limits 1 and
    // 3, speed 1 and amount -5, the sum is -2 and the limit becomes 1, which leaves a fixed
    // length. Reeling out has no upper bound here.
    m_maxLength = std::max(m_maxLength + m_reelSpeed * amount, m_minLength);
    ApplyLimit();
    WakeBodies();
}

void CBreakableDecoratorData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    description.GetFloat(DataKey("BreakThreshold"), m_breakThreshold);
    if (const CPropertyContainer* child = FirstChildOf(description))
        m_inner = CConstraintData::Create(*child, world);
    CSendEvent::Load(m_onBreakEvents, DataKey("OnBreak"), "", description);
}

void CBreakableDecoratorData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    // Without an inner constraint, or when the inner one refuses, m_kitData stays unset and the
    // refusal reaches CreateConstraint.
    if (!m_inner)
        return;
    m_inner->Build(bodyA, bodyB);
    if (!m_inner->GetKitData())
        return;
    // The whole inner kit data is copied, so marks set by a nested decorator survive: around a
    // damper, the copy keeps its malleable flag and strength as well.
    m_kitData = std::make_unique<SConstraintKitData>(*m_inner->GetKitData());
    m_kitData->breakable = true;
    m_kitData->breakThreshold = m_breakThreshold;
}

bool CBreakableDecoratorData::Update(float dt)
{
    (void)dt;
    if (m_broken || !m_instance)
        return false;
    if (!m_instance->IsBroken())
        return true;
    // The flag is set before the events go out, and the test at the top then ends later updates,
    // so a break is announced once.
    m_broken = true;
    m_onBreakEvents.Send();
    return false;
}

void CBreakableDecoratorData::DebugRender()
{
    if (m_inner)
        m_inner->DebugRender();
}

void CBreakableDecoratorData::SetConstraintInstance(NPlatform::CPhysicsJoint* instance)
{
    CConstraintData::SetConstraintInstance(instance);
    // The inner constraint makes no joint of its own. It must get the outer one, or its m_instance
    // would stay null and its drawing or updating would have nothing to work on.
    if (m_inner)
        m_inner->SetConstraintInstance(instance);
}

void CDamperDecoratorData::Load(const CPropertyContainer& description, const CMatrix4f& world)
{
    description.GetFloat(DataKey("Strength"), m_strength);
    if (const CPropertyContainer* child = FirstChildOf(description))
        m_inner = CConstraintData::Create(*child, world);
}

void CDamperDecoratorData::Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB)
{
    if (!m_inner)
        return;
    m_inner->Build(bodyA, bodyB);
    if (!m_inner->GetKitData())
        return;
    // As the inner data is copied and not changed, only the outermost kit data, the one the joint
    // is made from, carries every mark.
    m_kitData = std::make_unique<SConstraintKitData>(*m_inner->GetKitData());
    m_kitData->malleable = true;
    m_kitData->strength = m_strength;
}

// The damper has nothing to do per frame itself, but an inner spring, axis or breakable does, so
// the call and its result are passed through.
bool CDamperDecoratorData::Update(float dt) { return m_inner ? m_inner->Update(dt) : false; }

void CDamperDecoratorData::DebugRender()
{
    if (m_inner)
        m_inner->DebugRender();
}

void CDamperDecoratorData::SetConstraintInstance(NPlatform::CPhysicsJoint* instance)
{
    CConstraintData::SetConstraintInstance(instance);
    if (m_inner)
        m_inner->SetConstraintInstance(instance);
}
