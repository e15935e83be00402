/*
 * Turns the camera and crosshair into an aim ray, then uses that ray to work out what the player
 * is aiming at. UpdateAimRay stores the camera position, direction and end points; Update reads
 * them, so the ray has to be refreshed first for the frame's results to be current. Update settles
 * the range, tests the object directly under the aim, keeps or replaces the lock-on target by
 * score, tells the UI and finally runs the ragdoll collector. The lock-on works with two cones,
 * one for acquiring and one for keeping. Target records belong to the target system and are held
 * here as raw pointers, so a departing record must go through ForgetTarget.
 */
#include "Game/Player/PlayerAimControl.h"

#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/TargetSystem.h"
#include "Graphics/CameraManager.h"
#include "Gui/QZGui.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kAimDegreesToRadians = 3.14159265f / 180.0f;
constexpr float kAimDefaultConeCosine = 0.9961947f; // cos 5 degrees
// The setting that lets the player hide the crosshair.
constexpr int kAimCrosshairSetting = 28;
// Compared with the length of the shot's end point as a world position, so it is measured from the
// world origin and not from the camera.
constexpr float kAimFarShotLine = 100000.0f;

float AimSaturate(float value) { return std::clamp(value, 0.0f, 1.0f); }

// A zero-length vector has no direction and would divide by zero, so the caller names the
// direction to use instead.
CVector3f AimNormalisedOr(const CVector3f& v, const CVector3f& fallback)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : fallback;
}

// The cosine is written only when the key was read, so the default survives a missing key. A
// setting of 60 degrees is stored as 0.5.
void ReadAimCosine(const CPropertyContainer& container, const char* name, float& cosine)
{
    float degrees = 0.0f;
    if (container.GetFloat(MakeKeyFromString(name), degrees))
        cosine = std::cos(degrees * kAimDegreesToRadians);
}

// A living animal the aim rests on, for the ragdoll collector.
std::shared_ptr<CAnimalCharacter> AimedLivingAnimal(CGameObject* object)
{
    // The cast also yields null for a null object, so callers can pass the result of a ray that
    // met nothing.
    auto* animal = dynamic_cast<CAnimalCharacter*>(object);
    if (!animal || animal->GetHealth() <= 0.0f)
        return nullptr;
    return animal->shared_from_this();
}

// The bone name of the ragdoll body a ray met, empty when it met none.
std::string AimHitRagdollBody(const CGameObject* object, const NPlatform::CPhysicsObject* hitBody)
{
    // Each lookup on the way can fail: the object may be no character, or its ragdoll may be
    // absent or of another type. All of these end in the empty name, which matches no body.
    const auto* character = dynamic_cast<const CGameCharacter*>(object);
    if (!character || !hitBody)
        return {};
    const auto* ragdoll =
        dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(character->GetBase().GetRagdollInstance().get());
    if (!ragdoll)
        return {};
    const auto& bodies = ragdoll->GetBodies();
    // Bodies are matched by the address of their physics object, and the index found is also the
    // index of the bone name.
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i] && bodies[i]->GetRigidBody().get() == hitBody)
            return ragdoll->GetBodyBoneName(i);
    return {};
}

void PostAimEventToGui(const char* name)
{
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->PostEvent(name);
}
} // namespace

// With a null character all three pointers stay null and the filter then excludes nothing but
// unwanted instance types.
CPlayerAimRaycastFilter::CPlayerAimRaycastFilter(const CGameCharacter* character)
{
    if (!character)
        return;
    const CPfxCharacterInstance* body = character->GetPhysicsInstance();
    m_own = body;
    m_owner = body ? body->GetOwner() : nullptr;
    if (const std::shared_ptr<CGameObject> parent = character->GetParent())
        m_parent = dynamic_cast<const IPfxGameObject*>(parent.get());
}

