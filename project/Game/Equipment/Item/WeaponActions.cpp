/*
 * Carries a weapon through reloading, cocking, pumping, scope changes, raising, lowering and
 * zooming. Input does not start these animations directly: ProcessInput only records wishes and
 * reload counts, ProcessRequests hands them to the holder when its pose allows, and the animation
 * events that come back through HandleEvent start the matching action on the weapon's own rule
 * system. OnAnimationFinished then closes the action and clears its busy flag. The busy flags and
 * the counters in m_rounds tie these stages together, and IsIdle reads the flags to keep one
 * action from starting over another. SubscribeEvents has to run after the parameters are filled
 * in, because the weapon type decides which events are taken.
 */
#include "Game/Equipment/Item/Weapon.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/WeaponNames.h"
#include "Game/Equipment/Item/WeaponRules.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "GameSystem/Input/InputActionMap.h"

#include <algorithm>
#include <string>

using namespace NWeaponNames;

namespace
{
// The weapon's animation events, in the order their reactions are listed.
enum EWeaponEvent : size_t
{
    EV_START_WIELDPOSE_RELOAD,
    EV_START_AIMPOSE_RELOAD,
    EV_SWITCH_AMMO,
    EV_START_DECOCK,
    EV_START_COCK,
    EV_START_AP_PUMP,
    EV_START_WP_PUMP,
    EV_START_WIELDPOSE_ATTACH_SCOPE,
    EV_START_WIELDPOSE_DETACH_SCOPE,
    EV_START_AIMPOSE_ATTACH_SCOPE,
    EV_START_AIMPOSE_DETACH_SCOPE,
    EV_HIDE_SCOPE,
    EV_SHOW_SCOPE,
    EV_FORCE_SILENT_DECOCK,
    EV_FORCE_SILENT_COCK,
    EV_START_BOW_ZOOM,
    EV_END_BOW_ZOOM,
    EV_SOUND_FIRST,
    // The sound events form one block of eleven, 17 to 27, so HandleEvent can recognise them by
    // range. Only the ends are named; the enumerator after this one continues at 28.
    EV_SOUND_LAST = EV_SOUND_FIRST + 10,
    EV_ATTACH_TO_LEFT_HAND,
    EV_ATTACH_TO_RIGHT_HAND,
    EV_SHOW_ATTACHED_AMMO,
    EV_HIDE_ATTACHED_AMMO,
    EV_WEAPON_EVENT_COUNT,
};

// Indexed by EWeaponEvent. A name moved without its enumerator would trigger another event's
// reaction.
constexpr const char* kWeaponEventNames[] = {
    "start_wieldpose_reload",
    "start_aimpose_reload",
    "switch_ammo",
    "start_decock",
    "start_cock",
    "start_ap_pump",
    "start_wp_pump",
    "start_wieldpose_attach_scope",
    "start_wieldpose_detach_scope",
    "start_aimpose_attach_scope",
    "start_aimpose_detach_scope",
    "hide_scope",
    "show_scope",
    "force_silent_decock",
    "force_silent_cock",
    "start_bow_zoom",
    "end_bow_zoom",
    "weapon_sound_fire",
    "weapon_sound_cock",
    "weapon_sound_decock",
    "weapon_sound_reload",
    "weapon_sound_attach_scope",
    "weapon_sound_detach_scope",
    "weapon_sound_decock_attach_scope",
    "weapon_sound_decock_detach_scope",
    "weapon_sound_reload_start",
    "weapon_sound_reload_end",
    "weapon_sound_pump",
    "attach_to_left_hand",
    "attach_to_right_hand",
    "show_attached_ammo",
    "hide_attached_ammo",
};
// Compares the counts only: a missing name stops the build, two swapped names do not.
static_assert(std::size(kWeaponEventNames) == EV_WEAPON_EVENT_COUNT);

// The sound each sound event names; null sends nothing. Scope sounds put the
// mounted scope's part before the name.
struct SWeaponSound
{
    const char* name;
    bool scoped;
};
// Indexed by the event's distance from EV_SOUND_FIRST, so the order must follow the weapon_sound_
// names above. The null rows keep the later rows in place: without the one for reload,
// attach_scope would move from index 4 to 3.
constexpr SWeaponSound kWeaponSounds[] = {
    {"fire", false},
    {"cock", false},
    {"decock", false},
    {nullptr, false},
    {"attach_scope", true},
    {"detach_scope", true},
    {"decock_attach_scope", true},
    {"decock_detach_scope", true},
    {nullptr, false},
    {nullptr, false},
    {"pump", false},
};
static_assert(std::size(kWeaponSounds) == EV_SOUND_LAST - EV_SOUND_FIRST + 1);

// Input actions the weapon reads.
constexpr uint32_t kActionFire = 6;
constexpr uint32_t kActionReload = 7;
constexpr uint32_t kActionRaise = 19;
constexpr uint32_t kActionLower = 20;
constexpr uint32_t kActionAltUse = 30;
constexpr uint32_t kActionZoomIn = 31;
constexpr uint32_t kActionZoomOut = 32;
constexpr uint32_t kActionZoomIn2 = 33;
constexpr uint32_t kActionZoomOut2 = 34;
constexpr int32_t kProneStance = 2;
} // namespace

