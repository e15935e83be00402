/*
 * Runs a ragdoll's bodies and joints in the physics world and carries motion between them and an
 * animated pose. The main thread maps the pose onto the ragdoll's skeleton and stores it with the
 * owner's transform; PreSimulate, on the stepping thread, drives the bodies by velocities or the
 * joints by motors towards it, and ReadPhysicsPose later writes the bodies back into the pose.
 * m_poseLock guards what is handed over, such as the target pose, the parameters and the joint
 * list. One index names the same body in m_bodies, m_buoyancy, m_organIds and the setup's
 * description.
 */
#include "Game/Animation/RagdollInstance.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/Constraints/RagdollSetup.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Ragdoll.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Animation/Skeleton.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace NAnimationSystem
{
namespace NRagdollInstanceDetail
{
using NPlatform::SAnimQuat;
using NPlatform::SAnimVec3;
using NPlatform::SQsTransform;

// The buoyancy element's volume factor: 3 / (4 pi) of the scaled mass.
constexpr float kBuoyancyFactor = 0.2387324f;
constexpr float kRagdollGravity = 9.81f;
// Per second: the share of a floating body's velocity water takes away.
constexpr float kWaterDragRate = 2.0f;

CVector3f ToVector(const SAnimVec3& v) { return {v.x, v.y, v.z}; }
SAnimVec3 ToAnimVector(const CVector3f& v) { return {v.x, v.y, v.z}; }

// The scale is left out: a rigid body takes only a rotation and a position.
CMatrix4f ToMatrix(const SQsTransform& t)
{
    CMatrix4f out;
    out.FromQuaternionPosition(CQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                               ToVector(t.translation));
    return out;
}

// Model-space transforms of a skeleton's reference pose; parents come first.
std::vector<SQsTransform> ReferenceModelPose(const NPlatform::SAnimSkeleton& skeleton)
{
    std::vector<SQsTransform> model(skeleton.GetBoneCount());
    for (size_t bone = 0; bone < model.size(); ++bone)
    {
        // One pass is enough because a parent's model transform is ready before its child needs
        // it. A bone with no parent, or with one that does not come earlier, is treated as a root.
        const int16_t parent = skeleton.parents[bone];
        model[bone] = parent >= 0 && size_t(parent) < bone
                          ? NPlatform::Multiply(model[size_t(parent)], skeleton.referencePose[bone])
                          : skeleton.referencePose[bone];
    }
    return model;
}

std::shared_ptr<NPlatform::CPhysicsShape> MakeShape(const NPlatform::SRagdollBody& body)
{
    const SAnimVec3& h = body.halfExtents;
    switch (body.shape)
    {
    case NPlatform::SRagdollBody::SHAPE_SPHERE:
        return NPlatform::CPhysicsShape::CreateSphere(h.x);
    case NPlatform::SRagdollBody::SHAPE_CAPSULE:
        return NPlatform::CPhysicsShape::CreateCapsule({0.0f, -h.y, 0.0f}, {0.0f, h.y, 0.0f}, h.x);
    default:
        return NPlatform::CPhysicsShape::CreateBox({h.x, h.y, h.z});
    }
}

NPlatform::SPhysicsTransform ToPhysics(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform out;
    // Flattened row by row: the element in row 3, column 1 lands at index 13.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.m[row * 4 + column] = m.m[row][column];
    return out;
}

// The velocities that carry a transform onto another within dt.
void VelocitiesTowards(const SQsTransform& from, const SQsTransform& to, float dt, CVector3f& linear,
                       CVector3f& angular)
{
    // Divides by dt, which must be above zero; PreSimulate turns other steps away before the drive
    // gets here.
    linear = (ToVector(to.translation) - ToVector(from.translation)) / dt;
    SAnimQuat turn = NPlatform::Multiply(to.rotation, NPlatform::Conjugate(from.rotation));
    // A quaternion and its negative are the same turn. Making w positive picks the shorter way
    // round, so 350 degrees becomes 10 degrees the other way.
    if (turn.w < 0.0f)
        turn = {-turn.x, -turn.y, -turn.z, -turn.w};
    const float sine = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
    // With hardly any turn the axis has no usable length, and dividing by it below would blow up.
    if (sine < 1e-6f)
    {
        angular = {};
        return;
    }
    // The vector part's length is the sine of half the angle. A quarter turn has sine and w of
    // 0.7071, giving 1.5708 radians; over a step of 1/60 s that asks for about 94 radians per
    // second.
    const float angle = 2.0f * std::atan2(sine, turn.w);
    angular = CVector3f(turn.x, turn.y, turn.z) * (angle / (sine * dt));
}

// Where the segment a..b (the shape's frame) first enters a box, sphere or
// capsule of the description: the fraction along it and the surface normal.
bool SlabHit(float a, float d, float half, float& enter, float& leave, int axis, int& enterAxis, float& sign)
{
    // Parallel to the slab there is no crossing to compute: the segment misses unless it runs
    // inside, and then this axis narrows nothing.
    if (std::fabs(d) < 1e-9f)
        return a >= -half && a <= half;
    // Fractions at which the two faces are crossed. From -2 over a length of 4 with a half size of
    // 1 they are 0.25 and 0.75.
    float t0 = (-half - a) / d, t1 = (half - a) / d;
    float s = -1.0f;
    // Moving down the axis meets the positive face first, so the fractions change places and the
    // normal points up the axis.
    if (t0 > t1)
        std::swap(t0, t1), s = 1.0f;
    // The box is entered only when the last of its slabs is, so the largest entry fraction wins
    // and names the face. A segment that starts inside a slab does not get past the initial 0
    // here.
    if (t0 > enter)
        enter = t0, enterAxis = axis, sign = s;
    leave = std::min(leave, t1);
    return enter <= leave;
}

// Solves the quadratic for the nearer crossing. From (-2, 0, 0) along (4, 0, 0) against a unit
// sphere at the origin, qa is 16, qb is -16 and qc is 3, so t is (16 - 8) / 32 = 0.25. A start
// inside the sphere gives a negative t and counts as a miss.
bool SphereHit(const CVector3f& a, const CVector3f& d, const CVector3f& centre, float radius, float& t)
{
    const CVector3f m = a - centre;
    const float qa = d.LengthSquared();
    const float qb = 2.0f * CVector3f::Dot(m, d);
    const float qc = m.LengthSquared() - radius * radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    // A segment without length has qa 0 and has to be refused before the division.
    if (qa <= 0.0f || disc < 0.0f)
        return false;
    t = (-qb - std::sqrt(disc)) / (2.0f * qa);
    return t >= 0.0f && t <= 1.0f;
}

bool SegmentHitsBody(const NPlatform::SRagdollBody& body, const CVector3f& a, const CVector3f& b, float& fraction,
                     CVector3f& normal)
{
    const CVector3f d = b - a;
    const SAnimVec3& h = body.halfExtents;
    if (body.shape == NPlatform::SRagdollBody::SHAPE_SPHERE)
    {
        if (!SphereHit(a, d, CVector3f(), h.x, fraction))
            return false;
        // The sphere sits at the frame's origin, so the hit point itself gives the normal's
        // direction.
        normal = a + d * fraction;
        normal.Normalize();
        return true;
    }
    if (body.shape == NPlatform::SRagdollBody::SHAPE_CAPSULE)
    {
        bool found = false;
        // Valid fractions end at 1, so 2 lets the first hit of either end or the side win; after
        // that only a nearer one replaces it.
        float best = 2.0f, t = 0.0f;
        for (const float end : {-h.y, h.y})
            if (SphereHit(a, d, CVector3f(0.0f, end, 0.0f), h.x, t) && t < best)
                best = t, found = true;
        // The side: a circle in x-z, within the core's height.
        const float qa = d.x * d.x + d.z * d.z;
        const float qb = 2.0f * (a.x * d.x + a.z * d.z);
        const float qc = a.x * a.x + a.z * a.z - h.x * h.x;
        const float disc = qb * qb - 4.0f * qa * qc;
        // A segment along the capsule's axis has qa 0 and can meet only the end spheres.
        if (qa > 0.0f && disc >= 0.0f)
        {
            t = (-qb - std::sqrt(disc)) / (2.0f * qa);
            const float y = a.y + d.y * t;
            if (t >= 0.0f && t <= 1.0f && y >= -h.y && y <= h.y && t < best)
                best = t, found = true;
        }
        if (!found)
            return false;
        fraction = best;
        const CVector3f p = a + d * best;
        // Subtracts the nearest point of the core. On the side that leaves a horizontal normal, on
        // a cap one pointing away from that end's centre.
        normal = p - CVector3f(0.0f, std::clamp(p.y, -h.y, h.y), 0.0f);
        normal.Normalize();
        return true;
    }
    float enter = 0.0f, leave = 1.0f, sign = -1.0f;
    int axis = -1;
    // The three calls narrow one shared range from enter to leave, and an empty range is a miss. A
    // start inside the box sets no axis and counts as a miss too.
    if (!SlabHit(a.x, d.x, h.x, enter, leave, 0, axis, sign) || !SlabHit(a.y, d.y, h.y, enter, leave, 1, axis, sign) ||
        !SlabHit(a.z, d.z, h.z, enter, leave, 2, axis, sign) || axis < 0)
        return false;
    fraction = enter;
    normal = CVector3f(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
    return true;
}

// Shortens a vector without turning it: (3, 0, 4) with a limit of 2.5 becomes (1.5, 0, 2). The
// test for a length above zero keeps the division valid.
CVector3f Clamped(const CVector3f& v, float limit)
{
    const float length = v.Length();
    return length > limit && length > 0.0f ? v * (limit / length) : v;
}
} // namespace NRagdollInstanceDetail

using namespace NRagdollInstanceDetail;

CRagdollInstanceImpl::CRagdollInstanceImpl(std::shared_ptr<IRagdoll> ragdoll, CPhysicsSystem& physics)
    : m_ragdoll(std::move(ragdoll)), m_physics(physics)
{
    // The ragdoll must have been loaded, since Setup dereferences its setup without a check.
    const SRagdollSetup& setup = Setup();
    m_ragdollReference = ReferenceModelPose(*setup.ragdollSkeleton);
    // Without an animation skeleton this stays empty, and the mapping loops then find no bone they
    // can pair through a bone map.
    if (setup.animationSkeleton)
        m_animationReference = ReferenceModelPose(*setup.animationSkeleton);
    m_targetPose = m_ragdollReference;
    m_buoyancy.assign(setup.ragdoll.bodies.size(), 0.0f);
    for (size_t i = 0; i < setup.ragdoll.bodies.size(); ++i)
    {
        const NPlatform::SRagdollBody& description = setup.ragdoll.bodies[i];
        // A body has its own offset within its bone, so its place is the bone's model transform
        // times that offset.
        const SQsTransform place =
            NPlatform::Multiply(m_ragdollReference[size_t(description.bone)], BodyLocal(i));
        auto body = NPlatform::CPhysicsBody::Create(MakeShape(description), description.mass,
                                                    ToPhysics(ToMatrix(place)), NPlatform::EMotionType::Dynamic);
        auto wrapper = MakePfxInstance<CPfxRigidBody>(m_physics, std::move(body), nullptr, false);
        wrapper->GetRigidBody()->SetFilterWord(description.collisionFilter);
        m_bodies.push_back(std::move(wrapper));
    }
    // Registered last, once the bodies and poses exist, because the pre-step works on them from
    // the stepping thread.
    m_physics.AddPreSimulationCallback(this);
    m_registered = true;
}

CRagdollInstanceImpl::~CRagdollInstanceImpl()
{
    // Unregistering comes first, so that the pre-step is not called for a ragdoll already being
    // taken apart.
    if (m_registered)
        m_physics.RemovePreSimulationCallback(this);
    RemoveFromWorld();
}

// The setup belongs to the shared IRagdoll. Loading that object again while an instance uses it
// would replace the setup under the instance's bodies and joints.
const SRagdollSetup& CRagdollInstanceImpl::Setup() const { return *m_ragdoll->GetSetup(); }

// Multiplying a bone's transform by this gives the body's; multiplying a body's by its inverse
// gives the bone's, as ReadPhysicsPose does.
SQsTransform CRagdollInstanceImpl::BodyLocal(size_t body) const
{
    const NPlatform::SRagdollBody& description = Setup().ragdoll.bodies[body];
    SQsTransform local;
    local.translation = description.localTranslation;
    local.rotation = description.localRotation;
    return local;
}

void CRagdollInstanceImpl::Init(void* owner, int32_t collisionGroup, uint32_t typeKey)
{
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        m_targetPose = m_ragdollReference;
    }
    m_typeKey = typeKey;
    // The group is set before the parameters: ApplyParameters may rebuild the filters, which carry
    // the group.
    SetCollisionGroup(owner, static_cast<uint32_t>(collisionGroup));
    ApplyParameters(SRagdollParameters());
}

bool CRagdollInstanceImpl::GetBoneLinearVelocity(size_t bone, CVector3f& velocity) const
{
    // The index is one of the ragdoll's skeleton, not the animation's. Without a body for it the
    // velocity is left as it was.
    const std::shared_ptr<CPfxRigidBody> body = GetRigidBodyForBone(static_cast<int32_t>(bone));
    if (!body)
        return false;
    // The flag picks the kind of motion: false reads the linear velocity, true the angular one.
    body->GetMotionVector(velocity, false);
    return true;
}

float CRagdollInstanceImpl::GetMass() const
{
    float mass = 0.0f;
    for (const auto& body : m_bodies)
        mass += body->GetMass();
    return mass;
}

void CRagdollInstanceImpl::ApplyImpulseAtBone(int animationBone, const CVector3f& impulse)
{
    // The impulse names an animation bone, so it is first translated to the ragdoll's skeleton;
    // where no body is found it has no effect.
    if (const std::shared_ptr<CPfxRigidBody> body = GetRigidBodyForBone(MapAnimationBone(animationBone)))
        ::ApplyLinearImpulse(*body, impulse);
}

void CRagdollInstanceImpl::ApplyImpulse(const CVector3f& impulse) { ApplyImpulseAtBone(2, impulse); }

void CRagdollInstanceImpl::SetCollisionGroup(void* owner, uint32_t group)
{
    m_owner = owner;
    m_systemGroup = group;
    // A static_cast from void does not adjust the pointer, so the caller must pass one that was an
    // IPfxGameObject pointer before it became void.
    for (const auto& body : m_bodies)
        body->SetOwner(static_cast<IPfxGameObject*>(owner));
    ReapplyFilters();
}

void CRagdollInstanceImpl::SetCollisionLayer(int32_t layer)
{
    // Moving the owner's layer keeps the ragdoll in the owner's group.
    (void)layer;
    ReapplyFilters();
}

// Filters change under the world's lock: the main thread does it at once
// rather than the pre-step, which runs inside the locked step.
void CRagdollInstanceImpl::ReapplyFilters()
{
    m_filterDirty = false;
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        const bool keyframed =
            std::find(m_keyframedBones.begin(), m_keyframedBones.end(), Setup().ragdoll.bodies[i].bone) !=
            m_keyframedBones.end();
        // The group fills the upper 16 bits and the layer the lower ones: group 5 contributes
        // 0x50000. Group bits above the 16th are shifted out.
        m_bodies[i]->GetRigidBody()->SetFilterWord((m_systemGroup << 16) |
                                                   (keyframed ? kKeyframedLayer : kBodyLayer));
    }
}

