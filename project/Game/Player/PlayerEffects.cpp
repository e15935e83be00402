/*
 * Keeps the player's health bars, sounds and particle effects in step with the character.
 * UpdateHealth advances health and places the two bar anchors, taking the second from the aim
 * control's current target. UpdateEffects drives the rest: the low-resistance effect, distance
 * travelled, breath in the cold and the splash on entering water. Timers, flags and transforms are
 * kept in members between frames, so each part can tell a change of state from its continuation.
 */
#include "Game/Player/Player.h"

#include "Base/Clock.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/World/TargetSystem.h"
#include "System/Landscape/ClimateZone.h"

#include <algorithm>

namespace
{
constexpr int32_t kPlayerAnchorBone = 71;
constexpr int32_t kCharacterAnchorBone = 2;
constexpr float kColdBreathPeriod = 2.0f;
constexpr int kColdClimateZone = 1;
constexpr float kPlayerWaterLevel = 200.0f;
// Together with the threshold below this asks for a speed above 3.75, since 3.75 * 80 = 300.
constexpr float kSplashSpeedScale = 80.0f;
constexpr float kSplashThreshold = 300.0f;

// The offset is given in the bone's own space, so the anchor turns and moves with the bone.
CVector3f HealthBarPoint(const CCharacter& character, const CVector3f& offset, int32_t bone)
{
    return CVector3f::TransformCoord(offset, character.GetBase().GetBoneWorldTransform(bone));
}

const NParticleSystem::CParticleSystemData* ParticleData(NParticleSystem::CParticleManager& particles,
                                                         uint32_t key)
{
    // Key 0 means that no effect is set, so the manager is not asked for it.
    return key != 0 ? particles.GetSystemData(key) : nullptr;
}
} // namespace

void CPlayer::LoadArmor(const CPropertyContainer& container)
{
    if (m_humanCharacter)
        CPlayerHealth::LoadArmor(container, *m_humanCharacter);
}

void CPlayer::UpdateHealth(float dt)
{
    if (!m_humanCharacter)
        return;
    m_health.Update(dt, !m_disabled && !m_humanCharacter->IsDead());
    const CVector3f& offset = m_health.GetSettings().healthbarOffset;
    m_healthBarAnchor = HealthBarPoint(*m_humanCharacter, offset, kPlayerAnchorBone);
    const STarget* target = m_aimControl->GetCurrentTarget();
    // Locking the weak pointer keeps the owner alive until the method ends. With no target or no
    // owner, the last anchor is left in place.
    const std::shared_ptr<CGameObject> owner = target ? target->owner.lock() : nullptr;
    if (!owner)
        return;
    // A target that is no character has no bones to hang the bar on, so the record's position is
    // used without the offset.
    if (const auto* character = dynamic_cast<const CCharacter*>(owner.get()))
        m_targetHealthBarAnchor = HealthBarPoint(*character, offset, kCharacterAnchorBone);
    else
        m_targetHealthBarAnchor = target->GetPosition();
}

void CPlayer::UpdateEffects()
{
    ++m_effectsUpdates;
    const float dt = Base::StepFrameTime(Base::kPausedFrameTime);
    m_fatigue.UpdateBreathSound();
    // Runs before the check for a character, so that an effect still playing is stopped once the
    // character is gone.
    UpdateResistanceEffect(dt);
    if (!m_humanCharacter)
        return;
    // Counted here, with every RUN frame, where the session reports the
    // character to stand.
    CMatrix4f transform;
    if (const std::shared_ptr<CGameObject> character = GetCharacter(); character && character->GetTransform(transform))
    {
        const CVector3f position = transform.GetTranslation();
        // The first position is only recorded. Counting from the unset starting value would add a
        // journey the player never made.
        if (m_travelStarted)
            CountDistance(m_travelPosition, position);
        m_travelPosition = position;
        m_travelStarted = true;
    }
    UpdateSounds(dt);
    UpdateColdBreath(dt);
    if (m_waterSwimKey != 0)
        UpdateWaterEffects();
}

