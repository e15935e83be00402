/*
 * Runs a rigid body whose parts can be damaged, hinged, broken off and put back. Ray hits, hits on
 * spawned bodies and queued contacts all end in DamagePartAt, which lowers a part's health and
 * picks shattering, BreakOff or RemoveHinge. Contacts on hinged bodies arrive during the physics
 * step and wait in m_events; the step hook then calls ApplyPendingEvents, which applies them and
 * restores parts whose bodies left the world. Part state lives in m_parts, while the shape list's
 * child switches decide which parts the main body still carries. The part owner supplies bodies
 * and graphics, so it must be set before anything breaks.
 */
#include "Physics/PfxBreakable.h"

#include "Base/Debug.h"
#include "GameSystem/World/PfxGameObject.h"
#include "Physics/HavokCollisionListener.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float kLooseBodyValue = 8.0f;
constexpr float kReturnedBodyValue = 0.0f;
constexpr int kMaxShapeDepth = 8;

// Copies as many bytes as the physics transform holds, so both matrix types must keep their
// elements in the same order.
NPlatform::SPhysicsTransform BreakableToLayer(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}

// Health and damage stay 32-bit as stored; the difference saturates.
int32_t Lower(int32_t health, int32_t damage)
{
    // Widened to 64 bits first, because signed 32-bit overflow is undefined. Health -2147483000
    // less damage 1000 would pass the lower limit and stays at -2147483648.
    const int64_t left = int64_t{health} - int64_t{damage};
    return static_cast<int32_t>(std::clamp<int64_t>(left, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A random share of a damage: rand() mod damage, 0 for none.
int32_t Share(int32_t damage) { return damage > 0 ? NPlatform::Rand() % damage : 0; }

// Whether shape is container or is reached from it through its children.
bool LiesInside(const NPlatform::CPhysicsShape* shape, const NPlatform::CPhysicsShape* container, int depth)
{
    if (!shape || !container)
        return false;
    // Compared before the depth test, so a shape exactly kMaxShapeDepth levels down is still
    // found; the limit stops the descent below it.
    if (shape == container)
        return true;
    if (depth >= kMaxShapeDepth)
        return false;
    for (int i = 0; i < container->GetChildCount(); ++i)
        if (LiesInside(shape, container->GetChild(i), depth + 1))
            return true;
    return false;
}

// The breakable's list: its root, or the list under a tree.
const NPlatform::CPhysicsShape* BreakableList(const NPlatform::CPhysicsShape* root)
{
    if (root && root->GetShapeKind() == NPlatform::EPhysicsShapeKind::Tree)
        root = root->GetChild(0);
    return root && root->GetShapeKind() == NPlatform::EPhysicsShapeKind::List ? root : nullptr;
}

// Rows are four floats apart and the fourth is skipped: row 1 reads elements 4, 5 and 6.
NPlatform::SPhysicsVector RowOf(const NPlatform::SPhysicsTransform& t, int row)
{
    return {t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]};
}

NPlatform::SPhysicsVector Difference(const NPlatform::SPhysicsVector& a, const NPlatform::SPhysicsVector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
} // namespace

// --- part listener ------------------------------------------------------------------

CPfxDamagePartListener::CPfxDamagePartListener(CPfxBreakable& breakable,
                                               std::shared_ptr<NPlatform::CPhysicsBody> body, uint32_t partKey)
    : m_breakable(breakable), m_body(std::move(body)), m_partKey(partKey)
{
    if (!m_body)
        return;
    // The mass is taken here, before Hinge sets the part's own mass, so that RemoveHinge can put
    // it back. A mass of zero or less is kept as 1.
    m_mass = m_body->GetMass() > 0.0f ? m_body->GetMass() : 1.0f;
    // The world is given a plain pointer to this listener, so the destructor has to take it out
    // again.
    breakable.GetSystem().GetWorld().AddContactListener(*m_body, this);
}

CPfxDamagePartListener::~CPfxDamagePartListener()
{
    // Under the world's lock: a running step finishes before the listener goes.
    if (m_body)
        m_breakable.GetSystem().GetWorld().RemoveContactListener(*m_body, this);
}

void CPfxDamagePartListener::OnContactConfirmed(const NPlatform::SPhysicsContact& contact, float friction,
                                                float restitution)
{
    (void)friction;
    (void)restitution;
    // A contact side that is not a body becomes null here and is passed on as null.
    const auto* a = dynamic_cast<const NPlatform::CPhysicsBody*>(contact.a);
    const auto* b = dynamic_cast<const NPlatform::CPhysicsBody*>(contact.b);
    const float impulse = std::fabs(EstimateContactImpulse(a, b, contact) * kImpulseScale);
    // Capped before the cast, since converting a float beyond the int32_t range is undefined. An
    // estimate of 50 scales to 150 damage; huge ones stop near 1.07 billion.
    const float capped = std::min(impulse, float(std::numeric_limits<int32_t>::max() / 2));
    const auto damage = static_cast<int32_t>(capped);
    // Both damage values are the same, so a window, which reads the second, and any other part,
    // which reads the first, lose equal health.
    m_breakable.AddDamageEvent(m_partKey, damage, damage);
}

void CPfxDamagePartListener::OnObjectRemoved(NPlatform::CPhysicsObject& object)
{
    (void)object;
    // Leaves just a flag: taking the part back changes joints and shapes, and that waits for
    // ApplyPendingEvents after the step. The release store pairs with the acquire load in
    // HasBodyLeft.
    m_bodyLeft.store(true, std::memory_order_release);
}

// --- breakable --------------------------------------------------------------------

class CPfxBreakable::CStepHook final : public CPhysicsSystem::IPfxStepListener
{
public:
    // Registration lasts as long as the hook. As the breakable's last member it is built after the
    // parts and the event queue, so a step callback finds them ready.
    explicit CStepHook(CPfxBreakable& breakable) : m_breakable(breakable)
    {
        m_breakable.GetSystem().AddStepListener(this);
    }
    ~CStepHook() override { m_breakable.GetSystem().RemoveStepListener(this); }
    void OnStepDone() override { m_breakable.ApplyPendingEvents(); }

private:
    CPfxBreakable& m_breakable;
};

CPfxBreakable::CPfxBreakable(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                             std::shared_ptr<CDataCacheWrapper> cache)
    : CPfxRigidBody(system, std::move(body), std::move(cache), false),
      m_systemGroup(system.GetGroupFilter().GetNewSystemGroup()), m_stepHook(std::make_unique<CStepHook>(*this))
{
    // The body and the parts that later come off it share one system group; BreakOff gives the
    // spawned bodies the same group with their own layer.
    if (const auto& rigid = GetRigidBody())
        rigid->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(kLayer, m_systemGroup));
}

CPfxBreakable::~CPfxBreakable()
{
    // The hook goes first, so no step callback can reach parts that are being taken down.
    m_stepHook.reset();
    for (SPfxPart& part : m_parts)
    {
        part.listener.reset();
        // The joint may already be out of the system, so ownership is asked before it is removed.
        if (part.constraint && GetSystem().IsJointOwned(part.constraint))
            GetSystem().RemoveConstraint(part.constraint);
        part.constraint.reset();
    }
    GetSystem().GetGroupFilter().ReleaseSystemGroup(m_systemGroup);
}

std::shared_ptr<IPfxInstance> CPfxBreakable::Clone(const CMatrix4f& transform) const
{
    const auto& body = GetRigidBody();
    if (!body)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsBody> copy = body->Clone(BreakableToLayer(transform));
    if (!copy)
        return nullptr;
    // The shape is replaced only when CloneMorphShape hands back a different one; otherwise the
    // copy keeps the shape it came with.
    if (std::shared_ptr<NPlatform::CPhysicsShape> own = CloneMorphShape(copy->GetShape()); own != copy->GetShape())
        copy->SetShape(std::move(own));
    auto clone = MakePfxInstance<CPfxBreakable>(GetSystem(), std::move(copy), GetDataCache());
    // The part owner is not set here. The copy needs its own SetPartOwner call before AddToWorld,
    // or its always activated parts come off without a spawned body.
    CopyBaseTo(*clone);
    // Each placed copy has parts of its own to damage and break.
    clone->CopyPartsFrom(*this);
    return clone;
}

void CPfxBreakable::AddToWorld()
{
    CPfxRigidBody::AddToWorld();
    if (!IsInWorld())
        return; // queued: this runs again at the flush
    const NPlatform::CPhysicsShape* list = BreakableList(GetShape());
    const CMatrix4f transform = GetWorldTransform();
    for (int32_t i = 0; i < static_cast<int32_t>(m_parts.size()); ++i)
    {
        const SPfxPart& part = m_parts[static_cast<size_t>(i)];
        // Breaking off disables the list child, so when this runs again for a body added anew, a
        // part that is already off is not spawned a second time.
        if (part.alwaysActivated && !part.hingeActive && list && list->IsChildEnabled(int(part.shapeKey)))
            BreakOff(i, GetRigidBody(), transform, kPartLayer);
    }
}

void CPfxBreakable::OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate)
{
    // The damage switch guards this entry alone; contact events and DamagePartById do not consult
    // it.
    if (!m_damageEnabled || !hit)
        return;
    // The leaf is preferred because it names the exact shape hit, while the hit shape may be a
    // container around it.
    const NPlatform::CPhysicsShape* shape = hit->hitLeaf ? hit->hitLeaf : hit->hitShape;
    if (shape)
        DamagePart(shape, damageA, damageB, propagate);
}