void CRagdollInstanceImpl::BuildJoints()
{
    // Joints take their pivots from the bodies' placement at creation: the
    // reference pose, from which the bodies move on to the driven pose.
    SQsTransform owner;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        owner = m_ownerTransform;
    }
    PlaceBodies(m_ragdollReference, owner);
    // The bodies were placed with the world transform, but the joints below are described in the
    // physics world's own coordinates, so the origin is taken off first.
    const SQsTransform physicsOwner = OwnerInPhysics(owner);
    std::vector<SJointInWorld> made;
    for (const NPlatform::SRagdollConstraint& constraint : Setup().ragdoll.constraints)
    {
        NPlatform::SJointDescription description;
        // The pivot is given in the ragdoll's model space. Wrapping it as a transform with no turn
        // and unit scale lets the owner's transform move it like a bone.
        const SAnimVec3 pivot =
            NPlatform::Multiply(physicsOwner, SQsTransform{constraint.pivot, {}, {1.0f, 1.0f, 1.0f}}).translation;
        description.pivotA = {pivot.x, pivot.y, pivot.z};
        const SAnimVec3 axis = NPlatform::Rotate(physicsOwner.rotation, constraint.axis);
        description.axis = {axis.x, axis.y, axis.z};
        if (constraint.type == NPlatform::SRagdollConstraint::kTypeLimitedHinge)
        {
            description.kind = NPlatform::EJointKind::LimitedHinge;
            description.minAngle = constraint.minAngle;
            description.maxAngle = constraint.maxAngle;
            description.maxFrictionTorque = constraint.motorMaxForce;
        }
        else
        {
            // The ragdoll joint: B swings within its cone about the twist
            // axis and turns about it within the twist range.
            description.kind = NPlatform::EJointKind::ConeTwist;
            description.minAngle = constraint.minAngle;
            description.maxAngle = constraint.maxAngle;
            description.coneAngle = constraint.coneAngle;
        }
        std::shared_ptr<NPlatform::CPhysicsJoint> joint =
            NPlatform::CPhysicsJoint::Create(m_bodies[size_t(constraint.bodyA)]->GetRigidBody(),
                                             m_bodies[size_t(constraint.bodyB)]->GetRigidBody(), description);
        // A joint that cannot be created is left out, so the list can be shorter than the
        // constraints and a position in it is no constraint index.
        if (!joint)
            continue;
        joint->SetPriority(NPlatform::CPhysicsJoint::PRIORITY_TOI);
        // Each entry therefore keeps its constraint's index, taken from the address within the
        // array. That works only because the loop variable is a reference; a copy would have an
        // unrelated address.
        if (m_physics.AddConstraint(joint))
            made.push_back({std::move(joint), size_t(&constraint - Setup().ragdoll.constraints.data())});
    }
    // The pre-step reads the list on the stepping thread.
    std::lock_guard<std::mutex> lock(m_poseLock);
    // The finished list is published in one go, so the pre-step does not meet a half-built one.
    m_jointsInWorld = std::move(made);
}

