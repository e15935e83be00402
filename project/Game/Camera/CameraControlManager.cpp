/*
 * Runs the game camera: two controllers take turns, one driving the current camera while the other
 * holds the outgoing view for blends. The settings file fills a table of cameras indexed by id and
 * a list of transitions, and SelectCamera picks from both and hands them to ChangeController,
 * which swaps the slots. Once per frame Update takes the current controller's matrix, mixes in the
 * old view while a transition runs, adds recoil and then shake, and writes the result to the
 * render camera. The field of view follows its own pending flag, so a transition ends only when
 * both the position blend and the field of view are done.
 */
#include "Game/Camera/CameraControlManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Quaternion.h"
#include "Base/Scalar.h"
#include "Game/Camera/CameraMovement.h"
#include "Game/Camera/CameraParts.h"
#include "Game/World/FrameTime.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace
{
using CCameraSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Null when no camera manager exists; UpdateFrame then skips the whole frame, while
// ChangeController sets up from a default camera instead.
NGraphicsEngine::CCamera* RenderCamera()
{
    NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    return cameras ? &cameras->GetActiveCamera() : nullptr;
}

NGraphicsEngine::CPostEffectsManager* ScreenFader()
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

// The yaw is turned from radians into degrees because UpdateTransition compares it with 180 and
// with the transition's maximumTurn.
float HeadingDegrees(const CMatrix4f& matrix)
{
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    matrix.GetYawPitchRoll(pitch, yaw, roll);
    return yaw * 180.0f / kPiF;
}

// The offset moves toward its target; the output turns by the offset's
// three angles in its own frame and moves by it.
void ApplyOffset(CMatrix4f& output, CVector3f& offset, const CVector3f& target, float speed, float dt)
{
    offset.x = MoveTowardsF(offset.x, target.x, speed, dt);
    offset.y = MoveTowardsF(offset.y, target.y, speed, dt);
    offset.z = MoveTowardsF(offset.z, target.z, speed, dt);
    CMatrix4f rotation;
    rotation.SetRotationEuler(offset.x, offset.y, offset.z);
    // The translation is taken out before the turn and put back after it, so the rotation swings
    // only the axes and not the eye around the world origin. The offset is then added to the
    // position directly, along the axes the position is given in.
    const CVector3f position = output.GetTranslation();
    output.SetTranslation(CVector3f());
    output = rotation * output;
    output.SetTranslation(position + offset);
}
} // namespace

// Both controllers receive the manager's address while it is still being constructed, so their
// constructor must not read manager members declared after m_controllers.
CCameraControlManager::CCameraControlManager()
    : m_controllers{{CCameraController(this), CCameraController(this)}}
{
}

CCameraControlManager::~CCameraControlManager() = default;

// Fails, with a debug line, when no file is named, when the file can't be read or when it holds no
// cameras. Without a path manager the name is used as the path unchanged.
bool CCameraControlManager::InitializeSystem(const CPropertyContainer* settings)
{
    std::string name;
    if (!settings || !settings->GetString(MakeKeyFromString("settings"), name) || name.empty())
    {
        DebugPrintf("CCameraControlManager: no \"settings\" file named\n");
        return false;
    }
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CPropertyContainer root;
    CCameraSettingsFile file;
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CCameraControlManager: cannot read \"%s\"\n", name.c_str());
        return false;
    }
    if (!LoadSettings(root))
    {
        DebugPrintf("CCameraControlManager: \"%s\" holds no cameras\n", name.c_str());
        return false;
    }
    DebugPrintf("CCameraControlManager: \"%s\" read, %zu camera entries, %zu transitions\n", name.c_str(),
                m_cameras.size(), m_transitions.size());
    return true;
}

