/*
 * Binds one camera set-up to an attach and a focus target and computes the camera's world matrix
 * from them. Init looks up both targets, works out the rest and start angles and creates the
 * parts; Update relies on what Init stored. Each update goes one way: smoothed target positions,
 * input, the movement that turns the two frames, offsets and filters, collision, distance limits
 * and finally the look-at matrix. The manager is asked for scene objects, the crosshair, the other
 * controller and the debug switch, and is told when the field of view changes.
 */
#include "Game/Camera/CameraController.h"

#include "Base/Debug.h"
#include "Base/Scalar.h"
#include "Game/Camera/CameraCollision.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraMovement.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/World/GameObject.h"
#include "Game/World/TargetSystem.h"
#include "GameSystem/World/WorldObject.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/TerrainMap.h"

#include <cmath>
#include <cstdio>

namespace
{
// Turns the offset without adding the frame's position, because the callers add a position of
// their own, which in Update is the smoothed one.
CVector3f Rotated(const CVector3f& offset, const CMatrix4f& frame)
{
    return CVector3f::TransformNormal(offset, frame);
}

void HeadingAndPitch(const CMatrix4f& matrix, float& heading, float& pitch)
{
    float roll = 0.0f;
    // Pitch is the first result and yaw the second, whatever the order in the function's name
    // suggests.
    matrix.GetYawPitchRoll(pitch, heading, roll);
}

float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

CMatrix4f LookAtWorld(const CVector3f& eye, const CVector3f& focus, const CVector3f& up)
{
    CMatrix4f out;
    CMatrix4f::SetLookAtWorld(focus, out, eye, up);
    return out;
}

// The offsets must match exactly as well as the ids, so a small difference in one offset already
// makes it another view.
bool SameTargets(const SCameraSetup& a, const SCameraSetup& b)
{
    return a.attachOffset == b.attachOffset && a.attachId == b.attachId && a.focusOffset == b.focusOffset &&
           a.focusId == b.focusId;
}
const CSmartObjectAction* RunningSmartObjectAction(const NCharacterSystem::CCharacterBase& base)
{
    const auto& action = base.GetCurrentContextAction();
    // The class check is what makes the static_cast below valid. The raw pointer does not keep the
    // action alive, so the callers use it at once and do not store it.
    if (!action || !action->IsKindOf(CSmartObjectAction::StaticClassId()))
        return nullptr;
    return static_cast<const CSmartObjectAction*>(action.get());
}

// The running smart-object action's smart object, else the one in use.
std::shared_ptr<CGameObject> UsedSmartObject(const CGameObject& character)
{
    const NCharacterSystem::CCharacterBase* base = character.GetCharacterBase();
    if (!base)
        return nullptr;
    // A running action decides alone: if its target is null the result is null, and the object in
    // use is not tried.
    if (const CSmartObjectAction* action = RunningSmartObjectAction(*base))
        return action->GetTarget();
    return base->GetSmartObject();
}

// What holds the running action's smart object.
std::shared_ptr<CGameObject> SmartObjectHolder(const CGameObject& character)
{
    const NCharacterSystem::CCharacterBase* base = character.GetCharacterBase();
    const CSmartObjectAction* action = base ? RunningSmartObjectAction(*base) : nullptr;
    const std::shared_ptr<CSmartObject> smartObject = action ? action->GetTarget() : nullptr;
    return smartObject ? smartObject->GetRoot() : nullptr;
}
} // namespace

CCameraController::CCameraController(CCameraControlManager* manager) : m_manager(manager), m_fov(kPiF / 4.0f)
{
}

// Defined here because deleting the unique_ptr members needs the complete part types, which the
// header only forward-declares.
CCameraController::~CCameraController() = default;

