#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The tuning of one firearm or bow, read once from the item settings'
// "weapon_parameters". Tracer stages hold the remaining life in seconds at
// which each stage is reached, not the fractions the file gives.
struct SWeaponParameters
{
    static constexpr int32_t kBowType = 4;
    static constexpr size_t kMaxAttachBones = 16;

    // The aim-type flag decides the default aim type: 3 when set, else 1.
    explicit SWeaponParameters(bool aimTypeFlag = true);

    int32_t id = -1;
    int32_t weaponType = 2;
    std::string skeleton;
    std::string stateMachine;
    std::string animationSet;
    std::string model;
    std::string pipeModel;
    std::string propModel;
    std::string scopeModel;
    float burstRate = 1.0f;
    float reloadTime = 1.0f;
    float ammoMaxDamagePlayer = 0.0f;
    int32_t magazineSize = 1;
    int32_t reloadAmount = 1;
    float fireRate = 0.0f;
    float fireThreatValue = 1.0f;
    std::string name = "Weapon";
    std::string displayName = "Weapon";
    CVector3f fireEffectPosition{0.0f, 0.0f, 0.0f};
    CVector3f laserAimStart{0.0f, 0.0f, 0.0f};
    CMatrix4f leftHandTarget;
    int32_t soundFireId = -1;
    int32_t soundEmptyId = -1;
    std::string soundEventPart;
    float ammoMaxDamageAi = 10.0f;
    float ammoAreaDamageRadius = 0.0f;
    float ricochetFrequency = 0.0f;
    float tracerFrequency = 0.5f;
    float tracerFireVelocity = 300.0f;
    float tracerFireWidth = 0.05f;
    float tracerFireLength = 100.0f;
    float tracerTimeToLive = 0.5f;
    float tracerDiffuseFade = 0.0f;
    float tracerDiffuseFadeFinish = 0.3f;
    float tracerDistortFade = 0.75f;
    float tracerDistortFadeFinish = 1.0f;
    float tracerScaleStart = 0.3f;
    float tracerScaleFinish = 1.0f;
    float tracerScaleFactor = 1.0f;
    float tracerDistortFactor = 0.1f;
    int32_t scopeId = -1;
    bool unlimitedAmmo = false;
    bool playRecoilOnRelease = false;
    bool twoHanded = false;
    bool inventoryWeapon = true;
    bool mountable = false;
    bool playRecoilAnimation = true;
    int32_t secondaryMagazineSize = -1;
    int32_t secondaryReloadAmount = -1;
    // Interned so that the id stays valid while the record lives.
    NAnimationSystem::ModifierIdString animModifier;
    uint32_t animModifierId = 0;
    float weaponAccuracy = 1.0f;
    float stability = 0.0f;
    int32_t fireMode = 0;
    int32_t fireEffectId = -1;
    bool laserAim = false;
    int32_t aimType = 3;
    int32_t absoluteAimPosition = 0;
    float recoilCameraFactor = 0.0f;
    float recoilCameraRecoverTime = 0.0f;
    float recoilRumbleFactor = 0.0f;
    float recoilAnimExtraTime = 0.0f;
    float recoilAnimRestartTimeMax = 0.0f;
    bool recoilAnimPlayReleaseRecoil = false;
    float vehicleDamageFactor = 1.0f;
    float vehicleImpulseFactor = 1.0f;
    float weight = 3.0f;
    bool requiresCocking = false;
    bool autoCockingOnReload = true;
    bool autoCockingOnFire = false;
    bool useStateMachineFlags = false;
    bool autoCockedOnStartWielding = true;
    bool requiresPumping = false;
    float aimPoseReloadLoopStart = -1.0f;
    float aimPoseReloadLoopEnd = -1.0f;
    float wieldPoseReloadLoopStart = -1.0f;
    float wieldPoseReloadLoopEnd = -1.0f;
    float freeLookAimOffset = 0.0f;
    std::string boneIndexMap;
    std::string attachScopeBone;
    // Look-mode key -> override key, both keys of texts.
    std::map<uint32_t, uint32_t> lookModeOverrides;
    bool ammoVisibleFromStart = true;
    bool usedAmmoVisibleFromStart = true;
    bool hideAmmoAfterReload = true;
    bool hideUsedAmmoAfterReload = true;
    bool showAndHideAmmoWhenReloading = true;
    std::vector<std::string> cartridgeBones;
    std::vector<std::string> caseBones;
};

// Fills parameters from a "weapon_parameters" container over the defaults it
// already holds. Absent or mistyped keys keep their values.
void ReadWeaponParameters(const CPropertyContainer& container, bool aimTypeFlag,
                          SWeaponParameters& parameters);

// The settings manager's aim-type flag; set when there is no settings manager.
bool GetWeaponAimTypeFlag();
