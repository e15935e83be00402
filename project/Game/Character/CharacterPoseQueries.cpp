/*
 * Answers questions about what a character is doing by comparing the current state name of its
 * full-body or upper-body animation layer with fixed lists, and by looking at the equipped item.
 * The pose queries go through LayerStateIn, and some also wait for the upper body's blend to
 * finish. The item queries start from GetActiveItem, and IsUsingOptics joins both kinds. A state
 * renamed in the animation data must be renamed in these lists too, or its queries turn false
 * without an error.
 */
#include "Game/Character/Character.h"

#include "Game/Animation/RuleSystem.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"

#include <algorithm>

using NAnimationSystem::StateIdString;

namespace
{
// The array takes its size from the number of names, so a list can grow without a count to
// maintain. Callers keep the result in a local static, which builds the ids once, on the first
// call.
template <class... TNames> std::array<StateIdString, sizeof...(TNames)> PoseStates(TNames... names)
{
    return {StateIdString(names)...};
}

constexpr size_t kFullBody = 0;
constexpr size_t kUpperBody = 1;
} // namespace

// A layer that is out of range or null gives false, so a character without its layers fails the
// pose queries instead of dereferencing null.
bool CCharacter::LayerStateIn(size_t layer, const StateIdString* first, size_t count) const
{
    if (layer >= GetLayerCount() || !GetLayer(layer))
        return false;
    const StateIdString& state = GetLayer(layer)->GetCurrentStateName();
    return std::find(first, first + count, state) != first + count;
}

// Without an animation source the blend counts as unfinished, so the queries that depend on it
// answer false.
bool CCharacter::UpperBodyBlendFinished() const
{
    const NCharacterSystem::ICharacterAnimationSource* source = GetBase().GetAnimationSource();
    return source && source->IsLayerBlendFinished(kUpperBody);
}

// Both layers must match at once: S_STAND_IDLE with UB_S_WIELDPOSE_STAND_IDLE passes, with
// UB_S_WIELDPOSE_STAND_NAVIGATION it doesn't. The upper-body list has no crouch entry, so
// S_CROUCH_IDLE passes with either state listed there.
bool CCharacter::IsStandingStillWielding() const
{
    static const auto kBody = PoseStates("S_STAND_IDLE", "S_CROUCH_IDLE", "S_PRONE_IDLE");
    static const auto kUpper = PoseStates("UB_S_WIELDPOSE_STAND_IDLE", "UB_S_WIELDPOSE_PRONE_IDLE");
    return LayerStateIn(kFullBody, kBody) && LayerStateIn(kUpperBody, kUpper);
}

// Health at zero isn't enough: until the full-body layer enters S_DEAD the character doesn't count
// as dead.
bool CCharacter::IsDead() const
{
    static const auto kDead = PoseStates("S_DEAD");
    if (GetHealth() > 0.0f)
        return false;
    return LayerStateIn(kFullBody, kDead);
}