void CWeapon::SubscribeEvents()
{
    for (size_t index = 0; index < EV_WEAPON_EVENT_COUNT; ++index)
    {
        CSendEvent& handle = m_eventHandles[index];
        const bool bowOnly = index == EV_START_BOW_ZOOM || index == EV_END_BOW_ZOOM;
        // The handles of the two zoom events stay unparsed on other weapons, so m_bowZooming is
        // not switched by these events there.
        if (bowOnly && !IsBow())
            continue;
        handle.Parse(kWeaponEventNames[index], "", true);
        handle.Subscribe(this);
    }
}

void CWeapon::UnsubscribeEvents()
{
    for (CSendEvent& handle : m_eventHandles)
        handle.Unsubscribe(this);
    m_fireEvent.Unsubscribe(this);
}

void CWeapon::HandleEvent(CEventChannel* channel, void* data)
{
    // Tested before the enabled check, so a fire event reaches HandleFireEvent even while the
    // weapon is disabled.
    if (m_fireEvent.Contains(channel))
    {
        HandleFireEvent(data);
        return;
    }
    if (!IsEnabled())
        return;
    for (size_t index = 0; index < EV_WEAPON_EVENT_COUNT; ++index)
    {
        if (!m_eventHandles[index].Contains(channel))
            continue;
        if (index >= EV_SOUND_FIRST && index <= EV_SOUND_LAST)
            HandleSoundEvent(index, data);
        else
            HandleActionEvent(index, data);
        return;
    }
}

void CWeapon::HandleActionEvent(size_t handle, void* data)
{
    (void)data;
    switch (handle)
    {
    case EV_START_WIELDPOSE_RELOAD:
        StartReloadAction(WPN_ACT_WIELDPOSE_RELOAD, 0);
        break;
    case EV_START_AIMPOSE_RELOAD:
        StartReloadAction(WPN_ACT_AIMPOSE_RELOAD, 1);
        break;
    case EV_SWITCH_AMMO:
        // Uses the amount that StartReload stored in shown; FinishReload sets it back to 0.
        ShowAmmunitionForSwitch(m_rounds.shown);
        break;
    case EV_START_DECOCK:
        StartDecock();
        break;
    case EV_START_COCK:
        StartCock();
        break;
    case EV_START_AP_PUMP:
        // The firing sequence ends only if the state machine accepts the pump; a refused pump
        // leaves the trigger as it was.
        if (DoAction(WPN_ACT_AIMPOSE_PUMP))
            EndFireSequence();
        break;
    case EV_START_WP_PUMP:
        if (DoAction(WPN_ACT_WIELDPOSE_PUMP))
            EndFireSequence();
        break;
    case EV_START_WIELDPOSE_ATTACH_SCOPE:
        StartScopeAction(WPN_ACT_WIELDPOSE_ATTACH_SCOPE);
        break;
    case EV_START_WIELDPOSE_DETACH_SCOPE:
        StartScopeAction(WPN_ACT_WIELDPOSE_DETACH_SCOPE);
        break;
    case EV_START_AIMPOSE_ATTACH_SCOPE:
        StartScopeAction(WPN_ACT_AIMPOSE_ATTACH_SCOPE);
        break;
    case EV_START_AIMPOSE_DETACH_SCOPE:
        StartScopeAction(WPN_ACT_AIMPOSE_DETACH_SCOPE);
        break;
    case EV_HIDE_SCOPE:
        HideScope();
        break;
    case EV_SHOW_SCOPE:
        ShowScope();
        break;
    case EV_FORCE_SILENT_DECOCK:
        // Changes the cocked state without playing an action. A weapon that does not require
        // cocking stays ready, since the flag becomes false for it.
        m_needsCocking = m_parameters.requiresCocking;
        break;
    case EV_FORCE_SILENT_COCK:
        m_needsCocking = false;
        break;
    case EV_START_BOW_ZOOM:
        m_bowZooming = true;
        break;
    case EV_END_BOW_ZOOM:
        m_bowZooming = false;
        break;
    case EV_ATTACH_TO_LEFT_HAND:
        SetAttachPoint(kOtherHandAttachPoint);
        break;
    case EV_ATTACH_TO_RIGHT_HAND:
        SetAttachPoint(kDefaultAttachPoint);
        break;
    case EV_SHOW_ATTACHED_AMMO:
        ShowAttachedCartridges(true);
        break;
    case EV_HIDE_ATTACHED_AMMO:
        ShowAttachedCartridges(false);
        break;
    default:
        break;
    }
}