void CRagdollInstanceImpl::TakeJointsOut()
{
    std::vector<SJointInWorld> joints;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        // The list is emptied under the lock, but the joints are removed after it is released. The
        // pre-step takes this lock inside the locked step, so holding it while removal waits for
        // that step could leave both threads stuck.
        joints.swap(m_jointsInWorld);
    }
    for (const SJointInWorld& entry : joints)
        m_physics.RemoveConstraint(entry.joint);
}

size_t CRagdollInstanceImpl::GetJointCount() const
{
    std::lock_guard<std::mutex> lock(m_poseLock);
    return m_jointsInWorld.size();
}

std::shared_ptr<NPlatform::CPhysicsJoint> CRagdollInstanceImpl::GetJointOfConstraint(size_t constraint) const
{
    std::lock_guard<std::mutex> lock(m_poseLock);
    // Searched by the stored index because the list may have gaps. Null means the constraint has
    // no joint in the world at present.
    for (const SJointInWorld& entry : m_jointsInWorld)
        if (entry.constraint == constraint)
            return entry.joint;
    return nullptr;
}

SQsTransform CRagdollInstanceImpl::OwnerInPhysics(const SQsTransform& owner) const
{
    SQsTransform shifted = owner;
    const CVector3f origin = m_physics.GetOrigin();
    // Only the position shifts: an owner at x 1005 with the origin at 1000 sits at 5 in the
    // physics world.
    shifted.translation = ToAnimVector(ToVector(owner.translation) - origin);
    return shifted;
}

