#include "Game/Effects/ForcePulseComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/World/Physics/ForcePulse.h"

bool SForcePulseVariation::Read(const CPropertyContainer& node)
{
    node.GetFloat(CPropertyContainer::MakeKey("force_power"), forcePower);
    node.GetFloat(CPropertyContainer::MakeKey("damage_factor"), damageFactor);
    node.GetFloat(CPropertyContainer::MakeKey("physical_impulse"), physicalImpulse);
    node.GetVec3(CPropertyContainer::MakeKey("half_extent"), halfExtent);
    return true;
}

bool CECI_PhysicalForcePulse::Start()
{
    CForcePulse pulse;
    if (GetEffect())
        pulse.SetTransform(GetEffect()->GetTransform());
    pulse.SetForcePower(m_variation.forcePower);
    pulse.SetPhysicImpulse(m_variation.physicalImpulse);
    pulse.SetExtents(m_variation.halfExtent);
    pulse.Fire();
    return true;
}