// Sends a weapon sound event on under a name built from the weapon's and, for scope sounds, the
// scope's sound part. With the parts "rifle" and "long", attach_scope becomes
// "sound_w_rifle_long_attach_scope", while fire becomes "sound_w_rifle_fire".
void CWeapon::HandleSoundEvent(size_t handle, void* data)
{
    const auto* record = static_cast<const NAnimationSystem::STrackEventRecord*>(data);
    // Event names are shared between weapons, so the record's owner decides whether this weapon is
    // meant.
    if (!record || record->owner != static_cast<void*>(this))
        return;
    const SWeaponSound& sound = kWeaponSounds[handle - EV_SOUND_FIRST];
    if (!sound.name)
        return;
    std::string name = "sound_w_" + m_parameters.soundEventPart + "_";
    if (sound.scoped && m_scope)
        name += m_scope->GetProperties().soundEventPart + "_";
    name += sound.name;
    const IWeaponUser* user = GetUser();
    // The character's sound module hears it as its holder's track event.
    void* character = user ? static_cast<void*>(user->GetCharacterBase()) : nullptr;
    // Time and user data pass through unchanged; only the owner is replaced, by the character or
    // by null without a user. The record lives on the stack, so a receiver must not keep its
    // address.
    NAnimationSystem::STrackEventRecord out{record->time, character, record->userData};
    CSendEvent::SendMsg(name.c_str(), "", &out);
}

// Begins the reload when the animation event arrives, not when it was requested. The first step is
// counted here, so a reload planned with 4 cycles has 3 left afterwards. A repeated event during
// the reload starts nothing and only resets loadedThisReload.
void CWeapon::StartReloadAction(const NAnimationSystem::EventIdString& action, int32_t pose)
{
    if (!m_reloading)
    {
        m_reloading = true;
        EndFireSequence();
        m_reloadSoundPending = true;
        DoAction(action);
        m_rounds.reloadCycles -= 1;
        m_reloadPose = pose;
    }
    m_rounds.loadedThisReload = 0;
}

// Marks the scope as busy whatever DoAction answers. The flag blocks reloading and cocking through
// IsIdle until OnAnimationFinished clears it.
void CWeapon::StartScopeAction(const NAnimationSystem::EventIdString& action)
{
    if (m_scopeBusy)
        return;
    DoAction(action);
    m_scopeBusy = true;
    EndFireSequence();
}

void CWeapon::StartCock()
{
    // The order matters: a cock already running returns before DoAction, so the action is not sent
    // twice. Unlike a decock, a refused cock leaves the busy flag clear.
    if (m_cocking || !DoAction(WPN_ACT_COCK))
        return;
    m_cocking = true;
    EndFireSequence();
}

void CWeapon::StartDecock()
{
    if (m_decocking)
        return;
    DoAction(WPN_ACT_DECOCK);
    m_decocking = true;
    EndFireSequence();
}

bool CWeapon::DoAction(const NAnimationSystem::EventIdString& action)
{
    return m_rules && m_rules->DoAct(action);
}

const NAnimationSystem::StateIdString& CWeapon::GetRulesState() const
{
    // Static because the function returns a reference, which must stay valid when there is no rule
    // system.
    static const NAnimationSystem::StateIdString kNoState;
    return m_rules ? m_rules->GetCurrentStateName() : kNoState;
}

void CWeapon::SetAnimationState(const std::string& state)
{
    m_animationState = state;
    if (m_rules)
        m_rules->SetState(NAnimationSystem::StateIdString(state.c_str()));
}

