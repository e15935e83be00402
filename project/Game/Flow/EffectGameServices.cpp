/*
 * Starts, moves and stops area damage, fires force pulses and forwards camera shakes for the
 * effects code, through two stateless adapters, each built on the first call of its getter.
 * StartAreaDamage returns the object that the caller later gives to MoveAreaDamage and
 * StopAreaDamage. A force pulse is fired at once and not kept.
 */
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/AreaDamageComponent.h"
#include "Game/Effects/EffectCamera.h"
#include "Game/Effects/EffectWorldObjects.h"
#include "Game/Effects/ForcePulseComponent.h"
#include "Game/World/WorldInterface.h"
#include "Game/WorldObjects/AreaDamage.h"
#include "Game/WorldObjects/ForcePulse.h"

namespace
{
class CGameEffectCamera final : public IEffectCamera
{
public:
    bool AddShake(float speed, float amount, float magnitude, float magnitudeDelta) override
    {
        CCameraControlManager* control = CCameraControlManager::GetInstance();
        if (!control)
            return false;
        control->AddShake(speed, amount, magnitude, magnitudeDelta);
        return true;
    }
};

class CGameEffectWorldObjects final : public IEffectWorldObjects
{
public:
    std::shared_ptr<CAreaDamage> StartAreaDamage(const SAreaDamageVariation& variation,
                                                 const CMatrix4f* transform) override
    {
        auto damage = std::make_shared<CAreaDamage>();
        damage->SetSelfPointer(damage);
        if (transform)
            damage->SetTransform(*transform);
        damage->SetDamage(variation.minDamage, variation.maxDamage);
        damage->SetRate(variation.GetRate());
        damage->SetFaction(variation.faction);
        damage->SetDamageType(variation.damageType);
        damage->SetRadius(variation.radius);
        // Each flag sets its own bit, so a variation that hurts the player and vehicles but
        // nothing else gives 1 | 4 = 5.
        damage->SetTargetClasses(uint8_t((variation.damagePlayer ? 1 : 0) | (variation.damageNpc ? 2 : 0) |
                                         (variation.damageVehicle ? 4 : 0) | (variation.damageSros ? 8 : 0)));
        damage->PostLoad();
        damage->SetEnabled(true);
        // Without a world the damage object is still returned, set up and enabled, but it is on no
        // update list.
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->AddToUpdateList(damage);
        return damage;
    }

    void MoveAreaDamage(CAreaDamage& damage, const CMatrix4f& transform) override { damage.SetTransform(transform); }

    void StopAreaDamage(const std::shared_ptr<CAreaDamage>& damage) override
    {
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->RemoveFromUpdateList(damage);
    }

    void FireForcePulse(const SForcePulseVariation& variation, const CMatrix4f* transform) override
    {
        // The pulse lives on the stack and is gone when this method returns, so its settings must
        // be in place before Fire.
        CForcePulse pulse;
        if (transform)
            pulse.SetTransform(*transform);
        pulse.SetForcePower(variation.forcePower);
        pulse.SetPhysicImpulse(variation.physicalImpulse);
        pulse.SetExtents(variation.halfExtent);
        pulse.Fire();
    }
};
} // namespace

IEffectWorldObjects& GetGameEffectWorldObjects()
{
    static CGameEffectWorldObjects objects;
    return objects;
}

IEffectCamera& GetGameEffectCamera()
{
    static CGameEffectCamera camera;
    return camera;
}