// The type test comes first, then the player's own body, then anything belonging to the same owner
// or to the parent object.
bool CPlayerAimRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    const int32_t type = instance.GetType();
    if (type != E_PFX_CHARACTER && type != E_PFX_RIGID_BODY && type != E_PFX_HEIGHT_FIELD)
        return false;
    if (&instance == m_own)
        return false;
    const IPfxGameObject* owner = instance.GetOwner();
    // An instance without an owner is accepted before the comparison. Otherwise its null would
    // equal a null m_parent whenever the player hangs on nothing, and the ray would pass through
    // it.
    return !owner || (owner != m_owner && owner != m_parent);
}

CPlayerAimControl::CPlayerAimControl()
    : m_lockOnCosine(kAimDefaultConeCosine), m_releaseCosine(kAimDefaultConeCosine), m_acquireCosine(kAimDefaultConeCosine),
      m_keepCosine(kAimDefaultConeCosine)
{
}

CPlayerAimControl::~CPlayerAimControl() = default;

// Cosines shrink as angles grow, so the release angle should be the larger one: its smaller cosine
// is what lets a locked target drift further out than a new one may be.
void CPlayerAimControl::LoadSettings(const CPropertyContainer& container)
{
    container.GetFloat(MakeKeyFromString("targetsystem_max_autotarget_distance"), m_maxAutoTargetDistance);
    ReadAimCosine(container, "targetsystem_lock_on_angle_console", m_lockOnCosine);
    ReadAimCosine(container, "targetsystem_lock_on_release_angle_console", m_releaseCosine);
    container.GetFloat(MakeKeyFromString("targetsystem_hold_target_time"), m_holdTime);
    // The clamp keeps acos inside its domain, since a value slightly beyond 1 would print as NaN.
    DebugPrintf("CPlayerAimControl: locks on within %.1f degrees, lets go past %.1f\n",
                double(std::acos(std::clamp(m_lockOnCosine, -1.0f, 1.0f)) / kAimDegreesToRadians),
                double(std::acos(std::clamp(m_releaseCosine, -1.0f, 1.0f)) / kAimDegreesToRadians));
}

void CPlayerAimControl::SetCrosshairMode(int32_t mode)
{
    if (mode == m_crosshairMode)
        return;
    // With the setting at 0 the mode is forced to 1 whatever was asked, and no message goes out.
    // The early return above means the setting is read only when the mode would change.
    if (CameraSettingValue(kAimCrosshairSetting) == 0)
    {
        m_crosshairMode = 1;
        return;
    }
    m_crosshairMode = mode;
    CSendEvent::SendMsg(mode != 0 ? "gui.aim.show" : "gui.aim.hide", "", nullptr);
}

// Without a control manager the crosshair position set last stays in use.
void CPlayerAimControl::UpdateAimRay(const CCharacter* character)
{
    (void)character;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    if (!camera)
        return;
    if (const CCameraControlManager* control = CCameraControlManager::GetInstance())
        SetCrosshairPosition(control->GetCrosshair().position[0], control->GetCrosshair().position[1]);
    UpdateAimRay(camera->world, camera->projection);
}

// Undoes the projection for the crosshair's point and turns the result into a world direction. The
// camera's forward vector stands in whenever that fails.
void CPlayerAimControl::UpdateAimRay(const CMatrix4f& cameraWorld, const CMatrix4f& projection)
{
    m_cameraPosition = cameraWorld.GetTranslation();
    // Row 2 is the camera's z axis in world space; the view looks along negative z, hence the
    // sign.
    const CVector3f forward = cameraWorld.GetRow(2) * -1.0f;
    // The crosshair's point on the near plane, back into view space.
    CMatrix4f inverse = projection;
    CVector3f direction = forward;
    // Invert works in place on the copy. A projection that cannot be inverted leaves the direction
    // at forward.
    if (inverse.Invert())
    {
        const CVector4f point =
            CVector4f::Transform(CVector4f(m_crosshairPosition[0], m_crosshairPosition[1], 0.0f, 1.0f), inverse);
        // The division by w undoes the perspective, so a zero w has to be kept out.
        if (point.w != 0.0f)
        {
            const CVector3f view(point.x / point.w, point.y / point.w, point.z / point.w);
            // In view space the camera is the origin, so the point is already a direction. It is
            // transformed as a normal to take the rotation without the camera's translation.
            direction = AimNormalisedOr(CVector3f::TransformNormal(view, cameraWorld), forward);
        }
    }
    m_aimDirection = direction;
    // A mounted weapon would shoot from its muzzle; the player carries none.
    m_shootDirection = m_aimDirection;
    // The range is the one the last Update left, so a weapon change reaches these end points at
    // the next ray update after it.
    m_aimPoint = m_cameraPosition + m_aimDirection * m_range;
    m_shootEndPoint = m_cameraPosition + m_shootDirection * m_range;
}

