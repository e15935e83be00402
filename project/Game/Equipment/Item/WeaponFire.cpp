/*
 * Turns trigger requests into shots: aims them, launches their projectiles, spends rounds and
 * counts the projectiles off as they end. TryFire merely moves the trigger state; UpdateTrigger,
 * stepped with the frame time, later calls Shoot, which runs ComputeAim before Fire because
 * pellets are placed with m_aimMatrix. Fire gives the pellets of one shot a common id and records
 * how many were launched, and ReportMiss reports the shot once that many have ended. World events
 * come in through HandleFireEvent, which sets the aim and then takes the same trigger path.
 */
#include "Game/Equipment/Item/Weapon.h"

#include "Base/Debug.h"
#include "Base/Quaternion.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Effects/Effect.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/WeaponNames.h"
#include "Game/Equipment/Item/WeaponRules.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Game/World/WorldEventData.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

static_assert(sizeof(CWeapon::SShotRecord) == 16, "a shot record is four 32-bit words");

namespace
{
// Shared by every weapon: each shot of the program takes the next id.
int32_t g_nextShotId = 0;

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
constexpr uint32_t kFreeShotFlags = (1u << 2) | (1u << 3) | (1u << 4);

// A C-library draw scaled to [-1, 1].
float SignedCRand() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }

// The frame facing a direction from the origin; frames face along their
// negative third axis, so a ring's forward is -z.
CMatrix4f FacingFrame(const CVector3f& direction, const CVector3f& up)
{
    CMatrix4f frame;
    CMatrix4f::SetLookAtWorld(direction, frame, CVector3f(0.0f, 0.0f, 0.0f), up);
    return frame;
}
} // namespace

// The id that the next shot will take, not that of the last one: Fire advances it after launching
// its pellets.
int32_t CWeapon::GetNextShotId() { return g_nextShotId; }

// An override wins. Otherwise a wrapper for the holder is built on first use and rebuilt when the
// holder changes. The weapon owns it, and a call after a change of holder destroys the old one, so
// callers must not store the pointer.
IWeaponUser* CWeapon::GetUser() const
{
    if (m_userOverride)
        return m_userOverride;
    CGameCharacter* holder = GetHolder();
    if (m_holderUserFor != holder || (!m_holderUser && holder))
    {
        m_holderUser = MakeCharacterWeaponUser(holder);
        m_holderUserFor = holder;
    }
    return m_holderUser.get();
}

IWeaponServices& CWeapon::GetServices() const { return m_services ? *m_services : GetGameWeaponServices(); }

void CWeapon::SetAimTarget(const CVector3f& target, const CVector3f& secondTarget, float flag)
{
    (void)flag;
    // The muzzle position is refreshed first because both offsets are measured from it.
    m_muzzlePosition = GetMuzzlePosition();
    m_aimOffset = target - m_muzzlePosition;
    m_aimTarget = target;
    m_secondAimOffset = secondTarget - m_muzzlePosition;
}

// The result tells whether the weapon could shoot at this moment, not that it did: the shot waits
// for UpdateTrigger. The trigger is pulled even when CanShoot is false, so an empty weapon can
// still reach the empty sound in Shoot.
bool CWeapon::TryFire()
{
    if (CanFireAgain())
    {
        PullTrigger();
        return CanShoot();
    }
    if (m_triggerState != TRIGGER_IDLE && m_rounds.loaded > 0)
        m_triggerState = TRIGGER_HELD;
    return false;
}

void CWeapon::PullTrigger()
{
    if (m_triggerState == TRIGGER_IDLE)
    {
        m_triggerState = TRIGGER_PULLED;
        return;
    }
    // A pull that UpdateTrigger has not handled yet stays PULLED, so its first shot is kept. Burst
    // weapons are not moved to HELD here; their follow-up shots come from the WAITING state.
    if (m_parameters.fireMode != kFireBurst && m_rounds.loaded > 0 && m_triggerState != TRIGGER_PULLED)
        m_triggerState = TRIGGER_HELD;
}

bool CWeapon::CanShoot() const
{
    // With a magazine size of zero the rounds are not counted, and reloading, cocking and zoom do
    // not matter either.
    if (m_parameters.magazineSize == 0)
        return true;
    if (m_rounds.loaded <= 0 || m_reloading || m_cocking || m_decocking || NeedsCockAndLoaded())
        return false;
    return GetZoomFactor() == 1.0f;
}

