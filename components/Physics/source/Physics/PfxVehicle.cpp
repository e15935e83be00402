/*
 * Gives a breakable chassis its vehicle behaviour: a count of vehicles in the world, damage zones
 * that follow the wheels, and control over whether the chassis may sleep. Each zone is a phantom
 * with two separate counters: OnHit lowers hitPoints when a ray strikes the phantom's shape, while
 * ApplyDamage lowers health for a damage kind. Both report to the part owner, if there is one.
 * CreateDamageZones makes the phantoms, and UpdateDamageZones moves them to the wheel positions,
 * zone i following wheel i.
 */
#include "Physics/PfxVehicle.h"

#include "Base/Debug.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Hit points and health are 32-bit as stored; the difference saturates.
int32_t LowerBy(int32_t value, int32_t amount)
{
    // The subtraction is done in 64 bits because signed 32-bit overflow is undefined. A negative
    // amount raises the value: 2000000000 less -2000000000 is clamped to 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} - int64_t{amount},
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
} // namespace

CPfxVehicle::CPfxVehicle(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                         std::shared_ptr<CDataCacheWrapper> cache)
    : CPfxBreakable(system, std::move(chassis), std::move(cache))
{
}

CPfxVehicle::~CPfxVehicle()
{
    // Explicit resets fix the order, AI data before zones, whatever order the members are declared
    // in; the base class and its chassis still exist at this point.
    m_aiData.reset();
    m_zones.clear(); // each phantom leaves the world as it goes
}

void CPfxVehicle::AddToWorld()
{
    // A queued request ends here with the count and the zones untouched.
    if (GetSystem().QueueAddToWorld(*this))
        return;
    // The chassis' own state: a kind's IsInWorld also asks for its other
    // parts, which its AddToWorld adds after this.
    if (!CPfxRigidBody::IsInWorld())
        ++GetSystem().VehicleCount();
    // Comes after the test above, which would otherwise find the chassis already in the world and
    // not count it. A repeated call doesn't count twice.
    CPfxBreakable::AddToWorld();
    for (SPfxDamageZone& zone : m_zones)
        zone.phantom->AddToWorld();
}

void CPfxVehicle::RemoveFromWorld()
{
    // The chassis' own state: a car has taken its wheel phantom out before this.
    if (CPfxRigidBody::IsInWorld())
    {
        --GetSystem().VehicleCount();
        CPfxRigidBody::RemoveFromWorld(); // the chassis, and the count of dynamic bodies
    }
    // Outside the test, so the zones are taken out even when the chassis wasn't in the world.
    for (SPfxDamageZone& zone : m_zones)
        zone.phantom->RemoveFromWorld();
}

// Refreshes the stored velocity from the body; without a body the last value read is returned.
CVector3f& CPfxVehicle::GetLinearVelocity(CVector3f& out)
{
    if (const auto& body = GetRigidBody())
    {
        const NPlatform::SPhysicsVector v = body->GetLinearVelocity();
        m_linearVelocity = CVector3f(v.x, v.y, v.z);
    }
    out = m_linearVelocity;
    return out;
}

// Resizes the set instead of rebuilding it. Going from 6 zones to 4 drops the last two, and the
// first four keep their hit points and health and get only a new radius and offset. Invalid
// arguments, a count of 0 included, change nothing.
void CPfxVehicle::CreateDamageZones(int count, const CVector3f* centres, const float* radii)
{
    if (count < 1 || !centres || !radii)
        return;
    const size_t n = static_cast<size_t>(count);
    while (m_zones.size() > n)
        m_zones.pop_back();
    while (m_zones.size() < n)
    {
        SPfxDamageZone zone;
        zone.phantom = std::make_shared<CPfxShapePhantomInstance>(GetSystem(), 1.0f, false, false, false, false);
        m_zones.push_back(std::move(zone));
    }
    for (size_t i = 0; i < n; ++i)
    {
        m_zones[i].phantom->SetRadius(radii[i]);
        m_zones[i].offset = centres[i];
    }
}

// Compares shapes by address, so it finds a zone only through the very shape object its phantom
// holds.
int32_t CPfxVehicle::FindZone(const NPlatform::CPhysicsShape* shape) const
{
    for (size_t i = 0; i < m_zones.size(); ++i)
        if (shape && m_zones[i].phantom->GetGhost()->GetShape().get() == shape)
            return static_cast<int32_t>(i);
    return -1;
}

void CPfxVehicle::UpdateDamageZones(const IPfxWheelPoses& vehicle)
{
    for (size_t i = 0; i < m_zones.size(); ++i)
    {
        CVector3f position;
        CMatrix4f rotation;
        vehicle.GetWheelTransform(static_cast<int>(i), position, rotation);
        // A wheel position that isn't finite is replaced by zero before it can reach the phantom;
        // the zone then sits at the system's origin.
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            position = CVector3f();
        position += GetSystem().GetOrigin();
        // Brings in zones that were created after the vehicle itself was added.
        m_zones[i].phantom->AddToWorld();
        m_zones[i].phantom->SetPosition(position.x, position.y, position.z);
    }
}

