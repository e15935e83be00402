#include "Game/Player/Player.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Player/ReserveObject.h"
#include "Game/Steering/Steering.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/StreamPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using CPlayerSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t PlayerKey(const char* name) { return MakeKeyFromString(name); }

constexpr const char* kHandledEvents[] = {
    "ply.enable.off",
    "ply.enable.on",
    "struggle_counter_hit",
    "ply.health.upgrade",
    "ply.health.boost",
    "ply.inventory.clear",
    "equipweapon",
    "unequipweapon",
    "player_enter_lodge",
    "player_exit_lodge",
    "player_enter_target_range",
    "player_exit_target_range",
    "player_enter_trap_shooting_area",
    "player_exit_trap_shooting_area",
    "player_enter_archery_range",
    "player_exit_archery_range",
    "player_sense_scale",
};

// Area bit per enter/exit event pair.
struct SAreaEvent
{
    const char* enter;
    const char* exit;
    uint32_t flag;
};
constexpr SAreaEvent kAreaEvents[] = {
    {"player_enter_lodge", "player_exit_lodge", CPlayer::E_AREA_LODGE},
    {"player_enter_target_range", "player_exit_target_range", CPlayer::E_AREA_TARGET_RANGE},
    {"player_enter_trap_shooting_area", "player_exit_trap_shooting_area", CPlayer::E_AREA_TRAP_SHOOTING},
    {"player_enter_archery_range", "player_exit_archery_range", CPlayer::E_AREA_ARCHERY_RANGE},
};

constexpr std::array<float, 7> kAimWeights = {4.0f, 3.0f, 3.0f, 2.0f, 2.0f, 1.0f, 1.0f};

float MoveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

std::string WithModelExtension(std::string name) { return name.empty() ? name : name + ".rbm"; }

void ReadFloat(const CPropertyContainer& container, const char* name, float& out)
{
    container.GetFloat(PlayerKey(name), out);
}

const CPropertyContainer* FindChild(const CPropertyContainer& container, const char* name)
{
    const uint32_t key = PlayerKey(name);
    return container.GetEntryKind(key) == CPropertyContainer::kEntryChild ? &container.GetChild(key)
                                                                          : nullptr;
}

int32_t CurrentReserve()
{
    const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    return population ? population->GetReserve() : 0;
}
} // namespace

CPlayer::CPlayer()
{
    SubscribeEvents();
    m_steering = std::make_unique<CSteeringPlayer>();
    m_actionMap = m_steering->GetActionMap();
}

CPlayer::~CPlayer()
{
    for (auto& [name, event] : m_events)
        event.Unsubscribe(this);
    if (m_humanCharacter && m_humanCharacter->GetAvatar() == this)
        m_humanCharacter->SetAvatar(nullptr);
}

void CPlayer::SubscribeEvents()
{
    m_events.reserve(std::size(kHandledEvents));
    for (const char* name : kHandledEvents)
    {
        m_events.emplace_back(name, CSendEvent());
        m_events.back().second.Parse(name);
        m_events.back().second.Subscribe(this);
    }
}

void CPlayer::GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const
{
    out = m_humanCharacter ? std::shared_ptr<NCharacterSystem::CCharacterBase>(m_humanCharacter,
                                                                               &m_humanCharacter->GetBase())
                           : nullptr;
}

void CPlayer::LoadSettings(const CPropertyContainer& definition, CCharacterManager* characters)
{
    if (!characters)
        characters = CCharacterManager::GetInstance();
    // The character's keys sit in the definition's "player" child.
    const CPropertyContainer* own = FindChild(definition, "player");
    const CPropertyContainer& body = own ? *own : definition;
    ReadFloat(body, "ImpactDamageFactor", m_impactDamageFactor);
    ReadFloat(body, "ImpactDamageThreshold", m_impactDamageThreshold);
    ReadFloat(body, "ResourceItemPickupRange", m_resourceItemPickupRange);
    if (!m_humanCharacter)
        CreateCharacter(body);
    LoadReserveStarts();
    PlaceAtReserveStart();
    if (characters)
    {
        if (const CPropertyContainer* controllers = FindChild(definition, "character_controllers"))
            characters->LoadControllerSettings(*controllers);
        if (const CPropertyContainer* cameras = FindChild(definition, "cameras"))
            characters->SetPlayerControllerCamera(*cameras);
    }
    if (m_humanCharacter)
    {
        m_humanCharacter->Update(0.0f);
        SelectControllerCamera();
    }
    ReadFloat(body, "accuracy_increase_rate", m_accuracyIncreaseRate);
    ReadFloat(body, "max_water_depth_stand", m_maxWaterDepthStand);
    ReadFloat(body, "max_water_depth_crouch", m_maxWaterDepthCrouch);
    ReadFloat(body, "max_water_depth_prone", m_maxWaterDepthProne);
    ReadFloat(body, "mouse_sensitivity_normal", m_mouseSensitivityNormal);
    ReadFloat(body, "mouse_sensitivity_aiming", m_mouseSensitivityAiming);
    int32_t invert = 0;
    if (body.GetInt(PlayerKey("mouse_invert"), invert))
        m_mouseInvert = invert != 0;
    if (const CPropertyContainer* reserve = FindChild(definition, "reserve"))
        ReadFloat(*reserve, "outside_reserve_timer", m_outsideReserveTimer);
    m_restReason = -1;
    m_controllerMode = 0;
}