bool CCharacter::IsInWieldPose() const
{
    static const auto kStates =
        PoseStates("UB_S_WIELDPOSE_PRONE_NAVIGATION", "UB_S_WIELDPOSE_STAND_NAVIGATION",
                   "UB_S_WIELDPOSE_PRONE_IDLE", "UB_S_WIELDPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates) && UpperBodyBlendFinished();
}

// Accepts what IsInWieldPose and IsInSteadyAimPose accept, plus the interrupted bow shot. A state
// added to either of those lists belongs here too if that is to stay so.
bool CCharacter::IsInSteadyWieldOrAimPose() const
{
    static const auto kStates = PoseStates(
        "UB_S_BOW_AIMPOSE_STAND_SHOOT_INTERRUPT", "UB_S_BOW_AIMPOSE_STAND_IDLE",
        "UB_S_AIMPOSE_PRONE_NAVIGATION", "UB_S_AIMPOSE_STAND_NAVIGATION", "UB_S_WIELDPOSE_PRONE_NAVIGATION",
        "UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_S_AIMPOSE_PRONE_IDLE", "UB_S_AIMPOSE_STAND_IDLE",
        "UB_S_WIELDPOSE_PRONE_IDLE", "UB_S_WIELDPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates) && UpperBodyBlendFinished();
}

bool CCharacter::IsInSteadyAimPose() const
{
    static const auto kStates =
        PoseStates("UB_S_BOW_AIMPOSE_STAND_IDLE", "UB_S_AIMPOSE_PRONE_NAVIGATION",
                   "UB_S_AIMPOSE_STAND_NAVIGATION", "UB_S_AIMPOSE_PRONE_IDLE", "UB_S_AIMPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates) && UpperBodyBlendFinished();
}

// Counts as soon as the state is current, without waiting for the blend.
bool CCharacter::IsReloading() const
{
    static const auto kStates = PoseStates("UB_S_AIMPOSE_PRONE_RELOAD", "UB_S_AIMPOSE_STAND_RELOAD",
                                           "UB_S_WIELDPOSE_PRONE_RELOAD", "UB_S_WIELDPOSE_STAND_RELOAD");
    return LayerStateIn(kUpperBody, kStates);
}

bool CCharacter::IsInAimExitOrBowStance() const
{
    static const auto kStates =
        PoseStates("UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", "UB_S_BOW_AIMPOSE_STAND_IDLE",
                   "UB_S_BOW_AIMPOSE_STAND_TO_CROUCH", "UB_S_BOW_AIMPOSE_CROUCH_TO_STAND");
    return LayerStateIn(kUpperBody, kStates);
}

// The widest of the aim lists: besides the steady poses it holds raising the weapon, scope
// changes, reloading, cocking, shooting and stance changes. Going back to the wield pose isn't in
// it.
bool CCharacter::IsInAimPose(bool ignoreBlend) const
{
    static const auto kStates = PoseStates(
        "UB_S_BOW_WIELDPOSE_STAND_TO_AIMPOSE_STAND", "UB_S_BOW_AIMPOSE_CROUCH_TO_STAND",
        "UB_S_BOW_AIMPOSE_STAND_TO_CROUCH", "UB_S_BOW_AIMPOSE_STAND_SHOOT", "UB_S_BOW_AIMPOSE_STAND_IDLE",
        "UB_S_AIMPOSE_PRONE_DETACH_SCOPE", "UB_S_AIMPOSE_STAND_DETACH_SCOPE",
        "UB_S_AIMPOSE_PRONE_ATTACH_SCOPE", "UB_S_AIMPOSE_STAND_ATTACH_SCOPE", "UB_S_AIMPOSE_PRONE_RELOAD",
        "UB_S_AIMPOSE_STAND_RELOAD", "UB_S_AIMPOSE_PRONE_COCKING", "UB_S_AIMPOSE_STAND_COCKING",
        "UB_S_AIMPOSE_PRONE_SHOOT", "UB_S_AIMPOSE_STAND_SHOOT", "UB_S_WIELDPOSE_PRONE_TO_AIMPOSE_PRONE",
        "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", "UB_S_AIMPOSE_CROUCH_TO_STAND",
        "UB_S_AIMPOSE_PRONE_TO_CROUCH", "UB_S_AIMPOSE_CROUCH_TO_PRONE", "UB_S_AIMPOSE_STAND_TO_CROUCH",
        "UB_S_AIMPOSE_PRONE_NAVIGATION", "UB_S_AIMPOSE_STAND_NAVIGATION", "UB_S_AIMPOSE_PRONE_IDLE",
        "UB_S_AIMPOSE_STAND_IDLE");
    // With ignoreBlend set the animation source isn't asked, so a missing source no longer forces
    // false.
    return LayerStateIn(kUpperBody, kStates) && (ignoreBlend || UpperBodyBlendFinished());
}

// Spans entering the use pose from the wield pose, the call poses, stance changes, moving, idling
// and the way back.
bool CCharacter::IsInUsePose(bool ignoreBlend) const
{
    static const auto kStates =
        PoseStates("UB_S_CALLPOSE_STAND", "UB_S_CALLPOSE_PRONE", "UB_S_USEPOSE_PRONE_TO_WIELDPOSE_PRONE",
                   "UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND", "UB_S_WIELDPOSE_PRONE_TO_USEPOSE_PRONE",
                   "UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND", "UB_S_USEPOSE_CROUCH_TO_STAND",
                   "UB_S_USEPOSE_PRONE_TO_CROUCH", "UB_S_USEPOSE_CROUCH_TO_PRONE",
                   "UB_S_USEPOSE_STAND_TO_CROUCH", "UB_S_USEPOSE_PRONE_NAVIGATION",
                   "UB_S_USEPOSE_STAND_NAVIGATION", "UB_S_USEPOSE_PRONE_IDLE", "UB_S_USEPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates) && (ignoreBlend || UpperBodyBlendFinished());
}

bool CCharacter::IsInUsePoseIdle(bool ignoreBlend) const
{
    static const auto kStates = PoseStates("UB_S_USEPOSE_PRONE_IDLE", "UB_S_USEPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates) && (ignoreBlend || UpperBodyBlendFinished());
}

bool CCharacter::IsNavigating() const
{
    static const auto kStates = PoseStates("S_PRONE_NAVIGATION", "S_CROUCH_NAVIGATION", "S_STAND_NAVIGATION");
    return LayerStateIn(kFullBody, kStates);
}

// Reads the upper-body layer where IsNavigating reads the full body, so the two can disagree.
bool CCharacter::IsInPoseNavigation() const
{
    static const auto kStates =
        PoseStates("UB_S_USEPOSE_PRONE_NAVIGATION", "UB_S_USEPOSE_STAND_NAVIGATION",
                   "UB_S_AIMPOSE_PRONE_NAVIGATION", "UB_S_AIMPOSE_STAND_NAVIGATION",
                   "UB_S_WIELDPOSE_PRONE_NAVIGATION", "UB_S_WIELDPOSE_STAND_NAVIGATION");
    return LayerStateIn(kUpperBody, kStates);
}

bool CCharacter::IsTurningLeftProne() const
{
    static const auto kStates =
        PoseStates("UB_S_WIELDPOSE_PRONE_TURN_LEFT", "UB_S_WIELDPOSE_PRONE_TURN_LEFT_TO_TURN_LEFT_TRANSIT");
    return LayerStateIn(kUpperBody, kStates);
}

bool CCharacter::IsTurningRightProne() const
{
    static const auto kStates = PoseStates("UB_S_WIELDPOSE_PRONE_TURN_RIGHT",
                                           "UB_S_WIELDPOSE_PRONE_TURN_RIGHT_TO_TURN_RIGHT_TRANSIT");
    return LayerStateIn(kUpperBody, kStates);
}

// Narrower than IsInAimPose: reloading, cocking, scope changes, raising the weapon and changes to
// or from prone are left out. It doesn't wait for the blend, so it can be true while
// IsInAimPose(false) is still false.
bool CCharacter::IsAiming() const
{
    static const auto kStates =
        PoseStates("UB_S_BOW_AIMPOSE_CROUCH_TO_STAND", "UB_S_BOW_AIMPOSE_STAND_TO_CROUCH",
                   "UB_S_BOW_AIMPOSE_STAND_SHOOT", "UB_S_BOW_AIMPOSE_STAND_IDLE",
                   "UB_S_AIMPOSE_CROUCH_TO_STAND", "UB_S_AIMPOSE_STAND_TO_CROUCH", "UB_S_AIMPOSE_PRONE_SHOOT",
                   "UB_S_AIMPOSE_STAND_SHOOT", "UB_S_AIMPOSE_PRONE_NAVIGATION",
                   "UB_S_AIMPOSE_STAND_NAVIGATION", "UB_S_AIMPOSE_PRONE_IDLE", "UB_S_AIMPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates);
}

// Leaves out the call poses, entering and leaving the use pose, and changes to or from prone.
// Unlike the steady wield and aim queries, it ignores the blend.
bool CCharacter::IsInSteadyUsePose() const
{
    static const auto kStates = PoseStates("UB_S_USEPOSE_CROUCH_TO_STAND", "UB_S_USEPOSE_STAND_TO_CROUCH",
                                           "UB_S_USEPOSE_PRONE_NAVIGATION", "UB_S_USEPOSE_STAND_NAVIGATION",
                                           "UB_S_USEPOSE_PRONE_IDLE", "UB_S_USEPOSE_STAND_IDLE");
    return LayerStateIn(kUpperBody, kStates);
}

// The lowest slot wins if several items are equipped; null means no inventory or nothing equipped.
CItem* CCharacter::GetActiveItem() const
{
    if (!m_inventory)
        return nullptr;
    for (int32_t slot = 0; slot < CInventory::kSlotCount; ++slot)
        if (CItem* item = m_inventory->GetSlotItem(slot); item && item->IsEquipped())
            return item;
    return nullptr;
}

bool CCharacter::ActiveItemIs(const char* className) const
{
    const CItem* item = GetActiveItem();
    return item && item->IsKindOf(CRtti::TClassId(className));
}

bool CCharacter::IsEquippedItemBinoculars() const { return ActiveItemIs("CBinoculars"); }
bool CCharacter::IsEquippedItemAnimalCaller() const { return ActiveItemIs("CAnimalCaller"); }
bool CCharacter::IsEquippedItemCamera() const { return ActiveItemIs("CCameraItem"); }

bool CCharacter::IsUsingBinoculars() const
{
    if (!IsEquippedItemBinoculars())
        return false;
    bool overlay = false;
    // The item can't be null here, because IsEquippedItemBinoculars has just found it by the same
    // search. The overlay output is not used.
    return GetActiveItem()->IsZooming(overlay);
}

// False for empty hands as well as for a weapon, so false doesn't prove that a weapon is held.
bool CCharacter::IsActiveItemNotWeapon() const
{
    const CItem* item = GetActiveItem();
    return item && !item->IsWeapon();
}

bool CCharacter::IsWeaponScopeAttached() const
{
    const CWeapon* weapon = m_inventory ? m_inventory->GetActiveWeapon() : nullptr;
    if (!weapon || !weapon->GetScope())
        return false;
    // The kind test guards the static_cast and lets a scope of another class count as attached.
    // For a CWeaponScope only bit 0 matters: flags of 2 pass, flags of 3 don't.
    const CItem* scope = weapon->GetScope().get();
    // A scope on a weapon has its first flag cleared.
    return !scope->IsKindOf(CRtti::TClassId("CWeaponScope")) ||
           (static_cast<const CWeaponScope*>(scope)->GetScopeFlags() & 1u) == 0;
}

bool CCharacter::IsUsingOptics(bool ignoreBlend) const
{
    (void)ignoreBlend;
    const bool looking = IsAiming() || IsInSteadyUsePose();
    if (IsEquippedItemBinoculars() || IsEquippedItemCamera())
        return looking;
    // Empty hands or a weapon leave the pose to decide; other non-weapon items give false.
    return looking && !IsActiveItemNotWeapon();
}
