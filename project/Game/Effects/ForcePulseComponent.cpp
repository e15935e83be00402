/*
 * Loads a force pulse's settings from a property node and passes them on in a single call, so no
 * handle to the pulse is held afterwards.
 */
#include "Game/Effects/ForcePulseComponent.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectWorldObjects.h"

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
    const auto* effect = GetEffect();
    // Without an effect the pulse gets a null transform.
    GetGameEffectWorldObjects().FireForcePulse(m_variation, effect ? &effect->GetTransform() : nullptr);
    return true;
}