// Reads only into AI data that already exists; a setup without the key leaves it as it was.
void CPfxVehicle::ReadAiModule(const CPropertyContainer& setup)
{
    const uint32_t key = NVehicleSetup::Keys().aiModule;
    if (m_aiData && setup.Contains(key))
        m_aiData->ReadModule(setup.GetChild(key));
}

void CPfxVehicle::OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate)
{
    if (!IsDamageEnabled() || !hit)
        return;
    // The leaf is the more exact match when the ray struck a part of a compound shape.
    const NPlatform::CPhysicsShape* shape = hit->hitLeaf ? hit->hitLeaf : hit->hitShape;
    if (!shape)
        return;
    const int32_t index = FindZone(shape);
    if (index < 0)
    {
        // Not a zone, so the base class takes the hit with both damage values; a zone uses damageB
        // alone.
        CPfxBreakable::OnHit(damageA, hit, damageB, propagate);
        return;
    }
    SPfxDamageZone& zone = m_zones[static_cast<size_t>(index)];
    // A destroyed zone absorbs further hits: they don't reach the chassis, and its destruction
    // isn't reported again.
    if (zone.hitPoints <= 0)
        return;
    zone.hitPoints = LowerBy(zone.hitPoints, damageB);
    if (zone.hitPoints > 0)
        return;
    zone.hitPoints = 0;
    if (IPfxPartOwner* owner = GetPartOwner())
        owner->OnZoneDestroyed(index);
    OnZoneDestroyed(index);
}

// With 4 zones, kinds 1, 2 and 3 give 1, 2 and 3; with 6 they give 1, 4 and 5; with 3 they give 0,
// 1 and 2. Other kinds give 0.
int32_t CPfxVehicle::ZoneOfKind(int32_t kind, int32_t count)
{
    switch (kind)
    {
    case 1:
        return count % 2 == 0 ? 1 : 0;
    case 2:
        return count <= 2 ? 1 : count - 2;
    case 3:
        return count <= 2 ? 1 : count - 1;
    default:
        return 0;
    }
}

void CPfxVehicle::ApplyDamage(int32_t kind, int32_t amount)
{
    const auto count = static_cast<int32_t>(m_zones.size());
    if (count == 0)
        return;
    const int32_t index = ZoneOfKind(kind, count);
    // Happens with a single zone, where kinds 2 and 3 still pick zone 1.
    if (index >= count)
    {
        DebugPrintf("CPfxVehicle::ApplyDamage: damage kind %d picks zone %d of %d; nothing is damaged\n", kind,
                    index, count);
        return;
    }
    SPfxDamageZone& zone = m_zones[static_cast<size_t>(index)];
    IPfxPartOwner* owner = GetPartOwner();
    if (zone.health > 0)
    {
        zone.health = LowerBy(zone.health, amount);
        if (zone.health <= 0)
        {
            zone.health = 0;
            if (owner)
                owner->OnZoneDamaged(index, 1.0f);
            // Full damage is reported once, on reaching zero; later calls find health at 0 and
            // report nothing.
            return;
        }
    }
    // Reports start below half of maxHealth and rise from 0 to 1: with 100 at most and 30 left, 1
    // - 30 / 50 = 0.4.
    if (zone.health > 0 && zone.health < zone.maxHealth / 2 && owner)
        owner->OnZoneDamaged(index, 1.0f - float(zone.health) / (float(zone.maxHealth) * 0.5f));
}

void CPfxVehicle::OnEnter()
{
    const auto& body = GetRigidBody();
    if (!body)
        return;
    if (body->NeverSleeps())
        DebugPrintf("WARNING! Trying to change deactivator type to the same in CPfxVehicle::OnEnter(). This "
                    "means that OnExit was never called\n");
    else
        body->SetNeverSleeps(true);
    // Runs after the warning too, so a chassis that is already asleep wakes when someone enters.
    if (body->IsInWorld())
        body->Activate();
}

// Lets the chassis sleep again; it pairs with OnEnter, and a second call in a row only prints the
// warning.
void CPfxVehicle::OnExit()
{
    const auto& body = GetRigidBody();
    if (!body)
        return;
    if (!body->NeverSleeps())
        DebugPrintf("WARNING! Trying to change deactivator type to the same in CPfxVehicle::OnExit(). This "
                    "means that OnEnter was never called\n");
    else
        body->SetNeverSleeps(false);
}

// Does what OnExit does but without a warning, for callers that don't know whether OnEnter came
// before.
void CPfxVehicle::ResetDeactivator()
{
    if (const auto& body = GetRigidBody(); body && body->NeverSleeps())
        body->SetNeverSleeps(false);
}
