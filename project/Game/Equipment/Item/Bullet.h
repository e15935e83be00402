#pragma once
#include "Game/Equipment/Item/Ammunition.h"

class CPhysicsGameObject;

// The projectile of firearms. What it meets decides by chance, against the
// hit material's two factors, whether it stops and whether an impact shows.
class CBullet : public CAmmunition
{
public:
    // Falling below this height a bullet loses speed each second.
    static constexpr float kSlowdownHeight = 200.0f;
    static constexpr float kSlowdownRate = 200.0f;

    CBullet(const SConstruction& values, float areaDamageRadius, IProjectileWorld& world);

    void Launch(const CMatrix4f& muzzle) override;
    bool Update(float dt) override;
    void OnGroundHit(const SProjectileHit& hit) override;
    void OnHit(const SProjectileHit& hit, SPfxRayResult& result, CRaycastFilter& filter) override;
    void OnWaterHit(const SProjectileHit& hit) override;

    // True when the object is an animal and the ray names the body it struck.
    bool HitAnimal(CPhysicsGameObject* object, SPfxRayResult& result);
    // Where impact effects play: translation p, the forward axis (the third
    // row) against the surface, so its negation is the surface normal.
    static CMatrix4f BuildImpactFrame(const CVector3f& position, const CVector3f& normal);
    // The model records a hit's decal may go on: the struck object's own
    // model, else the world's records whose box holds the point.
    static void CollectDecalTargets(const CGameObject* object, const CVector3f& point,
                                    const IProjectileWorld& world, std::vector<SGameModelInstance*>& out);

    bool HasAreaDamage() const { return m_areaDamage; }
    float GetAreaDamageRadius() const { return m_areaDamageRadius; }

private:
    bool m_areaDamage = false;
    float m_areaDamageRadius = 0.0f;
};