CVector3f CWeapon::GetShotOrigin() const
{
    // Otherwise the shot starts at the fire effect's x and y in weapon space but at depth zero, so
    // it lies on the line through the muzzle effect and not at its tip.
    if (m_useCameraOrigin)
        return m_cameraOrigin;
    const CVector3f muzzle{m_parameters.fireEffectPosition.x, m_parameters.fireEffectPosition.y, 0.0f};
    return CVector3f::TransformCoord(muzzle, Transform());
}

// Advances the trigger by one state per call. HELD falls back to WAITING each time, so a non-burst
// weapon must be held again before the next call; if not, it goes to FINISHING and, one call
// later, to IDLE.
void CWeapon::UpdateTrigger(float dt)
{
    const int32_t pellets = GetPelletCount();
    const bool burst = m_parameters.fireMode == kFireBurst;
    switch (m_triggerState)
    {
    case TRIGGER_PULLED:
        m_shotsInBurst = 0;
        Shoot(GetShotOrigin());
        m_timeSinceTrigger = 0.0f;
        m_timeSinceLastShot = 0.0f;
        m_triggerState = TRIGGER_WAITING;
        return;
    case TRIGGER_HELD:
        if (m_parameters.fireMode == kFireRepeat && CanFireAgain())
        {
            m_timeSinceLastShot = 0.0f;
            Shoot(GetShotOrigin());
        }
        else if (burst && m_timeSinceLastShot >= m_parameters.burstRate && m_shotsInBurst < pellets)
        {
            m_timeSinceLastShot = 0.0f;
            Shoot(GetShotOrigin());
        }
        else
            m_timeSinceLastShot += dt;
        m_triggerState = TRIGGER_WAITING;
        m_timeSinceTrigger += dt;
        return;
    case TRIGGER_WAITING:
        if (burst)
        {
            if (m_timeSinceLastShot >= m_parameters.burstRate)
            {
                // Fire raises m_shotsInBurst. With a count of 3, the pull fires the first shot and
                // this branch two more, burstRate apart, before the sequence finishes.
                if (m_shotsInBurst < pellets)
                {
                    m_timeSinceLastShot = 0.0f;
                    Shoot(GetShotOrigin());
                    // Leaves without adding dt, so the wait for the next burst shot starts from
                    // exactly zero.
                    return;
                }
                m_triggerState = TRIGGER_FINISHING;
            }
        }
        else
            m_triggerState = TRIGGER_FINISHING;
        break;
    case TRIGGER_FINISHING:
        EndFireSequence();
        m_shotsInBurst = 0;
        break;
    default:
        m_shotsInBurst = 0;
        break;
    }
    m_timeSinceLastShot += dt;
    m_timeSinceTrigger += dt;
}

void CWeapon::EndFireSequence()
{
    GetServices().StopFireSound(*this);
    if (IWeaponUser* user = GetUser())
        user->ClearHandFiring(GetAttachPoint());
    m_triggerState = TRIGGER_IDLE;
}

bool CWeapon::ShotsAreFree() const
{
    const IWeaponServices& services = GetServices();
    // One of the three flag bits is enough; they need not all be set.
    return (services.GetPlayerFlags() & kFreeShotFlags) != 0 || services.ScenarioGrantsUnlimitedAmmunition();
}

void CWeapon::Shoot(const CVector3f& origin)
{
    IWeaponServices& services = GetServices();
    if (m_parameters.magazineSize != 0 && (m_rounds.loaded <= 0 || m_reloading))
    {
        // A click is heard only for an empty weapon at rest; during a reload or cocking the
        // request is dropped silently.
        if (!(m_reloading || m_cocking || m_decocking))
            services.PlayWeaponSound(*this, m_parameters.soundEmptyId);
        return;
    }
    // Must precede Fire, which reads m_aimMatrix. The steadiness lost below does not touch this
    // shot, since m_aimInaccuracy changes only when UpdateAimInaccuracy runs.
    ComputeAim(origin);
    IWeaponUser* user = GetUser();
    if (user && user->IsPlayer())
    {
        user->AddAimSteadiness(-m_parameters.stability);
        ApplyCameraRecoil();
    }
    Fire();
    PlayFireEffects();
    if (!ShotsAreFree())
        services.ConsumeAmmunition(GetWeaponAmmoIndex());
    // The loaded count drops even when shots are free; those skip only the ConsumeAmmunition call.
    m_rounds.loaded -= 1;
    if (!m_parameters.autoCockingOnFire)
        m_needsCocking = m_parameters.requiresCocking;
    DoAction(NWeaponNames::WPN_ACT_SHOOT);
    if (user)
    {
        user->DoUpperBodyAct(NAnimationVocabulary::UB_ACT_FIRE);
        user->NotifyShot();
    }
    services.CountShot();
    services.NotifyGunshot(Transform().GetTranslation(), m_parameters.fireThreatValue);
}

