/*
 * Runs one animal's body in the game, joining the shared character base to physics, ragdoll,
 * animation, drawing, trophy antlers and the AI's view of it. The constructor builds the state
 * machine layers and the physics proxy, Init then loads animation and effects, and Activate puts
 * the body into the world, after which the phase updates run. State changes on the base layer come
 * back through a static callback that sets collision, the ragdoll request and the avatar's
 * controller. Hits arrive from projectiles, are matched to a ragdoll body or the capsule, and pass
 * on to OnHit. The post-frame step then writes model, feature and bone transforms from the pose.
 * Deactivate and the destructor both undo the world registrations and return the ragdoll.
 */
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RagdollInstance.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/PathfindingAgent.h"
#include "AI/TerrainTests.h"
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/OnceSet.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/Scalar.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/AnimalBehaviour/AnimalComponent.h"
#include "Game/AnimalBehaviour/AnimalSkin.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRules.h"
#include "Game/Character/ProxyShapeSettings.h"
#include "Game/Character/States/NavigationStates.h"
#include "Game/Character/States/StateOwner.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/World/TargetSystem.h"
#include "Graphics/CharacterPDVariant.h"
#include "Graphics/DebugDraw.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Animation/Pose.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace
{
// Limits on the look-at point in the body's own frame: 3 to 100 units away, 45 degrees up or down
// and 90 degrees to either side. UpdateLookAt clamps the target to them before it smooths.
constexpr float kLookAtMinDistance = 3.0f;
constexpr float kLookAtMaxDistance = 100.0f;
constexpr float kLookAtMaxElevation = std::numbers::pi_v<float> / 4.0f;
constexpr float kLookAtMaxHeading = std::numbers::pi_v<float> / 2.0f;
// Rates handed to MoveTowardsF together with the frame time. Distance and angles have separate
// ones because the first is a length and the others are radians.
constexpr float kLookAtDistanceRate = 10.0f;
constexpr float kLookAtAngleRate = 5.0f;
// These limits are compared with squared distances, which saves a square root: 36 stands for 6 m
// and 9 for 3 m, and the report limit of 100 below stands for 10 m.
constexpr float kDeadLookNearSquared = 36.0f;
constexpr float kDeadLookAlwaysSquared = 9.0f;
// World height the player must be under for the 6 m limit to count. Within 3 m the player's height
// does not matter.
constexpr float kDeadLookPlayerHeight = 200.5f;
constexpr float kDeadLookReportSquared = 100.0f;
constexpr uint32_t kAnimalTargetKind = 2;
constexpr float kLookAtDebugRadius = 0.2f;
// A body this far from where it was activated has walked off.
constexpr float kMovedReportDistance = 1.0f;
constexpr float kLookAtTargetDebugColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
constexpr float kLookAtDebugColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
// Antler trophy score: the counts' sum x 0.03125 x 0.8, plus the base.
constexpr float kTrophyCountScale = 0.03125f * 0.8f;
// Feature kinds.
constexpr int32_t kFeatureModel = 0;
// A part the body already carries. It is looked up among the body's part instances instead of
// being created, so it is not released with the features.
constexpr int32_t kFeaturePaperDollPart = 1;
constexpr int32_t kFeatureAntlers = 2;
// The trophy record's words: greatest span, then per side (left, right)
// abnormal points, points, palm width, palm length and circumference.
constexpr size_t kTrophyGreatestSpan = 0;
// With the span in word 0 and five words per side, the left side fills words 1 to 5 and the right
// side 6 to 10. Points come second in a side, hence 2 and 7; palm width and length come third and
// fourth, hence 3, 4, 8 and 9 below.
constexpr size_t kTrophyLeftPoints = 2;
constexpr size_t kTrophyRightPoints = 7;
// The lengths that grow with the animal: the span, the palm widths and lengths.
constexpr size_t kTrophyLengths[] = {0, 3, 4, 8, 9};

// Distance, elevation and heading of a point in the body's frame.
struct SLookAtPolar
{
    float distance = 0.0f;
    // Radians, positive upwards.
    float elevation = 0.0f;
    // Radians from straight ahead, positive towards the body's +x side.
    float heading = 0.0f;
};

// Forward is -z here, so a point straight ahead has heading 0. For example (1, 0, -1) gives
// distance 1.414, elevation 0 and heading pi/4. Because atan2 is used, a point behind the body
// keeps a heading beyond pi/2, which the caller's clamp then brings back to the side it is on.
SLookAtPolar ToLookAtPolar(const CVector3f& local)
{
    SLookAtPolar polar;
    polar.distance = local.Length();
    polar.elevation = std::atan2(local.y, std::sqrt(local.x * local.x + local.z * local.z));
    polar.heading = std::atan2(local.x, -local.z);
    return polar;
}

// Undoes ToLookAtPolar, with the same -z forward: distance 2, elevation 0 and heading pi/2 give
// (2, 0, 0). The two must change together, since UpdateLookAt goes through both in a single step.
CVector3f FromLookAtPolar(const SLookAtPolar& polar)
{
    const float ce = std::cos(polar.elevation);
    return {polar.distance * std::sin(polar.heading) * ce, polar.distance * std::sin(polar.elevation),
            -polar.distance * std::cos(polar.heading) * ce};
}

// The description's machine of each layer: the third name drives layer 3,
// the fourth layer 2.
const std::array<std::string CCharacterInfo::*, CGameCharacter::kLayerCount> kAnimalLayerMachines = {
    &CCharacterInfo::baseStateMachine, &CCharacterInfo::upperBodyStateMachine,
    &CCharacterInfo::rightArmStateMachine, &CCharacterInfo::leftArmStateMachine};
// Uses the same slot order as the machines above, so one index picks the machine and the animation
// set of the same layer. BuildLayers reads the first table and LoadAnimation this one; reordering
// just one of them would pair a machine with another layer's animations.
const std::array<std::string CCharacterInfo::*, CGameCharacter::kLayerCount> kAnimalLayerSets = {
    &CCharacterInfo::fullBodyAnimationSet, &CCharacterInfo::upperBodyAnimationSet,
    &CCharacterInfo::rightArmAnimationSet, &CCharacterInfo::leftArmAnimationSet};

// Visibility is held twice, in the game's record and in the graphics instance, and both bits are
// switched together. A record without a graphics instance still keeps its own bit, and a null
// record is ignored.
void ShowAnimalModel(SGameModelInstance* model, bool visible)
{
    if (!model)
        return;
    model->flags = visible ? uint8_t(model->flags | SGameModelInstance::kVisible)
                           : uint8_t(model->flags & ~SGameModelInstance::kVisible);
    if (model->instance)
        model->instance->flags = visible ? uint16_t(model->instance->flags | NModelSystem::CModelInstance::kVisible)
                                         : uint16_t(model->instance->flags & ~NModelSystem::CModelInstance::kVisible);
}

// The level's index (level x 256) within the model's levels.
void SetAnimalModelLod(SGameModelInstance* model, int32_t level)
{
    if (!model || !model->instance)
        return;
    // Without a model the count is taken as 1, so the level becomes 0. With three levels a request
    // for 5 gives 2. The inner max keeps the clamp's upper bound from falling below its lower one
    // if a model reports no levels.
    const int32_t levels = model->instance->model ? model->instance->model->GetLodCount() : 1;
    model->instance->lod = uint8_t(std::clamp(level, 0, std::max(levels - 1, 0)));
    model->instance->lodFraction = 0;
}

// The highlight pass's flag, the colour (packed A8R8G8B8, written as RGBA
// bytes) and the intensity byte the pass reads; intensity 0 switches it off.
void HighlightModel(SGameModelInstance* model, uint32_t colour, uint8_t intensity)
{
    if (!model)
        return;
    // The record's own flag is set before the instance is checked, so it is right even when there
    // is nothing to draw yet.
    model->flags = intensity > 0 ? uint8_t(model->flags | SGameModelInstance::kOutline)
                                 : uint8_t(model->flags & ~SGameModelInstance::kOutline);
    if (!model->instance)
        return;
    // The packed value has alpha on top, so 0xFF102030 is written as the bytes 10, 20, 30, FF.
    const uint8_t rgba[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24)};
    std::copy(std::begin(rgba), std::end(rgba), model->instance->colour2);
    model->instance->colour1[2] = intensity;
}

// Name hash of the constraint that the look-at drives. The static makes the hash run on the first
// call only, although UpdateLookAt asks for it whenever a control exists.
uint32_t LookAtConstraintKey()
{
    static const uint32_t key = HashLittle("Target", 6, 0);
    return key;
}

CQuaternion AnimalPoseQuat(const NPlatform::SAnimQuat& q) { return {q.x, q.y, q.z, q.w}; }
} // namespace

CAnimalCharacter::CAnimalCharacter(const SAnimalDescription& description)
    : CAnimalCharacter(description, GetGameAnimalWorld())
{
}

// Leaves a body that has layers and a proxy but no animation yet. Init must follow, since
// UpdatePhase does nothing until it has run. The layers are built here because LoadAnimation later
// passes those same rule systems to the animation control.
CAnimalCharacter::CAnimalCharacter(const SAnimalDescription& description, const IAnimalWorld& world)
    : CGameCharacter(description.info), m_world(world)
{
    PROFILE_SCOPE("CAnimalCharacter::CAnimalCharacter", "SPAWNING");
    m_sizePercent = description.sizePercent;
    m_animalKind = description.info.characterKind;
    m_paperDollModel = description.paperDollModel;
    m_pathfindWrapper.obstacleAllowed = true;
    m_soundHost = &GetGameAnimalSoundHost();
    // The base is given the address of this body's own record, so later writes to the record, as
    // in Reset and ProbeGround, need no second call.
    SetControlState(&m_controlStateRecord);
    GetAnimationSets().assign(kLayerCount, nullptr);
    // The controller steers by the target orientation: the body turns to it.
    SetFlag(kTurnFlag, true);
    BuildLayers(description.info);
    // Setting the same health copies it into the previous health.
    SetHealth(GetHealth());
    // CreateProxy takes its starting transform from the base, so the base gets an identity matrix
    // first.
    GetBase().SetWorldTransform(CMatrix4f());
    CreateProxy();
    // Comes after CreateProxy because it also writes the collision setting into the proxy, which
    // has to exist by then.
    SetGhostMode(false);
}