// The magazine size caps loaded, but loadedThisReload grows by the full count. With 4 of 5 loaded,
// adding 3 gives 5 loaded and 3 more in loadedThisReload.
bool CWeapon::AddCartridges(int32_t count)
{
    m_rounds.loaded = std::min(m_rounds.loaded + count, m_parameters.magazineSize);
    m_rounds.loadedThisReload += count;
    return true;
}

// The inventory count includes the rounds in the magazine, hence the subtraction: 10 carried with
// 2 loaded leaves 8. Without a user the result is zero or below, so the callers' tests for more
// than 0 fail.
int32_t CWeapon::GetAvailableCartridges() const
{
    const IWeaponUser* user = GetUser();
    return (user ? user->GetAmmunitionCount(*this) : 0) - m_rounds.loaded;
}

// Plans the reload only; m_reloading stays false until the start event reaches StartReloadAction.
// With a magazine of 6, 2 loaded and a reload amount of 1, 10 carried rounds give 4 cycles and
// shown 1. With 5 carried, the 3 available fall short of the 4 free places, giving 3 cycles and
// shown 3.
void CWeapon::StartReload()
{
    if (m_reloading)
        return;
    const int32_t amount = std::max(m_parameters.reloadAmount, 1);
    const int32_t available = GetAvailableCartridges();
    const int32_t space = m_parameters.magazineSize - m_rounds.loaded;
    if (available < space)
    {
        m_rounds.reloadCycles = available / amount;
        m_rounds.shown = available;
    }
    else
    {
        m_rounds.reloadCycles = space / amount;
        m_rounds.shown = amount;
    }
    // The division rounds down, so filling 4 places with a reload amount of 6 would give 0 cycles
    // and ProcessRequests would never ask for the reload. The minimum also yields one cycle with
    // nothing available, so callers check the available rounds first.
    m_rounds.reloadCycles = std::max(m_rounds.reloadCycles, 1);
    ShowAmmunitionForReloadStart();
}

// Adds one reload amount and counts the step off. m_reloading stays set, so the weapon remains
// busy between steps until FinishReload.
void CWeapon::ReloadLoopStep()
{
    m_reloadSoundPending = true;
    const IWeaponUser* user = GetUser();
    const int32_t count = user ? user->GetAmmunitionCount(*this) : 0;
    AddCartridges(std::min(count, std::max(m_parameters.reloadAmount, 1)));
    m_rounds.reloadCycles -= 1;
}

void CWeapon::FinishReload(int32_t count)
{
    IWeaponUser* user = GetUser();
    // For anyone but the player the count passed in is replaced by the free space, so the magazine
    // is filled regardless of the inventory.
    if (user && !user->IsPlayer())
        count = m_parameters.magazineSize - m_rounds.loaded;
    AddCartridges(count);
    m_reloading = false;
    // The permission to cock while reloading comes from the holder's states or from the
    // parameters, depending on the weapon. Either way it takes effect only in the aim pose;
    // otherwise the weapon still has to be cocked separately.
    const bool autoCock = m_parameters.useStateMachineFlags ? user && user->StatesAutoCockOnReload()
                                                            : m_parameters.autoCockingOnReload;
    if (autoCock && user && user->IsInAimPose())
        m_needsCocking = false;
    ShowAmmunitionForReloadFinish();
    m_rounds.shotsSinceReload = 0;
    m_rounds.shown = 0;
    GetServices().SendUiEvent("gui_show_consumable");
}

// The rule system's current state tells which action has ended. The reload, cock and decock
// branches also test their busy flag, so a further call in the same finished state does not
// complete the action twice.
void CWeapon::OnAnimationFinished()
{
    const NCharacterSystem::ICharacterAnimationSource* animation = GetAnimationSource();
    if (!animation || !animation->IsLayerAnimationFinished(0))
        return;
    const NAnimationSystem::StateIdString& state = GetRulesState();
    if (state == S_AIMPOSE_RELOAD || state == S_WIELDPOSE_RELOAD || state == S_AIMPOSE_PUMP ||
        state == S_WIELDPOSE_PUMP)
    {
        // A pump state can also end a reload, but only while one is running. With 2 rounds
        // available and a reload amount of 5, 2 are added.
        if (m_reloading)
            FinishReload(std::min(GetAvailableCartridges(), std::max(m_parameters.reloadAmount, 1)));
    }
    else if (state == S_COCK)
    {
        if (m_cocking)
            m_cocking = m_needsCocking = false;
    }
    else if (state == S_DECOCK)
    {
        if (m_decocking)
        {
            m_needsCocking = m_parameters.requiresCocking;
            m_decocking = false;
        }
    }
    else if (state == S_AIMPOSE_ATTACH_SCOPE || state == S_AIMPOSE_DETACH_SCOPE ||
             ((state == S_WIELDPOSE_ATTACH_SCOPE || state == S_WIELDPOSE_DETACH_SCOPE) && m_scopeBusy))
    {
        m_scopeBusy = false;
        // After a scope change a weapon that requires cocking counts as uncocked, and
        // ProcessFireButton can ask for a new cock.
        m_needsCocking = m_parameters.requiresCocking;
    }
}

