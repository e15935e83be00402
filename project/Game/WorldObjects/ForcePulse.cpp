/*
 * Turns events into a burst of impacts on the physics objects around a centre. SetProperties and
 * SetTransform set the powers, box and centre; HandleEvent only marks a shot as pending, and
 * Update carries it out through Fire, which gathers objects with CollectObjects and scales both
 * powers with Falloff. One flag byte links these steps. Code that moves the pulse keeps m_center
 * equal to the translation of m_world, since the box uses one and the camera shake the other.
 */
#include "Game/WorldObjects/ForcePulse.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Player/Player.h"
#include "Game/World/WorldEventData.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/Random.h"

#include <algorithm>

namespace
{
constexpr float kPulseMaxDelay = 0.1f;
constexpr float kPulseFullShare = 0.3f;
// The most that Falloff takes away, not what it leaves: for q between 0 and 1 the share never
// sinks below 1 - 0.7 = 0.3.
constexpr float kPulseLeastShare = 0.7f;

uint32_t PulseKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Drops the rotation, so the box stays aligned to the world axes. The lengths serve as half sizes:
// rows of length 2, 3 and 4 make a box of 4 by 6 by 8.
CVector3f RowLengths(const CMatrix4f& matrix)
{
    return {matrix.GetRow(0).Length(), matrix.GetRow(1).Length(), matrix.GetRow(2).Length()};
}
} // namespace

CForcePulse::CForcePulse() = default;

CForcePulse::~CForcePulse() = default;

float CForcePulse::Falloff(float q)
{
    if (!(q > 0.0f) || q >= 1.0f)
        return 0.0f;
    if (q <= kPulseFullShare)
        return 1.0f;
    // Linear above 0.3, but capped: q = 0.65 gives e = 0.5 and a share of 0.5, while q = 0.9 gives
    // 0.857, cut to 0.7, and a share of 0.3.
    const float e =
        std::min(std::clamp((q - kPulseFullShare) / (1.0f - kPulseFullShare), 0.0f, 1.0f), kPulseLeastShare);
    return 1.0f - e;
}

void CForcePulse::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetFloat(PulseKey("force_power"), m_forcePower);
    // Has to follow the read of force_power, which stands in when the data gives no separate
    // impulse.
    if (!node.GetFloat(PulseKey("physic_impulse"), m_physicImpulse))
        m_physicImpulse = m_forcePower;
    int32_t value = 0;
    if (node.GetInt(kSnapToPlayerKey, value))
        m_pulseFlags = value ? uint8_t(m_pulseFlags | kSnapToPlayer) : uint8_t(m_pulseFlags & ~kSnapToPlayer);
    CSendEvent::LoadAndSubscribe(m_fireEvents, kFireEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_enableEvents, kEnableEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, kDisableEventsKey, this, "", node);
    if (node.GetInt(kEnabledKey, value))
        m_pulseFlags = value ? uint8_t(m_pulseFlags | kEnabled) : uint8_t(m_pulseFlags & ~kEnabled);
    CMatrix4f world;
    if (node.GetMatrix(PulseKey("world"), world))
        SetTransform(world);
    CSendEvent::Load(m_transformEvents, kTransformEventsKey, "CMatrix4f*", node);
    if (!CSendEvent::LoadAndSubscribe(m_followEvents, kFollowEventsKey, this, "CMatrix4f*", node))
        m_pulseFlags &= uint8_t(~kFollowOffsetValid);
}

// Overwrites the extents too, so SetExtents has to come after this call to have an effect.
// Dropping the offset makes the next follow event measure a new one.
void CForcePulse::SetTransform(const CMatrix4f& matrix)
{
    m_pulseFlags &= uint8_t(~kFollowOffsetValid);
    m_followOffset.reset();
    m_world = matrix;
    m_extents = RowLengths(matrix);
    m_center = matrix.GetTranslation();
}

