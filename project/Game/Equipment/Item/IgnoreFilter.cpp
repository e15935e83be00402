#include "Game/Equipment/Item/IgnoreFilter.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/World/GameObject.h"
#include "GameSystem/World/PfxGameObject.h"
#include "Physics/PfxInstance.h"

#include <algorithm>

CIgnoreFilter::CIgnoreFilter(uint32_t excludedBits) { SetExcludeMask(excludedBits); }

bool CIgnoreFilter::AcceptInstance(IPfxInstance& instance) const
{
    // An animal's movement proxy is no target: its ragdoll's bodies, or the
    // capsule that stands in for them, take the shot behind it.
    if (instance.IsOfType(E_PFX_CHARACTER))
        return !dynamic_cast<const CAnimalCharacter*>(instance.GetOwner());
    const auto* object = dynamic_cast<const CGameObject*>(instance.GetOwner());
    if (!object)
        return true;
    const auto id = uint32_t(object->GetObjectId());
    return std::find(m_ignored.begin(), m_ignored.end(), id) == m_ignored.end();
}