// Maps a draw of 0 to -1 and 32767 to 1. The state belongs to the weapon, so the C-library draws
// used for pellet spread do not disturb this sequence.
float CWeapon::NextAimRandom()
{
    m_seed = NPlatform::NextRandState(m_seed);
    return float(NPlatform::RandBits(m_seed)) / 32767.0f * 2.0f - 1.0f;
}

void CWeapon::ComputeAim(const CVector3f& origin)
{
    // Never aimed: along the barrel, so that the frame stays defined.
    if (m_aimOffset.LengthSquared() == 0.0f)
        m_aimOffset = Transform().GetRow(2) * -1.0f;
    // The offset form keeps the direction when the shot does not start at the muzzle: an offset of
    // (0, 0, -10) from origin (0, 1, 0) aims at (0, 1, -10). With a user this point is replaced
    // below, so absoluteAimPosition takes effect only without one.
    CVector3f target = m_parameters.absoluteAimPosition != 0 ? m_aimTarget : origin + m_aimOffset;
    if (GetUser())
    {
        // Both draws are taken even when the inaccuracy is zero, so m_seed advances twice for each
        // aimed shot that has a user.
        const float first = NextAimRandom();
        const float second = NextAimRandom();
        const CVector3f unit = m_aimOffset.Normalized();
        // Two axes at right angles to the aim and to each other, so the turns deflect the shot
        // sideways and up or down without rolling it.
        const CVector3f axisA = CVector3f::Cross(unit, CVector3f(0.0f, 1.0f, 0.0f)).Normalized();
        const CVector3f axisB = CVector3f::Cross(unit, axisA).Normalized();
        CQuaternion turnA;
        CQuaternion turnB;
        turnA.FromAxisAngle(axisA, first * m_aimInaccuracy);
        turnB.FromAxisAngle(axisB, second * m_aimInaccuracy);
        CQuaternion both;
        CQuaternion::Multiply(both, turnA, turnB);
        target = origin + CQuaternion::Rotate(unit, both);
    }
    CMatrix4f::SetLookAtWorld(target, m_aimMatrix, origin, CVector3f(0.0f, 1.0f, 0.0f));
    m_secondAimMatrix = m_aimMatrix;
}

// Steadiness scales the ammunition's spread down: a maxSpread of 0.04 at steadiness 0.75 leaves
// 0.01 radians, and at 1 nothing. Without a user or ammunition type the last value stays.
void CWeapon::UpdateAimInaccuracy()
{
    const IWeaponUser* user = GetUser();
    const SAmmunitionType* ammunition = GetWeaponAmmunitionData();
    if (user && ammunition)
        m_aimInaccuracy = ammunition->maxSpread * (1.0f - user->GetAimSteadiness());
}

const SAmmunitionType* CWeapon::GetWeaponAmmunitionData() const
{
    const IWeaponUser* user = GetUser();
    return user ? user->GetAmmunitionType(*this) : nullptr;
}

int32_t CWeapon::GetPelletCount() const
{
    const SAmmunitionType* ammunition = GetWeaponAmmunitionData();
    return ammunition ? ammunition->projectilesPerShot : 1;
}

void CWeapon::LaunchPellet(const CMatrix4f& frame, int32_t& launched)
{
    IFiredProjectile* projectile = GetServices().LaunchProjectile(*this, frame, GetIgnoreList());
    // A failed launch is not counted, so ReportMiss does not wait for a projectile that never
    // existed.
    if (!projectile)
        return;
    projectile->SetShotId(g_nextShotId);
    projectile->PlayFireEffect();
    ++launched;
    projectile->SetLaunchedByWeapon(true);
}

