#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/Effects/EffectInteraction.h"
#include "Game/World/Physics/DamageInflictor.h"
#include "Game/World/ProjectileSource.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CGameObject;
class CPhysicsSystem;
class CRaycastFilter;
class CVegetationModel;
struct SAmmunitionType;
struct SGameMaterial;
struct SGameModelInstance;
struct SPfxRay;
struct SPfxRayResult;

// Where a projectile's ray step met something.
struct SProjectileHit
{
    CVector3f position;
    CVector3f normal;
    bool terrain = false;
};

// What a projectile asks of the world. The game's systems by default
// (CGameProjectileWorld); tests hand in their own.
class IProjectileWorld
{
public:
    using TargetList = std::span<const std::weak_ptr<CGameObject>>;
    using DecalRecordList = std::span<SGameModelInstance* const>;

    virtual ~IProjectileWorld() = default;
    // The nearest hit from the ray's origin over [0, length].
    virtual bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result,
                         CRaycastFilter& filter) const = 0;
    // The hit surface's material word: low five bits the game material,
    // bit 5 the pass-through mark.
    virtual uint32_t GetMaterialWord(const SPfxRayResult& result) const = 0;
    // Whether the hit surface is ground.
    virtual bool IsTerrain(const SPfxRayResult& result) const = 0;
    virtual bool CrossesWaterLevel(const CVector3f& previous, const CVector3f& current,
                                   CVector3f& out) const = 0;
    virtual float GetWaterHeight(float x, float z) const = 0;
    // Wind direction times strength.
    virtual CVector3f GetWind() const = 0;
    virtual const SGameMaterial& GetMaterial(uint32_t index) const = 0;
    // The physics material index of the ground at the position.
    virtual int32_t GetTerrainMaterialIndex(const CVector3f& position) const = 0;
    // False when there is no effect system.
    virtual bool HasEffects() const = 0;
    // key null: the effect's default interaction.
    virtual void PlayEffect(int32_t id, const SEffectInteractionKey* key, const CMatrix4f& frame,
                            const CVector3f* velocity = nullptr, TargetList targets = {},
                            const CVector3f* direction = nullptr, DecalRecordList decalRecords = {}) = 0;
    // The model records of the cull grid near a point; none by default.
    virtual void CollectDecalRecords(const CVector3f& point, std::vector<SGameModelInstance*>& out) const
    {
        (void)point;
        (void)out;
    }
    virtual void SendEvent(const char* name) = 0;
    // The tree or bush whose collision the shape key names near the point;
    // none by default.
    virtual CVegetationModel* FindVegetation(const CVector3f& point, int32_t shapeKey) const
    {
        (void)point;
        (void)shapeKey;
        return nullptr;
    }
    // The ambient creatures at a ground hit.
    virtual void CreatureHitTest(const CVector3f& position, int32_t shotId, IProjectileSource* source) = 0;
    virtual void ScoreImpact(const CVector3f& position) = 0;
};

// The game's systems: the physics world given (or the running one), the
// landscape's wind and ground, the world's materials, the effect system.
class CGameProjectileWorld : public IProjectileWorld
{
public:
    explicit CGameProjectileWorld(const CPhysicsSystem* physics = nullptr) : m_physics(physics) {}

    bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result,
                 CRaycastFilter& filter) const override;
    uint32_t GetMaterialWord(const SPfxRayResult& result) const override;
    bool IsTerrain(const SPfxRayResult& result) const override;
    bool CrossesWaterLevel(const CVector3f& previous, const CVector3f& current,
                           CVector3f& out) const override;
    float GetWaterHeight(float x, float z) const override;
    CVector3f GetWind() const override;
    const SGameMaterial& GetMaterial(uint32_t index) const override;
    int32_t GetTerrainMaterialIndex(const CVector3f& position) const override;
    bool HasEffects() const override;
    void PlayEffect(int32_t id, const SEffectInteractionKey* key, const CMatrix4f& frame,
                    const CVector3f* velocity, TargetList targets, const CVector3f* direction,
                    DecalRecordList decalRecords) override;
    void CollectDecalRecords(const CVector3f& point, std::vector<SGameModelInstance*>& out) const override;
    void SendEvent(const char* name) override;
    CVegetationModel* FindVegetation(const CVector3f& point, int32_t shapeKey) const override;
    void CreatureHitTest(const CVector3f& position, int32_t shotId, IProjectileSource* source) override;
    void ScoreImpact(const CVector3f& position) override;

private:
    const CPhysicsSystem* Physics() const;

    const CPhysicsSystem* m_physics;
};

// The base of every projectile in flight. Bullets follow a closed-form path
// from their launch; each frame one ray covers the stretch just flown and
// what it meets goes to the class's hit handlers.
class CAmmunition : public CCollection<CAmmunition>, public CDamageInflictor
{
public:
    // Bits of the material word.
    static constexpr uint32_t kMaterialIndexMask = 0x1f;
    static constexpr uint32_t kPassThroughBit = 0x20;
    // How far a projectile goes on beyond a surface it passes.
    static constexpr float kPassThroughStep = 0.2f;
    static constexpr uint32_t kWideFilterBits = 0x100;

    struct SConstruction
    {
        CMatrix4f transform;
        int32_t typeKey = 0;
        int32_t itemIndex = -1;
        int32_t projectileClass = 1;
        float damage = 0.0f;
        float impulse = 0.0f;
        int32_t fireEffectId = -1;
        int32_t impactEffectId = -1;
        float vehicleDamageFactor = 0.0f;
        float vehicleImpulseFactor = 0.0f;
        const SAmmunitionType* type = nullptr;
        float speedFactor = 4.0f;
    };