void CPfxBreakable::DamagePart(const NPlatform::CPhysicsShape* shape, int32_t damageA, int32_t damageB,
                               bool propagate)
{
    const int32_t index = FindPartOfShape(shape);
    if (index >= 0)
        DamagePartAt(index, damageA, damageB, propagate);
}

void CPfxBreakable::DamagePartById(uint32_t partId, int32_t damageA, int32_t damageB)
{
    // The first part with the id takes the damage and the search ends; an unknown id does nothing.
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i].desc && m_parts[i].desc->partId == partId)
        {
            DamagePartAt(static_cast<int32_t>(i), damageA, damageB, true);
            return;
        }
}

int32_t CPfxBreakable::FindPartOfShape(const NPlatform::CPhysicsShape* shape) const
{
    const NPlatform::CPhysicsShape* list = BreakableList(GetShape());
    if (!list || !shape)
        return -1;
    // Extra children are looked up by position: with an offset of 3, entry 0 is list child 4 and
    // entry 1 is child 5. The value stored in the entry is the index of the part it belongs to.
    for (size_t i = 0; i < m_extraChildren.size(); ++i)
        if (LiesInside(shape, list->GetChild(static_cast<int>(i) + m_keyOffset + 1), 0))
            return m_extraChildren[i];
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (LiesInside(shape, list->GetChild(static_cast<int>(m_parts[i].shapeKey)), 0))
            return static_cast<int32_t>(i);
    return -1;
}

