#pragma once
#include "Base/Matrix.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Physics/PfxInstanceResource.h"
#include "platform/Physics/PhysicsWorld.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CClayPigeon;
class CModelInstanceHolder;
class CPfxRigidBody;
class CTrapHouse;

namespace NClayPigeon
{
// Learns of the clay's first contact. It runs inside the physics step and
// only raises the clay's finished flag; the clay's next update reads it.
class CPigeonCollisionListener final : public NPlatform::IPhysicsContactListener
{
public:
    explicit CPigeonCollisionListener(CClayPigeon* clay) : m_clay(clay) {}
    void OnContactsProcessed(const NPlatform::SPhysicsContact* points, int count) override;

private:
    CClayPigeon* m_clay;
};
} // namespace NClayPigeon

// One thrown clay: a rigid body that ends at its first contact with anything
// and tells its trap house whether a projectile broke it.
class CClayPigeon : public CPhysicsGameObject
{
    GAMEOBJECT_IDENTITY("CClayPigeon", "CClayPigeon", CPhysicsGameObject)

    static constexpr int32_t kHitEffect = 26;
    static constexpr int32_t kMissEffect = 27;

    CClayPigeon();
    ~CClayPigeon() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    bool NeedsUpdate() const override { return true; }
    // The model's bounding box in green.
    void DebugRender(CRenderContext* context) override;
    void Teleport(const CMatrix4f& matrix) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    IModelInstanceHolder* GetModelInstance() const override;

    // A projectile broke the clay; the projectile goes on.
    bool OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled) override;
    void GetPfxInstance(CPfxInstance& out) const override;
    void PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                           float strength) override;
    void OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a, float b,
                           CPhysicsGameObject* other) override;
    void OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a, float b,
                          uint32_t unused) override;
    void OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a, float b,
                         uint32_t unused) override;

    void SetOwner(CTrapHouse* house) { m_house = house; }
    // Broken by a projectile: it ends as a hit at its next update.
    void MarkShot()
    {
        m_shot = true;
        m_finished.store(true, std::memory_order_release);
    }
    void MarkFinished() { m_finished.store(true, std::memory_order_release); }
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool IsShot() const { return m_shot; }
    // Reported to its house and let go of its model and body.
    bool HasEnded() const { return m_ended; }
    bool HasBody() const;
    CPfxRigidBody* GetBody() const;
    // The clays' shared system group, drawn by the first clay.
    static uint32_t SharedSystemGroup();

private:
    void ReleasePhysics();

    CMatrix4f m_world;
    std::atomic<bool> m_finished{false};
    bool m_shot = false;
    bool m_ended = false;
    CTrapHouse* m_house = nullptr;
    std::unique_ptr<CModelInstanceHolder> m_model;
    CPfxInstance m_physics;
    std::unique_ptr<NClayPigeon::CPigeonCollisionListener> m_listener;
};
