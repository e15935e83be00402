/*
 * Runs a held bottle whose use releases a particle cloud that the wind then carries. A use takes
 * two steps: ProcessInput starts the character's use action, and HandleEvent does the work when
 * the alt_use_item event arrives. PuffSmoke adds each new cloud to m_smokeSystems, and
 * UpdateHeldItem steers those clouds through DriftClouds until the particle manager no longer
 * reports them active. The list only borrows its pointers, so the manager's lock is held while
 * clouds are created, checked or steered.
 */
#include "Game/Equipment/Item/SmokeBottleItem.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/GameCharacter.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/ParticleSystem/ParticleSystem.h"
#include "Game/ParticleSystem/ParticleSystemData.h"
#include "GameSystem/Settings/KeyMap.h"
#include "System/Landscape/LandscapeManager.h"

#include <algorithm>
#include <mutex>

namespace
{
uint32_t SmokeKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CSmokeBottleItem::CSmokeBottleItem() { SetConsumable(true); }

// The event must not keep a subscriber that is gone.
CSmokeBottleItem::~CSmokeBottleItem() { m_useEvent.Unsubscribe(this); }

void CSmokeBottleItem::Setup(int32_t itemIndex, const CPropertyContainer& settings)
{
    SetItemIndex(itemIndex);
    ReadSettings(settings);
}

void CSmokeBottleItem::ReadSettings(const CPropertyContainer& settings)
{
    CGameObject::PostLoad();
    SetHolder(nullptr);
    std::string text;
    if (settings.GetString(SmokeKey("model"), text) && !text.empty())
        CreateModel(text);
    text.clear();
    if (settings.GetString(SmokeKey("anim_modifier"), text) && !text.empty())
        m_animModifier = MakeKeyFromString(text);
    int32_t hand = 0;
    settings.GetInt(SmokeKey("attach_hand"), hand);
    // A missing attach_hand leaves 0, the default point; any other value picks the other hand.
    SetAttachPoint(hand == 0 ? kDefaultAttachPoint : kOtherHandAttachPoint);
    m_spray.ReadSettings(settings);
    text.clear();
    if (settings.GetString(SmokeKey("smoke_fx"), text))
        m_smokeEffectKey = MakeKeyFromString(text);
    SetTransform(Transform());
    // Dropped before parsing again, so that a repeated Setup does not leave an earlier
    // subscription behind.
    m_useEvent.Unsubscribe(this);
    m_useEvent.Parse("alt_use_item");
    m_useEvent.Subscribe(this);
}

// Consumes nothing itself: the count falls in HandleEvent, so a use action that never raises the
// event costs no item.
void CSmokeBottleItem::ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap)
{
    (void)value;
    if (!IsEnabled() || !character || !character->StatesAllowInventory() || !CanUseCount(GetCount()))
        return;
    if (ActionWentDown(inputMap, NKeyMap::ACTION_USE_ITEM))
        character->DoAct(NAnimationVocabulary::UB_ACT_USE);
}

void CSmokeBottleItem::Equip(int32_t attachPoint)
{
    CItem::Equip(attachPoint);
    // FollowHolder reads this to choose the bone the bottle follows.
    m_heldAttachPoint = attachPoint;
    SetEnabled(true);
    SetModelVisible(true);
}

void CSmokeBottleItem::Unequip(int32_t attachPoint)
{
    m_heldAttachPoint = attachPoint;
    CItem::Unequip(attachPoint);
    SetEnabled(false);
    SetModelVisible(false);
}

bool CSmokeBottleItem::UpdateHeldItem(float dt, bool showWhenDisabled)
{
    (void)dt;
    // While the bottle is disabled the caller decides whether its model shows; the clouds below
    // drift either way.
    if (!IsEnabled())
        SetModelVisible(showWhenDisabled);
    // The holder is followed first, so that the spray is updated with the transform of this frame.
    FollowHolder();
    DriftClouds();
    m_spray.Update(Transform());
    return true;
}

// The rise is constant and only the sideways parts follow the wind. Strength 5 along (1, 0, -0.5)
// scales by 0.2 to (0.2, 0.05, -0.1); strength 20 would give 0.8 in x and is held at 0.4.
CVector3f CSmokeBottleItem::WindDrift(float strength, const CVector3f& direction)
{
    const float scale = strength * kWindScale;
    return {std::clamp(direction.x * scale, -kMaxDrift, kMaxDrift), kRise,
            std::clamp(direction.z * scale, -kMaxDrift, kMaxDrift)};
}

// The clouds the particle manager has let go of are forgotten; the others
// drift with the wind, their linked systems as well.
void CSmokeBottleItem::DriftClouds()
{
    auto* particles = NParticleSystem::CParticleManager::GetInstance();
    if (!particles)
    {
        // With no manager to ask, the pointers can no longer be checked and must not be kept.
        m_smokeSystems.clear();
        return;
    }
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    const CVector3f drift = WindDrift(landscape ? landscape->GetWindStrength() : 0.0f,
                                      landscape ? landscape->GetWindDirection() : CVector3f());
    std::lock_guard lock(particles->GetLock());
    std::erase_if(m_smokeSystems, [&](NParticleSystem::CParticleSystem* system) {
        // Asked before the pointer is followed, as the system may be gone already.
        if (!particles->IsActive(system))
            return true;
        const auto steer = [&drift](NParticleSystem::CParticleSystem* emitter) {
            if (!emitter->IsEmitterLocked())
                emitter->SetDriftVelocity(drift);
        };
        steer(system);
        for (NParticleSystem::CParticleSystem* child : system->GetChildren())
            steer(child);
        return false;
    });
}

void CSmokeBottleItem::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The count is checked again here, as it may have changed since the key press.
    if (!IsEnabled() || !m_useEvent.Contains(channel) || !CanUseCount(GetCount()))
        return;
    m_spray.Spray().Start(Transform());
    m_spray.Shake().Stop();
    PuffSmoke();
    // An unknown effect puffs nothing but the use still counts.
    Consume(1);
}

void CSmokeBottleItem::PuffSmoke()
{
    auto* particles = NParticleSystem::CParticleManager::GetInstance();
    if (!particles)
        return;
    std::lock_guard lock(particles->GetLock());
    const NParticleSystem::CParticleSystemData* effect = particles->FindSystemData(m_smokeEffectKey);
    if (!effect)
        return;
    CMatrix4f at;
    // Only the position is passed on, so the bottle's tilt does not turn the cloud.
    at.SetTranslation(Transform().GetTranslation());
    // A failed creation is not stored, so DriftClouds meets no null pointer.
    if (NParticleSystem::CParticleSystem* cloud =
            particles->CreateSystem(effect, at, true, effect->params.systemLifetime))
        m_smokeSystems.push_back(cloud);
}
