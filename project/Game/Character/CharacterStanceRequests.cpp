/*
 * Turns requests such as crouch, reload, wield or fire into acts and states on the character's
 * animation layers, and keeps inventory, wield modifiers and events in step. The stance is not
 * stored: GetStance derives it from the name of the full-body layer's current state. Most requests
 * ask the animation first and change other things after it has agreed, while ForceWield and
 * ResetState set things directly. The water and equipment checks are separate questions that
 * ChangeStance does not ask, so a caller has to put them itself.
 */
#include "Game/Character/Character.h"

#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Player/Player.h"
#include "Graphics/CameraManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <array>

using NAnimationSystem::StateIdString;
namespace NVocabulary = NAnimationVocabulary;

namespace
{
constexpr size_t kStanceFullBody = 0;
constexpr size_t kStanceUpperBody = 1;
constexpr size_t kStanceLeftArm = 3;
// Stances are numbered 0 standing, 1 crouching and 2 prone; this value covers a state outside the
// table and a missing full-body layer.
constexpr int32_t kStanceOther = 3;
// The water surface lies at this height everywhere.
constexpr float kStanceWaterLevel = 200.0f;

// For a state that rests in one stance both numbers are equal; for a transition they are the
// stance being left and the one being entered.
struct SStanceOfState
{
    StateIdString state;
    int32_t source;
    int32_t destination;
};

const std::array<SStanceOfState, 10>& StanceTable()
{
    static const std::array<SStanceOfState, 10> table = {{
        {StateIdString("S_STAND_IDLE"), 0, 0},
        {StateIdString("S_STAND_NAVIGATION"), 0, 0},
        {StateIdString("S_CROUCH_IDLE"), 1, 1},
        {StateIdString("S_CROUCH_NAVIGATION"), 1, 1},
        {StateIdString("S_PRONE_IDLE"), 2, 2},
        {StateIdString("S_PRONE_NAVIGATION"), 2, 2},
        {StateIdString("S_STAND_TO_CROUCH"), 0, 1},
        {StateIdString("S_CROUCH_TO_STAND"), 1, 0},
        {StateIdString("S_CROUCH_TO_PRONE"), 1, 2},
        {StateIdString("S_PRONE_TO_CROUCH"), 2, 1},
    }};
    return table;
}

CPlayer* StancePlayer()
{
    const CCharacterManager* manager = CCharacterManager::GetInstance();
    return manager ? manager->GetPlayer().get() : nullptr;
}

CWeapon* StanceWeaponOf(CItem* item)
{
    return item && item->IsKindOf(CWeapon::StaticClassId()) ? static_cast<CWeapon*>(item) : nullptr;
}

// The count of the weapon's ammunition entry in the item table.
int32_t CartridgesFor(const CWeapon& weapon)
{
    const CItemManager* items = CItemManager::GetInstance();
    const int32_t index = weapon.GetWeaponAmmoIndex();
    // Without an item table or a valid index the count is 0, which makes Reload refuse.
    return items && items->IsValidIndex(index) ? items->GetItemInfo(index).count : 0;
}

CVector3f StanceCameraPosition()
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

// During S_STAND_TO_CROUCH the answer is 0 by default and 1 with toDestination, so a caller can
// ask where the body comes from or where it is going.
int32_t CCharacter::GetStance(bool toDestination) const
{
    if (GetLayerCount() <= kStanceFullBody || !GetLayer(kStanceFullBody))
        return kStanceOther;
    const StateIdString& state = GetLayer(kStanceFullBody)->GetCurrentStateName();
    for (const SStanceOfState& entry : StanceTable())
        if (entry.state == state)
            return toDestination ? entry.destination : entry.source;
    return kStanceOther;
}

bool CCharacter::CanCrouchHere() const
{
    const CPlayer* player = StancePlayer();
    // Ground at height 199.2 gives a depth of 0.8, and the limit must be strictly greater. Ground
    // above the water gives a negative depth, which any limit from 0 up passes. The limit is the
    // player's, whichever character is asked, and without a player the answer is no.
    const float depth = kStanceWaterLevel - GetTerrainHeight(GetBase().GetWorldTransform().GetTranslation());
    return player && player->GetMaxWaterDepth(1) > depth;
}

bool CCharacter::CanGoProneHere() const
{
    const CPlayer* player = StancePlayer();
    if (!player)
        return false;
    // A bow in use or a placeable item in hand rules out lying down, whatever the depth; a
    // character without an inventory skips both checks.
    const CWeapon* weapon = m_inventory ? m_inventory->GetActiveWeapon() : nullptr;
    if (weapon && weapon->IsBow())
        return false;
    const CItem* item = m_inventory ? m_inventory->GetFirstEquippedItem() : nullptr;
    if (item && item->IsPlaceable())
        return false;
    const float depth = kStanceWaterLevel - GetTerrainHeight(GetBase().GetWorldTransform().GetTranslation());
    return player->GetMaxWaterDepth(2) > depth;
}

bool CCharacter::Aim() { return DoAct(NVocabulary::UB_ACT_AIM); }
bool CCharacter::Unaim() { return DoAct(NVocabulary::UB_ACT_UNAIM); }
bool CCharacter::RaiseItem() { return DoAct(NVocabulary::UB_ACT_RAISE_ITEM); }
bool CCharacter::LowerItem() { return DoAct(NVocabulary::UB_ACT_LOWER_ITEM); }
bool CCharacter::UseItem() { return DoAct(NVocabulary::UB_ACT_USE); }

void CCharacter::BreakPlayerAim() const
{
    // The aim start is kept by the player object, so for other characters there is nothing to
    // clear.
    if (!IsPlayer())
        return;
    if (CPlayer* player = StancePlayer())
        player->GetFatigue().ClearAimStart();
}

bool CCharacter::Reload()
{
    const CWeapon* weapon = m_inventory ? m_inventory->GetActiveWeapon() : nullptr;
    if (!weapon || CartridgesFor(*weapon) < 1)
        return false;
    // The aim start is cleared only once the act is accepted, so a refused reload leaves the aim
    // as it was.
    if (!DoAct(NVocabulary::UB_ACT_RELOAD))
        return false;
    BreakPlayerAim();
    return true;
}

bool CCharacter::Cock()
{
    if (!m_inventory || !m_inventory->GetActiveWeapon())
        return false;
    // Unlike in Reload, the aim start is cleared before the act is asked for, and so also when the
    // act is then refused.
    BreakPlayerAim();
    return DoAct(NVocabulary::UB_ACT_COCKING);
}

bool CCharacter::ChangeStance(const NAnimationSystem::EventIdString& act, const CSendEvent& playerEvent)
{
    // The arms follow the body: only the full body and upper body are asked.
    if (!CanDoAct(kStanceFullBody, act) || !CanDoAct(kStanceUpperBody, act))
        return false;
    // Both layers have agreed by now, so the result is not read; asking them first keeps the body
    // from changing stance while the upper body cannot follow.
    DoAct(act);
    if (IsPlayer())
        playerEvent.Send(nullptr);
    return true;
}

bool CCharacter::Stand()
{
    // Walking or running changes just the event that is sent; the act is the same.
    return ChangeStance(NVocabulary::ACT_STAND, m_control->walk ? m_sendStand : m_sendRun);
}
bool CCharacter::Crouch() { return ChangeStance(NVocabulary::ACT_CROUCH, m_sendCrouch); }
bool CCharacter::Prone() { return ChangeStance(NVocabulary::ACT_PRONE, m_sendProne); }

bool CCharacter::PutAwayItem()
{
    // The item is put away only if the upper body takes the act, so a refusal leaves it in hand.
    if (!DoAct(kStanceUpperBody, NVocabulary::UB_ACT_UNWIELD))
        return false;
    if (m_inventory)
        if (CItem* item = m_inventory->GetFirstEquippedItem())
            item->PutAway();
    return true;
}

bool CCharacter::Unwield()
{
    // The result tells whether the animation took the act; the inventory is emptied either way.
    // ApplyWieldModifiers must come after that, because it reads the selected slot and the
    // equipped item.
    const bool changed = DoAct(kStanceUpperBody, NVocabulary::UB_ACT_UNWIELD);
    if (m_inventory)
    {
        m_inventory->UnequipAll(false);
        m_inventory->SetRequestedSlot(-1);
    }
    ApplyWieldModifiers();
    return changed;
}

void CCharacter::ForceWield(int32_t slot)
{
    // The wield state is set directly, with no act that could be refused. The destination stance
    // counts, so a character on its way from crouch to prone already gets the prone state; the
    // stances 0, 1 and 3 all get the standing one.
    m_control->actionFlags.fill(false);
    SetLayerState(kStanceUpperBody,
                  GetStance(true) == 2 ? NVocabulary::UB_S_PRONE_WIELD : NVocabulary::UB_S_STAND_WIELD);
    if (m_inventory)
    {
        m_inventory->SetSelectedSlot(slot);
        m_inventory->EquipSlot(slot);
    }
    m_control->pendingItemSlot = slot;
    ApplyWieldModifiers();
}

void CCharacter::SetItemModifier(const uint32_t* modifier)
{
    if (!modifier)
        return;
    // Items keep the modifier's id; one that names no modifier is none.
    const NAnimationSystem::ModifierIdString named(static_cast<int32_t>(*modifier));
    if (named.GetText().empty())
        return;
    SetModifier(GetLayerCount(), named);
}

void CCharacter::ApplyWieldModifiers()
{
    if (!m_inventory)
        return;
    // Slot 1 sets the right-hand modifier and slot 2 the two-handed one; other slots set none. The
    // modifiers of the item, its scope and a loaded bow's arrow follow in that order.
    const int32_t selected = m_inventory->GetSelectedSlot();
    if (selected == 1)
        SetModifier(GetLayerCount(), NVocabulary::UB_MOD_WIELD_RIGHT);
    else if (selected == 2)
        SetModifier(GetLayerCount(), NVocabulary::UB_MOD_WIELD_2H);
    CItem* item = m_inventory->GetFirstEquippedItem();
    if (!item)
        return;
    SetItemModifier(item->GetAnimModifier());
    const CWeapon* weapon = StanceWeaponOf(item);
    if (!weapon)
        return;
    if (weapon->GetScope())
        SetItemModifier(weapon->GetScope()->GetAnimModifier());
    if (weapon->IsBow() && weapon->GetLoadedCartridges() >= 1)
        SetModifier(GetLayerCount(), NVocabulary::UB_MOD_COMPOUNDBOW01_ARROW);
}

bool CCharacter::IsLookingThroughOptics() const
{
    // A scope or a camera counts only while its optics are in use; binoculars count by themselves.
    if (IsWeaponScopeAttached() && IsUsingOptics(false))
        return true;
    return IsUsingBinoculars() || (IsEquippedItemCamera() && IsUsingOptics(false));
}

bool CCharacter::FireWeapon(CWeapon* weapon)
{
    if (!weapon || !StatesAllowFire())
        return false;
    // A scope, binoculars or the camera put the eye where the shot starts.
    if (IsPlayer() && IsLookingThroughOptics())
        weapon->SetCameraOrigin(StanceCameraPosition());
    else
        weapon->UseMuzzleOrigin();
    // The origin is chosen anew before each attempt, so a camera origin left by a scoped shot does
    // not carry over to one from the hip. The shot flag and timer change only if the weapon really
    // fired.
    if (!weapon->TryFire())
        return false;
    m_justFired = true;
    m_timeSinceShot = 0.0f;
    return true;
}

void CCharacter::ResetLayerInstance(size_t layer)
{
    if (layer >= GetLayerCount() || !GetLayer(layer))
        return;
    if (const auto& instance = GetLayer(layer)->GetInstance())
        instance->Reset();
}

void CCharacter::ResetState(bool resetInventory)
{
    m_control->actionFlags.fill(false);
    ResetLayerInstance(kStanceFullBody);
    // The items go before the two arm layers restart, so those layers begin again with the
    // inventory already emptied.
    if (resetInventory && m_inventory)
        m_inventory->UnequipAll(true);
    ResetLayerInstance(kStanceLeftArm);
    ResetLayerInstance(kStanceUpperBody);
    // Both the physics proxy and the base are stopped, since a speed left in either could carry
    // the character on after the reset.
    const CVector3f still(0.0f, 0.0f, 0.0f);
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
    {
        proxy->SetVelocity(still);
        proxy->ClearSupportObject();
    }
    SetCollisionFree(false);
    GetBase().SetWorldVelocity(still);
    GetBase().SetExtraVelocity(still);
    GetBase().RequestRagdoll();
}
