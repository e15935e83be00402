/*
 * Pulls bodies inside a trigger volume towards fixed points and pushes the parent back.
 * SetProperties loads the points and PostLoad finds the parent and the trigger, without which
 * Update does nothing. Events and loaded saves both switch the magnet through SetEnabled, which
 * asks for updates; Update then collects the overlapping bodies once and works through them for
 * each attractor.
 */
#include "Game/WorldObjects/Magnet.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/World/FrameTime.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"
#include "Physics/PfxRigidBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint16_t kMagnetEnabledField = 0;

uint32_t MagnetKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Other kinds of object are always pulled; rigid objects only with their bit.
bool IsAttractable(const IPfxGameObject* owner)
{
    const auto* object = dynamic_cast<const CGameObject*>(owner);
    // Compares the exact class name, so a class that reports another name counts as another kind,
    // as does an owner that is no CGameObject.
    if (!object || std::strcmp(object->GetClassName(), "CSimpleRigidObject") != 0)
        return true;
    const auto* rigid = dynamic_cast<const CSimpleRigidObject*>(object);
    return rigid && (rigid->GetRigidFlags() & CSimpleRigidObject::kAttractable) != 0;
}
} // namespace

CMagnet::CMagnet() = default;

CMagnet::~CMagnet() = default;

void CMagnet::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    node.GetMatrix(MagnetKey("world"), m_world);
    node.GetBool(MagnetKey("enabled"), m_enabled);
    node.GetFloat(MagnetKey("impulse_threshold"), m_impulseThreshold);
    CSendEvent::LoadAndSubscribe(m_enableEvents, MagnetKey("enable"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, MagnetKey("disable"), this, "", node);
    m_attractors.clear();
    std::vector<CPropertyContainer> points;
    node.FindChildrenOfClass(points, "SMagnetAttractorPoint");
    for (const CPropertyContainer& child : points)
    {
        SAttractor attractor;
        CMatrix4f world;
        if (!child.GetFloat(MagnetKey("strength"), attractor.strength) ||
            !child.GetMatrix(MagnetKey("world"), world))
        {
            DebugPrintf("CMagnet: an attractor point without \"world\" and \"strength\" is skipped\n");
            continue;
        }
        attractor.point = world.GetTranslation();
        m_attractors.push_back(attractor);
    }
}

void CMagnet::PostLoad()
{
    CGameObject::PostLoad();
    m_parent = GetParent();
    for (size_t i = 0; i < GetChildCount(); ++i)
        if (std::shared_ptr<CGameObject> child = GetChild(i);
            child && child->IsKindOf(CShapeTrigger::StaticClassId()))
        {
            m_trigger = std::static_pointer_cast<CShapeTrigger>(child);
            break;
        }
}

bool CMagnet::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CMagnet::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        RequestUpdate();
}

void CMagnet::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    // Tested last, so a channel listed for both leaves the magnet disabled.
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
}

bool CMagnet::Update(float dt)
{
    (void)dt;
    const std::shared_ptr<CGameObject> parent = m_parent.lock();
    if (!m_enabled || !parent || !m_trigger)
        return false;
    CPfxRigidBody* parentBody = nullptr;
    // Declared outside the block so that the handle outlasts the use of the raw parentBody. If
    // that stays null, bodies are still pulled but nothing is pushed back.
    CPfxInstance parentHandle;
    if (const auto* physics = dynamic_cast<const CPhysicsGameObject*>(parent.get());
        physics && IsPhysicsGameObject(*parent))
    {
        physics->GetPfxInstance(parentHandle);
        parentBody = dynamic_cast<CPfxRigidBody*>(parentHandle.GetInstance().get());
    }
    std::vector<std::shared_ptr<IPfxInstance>> inside;
    m_trigger->GetOverlappingInstances(inside);
    const float step = GetStateFrameTime();
    // A negative limit in the data would leave no range to clamp into.
    const float limit = std::fabs(m_impulseThreshold);
    for (const SAttractor& attractor : m_attractors)
    {
        // The stored point is taken relative to m_world, so attractors move with the magnet: a
        // point at (0, 1, 0) on an unrotated, unscaled magnet at (10, 0, 0) pulls towards (10, 1,
        // 0).
        const CVector3f target = CVector3f::TransformCoord(attractor.point, m_world);
        for (const std::shared_ptr<IPfxInstance>& instance : inside)
        {
            auto* body = dynamic_cast<CPfxRigidBody*>(instance.get());
            if (!body || !body->GetOwner())
                continue;
            // The parent's own bodies are left out, or the parent would push against itself.
            if (parentBody && body->GetOwner() == parentBody->GetOwner())
                continue;
            if (!IsAttractable(body->GetOwner()))
                continue;
            CVector3f closest;
            body->GetClosestPoint(closest, target);
            const CVector3f offset = target - closest;
            const float distanceSquared = offset.LengthSquared();
            // Guards the division and Normalize below against a zero offset.
            if (distanceSquared < kMinDistanceSquared)
                continue;
            ReportPull(body->GetOwner(), std::sqrt(distanceSquared));
            // Falls with the square of the distance: a strength of 100 gives 4 at distance 5 and
            // 100 at distance 1, which a limit of 20 cuts to 20. A negative strength pushes away.
            // The limit holds for each attractor and body, not for their sum.
            const float pull = std::clamp(attractor.strength / distanceSquared, -limit, limit);
            CVector3f direction = offset;
            direction.Normalize();
            // A step of 1/60 makes the factor 1 and a step of 1/30 makes it 2, so the push over
            // time doesn't depend on the frame rate.
            const CVector3f impulse = direction * (pull * step * kStepScale);
            Activate(*body);
            ApplyPointImpulse(*body, impulse, closest);
            if (parentBody)
            {
                Activate(*parentBody);
                // Applied at the target, which lies on the line of the pull, so the two opposite
                // impulses add no net spin.
                ApplyPointImpulse(*parentBody, impulse * -1.0f, target);
            }
        }
    }
    return false;
}

void CMagnet::ReportPull(const IPfxGameObject* owner, float distance)
{
    const auto* object = dynamic_cast<const CPhysicsGameObject*>(owner);
    const char* name = object ? object->GetObjectName().c_str() : "";
    // Zero means nothing has been pulled yet. The distance is shared by all bodies: after a first
    // pull at 8, the second message comes from whichever body gets below 4.
    if (m_firstPullDistance <= 0.0f)
    {
        m_firstPullDistance = distance;
        DebugPrintf("CMagnet: pulling %s, %.1f m from its attractor\n", name, double(distance));
        return;
    }
    if (m_reportedCloser || !(distance < 0.5f * m_firstPullDistance))
        return;
    m_reportedCloser = true;
    DebugPrintf("CMagnet: %s pulled to %.1f m from its attractor\n", name, double(distance));
}

void CMagnet::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kMagnetEnabledField, m_enabled);
    container.EndObject();
}

void CMagnet::LoadState(CSaveContainer& container)
{
    // Without a record the present state stays. A stored value goes through SetEnabled so that a
    // restored magnet also asks for updates.
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    uint8_t enabled = 0;
    if (NTriggerRecord::ReadValue(container, kMagnetEnabledField, enabled))
        SetEnabled(enabled != 0);
}