// The order matters: the stale target is cleared before anything reads it, the range is set before
// the rays that use it, and the events come after the results they report.
void CPlayerAimControl::Update(CCharacter* character, float dt)
{
    const CTargetSystem* targets = CTargetSystem::GetInstance();
    // The pointer is only looked up here, not followed, because a record that has left the system
    // may no longer exist.
    if (m_currentTarget && (!targets || !targets->HasTarget(m_currentTarget)))
        m_currentTarget = nullptr;
    if (character)
        UpdateRange(*character);
    m_acquireCosine = m_lockOnCosine;
    m_keepCosine = m_releaseCosine;
    // With the crosshair hidden the rest is skipped, so the targets, flags and collector keep the
    // state of the last full frame. UpdateRange runs before this test and may itself have shown
    // the crosshair again.
    if (m_crosshairMode == 0)
        return;
    if (character)
    {
        TestHeadShotAndDirectTarget(*character);
        ShowHeadShot();
    }
    // ScoreTarget only ever raises this flag, so it has to be lowered before the frame's scoring.
    m_rayOnTarget = false;
    if (character)
        UpdateTarget(*character);
    PostTargetEvents();
    m_ragdollCollector.Update(dt);
}

// A weapon without ammunition data keeps the range it finds; only having no weapon resets it to
// the minimum.
void CPlayerAimControl::UpdateRange(CCharacter& character)
{
    const CInventory* inventory = character.GetInventory();
    const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr;
    const SAmmunitionType* ammunition = weapon ? weapon->GetWeaponAmmunitionData() : nullptr;
    if (ammunition)
    {
        m_maxAimDistance = m_range = ammunition->maxRange;
        // Our weapons carry no crosshair mode of their own: shown.
        if (!character.IsAiming() || !character.IsWeaponScopeAttached())
            SetCrosshairMode(1);
    }
    else if (!weapon)
        m_maxAimDistance = m_range = kMinimumAimDistance;
    // A short-ranged weapon still aims at the minimum distance: a maxRange of 60 becomes 100,
    // while 300 stays.
    if (m_maxAimDistance < kMinimumAimDistance)
        m_maxAimDistance = m_range = kMinimumAimDistance;
}

// The fraction counts from kRayStart and not from the camera, so callers must add that offset to
// get a distance. hitBody is left untouched on a miss and needs an initial value from the caller.
float CPlayerAimControl::CastAimRay(const CVector3f& direction, float length, const CCharacter* character,
                                    CGameObject** hitObject, const NPlatform::CPhysicsObject** hitBody) const
{
    if (hitObject)
        *hitObject = nullptr;
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // A length of 2 or less would leave no segment to test, so it counts as a miss.
    if (!physics || length <= kRayStart)
        return 1.0f;
    CPlayerAimRaycastFilter filter(character);
    SPfxRayResult result;
    const SPfxRay ray{m_cameraPosition, direction};
    if (!physics->CastRay(ray, kRayStart, length, result, 0, false, 0, filter))
        return 1.0f;
    // Something hit that is not a CGameObject gives null here, yet the fraction still tells how
    // far the ray got.
    if (hitObject)
        *hitObject = dynamic_cast<CGameObject*>(result.object);
    if (hitBody)
        *hitBody = result.hitBody;
    return result.fraction;
}