// Builds one rule system for each layer that names a state machine. A layer with an empty name, or
// one whose machine cannot be created, stays null in its slot instead of being dropped, so slot
// numbers keep their meaning and users of GetLayer must test for null.
void CAnimalCharacter::BuildLayers(const CCharacterInfo& description)
{
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers(kLayerCount);
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    static const NAnimationSystem::EventIdString kUpdateAct("ACT_UPDATE");
    static const NAnimationSystem::EventIdString kIdleAct("ACT_NONE");
    for (size_t layer = 0; layer < kLayerCount; ++layer)
    {
        const std::string& name = description.*kAnimalLayerMachines[layer];
        if (name.empty() || !animations)
            continue;
        std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance =
            animations->CreateStateMachineInstance(name);
        if (!instance)
            continue;
        auto rules = std::make_shared<CCharacterRules>(std::move(instance));
        rules->SetActs(kUpdateAct, kIdleAct);
        layers[layer] = std::move(rules);
    }
    SetLayers(std::move(layers), 0);
    // The callback for state changes is not installed until Init, so the starting state is read
    // here directly.
    if (GetLayer(0))
        m_baseLayerState = GetLayer(0)->GetCurrentStateName();
}

// Builds the capsule that collides for the body, from shapes derived from the character's
// description. Without a physics system no proxy is made, which is why its users test
// GetPhysicsInstance first.
void CAnimalCharacter::CreateProxy()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return;
    SPfxCharacterShapes shapes;
    ToShapes(AppearanceProxyShapes(GetBase().GetInfo()), shapes);
    auto proxy = std::make_unique<CPfxCharacterInstance>(*physics, &GetBase(), GetBase().GetWorldTransform(),
                                                         shapes, true);
    // The cast fixes which base's address is stored as the owner. The destructor clears it again,
    // so the proxy does not point at a body that is gone.
    proxy->SetOwner(static_cast<IPfxGameObject*>(this));
    GetBase().SetPhysicsProxy(CPfxCharacterInstanceWrapper(std::move(proxy)));
}

// The proxy body and the ragdoll go back first, while the character base they are reached through
// is still whole. The later steps cut the pointers that other systems hold into this object.
CAnimalCharacter::~CAnimalCharacter()
{
    ReleaseProxyBody();
    GiveRagdollBack();
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
    {
        proxy->RemoveFromWorld();
        proxy->SetOwner(nullptr);
    }
    // The base holds a plain pointer to a component that this class owns. Members are destroyed
    // before base classes, so the pointer is cleared while the component still exists.
    SetComponent(nullptr);
    m_sounds.reset();
    ReleaseFeatures();
    // Still true when an active body is destroyed without Deactivate. The target system was given
    // the raw address of m_target, which is freed with this object.
    if (m_targetRegistered)
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_target.get());
}

// Second half of the setup. The order matters: the base comes first because LoadAnimation binds to
// its model instance, and the event owner and the effects come after because they need the
// animation control that LoadAnimation installs.
void CAnimalCharacter::Init(const SAnimalDescription& description)
{
    PROFILE_SCOPE("CAnimalCharacter::Init", "SPAWNING");
    m_animalKind = description.info.characterKind;
    m_sizePercent = description.sizePercent;
    m_paperDollModel = description.paperDollModel;
    GetBase().Init(description.info);
    LoadAnimation(description.info);
    for (size_t layer = 0; layer < GetLayerCount(); ++layer)
    {
        const auto& rules = GetLayer(layer);
        if (!rules)
            continue;
        // Just the base layer reports its changes. The callback is static and gets no object, so
        // it finds the animal through the owner set on the instance in this same loop.
        if (layer == 0)
            rules->SetStateChangeCallback(&CAnimalCharacter::BaseLayerStateChanged);
        // Typed: the states' conditions read the owner back as a CRtti.
        if (rules->GetInstance())
            NAnimationSystem::SetInstanceOwner(*rules->GetInstance(), &GetBase());
    }
    if (NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl())
        control->SetTrackEventOwner(&GetBase());
    // No tint until something asks for one.
    if (SGameModelInstance* model = GetBase().GetModelInstance(); model && model->instance)
        std::fill(std::begin(model->instance->colour2), std::end(model->instance->colour2), uint8_t(0));
    // Effects on the bones, started by the body's own track events.
    m_modelEffects.reset();
    // The old effects are dropped even when the new description names no file, so a second Init
    // does not keep those of the first.
    if (!description.info.effectFileName.empty())
    {
        m_modelEffects = std::make_unique<CAnimatedModelEffects>(&GetBase(), &GetBase().GetWorldTransform());
        m_modelEffects->LoadEffects(description.info.effectFileName, GetBase().GetAnimationControl());
    }
    FindInternals();
    // Both events are parsed once here and sent by UpdateVisibility while the body lies dead: the
    // first when the player looks at it from close by, the second otherwise.
    m_lookAtDead.Parse("look_at_dead_character");
    m_clearLookAtDead.Parse("clear_look_at_dead_character");
    // The size as a factor: 85 percent becomes 0.85. PitchFromRays uses it to shorten the distance
    // between its two rays.
    m_scale = float(description.sizePercent) / 100.0f;
    // Opens the gate in UpdatePhase. It is set even if no skeleton could be loaded, so later code
    // has to test for a missing control.
    m_initialised = true;
}

void CAnimalCharacter::FindInternals()
{
    m_internals.reset();
    // The internals are kept per doll model and size: the variant's model
    // names them unless the description names one.
    const std::shared_ptr<NPaperDoll::CCharacterPDVariant>& appearance = GetBase().GetAppearance();
    // The fallback is written into the member and not kept in a local, because GetInternalsKey
    // builds its key from that member.
    if (m_paperDollModel.empty() && appearance)
        m_paperDollModel = appearance->baseModelName;
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (m_paperDollModel.empty() || !characters)
        return;
    // This pointer leads to the instance but shares ownership of the entry, so the entry stays
    // alive as long as the body holds its internals. With no matching entry the pointer stays
    // empty and OrganRagdoll uses the struck ragdoll itself.
    if (const auto entry = characters->FindInternalRagdoll(GetInternalsKey()); entry && entry->instance)
        m_internals = std::shared_ptr<NAnimationSystem::IRagdollInstance>(entry, entry->instance.get());
}

// Feature bodies can only be built onto a ragdoll, so work left pending is done as soon as one has
// been obtained. The proxy body is brought in line afterwards, when it is known whether a ragdoll
// exists.
void CAnimalCharacter::AcquireRagdoll(bool force)
{
    CGameCharacter::AcquireRagdoll(force);
    if (m_featureBodiesPending && GetBase().GetRagdollInstance())
        BuildFeatureBodies();
    SyncProxyBody();
}

// The base lets the ragdoll go first, so that SyncProxyBody sees the body without it.
void CAnimalCharacter::ReleaseRagdoll()
{
    CGameCharacter::ReleaseRagdoll();
    SyncProxyBody();
}

void CAnimalCharacter::LoadAnimation(const CCharacterInfo& description)
{
    // A reference into the base's own table. Clearing it to kLayerCount nulls means a layer
    // without a set, or with no set manager, is an empty slot and not a leftover from an earlier
    // load.
    AnimationSetTable& sets = GetAnimationSets();
    sets.assign(kLayerCount, nullptr);
    NAnimationSystem::CAnimationSetManager* setManager =
        NAnimationSystem::CAnimationSetManager::GetInstance();
    std::string directory;
    if (const CPathManager* paths = CPathManager::GetInstance())
        directory = paths->GetDirectory(CPathManager::KeyOf("AnimationDirectory"));
    for (size_t layer = 0; layer < kLayerCount; ++layer)
    {
        const std::string& name = description.*kAnimalLayerSets[layer];
        // The directory and the name are joined as they are, with no separator put between them.
        if (setManager && !name.empty())
            sets[layer] = setManager->GetAnimationSetFromFile(directory + name);
    }
    // The sets stay loaded, but without a skeleton there is no animation control.
    if (description.skeleton.empty())
        return;
    auto control = std::make_unique<NCharacterSystem::CAnimationControl>();
    const std::vector<std::shared_ptr<const NAnimationSystem::CAnimationSet>> constSets(sets.begin(), sets.end());
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> rules;
    // Null layers are pushed as well, so the rules line up with the animation sets by index.
    for (size_t layer = 0; layer < GetLayerCount(); ++layer)
        rules.push_back(GetLayer(layer));
    // The body's model draws with the control's palettes.
    SGameModelInstance* model = GetBase().GetModelInstance();
    // A failed start discards the new control and returns before anything is installed. The code
    // that works on poses tests for a null control, so such a body goes on without animation.
    if (!control->Init(model ? model->instance : nullptr, description.skeleton, int(kLayerCount), constSets, rules))
    {
        DebugPrintf("CAnimalCharacter: no skeleton \"%s\" for \"%s\"\n", description.skeleton.c_str(),
                    description.name.c_str());
        return;
    }
    GetBase().SetAnimationControl(std::move(control));
    GetBase().UpdateAnimation(0.0f);
    // FindBone searches the skeleton stored here. Until this line has run it finds no name and
    // answers 0, so bone names should be resolved only after Init.
    GetBase().SetSkeleton(GetBase().GetAnimationControl()->GetSkeleton());
}

// --- Damage and state ---------------------------------------------------------

