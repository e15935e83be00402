#pragma once
#include "Base/AppSystem.h"
#include "Base/PropertyContainerFwd.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAmmunition;
class CBulletTrails;
class CDecalManager;
class CGameObject;
class CMatrix4f;
class CWeapon;
class IProjectileWorld;
namespace NGameSoundLibrary
{
class CTimerBasedSounds;
}

// One kind of ammunition, read from an ammunition item's settings.
struct SAmmunitionType
{
    int32_t typeId = -1;
    float gravity = 0.0f;
    float windFalloff = 0.0f;
    float velocityFalloff = 0.0f;
    float penetration = 0.0f;
    float muzzleVelocity = 0.0f;
    float velocityRandom = 0.0f;
    // Radians; the settings give degrees.
    float maxSpread = 0.0f;
    float maxRange = 0.0f;
    float penetrationLossPerOrgan = 0.0f;
    float woundingPerVelocity = 0.0f;
    float woundingConstant = 0.0f;
    int32_t projectilesPerShot = 1;
    int32_t fireEffectId = 10;
    int32_t impactEffectId = 2;
    float constantDps = 0.0f;
    // 1 bullet, 2 arrow, anything else no projectile.
    int32_t projectileClass = 1;
    std::string model;
    std::string usedModel;
};

// What the online service replaces in a type registered after it.
struct SAmmunitionOverride
{
    int32_t key = 0;
    float velocityFalloff = 0.0f;
    float penetration = 0.0f;
    float woundingPerVelocity = 0.0f;
};
static_assert(sizeof(SAmmunitionOverride) == 16);

// Steps the projectiles in flight and keeps the table of ammunition types,
// keyed by the class id of the item that registered each. Owns the world's
// decal manager. Main thread.
class CAmmunitionManager : public IAppSystem, public CSingle<CAmmunitionManager>
{
public:
    static constexpr float kSpeedFactor = 4.0f;
    static constexpr int kWhizSetCount = 3;

    // Projectiles ask the game's systems.
    CAmmunitionManager();
    // Projectiles ask the given world (not owned).
    explicit CAmmunitionManager(IProjectileWorld& world);
    ~CAmmunitionManager() override;
    CAmmunitionManager(const CAmmunitionManager&) = delete;
    CAmmunitionManager& operator=(const CAmmunitionManager&) = delete;

    const char* GetName() const override { return "CAmmunitionManager"; }
    // Starts the decals and reads the whiz and ricochet sound sets of
    // "Settings\ammunition.bin"; the settings node is not used.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    bool PostInitializeSystem(const CPropertyContainer* settings) override
    {
        (void)settings;
        return true;
    }
    void ShutdownSystem() override {}

    // The frame's step with the clock's frame time.
    void Update();
    // Moves every projectile, deletes the finished ones, then the decals.
    void Update(float dt);

    // The index of the key's type; an existing key keeps its first record.
    size_t AddAmmunitionType(int32_t key, const CPropertyContainer& settings);
    // Changes the types registered from now on; existing ones keep theirs.
    void SetServiceOverride(const SAmmunitionOverride& values);
    // The number of types when the key is unknown.
    size_t FindType(int32_t key) const;
    size_t GetTypeCount() const { return m_types.size(); }
    const SAmmunitionType& GetType(size_t index) const { return m_types[index].second; }
    // Values of the key's type; 0 when the key is unknown.
    float GetGravity(int32_t key) const;
    float GetWindFalloff(int32_t key) const;
    float GetVelocityFalloff(int32_t key) const;
    float GetPenetration(int32_t key) const;
    float GetPenetrationLossPerOrganHit(int32_t key) const;
    float GetWoundingPerVelocity(int32_t key) const;
    float GetWoundingConstant(int32_t key) const;
    float GetConstantDps(int32_t key) const;

    // A projectile of the key's type, not yet launched nor flying; null for
    // an unknown key or a class that makes none.
    std::unique_ptr<CAmmunition> CreateProjectile(int32_t key, int32_t itemIndex, float damage,
                                                  float areaRadius, float impulse, float vehicleDamageFactor,
                                                  float vehicleImpulseFactor);
    // One pellet of the weapon's shot, launched from the muzzle and flying
    // from now on (owned here); null when the weapon's ammunition makes none.
    CAmmunition* FireProjectile(CWeapon& weapon, const CMatrix4f& muzzle,
                                const std::vector<const CGameObject*>& ignoreList);
    // Takes a launched projectile into the flight.
    CAmmunition* AddLaunched(std::unique_ptr<CAmmunition> projectile);

    size_t GetLaunchedCount() const { return m_launched.size(); }
    CAmmunition* GetLaunched(size_t index) const { return m_launched[index].get(); }
    CDecalManager& GetDecalManager() const { return *m_decals; }
    const NGameSoundLibrary::CTimerBasedSounds* GetWhizSounds(int index) const
    {
        return m_whizSounds[static_cast<size_t>(index)].get();
    }
    const NGameSoundLibrary::CTimerBasedSounds* GetRicochetSounds() const { return m_ricochetSounds.get(); }

    // The whiz and ricochet sets of a parsed "Settings\ammunition.bin".
    void ReadSoundSets(const CPropertyContainer& root);

private:
    const SAmmunitionType* FindTypeRecord(int32_t key) const;
    float ValueOf(int32_t key, float SAmmunitionType::*field) const;
    void LoadSoundSets();

    std::unique_ptr<IProjectileWorld> m_ownWorld;
    IProjectileWorld& m_world;
    std::vector<std::unique_ptr<CAmmunition>> m_launched;
    std::vector<std::unique_ptr<CAmmunition>> m_trails;
    std::unique_ptr<CDecalManager> m_decals;
    float m_speedFactor = kSpeedFactor;
    // Projectiles point at their record, so adding a type must not move the
    // others.
    std::deque<std::pair<int32_t, SAmmunitionType>> m_types;
    std::vector<SAmmunitionOverride> m_overrides;
    std::array<std::unique_ptr<NGameSoundLibrary::CTimerBasedSounds>, kWhizSetCount> m_whizSounds;
    std::unique_ptr<NGameSoundLibrary::CTimerBasedSounds> m_ricochetSounds;

    // --- Tracers and the bullet sound sets' timers ---
public:
    // Null before InitializeSystem.
    CBulletTrails* GetBulletTrails() const { return m_bulletTrails.get(); }

private:
    void UpdateBulletTrails(float dt);
    std::unique_ptr<CBulletTrails> m_bulletTrails;
};