SPfxPart* CPfxBreakable::GetPart(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < m_parts.size() ? &m_parts[static_cast<size_t>(index)]
                                                                      : nullptr;
}

CMatrix4f CPfxBreakable::GetWorldTransform() const
{
    CMatrix4f transform;
    GetTransform(transform, true);
    return transform;
}

void CPfxBreakable::DamagePartAt(int32_t index, int32_t damageA, int32_t damageB, bool propagate)
{
    // Two zero damages end the spread. Each share is smaller than the damage it came from, 0 to 9
    // out of 10, so the recursion down the children runs out.
    if ((damageA == 0 && damageB == 0) || !GetPart(index))
        return;
    if (propagate)
    {
        // A copy: the children's damage may call owners, who may change the part.
        const std::vector<int32_t> children = m_parts[static_cast<size_t>(index)].childParts;
        for (const int32_t child : children)
        {
            const int32_t shareA = Share(damageA); // A's draw first
            const int32_t shareB = Share(damageB);
            DamagePartAt(child, shareA, shareB, true);
        }
    }
    // Looked up after the children are done, as their damage can call owners. A part that cannot
    // break has still passed shares on to its children by now.
    SPfxPart& part = m_parts[static_cast<size_t>(index)];
    if (!part.desc || !part.desc->shouldBreak)
        return;
    const SPfxPartDesc& desc = *part.desc;
    const int32_t before = part.health;
    part.health = Lower(part.health, desc.isWindow ? damageB : damageA);
    // Breaking needs the step from above zero to zero or below, so further damage to a part
    // already at zero does not break it again.
    if (before > 0 && part.health <= 0)
    {
        if (desc.isWindow)
        {
            part.health = 0;
            CMatrix4f at = GetWorldTransform();
            // The effect keeps the breakable's rotation but sits at the pane's centre, moved into
            // world space.
            const CVector3f position = CVector3f::TransformCoord(desc.center, at);
            at.SetTranslation(position);
            if (IPfxPartOwner* owner = OwnerOf(part))
            {
                owner->SetupPartGraphics(nullptr, part.shapeKey, at, part.id);
                owner->OnWindowShattered(desc.partId, position);
            }
            part.id = 0;
            RemovePartShapes(index);
        }
        else if (!part.hingeActive)
        {
            // With breakAt -1 the part leaves the main body, is hinged or let loose, and takes its
            // children along. With another value only its own body is spawned and the children
            // stay.
            if (desc.breakAt == -1)
                BreakOff(index, GetRigidBody(), GetWorldTransform(), kPartLayer);
            else
                BreakOff(index, nullptr, GetWorldTransform(), kPartLayer); // the spawn step alone
        }
        else if (desc.breakAt != -1)
        {
            // The owner hears of the broken hinge while the joint still exists; RemoveHinge then
            // reports the release. With breakAt -1 a hinged part at zero health stays on its
            // hinge.
            if (m_partOwner)
                m_partOwner->OnHingeBroken(desc.partId);
            RemoveHinge(index);
        }
        return;
    }
    // The damaged stage: with health 100 and dmgHealth 40, a hit of 70 leaves 30 and the part
    // swings on its hinge. It keeps those 30, so a later hit of 30 can break the hinge.
    if (part.health > 0 && part.health <= desc.dmgHealth && !part.hingeActive && desc.hasConstraint)
        BreakOff(index, GetRigidBody(), GetWorldTransform(), kPartLayer);
}

