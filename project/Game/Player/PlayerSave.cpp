/*
 * Writes the player's health, world matrix, weapons and selected slot as fields of one save
 * object, or nothing at all without a character.
 */
#include "Game/Player/Player.h"

#include "Base/Key.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <cstring>

namespace
{
// Stores the raw bytes of T, so changing the type of a saved value changes its size in the save.
template <class T> void WriteValue(CSaveContainer& container, uint16_t id, const T& value)
{
    container.WriteField(id, &value, sizeof value);
}
} // namespace

void CPlayer::Save(CSaveContainer& container) const
{
    const CCharacter* character = GetHumanCharacter();
    if (!character)
        character = dynamic_cast<const CCharacter*>(GetGameCharacter());
    if (!character)
        return;
    container.BeginObject(MakeKeyFromString("CPlayer"), 0);
    WriteValue(container, kSaveHealthField, character->GetHealth());
    CMatrix4f world;
    character->GetTransform(world);
    float matrix[16];
    std::memcpy(matrix, &world.m[0][0], sizeof matrix);
    container.WriteField(kSaveMatrixField, matrix, sizeof matrix);
    int32_t selection = 0;
    if (const CInventory* inventory = character->GetInventory())
    {
        for (int32_t slot = 1; slot <= 8; ++slot)
        {
            const auto* weapon = dynamic_cast<const CWeapon*>(inventory->GetSlotItem(slot));
            // Slot 1 maps to kSaveFirstWeaponField and slot 8 to seven ids above it. A slot
            // without a weapon writes no field.
            if (weapon)
                WriteValue(container, uint16_t(kSaveFirstWeaponField - 1 + slot), weapon->GetItemIndex());
        }
        selection = inventory->GetSelectedSlot();
    }
    WriteValue(container, kSaveSelectionField, selection);
    container.EndObject();
}