void CAnimalCharacter::RecordShotBallistics(const CAmmunition& projectile, const SAnimalProjectile& record,
                                            const std::string& bodyName)
{
    // Fills a fresh record and moves it over s_lastShot at the end. That record is shared by the
    // animals, so a new hit replaces the previous one whichever animal took it; the serial, one
    // above the old, tells a reader that the shot is new.
    SShotBallistics shot;
    shot.serial = s_lastShot.serial + 1;
    // Without an ammunition type these fields keep their defaults, while the measured values below
    // are still recorded.
    if (const SAmmunitionType* type = projectile.GetType())
    {
        shot.exitVelocity = type->muzzleVelocity;
        shot.velocityFalloff = type->velocityFalloff;
        shot.penetration = type->penetration;
        shot.woundingPerVelocity = type->woundingPerVelocity;
        shot.woundingConstant = type->woundingConstant;
    }
    shot.distance = record.distanceTravelled;
    shot.hitVelocity = record.currentVelocity;
    shot.penetrationTotal = record.penetrationTotal;
    shot.woundTotal = record.woundTotal;
    for (const int32_t organ : record.woundedOrgans)
        shot.penetratedOrgans.push_back(CCharacterManager::InternalIdString(organ).GetText());
    for (const int32_t organ : record.unwoundedOrgans)
        shot.notPenetratedOrgans.push_back(CCharacterManager::InternalIdString(organ).GetText());
    shot.bodyHit = bodyName;
    s_lastShot = std::move(shot);
}

// Copies the projectile's values into a record, finds the struck part, lets OnHit judge the shot,
// and reports the outcome back to the projectile. The return value is OnHit's answer, which can be
// false although the animal was struck.
bool CAnimalCharacter::OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled)
{
    // The caller's hit flags stay as they are: its impact effect still plays.
    (void)handled;
    SAnimalProjectile record;
    record.transform = projectile.GetTransform();
    record.direction = projectile.GetDirection();
    record.impulse = projectile.GetImpulse();
    record.distanceTravelled = projectile.GetDistanceTravelled();
    record.currentVelocity = projectile.GetCurrentVelocity();
    record.wounding = projectile.GetWounding();
    if (const SAmmunitionType* type = projectile.GetType())
    {
        record.penetration = type->penetration;
        record.penetrationLossPerOrgan = type->penetrationLossPerOrgan;
        record.constantDps = type->constantDps;
    }
    record.shotId = projectile.GetShotId();
    record.kind = projectile.GetProjectileClass();
    const std::shared_ptr<IProjectileSource> source = projectile.GetSource();
    // A projectile without a source still counts as a hit; it just carries no weapon, ammunition
    // or scope ids.
    record.knownShooter = source != nullptr;
    if (source)
    {
        source->GetReportIds(record.source.weaponItemId, record.source.ammunitionTypeId,
                             record.source.scopeTypeId);
        record.source.weapon = source;
    }
    SAnimalHit hit;
    hit.point = projectile.GetPosition();
    hit.normal = result.normal;
    if (IsProxyBody(result.hitBody))
    {
        // Without a ragdoll the capsule stands for the spine bone's body.
        hit.bodyName = kProxyBoneName;
        // The lambda holds its own shared pointer, so the capsule's body outlives a proxy released
        // before the push is applied. The rigid body inside it is looked up when the push runs and
        // is skipped if it is no longer there.
        const std::shared_ptr<CPfxRigidBody> proxy = m_proxyBody;
        hit.push = [proxy](const CVector3f& impulse, const CVector3f& point) {
            if (const std::shared_ptr<NPlatform::CPhysicsBody>& body = proxy->GetRigidBody())
                body->ApplyPointImpulse({impulse.x, impulse.y, impulse.z}, {point.x, point.y, point.z});
        };
    }
    else if (const auto* ragdoll =
                 dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(GetBase().GetRagdollInstance().get()))
    {
        // A body of the ragdoll: its bone names the part, the push moves it,
        // and the organs are traced behind it.
        const auto& bodies = ragdoll->GetBodies();
        // The ray result gives just the rigid body, so the bodies are searched for the same
        // address and the index found leads to the bone name. If nothing matches, the name stays
        // empty and no push is set.
        for (size_t i = 0; i < bodies.size(); ++i)
            if (bodies[i]->GetRigidBody().get() == result.hitBody)
            {
                hit.bodyName = ragdoll->GetBodyBoneName(i);
                const std::shared_ptr<CPfxRigidBody> struck = bodies[i];
                hit.push = [struck](const CVector3f& impulse, const CVector3f& point) {
                    ApplyPointImpulse(*struck, impulse, point);
                };
                hit.ragdoll = OrganRagdoll(*ragdoll);
                break;
            }
    }
    // OnHit answers through the record too: hitAnimal, hitOrgan and the organ lists are read from
    // it below, so everything that depends on them comes after this call.
    const bool taken = OnHit(record, hit);
    // Goes by hitAnimal and not by the return value, so a refused shot that struck the animal is
    // recorded as well.
    if (record.hitAnimal)
        RecordShotBallistics(projectile, record, hit.bodyName);
    std::string organs;
    // Builds the tail of the trace line. Organs A and B give ", wounding the A and the B"; no
    // wounded organ, or a refused hit, gives nothing.
    if (const CCharacterManager* characters = CCharacterManager::GetInstance(); characters && taken)
        for (const int32_t organ : record.woundedOrgans)
            organs += std::string(organs.empty() ? ", wounding the " : " and the ") +
                      CCharacterManager::InternalIdString(organ).GetText();
    DebugPrintf("CAnimalCharacter: shot %d struck animal %d%s%s%s, %s, health %.1f\n", record.shotId,
                m_entry ? m_entry->serialNumber : -1, hit.bodyName.empty() ? "" : " at ",
                hit.bodyName.c_str(), organs.c_str(), taken ? "taken" : "refused", double(GetHealth()));
    // Being struck is enough here, even if the hit was refused. Penetration depends on an organ
    // having been met.
    projectile.SetAnimalTookHit(record.hitAnimal || taken);
    projectile.SetPenetrating(record.hitOrgan);
    return taken;
}

// Gives the struck bone as an index into the animation skeleton, which is why the ragdoll's own
// bone number goes through MapRagdollBone. A hit on the capsule, or one that matches no body,
// falls back to the proxy's bone name. Unlike FindBone it returns -1 for a name it cannot find.
int32_t CAnimalCharacter::FindStruckBone(const SPfxRayResult& result, std::string& name) const
{
    if (const auto* ragdoll =
            dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(GetBase().GetRagdollInstance().get());
        ragdoll && result.hitBody && !IsProxyBody(result.hitBody))
    {
        const auto& bodies = ragdoll->GetBodies();
        for (size_t i = 0; i < bodies.size(); ++i)
            if (bodies[i]->GetRigidBody().get() == result.hitBody)
            {
                name = ragdoll->GetBodyBoneName(i);
                return ragdoll->MapRagdollBone(ragdoll->GetBodyBone(i));
            }
    }
    name = kProxyBoneName;
    const auto& skeleton = GetBase().GetSkeleton();
    return skeleton ? skeleton->FindBoneIndex(name) : -1;
}

// Hands out pointers to the current skinning data without copying the palette, so the result
// should be used at once and not kept. It returns false until the control, the model instance and
// this frame's palette all exist.
bool CAnimalCharacter::GetSkinPose(NAnimalSkin::SSkinPose& out) const
{
    const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!control || !control->IsInitialised() || !model || !model->instance)
        return false;
    const std::shared_ptr<NGraphicsEngine::CSkinningPaletteData>& palettes = control->GetSkinningPalettes();
    // The low bit of the frame counter picks one of two slots: frame 6 uses slot 0 and frame 7
    // slot 1. The palette and the world matrix are read from the same slot, so they belong to the
    // same frame.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    if (!palettes || !palettes->bones[parity])
        return false;
    out.palette = palettes->bones[parity].get();
    out.boneCount = palettes->boneCount;
    out.world = model->instance->world[parity];
    return true;
}

// Collects the pose, the struck bone and the skinned meshes of the detail level now drawn. False
// means there is no pose; true can still come with an empty mesh list, when the instance has no
// model or no skinned block could be locked.
bool CAnimalCharacter::GetStruckSkin(const SPfxRayResult& result, NAnimalSkin::SStruckSkin& out) const
{
    out = NAnimalSkin::SStruckSkin();
    if (!GetSkinPose(out.pose))
        return false;
    out.bone = FindStruckBone(result, out.boneName);
    // Needs no null test: GetSkinPose succeeds only when the model and its instance exist.
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!model->instance->model)
        return true;
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    const int count = model->instance->model->GetRenderBlocks(model->instance->lod, blocks);
    for (int i = 0; i < count && blocks; ++i)
        if (const auto* skinned = dynamic_cast<const NGraphicsEngine::CRenderBlockSkinnedGeneral*>(blocks[i]))
        {
            NAnimalSkin::SSkinMesh mesh;
            if (NAnimalSkin::LockMeshBuffers(*skinned, mesh))
                out.meshes.push_back(mesh);
        }
    return true;
}

// Picks the ragdoll in which organs are traced. The internals are shared by animals of one model
// and size, so they are posed anew on each call, and the result holds only until another such
// animal poses them. Without internals the struck ragdoll serves.
const NAnimationSystem::IRagdollInstance*
CAnimalCharacter::OrganRagdoll(const NAnimationSystem::IRagdollInstance& struck) const
{
    if (!m_internals)
        return &struck;
    // The organs stand where this body's pose puts them now.
    const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    m_internals->SetPose(GetBase().GetWorldTransform(), control ? control->GetPose().get() : nullptr);
    return m_internals.get();
}

// The state before the hit is kept so that OnDeath runs only when this damage takes the animal
// from alive to dead; later hits on a corpse lower the health without calling it again. The return
// value is the full amount, whatever health was left.
float CAnimalCharacter::TakeDamage(float amount, int32_t, void*)
{
    const bool wasAlive = !IsDead();
    SetHealth(GetHealth() - amount);
    if (wasAlive && IsDead())
        OnDeath();
    // Setting the same health again copies it into the previous health.
    SetHealth(GetHealth());
    return amount;
}