// Ids of 0 or less are found through the object and instance ids parsed from the name; positive
// ids go through the player's character and fail without one. On failure target is left as it was,
// while bone has already been reset to the whole object.
bool CCameraController::ResolveTarget(int32_t id, const std::string& name, std::weak_ptr<CGameObject>& target,
                                      int32_t& bone) const
{
    bone = kWholeObject;
    if (id <= 0)
    {
        uint32_t objectId = 0, instanceId = 0;
        std::shared_ptr<CGameObject> found;
        if (!ParseObjectIdName(name, objectId, instanceId) ||
            !CGameObject::FindById(objectId, instanceId, found))
            return false;
        target = found;
        return true;
    }
    const CPlayer* player = CPlayer::GetInstance();
    std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    if (!character)
        return false;
    switch (id)
    {
    case 1:
    case 7:
    {
        std::shared_ptr<CGameObject> found =
            id == 1 ? UsedSmartObject(*character) : SmartObjectHolder(*character);
        if (!found)
            return false;
        target = found;
        return true;
    }
    case 3:
        bone = 2;
        break;
    case 6:
        bone = 9;
        break;
    case 8:
        bone = kSkeletalBone71;
        break;
    case 9:
    case 10:
    case 11:
    {
        // Scene-object slots 2, 3 and 1; an empty slot fails.
        static constexpr int kSlots[3] = {1, 2, 0};
        // Id 9 reads kSlots[0], the manager's slot 1, and id 11 reads kSlots[2], slot 0. A
        // controller without a manager fails in the same way as an empty slot.
        std::shared_ptr<CGameObject> slot = m_manager ? m_manager->GetSceneObject(kSlots[id - 9]) : nullptr;
        if (!slot)
            return false;
        target = slot;
        return true;
    }
    // The player is not null here, since the character above could not have been found without
    // one.
    case 13:
    {
        // The aim's lock-on target; none fails.
        const STarget* locked = player->GetAimControl().GetCurrentTarget();
        std::shared_ptr<CGameObject> owner = locked ? locked->GetOwner() : nullptr;
        if (!owner)
            return false;
        target = owner;
        return true;
    }
    // Ids without a case, such as 2, mean the whole character. The bone cases 3, 6 and 8 also
    // leave the switch to reach the assignment below.
    default:
        break;
    }
    target = character;
    return true;
}

// An object without a character base answers with its own transform, whatever the bone.
// kSkeletalBone71 is -3, a marker and not an index, so it is changed to 71 before the bone is
// looked up.
bool CCameraController::GetTargetMatrix(const CGameObject& target, int32_t bone, CMatrix4f& out)
{
    if (bone == kWholeObject)
        return target.GetTransform(out);
    const NCharacterSystem::CCharacterBase* base = target.GetCharacterBase();
    if (!base)
        return target.GetTransform(out);
    out = base->GetBoneWorldTransform(bone == kSkeletalBone71 ? 71 : bone);
    return true;
}