void CWeapon::RequestReloadFromHolder()
{
    IWeaponUser* user = GetUser();
    // CanReload is false once m_reloading is set, so repeated calls from ProcessRequests do not
    // ask again during the reload.
    if (user && user->IsInSteadyPose() && CanReload())
        user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_RELOAD);
}

// Handles at most one kind of request per call, in the order reload, lower, cock, raise. A pending
// request returns even when the pose does not allow it yet, so it holds back those below it.
// Nothing is passed on while the fire button is latched.
void CWeapon::ProcessRequests()
{
    IWeaponUser* user = GetUser();
    if (!user || m_fireLatch)
        return;
    if (m_rounds.reloadCycles > 0)
    {
        RequestReloadFromHolder();
        return;
    }
    if (m_wantLower)
    {
        if (user->IsAiming() && user->IsInSteadyAimPose())
        {
            user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_UNAIM);
            GetServices().NotifyScenario(IWeaponServices::EScenarioNote::WeaponLowered);
            // Lowering also drops a waiting cock, which needs the aim pose being left.
            m_wantLower = m_wantCock = false;
        }
        return;
    }
    if (m_wantCock)
    {
        if (user->IsInSteadyAimPose())
        {
            if (CanCock())
                user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_COCKING);
            // Cleared even if CanCock refused; ProcessFireButton sets the wish again while the
            // weapon still needs it.
            m_wantCock = false;
        }
        return;
    }
    if (!m_wantRaise)
        return;
    if (user->IsAiming() || !user->StatesAllowAim() || !user->IsInWieldPose() || !user->IsPlayer())
        return;
    // Cleared before the attempt, so a raise the holder refuses is not retried. An empty bow is
    // not drawn; the interface event is sent instead.
    m_wantRaise = false;
    if (IsBow())
    {
        if (m_rounds.loaded > 0)
            user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_AIM_BOW);
        else
            GetServices().SendUiEvent("gui_show_consumable");
        return;
    }
    if (user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_AIM) && GetServices().IsScenarioRunning())
        GetServices().NotifyScenario(IWeaponServices::EScenarioNote::WeaponRaised);
}

// Only switches modifiers on. One whose condition no longer holds is not switched off here.
void CWeapon::UpdateModifiers()
{
    if (!m_rules)
        return;
    if (m_parameters.requiresCocking && !m_needsCocking)
        m_rules->SetModifier(WPN_MOD_COCKED, true);
    const IWeaponUser* user = GetUser();
    if (user && user->GetStance() == kProneStance)
        m_rules->SetModifier(WPN_MOD_PRONE, true);
    static const NAnimationSystem::ModifierIdString kNoModifier("");
    if (IsScopeShown() && m_scope->GetProperties().animModifier != kNoModifier)
        m_rules->SetModifier(m_scope->GetProperties().animModifier, true);
}