void CPlayer::CreateCharacter(const CPropertyContainer& body)
{
    CCharacterInfo info;
    info.name = "Player";
    info.isPlayer = true;
    std::string text;
    if (body.GetString(PlayerKey("model"), text))
        info.modelFile = WithModelExtension(text);
    if (body.GetString(PlayerKey("hands_model"), text))
        info.handsModel = WithModelExtension(text);
    body.GetString(PlayerKey("skeleton"), info.skeleton);
    body.GetString(PlayerKey("char_animset"), info.fullBodyAnimationSet);
    body.GetString(PlayerKey("upper_animset"), info.upperBodyAnimationSet);
    body.GetString(PlayerKey("right_arm_animset"), info.rightArmAnimationSet);
    body.GetString(PlayerKey("left_arm_animset"), info.leftArmAnimationSet);
    body.GetString(PlayerKey("paperdoll_type"), info.appearanceType);
    body.GetString(PlayerKey("base_state_machine"), info.baseStateMachine);
    body.GetString(PlayerKey("upperbody_state_machine"), info.upperBodyStateMachine);
    body.GetString(PlayerKey("left_arm_state_machine"), info.leftArmStateMachine);
    body.GetString(PlayerKey("right_arm_state_machine"), info.rightArmStateMachine);
    body.GetString(PlayerKey("effect_filename"), info.effectFileName);
    static constexpr const char* kHitReactionKeys[CCharacterInfo::kHitReactionValues] = {
        "HitReaction_StuntFallOffImpactForce",   "HitReaction_MajorImpactForce",
        "HitReaction_ExtremeImpactForce",        "HitReaction_MaxImpactForce",
        "HitReaction_MinorImpactMultiplier",     "HitReaction_MajorImpactMultiplier",
        "HitReaction_ExtremeImpactMultiplier",   "HitReaction_ImpactForceDecaySpeed",
        "HitReaction_ExplosionImpulseMultiplier"};
    for (size_t i = 0; i < CCharacterInfo::kHitReactionValues; ++i)
        ReadFloat(body, kHitReactionKeys[i], info.hitReaction[i]);

    m_humanCharacter = std::make_shared<CCharacter>(info);
    CreateCombatantComponents(info, *m_humanCharacter);
    m_humanCharacter->SetAvatar(this);
    m_humanCharacter->SetTargetKind(CCharacter::kPlayerTargetKind);
    m_character = m_humanCharacter;
    m_gameCharacter = m_humanCharacter.get();
    AssignController();
    DebugPrintf("CPlayer: character made from \"%s\"\n", info.skeleton.c_str());
}

void CPlayer::LoadReserveStarts()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(kReserveStartsFile) : kReserveStartsFile;
    CPropertyContainer root;
    CPlayerSettingsFile file;
    if (!file.Load(path, root, 1))
        return;
    LoadReserveStarts(root);
}

void CPlayer::LoadReserveStarts(const CPropertyContainer& root)
{
    m_reserveStarts.clear();
    for (int32_t n = 0;; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "reserve_%d", n);
        const CPropertyContainer* reserve = FindChild(root, name);
        if (!reserve)
            return;
        CVector3f position(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
        reserve->GetVec3(PlayerKey("pos"), position);
        reserve->GetVec3(PlayerKey("dir"), direction);
        m_reserveStarts.push_back(MakeStartTransform(direction, position));
    }
}