std::weak_ptr<IPfxHitTarget> CPfxBreakable::GetHitTargetSelf() const
{
    // The result shares ownership with the instance but points at its hit-target side, so the weak
    // pointer expires together with the breakable. Without a self pointer it is empty.
    std::shared_ptr<IPfxInstance> self = GetSelf().lock();
    if (!self)
        return {};
    auto* target = const_cast<IPfxHitTarget*>(static_cast<const IPfxHitTarget*>(this));
    return std::shared_ptr<IPfxHitTarget>(self, target);
}

// A null body to leave does the spawn step alone.
void CPfxBreakable::BreakOff(int32_t index, const std::shared_ptr<NPlatform::CPhysicsBody>& from,
                             const CMatrix4f& fromTransform, uint32_t layer)
{
    SPfxPart& part = m_parts[static_cast<size_t>(index)];
    // Holds a reference of its own, so the description outlives whatever the owner callbacks below
    // do to the part.
    const std::shared_ptr<const SPfxPartDesc> desc = part.desc;
    if (!desc)
        return;
    // The old shapes are switched off before the new body enters the world in the same place.
    RemovePartShapes(index);
    const CMatrix4f world = desc->localOffset * fromTransform;
    std::shared_ptr<IPfxInstance> spawned;
    if (m_partOwner)
        part.spawnHandle =
            m_partOwner->SpawnPart(desc->partId, desc->rbmName, desc->pfxName, world, spawned, part.id);
    // Graphics are set up here only for a part that was moved to another owner. Otherwise the old
    // handle has gone to SpawnPart, if there is an owner, and is dropped.
    if (part.owner)
        part.id = part.owner->SetupPartGraphics(&desc->rbmName, part.shapeKey, world, part.id);
    else
        part.id = 0;
    auto* rigid = dynamic_cast<CPfxRigidBody*>(spawned.get());
    if (rigid)
    {
        // The part id is the callback value, so hits on the spawned body come back through OnHit
        // or OnDamageHit to DamagePartById. Callback and filter word are both set before the body
        // joins the world.
        rigid->SetHitCallback(desc->partId, GetHitTargetSelf());
        if (const auto& body = rigid->GetRigidBody())
            body->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(layer, m_systemGroup));
        rigid->AddToWorld();
        // Kept as a weak pointer: the part does not keep its body alive, so users lock it and
        // allow for null.
        part.body = spawned;
    }
    if (!from || !spawned)
        return;
    if (desc->hasConstraint)
        Hinge(index, spawned, from);
    else if (m_partOwner)
        m_partOwner->OnLooseBody(spawned, static_cast<int32_t>(desc->partId), kLooseBodyValue);

    // The children move onto the new body.
    IPfxPartOwner* newOwner = dynamic_cast<IPfxPartOwner*>(spawned->GetOwner());
    const std::shared_ptr<NPlatform::CPhysicsBody> newBody = rigid ? rigid->GetRigidBody() : nullptr;
    const std::vector<int32_t> children = part.childParts;
    for (const int32_t childIndex : children)
    {
        SPfxPart* child = GetPart(childIndex);
        if (!child || !child->desc)
            continue;
        // A child with a hinge gets a body of its own, hinged to the parent's new body. Any other
        // child just moves its graphics to the new owner, if it has health left, and loses its
        // shapes on the main body.
        if (child->desc->hasConstraint)
        {
            if (newBody)
                BreakOff(childIndex, newBody, world, layer);
        }
        else
        {
            if (IPfxPartOwner* oldOwner = OwnerOf(*child))
                child->id = oldOwner->SetupPartGraphics(nullptr, child->shapeKey, world, child->id);
            if (newOwner && child->health >= 1)
                child->id = newOwner->SetupPartGraphics(&child->desc->rbmName, child->shapeKey, world, child->id);
            RemovePartShapes(childIndex);
        }
        // Later calls for the child go to the new owner through OwnerOf, until Restore clears the
        // pointer.
        if (newOwner)
            m_parts[static_cast<size_t>(childIndex)].owner = newOwner;
    }
}