    // The type must outlive the projectile (the manager's table does).
    CAmmunition(const SConstruction& values, IProjectileWorld& world);
    ~CAmmunition() override;
    CAmmunition(const CAmmunition&) = delete;
    CAmmunition& operator=(const CAmmunition&) = delete;

    virtual void Launch(const CMatrix4f& muzzle) = 0;
    // False once the flight has ended.
    virtual bool Update(float dt) = 0;
    virtual void SetSource(const std::weak_ptr<IProjectileSource>& source) { m_source = source; }
    virtual void PlayFireEffect();
    virtual void OnGroundHit(const SProjectileHit& hit) { (void)hit; }
    virtual void OnHit(const SProjectileHit& hit, SPfxRayResult& result, CRaycastFilter& filter)
    {
        (void)hit;
        (void)result;
        (void)filter;
    }
    virtual void OnWaterHit(const SProjectileHit& hit) { (void)hit; }
    // The ballistic path: the position depends only on the age.
    virtual void Integrate(float dt);
    // One ray over the stretch flown since the last step.
    virtual void Step();
    virtual void CheckRange();
    // A step under plain gravity, for projectiles that fly step by step.
    virtual void ApplyGravityStep(float dt);

    float GetDistanceTravelled() const;
    // The type's muzzle velocity less what the distance took; 0 once the
    // source is gone.
    float GetCurrentVelocity() const;
    float GetWounding() const;
    // Tells the source, once, that the shot ended here without an animal hit.
    void NotifyMiss();

    bool IsAlive() const { return m_alive; }
    CVector3f GetPosition() const { return m_transform.GetTranslation(); }
    const CMatrix4f& GetTransform() const { return m_transform; }
    const CVector3f& GetDirection() const { return m_direction; }
    const CVector3f& GetPreviousPosition() const { return m_previousPosition; }
    const CVector3f& GetStartPosition() const { return m_startPosition; }
    const CVector3f& GetSkinPoint() const { return m_skinPoint; }
    float GetAge() const { return m_age; }
    float GetSpeed() const { return m_speed; }
    float GetMaxRange() const { return m_maxRange; }
    float GetImpulse() const { return m_impulse; }
    void SetImpulse(float impulse) { m_impulse = impulse; }
    float GetSpeedFactor() const { return m_speedFactor; }
    int32_t GetTypeKey() const { return m_typeKey; }
    int32_t GetItemIndex() const { return m_itemIndex; }
    int32_t GetProjectileClass() const { return m_projectileClass; }
    const SAmmunitionType* GetType() const { return m_type; }
    int32_t GetFireEffectId() const { return m_fireEffectId; }
    int32_t GetImpactEffectId() const { return m_impactEffectId; }
    float GetVehicleDamageFactor() const { return m_vehicleDamageFactor; }
    float GetVehicleImpulseFactor() const { return m_vehicleImpulseFactor; }
    float GetRicochetFrequency() const { return m_ricochetFrequency; }
    void SetRicochetFrequency(float frequency) { m_ricochetFrequency = frequency; }
    int32_t GetShotId() const { return m_shotId; }
    void SetShotId(int32_t id) { m_shotId = id; }
    void SetInheritedVelocity(const CVector3f& velocity) { m_inheritedVelocity = velocity; }
    void SetIgnoreList(std::vector<const CGameObject*> list) { m_ignoreList = std::move(list); }
    const std::vector<const CGameObject*>& GetIgnoreList() const { return m_ignoreList; }
    void SetLookAhead(float metres) { m_lookAhead = metres; }
    bool IsMissReported() const { return m_missReported; }
    bool HasAnimalTakenHit() const { return m_animalTookHit; }
    void SetAnimalTookHit(bool hit) { m_animalTookHit = hit; }
    bool IsFired() const { return m_fired; }
    void SetFired(bool fired) { m_fired = fired; }
    bool IsPenetrating() const { return m_penetrating; }
    void SetPenetrating(bool penetrating) { m_penetrating = penetrating; }
    std::shared_ptr<IProjectileSource> GetSource() const { return m_source.lock(); }
    IProjectileWorld& GetWorld() const { return m_world; }

protected:
    void SetPosition(const CVector3f& position) { m_transform.SetTranslation(position); }
    // The common part of a launch from a muzzle matrix.
    void ResetFlight(const CMatrix4f& muzzle);

    IProjectileWorld& m_world;
    std::vector<const CGameObject*> m_ignoreList;
    CMatrix4f m_transform;
    CVector3f m_direction;
    CVector3f m_previousPosition;
    CVector3f m_startPosition;
    CVector3f m_inheritedVelocity;
    CVector3f m_launchVelocity;
    CVector3f m_skinPoint;
    float m_lookAhead = -1.0f;
    float m_maxRange = 0.0f;
    float m_age = 0.0f;
    float m_speed = 0.0f;
    int32_t m_typeKey = 0;
    int32_t m_itemIndex = -1;
    int32_t m_projectileClass = 1;
    const SAmmunitionType* m_type = nullptr;
    bool m_alive = true;
    bool m_wideIgnoreFilter = false;
    float m_impulse = 0.0f;
    float m_speedFactor = 4.0f;
    std::weak_ptr<IProjectileSource> m_source;
    int32_t m_fireEffectId = -1;
    int32_t m_impactEffectId = -1;
    float m_vehicleDamageFactor = 0.0f;
    float m_vehicleImpulseFactor = 0.0f;
    int32_t m_launchCounter = 0;
    float m_ricochetFrequency = 0.0f;
    int32_t m_shotId = 0;
    bool m_missReported = false;
    bool m_animalTookHit = false;
    bool m_fired = false;
    bool m_penetrating = false;

private:
    void HandleRayHit(SPfxRayResult& result, CRaycastFilter& filter);
    bool IsBeyondHolderRange() const;
};
