/*
 * Decides which physics bodies a character's rays may hit, and separately reads and searches lists
 * of bone names. Both filters look at an instance's owner: one rejects the caster's own body and
 * whatever shares its owner, the other rejects bodies owned by characters.
 */
#include "Game/Character/CharacterRaycastFilter.h"

#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Character/GameCharacter.h"
#include "Physics/PfxCharacterInstance.h"

#include <algorithm>
#include <cstdio>

CCharacterRaycastFilter::CCharacterRaycastFilter(const CGameCharacter* character)
{
    const CPfxCharacterInstance* body = character ? character->GetPhysicsInstance() : nullptr;
    m_own = body;
    m_owner = body ? body->GetOwner() : nullptr;
    m_byOwner = m_owner != nullptr;
}

bool CCharacterRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    if (!instance.IsOfType(E_PFX_RIGID_BODY) && !instance.IsOfType(E_PFX_HEIGHT_FIELD))
        return false;
    // Needed besides the owner test, which is off when the body has no owner.
    if (&instance == m_own)
        return false;
    return !m_byOwner || instance.GetOwner() != m_owner;
}

bool CharacterIgnoreRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    // Null for an unowned instance and for an owner that isn't a CRtti; both are accepted.
    const auto* owner = dynamic_cast<const CRtti*>(instance.GetOwner());
    return !owner || !owner->IsKindOf(CCharacter::StaticClassId());
}

void ReadBoneNameList(const CPropertyContainer& container, SBoneNameList& list)
{
    list = SBoneNameList();
    container.GetString(CPropertyContainer::MakeKey("name"), list.name);
    int32_t count = 0;
    container.GetInt(CPropertyContainer::MakeKey("num_bones"), count);
    // Negative counts become 0 before the unsigned cast, which would make them huge. A count of
    // 500 with 12 entries gives 12.
    const size_t bounded = std::min<size_t>(size_t(std::max(count, 0)), container.GetEntryCount());
    list.bones.resize(bounded);
    for (size_t index = 0; index < bounded; ++index)
    {
        char key[32];
        std::snprintf(key, sizeof(key), "bone_name_%zu", index);
        container.GetString(CPropertyContainer::MakeKey(key), list.bones[index]);
    }
}

int32_t FindBoneName(const SBoneNameList& list, const std::string& name)
{
    const auto found = std::find(list.bones.begin(), list.bones.end(), name);
    return found == list.bones.end() ? -1 : int32_t(found - list.bones.begin());
}