// Both tables are emptied before anything is checked, so a failed read leaves no cameras and
// SelectCamera then refuses every id. Cameras are required; a missing "transitions" child just
// leaves that list empty.
bool CCameraControlManager::LoadSettings(const CPropertyContainer& root)
{
    m_cameras.clear();
    m_transitions.clear();
    const uint32_t camerasKey = MakeKeyFromString("cameras");
    if (root.GetEntryKind(camerasKey) != CPropertyContainer::kEntryChild)
        return false;
    const CPropertyContainer& cameras = root.GetChild(camerasKey);
    if (cameras.CountChildren() == 0)
        return false;
    std::vector<SCameraSetup> read;
    int32_t count = 0;
    for (auto at = cameras.FirstChild(); at != cameras.End(); at = cameras.NextChild(at))
    {
        SCameraSetup setup;
        setup.Read(cameras.ChildAt(at));
        if (setup.cameraId < 0 || setup.cameraId > kMaxCameraId)
        {
            DebugPrintf("CCameraControlManager: camera id %d skipped (0..%d)\n", setup.cameraId,
                        kMaxCameraId);
            continue;
        }
        count = std::max(count, setup.cameraId + 1);
        read.push_back(std::move(setup));
    }
    // Makes the index in m_cameras equal to the camera id, which SelectCamera relies on. Gaps get
    // a disabled placeholder and the first of several entries with the same id wins: ids 0, 2, 2
    // give count 3, with entry 0, a placeholder at 1 and the first of the two 2s.
    for (int32_t id = 0; id < count; ++id)
    {
        const auto first = std::find_if(read.begin(), read.end(),
                                        [id](const SCameraSetup& setup) { return setup.cameraId == id; });
        if (first != read.end())
        {
            m_cameras.push_back(*first);
            continue;
        }
        SCameraSetup placeholder;
        placeholder.cameraId = id;
        placeholder.disabled = true;
        m_cameras.push_back(std::move(placeholder));
    }
    std::stable_sort(m_cameras.begin(), m_cameras.end(),
                     [](const SCameraSetup& a, const SCameraSetup& b) { return a.cameraId < b.cameraId; });
    const uint32_t transitionsKey = MakeKeyFromString("transitions");
    if (root.GetEntryKind(transitionsKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& transitions = root.GetChild(transitionsKey);
        for (auto at = transitions.FirstChild(); at != transitions.End(); at = transitions.NextChild(at))
        {
            SCameraTransition transition;
            transition.Read(transitions.ChildAt(at));
            m_transitions.push_back(std::move(transition));
        }
    }
    // The active transition may point into the old table.
    m_activeTransition = nullptr;
    m_blending = false;
    return true;
}

void CCameraControlManager::SetOverrideTransform(const CMatrix4f& matrix, int32_t transitionType,
                                                 float duration)
{
    // With no camera id current, a later SelectCamera isn't turned away as a repeat, even for the
    // camera shown before. The default transition armed below then serves that change if no entry
    // of the table matches.
    m_currentCameraId = -1;
    GetCurrentController().SetOverride(true, matrix);
    m_defaultTransition.type = transitionType;
    m_defaultTransition.duration = duration;
    m_defaultTransition.armed = true;
}

// Does nothing for the camera already selected, an id outside the table or a disabled entry. Of
// the transitions, the first armed one that matches the pair of ids wins, so their order in the
// file matters; the default one is only a fallback.
void CCameraControlManager::SelectCamera(int32_t cameraId, bool useTransition)
{
    if (cameraId == m_currentCameraId || cameraId < 0 || size_t(cameraId) >= m_cameras.size() ||
        m_cameras[size_t(cameraId)].disabled)
        return;
    SCameraTransition* transition = nullptr;
    if (useTransition)
    {
        for (SCameraTransition& candidate : m_transitions)
            if (candidate.armed && candidate.Matches(m_currentCameraId, cameraId))
            {
                transition = &candidate;
                break;
            }
        if (!transition && m_defaultTransition.armed)
            transition = &m_defaultTransition;
    }
    // The set-up is copied: a change may reload the table under it.
    const SCameraSetup setup = m_cameras[size_t(cameraId)];
    ChangeController(setup, transition);
    m_currentCameraId = cameraId;
}

// Leaves the field of view pending, so the next updated frame writes it to the render camera
// again. The default transition is disarmed, so a change that matches no table entry goes ahead
// without one.
void CCameraControlManager::SetActive(bool active)
{
    m_active = active;
    m_fovUpdatePending = true;
    m_defaultTransition.armed = false;
}

void CCameraControlManager::ChangeController(const SCameraSetup& setup, SCameraTransition* transition)
{
    PROFILE_SCOPE("CCameraControlManager::ChangeController", "GAME");
    if (setup.disabled)
        return;
    // With two slots, the one taken for the new camera is the one that held the outgoing camera of
    // any blend still running. That view can no longer be computed, which is why the branch for a
    // running blend below falls back on m_lastOutput.
    m_previousSlot = m_currentSlot;
    m_currentSlot = 1 - m_currentSlot;
    NGraphicsEngine::CCamera* renderCamera = RenderCamera();
    // Must be looked up before m_currentCameraId is set to -1 further down. It is null when no
    // camera is selected, such as after SetOverrideTransform.
    const SCameraSetup* oldSetup = m_currentCameraId >= 0 && size_t(m_currentCameraId) < m_cameras.size()
                                       ? &m_cameras[size_t(m_currentCameraId)]
                                       : nullptr;
    NGraphicsEngine::CCamera fallback;
    if (!GetCurrentController().Init(setup, renderCamera ? *renderCamera : fallback, oldSetup))
        m_currentSlot = m_previousSlot;
    m_activeTransition = transition;
    CCameraController& old = OldController();
    // Read before ClearOverride below; afterwards the override matrix would no longer be the old
    // controller's view.
    m_fromMatrix = old.HasOverride() ? old.GetOverrideMatrix() : old.GetLookAtMatrix();
    if (!transition)
    {
        if (CCameraMovement* movement = GetCurrentController().GetMovement())
            movement->EnableReturn();
        m_blending = false;
    }
    else
    {
        transition->armed = true;
        // Transitions are shared table entries that keep their own progress, so each use has to
        // wind them back to the start. UpdateTransition also takes a progress of exactly 0 as the
        // sign of a blend's first frame.
        transition->progress = 0.0f;
        transition->fadePhase = 4;
        transition->fovProgress = 0.0f;
        transition->delayAccumulator = 0.0f;
        if (!m_blending)
        {
            if (CCameraInput* input = old.GetInput())
                input->SetEnabled(false);
            old.ClearOverride();
            m_lastOutput = m_fromMatrix;
        }
        else
        {
            // A new change starts from what is on screen.
            old.SetOverride(true, m_lastOutput);
            m_fromMatrix = m_lastOutput;
        }
        m_blending = true;
    }
    m_fovUpdatePending = true;
    // SelectCamera writes the new id after this returns, so the -1 lasts only when the change came
    // by another way.
    m_currentCameraId = -1;
    m_active = true;
}

// The m_updatedOnce flag lets the very first call through even if the frame counter happens to
// equal the initial m_lastUpdatedFrame. Without a clock the frame is run with a time step of 0, so
// nothing that depends on time advances.
void CCameraControlManager::Update()
{
    if (const Base::CClock* clock = Base::CClock::GetInstance())
    {
        // The player's notification and the RUN state both call this once
        // per frame: only the first call of a frame moves the camera.
        if (m_updatedOnce && clock->GetFrameCounter() == m_lastUpdatedFrame)
            return;
        m_updatedOnce = true;
        m_lastUpdatedFrame = clock->GetFrameCounter();
        UpdateFrame(GetStateFrameTime());
        return;
    }
    UpdateFrame(0.0f);
}

void CCameraControlManager::UpdateFrame(float dt)
{
    if (!m_active)
        return;
    NGraphicsEngine::CCamera* renderCamera = RenderCamera();
    if (!renderCamera)
        return;
    CCameraController& controller = GetCurrentController();
    // A controller that never had targets would put the view at the origin.
    if (!controller.IsSetUp())
        return;
    // The near extents are updated after SetFov because they are given the render camera, which
    // must already hold the new field of view.
    if (m_fovUpdatePending)
    {
        float fov = controller.GetFov();
        BlendFov(fov, renderCamera->GetFov(), dt);
        renderCamera->SetFov(fov);
        controller.UpdateNearExtents(*renderCamera);
    }
    CMatrix4f output;
    controller.Update(output, renderCamera, dt);
    if (m_activeTransition)
    {
        if (m_blending)
            UpdateTransition(output, dt);
        // A blend that has finished waits here for the field of view, since BlendFov still needs
        // m_activeTransition. Only then may the new camera's movement return, which
        // ChangeController enables at once for a change without a transition.
        if (!m_blending && !m_fovUpdatePending)
        {
            m_defaultTransition.Reset();
            m_activeTransition = nullptr;
            if (CCameraMovement* movement = controller.GetMovement())
                movement->EnableReturn();
        }
    }
    if (m_recoil.strength > 0.0f)
        ApplyRecoil(output, dt);
    if (m_shake.amplitude > 0.0f)
        ApplyShake(output, dt);
    // All three matrices get the finished view, with recoil and shake included.
    renderCamera->SetWorld(output);
    renderCamera->previousWorld = output;
    renderCamera->livePreviousWorld = output;
}

// On entry value is the field of view wanted and on return the one to show this frame. With
// current 60, value 40 and t 0.25 the result is 60 - 20 * 0.25 = 55. Since current is read from
// the render camera, the next frame blends over what is left. Without a transition, or with
// fovMode 0, the wanted value is taken at once.
void CCameraControlManager::BlendFov(float& value, float current, float dt)
{
    if (m_activeTransition && m_fovUpdatePending && m_activeTransition->fovMode != 0)
    {
        if (value == current)
        {
            m_fovUpdatePending = false;
            return;
        }
        const float t = m_activeTransition->AdvanceFov(value - current, dt);
        value = current + (value - current) * t;
        if (t >= 1.0f)
            m_fovUpdatePending = false;
        return;
    }
    m_fovUpdatePending = false;
}

// On entry output is the new camera's view. Leaving it untouched therefore shows the new camera,
// which is how a cut works.
void CCameraControlManager::UpdateTransition(CMatrix4f& output, float dt)
{
    SCameraTransition* transition = m_activeTransition;
    if (!transition || !m_blending || transition->type == SCameraTransition::E_CUT)
    {
        m_blending = false;
        return;
    }
    if (transition->type == SCameraTransition::E_FADE)
    {
        static const float kBlack[3] = {0.0f, 0.0f, 0.0f};
        NGraphicsEngine::CPostEffectsManager* fader = ScreenFader();
        // Phases 0 and 1 replace the output with the old camera's view while the screen goes
        // black; later phases keep the new one. Each fade takes half the duration, so 2 seconds
        // means 1 to black and 1 back. Phase 4 clears the fade and ends the transition.
        const int32_t phase = transition->FadePhase(dt);
        if (phase == 0 && fader)
            fader->StartFadeToColour(kBlack, transition->duration * 0.5f);
        if (phase == 0 || phase == 1)
            OldController().Update(output, nullptr, dt);
        if (phase == 2 && fader)
            fader->StartFadeFromColour(kBlack, transition->duration * 0.5f);
        if (phase == 4)
        {
            if (fader)
                fader->SetFade(kBlack, 0.0f);
            m_blending = false;
        }
        m_lastOutput = output;
        return;
    }
    // An old controller holding an override (a change during a blend) shows
    // what was on screen, so the new blend starts from there.
    CMatrix4f oldView = m_fromMatrix;
    CCameraController& old = OldController();
    if (old.HasOverride())
        oldView = old.GetOverrideMatrix();
    else if (transition->keepOldCameraRunning)
        old.Update(oldView, nullptr, dt);
    // Checked on the first frame only, so a camera turning during the blend can't break it off.
    // Headings wrap: 170 and -170 differ by 340, which becomes 20. A difference equal to
    // maximumTurn already counts as too large.
    if (transition->progress == 0.0f)
    {
        float difference = std::fabs(HeadingDegrees(output) - HeadingDegrees(oldView));
        if (difference > 180.0f)
            difference = 360.0f - difference;
        if (!(transition->maximumTurn > difference))
        {
            // Too large a turn to blend: a cut.
            m_blending = false;
            return;
        }
    }
    const CVector3f from = oldView.GetTranslation();
    const CVector3f to = output.GetTranslation();
    const float t = transition->AdvancePosition((to - from).Length(), dt);
    CQuaternion oldRotation, newRotation;
    CVector3f unused;
    oldView.ToQuaternionPosition(oldRotation, unused);
    output.ToQuaternionPosition(newRotation, unused);
    // The blended rotation is read from oldRotation afterwards, not from newRotation, and is
    // normalised before it becomes a matrix again.
    CQuaternion::Slerp(newRotation, oldRotation, t);
    oldRotation.Normalize();
    output.FromQuaternionPosition(oldRotation, from + (to - from) * t);
    if (t >= 1.0f)
        m_blending = false;
    // Stored before UpdateFrame adds recoil and shake, so a change that starts from this view
    // doesn't carry them in its starting point.
    m_lastOutput = output;
}

// A weaker shake never lowers a stronger one still running, but its speed and rate of change do
// replace the old ones. The rate is added to the amplitude, so it must be negative for the shake
// to die down.
void CCameraControlManager::AddShake(float speed, float amount, float scale, float changePerSecond)
{
    m_shake.speed = speed;
    m_shake.amplitude = std::max(m_shake.amplitude, amount * scale);
    m_shake.changePerSecond = changePerSecond;
    std::fill(std::begin(m_shake.axisFactors), std::end(m_shake.axisFactors), 1.0f);
}

// Takes amount before speed, the reverse of AddShake. Up to 10 units from the camera the shake is
// at its full 0.2 * amount; beyond that it falls with distance. At 50 units the divisor is 5, so
// an amount of 1 gives 0.04. Without a render camera the divisor stays 1.
void CCameraControlManager::AddShakeAtPosition(const CVector3f& position, float amount, float speed,
                                               float changePerSecond)
{
    float divisor = 1.0f;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr)
        divisor = std::max(1.0f, 0.1f * (camera->world.GetTranslation() - position).Length());
    m_shake.amplitude = std::max(m_shake.amplitude, amount / divisor * 0.2f);
    m_shake.speed = speed;
    m_shake.changePerSecond = changePerSecond;
    std::fill(std::begin(m_shake.axisFactors), std::end(m_shake.axisFactors), 1.0f);
}