void CRagdollInstanceImpl::AddToWorld()
{
    if (IsInWorld())
        return;
    // Clears away a partly present ragdoll so that the bodies are added together. It also ends the
    // driving, which starts again only with SetPose.
    RemoveFromWorld();
    for (const auto& body : m_bodies)
        body->AddToWorld();
    m_addPending = true;
    // Comes after the bodies are added. It moves them to the reference pose, so a caller that
    // wants another pose sets it after AddToWorld.
    if (!m_constraintsDisabled)
        BuildJoints();
}

void CRagdollInstanceImpl::RemoveFromWorld()
{
    // Joints go before the bodies they tie together.
    TakeJointsOut();
    for (const auto& body : m_bodies)
        if (body->IsInWorld())
            body->RemoveFromWorld();
    m_addPending = false;
    m_active = false;
}

bool CRagdollInstanceImpl::IsInWorld() const
{
    // Without this an instance with no bodies would pass the loop and count as being in the world.
    if (m_bodies.empty())
        return false;
    for (const auto& body : m_bodies)
        if (!body->IsInWorld())
            // Bodies queued while the world steps count as in it.
            return m_addPending && m_physics.IsDeferring();
    return true;
}

void CRagdollInstanceImpl::MapPose(IPoseProducer& pose, std::vector<SQsTransform>& out) const
{
    const SRagdollSetup& setup = Setup();
    const NPlatform::SAnimSkeleton& ragdollSkeleton = *setup.ragdollSkeleton;
    // Starting from the reference pose gives a root that the animation does not reach a sensible
    // place.
    out = m_ragdollReference;
    std::vector<bool> mapped(out.size(), false);
    if (setup.animationToRagdoll)
    {
        const std::vector<int16_t>& map = setup.animationToRagdoll->boneMap;
        for (size_t bone = 0; bone < map.size() && bone < m_animationReference.size(); ++bone)
        {
            const int16_t target = map[bone];
            if (target < 0 || size_t(target) >= out.size())
                continue;
            // The ragdoll bone as seen from its animation bone in the reference pose, kept rigid
            // while the animation moves. If the two stand at heights 1 and 1.2 there, an unturned
            // animation bone at height 3 puts the ragdoll bone at 3.2.
            const SQsTransform offset =
                NPlatform::Multiply(NPlatform::Inverse(m_animationReference[bone]), m_ragdollReference[size_t(target)]);
            out[size_t(target)] = NPlatform::Multiply(pose.GetBoneModelTransform(bone), offset);
            // When two animation bones share a target, the later one decides its place.
            mapped[size_t(target)] = true;
        }
    }
    else
    {
        // One skeleton for both: the bones are the ragdoll's.
        for (size_t bone = 0; bone < out.size(); ++bone)
        {
            out[bone] = pose.GetBoneModelTransform(bone);
            mapped[bone] = true;
        }
    }
    // Bones the animation does not reach keep their place under their parent.
    for (size_t bone = 0; bone < out.size(); ++bone)
    {
        // Parents come earlier in the pass, so a chain of unreached bones resolves link by link
        // from the last mapped one.
        const int16_t parent = ragdollSkeleton.parents[bone];
        if (!mapped[bone] && parent >= 0 && size_t(parent) < bone)
            out[bone] = NPlatform::Multiply(out[size_t(parent)], ragdollSkeleton.referencePose[bone]);
        // Bodies have no scale, and resetting it here also keeps it from stretching the children
        // placed later.
        out[bone].scale = {1.0f, 1.0f, 1.0f};
    }
}

void CRagdollInstanceImpl::PlaceBodies(const std::vector<SQsTransform>& model, const SQsTransform& owner)
{
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        const size_t bone = size_t(Setup().ragdoll.bodies[i].bone);
        // From body to bone to model to world. DriveBodies builds its goals by the same chain; if
        // the two differed, the drive would pull a correctly placed body away.
        const SQsTransform world = NPlatform::Multiply(owner, NPlatform::Multiply(model[bone], BodyLocal(i)));
        m_bodies[i]->SetTransform(ToMatrix(world));
    }
}

// Makes a fresh start: the bodies lose the velocities they had, are woken, and are driven from the
// next step on. Without a pose the reference pose becomes the target, but the bodies stay where
// they are.
void CRagdollInstanceImpl::SetPose(const CMatrix4f& ownerTransform, IPoseProducer* pose)
{
    // 1.
    const SQsTransform owner = MatrixToQsTransform(ownerTransform);
    std::vector<SQsTransform> model = m_ragdollReference;
    // 2.
    if (pose)
        MapPose(*pose, model);
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        m_ownerTransform = owner;
        m_targetPose = model;
    }
    if (pose)
        PlaceBodies(model, owner);
    // 3.
    for (const auto& body : m_bodies)
    {
        ::SetLinearVelocity(*body, CVector3f());
        ::SetAngularVelocity(*body, 0.0f, 0.0f, 0.0f);
        ::Activate(*body);
    }
    // 4.
    m_active = true;
}

void CRagdollInstanceImpl::ApplyParameters(const SRagdollParameters& parameters)
{
    // 1. - 3. The pre-step reads them on the stepping thread and gives the
    // motor its values there.
    std::unique_lock<std::mutex> lock(m_poseLock);
    m_parameters = parameters;
    // Written as a negated comparison so that NaN fails it as well as a negative force; infinity
    // is caught by the second test. Only the force is replaced, the set's other values stay.
    if (!(parameters.maxForce >= 0.0f) || !std::isfinite(parameters.maxForce))
    {
        DebugPrintf("CRagdollInstanceImpl: ragdoll parameter set \"%s\" has the motor force %g: the motors stay off\n",
                    parameters.name.c_str(), double(parameters.maxForce));
        m_parameters.maxForce = 0.0f;
    }
    m_controllerType = parameters.controllerType;
    // Released here because switching the constraints builds or removes joints, and both take this
    // same lock; a std::mutex must not be locked twice by one thread.
    lock.unlock();
    if (parameters.disableConstraints != m_constraintsDisabled)
        SetConstraintsDisabled(parameters.disableConstraints);
    // 4.
    std::vector<int32_t> listed;
    const NPlatform::SAnimSkeleton& skeleton = *Setup().ragdollSkeleton;
    // The first matching bone is taken for each part and a part without one is passed over. The
    // list is built outside the lock and then moved in, so the stepping thread waits only briefly.
    for (const std::string& part : parameters.keyframedParts)
        for (size_t bone = 0; bone < skeleton.GetBoneCount(); ++bone)
            if (CompareRagdollBoneNames(part, skeleton.boneNames[bone]) == 0)
            {
                listed.push_back(static_cast<int32_t>(bone));
                break;
            }
    lock.lock();
    m_keyframedBones = std::move(listed);
    lock.unlock();
    // 5.
    bool changed = false;
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        const bool keyframed = std::find(m_keyframedBones.begin(), m_keyframedBones.end(),
                                         Setup().ragdoll.bodies[i].bone) != m_keyframedBones.end();
        // Fixed overrides the rest with 0; otherwise a keyframed bone's body gets 2 and the others
        // 1.
        const int32_t wanted = m_fixed ? 0 : keyframed ? 2 : 1;
        if (GetMotionType(m_bodies[i].get()) != wanted)
        {
            m_bodies[i]->SetMotionType(wanted);
            changed = true;
        }
    }
    // The collision layer depends on whether a body is keyframed, so a changed motion type calls
    // for new filter words.
    if (changed)
        ReapplyFilters();
}

