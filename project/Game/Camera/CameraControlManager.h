#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/Camera/CameraController.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CGameObject;

// The camera shake the controllers play: the offset wanders at the speed
// towards random targets of up to the amplitude on each axis.
struct SCameraShake
{
    float amplitude = 0.0f;
    float speed = 0.0f;
    // Per second; negative values fade the shake out.
    float changePerSecond = 0.0f;
    float axisFactors[3] = {0.0f, 0.0f, 0.0f};
};

// A weapon's kick: the offset moves toward direction x strength.
struct SCameraRecoil
{
    float strength = 0.0f;
    float speed = 0.0f;
    float changePerSecond = 0.0f;
    CVector3f direction;
};

// While set the player selects its controller's camera each frame; the
// loading state sets it again after a game is loaded.
inline bool g_playerCameraEnabled = true;

class ICameraControlManager
{
public:
    virtual ~ICameraControlManager() = default;
    // The next change starts from this matrix; the default transition takes
    // the type and duration.
    virtual void SetOverrideTransform(const CMatrix4f& matrix, int32_t transitionType, float duration) = 0;
    virtual void SelectCamera(int32_t cameraId, bool useTransition) = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() const = 0;
    virtual void Update() = 0;
};

// Decides every frame where the player's view is: runs one camera
// controller at a time, passes between cameras by cut, fade or blend, adds
// the shake and the recoil and hands the matrix to the render camera.
class CCameraControlManager : public ICameraControlManager,
                              public IAppSystem,
                              public NEvent::CEventHandler,
                              public CSingle<CCameraControlManager>
{
public:
    // Ids beyond this are refused: the table is sized by the largest id.
    static constexpr int32_t kMaxCameraId = 1023;

    CCameraControlManager();
    ~CCameraControlManager() override;

    const char* GetName() const override { return "CCameraControlManager"; }
    // "settings": the camera settings file.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    bool LoadSettings(const CPropertyContainer& root);
    // It listens to nothing.
    void HandleEvent(CEventChannel*, void*) override {}

    void SetOverrideTransform(const CMatrix4f& matrix, int32_t transitionType, float duration) override;
    void SelectCamera(int32_t cameraId, bool useTransition) override;
    void SetActive(bool active) override;
    bool IsActive() const override { return m_active; }
    // Once per frame (the clock's frame counter): later calls in the same
    // frame do nothing.
    void Update() override;
    // One frame of dt, whatever the clock says.
    void UpdateFrame(float dt);

    void ChangeController(const SCameraSetup& setup, SCameraTransition* transition);
    // A weaker shake never cuts a stronger one short: the amplitude becomes
    // the larger of the running one and amount x scale.
    void AddShake(float speed, float amount, float scale, float changePerSecond);
    // A shake that weakens with the render camera's distance from position.
    void AddShakeAtPosition(const CVector3f& position, float amount, float speed, float changePerSecond);
    // The strength is replaced, not combined.
    void AddRecoil(const CVector3f& direction, float speed, float amount, float scale, float changePerSecond);
    void ResetActiveController();

    const SCameraShake& GetShake() const { return m_shake; }
    const SCameraRecoil& GetRecoil() const { return m_recoil; }
    int32_t GetCurrentCameraId() const { return m_currentCameraId; }
    const std::vector<SCameraSetup>& GetCameraTable() const { return m_cameras; }
    const std::vector<SCameraTransition>& GetTransitions() const { return m_transitions; }
    const SCameraTransition* GetActiveTransition() const { return m_activeTransition; }
    SCameraTransition& GetDefaultTransition() { return m_defaultTransition; }
    bool IsBlending() const { return m_blending; }
    bool IsFovUpdatePending() const { return m_fovUpdatePending; }
    // The controllers print their eye and focus and draw their frames.
    bool IsDebugEnabled() const { return m_debug; }
    void SetDebugEnabled(bool on) { m_debug = on; }
    void RequestFovUpdate() { m_fovUpdatePending = true; }
    CCameraController& GetCurrentController() { return m_controllers[size_t(m_currentSlot)]; }
    // The slot that is not running, or null for a controller not of this
    // manager.
    const CCameraController* GetOtherController(const CCameraController* controller) const;
    const CMatrix4f& GetLastOutput() const { return m_lastOutput; }
    // Slots 0-2 (scene-object slots 1-3): targets 11, 9 and 10 of a set-up.
    std::shared_ptr<CGameObject> GetSceneObject(int32_t slot) const;
    void SetSceneObject(int32_t slot, const std::shared_ptr<CGameObject>& object);
    // The crosshair the crosshair movements write and the aim reads.
    SCameraCrosshair& GetCrosshair() { return m_crosshair; }
    const SCameraCrosshair& GetCrosshair() const { return m_crosshair; }

    // The field-of-view blend toward current.
    void BlendFov(float& value, float current, float dt);
    void UpdateTransition(CMatrix4f& output, float dt);
    void ApplyShake(CMatrix4f& output, float dt);
    void ApplyRecoil(CMatrix4f& output, float dt);

private:
    CCameraController& OldController() { return m_controllers[size_t(m_previousSlot)]; }

    bool m_active = false;
    std::array<CCameraController, 2> m_controllers;
    int32_t m_currentSlot = 0;
    int32_t m_previousSlot = 0;
    int32_t m_currentCameraId = -1;
    std::vector<SCameraSetup> m_cameras;
    std::vector<SCameraTransition> m_transitions;
    SCameraTransition m_defaultTransition;
    SCameraTransition* m_activeTransition = nullptr;
    bool m_fovUpdatePending = false;
    bool m_blending = false;
    bool m_debug = false;
    CMatrix4f m_fromMatrix;
    CMatrix4f m_lastOutput;
    SCameraShake m_shake;
    SCameraRecoil m_recoil;
    // The current and target offsets of the two effects.
    CVector3f m_shakeOffset, m_shakeTarget;
    CVector3f m_recoilOffset, m_recoilTarget;
    std::array<std::shared_ptr<CGameObject>, 3> m_sceneObjects;
    SCameraCrosshair m_crosshair;
    uint32_t m_lastUpdatedFrame = 0;
    bool m_updatedOnce = false;
};