bool CCameraController::Init(const SCameraSetup& setup, const NGraphicsEngine::CCamera& renderCamera,
                             const SCameraSetup* previous)
{
    if (!setup.HasFocusTarget() || !setup.HasAttachTarget())
        return false;
    // Resolved first, so that a failure leaves the running parts alone.
    std::weak_ptr<CGameObject> attachTarget, focusTarget;
    int32_t attachBone = kWholeObject, focusBone = kWholeObject;
    if (!ResolveTarget(setup.attachId, setup.attachName, attachTarget, attachBone))
        return false;
    CMatrix4f attach;
    const std::shared_ptr<CGameObject> attachObject = attachTarget.lock();
    if (!attachObject || !GetTargetMatrix(*attachObject, attachBone, attach))
        return false;
    if (!ResolveTarget(setup.focusId, setup.focusName, focusTarget, focusBone))
        return false;
    CMatrix4f focus;
    const std::shared_ptr<CGameObject> focusObject = focusTarget.lock();
    if (!focusObject || !GetTargetMatrix(*focusObject, focusBone, focus))
        return false;

    // Nothing after this point returns false, so the running set-up is overwritten only once both
    // target matrices are known.
    m_override = false;
    m_overrideMatrix = CMatrix4f();
    m_attachTarget = attachTarget;
    m_attachBone = attachBone;
    m_attachOffset = setup.attachOffset;
    // Starts on the target itself, so the smoothing begins without any lag to make up.
    m_attachPosition = attach.GetTranslation();
    m_eyePoint = m_attachPosition + Rotated(m_attachOffset, attach);
    m_focusTarget = focusTarget;
    m_focusBone = focusBone;
    m_focusOffset = setup.focusOffset;
    m_focusPosition = focus.GetTranslation();
    m_focusPoint = m_focusPosition + Rotated(m_focusOffset, focus);
    m_upMode = setup.upMode;
    m_up = attach.GetRow(1);
    if (m_upMode == 1)
        m_up = GetTerrainNormal(m_focusPosition);
    else if (m_upMode == 2)
        m_up = CVector3f(0.0f, 1.0f, 0.0f);

    for (int i = 0; i < 2; ++i)
    {
        m_distanceLimit[i] = setup.distanceLimit[i];
        m_yawLimits[i] = setup.yawLimits[i];
        m_pitchLimits[i] = setup.pitchLimits[i];
    }
    m_fov = setup.fov;
    UpdateNearExtents(renderCamera);

    // The rest angles are those of the view from the set-up's own eye to its focus. The start
    // angles equal them unless startOrientation asks for the direction of the current view.
    float restYaw = 0.0f, restPitch = 0.0f;
    HeadingAndPitch(LookAtWorld(m_eyePoint, m_focusPoint, m_up), restYaw, restPitch);
    float startYaw = restYaw, startPitch = restPitch;
    if (setup.startOrientation == 2 || setup.startOrientation == 3)
    {
        if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
            HeadingAndPitch(cameras->GetDefaultCamera().world, startYaw, startPitch);
    }
    if (setup.startOrientation == 3 && previous && m_manager && SameTargets(setup, *previous))
    {
        // Re-selecting an equivalent camera keeps the view direction.
        const CCameraController* other = m_manager->GetOtherController(this);
        if (other && other->m_movement)
        {
            startYaw = other->m_movement->GetYaw();
            startPitch = other->m_movement->GetPitch();
        }
    }
    // A NaN or infinite angle cannot be repaired by adding input to it, so it becomes 0 before the
    // movement starts from it.
    restYaw = FiniteOrZero(restYaw);
    restPitch = FiniteOrZero(restPitch);
    startYaw = FiniteOrZero(startYaw);
    startPitch = FiniteOrZero(startPitch);

    m_input = CreateCameraInput(setup.inputType, setup, this);
    m_movement = CreateCameraMovement(setup.movementType, restYaw, restPitch, startYaw, startPitch, setup);
    // The old collision goes first: a player collision takes its box out of
    // the world before the new one puts its own in.
    m_collision.reset();
    m_collision = CreateCameraCollision(setup.collisionType, setup, this);
    m_crosshairMovement = CreateCrosshairMovement(setup.crosshairMovementType, setup,
                                                  m_manager ? &m_manager->GetCrosshair() : nullptr);
    m_attachSmoothing = CreateCameraSmoothing(setup.attachSmoothingType, setup.attachSmoothingRate,
                                              setup.attachSmoothingFlag, setup.attachLagLimit);
    m_focusSmoothing = CreateCameraSmoothing(setup.focusSmoothingType, setup.focusSmoothingRate,
                                             setup.focusSmoothingFlag, setup.focusLagLimit);
    // Both lists keep the set-up's order, and Update runs the filters in that order.
    m_positionFilters.clear();
    for (int32_t type : setup.positionFilterTypes)
        m_positionFilters.push_back(CreateCameraPositionFilter(type, setup));
    m_offsetFilters.clear();
    for (int32_t type : setup.offsetFilterTypes)
        m_offsetFilters.push_back(CreateCameraOffsetFilter(type, setup, this));
    // Stays true from now on: a later Init that fails to find a target leaves this set-up running.
    m_setUp = true;
    return true;
}