void CRagdollInstanceImpl::SetConstraintsDisabled(bool disabled)
{
    // The flag is stored even while the ragdoll is out of the world; AddToWorld reads it and
    // builds the joints then.
    m_constraintsDisabled = disabled;
    if (disabled)
        TakeJointsOut();
    else if (GetJointCount() == 0 && IsInWorld())
        BuildJoints();
}

void CRagdollInstanceImpl::SetTargetPose(const CMatrix4f& ownerTransform, IPoseProducer& pose)
{
    if (!m_active || !IsInWorld())
        return;
    std::vector<SQsTransform> model;
    // The mapping runs before the lock is taken, so a step in progress waits only for the store.
    MapPose(pose, model);
    std::lock_guard<std::mutex> lock(m_poseLock);
    m_ownerTransform = MatrixToQsTransform(ownerTransform);
    m_targetPose = std::move(model);
}

// Runs inside the physics step on the stepping thread. Water and velocity caps apply even to a
// limp ragdoll; motors and body drives need m_active and a set that maps the animation to physics.
void CRagdollInstanceImpl::PreSimulate(NPlatform::CPhysicsWorld& world, float stepTime)
{
    (void)world;
    // 1. - 2. A body that left the world ends the driving; the main thread
    // takes the rest out (world changes are not made inside the step).
    if (!(stepTime > 0.0f))
        return;
    for (const auto& body : m_bodies)
        if (!body->GetRigidBody()->IsInWorld())
            return;
    // Water lifts a limp ragdoll as well as a driven one; a limited one
    // keeps to its caps under both.
    ApplyWaterLift(stepTime);
    // Comes after the water so that the speed its impulses add is capped as well.
    ApplyVelocityLimits();
    if (!m_active)
    {
        // Motors left on would keep pulling a limp ragdoll towards its last target pose.
        DriveJoints(false);
        return;
    }
    // 3.
    SQsTransform owner;
    {
        // The shared values are copied in short locked blocks. DriveJoints and DriveBodies take
        // the same lock themselves, so holding it across those calls would block this thread for
        // good.
        std::lock_guard<std::mutex> lock(m_poseLock);
        owner = m_ownerTransform;
    }
    // 5.
    bool mapAnimation = false;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        mapAnimation = m_parameters.mapAnimationToPhysics;
    }
    int32_t controllerType = 0;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        controllerType = m_controllerType;
    }
    // Types 2 and 3 are the powered controllers; with the others the motors are switched off here.
    DriveJoints(mapAnimation && (controllerType == 2 || controllerType == 3));
    // Called for the powered controllers too, because keyframed bodies are moved there whatever
    // the type.
    if (mapAnimation)
        DriveBodies(stepTime, owner);
}

void CRagdollInstanceImpl::DriveJoints(bool powered)
{
    // Held for the whole call: the joint list, the target pose and the parameters must not change
    // while the motors are set from them.
    std::lock_guard<std::mutex> lock(m_poseLock);
    if (!powered)
    {
        for (const SJointInWorld& entry : m_jointsInWorld)
            entry.joint->EnableMotor(false);
        return;
    }
    // One motor for every joint: the set's values.
    NPlatform::SJointMotor motor;
    motor.tau = m_parameters.tau;
    motor.damping = m_parameters.damping;
    motor.proportionalRecoveryVelocity = m_parameters.proportionalRecoveryVelocity;
    motor.constantRecoveryVelocity = m_parameters.constantRecoveryVelocity;
    motor.maxForce = m_parameters.maxForce;
    const std::vector<NPlatform::SRagdollConstraint>& constraints = Setup().ragdoll.constraints;
    for (const SJointInWorld& entry : m_jointsInWorld)
    {
        // B's turn against A as the target pose has the two bodies.
        const NPlatform::SRagdollConstraint& constraint = constraints[entry.constraint];
        const size_t a = size_t(constraint.bodyA), b = size_t(constraint.bodyB);
        const SAnimQuat ra =
            NPlatform::Multiply(m_targetPose[size_t(Setup().ragdoll.bodies[a].bone)], BodyLocal(a)).rotation;
        const SAnimQuat rb =
            NPlatform::Multiply(m_targetPose[size_t(Setup().ragdoll.bodies[b].bone)], BodyLocal(b)).rotation;
        // Taking A's rotation off B's leaves B's turn in A's frame: with A at 30 degrees and B at
        // 75 about one axis it is 45. The owner's rotation would cancel out, so the model-space
        // target is enough.
        const SAnimQuat relative = NPlatform::Multiply(NPlatform::Conjugate(ra), rb);
        entry.joint->SetMotor(motor);
        entry.joint->SetMotorTarget({relative.x, relative.y, relative.z, relative.w});
        entry.joint->EnableMotor(true);
    }
}

void CRagdollInstanceImpl::ApplyWaterLift(float dt)
{
    const CPhysicsSystem::IPfxSea* sea = m_physics.GetSea();
    if (!sea)
        return;
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        // Bodies without buoyancy are passed over, which also keeps the radius below from being
        // zero where it divides.
        if (!(m_buoyancy[i] > 0.0f))
            continue;
        CPfxRigidBody& body = *m_bodies[i];
        if (!body.IsDynamic())
            continue;
        // The element is a ball of water whose radius cubed is the value:
        // it displaces (value / factor) litres, so under water it lifts
        // that many kilograms.
        const float lift = m_buoyancy[i] / kBuoyancyFactor * kRagdollGravity;
        // The value is in litres, hence the 0.001 to cubic metres. The 1.91 above gives a radius
        // of about 0.124 m, a ball of 8 litres.
        const float radius = std::cbrt(m_buoyancy[i] * 0.001f);
        CMatrix4f transform;
        body.GetTransform(transform, true);
        const CVector3f centre = transform.GetTranslation();
        const float depth = sea->GetWaterHeight(centre.x, centre.z) - centre.y;
        // The share under water grows evenly from 0 with the ball just above the surface, through
        // 0.5 with its centre on it, to 1 when it is just covered.
        const float submerged = std::clamp((depth + radius) / (2.0f * radius), 0.0f, 1.0f);
        if (!(submerged > 0.0f))
            continue;
        // Water drags the body's motion down, the deeper the harder.
        CVector3f velocity;
        body.GetMotionVector(velocity, false);
        // A force in proportion to mass, so heavy and light bodies slow alike: fully under water,
        // a step of 1/60 s takes 1/30 of the speed.
        const CVector3f drag = velocity * (-kWaterDragRate * body.GetMass() * submerged);
        ::ApplyLinearImpulse(body, (CVector3f(0.0f, lift * submerged, 0.0f) + drag) * dt);
    }
}