void CPfxBreakable::Hinge(int32_t index, const std::shared_ptr<IPfxInstance>& body,
                          const std::shared_ptr<NPlatform::CPhysicsBody>& from)
{
    SPfxPart& part = m_parts[static_cast<size_t>(index)];
    auto* rigid = dynamic_cast<CPfxRigidBody*>(body.get());
    const std::shared_ptr<NPlatform::CPhysicsBody> own = rigid ? rigid->GetRigidBody() : nullptr;
    if (!own || !from || !part.desc)
        return;
    const SPfxHingeRecord& prototype = part.desc->constraintPrototype;
    NPlatform::SJointDescription joint;
    joint.kind = NPlatform::EJointKind::LimitedHinge;
    joint.pivotA = NPlatform::FromBodySpace(*own, prototype.frameA.GetPosition());
    // A transformed point minus the transformed origin cancels the body's position and leaves a
    // direction. For an unrotated body at (5,0,0), row (0,1,0) gives (5,1,0) - (5,0,0) = (0,1,0).
    joint.axis = Difference(NPlatform::FromBodySpace(*own, RowOf(prototype.frameA, 0)),
                       NPlatform::FromBodySpace(*own, {0.0f, 0.0f, 0.0f}));
    joint.minAngle = prototype.minAngle;
    joint.maxAngle = prototype.maxAngle;
    joint.maxFrictionTorque = prototype.maxFriction;
    std::shared_ptr<NPlatform::CPhysicsJoint> constraint = NPlatform::CPhysicsJoint::Create(own, from, joint);
    if (!constraint)
    {
        // The spawned body stays in the world unhinged, and the part has no listener and no active
        // hinge.
        DebugPrintf("CPfxBreakable: part %u has a hinge that cannot be made\n", unsigned(part.desc->partId));
        return;
    }
    if (!GetSystem().IsJointOwned(constraint))
        GetSystem().AddConstraint(constraint);
    part.constraint = std::move(constraint);
    // Must come before SetMass below, because the listener records the body's present mass for
    // RemoveHinge. Its key is the part id, which DamagePartById looks up.
    part.listener = std::make_shared<CPfxDamagePartListener>(*this, own, part.desc->partId);
    part.hingeActive = true;
    if (part.desc->mass > 0.0f)
        own->SetMass(part.desc->mass, false);
}