void CWeapon::Fire()
{
    ++m_shotsInBurst;
    const SAmmunitionType* ammunition = GetWeaponAmmunitionData();
    // Without a type there is nothing to spread by.
    const float spread = ammunition ? ammunition->maxSpread : 0.0f;
    const int32_t pellets = GetPelletCount();
    const bool burst = m_parameters.fireMode == kFireBurst;
    int32_t launched = 0;
    int32_t centre = pellets;
    if (pellets >= 2)
    {
        // Finds the smallest number of rings whose triangular sum reaches the pellet count: 8
        // pellets give 4 rings, as 1+2+3 is 6 and 1+2+3+4 is 10.
        int32_t rings = 1;
        while (rings * (rings + 1) / 2 < pellets)
            ++rings;
        centre = pellets - (rings - 1) * rings / 2;
        float radius = 0.0f;
        float phase = 0.0f;
        for (int32_t ring = 1; ring <= rings; ++ring)
        {
            // The radius accumulates, and the gaps widen outwards. With 4 rings the steps are
            // 0.75, 1, 1.25 and 1.5 times a quarter of sin(spread), so the outermost lies at 1.125
            // sin(spread), measured one unit ahead of the origin.
            radius +=
                (0.5f * float(ring) / float(std::max(rings / 2, 1)) + 0.5f) * std::sin(spread) / float(rings);
            // Each ring is turned a further 0 to 180 degrees, so that pellets of neighbouring
            // rings do not line up in a fixed pattern.
            phase += SignedCRand() * 90.0f + 90.0f;
            for (int32_t k = 0; k < (burst ? 1 : ring); ++k)
            {
                // Spaces the pellets evenly: ring 3 puts them 120 degrees apart.
                const float angle = (float(k) * 360.0f / float(ring) + phase) * kDegrees;
                const CVector3f direction =
                    CVector3f(std::cos(angle) * radius, std::sin(angle) * radius, -1.0f).Normalized();
                // Close to straight up, the y axis would be nearly parallel to the view direction
                // and could not define the frame, so z takes over.
                const CVector3f up =
                    direction.y > 0.95f ? CVector3f(0.0f, 0.0f, 1.0f) : CVector3f(0.0f, 1.0f, 0.0f);
                LaunchPellet(FacingFrame(direction, up) * m_aimMatrix, launched);
            }
        }
    }
    // A single-pellet shot skips the rings and gets its scatter here, from two separate turns,
    // each within plus or minus spread. A burst weapon launches at most one such pellet per shot.
    for (int32_t pellet = 0; pellet < (burst ? std::min(centre, 1) : centre); ++pellet)
    {
        const float a = SignedCRand() * spread;
        const float b = SignedCRand() * spread;
        CMatrix4f frame;
        frame.SetRotationEuler(b, a, 0.0f);
        LaunchPellet(frame * m_aimMatrix, launched);
    }
    // A shot that launched nothing can never end, so it keeps no record.
    if (launched > 0)
        m_shotRecords.push_back({g_nextShotId, launched, 0, 0});
    // Advanced only after the pellets and the record have used the id, and even when nothing was
    // launched.
    ++g_nextShotId;
    ++m_rounds.shotsSinceReload;
    if (GetServices().IsScenarioRunning())
        GetServices().NotifyScenario(IWeaponServices::EScenarioNote::Shot);
}

void CWeapon::ApplyCameraRecoil()
{
    const float factor = m_parameters.recoilCameraFactor;
    // Written as a negated test so that a NaN factor also leaves here.
    if (!(factor > 0.0f))
        return;
    // No recover time: the recoil is gone after one frame.
    const float recover =
        m_parameters.recoilCameraRecoverTime > 0.0f ? m_parameters.recoilCameraRecoverTime : 0.0f;
    // A factor of 0.5 with a recover time of 0.25 gives -4, and the shake below then receives
    // -0.4. The huge negative value stands in for dividing by zero.
    const float k = recover > 0.0f ? factor * -2.0f / recover : -1.0e9f;
    IWeaponServices& services = GetServices();
    services.AddCameraShake(5.0f, factor, 0.2f, k * 0.5f * 0.2f);
    const CVector3f kick = CVector3f(SignedCRand() * 0.05f, 1.0f, 0.0f).Normalized();
    services.AddCameraRecoil(kick, 10.0f, factor, 2.0f, k);
}

