/*
 * Runs a human character's frame as numbered phases and maps its full-body animation states to
 * controller class keys. CreateCombatantComponents equips a character and gives it the component.
 * Init builds a table sorted by state id, which GetControllerForState then searches by bisection.
 * Update picks one phase helper per call, and the helpers share their results through the
 * character, its base and its animation control, not through the component. The phases therefore
 * depend on their order: the pose phase, for example, samples clips that the animation phase has
 * already moved on.
 */
#include "Game/Character/CombatantComponent.h"

#include "AI/AISystem.h"
#include "Base/Key.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Graphics/GraphicsEngine.h"

#include <algorithm>

using NAnimationSystem::StateIdString;

// Appends one pair per state and leaves the table unsorted, so the sort at the end of Init has to
// follow the last Add before any lookup can work.
void CCombatantComponent::Add(const char* controller, std::initializer_list<const char*> states)
{
    const uint32_t key = MakeKeyFromString(controller);
    for (const char* state : states)
        m_table.emplace_back(StateIdString(state), key);
}

void CCombatantComponent::Init(NCharacterSystem::CCharacterBase& character)
{
    // Both branches below pass this same list. Being static, its backing array stays alive for the
    // whole program.
    static constexpr std::initializer_list<const char*> kSwimDive = {
        "S_SWIM_DIVE_IDLE",       "S_SWIM_DIVE_NAVIGATION", "S_SWIM_DIVE_ROTATE_CW",
        "S_SWIM_DIVE_ROTATE_CCW", "S_SWIM_DIVE_DIE",        "S_SWIM_DIVE_DEAD"};
    m_table.clear();
    Add("CSwimController",
        {"S_SWIM_IDLE", "S_SWIM_NAVIGATION", "S_SWIM_ROTATE_CW", "S_SWIM_ROTATE_CCW", "S_SWIM_RUN_TO_SWIM",
         "S_SWIM_DIE", "S_SWIM_DEAD", "S_SWIM_SUBMERGE", "S_JUMP_START_STANDING_SWIMMING"});
    // S_AIM_MG appears twice under the same controller, so whichever of its two pairs a lookup
    // finds gives the same key.
    Add("CUnmountedGunController", {"S_AIM_MG", "S_WALK_MG", "S_AIM_MG", "S_IDLE_MG", "S_MG_AIM_TO_IDLE",
                                    "S_MG_IDLE_TO_AIM", "S_LANDING_MG", "S_FALL_MG"});
    if (CCharacter::IsPlayerCharacter(character.GetGameCharacter()))
    {
        Add("CParachuteController", {"S_SKYDIVE_PULLCHORD", "S_PARACHUTE_UNFOLDING", "S_PARACHUTE"});
        Add("CSkyDiveController",
            {"S_SKYDIVE", "S_PARACHUTE_DETACH_TO_FREEFALL", "S_JUMP_TO_SKYDIVE", "S_TO_SKYDIVE_DASH",
             "S_FROM_SKYDIVE_DASH", "S_SKYDIVE_DASH", "S_FALL_TO_SKYDIVE"});
        Add("CReeledInController", {"S_REELED_IN_IDLE", "S_REEL_IMPACT_VERTICAL",
                                    "S_REEL_IMPACT_VERTICAL_INTERRUPT", "S_REEL_START", "S_REEL_FLIGHT"});
        Add("CReeledHangController",
            {"S_REEL_IMPACT_HORIZONTAL_END", "S_REEL_IMPACT_HORIZONTAL", "S_HANGSTUNT_IDLE"});
        Add("CDiveController", kSwimDive);
        // A player state missing from the table gets this controller. The agent branch sets no
        // default, so m_defaultKey keeps its initial 0 there.
        m_defaultKey = MakeKeyFromString("CFPSController");
    }
    else
    {
        Add("CAgentSkyDiveController",
            {"S_SKYDIVE", "S_SKYDIVE_PULLCHORD", "S_PARACHUTE_UNFOLDING", "S_PARACHUTE_DETACH_TO_FREEFALL",
             "S_JUMP_TO_SKYDIVE", "S_TO_SKYDIVE_DASH", "S_FROM_SKYDIVE_DASH", "S_SKYDIVE_DASH",
             "S_FALL_TO_SKYDIVE"});
        Add("CDiveController", kSwimDive);
    }
    // The bisection in GetControllerForState needs ascending ids. Stability keeps pairs with equal
    // ids in the order they were added, so the shared pairs come before those of the player or
    // agent branch.
    std::stable_sort(m_table.begin(), m_table.end(),
                     [](const auto& a, const auto& b) { return a.first.GetId() < b.first.GetId(); });
}

uint32_t CCombatantComponent::GetControllerForState(const StateIdString& state) const
{
    const auto found = std::lower_bound(m_table.begin(), m_table.end(), state.GetId(),
                                        [](const auto& entry, auto id) { return entry.first.GetId() < id; });
    // The bisection stops at the first id not below the wanted one, which may belong to another
    // state or be the end of the table, hence both checks.
    if (found != m_table.end() && found->first == state)
        return found->second;
    return m_defaultKey;
}

