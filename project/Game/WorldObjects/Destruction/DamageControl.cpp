/*
 * Handles the damage of one destruction level, runs its timers after death and passes surplus
 * damage to child levels. SetProperties reads the settings and timers, PostLoad resolves the
 * object references, and AttachBodies links the bodies and listens to their contacts. On death
 * OnDestroyed asks the owning geometry object to advance, DeathPropagation hands the overkill on,
 * and Update counts the timers down. Restore brings back health, flags and timers, and
 * AttachBodies must run again after it.
 */
#include "Game/WorldObjects/Destruction/DamageControl.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/WorldObjects/Destruction/GeometryObject.h"
#include "GameSystem/World/WorldObject.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cmath>
#include <cstdlib>

namespace
{
uint32_t ControlKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::shared_ptr<CPfxRigidBody> RigidBodyOf(const CSimpleRigidObject& object)
{
    CPfxInstance handle;
    object.GetPfxInstance(handle);
    return std::dynamic_pointer_cast<CPfxRigidBody>(handle.GetInstance());
}

// A reference that names a live "CSimpleRigidObject"; empty otherwise.
std::shared_ptr<CSimpleRigidObject> ResolveRigidReference(const std::string& reference)
{
    uint32_t objectId = 0;
    uint32_t instanceId = 0;
    if (reference.empty() || !ParseObjectIdName(reference, objectId, instanceId))
        return nullptr;
    std::shared_ptr<CGameObject> found;
    if (!CGameObject::FindById(objectId, instanceId, found))
        return nullptr;
    return std::dynamic_pointer_cast<CSimpleRigidObject>(found);
}
} // namespace

CDamageControl::CDamageControl() : CDamageable(100.0f, 100.0f) {}

CDamageControl::~CDamageControl()
{
    // The physics world was given this object as a plain listener pointer, so the bodies must be
    // let go before it is destroyed.
    DetachBodies();
    m_timers.clear();
}

void CDamageControl::SetProperties(const CPropertyContainer& node)
{
    CDamageable::SetProperties(node);
    node.GetBool(kEnableChildrenKey, m_enableChildrenOnDestroy);
    node.GetBool(kHideLevelKey, m_hideLevelOnDestroy);
    node.GetBool(kTimersEnabledKey, m_timersEnabled);
    node.GetString(kIntactRefKey, m_intactRef);
    node.GetString(kSecondRefKey, m_secondRef);
    node.GetMatrix(ControlKey("world"), m_world);
    ReadTimers(node);
    m_listenersAttached = false;
    m_deathHandled = false;
    DetachBodies();
}

void CDamageControl::ReadTimers(const CPropertyContainer& node)
{
    m_timers.clear();
    if (!m_timersEnabled)
        return;
    std::string seconds;
    std::string events;
    node.GetString(kTimerSecondsKey, seconds);
    node.GetString(kTimerEventKey, events);
    // atof gives 0 for text without a number, and AddTimer turns that away.
    if (!seconds.empty() && !events.empty())
        AddTimer(float(std::atof(seconds.c_str())), events);
    const uint32_t componentClass = ControlKey("STimerComponent");
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        std::string className;
        if (!child.GetString(ControlKey("_class"), className) ||
            ControlKey(className.c_str()) != componentClass)
            continue;
        // Each component names its own events: one without them adds no timer.
        float time = 0.0f;
        std::string names;
        child.GetFloat(ControlKey("timer"), time);
        child.GetString(ControlKey("timer_event"), names);
        if (!names.empty())
            AddTimer(time, names);
    }
}

void CDamageControl::AddTimer(float seconds, const std::string& events)
{
    // The negated test refuses NaN along with zero and negative times.
    if (!(seconds > 0.0f))
        return;
    STimer& timer = m_timers.emplace_back();
    timer.remaining = timer.initial = seconds;
    timer.events.Parse(events.c_str());
}

// Finds the intact object among its parent's children and keeps the inverse of its local matrix: a
// shift of (0,2,0) is stored as (0,-2,0). With no object, parent or invertible matrix the offset
// stays identity.
void CDamageControl::PostLoad()
{
    m_intact = ResolveRigidReference(m_intactRef);
    m_second = ResolveRigidReference(m_secondRef);
    m_intactOffset = CMatrix4f();
    if (const std::shared_ptr<CSimpleRigidObject> intact = m_intact.lock())
        if (const std::shared_ptr<CGameObject> parent = intact->GetParent())
            for (size_t i = 0; i < parent->GetChildCount(); ++i)
            {
                if (parent->GetChild(i) != intact)
                    continue;
                if (const CMatrix4f* local = parent->GetChildLocal(i))
                {
                    CMatrix4f inverse = *local;
                    if (inverse.Invert())
                        m_intactOffset = inverse;
                }
                break;
            }
    CDamageable::PostLoad();
}