void CWeapon::PlayFireEffects()
{
    IWeaponServices& services = GetServices();
    services.PlayWeaponSound(*this, m_parameters.soundFireId);
    if (m_parameters.fireEffectId == -1)
        return;
    const IWeaponUser* user = GetUser();
    // The player looking through a shown scope gets the sound but no muzzle effect.
    if (user && user->IsPlayer() && IsScopeShown() && user->IsUsingOptics())
        return;
    if (std::shared_ptr<CEffect> effect =
            services.StartFireEffect(m_parameters.fireEffectId, GetMuzzleMatrix(), m_carrierVelocity))
        m_liveEffects.push_back(std::move(effect));
}

void CWeapon::UpdateLiveEffects()
{
    for (size_t i = 0; i < m_liveEffects.size();)
    {
        CEffect& effect = *m_liveEffects[i];
        if (effect.GetState() == CEffect::STATE_STOPPED)
        {
            // The last effect fills the gap and i stays put, so the moved one is checked too. The
            // order of the list is not kept.
            m_liveEffects[i] = std::move(m_liveEffects.back());
            m_liveEffects.pop_back();
            continue;
        }
        effect.SetTransform(m_muzzleMatrix);
        ++i;
    }
}

// Called as a projectile of the shot ends. Earlier ends only raise the count; the last one sends
// the report and drops the record. Unknown ids are ignored, and nothing is counted while shots are
// free.
void CWeapon::ReportMiss(const CVector3f& endPosition, int32_t shotId)
{
    if (ShotsAreFree())
        return;
    const auto found = std::find_if(m_shotRecords.begin(), m_shotRecords.end(),
                                    [shotId](const SShotRecord& record) { return record.shotId == shotId; });
    if (found == m_shotRecords.end())
        return;
    if (++found->ended < found->launched)
        return;
    IWeaponServices& services = GetServices();
    SShotReport report;
    report.shotId = shotId;
    report.scopeTypeId = GetWeaponScopeTypeId();
    if (CGameCharacter* player = services.GetPlayerCharacter())
    {
        const std::unique_ptr<IWeaponUser> view = MakeCharacterWeaponUser(player);
        const CMatrix4f world = view ? view->GetWorldTransform() : CMatrix4f();
        report.playerPosition = world.GetTranslation();
        report.playerDirection = world.GetRow(2) * -1.0f;
        report.stance = view ? view->GetStance() : 0;
        // Measured from where the player stands when the last projectile ends, not from the muzzle
        // at the time of firing.
        report.distance = (endPosition - report.playerPosition).Length();
    }
    report.itemId = GetItemIndex();
    report.ammunitionTypeId = GetWeaponAmmoTypeId();
    services.ReportShot(report);
    *found = m_shotRecords.back();
    m_shotRecords.pop_back();
}

// Drops the record without a report; later ReportMiss calls with this id then find nothing.
void CWeapon::ForgetShot(int32_t shotId)
{
    const auto found = std::find_if(m_shotRecords.begin(), m_shotRecords.end(),
                                    [shotId](const SShotRecord& record) { return record.shotId == shotId; });
    if (found == m_shotRecords.end())
        return;
    *found = m_shotRecords.back();
    m_shotRecords.pop_back();
}

void CWeapon::HandleFireEvent(void* data)
{
    if (const CVector4f* point = GetWorldEventData<CVector4f>(data))
    {
        const CVector3f target{point->x, point->y, point->z};
        SetAimTarget(target, target, 1.0f);
    }
    else
    {
        const CVector3f from = GetMuzzlePosition();
        const CVector3f to = from + Transform().GetRow(2) * -kWorldShotRayLength;
        CVector3f hit = to;
        // Without a hit the aim goes to the far end of the ray, whatever CastRay left in the
        // variable.
        if (!GetServices().CastRay(from, to, GetIgnoreList(), hit))
            hit = to;
        SetAimTarget(hit, hit, 1.0f);
    }
    FireWorldShot();
}

bool CWeapon::FireWorldShot()
{
    if (!IsEnabled())
        SetEnabled(true);
    const bool fired = TryFire();
    // TryFire has only set the trigger, so this refill comes before the shot and UpdateTrigger
    // finds a full magazine.
    m_rounds.loaded = m_parameters.magazineSize;
    return fired;
}

bool CWeapon::FireWorldShotAt(const CVector3f& target)
{
    SetAimTarget(target, target, 1.0f);
    return FireWorldShot();
}