void CRagdollInstanceImpl::DriveBodies(float dt, const SQsTransform& owner)
{
    // Works on copies so that the lock is not held while the bodies are read and moved.
    std::vector<SQsTransform> target;
    SRagdollParameters p;
    std::vector<int32_t> keyframedBones;
    int32_t controllerType = 0;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        target = m_targetPose;
        p = m_parameters;
        keyframedBones = m_keyframedBones;
        controllerType = m_controllerType;
    }
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        CPfxRigidBody& body = *m_bodies[i];
        const int32_t bone = Setup().ragdoll.bodies[i].bone;
        const SQsTransform goal =
            NPlatform::Multiply(owner, NPlatform::Multiply(target[size_t(bone)], BodyLocal(i)));
        const bool keyframed =
            std::find(keyframedBones.begin(), keyframedBones.end(), bone) != keyframedBones.end();
        if (keyframed)
        {
            // A keyframed body goes for its goal directly, without the gains and caps used below.
            ApplyHardKeyframe(body, ToMatrix(goal), dt);
            continue;
        }
        // The powered controllers turn the joints instead.
        if (controllerType != 1)
            continue;
        CMatrix4f current;
        body.GetTransform(current, true);
        CVector3f linear, angular, velocity, spin;
        // These velocities would reach the goal within this one step; the parameters then decide
        // how much of them is used.
        VelocitiesTowards(MatrixToQsTransform(current), goal, dt, linear, angular);
        body.GetMotionVector(velocity, false);
        body.GetMotionVector(spin, true);
        // The keyframe-hierarchy drive: a share of the way each step, its
        // speed capped, blended into the body's own motion.
        const float gain = p.positionGain;
        // A body 0.1 m off at 1/60 s would need 6 m/s. The default gain 0.33 makes that 1.98 and
        // the default cap cuts it to 1.4.
        const CVector3f wantedLinear = Clamped(linear * gain, p.positionMaxLinearVelocity);
        const CVector3f wantedAngular = Clamped(angular * gain, p.positionMaxAngularVelocity);
        const float blend = std::clamp(p.velocityGain, 0.0f, 1.0f);
        // The share of the body's own velocity that survives the step: a damping of 0 keeps all of
        // it, 0.25 keeps three quarters.
        const float keep = std::clamp(1.0f - p.velocityDamping, 0.0f, 1.0f);
        // Moves from the kept velocity towards the wanted one by the blend. For a body at rest and
        // a wanted 1.4, the default 0.6 gives 0.84; a blend of 1 would forget the old motion
        // entirely.
        CVector3f newLinear = velocity * keep + (wantedLinear - velocity * keep) * blend;
        CVector3f newAngular = spin * keep + (wantedAngular - spin * keep) * blend;
        // Close to the goal the snap pulls the rest of the way.
        if (linear.Length() * dt < p.snapMaxLinearDistance)
            newLinear += Clamped(linear * p.snapGain, p.snapMaxLinearVelocity);
        // Speed times dt is the angle still to go. With the defaults, 0.06 radians left at 1/60 s
        // means 3.6 per second, so the snap adds 0.36, below its cap of 0.8.
        if (angular.Length() * dt < p.snapMaxAngularDistance)
            newAngular += Clamped(angular * p.snapGain, p.snapMaxAngularVelocity);
        ::SetLinearVelocity(body, newLinear);
        ::SetAngularVelocity(body, newAngular.x, newAngular.y, newAngular.z);
    }
}

void CRagdollInstanceImpl::MapOntoPose(IPoseProducer& pose) const
{
    if (!m_active || !IsInWorld())
        return;
    SQsTransform owner;
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        // The transform the drive itself works with, so the pose is read back in the same frame
        // the bodies were driven in.
        owner = m_ownerTransform;
    }
    ReadPhysicsPose(owner, pose);
}

void CRagdollInstanceImpl::ReadPhysicsPose(const CMatrix4f& ownerTransform, IPoseProducer& pose) const
{
    // For a caller with its own owner transform. Unlike MapOntoPose, this way checks neither that
    // the ragdoll is active nor that it is in the world.
    ReadPhysicsPose(MatrixToQsTransform(ownerTransform), pose);
}

void CRagdollInstanceImpl::ReadPhysicsPose(const SQsTransform& owner, IPoseProducer& pose) const
{
    if (!m_parameters.mapPhysicsToAnimation)
        return;
    const SRagdollSetup& setup = Setup();
    // Takes the bodies from the world back into the owner's model space, where the pose lives.
    const SQsTransform inverseOwner = NPlatform::Inverse(owner);
    std::vector<SQsTransform> model = m_ragdollReference;
    std::vector<bool> known(model.size(), false);
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        CMatrix4f world;
        m_bodies[i]->GetTransform(world, true);
        const size_t bone = size_t(setup.ragdoll.bodies[i].bone);
        // Undoes the chain of PlaceBodies: the owner's transform comes off on the left and the
        // body's offset within its bone on the right.
        model[bone] = NPlatform::Multiply(NPlatform::Multiply(inverseOwner, MatrixToQsTransform(world)),
                                          NPlatform::Inverse(BodyLocal(i)));
        known[bone] = true;
    }
    if (!setup.ragdollToAnimation)
        return;
    const std::vector<int16_t>& map = setup.ragdollToAnimation->boneMap;
    for (size_t bone = 0; bone < map.size(); ++bone)
    {
        const int16_t target = map[bone];
        // Bones without a body hold only their reference place in model, so writing them would
        // overwrite the animation with it.
        if (target < 0 || !known[bone] || size_t(target) >= m_animationReference.size())
            continue;
        // The counterpart of the offset in MapPose: the animation bone as seen from its ragdoll
        // bone in the reference pose.
        const SQsTransform offset =
            NPlatform::Multiply(NPlatform::Inverse(m_ragdollReference[bone]), m_animationReference[size_t(target)]);
        const SQsTransform placed = NPlatform::Multiply(model[bone], offset);
        // Read for its scale alone. The bodies carry none, so the animation's scale is handed back
        // unchanged.
        const SQsTransform current = pose.GetBoneModelTransform(size_t(target));
        pose.SetBoneModelTransform(size_t(target), ToVector(placed.translation),
                                   CQuaternion(placed.rotation.x, placed.rotation.y, placed.rotation.z,
                                               placed.rotation.w),
                                   ToVector(current.scale));
    }
}

