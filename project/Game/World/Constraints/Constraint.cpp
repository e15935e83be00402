/*
 * Turns a constraint's properties into a joint between two bodies and moves that joint in and out
 * of the physics world. SetProperties makes no joint but sets m_pending; the next Update runs
 * CreateConstraint, which resolves the bodies, lets the constraint data build a description and
 * makes the joint from it, and then SetConstraintInWorld. Being created and being in the world are
 * separate states, m_created and m_inWorld, so a disabled joint is kept and can be put back.
 * DestroyConstraint drops the joint with its data and clears both states.
 */
#include "Game/World/Constraints/Constraint.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Game/World/Constraints/ConstraintData.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "GameSystem/World/WorldObject.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cstring>

namespace
{
uint32_t JointNodeKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Breaking and strength are not part of the joint description; they are set on the finished joint,
// and only if a decorator raised the matching flag in the kit data. Returns null when the platform
// makes no joint.
std::shared_ptr<NPlatform::CPhysicsJoint> MakeJoint(const SConstraintKitData& kit,
                                                    std::shared_ptr<NPlatform::CPhysicsBody> a,
                                                    std::shared_ptr<NPlatform::CPhysicsBody> b)
{
    std::shared_ptr<NPlatform::CPhysicsJoint> joint =
        NPlatform::CPhysicsJoint::Create(std::move(a), std::move(b), kit.joint);
    if (!joint)
        return nullptr;
    if (kit.breakable)
        joint->SetBreakingThreshold(kit.breakThreshold);
    if (kit.malleable)
        joint->SetStrength(kit.strength);
    return joint;
}
} // namespace

CConstraint::CConstraint() = default;

CConstraint::~CConstraint() { DestroyConstraint(); }

void CConstraint::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    // Properties can be read again on a live constraint. The old joint and data go first, so that
    // the next update builds from the new values.
    DestroyConstraint();
    node.GetBool(JointNodeKey("enabled"), m_enabled);
    node.GetString(JointNodeKey("object1"), m_object1);
    node.GetString(JointNodeKey("object2"), m_object2);
    node.GetMatrix(JointNodeKey("world"), m_world);
    node.GetBool(JointNodeKey("object_collision"), m_objectCollision);
    node.GetBool(JointNodeKey("improved_rigidbody_quality"), m_improvedRigidBodyQuality);
    node.GetBool(JointNodeKey("improved_constraint_quality"), m_improvedConstraintQuality);
    CSendEvent::LoadAndSubscribe(m_enableEvents, JointNodeKey("enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, JointNodeKey("disable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_enableObjectCollisionEvents, JointNodeKey("enable_object_collision"), this,
                                 "", node);
    const auto child = node.FirstChild();
    // Only the first child describes the joint. It is copied because CreateConstraint needs it
    // after this call has returned.
    if (child != node.End())
        m_description = CPropertyContainer::CopyFrom(node.ChildAt(child));
    m_pending = true;
}

// The two slots differ when the reference names no simple rigid object: slot 0 gives null, slot 1
// gives the fixed body. A rigid object that is found but invisible, or has no rigid body, gives
// null in either slot, so the joint is not silently tied to the world instead.
std::shared_ptr<NPlatform::CPhysicsBody> CConstraint::ResolveBody(const std::string& reference, int which)
{
    uint32_t objectId = 0, instanceId = 0;
    std::shared_ptr<CGameObject> object;
    if (!reference.empty() && ParseObjectIdName(reference, objectId, instanceId))
        CGameObject::FindById(objectId, instanceId, object);
    if (object && std::strcmp(object->GetClassName(), "CSimpleRigidObject") == 0)
    {
        auto* rigid = dynamic_cast<CSimpleRigidObject*>(object.get());
        if (!rigid || !rigid->IsVisible())
            return nullptr;
        CPfxInstance handle;
        rigid->GetPfxInstance(handle);
        auto* body = dynamic_cast<CPfxRigidBody*>(handle.GetInstance().get());
        if (!body)
            return nullptr;
        // The body has to be in the world before the joint, since SetConstraintInWorld turns away
        // a joint whose bodies are not. The handle is stored in a member so that it outlasts this
        // call.
        body->AddToWorld();
        (which == 0 ? m_body1Physics : m_body2Physics) = handle;
        return body->GetRigidBody();
    }
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (which == 0 || !system)
        return nullptr;
    return system->GetFixedBody();
}