bool CForcePulse::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CForcePulse::HandleEvent(CEventChannel* channel, void* data)
{
    // Handled first so that a channel listed for both enabling and firing also gets its shot.
    if (m_enableEvents.Contains(channel))
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f at;
        if ((m_pulseFlags & kSnapToPlayer) && character && character->GetTransform(at))
        {
            m_center = at.GetTranslation();
            m_world.SetTranslation(m_center);
        }
        m_pulseFlags |= kEnabled;
    }
    if (!(m_pulseFlags & kEnabled))
        return;
    if (m_disableEvents.Contains(channel))
        m_pulseFlags &= uint8_t(~kEnabled);
    if (m_fireEvents.Contains(channel))
    {
        // One bit holds the request, so several fire events before the next Update make one shot.
        // Disabling afterwards doesn't cancel it.
        m_pulseFlags |= kFirePending;
        RequestUpdate();
    }
    if (m_followEvents.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            Follow(*matrix);
}

// The first matrix only records the offset; later ones move the pulse. With plain translations, a
// pulse at x = 5 and a first matrix at x = 2 store 3, and a matrix at x = 10 then puts the pulse
// at 13.
void CForcePulse::Follow(const CMatrix4f& matrix)
{
    if ((m_pulseFlags & kFollowOffsetValid) && m_followOffset)
    {
        m_world = *m_followOffset * matrix;
        m_center = m_world.GetTranslation();
        return;
    }
    CMatrix4f inverse = matrix;
    if (!inverse.Invert())
        return;
    m_followOffset = std::make_unique<CMatrix4f>(m_world * inverse);
    m_pulseFlags |= kFollowOffsetValid;
}

bool CForcePulse::Update(float dt)
{
    (void)dt;
    if (m_pulseFlags & kFirePending)
    {
        // Cleared before firing so that a request made during Fire survives for another Update.
        m_pulseFlags &= uint8_t(~kFirePending);
        Fire();
    }
    return false;
}

std::vector<CPhysicsGameObject*> CForcePulse::CollectObjects() const
{
    std::vector<CPhysicsGameObject*> objects;
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system)
        return objects;
    CPfxAABBPhantomInstance phantom(*system, m_center - m_extents, m_center + m_extents, kPhantomFilterInfo);
    phantom.AddToWorld();
    for (NPlatform::CPhysicsObject* overlapping : phantom.GetGhost()->GetOverlapping())
    {
        const std::shared_ptr<IPfxInstance> owner = GetBodyOwner(overlapping);
        auto* object = owner ? dynamic_cast<CPhysicsGameObject*>(owner->GetOwner()) : nullptr;
        // An object with several bodies in the box would otherwise take several impacts.
        if (object && std::find(objects.begin(), objects.end(), object) == objects.end())
            objects.push_back(object);
    }
    phantom.RemoveFromWorld();
    return objects;
}

void CForcePulse::Fire()
{
    ++m_fires;
    // Distances are measured against the largest extent, so a box corner can lie beyond the
    // radius: with extents of 2 a corner is 3.46 away, q is 1.73 and the share 0.
    const float radius = std::max({m_extents.x, m_extents.y, m_extents.z});
    int reached = 0;
    // A flat pulse reaches nothing: the falloff divides by its radius.
    if (radius > 0.0f)
        for (CPhysicsGameObject* object : CollectObjects())
        {
            CMatrix4f transform;
            if (!object->GetTransform(transform))
                continue;
            CVector3f point = transform.GetTranslation();
            CPfxInstance handle;
            object->GetPfxInstance(handle);
            if (const auto* body = dynamic_cast<const CPfxRigidBody*>(handle.GetInstance().get()))
                body->GetClosestPoint(point, m_center);
            const float distance = (point - m_center).Length();
            CVector3f direction = point - m_center;
            // Too short to normalise, so the push goes along y.
            if (direction.Length() < 0.0001f)
                direction.y = 1.0f;
            direction.Normalize();
            const float share = Falloff(distance / radius);
            const float power = m_forcePower * share;
            const float impulse = m_physicImpulse * share;
            if (!(power > 0.0f) && !(impulse > 0.0f))
                continue;
            const float delay = float(NPlatform::Rand()) / 32767.0f * kPulseMaxDelay;
            object->ScheduleImpact(direction, power, impulse, m_sourceId, delay);
            ++reached;
        }
    DebugPrintf("CForcePulse: fired at %.1f %.1f %.1f, %d objects reached\n", double(m_center.x),
                double(m_center.y), double(m_center.z), reached);
    if (CCameraControlManager* cameras = CCameraControlManager::GetInstance())
        cameras->AddShakeAtPosition(m_world.GetTranslation(), 0.5f, 5.0f, -0.1f);
}