// Needs both an empty health and a lying death state, so an animal shot dead while running does
// not count until it has reached one of the two states.
bool CAnimalCharacter::IsLyingDead() const
{
    return GetHealth() <= 0.0f &&
           (InState(NAnimalAIKeys::S_DEAD()) || InState(NAnimalAIKeys::S_DIE_LYING_DOWN()));
}

// Goes by state alone, without looking at the health, and takes in the falling states that
// IsLyingDead leaves out.
bool CAnimalCharacter::IsDying() const
{
    using namespace NAnimalAIKeys;
    return InState(S_DEAD()) || InState(S_DYING()) || InState(S_DIE_LEFT()) || InState(S_DIE_RIGHT()) ||
           InState(S_DIE_LYING_DOWN()) || InState(S_DIE_RUNNING());
}

bool CAnimalCharacter::IsCharging() const
{
    return InState(NAnimalAIKeys::S_CHARGE()) || InState(NAnimalAIKeys::S_CHARGE_TO_TROTT());
}

bool CAnimalCharacter::IsWalking() const
{
    using namespace NAnimalAIKeys;
    // A walk through water, and the turn on the spot that sets off a walk,
    // are walking too.
    static const NAnimationSystem::StateIdString wade("S_WADE");
    static const NAnimationSystem::StateIdString turn("S_TURN");
    return InState(S_NAVIGATE()) || InState(S_NAVIGATE_WALK()) || InState(S_START_WALK()) ||
           InState(S_STOP_WALK()) || InState(S_NAVIGATE_WALK_INTERRUPT()) || InState(wade) || InState(turn);
}

// The first test that holds wins, so the order is a ranking: a charging animal that also counts as
// running gives 9 and not 6, and one that eats while lying gives 1. The value 4 is left for
// whatever matches none of them.
int32_t CAnimalCharacter::GetActivityCode() const
{
    if (IsCharging())
        return 9;
    if (IsRunning())
        return 6;
    if (IsLying())
        return 1;
    if (IsEating())
        return 2;
    if (IsLookingAt())
        return 5;
    if (IsStandingIdle(true))
        return 8;
    if (IsWalking())
        return 3;
    return 4;
}

bool CAnimalCharacter::CanHide() const
{
    const CAnimalType* type = GetAnimalType();
    return type && type->canHide;
}

// Keeps the address of the type as well as copies of its tuning values, so the type must outlive
// the body. The braces fill m_typeTuning by position; a field added or moved there has to be
// matched here.
void CAnimalCharacter::ApplyAnimalType(const CAnimalType& type)
{
    m_type = &type;
    m_typeTuning = {type.raycastFrontOffset,
                    type.maxRotConstantSlow,
                    type.maxRotConstantFast,
                    type.magicJoystickSpeedRot,
                    type.magicJoystickSpeedMag,
                    type.leanMaxWalk,
                    type.leanMaxRun,
                    type.leanLerpSpeedWalk,
                    type.leanLerpSpeedRun};
    m_speciesModifier = NAnimationSystem::ModifierIdString(type.animationModifier.c_str());
}

// The population's type takes precedence over the one given to ApplyAnimalType. It can be null
// when neither is there, and the getters built on it then fall back to 0, false or no effect.
const CAnimalType* CAnimalCharacter::GetAnimalType() const
{
    if (m_entry && m_entry->population)
        return &m_entry->population->GetType();
    return m_type;
}

int32_t CAnimalCharacter::GetPathFindingLayer() const
{
    const CAnimalType* type = GetAnimalType();
    return type ? type->pathFindingLayer : 0;
}

// The proxy's velocity counts while there is one; otherwise the body reports m_motionVelocity.
// Reset clears both sources for that reason.
CVector3f CAnimalCharacter::GetVelocity() const
{
    if (GetPhysicsInstance())
        return GetLinearVelocity();
    return m_motionVelocity;
}

// The third row of the world matrix points backwards, so it is negated, flattened to the ground
// and made unit length again. A body pointing straight up or down gives a zero vector, which
// LeanToTerrain allows for.
CVector3f CAnimalCharacter::GetFacing() const
{
    CVector3f facing = -GetWorldMatrix().GetRow(2);
    facing.y = 0.0f;
    if (facing.LengthSquared() > 0.0f)
        facing.Normalize();
    return facing;
}

uint32_t CAnimalCharacter::GetInternalsKey() const
{
    char text[256];
    // A model "m" at 85 percent is hashed as "m_85". The return value is the length the whole text
    // would have had, so it is capped at 255, the characters that fit in the buffer; a negative
    // result hashes an empty text.
    const int length =
        std::snprintf(text, sizeof(text), "%s_%d", m_paperDollModel.c_str(), int(m_sizePercent));
    const size_t used = length < 0 ? 0 : std::min(size_t(length), sizeof(text) - 1);
    return HashLittle(text, used, 0);
}

// The identity matrix drops the old rotation before the position is set, so the body arrives
// upright and facing -z. The proxy body and the ragdoll are placed afterwards because they follow
// the base's new transform.
void CAnimalCharacter::Teleport(const CVector3f& position)
{
    GetBase().SetWorldTransform(CMatrix4f());
    // The proxy goes along.
    GetBase().SetPosition(position);
    SetGhostMode(false);
    FollowProxyBody();
    // So does the ragdoll, in the animated pose.
    if (const std::shared_ptr<NAnimationSystem::IRagdollInstance>& ragdoll = GetBase().GetRagdollInstance())
    {
        const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
        ragdoll->SetPose(GetBase().GetWorldTransform(), control ? control->GetPose().get() : nullptr);
    }
}

// Brings a body back to its starting state without reloading anything: the running call is
// released, inputs are cleared and the state machines restarted. The ragdoll request comes last
// because it depends on the states just reset.
void CAnimalCharacter::Reset()
{
    if (m_entry && m_entry->population)
        m_entry->population->GetManager().ReleaseAnimalCall(*m_entry);
    m_controlStateRecord.trot = false;
    m_controlStateRecord.stott = false;
    m_controlStateRecord.velocity = CVector2f();
    m_controlStateRecord.moveInput = CVector2f();
    m_controlStateRecord.moveMagnitude = 0.0f;
    m_controlStateRecord.actionFlags.fill(false);
    for (size_t layer = 0; layer < GetLayerCount(); ++layer)
        if (const auto& rules = GetLayer(layer); rules && rules->GetInstance())
        {
            rules->GetInstance()->Reset();
            // The name is read back here, so it is right whether or not the restart reports a
            // state change.
            if (layer == 0)
                m_baseLayerState = rules->GetCurrentStateName();
        }
    // Velocity lives in three places, the proxy, m_motionVelocity and the base, and all three are
    // zeroed. One left over would carry the old motion into the new start.
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->SetVelocity(CVector3f(0.0f, 0.0f, 0.0f));
    m_motionVelocity = CVector3f(0.0f, 0.0f, 0.0f);
    GetBase().SetWorldVelocity(CVector3f(0.0f, 0.0f, 0.0f));
    SetGhostMode(false);
    m_hitReactionTime = 0.0f;
    // The reset states' ragdoll mode.
    GetBase().RequestRagdoll();
}

// The flag is kept even when there is no proxy, and the proxy is told only when there is one.
// Ghost mode means a body without collision.
void CAnimalCharacter::SetGhostMode(bool on)
{
    m_ghostMode = on;
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->SetNoCollision(on);
}

void CAnimalCharacter::SetSounds(std::unique_ptr<CAnimalCharacterSounds> sounds)
{
    m_sounds = std::move(sounds);
}

// --- The frame ----------------------------------------------------------------

void CAnimalCharacter::UpdatePhase(int32_t phase, float dt)
{
    // An animal that is not set up, is out of the world, or lives in a world that is not running
    // skips the whole phase, its timers included.
    if (!m_initialised || !m_active || !m_world.IsRunning())
        return;
    if (m_animalComponent)
        m_animalComponent->Update(dt, phase, GetBase());
    if (phase == 0)
        m_hitReactionTime = std::max(0.0f, m_hitReactionTime - dt);
    const CAnimalType* type = GetAnimalType();
    // Counted once a frame (every phase would count the frame six times);
    // the freeze itself changes the physics world, so it waits for the main
    // thread's post-frame step.
    if (phase == 0 && type && type->freezeRagdollTime > 0.0f && !m_corpseFrozen && !m_freezePending &&
        InState(NAnimalAIKeys::S_DEAD()))
    {
        // The time grows by dt once a frame: with a freeze time of 10 s and steps of 0.5 s the
        // corpse is frozen after 20 frames. It keeps growing below the water level too, so a
        // corpse that comes ashore late enough is frozen on the next check.
        m_timeInDead += dt;
        // A corpse in water keeps floating.
        if (m_timeInDead >= type->freezeRagdollTime && GetPosition().y >= kWaterLevel)
            m_freezePending = true;
    }
}

void CAnimalCharacter::UpdatePostFrame()
{
    // A corpse the ragdoll shifts has not walked.
    if (!m_movedReported && m_active && GetHealth() > 0.0f &&
        CVector3f::DistanceSquared(GetPosition(), m_activatedAt) > kMovedReportDistance * kMovedReportDistance)
    {
        DebugPrintf("CAnimalCharacter: animal %d walked off from where it came into the world\n",
                    m_entry ? m_entry->serialNumber : -1);
        // Set once per activation; Activate clears it together with a new starting point.
        m_movedReported = true;
    }
    // The work that the phase update put off. The frozen flag stops the timer from starting over
    // and tells GiveRagdollBack to undo the freeze before the ragdoll changes hands.
    if (m_freezePending)
    {
        FreezeCorpse();
        m_corpseFrozen = true;
        m_freezePending = false;
    }
    // The model and its features are placed from the pose before ApplyBoneOffsets alters it, so
    // feature matrices do not include the offsets.
    UpdateModelInstances();
    UpdateFeatureMatrices();
    ApplyBoneOffsets();
    // Effects that follow their bones move with this frame's pose.
    if (m_modelEffects)
        m_modelEffects->Update();
}

