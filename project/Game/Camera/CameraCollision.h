#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"
#include "Physics/PfxPhantom.h"
#include "Physics/RaycastFilter.h"

#include <cstdint>
#include <memory>

class CCameraController;
class CGameCharacter;
class CGameObject;
class CPhysicsSystem;

// Hits that count for the camera: rigid bodies and height fields, not the
// ignored object's own. Without a player character the ignored object is
// none, and so ownerless instances are left out.
// The object the ignored one hangs on (its parent, while alive) is left out
// as well.
class CCCameraCollisionRaycastFilter : public CRaycastFilter
{
public:
    explicit CCCameraCollisionRaycastFilter(const IPfxGameObject* ignored, const IPfxGameObject* parent = nullptr)
        : m_ignored(ignored), m_parent(parent)
    {
    }
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxGameObject* m_ignored;
    const IPfxGameObject* m_parent;
};

// What the nine probe rays found.
struct SCameraRayResult
{
    // Clamped to [0.01, 1].
    float fraction = 1.0f;
    float hardMinimum = 1.0f;
    float softMinimum = 1.0f;
    bool centreHit = false;
    // Hits / 9.
    float hitShare = 0.0f;
};

// Keeps the eye out of the world: the fraction of the focus-eye distance the
// eye may keep, never 0.
class CCameraCollision : public CRtti
{
    RTTI_CLASS_IDENTITY("CCameraCollision", CRtti)

    explicit CCameraCollision(CCameraController* controller);
    ~CCameraCollision() override = default;
    CCameraCollision(const CCameraCollision&) = delete;
    CCameraCollision& operator=(const CCameraCollision&) = delete;

    // attachY and attachZ are rows 1 and 2 of the attach frame; extra is 0.
    virtual float Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ,
                       const CVector3f& eye, const CVector3f& focus, int32_t extra, float dt)
    {
        (void)attach;
        (void)attachY;
        (void)attachZ;
        (void)eye;
        (void)focus;
        (void)extra;
        (void)dt;
        return 1.0f;
    }

    // The nine rays from the focus toward the eye and the ring around it,
    // 1.2 times the distance long.
    SCameraRayResult CastCameraRays(const CMatrix4f& attach, const CVector3f& eye, const CVector3f& focus) const;

    // The physics system the rays go to; the global one unless set.
    void SetPhysics(const CPhysicsSystem* physics) { m_physics = physics; }

protected:
    const CPhysicsSystem* Physics() const;
    // The player character's physics owner; null without one.
    const IPfxGameObject* PlayerOwner() const;
    CGameCharacter* PlayerCharacter() const;
    float NearHalfWidth() const;
    float NearHalfHeight() const;
    bool IsDebugEnabled() const;

    std::weak_ptr<CGameObject> m_playerCharacter;
    CCameraController* m_controller;
    const CPhysicsSystem* m_physics = nullptr;
};

// Pushes in at once, backs out along a spring.
class CCameraCollisionFull : public CCameraCollision
{
    RTTI_CLASS_IDENTITY("CCameraCollisionFull", CCameraCollision)

    using CCameraCollision::CCameraCollision;
    float Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ, const CVector3f& eye,
               const CVector3f& focus, int32_t extra, float dt) override;
    float GetCurrentFraction() const { return m_current; }

protected:
    float m_current = 1.0f;
    float m_stiffness = 10.0f;
    float m_damping = 10.0f;
    float m_velocity = 0.0f;
};

// Full, and the eye stays above the water plane.
class CCameraCollisionWater : public CCameraCollisionFull
{
    RTTI_CLASS_IDENTITY("CCameraCollisionWater", CCameraCollisionFull)

    static constexpr float kWaterPlane = 200.65f;
    using CCameraCollisionFull::CCameraCollisionFull;
    float Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ, const CVector3f& eye,
               const CVector3f& focus, int32_t extra, float dt) override;
};

// Sixteen probes on turning rings; a new result every fifth frame.
class CCameraCollisionRotating : public CCameraCollision
{
    RTTI_CLASS_IDENTITY("CCameraCollisionRotating", CCameraCollision)

    using CCameraCollision::CCameraCollision;
    float Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ, const CVector3f& eye,
               const CVector3f& focus, int32_t extra, float dt) override;
    int32_t GetFrameCounter() const { return m_counter; }

private:
    float m_runningMinimum = 1.0f;
    float m_result = 1.0f;
    int32_t m_counter = 0;
};

// Watches a box at the near plane: something inside pulls the eye in fast.
class CCameraCollisionPlayer : public CCameraCollisionFull
{
    RTTI_CLASS_IDENTITY("CCameraCollisionPlayer", CCameraCollisionFull)

    explicit CCameraCollisionPlayer(CCameraController* controller, CPhysicsSystem* physics = nullptr);
    ~CCameraCollisionPlayer() override;
    float Test(const CMatrix4f& attach, const CVector3f& attachY, const CVector3f& attachZ, const CVector3f& eye,
               const CVector3f& focus, int32_t extra, float dt) override;

    int32_t GetState() const { return m_state; }
    float GetWaitTime() const { return m_waitTime; }
    CPfxPhantomInstance* GetBox() const { return m_box.get(); }

private:
    class CObserver : public CPfxPhantomObserver
    {
    public:
        explicit CObserver(CCameraCollisionPlayer& owner) : m_owner(owner) {}
        void OnEnter(IPfxGameObject* owner) override;
        void OnLeave(IPfxGameObject* owner) override;
        bool IsIgnored(IPfxGameObject* owner) override;

    private:
        CCameraCollisionPlayer& m_owner;
    };

    void SizeBox();
    CMatrix4f BoxPlacement(const CVector3f& eye, const CVector3f& focus, const CVector3f& up) const;

    CObserver m_observer;
    int32_t m_state = 0;
    float m_waitTime = 0.0f;
    CVector3f m_extents;
    std::shared_ptr<CPfxPhantomInstance> m_box;
};