void CRagdollInstanceImpl::UpdateModelPose(const CMatrix4f& ownerTransform, IPoseProducer& pose)
{
    // The target is taken before the pose is overwritten; the other way round, the physics result
    // would become its own target.
    SetTargetPose(ownerTransform, pose);
    ReadPhysicsPose(ownerTransform, pose);
}

void CRagdollInstanceImpl::TakeOverMotion(const IRagdollInstance& from)
{
    // Only another instance of this class exposes its setup; with a different implementation
    // nothing is taken over.
    const auto* other = dynamic_cast<const CRagdollInstanceImpl*>(&from);
    if (!other)
        return;
    const NPlatform::SAnimSkeleton& mine = *Setup().ragdollSkeleton;
    const NPlatform::SAnimSkeleton& theirs = *other->Setup().ragdollSkeleton;
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        const std::string& name = mine.boneNames[size_t(Setup().ragdoll.bodies[i].bone)];
        // Bones are paired by exact name, so the two skeletons may order them differently. A body
        // without a counterpart keeps its own velocity.
        const auto found = std::find(theirs.boneNames.begin(), theirs.boneNames.end(), name);
        if (found == theirs.boneNames.end())
            continue;
        const auto body = other->GetRigidBodyForBone(static_cast<int32_t>(found - theirs.boneNames.begin()));
        if (!body)
            continue;
        CVector3f linear, angular;
        body->GetMotionVector(linear, false);
        body->GetMotionVector(angular, true);
        ::SetLinearVelocity(*m_bodies[i], linear);
        ::SetAngularVelocity(*m_bodies[i], angular.x, angular.y, angular.z);
    }
}

void CRagdollInstanceImpl::CarryWith(const CMatrix4f& bodyTransform)
{
    std::lock_guard<std::mutex> lock(m_poseLock);
    // Only the owner moves. The stored target pose stays, so the bodies' goals shift and turn
    // together with the given transform.
    m_ownerTransform = MatrixToQsTransform(bodyTransform);
}

bool CRagdollInstanceImpl::IsKeyframed() const
{
    return !m_bodies.empty() && m_keyframedBones.size() >= m_bodies.size();
}

bool CRagdollInstanceImpl::GetRootPosition(CVector3f& position) const
{
    // The first body in the setup's order stands for the root; on false the position is left
    // alone.
    if (m_bodies.empty() || !m_bodies.front()->IsInWorld())
        return false;
    CMatrix4f world;
    m_bodies.front()->GetTransform(world, true);
    position = world.GetTranslation();
    return true;
}

// Tests each body's shape directly and returns the hits nearest first. The caller's array needs
// room for kMaxRayHits entries.
size_t CRagdollInstanceImpl::CastRay(const CVector3f& origin, const CVector3f& direction, float from, float to,
                                     SRagdollRayHit* hits) const
{
    size_t kept = 0;
    const CVector3f start = origin + direction * from;
    const CVector3f end = origin + direction * to;
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        // Into the body's frame by its world transform (origin added back).
        CMatrix4f world;
        m_bodies[i]->GetTransform(world, true);
        // Bringing the ray to the body instead of the shape to the ray lets SegmentHitsBody work
        // with plain half extents around the origin.
        const SQsTransform inverse = NPlatform::Inverse(MatrixToQsTransform(world));
        const CVector3f a =
            ToVector(NPlatform::Multiply(inverse, SQsTransform{ToAnimVector(start), {}, {1, 1, 1}}).translation);
        const CVector3f b =
            ToVector(NPlatform::Multiply(inverse, SQsTransform{ToAnimVector(end), {}, {1, 1, 1}}).translation);
        float fraction = 0.0f;
        CVector3f localNormal;
        if (!SegmentHitsBody(Setup().ragdoll.bodies[i], a, b, fraction, localNormal))
            continue;
        SRagdollRayHit hit;
        hit.owner = m_owner;
        hit.normal = ToVector(NPlatform::Rotate(MatrixToQsTransform(world).rotation, ToAnimVector(localNormal)));
        // Turns the share of the tested stretch back into the caller's measure: 0.25 of the way
        // from 2 to 10 is 4.
        hit.fraction = from + (to - from) * fraction;
        hit.body = static_cast<int32_t>(i);
        // Before the first kept hit that lies farther; ties keep the earlier.
        size_t at = 0;
        while (at < kept && hits[at].fraction <= hit.fraction)
            ++at;
        // The list is full and every kept hit is at least as near, so this one is dropped.
        if (at >= kMaxRayHits)
            continue;
        // Shifts from the back so that no entry is overwritten before it has moved. In a full list
        // the start at the last slot lets the farthest hit fall off instead of writing past the
        // end.
        for (size_t move = std::min(kept, kMaxRayHits - 1); move > at; --move)
            hits[move] = hits[move - 1];
        hits[at] = hit;
        kept = std::min(kept + 1, kMaxRayHits);
    }
    return kept;
}

size_t CRagdollInstanceImpl::QuerySegment(const CVector3f& from, const CVector3f& to, int32_t* organIds,
                                          size_t capacity) const
{
    SRagdollRayHit hits[kMaxRayHits + 1];
    // With the whole segment as direction and a range of 0 to 1, the ray covers exactly from one
    // point to the other.
    const size_t count = CastRay(from, to - from, 0.0f, 1.0f, hits);
    // The hits are sorted, so a smaller capacity keeps the nearest ones.
    const size_t written = std::min(count, capacity);
    for (size_t i = 0; i < written; ++i)
    {
        const size_t body = size_t(hits[i].body);
        // Until AssignOrganIds has run the table is empty and a hit reports 0, no organ.
        organIds[i] = body < m_organIds.size() ? m_organIds[body] : 0;
    }
    return written;
}

// The caps are stored before anything is applied and stay in force, since each pre-step that finds
// the bodies in the world applies them again.
void CRagdollInstanceImpl::LimitVelocities(float maxLinear, float maxAngular)
{
    {
        std::lock_guard<std::mutex> lock(m_poseLock);
        m_maxLinear = maxLinear;
        m_maxAngular = maxAngular;
    }
    // While the world steps, its next pre-step applies them.
    if (!m_physics.IsDeferring())
        ApplyVelocityLimits();
}

bool CRagdollInstanceImpl::GetVelocityLimits(float& maxLinear, float& maxAngular) const
{
    std::lock_guard<std::mutex> lock(m_poseLock);
    maxLinear = m_maxLinear;
    maxAngular = m_maxAngular;
    return true;
}

