#include "Game/Character/Character.h"

#include "Base/Key.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "GameSystem/Game.h"

#include <algorithm>

void CCharacter::UpdatePhase(int32_t phase, float dt)
{
    if (!IsEnabled() || g_gameState != E_GAME_RUN || !GetComponent())
        return;
    GetComponent()->Update(dt, phase, GetBase());
}

void CCharacter::SetCharacterName(const std::string& name)
{
    m_name = name;
    m_nameHash = MakeKeyFromString(name);
}

void CCharacter::AddNoise(float amount) { m_noise = std::min(m_noise + amount, 1.0f); }

void CCharacter::SelectItemSlot(int32_t publicSlot)
{
    ClearCarryFlags();
    if (!m_inventory)
        return;
    m_inventory->SetSelectedSlot(publicSlot);
    m_inventory->EquipSlot(publicSlot);
}

bool CCharacter::CanUnwield()
{
    if (!DoAct(NAnimationVocabulary::UB_ACT_UNWIELD))
        return false;
    if (m_inventory)
    {
        if (CItem* item = m_inventory->GetFirstEquippedItem())
            item->PutAway();
    }
    return true;
}