void CPlayerAimControl::TestHeadShotAndDirectTarget(const CCharacter& character)
{
    // The record registered by the previous test is taken out again, unless it is sticky or has no
    // owner. If the ray still rests on the same object, it is added back below.
    if (m_directTarget && m_directTarget->GetOwner() && m_directTarget->kind != STarget::E_STICKY)
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_directTarget);
    m_directTarget = nullptr;
    m_headShot = false;
    CGameObject* hit = nullptr;
    const NPlatform::CPhysicsObject* body = nullptr;
    const CVector3f direction = AimNormalisedOr(m_aimPoint - m_cameraPosition, m_aimDirection);
    CastAimRay(direction, m_maxAimDistance, &character, &hit, &body);
    if (!hit)
        return;
    // A rigid object's own record is registered only while the aim rests on it. The return leaves
    // the head-shot flag false, as such an object has no ragdoll to test.
    if (auto* rigid = dynamic_cast<CSimpleRigidObject*>(hit))
    {
        if (STarget* own = const_cast<STarget*>(rigid->GetTarget()))
            if (CTargetSystem* targets = CTargetSystem::GetInstance())
            {
                targets->AddTarget(own);
                m_directTarget = own;
            }
        return;
    }
    m_headShot = AimHitRagdollBody(hit, body) == kHeadBody;
}

// Said when it changes: once a frame would drown the log.
void CPlayerAimControl::ShowHeadShot()
{
    if (m_headShot == m_headShotShown)
        return;
    m_headShotShown = m_headShot;
    DebugPrintf("%s\n", m_headShot ? "Head Shot" : "No Head Shot");
}

// Rejects by distance, then by the cone around the target's position, then by the cone around its
// aim position. A target that passes also writes m_slowdownFactor and m_aimRayPoint, so after
// several calls these belong to the last one that passed, which need not be the best.
float CPlayerAimControl::ScoreTarget(STarget* target, const CCharacter* character, bool acquiring,
                                     bool testLineOfSight)
{
    if (!target)
        return kNoTarget;
    const CVector3f position = target->GetPosition();
    // Distance is measured from the character, while the cone below is measured from the camera.
    if (target->kind != STarget::E_NO_LOCK && character &&
        (position - character->GetBoneWorldPosition()).Length() > m_maxAimDistance)
        return kTooFar;
    // The stricter limit applies only to new locks. Between the two limits a held target stays but
    // a new one is refused, which stops the lock flickering at the edge.
    const float limit = acquiring && target->kind != STarget::E_NO_LOCK ? m_acquireCosine : m_keepCosine;
    // The dot product of unit vectors is the cosine of the angle off the aim. With the default
    // limit of 0.9962, a target 6 degrees off gives 0.9945 and is rejected.
    float d = CVector3f::Dot(AimNormalisedOr(position - m_cameraPosition, m_aimDirection), m_aimDirection);
    if (d < limit)
        return kOutsideCone;
    const CVector3f aimPosition = target->GetAimPosition(m_cameraPosition, m_aimDirection);
    d = CVector3f::Dot(AimNormalisedOr(aimPosition - m_cameraPosition, m_aimDirection), m_aimDirection);
    if (d < limit)
        return kOutsideCone;
    // Half speed at the cone's centre, full speed from its middle outwards.
    const float middle = m_acquireCosine + (1.0f - m_acquireCosine) * 0.5f;
    // With a limit of 0.9962 the middle is 0.9981: d of 1 gives 0.5, d of 0.99905 gives 0.75, and
    // d at or below the middle gives 1. The test for middle below 1 avoids dividing by zero when
    // the cone has no width.
    m_slowdownFactor = d > middle && middle < 1.0f ? 1.0f - AimSaturate((d - middle) / (1.0f - middle)) * 0.5f : 1.0f;

    const float span = (aimPosition - m_cameraPosition).Length() + kLineOfSightMargin;
    const std::shared_ptr<CGameObject> owner = target->GetOwner();
    if (testLineOfSight)
    {
        CGameObject* seen = nullptr;
        CastAimRay(AimNormalisedOr(aimPosition - m_cameraPosition, m_aimDirection), span, character, &seen);
        (void)seen; // the line of sight is looked at, not yet acted on
    }
    CGameObject* hit = nullptr;
    // This ray follows the aim itself and not the line to the target, so it tells what really lies
    // under the crosshair.
    const float fraction = CastAimRay(m_aimDirection, span, character, &hit);
    // Converts the fraction back to a distance: with a span of 102 and a fraction of 0.5 the point
    // lies 2 + 50 = 52 from the camera. A miss puts it at the full span.
    m_aimRayPoint = m_cameraPosition + m_aimDirection * ((span - kRayStart) * fraction + kRayStart);
    // Hitting another registered target counts as well, not just the one being scored.
    if (hit && (hit == owner.get() ||
                (CTargetSystem::GetInstance() && CTargetSystem::GetInstance()->FindTargetByObject(hit))))
        m_rayOnTarget = true;
    // The default cone's edge at 5 degrees scores about 0.0038, so scores of good targets lie very
    // close together near 0.
    return 1.0f - AimSaturate(d);
}