void CPfxBreakable::RemoveHinge(int32_t index)
{
    SPfxPart& part = m_parts[static_cast<size_t>(index)];
    // Read before the joint is removed, since the answer decides below whether the body is handed
    // over loose and gets its old mass back.
    const bool wasInWorld = part.constraint && GetSystem().IsJointOwned(part.constraint);
    if (wasInWorld)
        GetSystem().RemoveConstraint(part.constraint);
    if (part.listener)
    {
        if (wasInWorld)
        {
            if (std::shared_ptr<IPfxInstance> body = part.body.lock(); body && m_partOwner)
                m_partOwner->OnLooseBody(body, -1, kLooseBodyValue);
            // Has to precede the reset, as the listener holds both the body and the saved mass.
            part.listener->GetBody()->SetMass(part.listener->GetMass(), true);
        }
        part.listener.reset();
    }
    part.constraint.reset();
    part.hingeActive = false;
    if (m_partOwner && part.desc)
        m_partOwner->OnPartReleased(part.desc->partId, part.spawnHandle);
}

void CPfxBreakable::Restore(int32_t index)
{
    SPfxPart& part = m_parts[static_cast<size_t>(index)];
    // The body-left flag goes with the listener, so the same departure is not handled twice.
    part.listener.reset();
    if (part.constraint && GetSystem().IsJointOwned(part.constraint))
        GetSystem().RemoveConstraint(part.constraint);
    part.constraint.reset();
    part.hingeActive = false;
    if (!m_partOwner || !part.desc)
        return;
    // Health is not refilled: a part that returns with 30 left comes off again at the next damage
    // once it is at or below dmgHealth.
    SetPartShapes(index, true);
    if (std::shared_ptr<IPfxInstance> body = part.body.lock())
        m_partOwner->OnLooseBody(body, static_cast<int32_t>(part.desc->partId), kReturnedBodyValue);
    const CMatrix4f world = part.desc->localOffset * GetWorldTransform();
    part.id = m_partOwner->SetupPartGraphics(&part.desc->rbmName, part.shapeKey, world, part.id);
    for (const int32_t childIndex : std::vector<int32_t>(part.childParts))
        if (SPfxPart* child = GetPart(childIndex); child && child->desc)
        {
            SetPartShapes(childIndex, true);
            // A null owner makes OwnerOf fall back to the breakable's own.
            child->owner = nullptr;
            child->id = m_partOwner->SetupPartGraphics(&child->desc->rbmName, child->shapeKey,
                                                      child->desc->localOffset * GetWorldTransform(), child->id);
        }
}

void CPfxBreakable::MakeListOwn()
{
    // Clones share the prototype's shapes: the first switch gives this body a list of its own.
    if (m_ownsList || !GetRigidBody())
        return;
    m_ownsList = true;
    if (std::shared_ptr<NPlatform::CPhysicsShape> own = GetRigidBody()->GetShape()->CopyList())
        SetShape(std::move(own));
}

void CPfxBreakable::SetPartShapes(int32_t index, bool enabled)
{
    if (!GetPart(index) || !GetRigidBody())
        return;
    MakeListOwn();
    // Fetched after MakeListOwn, which may just have replaced the body's shape.
    NPlatform::CPhysicsShape& root = *GetRigidBody()->GetShape();
    root.SetChildEnabled(static_cast<int>(m_parts[static_cast<size_t>(index)].shapeKey), enabled);
    for (size_t i = 0; i < m_extraChildren.size(); ++i)
        if (m_extraChildren[i] == index)
            root.SetChildEnabled(static_cast<int>(i) + m_keyOffset + 1, enabled);
}

void CPfxBreakable::RemovePartShapes(int32_t index) { SetPartShapes(index, false); }

void CPfxBreakable::AddDamageEvent(uint32_t partKey, int32_t damageA, int32_t damageB)
{
    // Adding first gives each caller a slot of its own. The counter may pass the array's size: the
    // 17th event gets slot 16 and is dropped, and GetPendingEventCount cuts 17 back to 16.
    const int32_t slot = m_eventCount.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= kMaxPendingEvents)
        return;
    m_events[static_cast<size_t>(slot)] = {partKey, damageA, damageB, true};
}

int CPfxBreakable::GetPendingEventCount() const
{
    return std::min<int>(m_eventCount.load(std::memory_order_acquire), kMaxPendingEvents);
}