bool CDamageControl::Update(float dt)
{
    if (!m_timersEnabled || GetHealth() > 0.0f)
        return false;
    bool ran = false;
    // A timer fires once: 0.05 left and a step of 0.1 give -0.05, the events go out, and later
    // updates skip it until Restore.
    for (STimer& timer : m_timers)
    {
        if (!(timer.remaining > 0.0f))
            continue;
        ran = true;
        timer.remaining -= dt;
        if (timer.remaining <= 0.0f)
            timer.events.Send();
    }
    return ran;
}

bool CDamageControl::HierarchicalUpdate(float dt, bool isChild)
{
    (void)isChild;
    return Update(dt);
}

bool CDamageControl::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CDamageControl::OnDestroyed()
{
    if (const std::shared_ptr<CGeometryObject> owner = m_owner.lock())
        owner->AdvanceDestruction();
}

// True when the contact would use up the health of a level that hides on destruction: with 30
// left, a modified amount of 40 is rejected and 20 is not. The sign of the strength is dropped,
// and amounts under kRejectMinimum return before ModifyDamage runs.
bool CDamageControl::RejectsContact(float strength) const
{
    const float amount = std::fabs(strength * kContactScale);
    if (amount < kRejectMinimum || !m_hideLevelOnDestroy)
        return false;
    return ModifyDamage(amount, 3) >= GetPublishedHealth();
}

bool CDamageControl::FilterContact(float impulse, IPfxInstance* a, IPfxInstance* b)
{
    (void)a;
    (void)b;
    return RejectsContact(impulse);
}

// The objects in the list must not be null. An entry is made even for one without a rigid body,
// and its empty body reference makes DetachBodies skip it.
void CDamageControl::AttachBodies(const std::vector<std::shared_ptr<CSimpleRigidObject>>& bodies)
{
    if (m_listenersAttached)
        return;
    // A restored level attaches anew: no body is listened to twice.
    DetachBodies();
    const std::shared_ptr<CDamageable> self = std::dynamic_pointer_cast<CDamageable>(GetSelfPointer());
    for (const std::shared_ptr<CSimpleRigidObject>& object : bodies)
    {
        object->LinkDamageOwner(self);
        SAttached& attached = m_attached.emplace_back();
        attached.object = object;
        const std::shared_ptr<CPfxRigidBody> body = RigidBodyOf(*object);
        if (!body || !body->GetRigidBody())
            continue;
        body->GetSystem().GetWorld().AddContactListener(*body->GetRigidBody(), this);
        attached.body = body;
    }
    // An empty list leaves the flag off, so a later call can still attach.
    if (!bodies.empty())
        m_listenersAttached = true;
}

// Body references are weak, so bodies already gone are skipped.
void CDamageControl::DetachBodies()
{
    for (const SAttached& attached : m_attached)
        if (const std::shared_ptr<CPfxRigidBody> body = attached.body.lock(); body && body->GetRigidBody())
            body->GetSystem().GetWorld().RemoveContactListener(*body->GetRigidBody(), this);
    m_attached.clear();
}

void CDamageControl::DeathPropagation()
{
    if (GetHealth() > 0.0f)
        return;
    if (!m_deathHandled)
    {
        // Surplus goes down one level, once until Restore: health -25 gives each child control 25,
        // and exactly 0 gives nothing.
        const float overkill = -GetHealth();
        if (overkill > 0.0f)
            for (size_t i = 0; i < GetChildCount(); ++i)
                if (const auto next = std::dynamic_pointer_cast<CDamageControl>(GetChild(i)))
                    next->ApplyDamage(overkill, 3, -1, true);
        m_deathHandled = true;
    }
    // Sent on each call at zero health or below, not just the first.
    CDamageable::SendDestroyed();
}

void CDamageControl::Restore()
{
    SetHealth(GetMaxHealth());
    ClearDead();
    // The old listeners stay in place until AttachBodies runs; clearing this flag is what lets it
    // detach and attach again.
    m_listenersAttached = false;
    m_deathHandled = false;
    for (STimer& timer : m_timers)
        timer.remaining = timer.initial;
}
