/*
 * Holds a list of character pointers that it doesn't own, next to the sampling groups that it
 * does, and reads one range setting at start-up. Removing a character only takes its pointer out.
 */
#include "Game/Character/CharacterManagerBase.h"

#include "Base/PropertyContainer.h"
#include "Game/Character/AnimationSamplingGroup.h"
#include "Game/Character/CharacterStateTypes.h"

#include <algorithm>

namespace NCharacterSystem
{
CCharacterManagerBase::CCharacterManagerBase()
{
    for (auto& group : m_samplingGroups)
        group = std::make_unique<CAnimationSamplingGroup>();
}

CCharacterManagerBase::~CCharacterManagerBase() = default;

bool CCharacterManagerBase::InitializeSystem(const CPropertyContainer* settings)
{
    // Runs before the settings are checked, so the types are registered even when this returns
    // false.
    RegisterCharacterStateTypes();
    return settings && settings->GetInt(CPropertyContainer::MakeKey("character_enable_range"), m_enableRange);
}

void CCharacterManagerBase::AddCharacter(CCharacterBase* character) { m_characters.push_back(character); }

void CCharacterManagerBase::RemoveCharacter(CCharacterBase* character)
{
    m_characters.erase(std::remove(m_characters.begin(), m_characters.end(), character), m_characters.end());
}
} // namespace NCharacterSystem