namespace
{
// Phase -1, before the physics step. Layers are updated before root motion is extracted from them,
// and track events are processed after the proxy shape has been applied. A character without an
// animation control still gets the other steps.
void CombatantPreparePhase(CCharacter& character, float dt)
{
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    character.ComputeVelocity(dt);
    character.RotateTowardsTarget(dt, false);
    base.FollowRagdoll(!character.IsKinematic());
    character.ApplyWieldModifiers();
    if (NCharacterSystem::CAnimationControl* control = base.GetAnimationControl())
    {
        control->UpdateLayers(dt);
        control->ExtractRootMotion(dt);
    }
    character.ApplyProxyShape();
    if (NCharacterSystem::CAnimationControl* control = base.GetAnimationControl())
        control->ProcessTrackEvents(dt);
}

// Phase 0, called before each physics step, so dt is the step time here and not the frame time.
// UpdateAnimation comes first because ApplyMotion and DriveRagdoll follow from the animation it
// has moved on.
void CombatantAnimationPhase(CCharacter& character, float dt)
{
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    base.UpdateAnimation(dt);
    base.KeepRagdollInWorld();
    base.AcquireRagdoll(false);
    character.ApplyMotion(dt);
    base.DriveRagdoll(dt);
}

// Phase 1. The avatar may be null, and its two steps are then skipped while the rest still runs.
void CombatantMotionPhase(CCharacter& character, float dt)
{
    character.UpdateMotion(dt);
    CAvatar* avatar = character.GetAvatar();
    if (avatar)
        avatar->SyncAimTargetToCharacter();
    character.ResetRuleTriggers();
    character.PassLookPoint();
    character.UpdateInventory(dt);
    // The qualified call asks CDamageable's own IsDead. The shot timer check below asks again
    // after a possible Respawn, so it sees the state that Respawn left behind.
    if (character.IsRespawning() && character.CDamageable::IsDead())
        character.Respawn();
    if (avatar)
        avatar->UpdateAimAccuracy();
    character.UpdateAccuracy(dt);
    if (!character.IsDead())
        character.UpdateShotTimer(dt);
    character.StepPathfinding();
}

// Phase 2, which the threaded schedule runs on a worker: whatever is added here must change this
// character's own state alone. A dead character skips the whole phase, including its control tick.
void CombatantGroundPhase(CCharacter& character, float dt)
{
    if (character.IsDead())
        return;
    if (character.GetContactState() != 0)
        character.SetFallValue(0.0f);
    character.GetControl().UpdateTick(dt);
    character.ProbeGround();
    character.UpdateHitDecay(dt);
}

// Phase 3. Pose modifiers are reset first, the bone controllers then make their new requests, and
// ApplyPoseModifiers comes after them; resetting any later would drop this frame's requests.
void CombatantPosePhase(CCharacter& character, float dt)
{
    NCharacterSystem::CCharacterBase& base = character.GetBase();
    base.DriveRagdollFromPose();
    NCharacterSystem::CAnimationControl* control = base.GetAnimationControl();
    if (control && control->GetPose())
        control->GetPose()->ResetPoseModifiers();
    // The clips moved on in the animation phase: this only samples them
    // again, with the constraints and the ragdoll.
    if (control)
        control->UpdatePose(0.0f);
    character.UpdateTargetPoint();
    character.UpdateBoneControllers(dt);
    base.UpdateIKTargets(dt);
    // The controllers' requests of this frame reach this frame's pose.
    if (control)
        control->ApplyPoseModifiers();
    base.StoreRenderTransform(NGraphicsEngine::GetGraphicsFrameCounter());
    character.ApplyVisibility();
}

void CombatantRulesPhase(CCharacter& character, float dt)
{
    character.CheckPutAwayFinished();
    character.UpdateRules(true);
    character.UpdateInventoryItems(dt);
}
} // namespace

// The IsKindOf check is what makes the static_cast valid; a base without a game character, or with
// one of another class, is left untouched.
void CCombatantComponent::Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase& character)
{
    CGameCharacter* game = character.GetGameCharacter();
    if (!game || !game->IsKindOf(CCharacter::StaticClassId()))
        return;
    CCharacter& human = *static_cast<CCharacter*>(game);
    switch (phase)
    {
    case -1:
        CombatantPreparePhase(human, dt);
        break;
    case 0:
        CombatantAnimationPhase(human, dt);
        break;
    case 1:
        CombatantMotionPhase(human, dt);
        break;
    case 2:
        CombatantGroundPhase(human, dt);
        break;
    case 3:
        CombatantPosePhase(human, dt);
        break;
    case 4:
        CombatantRulesPhase(human, dt);
        break;
    default:
        break;
    }
}

// The character is initialised before the component, whose Init asks it whether it is the
// player's. Ownership of the component then moves to the character, so the local pointer must not
// be used afterwards. Without an AI system no pathfinding agent is created.
void CreateCombatantComponents(const CCharacterInfo& description, CCharacter& character)
{
    character.Init(description);
    character.SetInventory(std::make_shared<CInventory>(&character));
    auto component = std::make_unique<CCombatantComponent>();
    component->Init(character.GetBase());
    character.SetOwnedComponent(std::move(component));
    // The player's character stands in paths as its box, made by the player.
    if (description.isPlayer || description.noPathfindingAgent)
        return;
    if (NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance())
        character.CreatePathfindingAgent(*ai);
}