// A world matrix (rows: x, y, z axes, then the position) whose forward, the
// negated z axis, is the direction.
CMatrix4f CPlayer::MakeStartTransform(const CVector3f& direction, const CVector3f& position)
{
    CMatrix4f transform;
    CMatrix4f::SetLookAtWorld(position, transform, position - direction * 5.0f, CVector3f(0.0f, 1.0f, 0.0f));
    transform.SetTranslation(position);
    return transform;
}

// A list without the current reserve's entry places the player at entry 0
// (at the origin when the list is empty) and says so.
void CPlayer::PlaceAtReserveStart()
{
    const int32_t reserve = CurrentReserve();
    CMatrix4f start;
    if (reserve >= 0 && static_cast<size_t>(reserve) < m_reserveStarts.size())
        start = m_reserveStarts[static_cast<size_t>(reserve)];
    else
    {
        DebugPrintf("CPlayer: no start for reserve %d in \"%s\", %s\n", reserve, kReserveStartsFile,
                    m_reserveStarts.empty() ? "the origin taken" : "reserve 0's taken");
        if (!m_reserveStarts.empty())
            start = m_reserveStarts.front();
    }
    if (!m_humanCharacter)
        return;
    Teleport(start, 0, nullptr);
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->RecenterIfFar(start.GetTranslation());
    m_lastPosition = start.GetTranslation();
    DebugPrintf("CPlayer: placed at reserve %d's start (%.1f, %.1f, %.1f)\n", reserve, m_lastPosition.x,
                m_lastPosition.y, m_lastPosition.z);
}

void CPlayer::SetEnabled(bool disabled)
{
    m_disabled = disabled;
    if (!m_humanCharacter)
        return;
    if (disabled)
        m_humanCharacter->GetBase().Deactivate();
    else
        m_humanCharacter->GetBase().Activate();
}

void CPlayer::Teleport(const CMatrix4f& transform, int32_t flag, const char* state)
{
    (void)flag;
    (void)state;
    if (const std::shared_ptr<CGameObject> character = GetCharacter())
    {
        character->Teleport(transform);
        m_waitingForTerrain = true;
        m_lastPosition = transform.GetTranslation();
        return;
    }
    // Without a character the view stands for the player: moving it moves
    // the streaming and the animals' spawn circle along.
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        CMatrix4f world = camera.world;
        world.SetTranslation(transform.GetTranslation() + CVector3f(0.0f, 2.0f, 0.0f));
        camera.SetWorld(world);
    }
}

void CPlayer::Update()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    const float dt = !clock || clock->IsPaused() ? 1e-6f : clock->GetFrameTime();
    UpdateFrame(dt);
}

void CPlayer::UpdateFrame(float dt)
{
    if (m_disabled)
        return;
    if (m_pendingShelterReturn != 0)
        m_pendingShelterReturn = 0;
    UpdateController(dt);
    if (m_controllerMode == 1)
        return;
    m_flushCooldown = std::max(0.0f, m_flushCooldown - dt);
    UpdateSenseScales(dt);
    if (!m_humanCharacter)
        return;
    const bool aiming = m_humanCharacter->IsAiming();
    if (m_actionMap)
    {
        m_actionMap->SetActionEnabled(18, aiming);
        m_actionMap->SetActionEnabled(22, !aiming);
    }
    UpdateAimZoom(dt, nullptr);
    const CVector3f position = m_humanCharacter->GetBase().GetWorldTransform().GetTranslation();
    const CVector3f moved = position - m_lastPosition;
    m_speed = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) / dt;
    m_lastPosition = position;
    if (m_waitingForTerrain && IsPatchLoaded(position))
    {
        m_humanCharacter->GetBase().Activate();
        m_waitingForTerrain = false;
    }
    UpdateReserveBoundary(position, dt);
}

void CPlayer::UpdateController(float dt)
{
    if (!m_humanCharacter || !m_actionMap)
        return;
    NCharacterSystem::CCharacterBase& base = m_humanCharacter->GetBase();
    if (!base.GetController().lock())
        if (CCharacterManager* characters = CCharacterManager::GetInstance())
            characters->AssignController(base);
    SelectControllerCamera();
    SyncAimFromCamera();
    if (const auto controller = base.GetController().lock())
        controller->Update(&base, m_actionMap, dt);
}

