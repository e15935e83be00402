#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <memory>
#include <vector>

class CEffect;
class CGameCharacter;
class CGameObject;
class CWeapon;
struct SAmmunitionType;
namespace NCharacterSystem
{
class CCharacterBase;
}

// A weapon sound controller of the services, held by its weapon.
class IWeaponSoundHandle
{
public:
    virtual ~IWeaponSoundHandle() = default;
};

// What a weapon asks of the character that holds it. The game's answer reads
// the human character; tests hand a weapon their own.
class IWeaponUser
{
public:
    virtual ~IWeaponUser() = default;
    virtual bool IsPlayer() const = 0;
    virtual bool IsAiming() const = 0;
    virtual bool IsInSteadyPose() const = 0;
    virtual bool IsInSteadyAimPose() const = 0;
    virtual bool IsInWieldPose() const = 0;
    virtual bool IsInAimPose() const = 0;
    virtual bool StatesAllowAim() const = 0;
    virtual bool StatesAllowFire() const = 0;
    virtual bool StatesAutoCockOnReload() const = 0;
    // 2 prone.
    virtual int32_t GetStance() const = 0;
    virtual bool IsUsingOptics() const = 0;
    virtual bool IsWeaponScopeAttached() const = 0;
    // The upper-body acts: reload, cock, aim, unaim, aim bow, fire.
    virtual bool DoUpperBodyAct(const NAnimationSystem::EventIdString& act) = 0;
    virtual float GetAimSteadiness() const = 0;
    virtual void AddAimSteadiness(float delta) = 0;
    virtual void NotifyShot() = 0;
    virtual bool HasFireRequest() const = 0;
    virtual void SetFireRequest(bool on) = 0;
    // Fires the character's active weapon; ends in its TryFire.
    virtual bool FireActiveWeapon() = 0;
    // The firing value of the hand at an attach point back to 0.
    virtual void ClearHandFiring(int32_t attachPoint) = 0;
    // The count of the weapon's ammunition entry in the inventory, and the
    // ammunition manager's record of that ammunition (null without one).
    virtual int32_t GetAmmunitionCount(const CWeapon& weapon) const = 0;
    virtual const SAmmunitionType* GetAmmunitionType(const CWeapon& weapon) const = 0;
    virtual NCharacterSystem::CCharacterBase* GetCharacterBase() const = 0;
    virtual CMatrix4f GetWorldTransform() const = 0;
};

// A projectile handed back by the ammunition manager's launch.
class IFiredProjectile
{
public:
    virtual ~IFiredProjectile() = default;
    virtual void SetShotId(int32_t shotId) = 0;
    virtual void PlayFireEffect() = 0;
    virtual void SetLaunchedByWeapon(bool on) = 0;
};

// What the online service hears of a shot that missed.
struct SShotReport
{
    int32_t shotId = 0;
    int32_t scopeTypeId = -1;
    CVector3f playerPosition{0.0f, 0.0f, 0.0f};
    CVector3f playerDirection{0.0f, 0.0f, 0.0f};
    int32_t stance = 0;
    int32_t hidingPlace = 0;
    float distance = 0.0f;
    int32_t itemId = -1;
    int32_t ammunitionTypeId = -1;
};

// The world around a shot: the player's state, the scenario, the online
// service, the animals, the camera, sounds and effects, and the ammunition
// manager's launch. Every weapon uses the game's unless given another.
class IWeaponServices
{
public:
    enum class EScenarioNote
    {
        WeaponRaised,
        WeaponLowered,
        Shot,
    };

    virtual ~IWeaponServices() = default;
    // The player's flag word; bits 2 to 4 make shots free and unreported.
    virtual uint32_t GetPlayerFlags() const = 0;
    // The player's own character, null without one.
    virtual CGameCharacter* GetPlayerCharacter() const = 0;
    // The player's check before a shot leaves.
    virtual bool PlayerAllowsShot() const = 0;
    virtual bool IsScenarioRunning() const = 0;
    virtual bool ScenarioGrantsUnlimitedAmmunition() const = 0;
    virtual void NotifyScenario(EScenarioNote note) = 0;
    virtual void CountShot() = 0;
    virtual void ReportShot(const SShotReport& report) = 0;
    virtual void NotifyGunshot(const CVector3f& position, float strength) = 0;
    virtual void ConsumeAmmunition(int32_t itemIndex) = 0;
    virtual void AddCameraShake(float speed, float amount, float scale, float changePerSecond) = 0;
    virtual void AddCameraRecoil(const CVector3f& direction, float speed, float amount, float scale,
                                 float changePerSecond) = 0;
    virtual void SendUiEvent(const char* name) = 0;
    // The hit point of a ray, or false when it hits nothing.
    virtual bool CastRay(const CVector3f& from, const CVector3f& to,
                         const std::vector<const CGameObject*>& ignore, CVector3f& hit) = 0;
    // Cue 0 of a weapon sound; -1 plays nothing.
    virtual void PlayWeaponSound(const CWeapon& weapon, int32_t soundId) = 0;
    virtual void StopFireSound(const CWeapon& weapon) = 0;
    // Moves the weapon's sound controllers to its muzzle, with the distance
    // to the listener and the ground under its holder.
    virtual void PlaceWeaponSounds(const CWeapon& weapon) = 0;
    // A started effect placed at the muzzle; empty when none plays.
    virtual std::shared_ptr<CEffect> StartFireEffect(int32_t effectId, const CMatrix4f& muzzle,
                                                     const CVector3f& velocity) = 0;
    // One projectile of the weapon's ammunition; null when none is made.
    virtual IFiredProjectile* LaunchProjectile(CWeapon& weapon, const CMatrix4f& frame,
                                               const std::vector<const CGameObject*>& ignore) = 0;
};

// The game's answers: the character behind a holder, and the game's systems.
std::unique_ptr<IWeaponUser> MakeCharacterWeaponUser(CGameCharacter* holder);
IWeaponServices& GetGameWeaponServices();