void CAnimalCharacter::UpdateModelInstances()
{
    SGameModelInstance* model = GetBase().GetModelInstance();
    if (model && model->instance)
    {
        // The renderer reads last frame's slot; this frame's goes beside it.
        model->instance->SetTransform(GetBase().GetRenderTransform());
    }
    const int32_t level = GetLodLevel();
    // The level is stored times 256, so level 2 gives 512. The instances get the plain level,
    // clamped to what their own model has, so a part with fewer levels stays at its last one.
    m_lodIndex = 256 * level;
    SetAnimalModelLod(model, level);
    for (SGameModelInstance* part : GetBase().GetPartInstances())
        SetAnimalModelLod(part, level);
}

void CAnimalCharacter::CopyLodToAttachments()
{
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!model || !model->instance)
        return;
    for (SGameModelInstance* part : GetBase().GetPartInstances())
        if (part && part->instance)
        {
            part->instance->lod = model->instance->lod;
            part->instance->lodFraction = model->instance->lodFraction;
        }
}

// Places each feature on its bone at the animal's size. The size comes from the population entry;
// a body without an entry uses 1. Features with a negative bone are passed over and keep their
// matrix.
void CAnimalCharacter::UpdateFeatureMatrices()
{
    const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    const float s = m_entry ? float(m_entry->sizePercent) / 100.0f : 1.0f;
    for (SAnimalFeature& feature : m_features)
    {
        if (feature.bone < 0)
            continue;
        CMatrix4f scale;
        // At 80 percent a mirrored feature is scaled by (-0.8, 0.8, 0.8), so one antler model
        // serves both sides.
        scale.SetScale(CVector3f(feature.mirrored ? -s : s, s, s));
        const CMatrix4f bone = control ? control->GetBoneTransform(feature.bone) : CMatrix4f();
        // Read from left to right: the model is scaled in its own space, moved to the bone, then
        // taken into the world. With the scale anywhere else the bone's position would be scaled
        // or mirrored too.
        feature.matrix = scale * bone * GetWorldMatrix();
        NModelSystem::CModelInstance* model = feature.instance ? feature.instance->instance : nullptr;
        if (!model)
            continue;
        model->SetTransform(feature.matrix);
        // A mirrored model turns its faces inside out: it culls the other side.
        for (NGraphicsEngine::CRenderBlockInstance* record : model->records)
            if (record)
                record->SetDrawFlags(NGraphicsEngine::CRenderBlockInstance::kMirroredBit, feature.mirrored);
    }
}

// Edits the bones' local transforms in the current pose. Offsets add up and scales multiply, so
// two records for one bone with scales 1.1 and 1.2 give 1.32. It works on what the pose holds at
// that moment, so a second call on the same pose would apply everything twice.
void CAnimalCharacter::ApplyBoneOffsets()
{
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    NAnimationSystem::IPoseProducer* pose = control ? control->GetPose().get() : nullptr;
    if (!pose || m_boneOffsets.empty())
        return;
    NPlatform::CAnimPose& bones = pose->GetPose();
    const size_t count = bones.GetBoneCount();
    for (const SBoneOffset& record : m_boneOffsets)
        for (int32_t bone : record.bones)
        {
            // Bone numbers were resolved when the records were attached, so they are checked
            // against the pose now in use.
            if (bone < 0 || size_t(bone) >= count)
                continue;
            NPlatform::SQsTransform local = bones.GetBoneLocal(size_t(bone));
            local.translation.x += record.offset.x;
            local.translation.y += record.offset.y;
            local.translation.z += record.offset.z;
            local.scale.x *= record.scale.x;
            local.scale.y *= record.scale.y;
            local.scale.z *= record.scale.z;
            bones.SetBoneLocal(size_t(bone), local);
        }
}

// Applies the turns gathered by LeanToTerrain, so it has to run after it and on a finished pose.
// Only the rotation changes; translation and scale are written back as they were read.
void CAnimalCharacter::ApplyBoneTurns()
{
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    NAnimationSystem::IPoseProducer* pose = control ? control->GetPose().get() : nullptr;
    if (!pose)
        return;
    const size_t count = pose->GetBoneOrder().size();
    for (const auto& [bone, angle] : m_boneTurns)
    {
        if (bone < 0 || size_t(bone) >= count)
            continue;
        CQuaternion turn;
        turn.FromAxisAngle(CVector3f(1.0f, 0.0f, 0.0f), angle);
        const NPlatform::SQsTransform model = pose->GetBoneModelTransform(size_t(bone));
        // The model-space rotation times the turn.
        CQuaternion rotation;
        CQuaternion::Multiply(rotation, turn, AnimalPoseQuat(model.rotation));
        // Keeps small rounding errors from turning into a scale on the bone.
        rotation.Normalize();
        pose->SetBoneModelTransform(size_t(bone),
                                    CVector3f(model.translation.x, model.translation.y, model.translation.z),
                                    rotation, CVector3f(model.scale.x, model.scale.y, model.scale.z));
    }
}

void CAnimalCharacter::ProbeGround()
{
    CPfxCharacterInstance* proxy = GetPhysicsInstance();
    if (proxy)
        m_controlStateRecord.proxyVelocity = GetLinearVelocity();
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    const CVector3f position = GetPosition();
    SetGroundMaterial(m_world.GetGroundMaterial(position));
    // Airborne or keyframed: no ground under the feet, the short probe only.
    const bool airborne = proxy && GetContactState() == 0;
    const float length = airborne ? 2.0f : 1000.0f;
    SAnimalRayHit hit;
    // The ray starts 1 above the feet, so ground level with them or slightly higher is still hit.
    // That 1 is taken off again: feet at 100 over ground at 98 give 101 - 98 - 1 = 2. A miss
    // counts as the ray's full reach, 999.
    const CVector3f from = position + CVector3f(0.0f, 1.0f, 0.0f);
    float height = length - 1.0f;
    if (m_world.CastRay(from, from - CVector3f(0.0f, length, 0.0f), this, hit))
        height = from.y - hit.point.y - 1.0f;
    if (!control)
        return;
    if (airborne)
        control->SetHeightOverGround(0.0f, 0.0f);
    else
        control->SetHeightOverGround(height, height);
}

// Keeps the two visibility timers and tells the world whether the player is looking at a dead
// animal. At most one of the timers is above zero after an update, since each branch clears the
// other one.
void CAnimalCharacter::UpdateVisibility(float dt)
{
    bool sent = false;
    CVector3f camera;
    // The model's box where the renderer has placed it, else a box about the body.
    const SGameModelInstance* model = GetBase().GetModelInstance();
    CVector3f boxMin = GetPosition() + CVector3f(-1.0f, -0.5f, -1.0f);
    CVector3f boxMax = GetPosition() + CVector3f(1.0f, 1.5f, 1.0f);
    // A box whose minimum lies above its maximum has not been filled in yet, so the rough box
    // about the body is used instead.
    if (model && model->worldMin[0] <= model->worldMax[0])
    {
        boxMin = CVector3f(model->worldMin[0], model->worldMin[1], model->worldMin[2]);
        boxMax = CVector3f(model->worldMax[0], model->worldMax[1], model->worldMax[2]);
    }
    const CVector3f centre = (boxMin + boxMax) * 0.5f;
    // 0 looked at, 1 out of view, 2 occluded, 3 too far.
    int32_t lookState = 1;
    const bool inView = m_world.GetCameraPosition(camera) && m_world.IsBoxVisible(boxMin, boxMax);
    // Occlusion is asked about only when the box is in view, and inView is kept apart so that the
    // else branch can tell the two reasons from each other.
    if (inView && !m_world.IsModelOccluded(model))
    {
        m_visibleTime += dt;
        m_outOfViewTime = 0.0f;
        lookState = 3;
        if (IsLyingDead())
        {
            const float distanceSquared = CVector3f::DistanceSquared(camera, centre);
            CVector3f player;
            const bool playerLow = m_world.GetPlayerPosition(player) && player.y < kDeadLookPlayerHeight;
            // At 5 m the squared distance is 25, so the body counts only if the player stands low
            // enough; at 2 m it is 4 and counts regardless. Exactly 6 m does not pass, because the
            // test is strict.
            if ((distanceSquared < kDeadLookNearSquared && playerLow) ||
                distanceSquared < kDeadLookAlwaysSquared)
            {
                m_lookAtDead.Send(this);
                sent = true;
                lookState = 0;
            }
        }
    }
    else
    {
        m_outOfViewTime += dt;
        m_visibleTime = 0.0f;
        lookState = inView ? 2 : 1;
    }
    // Sent on each update in which a dead body is not looked at, not just once when the look ends.
    if (IsLyingDead() && !sent)
        m_clearLookAtDead.Send(this);
    // Each change within a few metres: walking up to a body and using the
    // device there, these lines say why no kill was confirmed.
    if (IsLyingDead() && lookState != m_deadLookState &&
        CVector3f::DistanceSquared(camera, centre) < kDeadLookReportSquared)
    {
        static const char* const kWhy[] = {"", "out of view", "occluded", "too far"};
        const CPopulationAnimal* entry = GetPopulationEntry();
        if (lookState == 0)
            DebugPrintf("CAnimalCharacter: dead animal %d looked at from %.1f m\n", entry ? entry->serialNumber : -1,
                        double(CVector3f::Distance(camera, centre)));
        else
            DebugPrintf("CAnimalCharacter: dead animal %d no longer looked at: %s\n",
                        entry ? entry->serialNumber : -1, kWhy[lookState]);
    }
    // Stored even when the change was too far away to be reported, so it is not printed late once
    // the camera comes near.
    if (IsLyingDead())
        m_deadLookState = lookState;
}