void CWeapon::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    // Owns a temporary adapter when the character giving input is not the holder or no user is
    // available. It lasts for this call only, so the user pointer must not be stored.
    std::unique_ptr<IWeaponUser> own;
    IWeaponUser* user = (m_userOverride || character == GetHolder()) ? GetUser() : nullptr;
    if (!user)
    {
        own = MakeCharacterWeaponUser(character);
        user = own.get();
    }
    if (!user)
        return;
    // 1-2: raise, and a reload when raising an empty weapon.
    if (ActionWentDown(inputMap, kActionRaise) && !user->IsAiming() && user->StatesAllowAim() &&
        user->IsInWieldPose())
    {
        // m_raiseHeld blocks firing until the raise button is released. If the empty weapon also
        // starts a reload below, ProcessRequests takes that reload before the raise.
        m_wantRaise = m_raiseHeld = true;
        if (m_rounds.loaded == 0 && GetAvailableCartridges() > 0 && !m_reloading && user->IsInSteadyPose())
            StartReload();
    }
    if (m_raiseHeld)
        m_raiseHeld = ActionHeld(inputMap, kActionRaise);
    // 3-5: lower, skip the remaining loops, reload.
    if (ActionWentDown(inputMap, kActionLower) && user->IsAiming() && user->IsInSteadyAimPose())
        m_wantLower = true;
    // Drops the steps still to come; a step already playing is not stopped here and finishes
    // through OnAnimationFinished.
    if (m_rounds.reloadCycles > 0 && ActionHeld(inputMap, kActionAltUse))
        m_rounds.reloadCycles = 0;
    if (ActionWentDown(inputMap, kActionReload) && m_rounds.loaded < m_parameters.magazineSize &&
        GetAvailableCartridges() > 0)
        StartReload();
    ProcessFireButton(*user, inputMap);
    ProcessZoom(*user, inputMap);
}

void CWeapon::ProcessFireButton(IWeaponUser& user, Input::CInputActionMap* inputMap)
{
    const bool fireDown = ActionHeld(inputMap, kActionFire);
    const bool ready = CanShoot() && user.StatesAllowFire() && user.IsAiming() && !m_raiseHeld;
    // 6: the button.
    if (m_parameters.fireMode == kFireOnRelease)
    {
        // Holding the button arms the shot and releasing it makes the request. A pending lower
        // keeps the latch open, so letting go then fires nothing and ProcessRequests can carry out
        // the lowering.
        if (ready && fireDown)
            m_fireLatch = !m_wantLower;
        else if (m_fireLatch && !fireDown)
        {
            m_fireLatch = false;
            user.SetFireRequest(true);
        }
    }
    else if (m_parameters.fireMode == kFireSingle && ready && fireDown)
    {
        user.SetFireRequest(true);
        m_fireLatch = true;
    }
    else if (!fireDown)
        m_fireLatch = false;
    // 7: reload or cock once the button is free.
    if (!m_fireLatch)
    {
        if (m_rounds.loaded == 0 && CanReload() && user.IsInSteadyPose() && GetAvailableCartridges() > 0)
            StartReload();
        else if (NeedsCockAndLoaded() && CanCock() && user.IsInSteadyAimPose())
            m_wantCock = true;
    }
    // 8: the request.
    if (user.HasFireRequest())
    {
        // The request is used up whether the shot is fired or the services refuse it and the
        // weapon is lowered. If the weapon cannot shoot yet, the request stays set for a later
        // call.
        if (CanShoot() && user.StatesAllowFire() && user.IsAiming())
        {
            if (GetServices().PlayerAllowsShot())
                user.FireActiveWeapon();
            else
            {
                user.DoUpperBodyAct(NAnimationVocabulary::UB_ACT_UNAIM);
                GetServices().NotifyScenario(IWeaponServices::EScenarioNote::WeaponLowered);
            }
            user.SetFireRequest(false);
        }
        else if (user.StatesAllowFire() && m_triggerState == TRIGGER_WAITING && m_rounds.loaded > 0)
            m_triggerState = TRIGGER_HELD;
    }
}

void CWeapon::ProcessZoom(IWeaponUser& user, Input::CInputActionMap* inputMap)
{
    const float dt = Base::StepFrameTime(0.0f);
    if (IsScopeShown() && user.IsWeaponScopeAttached() && user.IsUsingOptics())
    {
        // A scope with steps moves once per press, one without moves for as long as the key is
        // held.
        const bool stepped = m_scope->GetProperties().stepCount > 0;
        const auto active = [&](uint32_t a, uint32_t b) {
            return stepped ? ActionWentDown(inputMap, a) || ActionWentDown(inputMap, b)
                           : ActionHeld(inputMap, a) || ActionHeld(inputMap, b);
        };
        if (active(kActionZoomOut, kActionZoomOut2))
            m_scope->ZoomOut(dt);
        if (active(kActionZoomIn, kActionZoomIn2))
            m_scope->ZoomIn(dt);
    }
    if (!IsBow())
        return;
    // The bow's zoom follows the flag set by the animation events, not a key. Without the flag it
    // zooms out on each call, so the view returns gradually once the draw has ended.
    if (m_bowZooming)
        m_bowZoom.ZoomIn(dt);
    else
        m_bowZoom.ZoomOut(dt);
}