bool CConstraint::CreateConstraint()
{
    // Returns false for an existing joint too, so false does not by itself mean failure. After a
    // failed try m_created stays false and a later call may try again.
    if (m_created || (m_object1.empty() && m_object2.empty()))
        return false;
    std::shared_ptr<NPlatform::CPhysicsBody> bodyA = ResolveBody(m_object1, 0);
    std::shared_ptr<NPlatform::CPhysicsBody> bodyB = ResolveBody(m_object2, 1);
    if (!bodyA || !bodyB)
        return false;
    // Data left by an earlier failed try is used again and only its Build is repeated. The
    // description is loaded with the m_world of the first try.
    if (!m_data)
    {
        if (!m_description)
            return false;
        m_data = CConstraintData::Create(*m_description, m_world);
        if (!m_data)
            return false;
    }
    m_data->Build(*bodyA, *bodyB);
    const SConstraintKitData* kit = m_data->GetKitData();
    if (!kit)
        return false;
    m_instance = MakeJoint(*kit, bodyA, bodyB);
    if (!m_instance)
    {
        DebugPrintf("CConstraint: the joint could not be made\n");
        return false;
    }
    // The data gets a plain pointer; ownership stays with m_instance.
    m_data->SetConstraintInstance(m_instance.get());
    if (m_improvedRigidBodyQuality)
    {
        NPlatform::SetImprovedQuality(*bodyA, true);
        NPlatform::SetImprovedQuality(*bodyB, true);
    }
    if (m_improvedConstraintQuality)
        m_instance->SetPriority(NPlatform::CPhysicsJoint::PRIORITY_TOI);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!m_objectCollision && system)
    {
        // Both bodies in a group of their own: they no longer meet.
        const uint32_t group = system->GetGroupFilter().GetNewSystemGroup();
        // Keeps the low five bits, the layer, and puts the new group in the upper half. A word of
        // 0x00030007 with group 9 becomes 0x00090007.
        bodyA->SetFilterWord((bodyA->GetFilterWord() & kFilterLayerMask) | (group << 16));
        bodyB->SetFilterWord((bodyB->GetFilterWord() & kFilterLayerMask) | (group << 16));
    }
    m_created = true;
    return true;
}

bool CConstraint::BodyInWorld(const NPlatform::CPhysicsBody& body) const
{
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    // The fixed body is recognised by its address and counts as present without being asked.
    if (system && &body == system->GetFixedBody().get())
        return true;
    return body.IsInWorld();
}

void CConstraint::WakeBodies() const
{
    m_instance->GetBodyA()->Activate();
    m_instance->GetBodyB()->Activate();
}

void CConstraint::SetConstraintInWorld(bool add)
{
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!m_data || !m_instance || !m_created || !system)
        return;
    if (!add)
    {
        if (system->IsJointOwned(m_instance) && m_inWorld)
            TakeOutOfWorld();
        return;
    }
    m_data->BeforeAdd();
    // Adding twice is ruled out by the owner check and by m_inWorld. If either body is out of the
    // world the joint stays out, and a later call can add it.
    if (system->IsJointOwned(m_instance) || m_inWorld || !BodyInWorld(*m_instance->GetBodyA()) ||
        !BodyInWorld(*m_instance->GetBodyB()))
        return;
    m_inWorld = true;
    system->AddConstraint(m_instance);
    WakeBodies();
    std::string kind;
    if (m_description)
        m_description->GetString(JointNodeKey("_class"), kind);
    DebugPrintf("CConstraint: %s joint in the world\n", kind.c_str());
}

// Leaves m_instance and m_created as they are, so the same joint can be added again. The bodies
// are woken because a sleeping one would not react to the loss of its joint. Callers must have
// checked m_instance, which WakeBodies uses without a test.
void CConstraint::TakeOutOfWorld()
{
    m_inWorld = false;
    if (CPhysicsSystem* system = CPhysicsSystem::GetInstance())
        system->RemoveConstraint(m_instance);
    WakeBodies();
}

// Also runs from the destructor and before the first joint is made, so each step tests what it
// needs. Dropping m_data makes the next CreateConstraint load the description afresh.
void CConstraint::DestroyConstraint()
{
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (m_data && m_instance && m_created && m_inWorld && system && system->IsJointOwned(m_instance))
        TakeOutOfWorld();
    if (m_instance && system)
        system->RemoveConstraint(m_instance);
    m_inWorld = false;
    m_created = false;
    m_instance.reset();
    m_data.reset();
}

bool CConstraint::Update(float dt)
{
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (m_pending)
    {
        // One try per reading of the properties: m_pending is cleared below whether or not a joint
        // came out. After that it is the "enable" event that tries again.
        if (m_enabled && !m_created && system)
        {
            CreateConstraint();
            SetConstraintInWorld(true);
        }
        m_pending = false;
    }
    dt = Base::StepFrameTime(dt);
    // The data is updated only while the physics system holds the joint, so a disabled constraint
    // does no work here and reports no change.
    if (m_data && m_instance && system && system->IsJointOwned(m_instance))
        return m_data->Update(dt);
    return false;
}

void CConstraint::DebugRender(CRenderContext* context)
{
    (void)context;
    if (m_data)
        m_data->DebugRender();
}

bool CConstraint::GetTransform(CMatrix4f& matrix) const
{
    // This is the placed matrix, not the pose of the bodies; their movement does not alter it.
    matrix = m_world;
    return true;
}

void CConstraint::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
    {
        m_enabled = true;
        // Does nothing if the joint was already made, so enabling after a disable puts the old
        // joint back instead of building another.
        CreateConstraint();
        SetConstraintInWorld(true);
        RequestUpdate();
    }
    if (m_disableEvents.Contains(channel))
    {
        // Clearing the flag matters even without a joint: a "disable" that comes before the first
        // update keeps the pending step from making one.
        m_enabled = false;
        CPhysicsSystem* system = CPhysicsSystem::GetInstance();
        if (m_data && m_instance && m_created && m_inWorld && system && system->IsJointOwned(m_instance))
            TakeOutOfWorld();
    }
    if (m_enableObjectCollisionEvents.Contains(channel) && m_instance && m_data)
    {
        // Out of the shared group: the pair is filtered afresh and collides again.
        for (const auto& body : {m_instance->GetBodyA(), m_instance->GetBodyB()})
            body->SetFilterWord(body->GetFilterWord() & kFilterLayerMask);
    }
}