// Moves the smoothed look-at point towards the target in polar form, so the head swings round at a
// steady distance and does not cut through the body. It gives up for this frame if the world
// matrix cannot be inverted, leaving the last point as it was.
void CAnimalCharacter::UpdateLookAt(float dt)
{
    CMatrix4f inverse = GetWorldMatrix();
    if (!inverse.Invert())
        return;
    SLookAtPolar target = ToLookAtPolar(CVector3f::TransformCoord(m_lookAtTarget, inverse));
    target.distance = std::clamp(target.distance, kLookAtMinDistance, kLookAtMaxDistance);
    target.elevation = std::clamp(target.elevation, -kLookAtMaxElevation, kLookAtMaxElevation);
    // A target behind the animal is held at its side: a heading of 170 degrees becomes 90, and
    // -170 becomes -90.
    target.heading = std::clamp(target.heading, -kLookAtMaxHeading, kLookAtMaxHeading);
    // The smoothed point is kept in world space and brought into the body's frame again here, so a
    // body that turns does not drag the point along with it.
    SLookAtPolar smoothed = ToLookAtPolar(CVector3f::TransformCoord(m_lookAtSmoothed, inverse));
    smoothed.distance = MoveTowardsF(smoothed.distance, target.distance, kLookAtDistanceRate, dt);
    smoothed.elevation = MoveTowardsF(smoothed.elevation, target.elevation, kLookAtAngleRate, dt);
    smoothed.heading = MoveTowardsF(smoothed.heading, target.heading, kLookAtAngleRate, dt);
    const CVector3f local = FromLookAtPolar(smoothed);
    m_lookAtSmoothed = CVector3f::TransformCoord(local, GetWorldMatrix());
    // The head's constraints aim at it; the pose they work on is the body's.
    if (NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl())
        control->SetConstraintTransform(LookAtConstraintKey(), local, CQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
    NGraphicsEngine::IDebugDrawer& debug = m_world.GetDebugDrawer();
    if (debug.IsOn())
    {
        debug.DrawLine(GetPosition(), m_lookAtSmoothed, kLookAtDebugColour);
        debug.DrawSphere(m_lookAtSmoothed, kLookAtDebugRadius, kLookAtDebugColour);
    }
}

// Only an animal with a population entry has interest points. The entry updates a grid position,
// which is then turned into a world point; without an entry the last point stays.
void CAnimalCharacter::UpdateInterestPoint(float)
{
    if (!m_entry)
        return;
    m_interestMode = m_entry->UpdateInterestPoint(m_interest);
    m_interestPoint = NAnimalWorld::GridToWorld(m_world, m_interest.u, m_interest.v);
}

// With snap the smoothed point jumps to the target as well, so the head does not travel there over
// several frames.
void CAnimalCharacter::SetLookAtTarget(const CVector3f& point, bool snap)
{
    m_lookAtTarget = point;
    if (snap)
        m_lookAtSmoothed = point;
    NGraphicsEngine::IDebugDrawer& debug = m_world.GetDebugDrawer();
    if (debug.IsOn())
        debug.DrawSphere(point, kLookAtDebugRadius, kLookAtTargetDebugColour);
}

namespace
{
// An animal's changes into a quadruped blend show in the trace, once for
// each pair of states: where the walk, trot and run hand over to each other.
void ReportQuadrupedGait(int32_t animal, const NAnimationSystem::StateIdString& previous,
                         const NAnimationSystem::CState* state)
{
    if (!state || previous == state->GetName() ||
        !state->IsKindOf(NAnimationSystem::CQuadrupedNavigationState::StaticClassId()))
        return;
    // One set serves the animals together, so a pair of states is printed for the first animal
    // that goes through it and then no more.
    static COnceSet seen;
    const std::string pair = std::string(previous.c_str()) + " " + state->GetName().c_str();
    if (seen.First(pair))
        DebugPrintf("CAnimalCharacter: animal %d goes from %s into the quadruped blend %s\n", animal,
                    previous.c_str(), state->GetName().c_str());
}
} // namespace

// Static, because the rule system calls it without an object. The animal is found through the
// owner that Init stored on the instance; if that chain breaks, or the character is another kind,
// nothing happens.
void CAnimalCharacter::BaseLayerStateChanged(NCharacterSystem::CRuleSystem& rules,
                                             const NAnimationSystem::StateIdString& previous,
                                             const NAnimationSystem::StateIdString& current)
{
    const auto& instance = rules.GetInstance();
    NCharacterSystem::CCharacterBase* base = instance ? NAnimationSystem::GetOwnerCharacterBase(*instance) : nullptr;
    CGameCharacter* character = base ? base->GetGameCharacter() : nullptr;
    if (!character || !character->IsKindOf(CAnimalCharacter::StaticClassId()))
        return;
    // Listeners on the base hear of the change before the animal reacts to it.
    base->NotifyStateListeners(previous, current, 0);
    const NAnimationSystem::CState* state = instance->GetCurrentState();
    const bool ghost = state && (state->GetFlags() & NAnimationSystem::kStateGhostMode) != 0;
    auto* animal = static_cast<CAnimalCharacter*>(character);
    ReportQuadrupedGait(animal->m_entry ? animal->m_entry->serialNumber : -1, previous, state);
    animal->OnBaseLayerStateChanged(current, ghost);
}

// Brings the rest of the body in line with the new base state. Entering the call state silences
// the entry's own sound; a change to any other state releases the call, even if none was under
// way.
void CAnimalCharacter::OnBaseLayerStateChanged(const NAnimationSystem::StateIdString& state, bool ghostMode)
{
    m_baseLayerState = state;
    if (state == NAnimalAIKeys::S_DEAD())
        DebugPrintf("CAnimalCharacter: animal %d lies dead\n", m_entry ? m_entry->serialNumber : -1);
    // A ragdoll not done yet takes the new state's mode.
    if (GetBase().GetRagdollInstance())
        GetBase().RequestRagdoll();
    SetGhostMode(ghostMode);
    // The avatar hears of it: a dead body changes controllers.
    if (CAvatar* avatar = GetAvatar())
        avatar->AssignController();
    // A calling animal stops the sound its entry plays by itself.
    if (state == NAnimalAIKeys::S_CALL() && m_entry)
    {
        m_entry->callSounds.Clear();
        m_entry->callSoundPlaying = false;
    }
    // The call is over once the body has left its call state.
    else if (m_entry && m_entry->population)
        m_entry->population->GetManager().ReleaseAnimalCall(*m_entry);
}

// --- What the species share ----------------------------------------------------

bool CAnimalCharacter::IsBaseBlendFinished() const
{
    // With no animation source or no layers there is nothing to wait for, so the blend counts as
    // finished.
    const NCharacterSystem::ICharacterAnimationSource* source = GetBase().GetAnimationSource();
    return !source || source->GetLayerCount() == 0 || source->IsLayerBlendFinished(0);
}

// Layer 1 is the head's layer here. A body without it is in none of its states.
bool CAnimalCharacter::IsHeadLayerIn(const NAnimationSystem::StateIdString& state) const
{
    return GetLayerCount() > 1 && GetLayer(1) && GetLayer(1)->GetCurrentStateName() == state;
}

// A name that is not found gives bone 0, so the result can be used as an index at once, but a
// caller cannot tell a missing bone from the first one.
int32_t CAnimalCharacter::FindBone(const char* name) const
{
    const auto& skeleton = GetBase().GetSkeleton();
    const int bone = skeleton ? skeleton->FindBoneIndex(name) : -1;
    return bone < 0 ? 0 : bone;
}

// The control gives bones relative to the body, so the world matrix is applied last. Before the
// animation is ready the body's own matrix stands in.
CMatrix4f CAnimalCharacter::GetBoneWorldMatrix(int32_t bone) const
{
    const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    if (!control || !control->IsInitialised())
        return GetWorldMatrix();
    return control->GetBoneTransform(bone) * GetWorldMatrix();
}

float CAnimalCharacter::GetRunningThreshold() const
{
    const CAnimalType* type = GetAnimalType();
    return type ? type->thresholdRunning : 0.0f;
}

// Both the wish to move and the speed reached must be high enough: the input against the running
// threshold, the real velocity against the roaming speed.
bool CAnimalCharacter::IsRunningForDeath() const
{
    const CAnimalType* type = GetAnimalType();
    if (!type || m_controlStateRecord.moveMagnitude < type->thresholdRunning)
        return false;
    // Kept as it was: a velocity with a zero component counts as standing.
    const CVector3f velocity = GetVelocity();
    const bool moving = velocity.x != 0.0f && velocity.y != 0.0f && velocity.z != 0.0f;
    return (moving ? velocity.Length() : 0.0f) > type->roamSpeed;
}

// Picks the side to fall to by measuring the last hit's direction against the body's right-hand
// axis. A direction towards the right gives the left death, towards the left the right one, and
// zeroIsLeft settles a hit exactly along the body. With no direction on record, a random number
// below one half gives left.
const NAnimationSystem::EventIdString& CAnimalCharacter::DeathActBySide(bool zeroIsLeft) const
{
    using namespace NAnimalAIKeys;
    if (m_lastHitDirection.LengthSquared() <= 0.0f)
        return float(NPlatform::Rand()) / 32767.0f < 0.5f ? ACT_DIE_LEFT() : ACT_DIE_RIGHT();
    const float side = CVector3f::Dot(m_lastHitDirection, GetWorldMatrix().GetRow(0));
    if (side < 0.0f)
        return ACT_DIE_RIGHT();
    return side > 0.0f || zeroIsLeft ? ACT_DIE_LEFT() : ACT_DIE_RIGHT();
}

// Running is tested first, so the fixed 50 for the string jumps applies only when the animal does
// not count as running and the caller asks for it.
float CAnimalCharacter::LeanRate(bool stringJumps) const
{
    const CAnimalType* type = GetAnimalType();
    if (!type)
        return 0.0f;
    if (IsRunning())
        return type->maxRotConstantFast;
    if (stringJumps &&
        (InState(NAnimalAIKeys::S_STRING_JUMP_LEFT()) || InState(NAnimalAIKeys::S_STRING_JUMP_RIGHT())))
        return 50.0f;
    return type->maxRotConstantSlow;
}

// Casts one ray down at the body and one ahead of it by the scaled offset, and takes the slope
// between the two hits. No offset, or a miss by either ray, gives 0, which means level.
float CAnimalCharacter::PitchFromRays(float rayLength) const
{
    const CAnimalType* type = GetAnimalType();
    const float offset = (type ? type->raycastFrontOffset : 0.0f) * m_scale;
    const CVector3f forward = GetFacing();
    const CVector3f up(0.0f, 2.0f, 0.0f);
    const CVector3f rear = GetPosition() + up;
    const CVector3f front = GetPosition() + forward * offset + up;
    const CVector3f down(0.0f, -rayLength, 0.0f);
    SAnimalRayHit rearHit;
    SAnimalRayHit frontHit;
    if (offset <= 0.0f || !m_world.CastRay(rear, rear + down, this, rearHit) ||
        !m_world.CastRay(front, front + down, this, frontHit))
        return 0.0f;
    CVector3f v = forward * offset;
    v.y = frontHit.point.y - rearHit.point.y;
    v.Normalize();
    // Uphill is negative: with the rays 1 apart and the front ground 1 higher, v.y becomes 0.707
    // after normalising and the result is -0.785. The clamp keeps rounding from pushing asin out
    // of its range.
    return -std::asin(std::clamp(v.y, -1.0f, 1.0f));
}

// Eases the stored pitch towards the target, tilts the whole body by it, then turns limbs and hips
// so that the legs do not simply follow the tilt. The bone turns are only listed here;
// ApplyBoneTurns puts them into the pose.
void CAnimalCharacter::LeanToTerrain(float dt, float targetPitch, float rate,
                                     const std::vector<const char*>& limbs, bool inverted)
{
    m_boneTurns.clear();
    const float error = targetPitch - m_terrainPitch;
    // The step grows with the square of the error, with a floor of 0.1 so that the last bit is
    // closed too. At rate 2 and dt 0.1, an error of 0.5 moves 0.05 and an error of 0.1 moves 0.02.
    // The min below stops it from passing the target.
    const float step = rate * dt * std::max(error * error, 0.1f);
    m_terrainPitch += std::copysign(std::min(std::fabs(error), step), error);

    // The horizontal frame of the facing, turned about its x axis.
    const CVector3f forward = GetFacing();
    const CVector3f up(0.0f, 1.0f, 0.0f);
    // For a body facing (0, 0, -1) this gives (1, 0, 0). A zero facing gives no cross product, so
    // +x stands in; normalising a zero vector would spoil the matrix.
    CVector3f right = CVector3f::Cross(forward, up);
    if (right.LengthSquared() <= 0.0f)
        right = CVector3f(1.0f, 0.0f, 0.0f);
    right.Normalize();
    CMatrix4f frame;
    frame.SetRow(0, right, 0.0f);
    frame.SetRow(1, up, 0.0f);
    frame.SetRow(2, -forward, 0.0f);
    CMatrix4f tilt;
    tilt.SetRotationX(-m_terrainPitch);
    // The tilt comes first, so it turns about the body's own x axis and not the world's. Position
    // is set afterwards because neither matrix carries one.
    CMatrix4f world = tilt * frame;
    world.SetTranslation(GetPosition());
    GetBase().SetWorldTransform(world);

    const CAnimalType* type = GetAnimalType();
    // Follows the sign used for the pitch: upslope limits are negative and downslope limits
    // positive. With limits 0.3 up and 0.4 down, a pitch of -0.5 turns the bones by -0.3. The min
    // and max keep the clamp's bounds in order whatever signs the type holds.
    const float low = type ? -type->maxBoneAngleUpSlope : 0.0f;
    const float high = type ? type->maxBoneAngleDownSlope : 0.0f;
    const float angle = std::clamp(m_terrainPitch, std::min(low, high), std::max(low, high));
    const float limbAngle = inverted ? -angle : angle;
    TurnBone(0, limbAngle);
    for (const char* limb : limbs)
        TurnBone(FindBone(limb), limbAngle);
    // The hips turn against the clamped angle whether or not the limbs are inverted.
    TurnBone(FindBone("Hips"), -angle);
}

// --- In and out of the world ----------------------------------------------------

void CAnimalCharacter::LinkAvatar(CAgentAvatar& avatar)
{
    // The avatar keeps the body alive while it drives it.
    std::shared_ptr<CAnimalCharacter> self = weak_from_this().lock();
    // This pointer leads to the character base but counts references on the whole animal. A body
    // not held by a shared pointer cannot offer that, so it is linked without ownership.
    if (self)
        avatar.SetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>(self, &GetBase()));
    else
        SetAvatar(&avatar);
}