// While the player may pick its own camera, its controller's camera is
// selected with a transition (a repeat of the current one does nothing).
void CPlayer::SelectControllerCamera()
{
    CCameraControlManager* cameras = CCameraControlManager::GetInstance();
    if (!cameras || !g_playerCameraEnabled || !m_humanCharacter)
        return;
    if (const auto controller = m_humanCharacter->GetBase().GetController().lock())
        cameras->SelectCamera(controller->GetCameraId(), true);
}

void CPlayer::SyncAimFromCamera()
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!m_humanCharacter || !cameras)
        return;
    const CMatrix4f& view = cameras->GetActiveCamera().world;
    const CVector3f cameraForward = view.GetRow(2) * -1.0f;
    const CVector3f bodyForward = m_humanCharacter->GetBase().GetWorldTransform().GetRow(2) * -1.0f;
    const float a = std::hypot(cameraForward.x, cameraForward.z);
    const float b = std::hypot(bodyForward.x, bodyForward.z);
    SCharacterControlState& control = m_humanCharacter->GetControl();
    if (a <= 0.0f || b <= 0.0f)
    {
        control.yawOffset = 0.0f;
        return;
    }
    const float dot = std::clamp(
        (cameraForward.x * bodyForward.x + cameraForward.z * bodyForward.z) / (a * b), -1.0f, 1.0f);
    const float cross = cameraForward.z * bodyForward.x - cameraForward.x * bodyForward.z;
    const float angle = std::acos(dot);
    control.yawOffset = std::isnan(angle) ? 0.0f : (cross < 0.0f ? -angle : angle);
}

void CPlayer::NotifyCameraControl()
{
    if (CCameraControlManager* cameras = CCameraControlManager::GetInstance())
        cameras->Update();
}

void CPlayer::HandleEvent(CEventChannel* channel, void* data)
{
    const auto is = [&](const char* name) {
        for (const auto& [eventName, event] : m_events)
            if (eventName == std::string_view(name))
                return event.Contains(channel);
        return false;
    };
    if (is("ply.enable.off") || is("ply.enable.on"))
    {
        const bool on = is("ply.enable.on");
        m_disabled = !on;
        if (m_humanCharacter)
        {
            if (on)
                m_humanCharacter->GetBase().Activate();
            else
                m_humanCharacter->GetBase().Deactivate();
        }
        return;
    }
    for (const SAreaEvent& area : kAreaEvents)
    {
        if (is(area.enter))
        {
            m_areaFlags |= area.flag;
            return;
        }
        if (is(area.exit))
        {
            m_areaFlags &= ~area.flag;
            return;
        }
    }
    if (is("player_sense_scale") && data)
        SetSenseScale(*static_cast<const SSenseScale*>(data));
}

void CPlayer::SmoothAimInput(SCharacterMotion& control)
{
    m_aimRingX[m_aimRingIndex] = control.aimInput.x;
    m_aimRingY[m_aimRingIndex] = control.aimInput.y;
    float x = 0.0f, y = 0.0f, total = 0.0f;
    for (size_t k = 0; k < kAimRing; ++k)
    {
        const size_t slot = (m_aimRingIndex + k) % kAimRing;
        x += kAimWeights[k] * m_aimRingX[slot];
        y += kAimWeights[k] * m_aimRingY[slot];
        total += kAimWeights[k];
    }
    control.smoothedAimInput = CVector2f(x / total, y / total);
    m_aimRingIndex = (m_aimRingIndex + 1) % kAimRing;
}

CVector3f CPlayer::ConstrainLookTarget(const CVector3f& point, const CMatrix4f& head, bool debugLook)
{
    static constexpr float kMinDistance = 2.5f;
    const CVector3f origin = head.GetTranslation();
    const CVector3f axis = head.GetRow(2);
    CVector3f forward(-axis.x, 0.0f, -axis.z);
    const float forwardLength = std::hypot(forward.x, forward.z);
    if (forwardLength <= 0.0f)
        return point;
    forward = forward * (1.0f / forwardLength);
    const CVector3f flat(point.x - origin.x, 0.0f, point.z - origin.z);
    const float distance = std::hypot(flat.x, flat.z);
    const float dot = distance > 0.0f ? (flat.x * forward.x + flat.z * forward.z) / distance : 1.0f;
    if (dot >= (debugLook ? -0.9f : -0.5f))
    {
        const CVector3f offset = point - origin;
        const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        if (length >= kMinDistance || length <= 0.0f)
            return point;
        const CVector3f moved = origin + offset * (kMinDistance / length);
        return CVector3f(moved.x, point.y, moved.z);
    }
    // Turn the forward 120 degrees toward the point's side.
    const float side = forward.z * flat.x - forward.x * flat.z >= 0.0f ? 1.0f : -1.0f;
    const float angle = std::acos(-0.5f) * side;
    const float c = std::cos(angle), s = std::sin(angle);
    const CVector3f turned(forward.x * c + forward.z * s, 0.0f, -forward.x * s + forward.z * c);
    const float reach = std::max(distance, kMinDistance);
    return CVector3f(origin.x + turned.x * reach, point.y, origin.z + turned.z * reach);
}

