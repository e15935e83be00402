/*
 * Keeps one global status block that mirrors the player, the item in use and the world.
 * ReadPlayerStatus gathers raw values from the game objects into an input structure, and
 * UpdateStatusBlock turns that input into block fields, deriving velocity and heading on the way.
 * Velocity is the difference from the position stored by the previous update, so the block carries
 * state from frame to frame. InitStatusBlock puts it back to its starting values.
 */
#include "Game/Flow/PlayerStatusBlock.h"

#include "Base/Matrix.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Player/Player.h"

#include <cmath>

namespace
{
// Constant-initialised: in place before any code of the program runs.
SPlayerStatusBlock g_statusBlock = {SPlayerStatusBlock::kSignature1,
                                    SPlayerStatusBlock::kSignature2,
                                    0.0f,
                                    {0.0f, 0.0f, 0.0f},
                                    0.0f,
                                    {0.0f, 0.0f, 0.0f},
                                    -1,
                                    0,
                                    0,
                                    {0, 0},
                                    0,
                                    0.0f,
                                    1,
                                    {0, 0, 0},
                                    0,
                                    0,
                                    0.0f,
                                    0,
                                    0,
                                    {0, 0, 0},
                                    0,
                                    -1};
// Null until SetStatusBlockBuildSource is called; the block's build stays -1 until then.
TBuildVersionSource g_buildSource = nullptr;

void UpdatePlayerPart(SPlayerStatusBlock& block, const SPlayerStatusInput& player, float frameTime)
{
    // A frame time of zero or less gives velocity 0 instead of a division by zero. Moving 0.5 in
    // 0.25 seconds gives an inverse of 4 and a velocity of 2.
    const float inverse = frameTime > 0.0f ? 1.0f / frameTime : 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The difference must be taken before the stored position is overwritten on the next line,
        // or the velocity would always be 0.
        const float moved = player.position[axis] - block.position[axis];
        block.position[axis] = player.position[axis];
        block.velocity[axis] = moved * inverse;
    }
    // In radians, with 0 along negative z: forward (0, 0, -1) gives 0 and (1, 0, 0) gives about
    // 1.57.
    block.heading = std::atan2(player.forward[0], -player.forward[2]);
    block.player_flags = player.playerFlags;
    block.aiming = player.aiming ? 1 : 0;
    block.reloading = player.reloading ? 1 : 0;
    block.stance = player.stance;
    // The cast drops the fraction, so a blend of 0.9 still reads 0 and only a full 1.0 reads 1.
    block.sniper_view = static_cast<int32_t>(player.sniperViewBlend);
    block.in_tree_stand = player.inTreeStand ? 1 : 0;
    if (player.itemId < 0)
    {
        block.item_id = -1;
        block.item_count = 0;
        return;
    }
    block.item_id = player.itemId;
    block.item_count = player.itemCount;
    block.ammo_count = player.itemIsWeapon ? player.weaponAmmoCount : 0;
}
} // namespace

SPlayerStatusBlock& GetPlayerStatusBlock() { return g_statusBlock; }

// Restores the signatures and the fields whose resting value is not 0. Setting build to -1 also
// makes the next UpdateStatusBlock ask the build source again; the source itself stays registered.
void InitStatusBlock()
{
    SPlayerStatusBlock& block = g_statusBlock;
    block = SPlayerStatusBlock{};
    block.signature_1 = SPlayerStatusBlock::kSignature1;
    block.signature_2 = SPlayerStatusBlock::kSignature2;
    block.item_id = -1;
    block.not_running = 1;
    block.build = -1;
}

void SetStatusBlockBuildSource(TBuildVersionSource source) { g_buildSource = source; }

// A null player leaves the player fields at their last values while the world fields are still
// refreshed. The build source is asked on each update until it returns something other than -1,
// and not again after that.
void UpdateStatusBlock(const SPlayerStatusInput* player, const SWorldStatusInput& world)
{
    SPlayerStatusBlock& block = g_statusBlock;
    if (block.build == -1 && g_buildSource)
        block.build = g_buildSource();
    if (player)
        UpdatePlayerPart(block, *player, world.frameTime);
    block.time_of_day = world.timeOfDay;
    block.weather_1 = world.weather1;
    block.not_running = world.running ? 0 : 1;
    block.weather_2 = world.weather2;
}

namespace
{
void ClearEquippedItemStatus(SPlayerStatusInput& out)
{
    out.itemId = -1;
    out.itemCount = 0;
    out.itemIsWeapon = false;
    out.weaponAmmoCount = 0;
}
} // namespace

// Takes the first slot whose item is equipped. The output is cleared beforehand, so every early
// return leaves a consistent "no item" state with id -1.
void ReadEquippedItemStatus(const CInventory& inventory, const CItemManager* items, SPlayerStatusInput& out)
{
    ClearEquippedItemStatus(out);
    const CItem* item = nullptr;
    for (int32_t slot = 0; slot < CInventory::kSlotCount && !item; ++slot)
    {
        const CItem* candidate = inventory.GetSlotItem(slot);
        if (candidate && candidate->IsEquipped())
            item = candidate;
    }
    if (!item || !items || !items->IsValidIndex(item->GetItemIndex()))
        return;
    const SItemInfo& entry = items->GetItemInfo(item->GetItemIndex());
    // The id comes from the manager's entry, but the count comes from the item object itself.
    out.itemId = entry.classId;
    out.itemCount = item->GetCount();
    out.itemIsWeapon = item->IsWeapon();
    if (!out.itemIsWeapon)
        return;
    const int32_t ammoSlot = CItemManager::AmmoSlotOfWeapon(entry.slot);
    // Maps ammunition slot 6 to weapon 0 and slot 7 to weapon 1; any other slot is passed on as
    // -1.
    const int32_t weapon = ammoSlot == 6 ? 0 : ammoSlot == 7 ? 1 : -1;
    out.weaponAmmoCount = inventory.GetWeaponAmmoCount(weapon);
}

// Returns false without touching the output when the player has no human character, so the caller
// must not use the structure then.
bool ReadPlayerStatus(const CPlayer& player, SPlayerStatusInput& out)
{
    const CCharacter* character = player.GetHumanCharacter();
    if (!character)
        return false;
    CMatrix4f world;
    character->GetTransform(world);
    const CVector3f position = world.GetTranslation();
    // Row 2 of the transform is the facing direction from which UpdatePlayerPart computes the
    // heading.
    const CVector3f forward = world.GetRow(2);
    out.position[0] = position.x;
    out.position[1] = position.y;
    out.position[2] = position.z;
    out.forward[0] = forward.x;
    out.forward[1] = forward.y;
    out.forward[2] = forward.z;
    out.playerFlags = player.GetFlags();
    const CInventory* inventory = character->GetInventory();
    // Aiming needs an active weapon as well as the character's aiming state, so without an
    // inventory it is false.
    out.aiming = inventory && inventory->GetActiveWeapon() && character->IsAiming();
    out.reloading = character->IsReloading();
    out.stance = character->GetStance(true);
    out.sniperViewBlend = player.GetSniperViewBlend();
    const std::shared_ptr<IEnterable> place = character->GetOccupiedPlaceable();
    out.inTreeStand = place && place->IsKindOf(CTreeStandEnterable::StaticClassId());
    if (inventory)
        ReadEquippedItemStatus(*inventory, CItemManager::GetInstance(), out);
    else
        ClearEquippedItemStatus(out);
    return true;
}