void CPlayer::UpdateResistanceEffect(float dt)
{
    const bool alive = m_humanCharacter && m_humanCharacter->IsAlive();
    const CPlayerHealth::SSettings& settings = m_health.GetSettings();
    // The strength is stored even without an effect object. The limit itself counts as low enough.
    if (alive && m_health.GetResistance() <= settings.resistanceEffectMinResistance)
    {
        m_resistanceEffectStrength = m_health.GetResistanceEffectStrength();
        if (!m_resistanceEffect)
            return;
        // Started only from the stopped state, so a running effect is not restarted every frame.
        if (m_resistanceEffect->GetState() == CEffect::STATE_STOPPED)
            m_resistanceEffect->Start();
        m_resistanceEffect->SetInput(0, m_resistanceEffectStrength);
        m_resistanceEffect->Update(dt);
        return;
    }
    m_resistanceEffectStrength = 0.0f;
    // Repeats each frame until the effect reports that it has stopped, then leaves it alone.
    if (m_resistanceEffect && m_resistanceEffect->GetState() != CEffect::STATE_STOPPED)
    {
        m_resistanceEffect->Signal(0);
        m_resistanceEffect->Stop(false);
    }
}

// The timer runs for as long as the character lives, and each time it passes the period one breath
// may start.
void CPlayer::UpdateColdBreath(float dt)
{
    if (!m_humanCharacter || !m_humanCharacter->IsAlive())
        return;
    m_coldBreathTimer += dt;
    m_mouthTransform = m_humanCharacter->GetBase().GetBoneWorldTransform(m_mouthBone);
    NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance();
    if (m_coldBreathSystem)
    {
        // The stored system is dropped as soon as the manager no longer reports it active, so a
        // finished one is not used again.
        if (particles && particles->IsActive(m_coldBreathSystem))
            particles->SetInheritedVelocity(m_coldBreathSystem, m_humanCharacter->GetLinearVelocity());
        else
            m_coldBreathSystem = nullptr;
    }
    if (m_coldBreathTimer <= kColdBreathPeriod)
        return;
    // Reset before the conditions are checked, so a breath held back by the scope or the climate
    // waits another full period.
    m_coldBreathTimer = 0.0f;
    if (!particles || (m_humanCharacter->IsWeaponScopeAttached() && m_humanCharacter->IsUsingOptics(false)))
        return;
    // The lookup waits for the first breath with a manager present and is done once; data not
    // found then stays null.
    if (!m_breathDataFetched)
    {
        m_underwaterBreathData = ParticleData(*particles, m_underwaterBreathKey);
        m_coldBreathData = ParticleData(*particles, m_coldBreathKey);
        m_breathDataFetched = true;
    }
    const CClimateZone* climate = CClimateZone::GetInstance();
    const CVector3f mouth = m_mouthTransform.GetTranslation();
    // The transform is passed by address, which is why it is a member refreshed each frame and not
    // a local.
    if (m_coldBreathData && climate && climate->GetClimateZone(mouth.x, mouth.z) == kColdClimateZone)
        m_coldBreathSystem = particles->StartSystem(m_coldBreathData, &m_mouthTransform, true, 0.0f);
}

void CPlayer::UpdateWaterEffects()
{
    if (m_waterIdleKey == 0 || !m_humanCharacter)
        return;
    m_waterTransform = m_humanCharacter->GetBase().GetWorldTransform();
    CVector3f at = m_waterTransform.GetTranslation();
    const float height = at.y;
    // The transform is moved to the water's surface for the effects, while height keeps the
    // character's true level for the test below.
    at.y = kPlayerWaterLevel;
    m_waterTransform.SetTranslation(at);
    if (NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance())
        for (const uint32_t key : {m_waterIdleKey, m_waterSwimKey})
            if (const auto* data = ParticleData(*particles, key))
                particles->StopSystems(data, &m_waterTransform);
    // Being at or above the surface clears the flag, which arms the splash for the next entry.
    if (height >= kPlayerWaterLevel)
    {
        m_inWater = false;
        return;
    }
    if (m_inWater)
        return;
    // Set before the speed is looked at, so a slow entry uses up the splash: speeding up while
    // already in the water does not trigger it.
    m_inWater = true;
    if (m_speed * kSplashSpeedScale > kSplashThreshold)
        PlaySplashEffect();
}

// Relies on m_waterTransform, which UpdateWaterEffects has just placed at the surface.
void CPlayer::PlaySplashEffect()
{
    NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance();
    if (!particles)
        return;
    if (const auto* data = ParticleData(*particles, m_waterSplashKey))
        particles->CreateSystem(data, m_waterTransform, true, 0.0f);
}
