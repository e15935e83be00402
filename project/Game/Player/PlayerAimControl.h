#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/Player/TargetRagdollCollector.h"
#include "Physics/RaycastFilter.h"

#include <array>
#include <cstdint>
#include <memory>

class CCharacter;
class CGameCharacter;
class CGameObject;
class CTargetSystem;
struct STarget;

// Rays of the aim: the player's character and the object it hangs on are
// left out; characters, rigid bodies and height fields count.
class CPlayerAimRaycastFilter : public CRaycastFilter
{
public:
    explicit CPlayerAimRaycastFilter(const CGameCharacter* character);
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxInstance* m_own = nullptr;
    const IPfxGameObject* m_owner = nullptr;
    const IPfxGameObject* m_parent = nullptr;
};

// The player's aim ray and aim assistance: the ray from the camera through
// the crosshair, the object under it (with the head-shot test on animals),
// the lock-on target among the target system's records inside a narrow cone,
// and the animals the aim rests on kept in ragdolls. Main thread only.
class CPlayerAimControl
{
public:
    static constexpr size_t kDroppedTargets = 50;
    static constexpr float kMinimumAimDistance = 100.0f;
    // Rays start this far out of the camera, clear of the player's own body.
    static constexpr float kRayStart = 2.0f;
    static constexpr float kPickRayLength = 60.0f;
    static constexpr float kLineOfSightMargin = 50.0f;
    static constexpr const char* kHeadBody = "ragdoll_Head";
    // Why a target scores below 0.
    static constexpr float kNoTarget = -3.0f;
    static constexpr float kTooFar = -2.0f;
    static constexpr float kOutsideCone = -5.0f;

    CPlayerAimControl();
    virtual ~CPlayerAimControl();
    CPlayerAimControl(const CPlayerAimControl&) = delete;
    CPlayerAimControl& operator=(const CPlayerAimControl&) = delete;

    // The "targetsystem_*" keys; angles in degrees are kept as cosines. A
    // missing key keeps its value.
    void LoadSettings(const CPropertyContainer& container);
    // Stored and told to the UI only while the crosshair setting is on;
    // otherwise the crosshair stays shown.
    void SetCrosshairMode(int32_t mode);
    int32_t GetCrosshairMode() const { return m_crosshairMode; }

    // The aim ray from the render camera through the crosshair; nothing
    // without a render camera.
    void UpdateAimRay(const CCharacter* character);
    // The same from a given camera (its world matrix and projection).
    void UpdateAimRay(const CMatrix4f& cameraWorld, const CMatrix4f& projection);

    // The frame: range from the weapon, head-shot and direct-target test,
    // the lock-on, the UI events and the ragdoll collector.
    void Update(CCharacter* character, float dt);

    // 0 dead centre up to 1; below 0 rejected (kNoTarget, kTooFar, kOutsideCone).
    float ScoreTarget(STarget* target, const CCharacter* character, bool acquiring, bool testLineOfSight);
    // The lowest non-negative score of the registered targets (the player's
    // own record and kind 4 left out); the earlier one on a tie.
    STarget* BestTarget(const CTargetSystem& targets, const CCharacter* character);
    // The best target; the living animal under the crosshair goes to the
    // ragdoll collector.
    STarget* FindAimTarget(const CCharacter* character);

    // Into the dropped history; a full history's last entry is overwritten.
    void AppendDroppedTarget(const STarget* target);
    // The record leaves the target system: nothing here points at it any more.
    void ForgetTarget(const STarget* target);

    STarget* GetCurrentTarget() const { return m_currentTarget; }
    STarget* GetDirectTarget() const { return m_directTarget; }
    bool IsHeadShot() const { return m_headShot; }
    bool IsRayOnTarget() const { return m_rayOnTarget; }
    size_t GetDroppedTargetCount() const { return m_droppedCount; }
    const STarget* GetDroppedTarget(size_t index) const { return m_droppedTargets[index]; }
    const CVector3f& GetDroppedTargetPosition() const { return m_droppedTargetPosition; }
    const CVector3f& GetCurrentTargetPosition() const { return m_currentTargetPosition; }