// Unlike a shake, a new recoil replaces the strength of the running one, even with a smaller
// value. A negative product becomes 0, which UpdateFrame treats as no recoil.
void CCameraControlManager::AddRecoil(const CVector3f& direction, float speed, float amount, float scale,
                                      float changePerSecond)
{
    m_recoil.speed = speed;
    m_recoil.strength = std::max(0.0f, amount * scale);
    m_recoil.changePerSecond = changePerSecond;
    m_recoil.direction = direction.Normalized();
}

void CCameraControlManager::ApplyShake(CMatrix4f& output, float dt)
{
    // A new random target is drawn only once the last one is reached exactly, so speed sets how
    // quickly the view jitters and amplitude how far.
    if (m_shakeOffset == m_shakeTarget)
    {
        float* target[3] = {&m_shakeTarget.x, &m_shakeTarget.y, &m_shakeTarget.z};
        for (int i = 0; i < 3; ++i)
        {
            // Maps the random number to a signed factor: 0 gives -1 and 32767 gives 1.
            const float r = float(NPlatform::Rand()) / 16383.5f - 1.0f;
            *target[i] = m_shake.amplitude * r * m_shake.axisFactors[i];
        }
    }
    ApplyOffset(output, m_shakeOffset, m_shakeTarget, m_shake.speed, dt);
    m_shake.amplitude = std::max(0.0f, m_shake.amplitude + dt * m_shake.changePerSecond);
}