void CRagdollInstanceImpl::ApplyVelocityLimits()
{
    float maxLinear = 0.0f, maxAngular = 0.0f;
    // Copies the caps under the lock and releases it before a body is touched.
    GetVelocityLimits(maxLinear, maxAngular);
    for (const auto& body : m_bodies)
    {
        CVector3f linear, angular;
        body->GetMotionVector(linear, false);
        body->GetMotionVector(angular, true);
        // Only a body over its cap is touched: the others keep sleeping.
        if (linear.LengthSquared() > maxLinear * maxLinear)
            ::SetLinearVelocity(*body, Clamped(linear, maxLinear));
        if (angular.LengthSquared() > maxAngular * maxAngular)
        {
            const CVector3f spin = Clamped(angular, maxAngular);
            ::SetAngularVelocity(*body, spin.x, spin.y, spin.z);
        }
    }
}

void CRagdollInstanceImpl::SetFixed(bool fixed)
{
    m_fixed = fixed;
    // Runs the current set again so that the motion types follow the new flag. A copy is passed
    // because ApplyParameters writes m_parameters while it still reads its argument.
    ApplyParameters(SRagdollParameters(m_parameters));
}

bool CRagdollInstanceImpl::SetBoneBodyLinearVelocity(int32_t bone, const CVector3f& velocity)
{
    const std::shared_ptr<CPfxRigidBody> body = GetRigidBodyForBone(bone);
    // The body is woken below before it gets its velocity, so that a sleeping one takes part in
    // the next step.
    if (!body)
        return false;
    ::Activate(*body);
    ::SetLinearVelocity(*body, velocity);
    return true;
}

bool CRagdollInstanceImpl::GetBoneBodyTransform(int32_t bone, CMatrix4f& transform) const
{
    const std::shared_ptr<CPfxRigidBody> body = GetRigidBodyForBone(bone);
    if (!body)
        return false;
    body->GetTransform(transform, true);
    return true;
}

std::shared_ptr<CPfxRigidBody> CRagdollInstanceImpl::GetRigidBodyForBone(int32_t bone) const
{
    // The setup gives a body index, which fits m_bodies because the constructor created the bodies
    // in the same order.
    const int32_t body = Setup().ragdoll.FindBodyOfBone(bone);
    return body < 0 ? nullptr : m_bodies[size_t(body)];
}

const std::string& CRagdollInstanceImpl::GetBodyBoneName(size_t body) const
{
    return Setup().ragdollSkeleton->boneNames[size_t(Setup().ragdoll.bodies[body].bone)];
}

int32_t CRagdollInstanceImpl::FindBoneByBodyName(const std::string& name) const
{
    const NPlatform::SAnimSkeleton& skeleton = *Setup().ragdollSkeleton;
    // Goes through the bodies rather than the skeleton, so a bone that has no body is not found
    // even if its name fits. The name must match exactly, prefix included.
    for (const NPlatform::SRagdollBody& body : Setup().ragdoll.bodies)
        if (skeleton.boneNames[size_t(body.bone)] == name)
            return body.bone;
    return -1;
}

int16_t CRagdollInstanceImpl::MapAnimationBone(int32_t animationBone) const
{
    const SRagdollSetup& setup = Setup();
    // Without a map both skeletons share their numbering, so an index within range stands for
    // itself.
    if (!setup.animationToRagdoll)
        return animationBone >= 0 && size_t(animationBone) < m_ragdollReference.size()
                   ? static_cast<int16_t>(animationBone)
                   : int16_t(-1);
    const std::vector<int16_t>& map = setup.animationToRagdoll->boneMap;
    return animationBone >= 0 && size_t(animationBone) < map.size() ? map[size_t(animationBone)] : int16_t(-1);
}

int16_t CRagdollInstanceImpl::MapRagdollBone(int32_t ragdollBone) const
{
    const SRagdollSetup& setup = Setup();
    if (!setup.ragdollToAnimation)
        return ragdollBone >= 0 && size_t(ragdollBone) < m_ragdollReference.size() ? static_cast<int16_t>(ragdollBone)
                                                                                   : int16_t(-1);
    const std::vector<int16_t>& map = setup.ragdollToAnimation->boneMap;
    return ragdollBone >= 0 && size_t(ragdollBone) < map.size() ? map[size_t(ragdollBone)] : int16_t(-1);
}

int32_t CRagdollInstanceImpl::GetBodyBone(size_t body) const { return Setup().ragdoll.bodies[body].bone; }

void CRagdollInstanceImpl::ApplyBuoyancy(const CRagdollDescription& description, uint32_t buoyancyKey)
{
    // An unknown key changes nothing, and bodies that a known setting does not list keep the value
    // they had.
    const std::map<std::string, float>* parts = description.FindBuoyancy(buoyancyKey);
    if (!parts)
        return;
    const float mass = GetMass();
    const NPlatform::SAnimSkeleton& skeleton = *Setup().ragdollSkeleton;
    for (const auto& [part, scale] : *parts)
        for (size_t i = 0; i < m_bodies.size(); ++i)
            if (CompareRagdollBoneNames(part, skeleton.boneNames[size_t(Setup().ragdoll.bodies[i].bone)]) == 0)
            {
                // The scale applies to the mass of the whole ragdoll, not of this body;
                // ApplyWaterLift divides the factor out again.
                m_buoyancy[i] = kBuoyancyFactor * scale * mass;
                break;
            }
}

void CRagdollInstanceImpl::AssignOrganIds(const std::vector<std::string>& organNames)
{
    static constexpr std::string_view kPrefix = "ragdoll_";
    const auto stripped = [](std::string_view name) {
        return name.substr(0, kPrefix.size()) == kPrefix ? name.substr(kPrefix.size()) : name;
    };
    // Ignores case, unlike CompareRagdollBoneNames: bone "ragdoll_Head" matches organ name "HEAD".
    const auto sameName = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // The cast is needed because tolower is undefined for negative values, which a
                   // plain char can hold.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Starts each body at 0 again, so a second call leaves no id behind from an earlier list.
    m_organIds.assign(m_bodies.size(), 0);
    for (size_t i = 0; i < m_bodies.size(); ++i)
    {
        const std::string_view bone = stripped(GetBodyBoneName(i));
        // Id 0 is no organ: its name never counts.
        for (size_t id = 1; id < organNames.size(); ++id)
            if (!organNames[id].empty() && sameName(bone, stripped(organNames[id])))
            {
                // The position in the name list is the id, and the first match ends the search, so
                // of equal names the lowest id counts.
                m_organIds[i] = static_cast<int32_t>(id);
                break;
            }
    }
}

bool IsRagdollInWorld(const IRagdollInstance& instance) { return instance.IsInWorld(); }
} // namespace NAnimationSystem