void CCameraController::Update(CMatrix4f& out, NGraphicsEngine::CCamera* renderCamera, float dt)
{
    // The targets are held weakly, so the camera does not keep an object alive; these locked
    // pointers hold both for the length of the update.
    const std::shared_ptr<CGameObject> attachObject = m_attachTarget.lock();
    const std::shared_ptr<CGameObject> focusObject = m_focusTarget.lock();
    CMatrix4f attach, focus;
    if (!attachObject || !focusObject || !GetTargetMatrix(*attachObject, m_attachBone, attach) ||
        !GetTargetMatrix(*focusObject, m_focusBone, focus))
    {
        // With a target gone the caller gets a default matrix, while the stored eye, focus and up
        // keep their last values and the render camera is not touched.
        out = CMatrix4f();
        return;
    }
    // Only positions are smoothed; the rotation comes straight from the target. After Init this is
    // the only place that moves m_focusPosition.
    if (m_focusSmoothing)
        m_focusSmoothing->Smooth(m_focusPosition, focus.GetTranslation(), dt);
    if (m_attachSmoothing)
        m_attachSmoothing->Smooth(m_attachPosition, attach.GetTranslation(), dt);

    float delta[2] = {0.0f, 0.0f};
    if (m_input)
        m_input->Read(delta, dt);
    // The crosshair is shared through the manager, so the flag tells whether there is a render
    // camera; without one, nothing outside the controller may change.
    if (m_crosshairMovement)
        m_crosshairMovement->Apply(delta, renderCamera != nullptr);
    // May rewrite the rotation of both frames. All that follows, including the offsets, the up
    // axis and the collision test, uses the turned frames.
    if (m_movement)
        m_movement->Update(attach, focus, delta, dt);

    // Copies, so that the filters change the offsets for this frame only and start from the
    // set-up's values again in the next.
    CVector3f attachOffset = m_attachOffset;
    CVector3f focusOffset = m_focusOffset;
    for (const auto& filter : m_offsetFilters)
        filter->Filter(attachOffset, focusOffset, dt);

    // Turning the frame swings the eye around the smoothed attach position. With an unrotated
    // frame, position (10, 0, 5) and offset (0, 1, 3) give the eye (10, 1, 8).
    CVector3f eye = m_attachPosition + Rotated(attachOffset, attach);
    CVector3f focusPoint = m_focusPosition + Rotated(focusOffset, focus);
    // Two equal points give no view direction, so the focus moves against the attach frame's back
    // axis and the camera looks forward.
    if (eye == focusPoint)
        focusPoint = focusPoint - attach.GetRow(2);
    CVector3f up = attach.GetRow(1);
    if (m_upMode == 1)
        up = GetTerrainNormal(eye);
    else if (m_upMode == 2)
        up = CVector3f(0.0f, 1.0f, 0.0f);
    // The filters run on world points before the collision test, so the test sees the eye they
    // have produced.
    for (const auto& filter : m_positionFilters)
        filter->Filter(eye, focusPoint, up, dt);

    float distance = (eye - focusPoint).Length();
    if (distance > 0.0f && m_collision)
    {
        const CVector3f direction = (eye - focusPoint) * (1.0f / distance);
        float fraction = m_collision->Test(attach, attach.GetRow(1), attach.GetRow(2), eye, focusPoint, 0, dt);
        // The result is the part of the way from focus to eye that is kept: distance 4 and
        // fraction 0.25 put the eye 1 unit from the focus. Zero would put it on the focus and lose
        // the view direction, so 0.001 is used.
        if (fraction == 0.0f)
            fraction = 0.001f;
        eye = focusPoint + direction * (fraction * distance);
    }
    const float collided = (eye - focusPoint).Length();
    // The limits count only when the second is larger, so 0 and 0 means none. They come after the
    // collision: with limits 2 and 5, an eye brought in to 1 goes back out to 2.
    if (m_distanceLimit[1] > m_distanceLimit[0] && collided > 0.0f)
    {
        const CVector3f direction = (eye - focusPoint) * (1.0f / collided);
        eye = focusPoint + direction * ClampF(collided, m_distanceLimit[0], m_distanceLimit[1]);
    }

    // Kept so that GetLookAtMatrix and the debug drawing can use this frame's view.
    m_eyePoint = eye;
    m_focusPoint = focusPoint;
    m_up = up;
    out = LookAtWorld(eye, focusPoint, up);

    if (renderCamera)
    {
        // A close focus needs the nearer plane. With a focus offset z of 0, a distance of 1.2 is
        // below 1.5 and gives 0.1, while 3 gives 0.5. The distance used is the one before the
        // limits.
        const float m = std::max(collided, -focusOffset.z);
        const float nearPlane = 1.5f - focusOffset.z > m ? 0.1f : 0.5f;
        // The projection is marked dirty only on a real change, not every frame.
        if (renderCamera->nearPlane != nearPlane)
        {
            renderCamera->nearPlane = nearPlane;
            renderCamera->projectionDirty = true;
        }
    }
    if (m_manager && m_manager->IsDebugEnabled())
        DrawDebug(attach, focus);
}