// The body owns the component and the base keeps only its address, so the base is given the new
// address right after a change.
void CAnimalCharacter::SetAnimalComponent(std::unique_ptr<CAnimalComponent> component)
{
    m_animalComponent = std::move(component);
    SetComponent(m_animalComponent.get());
}

void CAnimalCharacter::SetPathfindingAgent(
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent)
{
    m_agent = std::move(agent);
}

float CAnimalCharacter::GetHeightAboveTerrain() const
{
    // The body's own world: the landscape in the game, a scene's ground in a test.
    const CVector3f position = GetBase().GetWorldTransform().GetTranslation();
    return position.y - GetWorld().GetTerrain().GetTerrainHeight(position);
}

// Does nothing when already active, so repeated calls do not register the target twice.
void CAnimalCharacter::Activate()
{
    if (m_active)
        return;
    // Made once and kept for later activations. It holds the address of m_bodyCentre, so the
    // target system sees that member's current value.
    if (!m_target)
        m_target = std::make_unique<STarget>(std::weak_ptr<CGameObject>(), kAnimalTargetKind, &m_bodyCentre);
    if (CTargetSystem* targets = CTargetSystem::GetInstance())
    {
        targets->AddTarget(m_target.get());
        m_targetRegistered = true;
    }
    m_bodyCentre = GetPosition();
    m_activatedAt = GetPosition();
    m_movedReported = false;
    // The position does not change, but setting it carries the proxy to the body before the proxy
    // enters the world below.
    GetBase().SetPosition(GetPosition());
    m_active = true;
    SetVisible(true);
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->AddToWorld();
    if (GetBase().GetRagdollInstance())
        GetBase().RequestRagdoll();
    GetBase().Activate();
    CreateProxyBody();
}

void CAnimalCharacter::Deactivate()
{
    // The character base's own deactivation answers through this one.
    if (!m_active)
        return;
    if (m_targetRegistered)
    {
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_target.get());
        m_targetRegistered = false;
    }
    // Cleared before the base is deactivated at the end, so a call that comes back through the
    // base returns at once.
    m_active = false;
    ReleaseProxyBody();
    SetVisible(false);
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->RemoveFromWorld();
    GiveRagdollBack();
    GetBase().Deactivate();
}

void CAnimalCharacter::GiveRagdollBack()
{
    // A copy and not a reference: the base drops its own pointer during the withdrawal, and the
    // ragdoll is still needed for the trace afterwards. A second call finds no ragdoll and stops
    // early, so Deactivate followed by the destructor works.
    const std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll = GetBase().GetRagdollInstance();
    // The freeze is undone while the body still has the ragdoll, before the request is withdrawn.
    if (m_corpseFrozen)
    {
        UnfreezeCorpse();
        m_corpseFrozen = false;
    }
    m_freezePending = false;
    if (!ragdoll)
        return;
    // The pool's next body takes it as a fresh one: not a corpse's caps.
    ragdoll->LimitVelocities(kRagdollVelocityLimit, kRagdollVelocityLimit);
    // No reason left to hold it: out of the world and back to the pool.
    WithdrawRagdollRequest(~0u);
    if (NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance())
        if (const auto* impl = dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(ragdoll.get()))
            DebugPrintf("CAnimalCharacter: a body gave its ragdoll back, %zu of its kind free\n",
                        animations->GetRagdollPool().CountFree(impl->GetTypeKey()));
}

// --- Decal target ---------------------------------------------------------------

uint32_t CAnimalCharacter::GetDecalTargetFlags() const
{
    // Tells apart a target that no longer exists from one that is there but hidden, which gives 0.
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!model || !model->instance)
        return kDecalTargetGone;
    return (model->flags & SGameModelInstance::kVisible) != 0 ? kDecalTargetVisible : 0u;
}

// Returns the first skinned block at the detail level now drawn, so the answer can change with the
// distance. Null when the model is missing or has no such block.
NGraphicsEngine::CRenderBlockSkinnedGeneral* CAnimalCharacter::GetDecalSkinnedBlock() const
{
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!model || !model->instance || !model->instance->model)
        return nullptr;
    NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
    const int count = model->instance->model->GetRenderBlocks(model->instance->lod, blocks);
    for (int i = 0; i < count && blocks; ++i)
        if (auto* skinned = dynamic_cast<NGraphicsEngine::CRenderBlockSkinnedGeneral*>(blocks[i]))
            return skinned;
    return nullptr;
}

void CAnimalCharacter::CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const
{
    if (NGraphicsEngine::CRenderBlockSkinnedGeneral* skinned = GetDecalSkinnedBlock())
        out.push_back(skinned);
}

const NGraphicsEngine::SRenderInstanceData* CAnimalCharacter::GetDecalRenderData() const
{
    const SGameModelInstance* model = GetBase().GetModelInstance();
    return model ? model->instance : nullptr;
}