STarget* CPlayerAimControl::BestTarget(const CTargetSystem& targets, const CCharacter* character)
{
    const STarget* own = character ? character->GetTarget() : nullptr;
    STarget* best = nullptr;
    float bestScore = 0.0f;
    for (STarget* target : targets.GetTargets())
    {
        if (target == own || target->kind == STarget::E_NO_LOCK)
            continue;
        const float score = ScoreTarget(target, character, true, true);
        // The negative codes must be kept out before comparing, or a rejected target at -5 would
        // beat every real score.
        if (score >= 0.0f && (!best || score < bestScore))
        {
            best = target;
            bestScore = score;
        }
    }
    return best;
}

STarget* CPlayerAimControl::FindAimTarget(const CCharacter* character)
{
    m_slowdownOn = false;
    if (!character)
        return nullptr;
    const CTargetSystem* targets = CTargetSystem::GetInstance();
    STarget* best = targets ? BestTarget(*targets, character) : nullptr;
    // A character lock ends the search here, so the pick ray below and its offer to the collector
    // happen only without one.
    if (best && best->kind == STarget::E_CHARACTER)
        return best;
    CGameObject* hit = nullptr;
    CastAimRay(AimNormalisedOr(m_aimPoint - m_cameraPosition, m_aimDirection), kPickRayLength, character, &hit);
    if (const std::shared_ptr<CAnimalCharacter> animal = AimedLivingAnimal(hit))
        m_ragdollCollector.Offer(animal, 0.0f);
    return best;
}

// Needs a current target. The count restarts at 0, so the history then holds this target alone;
// older slots beyond the count keep their old pointers and must not be read.
void CPlayerAimControl::DropCurrentTarget()
{
    m_droppedCount = 0;
    AppendDroppedTarget(m_currentTarget);
    // The position has to be taken before the pointer is cleared on the next line.
    m_droppedTargetPosition = m_currentTarget->GetAimPosition(m_cameraPosition, m_aimDirection);
    m_currentTarget = nullptr;
}

void CPlayerAimControl::AppendDroppedTarget(const STarget* target)
{
    // A full history keeps its oldest entries: the newest takes the last place.
    if (m_droppedCount < kDroppedTargets)
        m_droppedTargets[m_droppedCount++] = target;
    else
        m_droppedTargets[kDroppedTargets - 1] = target;
}