float CPlayer::FovOfZoom(float zoom) { return 2.0f * std::atan(std::tan(kHalfFov) / zoom); }

void CPlayer::UpdateAimZoom(float dt, SAimZoomItem* item)
{
    float target = item && item->isBow ? 1.0f : 1.5f;
    if (item && item->zoom < target)
        target = item->zoom;
    const bool aiming = item && item->aiming;
    switch (m_zoomState)
    {
    case E_ZOOM_IDLE:
        m_zoom = 1.0f;
        if (aiming)
            m_zoomState = E_ZOOM_IN;
        break;
    case E_ZOOM_IN:
        if (!aiming)
        {
            m_zoomState = E_ZOOM_OUT;
            break;
        }
        m_zoom = MoveTowards(m_zoom, target, target * dt);
        if (m_zoom == target)
        {
            CSendEvent::SendMsg("gui.sniper.on", "", item);
            m_zoomState = E_ZOOM_ZOOMED;
            item->scopeRender = true;
        }
        break;
    case E_ZOOM_ZOOMED:
        if (aiming)
        {
            m_zoom = item->zoom;
            break;
        }
        CSendEvent::SendMsg("gui.sniper.off", "", item);
        if (item)
            item->scopeRender = false;
        m_zoom = target;
        m_zoomState = E_ZOOM_OUT;
        break;
    case E_ZOOM_OUT:
    default:
        m_zoom = MoveTowards(m_zoom, 1.0f, m_zoom * dt);
        if (m_zoom == 1.0f)
            m_zoomState = E_ZOOM_IDLE;
        break;
    }
    const bool zooming = m_zoomState == E_ZOOM_ZOOMED || m_zoomState == E_ZOOM_IN;
    m_blur = std::clamp(m_blur + (zooming ? 4.0f : -4.0f) * dt, 0.0f, 1.0f);
    if (item)
        item->currentZoom = m_zoom;
    const float fov = FovOfZoom(m_zoom);
    if (fov == m_lastFov)
        return;
    m_lastFov = fov;
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        cameras->GetActiveCamera().SetFov(fov);
}

void CPlayer::SetSenseScale(const SSenseScale& entry)
{
    for (SSenseScale& scale : m_senseScales)
        if (scale.kind == entry.kind)
        {
            scale.remaining = entry.remaining;
            return;
        }
    m_senseScales.push_back(entry);
}

void CPlayer::UpdateSenseScales(float dt)
{
    for (size_t i = 0; i < m_senseScales.size();)
    {
        m_senseScales[i].remaining -= dt;
        if (m_senseScales[i].remaining > 0.0f)
        {
            ++i;
            continue;
        }
        m_senseScales[i] = m_senseScales.back();
        m_senseScales.pop_back();
    }
}

int32_t CPlayer::GetHidingPlace() const { return (m_areaFlags & E_AREA_HUNTING_TOWER) ? 1 : 0; }

void CPlayer::UpdateReserveBoundary(const CVector3f& position, float dt)
{
    if (IsInsideReserve(CurrentReserve(), position))
    {
        m_outsideNotificationShown = false;
        m_outsideElapsed = 0.0f;
        return;
    }
    if (!m_outsideNotificationShown)
        DebugPrintf("CPlayer: outside reserve %d, %d s to return\n", CurrentReserve(),
                    static_cast<int>(m_outsideReserveTimer - m_outsideElapsed));
    m_outsideNotificationShown = true;
    m_outsideElapsed += dt;
    if (m_outsideElapsed >= m_outsideReserveTimer)
        ShowFatigueScreen(1);
}

void CPlayer::ShowFatigueScreen(int32_t reason)
{
    if (m_restReason == reason)
        return;
    m_restReason = reason;
    DebugPrintf("CPlayer: rest screen, reason %d\n", reason);
}
