#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCameraCollision;
class CCameraControlManager;
class CCameraInput;
class CCameraMovement;
class CCameraOffsetFilter;
class CCameraPositionFilter;
class CCameraSmoothing;
class CCrosshairMovement;
class CGameObject;
struct SCameraSetup;
namespace NGraphicsEngine
{
class CCamera;
}

// The running instance of one camera set-up: bound to its attach and focus
// targets, it turns them every frame into the camera's world matrix.
class CCameraController
{
public:
    // Bone numbers of the player's skeleton that set-ups aim at.
    static constexpr int32_t kWholeObject = -1;
    static constexpr int32_t kSkeletalBone71 = -3;

    explicit CCameraController(CCameraControlManager* manager = nullptr);
    virtual ~CCameraController();
    CCameraController(const CCameraController&) = delete;
    CCameraController& operator=(const CCameraController&) = delete;

    // False (the previous parts kept) when a target is not given or cannot
    // be found.
    bool Init(const SCameraSetup& setup, const NGraphicsEngine::CCamera& renderCamera,
              const SCameraSetup* previous);
    // Writes the camera's world matrix; without a render camera nothing
    // outside the controller changes.
    void Update(CMatrix4f& out, NGraphicsEngine::CCamera* renderCamera, float dt);
    void SetFov(float radians);
    void UpdateNearExtents(const NGraphicsEngine::CCamera& renderCamera);

    // True once Init has bound targets.
    bool IsSetUp() const { return m_setUp; }
    float GetFov() const { return m_fov; }
    float GetNearHalfWidth() const { return m_nearHalfWidth; }
    float GetNearHalfHeight() const { return m_nearHalfHeight; }
    CCameraMovement* GetMovement() const { return m_movement.get(); }
    CCameraInput* GetInput() const { return m_input.get(); }
    CCrosshairMovement* GetCrosshairMovement() const { return m_crosshairMovement.get(); }
    CCameraCollision* GetCollision() const { return m_collision.get(); }
    CCameraControlManager* GetManager() const { return m_manager; }
    const CVector3f& GetEyePoint() const { return m_eyePoint; }
    const CVector3f& GetFocusPoint() const { return m_focusPoint; }
    const CVector3f& GetUp() const { return m_up; }
    // The world matrix of the last eye, focus and up.
    CMatrix4f GetLookAtMatrix() const;
    bool HasOverride() const { return m_override; }
    const CMatrix4f& GetOverrideMatrix() const { return m_overrideMatrix; }
    void SetOverride(bool on, const CMatrix4f& matrix)
    {
        m_override = on;
        m_overrideMatrix = matrix;
    }
    void ClearOverride() { m_override = false; }
    int32_t GetAttachBone() const { return m_attachBone; }
    int32_t GetFocusBone() const { return m_focusBone; }
    // The last debug text: eye, focus and the attach frame's up and back axes.
    const char* GetDebugText() const { return m_debugText; }

    // The target an id names, and its bone (kWholeObject for the object).
    bool ResolveTarget(int32_t id, const std::string& name, std::weak_ptr<CGameObject>& target,
                       int32_t& bone) const;
    // The target's world matrix with its bone.
    static bool GetTargetMatrix(const CGameObject& target, int32_t bone, CMatrix4f& out);

private:
    void DrawDebug(const CMatrix4f& attach, const CMatrix4f& focus);

    CCameraControlManager* m_manager;
    bool m_setUp = false;
    CVector3f m_attachOffset;
    int32_t m_attachBone = kWholeObject;
    std::weak_ptr<CGameObject> m_attachTarget;
    std::unique_ptr<CCameraSmoothing> m_attachSmoothing;
    CVector3f m_focusOffset;
    int32_t m_focusBone = kWholeObject;
    std::weak_ptr<CGameObject> m_focusTarget;
    std::unique_ptr<CCameraSmoothing> m_focusSmoothing;
    float m_fov;
    float m_nearHalfWidth = 0.0f;
    float m_nearHalfHeight = 0.0f;
    std::unique_ptr<CCameraCollision> m_collision;
    std::unique_ptr<CCameraInput> m_input;
    std::unique_ptr<CCrosshairMovement> m_crosshairMovement;
    std::unique_ptr<CCameraMovement> m_movement;
    CVector3f m_attachPosition;
    CVector3f m_focusPosition;
    CVector3f m_eyePoint;
    CVector3f m_focusPoint;
    CVector3f m_up{0.0f, 1.0f, 0.0f};
    float m_distanceLimit[2] = {0.0f, 0.0f};
    float m_yawLimits[2] = {0.0f, 0.0f};
    float m_pitchLimits[2] = {0.0f, 0.0f};
    int32_t m_upMode = 0;
    bool m_override = false;
    CMatrix4f m_overrideMatrix;
    std::vector<std::unique_ptr<CCameraPositionFilter>> m_positionFilters;
    std::vector<std::unique_ptr<CCameraOffsetFilter>> m_offsetFilters;
    char m_debugText[256] = {};
};