void CCameraController::DrawDebug(const CMatrix4f& attach, const CMatrix4f& focus)
{
    const CVector3f attachUp = attach.GetRow(1);
    const CVector3f attachBack = attach.GetRow(2);
    // Text beyond the buffer's 256 bytes is cut off, but the result is still terminated.
    std::snprintf(
        m_debugText, sizeof(m_debugText),
        "Attach: %.2f, %.2f, %.2f \nFocus: %.2f, %.2f, %.2f\nAttach dir: %.2f, %.2f, %.2f\nFocus dir: "
        "%.2f, %.2f, %.2f",
        double(m_eyePoint.x), double(m_eyePoint.y), double(m_eyePoint.z), double(m_focusPoint.x),
        double(m_focusPoint.y), double(m_focusPoint.z), double(attachUp.x), double(attachUp.y),
        double(attachUp.z), double(attachBack.x), double(attachBack.y), double(attachBack.z));
    DebugPrintf("%s\n", m_debugText);
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    // Without a render engine the text has still been printed; only the lines are left out.
    if (!engine)
        return;
    // The attach frame's axes at the eye and the focus frame's at the focus.
    static constexpr float kAxisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    static constexpr float kAxisLength = 0.5f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float* colour = kAxisColours[axis];
        // The frames arrive as the movement has turned them, so the lines show the axes the
        // offsets were applied in, not the target's own.
        engine->DebugDrawLine(m_eyePoint, m_eyePoint + attach.GetRow(axis) * kAxisLength, colour, colour);
        engine->DebugDrawLine(m_focusPoint, m_focusPoint + focus.GetRow(axis) * kAxisLength, colour, colour);
    }
}

// Setting the value it already has requests nothing, so this can be called every frame.
void CCameraController::SetFov(float radians)
{
    if (radians == m_fov)
        return;
    m_fov = radians;
    if (m_manager)
        m_manager->RequestFovUpdate();
}

// Half the height of the near plane follows from the field of view, and the width from the aspect.
// With 90 degrees, a near plane of 0.1 and aspect 1.5 the halves are 0.1 and 0.15. They are
// stored, so they describe the camera as it was at the call.
void CCameraController::UpdateNearExtents(const NGraphicsEngine::CCamera& renderCamera)
{
    m_nearHalfHeight = std::tan(renderCamera.GetFov() * 0.5f) * renderCamera.nearPlane;
    m_nearHalfWidth = m_nearHalfHeight * renderCamera.GetAspect();
}

// Rebuilt from the stored points on each call, so an update that lost its target does not affect
// it.
CMatrix4f CCameraController::GetLookAtMatrix() const { return LookAtWorld(m_eyePoint, m_focusPoint, m_up); }