    const CVector3f& GetCameraPosition() const { return m_cameraPosition; }
    const CVector3f& GetAimDirection() const { return m_aimDirection; }
    const CVector3f& GetShootDirection() const { return m_shootDirection; }
    const CVector3f& GetAimPoint() const { return m_aimPoint; }
    const CVector3f& GetShootEndPoint() const { return m_shootEndPoint; }
    const CVector3f& GetAimRayPoint() const { return m_aimRayPoint; }
    float GetRange() const { return m_range; }
    float GetMaxAimDistance() const { return m_maxAimDistance; }
    float GetLockOnCosine() const { return m_lockOnCosine; }
    float GetReleaseCosine() const { return m_releaseCosine; }
    float GetAcquireCosine() const { return m_acquireCosine; }
    float GetMaxAutoTargetDistance() const { return m_maxAutoTargetDistance; }
    float GetHoldTime() const { return m_holdTime; }
    bool IsSlowdownOn() const { return m_slowdownOn; }
    float GetSlowdownFactor() const { return m_slowdownFactor; }
    void SetCrosshairPosition(float x, float y)
    {
        m_crosshairPosition[0] = x;
        m_crosshairPosition[1] = y;
    }
    CTargetRagdollCollector& GetRagdollCollector() { return m_ragdollCollector; }

private:
    void UpdateRange(CCharacter& character);
    void TestHeadShotAndDirectTarget(const CCharacter& character);
    void UpdateTarget(CCharacter& character);
    void DropCurrentTarget();
    void ShowHeadShot();
    void PickAlongShotLine(const CCharacter& character);
    void PostTargetEvents();
    // The closest accepted hit of a ray from the camera along the direction,
    // from kRayStart to the length; the hit fraction, 1 on a miss.
    float CastAimRay(const CVector3f& direction, float length, const CCharacter* character,
                     CGameObject** hitObject, const NPlatform::CPhysicsObject** hitBody = nullptr) const;

    STarget* m_currentTarget = nullptr;
    std::array<const STarget*, kDroppedTargets> m_droppedTargets{};
    size_t m_droppedCount = 0;
    CVector3f m_shootEndPoint{0.0f, 0.0f, 0.0f};
    CVector3f m_shootDirection{0.0f, 0.0f, 0.0f};
    CVector3f m_droppedTargetPosition{0.0f, 0.0f, 0.0f};
    CVector3f m_currentTargetPosition{0.0f, 0.0f, 0.0f};
    STarget* m_directTarget = nullptr;
    bool m_headShot = false;
    bool m_headShotShown = false;
    float m_maxAimDistance = 50.0f;
    // Read and kept: no rule asks for it.
    float m_maxAutoTargetDistance = 50.0f;
    float m_lockOnCosine;
    float m_releaseCosine;
    float m_acquireCosine;
    float m_keepCosine;
    // Read and kept: a target stays only while it scores.
    [[maybe_unused]] float m_holdTimer = -1.0f;
    float m_holdTime = 2.0f;
    int32_t m_crosshairMode = 1;
    bool m_rayOnTarget = false;
    CVector3f m_aimRayPoint{0.0f, 0.0f, 0.0f};
    float m_range = 100.0f;
    CVector3f m_aimPoint{0.0f, 0.0f, 0.0f};
    CVector3f m_aimDirection{0.0f, 0.0f, -1.0f};
    CVector3f m_cameraPosition{0.0f, 0.0f, 0.0f};
    float m_crosshairPosition[2] = {0.0f, 0.0f};
    bool m_slowdownOn = false;
    float m_slowdownFactor = 1.0f;
    CTargetRagdollCollector m_ragdollCollector;
    bool m_targetEventSent = false;
};