void CPfxBreakable::ApplyPendingEvents()
{
    const int count = GetPendingEventCount();
    for (int i = 0; i < count; ++i)
    {
        SDamageEvent& event = m_events[static_cast<size_t>(i)];
        if (!event.pending)
            continue;
        // Cleared before the damage is applied, because that can call owners; the event is not
        // applied twice.
        event.pending = false;
        DamagePartById(event.partKey, event.damageA, event.damageB);
    }
    m_eventCount.store(0, std::memory_order_release);
    for (int32_t i = 0; i < static_cast<int32_t>(m_parts.size()); ++i)
    {
        const SPfxPart& part = m_parts[static_cast<size_t>(i)];
        // Runs after the damage: a hinge broken by the events above has no listener any more, so
        // its part is not put back.
        if (part.hingeActive && part.listener && part.listener->HasBodyLeft())
            Restore(i);
    }
}

void CPfxBreakable::SetParts(std::vector<SPfxPart> parts, std::vector<SPfxTypePartPair> typePartMap)
{
    m_parts = std::move(parts);
    // The parts may come from elsewhere, so their back pointers are set anew.
    for (SPfxPart& part : m_parts)
        part.breakable = this;
    m_typePartMap = std::move(typePartMap);
}

void CPfxBreakable::SetExtraChildren(std::vector<int32_t> parts, int32_t keyOffset)
{
    m_extraChildren = std::move(parts);
    m_keyOffset = keyOffset;
}

void CPfxBreakable::CopyPartsFrom(const CPfxBreakable& other)
{
    // The hinge state, joint, listener, owner and spawned body keep their defaults, as they belong
    // to the source's own run. The descriptions are shared, not copied.
    std::vector<SPfxPart> parts;
    parts.reserve(other.m_parts.size());
    for (const SPfxPart& from : other.m_parts)
    {
        SPfxPart part;
        part.health = from.health;
        part.id = from.id;
        part.spawnHandle = from.spawnHandle;
        part.desc = from.desc;
        part.parentShapeKey = from.parentShapeKey;
        part.shapeKey = from.shapeKey;
        part.alwaysActivated = from.alwaysActivated;
        parts.push_back(std::move(part));
    }
    const auto indexOfId = [&parts](uint32_t id) {
        for (size_t j = 0; j < parts.size(); ++j)
            if (parts[j].desc && parts[j].desc->partId == id)
                return static_cast<int32_t>(j);
        return int32_t{-1};
    };
    for (size_t i = 0; i < other.m_parts.size(); ++i)
        for (const int32_t child : other.m_parts[i].childParts)
        {
            // The cast is needed because GetPart is not const; the source is only read.
            const SPfxPart* source = const_cast<CPfxBreakable&>(other).GetPart(child);
            const int32_t match = source && source->desc ? indexOfId(source->desc->partId) : -1;
            // Ids are matched to the first part that has them, so duplicates could make a part its
            // own child. If parts 0 and 1 both have id 7 and 1 is a child of 0, the match is 0 and
            // is left out.
            if (match >= 0 && static_cast<size_t>(match) != i)
                parts[i].childParts.push_back(match);
        }
    SetParts(std::move(parts), other.m_typePartMap);
    SetExtraChildren(other.m_extraChildren, other.m_keyOffset);
}

void CPfxBreakable::OnHit(uint32_t callback, const CVector3f& impulse, const CVector3f& point,
                          IPfxInstance* source, float strength)
{
    (void)impulse;
    (void)point;
    (void)source;
    // Strength loses its fraction, 12.7 giving 12. Negative strength becomes 0, which DamagePartAt
    // ignores, and the upper bound keeps the cast within int32_t.
    const auto damage = static_cast<int32_t>(std::clamp(strength, 0.0f, 1.0e9f));
    DamagePartById(callback, damage, damage);
}

void CPfxBreakable::OnDamageHit(uint32_t callback, int32_t damageA, const SPfxRayResult* hit, int32_t damageB,
                                bool propagate)
{
    (void)hit;
    (void)propagate;
    // The spread to children is on here whatever the caller passes, since DamagePartById turns it
    // on.
    DamagePartById(callback, damageA, damageB);
}