// Stops early when the wanted state is already in force, so models attached later are not touched
// by a repeated call with the same value.
void CAnimalCharacter::SetVisible(bool visible)
{
    m_wantedVisible = visible;
    if (m_wantedVisible == m_appliedVisible)
        return;
    SGameModelInstance* model = GetBase().GetModelInstance();
    ShowAnimalModel(model, visible);
    for (SGameModelInstance* part : GetBase().GetPartInstances())
    {
        ShowAnimalModel(part, visible);
        // Attachments follow the main model's detail and top draw flag.
        if (!part || !model)
            continue;
        // Takes the part's lower seven bits and the model's top one: a part with 0x05 under a
        // model with 0x81 becomes 0x85.
        part->flags = uint8_t((part->flags & 0x7F) | (model->flags & 0x80));
        if (part->instance && model->instance)
        {
            part->instance->lod = model->instance->lod;
            part->instance->lodFraction = model->instance->lodFraction;
        }
    }
    // Feature models follow the body (antler halves a respawned animal gets
    // back from the builder were hidden with its last body); borrowed ones
    // are parts.
    for (const SAnimalFeature& feature : m_features)
        if (!feature.borrowed)
            ShowAnimalModel(feature.instance, visible);
    m_appliedVisible = m_wantedVisible;
}

// --- Features and looks ---------------------------------------------------------

bool CAnimalCharacter::AttachFeatures(int32_t kind, const std::string& boneName, const std::string& modelName,
                                      bool mirrored, bool borrowed, float value, float baseScore)
{
    // The feature is built in a local and stored only at the end, so a failure on the way leaves
    // the list unchanged.
    SAnimalFeature feature;
    feature.mirrored = mirrored;
    feature.borrowed = borrowed;
    feature.value = value;
    feature.model = modelName;
    switch (kind)
    {
    case kFeatureModel:
    {
        feature.bone = FindBone(boneName.c_str());
        CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
        if (!instances || modelName.empty())
            return false;
        feature.instance = instances->GetInstance(modelName, &GetWorldMatrix(), true, 3, true);
        // Only an instance obtained here and not borrowed is owned, and only owned ones go back to
        // the manager in ReleaseFeatures. A null instance is still stored as a feature.
        feature.owned = feature.instance && !borrowed;
        break;
    }
    case kFeaturePaperDollPart:
    {
        feature.instance = FindPaperDollPart(modelName);
        if (!feature.instance)
            return false;
        // Set whatever the caller passed, because the part belongs to the body. SetVisible then
        // leaves it to its loop over the parts.
        feature.borrowed = true;
        // Its box follows the body only roughly: widened once by its diagonal.
        if (feature.instance->instance && feature.instance->instance->model)
        {
            static constexpr float kWiden[3] = {2.0f, 2.0f, 2.0f};
            feature.instance->instance->model->InflateBounds(kWiden);
        }
        break;
    }
    case kFeatureAntlers:
        feature.bone = FindBone(boneName.c_str());
        if (!AttachAntlers(feature, baseScore))
            return false;
        break;
    default:
        return false;
    }
    m_features.push_back(std::move(feature));
    return true;
}

// Fetches both antler halves and keeps the one for this feature's side. It needs the antler
// builder and a population entry, and fails without them.
bool CAnimalCharacter::AttachAntlers(SAnimalFeature& feature, float baseScore)
{
    if (!m_antlers || !m_entry)
        return false;
    STrophyMeasures record;
    SGameModelInstance* side1 = nullptr;
    SGameModelInstance* side2 = nullptr;
    if (!m_antlers->GetAntlers(record, *m_entry, m_entry->GetAnimalWeightFraction(), side1, side2))
        return false;
    // A mirrored feature is the other side.
    feature.instance = feature.mirrored ? side2 : side1;
    const float scale = float(m_sizePercent) / 100.0f;
    // Lengths grow with the animal, while points are counts and stay as they are. At 80 percent a
    // span of 100 becomes 80.
    for (size_t length : kTrophyLengths)
        record.values[length] *= scale;
    // The entry is measured once, so attaching the second side does not overwrite the first
    // record. A span of zero leaves it open for a later try.
    if (!m_entry->trophyMeasured && record.values[kTrophyGreatestSpan] > 0.0f)
    {
        m_entry->trophy = record;
        m_entry->trophyMeasured = true;
        const float points = record.values[kTrophyLeftPoints] + record.values[kTrophyRightPoints];
        // The scale comes to 0.025, so 6 points left and 5 right add 0.275 to the base score.
        m_entry->trophyScore = points * kTrophyCountScale + baseScore;
    }
    return true;
}

// Compares names without regard to case or slash direction, against the part's full path or just
// its last piece: a part named "Parts/Ear" is found by "ear" and by "parts\ear". The first match
// wins, and an empty name finds nothing.
SGameModelInstance* CAnimalCharacter::FindPaperDollPart(const std::string& name) const
{
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(c == '\\' ? '/' : std::tolower(c)); });
        return text;
    };
    const std::string wanted = lower(name);
    if (wanted.empty())
        return nullptr;
    for (SGameModelInstance* part : GetBase().GetPartInstances())
    {
        if (!part || !part->instance || !part->instance->model)
            continue;
        const std::string model = lower(part->instance->model->name);
        const size_t slash = model.find_last_of('/');
        if (model == wanted || (slash != std::string::npos && model.substr(slash + 1) == wanted))
            return part;
    }
    return nullptr;
}

void CAnimalCharacter::ReleaseFeatures()
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    for (SAnimalFeature& feature : m_features)
    {
        if (!feature.instance)
            continue;
        // Instances that are not owned, such as antler halves and borrowed parts, are only hidden,
        // since others keep them.
        if (feature.owned && instances)
            instances->ReleaseInstance(feature.instance);
        else
            ShowAnimalModel(feature.instance, false);
        feature.instance = nullptr;
    }
    m_features.clear();
}

// Also forgets the bone offsets, which ReleaseFeatures leaves alone.
void CAnimalCharacter::DetachFeatures()
{
    ReleaseFeatures();
    m_boneOffsets.clear();
}

// Adds to the records already there and does not replace them. Names are turned into bone numbers
// now, so the skeleton must be loaded first.
void CAnimalCharacter::AttachBoneOffsets(const std::vector<SNamedBoneOffset>& offsets)
{
    for (const SNamedBoneOffset& named : offsets)
    {
        SBoneOffset record;
        record.scale = named.scale;
        record.offset = named.offset;
        for (const std::string& bone : named.bones)
            record.bones.push_back(FindBone(bone.c_str()));
        m_boneOffsets.push_back(std::move(record));
    }
}

void CAnimalCharacter::SetHighlight(uint32_t colour, uint8_t intensity)
{
    m_highlightColour = colour;
    m_highlightIntensity = intensity;
    SGameModelInstance* model = GetBase().GetModelInstance();
    HighlightModel(model, colour, intensity);
    for (SGameModelInstance* part : GetBase().GetPartInstances())
        HighlightModel(part, colour, intensity);
    // The features stand out twice as strongly.
    const uint8_t doubled = uint8_t(std::min(2 * int32_t(intensity), 255));
    // Runs after the parts, because a borrowed feature is also one of them and should end with the
    // doubled value.
    for (const SAnimalFeature& feature : m_features)
        HighlightModel(feature.instance, colour, doubled);
}

void CAnimalCharacter::SetAlpha(float alpha)
{
    CGameCharacter::SetAlpha(alpha);
    // The fade as a byte, cut off and not rounded: 0.5 gives 127. The clamp keeps values outside 0
    // to 1 from wrapping.
    m_fade = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
    for (const SAnimalFeature& feature : m_features)
        if (feature.instance && feature.instance->instance)
            feature.instance->instance->SetAlpha(alpha);
}

// --- The agent's view -------------------------------------------------------------

CAnimalCharacter* GetAgentAnimalCharacter(const NVumAI::CAgent& agent)
{
    NVumAI::IAgentAvatar* avatar = agent.GetAvatar();
    // The casts below check nothing themselves, so the avatar's class and then the character's
    // class are tested before each. Another kind of avatar, or one without a character, gives
    // null.
    if (!avatar || !avatar->IsKindOf(NVumAI::CAgentAvatarBase::StaticClassId()))
        return nullptr;
    std::shared_ptr<CRtti> character;
    static_cast<NVumAI::CAgentAvatarBase*>(avatar)->GetCharacter(character);
    if (!character || !character->IsKindOf(CAnimalCharacter::StaticClassId()))
        return nullptr;
    // The team keeps the body alive while its agent runs.
    return static_cast<CAnimalCharacter*>(character.get());
}

// Gives an owning pointer, or null if the entry has no body or another kind of body. The body must
// already be held by a shared pointer, as shared_from_this requires.
std::shared_ptr<CAnimalCharacter> GetPopulationAnimalBody(const CPopulationAnimal& animal)
{
    // The population's view of the animal is not the body itself.
    CRtti* body = animal.character ? animal.character->GetBodyObject() : nullptr;
    if (!body || !body->IsKindOf(CAnimalCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CAnimalCharacter*>(body)->shared_from_this();
}

// --- Made for an agent ------------------------------------------------------------

void CreateAnimalComponents(const SAnimalDescription& description, CAnimalCharacter& character)
{
    // Init comes first, because the component is built on the character and initialised with its
    // base.
    character.Init(description);
    auto component = std::make_unique<CAnimalComponent>(character);
    component->Init(character.GetBase());
    character.SetAnimalComponent(std::move(component));
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    // Without the AI system the body is complete but gets no pathfinding agent.
    if (!ai)
        return;
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent(
        new NVumAI::CAIPredefinedPathfindingAgent());
    agent->m_userFlagA = false;
    agent->SetSystem(ai->GetPathfinding());
    agent->SetEnabled(true);
    // The character takes its own reference, so the agent outlives the local pointer. The box made
    // next receives only a plain pointer to it.
    character.SetPathfindingAgent(agent);
    NVumAI::CreateCharacterPathfindingAgentBox(character.GetPathfindWrapper(), agent.Get(),
                                               ai->GetPathfinding());
}