void CPlayerAimControl::UpdateTarget(CCharacter& character)
{
    // Remembered so that the end of the method can tell a new lock from a kept one.
    STarget* previous = m_currentTarget;
    // The held target is scored against the keeping limit, and any negative code drops it. The
    // search below can then fill the gap in the same frame.
    if (m_currentTarget && ScoreTarget(m_currentTarget, &character, false, false) < 0.0f)
        DropCurrentTarget();
    // The search runs every frame (it also hands the animal under the
    // crosshair to the collector); a kept target stays locked.
    STarget* found = FindAimTarget(&character);
    if (!m_currentTarget)
        m_currentTarget = found;
    PickAlongShotLine(character);
    CMatrix4f world;
    // The position is stored only at the moment of a new lock and does not follow the target
    // afterwards. It also stays unchanged if the owner is gone or has no transform.
    if (m_currentTarget && m_currentTarget != previous)
        if (const std::shared_ptr<CGameObject> owner = m_currentTarget->GetOwner(); owner && owner->GetTransform(world))
            m_currentTargetPosition = world.GetTranslation();
}

// Offers each living animal whose box the line from the camera to the shot's end point crosses,
// not just the nearest. This runs only while aiming or using binoculars.
void CPlayerAimControl::PickAlongShotLine(const CCharacter& character)
{
    if (m_shootEndPoint.Length() > kAimFarShotLine || !(character.IsAiming() || character.IsUsingBinoculars()))
        return;
    const CTargetSystem* targets = CTargetSystem::GetInstance();
    if (!targets)
        return;
    for (const STarget* target : targets->GetTargets())
    {
        if (target->kind != STarget::E_CHARACTER)
            continue;
        const std::shared_ptr<CGameObject> owner = target->GetOwner();
        CAABB box;
        CMatrix4f world;
        // The last condition inverts the matrix in place: from here on it leads from world space
        // into the object's own space.
        if (!owner || !owner->GetLocalBoundingBox(box) || !owner->GetTransform(world) || !world.Invert())
            continue;
        // Shots over the back of the box do not count.
        box.max.z -= 0.2f * (box.max - box.min).Length();
        // Moving both ends into the object's space lets its unrotated local box be tested,
        // whichever way the animal is turned.
        const CVector3f from = CVector3f::TransformCoord(m_cameraPosition, world);
        const CVector3f to = CVector3f::TransformCoord(m_shootEndPoint, world);
        // The direction is left unnormalised on purpose of the limits: 0 is the camera and 1 the
        // shot's end point, so boxes beyond the end do not count.
        if (!CRay(to - from, from).IntersectsAABB(box, 0.0f, 1.0f))
            continue;
        if (const std::shared_ptr<CAnimalCharacter> animal = AimedLivingAnimal(owner.get()))
            m_ragdollCollector.Offer(animal, 0.0f);
    }
}

void CPlayerAimControl::PostTargetEvents()
{
    const bool tracking = m_currentTarget && (m_currentTarget->kind == STarget::E_CHARACTER ||
                                              m_currentTarget->kind == STarget::E_STICKY);
    // The lock events go out only when the state flips, while the direct-target event below is
    // posted on each call.
    if (tracking != m_targetEventSent)
    {
        PostAimEventToGui(tracking ? "gui_ai_target_event" : "gui_ai_untarget_event");
        m_targetEventSent = tracking;
    }
    const bool direct = (m_directTarget && m_directTarget->GetOwner()) || m_rayOnTarget;
    PostAimEventToGui(direct ? "gui_direct_target_aquired" : "gui_direct_target_released");
}

// The direct target is followed at the start of the next direct-target test, so a record destroyed
// without this call would leave a dangling pointer there.
void CPlayerAimControl::ForgetTarget(const STarget* target)
{
    if (!target)
        return;
    if (m_currentTarget == target)
        m_currentTarget = nullptr;
    if (m_directTarget == target)
        m_directTarget = nullptr;
    // Entries are blanked and not closed up, so the count and the other indices hold, and readers
    // of the history must expect null.
    for (size_t i = 0; i < m_droppedCount; ++i)
        if (m_droppedTargets[i] == target)
            m_droppedTargets[i] = nullptr;
}