void CCameraControlManager::ApplyRecoil(CMatrix4f& output, float dt)
{
    // The target is renewed only on arrival. As the strength falls, each new target lies closer to
    // zero along the same direction, which brings the view back. A recoil added on the way takes
    // effect after the current target is reached.
    if (m_recoilOffset == m_recoilTarget)
        m_recoilTarget = m_recoil.direction * m_recoil.strength;
    ApplyOffset(output, m_recoilOffset, m_recoilTarget, m_recoil.speed, dt);
    m_recoil.strength = std::max(0.0f, m_recoil.strength + dt * m_recoil.changePerSecond);
}

// Touches only the current controller, not one still blending out. Its movement, input and
// crosshair are each optional.
void CCameraControlManager::ResetActiveController()
{
    CCameraController& controller = GetCurrentController();
    if (CCameraMovement* movement = controller.GetMovement())
        movement->ResetAngles();
    if (CCameraInput* input = controller.GetInput())
        input->Reset();
    if (CCrosshairMovement* crosshair = controller.GetCrosshairMovement())
        crosshair->Reset();
}

// Compares addresses, so a controller that isn't one of this manager's two gives null.
const CCameraController* CCameraControlManager::GetOtherController(const CCameraController* controller) const
{
    if (controller == &m_controllers[0])
        return &m_controllers[1];
    if (controller == &m_controllers[1])
        return &m_controllers[0];
    return nullptr;
}

std::shared_ptr<CGameObject> CCameraControlManager::GetSceneObject(int32_t slot) const
{
    return slot >= 0 && slot < 3 ? m_sceneObjects[size_t(slot)] : nullptr;
}

// Slots run from 0 to 2 and others are ignored. The manager shares ownership, so an object stays
// alive until its slot is overwritten, for instance with null.
void CCameraControlManager::SetSceneObject(int32_t slot, const std::shared_ptr<CGameObject>& object)
{
    if (slot >= 0 && slot < 3)
        m_sceneObjects[size_t(slot)] = object;
}
