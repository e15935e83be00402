/*
 * Drives a world object made of a model and a physics body, either of which may be absent.
 * SetProperties builds both from the description, and Show and Hide put them into the world or
 * take them out. While the object is updated, UpdateRigid copies the body's place into m_world,
 * which the model, obstacle, target position and effects follow. Body sleep and wake reports
 * switch the updating off and on. Collision and delayed-impact calls store a record under
 * m_pendingLock and request an update, and the next UpdateRigid acts on it. The activation
 * listener must leave a body before that body or the object goes.
 */
#include "Game/World/Physics/SimpleRigidObject.h"

#include "AI/AISystem.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingSystem.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/World/CollisionEffects.h"
#include "Game/World/FrameTime.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/Damageable.h"
#include "Game/World/Physics/DeformableCollisionListener.h"
#include "Game/World/TargetSystem.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/World/WorldHost.h"
#include "Graphics/CameraManager.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxBreakable.h"
#include "Physics/PfxCar.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PfxVehicle.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// SaveState and LoadState share this field number, so changing it makes existing saves lose their
// visibility.
constexpr uint16_t kRigidVisibleField = 0;
// Given to bodies with kFixed set when CreatePhysics sets the filter word; others get 0.
constexpr uint32_t kFixedFilterInfo = 18;
// Compared with squared lengths, so the limit is a speed of 0.1, for linear and for turning motion
// alike.
constexpr float kMovingSpeedSquared = 0.01f;
constexpr float kFastKeyframeFactor = 16.0f;
// Below this a vehicle is still (m/s and rad/s); still for the rest time, it
// rests. A vehicle still moving after the report time says so.
constexpr float kVehicleRestSpeed = 0.05f;
constexpr float kVehicleRestTime = 0.5f;
constexpr float kVehicleReportTime = 10.0f;

uint32_t RigidKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Integer flags of a description: non-zero is true; nullopt when absent.
std::optional<bool> ReadRigidFlag(const CPropertyContainer& node, uint32_t key)
{
    int32_t value = 0;
    if (!node.GetInt(key, value))
        return std::nullopt;
    return value != 0;
}

CMatrix4f RigidOrthonormalized(CMatrix4f matrix)
{
    matrix.Orthonormalize();
    return matrix;
}

// A frame at the point whose forward row looks along the direction.
CMatrix4f RigidFrameAt(const CVector3f& point, CVector3f forward)
{
    // Builds the three axes by cross products, so they are perpendicular and of unit length
    // whatever length the direction has. A direction too short to normalise, such as the zero
    // vector a roll contact passes, is replaced by +z.
    CMatrix4f frame;
    if (forward.LengthSquared() < 1e-12f)
        forward = CVector3f(0.0f, 0.0f, 1.0f);
    forward.Normalize();
    // The helper axis must not be nearly parallel to forward, or the cross product shrinks towards
    // zero. For forward (0, -1, 0) the x axis is taken, which gives side (0, 0, -1) and a final up
    // of (1, 0, 0).
    CVector3f up = std::fabs(forward.y) > 0.99f ? CVector3f(1.0f, 0.0f, 0.0f) : CVector3f(0.0f, 1.0f, 0.0f);
    CVector3f side = CVector3f::Cross(up, forward);
    side.Normalize();
    up = CVector3f::Cross(forward, side);
    frame.SetRow(0, side, 0.0f);
    frame.SetRow(1, up, 0.0f);
    frame.SetRow(2, forward, 0.0f);
    frame.SetTranslation(point);
    return frame;
}

// One helper for both motions: false reads the linear velocity, true the angular one.
CVector3f RigidVelocity(const CPfxRigidBody& body, bool angular)
{
    CVector3f velocity;
    body.GetMotionVector(velocity, angular);
    return velocity;
}
} // namespace

// --- activation listener -------------------------------------------------------

void CActivationListener::OnFallAsleep(CPfxRigidBody& body)
{
    (void)body;
    OnDeactivated();
}

void CActivationListener::OnWakeUp(CPfxRigidBody& body)
{
    (void)body;
    OnActivated();
}

// The flag test keeps an object that is already being updated from requesting it a second time.
void CActivationListener::OnActivated()
{
    if (!(m_owner.GetFlags() & CGameObject::kFlagUpdateWanted))
        m_owner.RequestUpdate();
}

void CActivationListener::OnDeactivated()
{
    // With the flag already clear the object has stopped updating, so a repeated sleep report ends
    // here.
    if (!(m_owner.GetFlags() & CGameObject::kFlagUpdateWanted))
        return;
    m_owner.ClearFlags(CGameObject::kFlagUpdateWanted);
    // The body came to rest after the last Update read it: take its final place.
    if (CPfxRigidBody* body = m_owner.GetBody(); body && body->IsInWorld())
        body->GetTransform(m_owner.m_world, true);
    // The updates end here, so no later PostUpdate would bring the model to this final place.
    if (m_owner.m_model)
        m_owner.m_model->SetTransformTeleport(m_owner.m_world);
    // The obstacle was switched off while the body moved. No further UpdateObstacle will run to
    // notice the rest, so it is fitted here.
    if (m_owner.m_flags & CSimpleRigidObject::kObstacleMoving)
    {
        m_owner.FitObstacle();
        m_owner.SetRigidFlag(CSimpleRigidObject::kObstacleMoving, false);
        // Any added dt leaves this above kObstacleInterval, so the first UpdateObstacle after a
        // wake-up checks the speeds at once.
        m_owner.m_obstacleTimer = FLT_MAX;
    }
    // A zero step adds no time; the call lets a vehicle that fell asleep be reported as resting
    // before its updates stop.
    m_owner.ReportVehicle(0.0f);
}

// --- construction -------------------------------------------------------------

CSimpleRigidObject::CSimpleRigidObject() : m_activationListener(std::make_unique<CActivationListener>(*this))
{
    // The object starts without updates; a wake-up, an event, a contact or a scheduled impact asks
    // for them later.
    ClearFlags(kFlagUpdateWanted);
}

CSimpleRigidObject::~CSimpleRigidObject()
{
    // Teardown runs from users to what they use. The deformable listener was given the body and a
    // plain pointer to the model, and the body holds a plain pointer to the activation listener,
    // so both links are cut before their targets are destroyed.
    m_deformableListener.reset();
    if (CPfxRigidBody* body = GetBody())
        body->RemoveActivationListener(m_activationListener.get());
    m_activationListener.reset();
    if (m_target)
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_target.get());
    m_target.reset();
    m_collisionEffects.reset();
    DropObstacle();
    // The instance is shared and may outlive this object, so its owner pointer is cleared. An
    // owner that is someone else is left alone.
    if (const std::shared_ptr<IPfxInstance>& instance = m_physics.GetInstance();
        instance && instance->GetOwner() == this)
        instance->SetOwner(nullptr);
    m_physics.Reset();
}

const CRtti::TClassId& CSimpleRigidObject::TreeStandEnterableClassId()
{
    static const CRtti::TClassId id("CTreeStandEnterable");
    return id;
}

// Null both when there is no instance and when the instance is of another kind, so callers test
// the result before using it. The pointer is borrowed from m_physics and must not be kept across a
// change of it, as in SetBuoyancy.
CPfxRigidBody* CSimpleRigidObject::GetBody() const
{
    return dynamic_cast<CPfxRigidBody*>(m_physics.GetInstance().get());
}

IModelInstanceHolder* CSimpleRigidObject::GetModelInstance() const { return m_model.get(); }

bool CSimpleRigidObject::HasPendingImpact() const
{
    // ScheduleImpact and UpdateRigid change the pointer under the same lock, so even this plain
    // test must take it.
    std::lock_guard<std::mutex> lock(m_pendingLock);
    return m_pendingImpact != nullptr;
}

NVumAI::CAIPathfindingAgentBox* CSimpleRigidObject::GetObstacle() const { return m_obstacle.Get(); }

// --- reading ------------------------------------------------------------------

void CSimpleRigidObject::SetProperties(const CPropertyContainer& node)
{
    // The order of the steps matters. ReadModel needs the flags and m_world, CreatePhysics needs
    // the model and kFixed, and ApplyMotion and Show need the finished body.
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);

    // Cleared first so that a description without a name does not keep the one from an earlier
    // reading.
    m_name.clear();
    node.GetString(RigidKey("name"), m_name);
    m_nameKey = MakeKeyFromString(m_name.c_str());
    std::string collision;
    node.GetString(RigidKey("collision"), collision);

    // Properties can be read again on a living object, so the former body, its listeners and its
    // obstacle go before new ones are made.
    ReleasePhysics();
    CSendEvent::LoadAndSubscribe(m_onShow, kShowKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_onHide, kHideKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_onFadeOut, kFadeOutKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_onReadd, kReaddKey, this, "", node);

    ReadFlags(node);
    ReadWorld(node);
    ReadModel(node);
    // Must be known before CreatePhysics, which picks the filter word by kFixed. An absent key
    // leaves the flag as it was.
    if (const std::optional<bool> fixed = ReadRigidFlag(node, RigidKey("fixed")))
        SetRigidFlag(kFixed, *fixed);
    int32_t keyFramed = 0;
    // A positive value sets the flag, while zero, a negative value or an absent key leaves it
    // unchanged; Release is what clears it.
    if (node.GetInt(RigidKey("key_framed"), keyFramed) && keyFramed > 0)
        SetRigidFlag(kKeyFramed, true);

    CreatePhysics(node, collision);
    // Set even when no body was made. Show requires it before creating an obstacle, and
    // SetBuoyancy uses it to decide whether to connect a replacement body.
    SetRigidFlag(kPhysicsSetUp, true);
    CSendEvent::LoadAndSubscribe(m_onMoveToPlayer, kMoveToPlayerKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_onRelease, kReleaseKey, this, "", node);
    ApplyMotion();

    // A description without the key counts as hidden.
    if (ReadRigidFlag(node, RigidKey("visible")).value_or(false))
        Show();
    else
        Hide();

    // The target is made once and is given the address of m_targetPosition, so moving the target
    // means writing to that member, as UpdateRigid does.
    if (!m_target)
        m_target = std::make_unique<STarget>(GetSelfPointer(), 0u, &m_targetPosition);
    m_targetPosition = m_world.GetTranslation();
    ReadCollisionEffects(node);
}

void CSimpleRigidObject::ReadFlags(const CPropertyContainer& node)
{
    // Absent keys are treated in two ways: "dynamic" and the stored flag keep their former value,
    // while the three below fall back to a default, which is true for kAttractable and false for
    // the other two.
    if (const std::optional<bool> dynamic = ReadRigidFlag(node, RigidKey("dynamic")))
        SetRigidFlag(kDynamic, *dynamic);
    if (const std::optional<bool> stored = ReadRigidFlag(node, kStoredFlagKey))
        SetRigidFlag(kStoredFlag, *stored);
    SetRigidFlag(kFastKeyframe, ReadRigidFlag(node, kFastKeyframeKey).value_or(false));
    SetRigidFlag(kAttractable, ReadRigidFlag(node, kAttractableKey).value_or(true));
    SetRigidFlag(kFarCollision, ReadRigidFlag(node, kFarCollisionKey).value_or(false));
}

void CSimpleRigidObject::ReadWorld(const CPropertyContainer& node)
{
    CMatrix4f world;
    if (!node.GetMatrix(RigidKey("world"), world))
    {
        DebugPrintf("CSimpleRigidObject: no \"world\" matrix, placed at the identity\n");
        world = CMatrix4f();
    }
    // Removes scale and skew, so m_world holds rotation and translation alone.
    world.Orthonormalize();
    // Tests for a mirrored matrix: the cross product of the first two rows should point along the
    // third. With rows (1,0,0), (0,1,0) and (0,0,-1) the dot product is -1, so the third row is
    // turned round to (0,0,1), keeping its w.
    const CVector3f cross = CVector3f::Cross(world.GetRow(0), world.GetRow(1));
    if (CVector3f::Dot(cross, world.GetRow(2)) < 0.0f)
        world.SetRow(2, world.GetRow(2) * -1.0f, world.m[2][3]);
    m_world = world;
}

void CSimpleRigidObject::ReadModel(const CPropertyContainer& node)
{
    std::string fileName;
    node.GetString(RigidKey("filename"), fileName);
    // Without a file name the present model, if there is one, is kept and merely gets the flags
    // and place again.
    if (!fileName.empty())
    {
        // Releases the old model before the new one is created; the assignment alone would have
        // both alive for a moment.
        m_model.reset();
        m_model = CModelInstanceHolder::Create(fileName, m_world);
    }
    if (!m_model)
        return;
    m_model->SetVisible((m_flags & kVisible) != 0);
    m_model->SetMoving((m_flags & kDynamic) != 0);
    // The tint starts cleared. Colour passes multiply by the instance colour,
    // so a cleared tint is white; a black one drew the model black.
    m_model->SetTint(255, 255, 255, 0);
    m_model->SetTransform(m_world);
}

void CSimpleRigidObject::ReleasePhysics()
{
    // The plain body pointer stays valid until m_physics is reset, so listener, obstacle, world
    // entry and owner are dealt with first.
    CPfxRigidBody* body = GetBody();
    if (body)
        body->RemoveActivationListener(m_activationListener.get());
    m_deformableListener.reset();
    DropObstacle();
    if (const std::shared_ptr<IPfxInstance>& instance = m_physics.GetInstance())
    {
        instance->RemoveFromWorld();
        if (instance->GetOwner() == this)
            instance->SetOwner(nullptr);
    }
    m_physics.Reset();
}

void CSimpleRigidObject::CreatePhysics(const CPropertyContainer& node, const std::string& collision)
{
    // An object without a collision name has no body. It stays a plain model that SetTransform can
    // move.
    if (collision.empty())
        return;
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system)
        return;
    CPfxInstance created;
    if (!system->CreatePfx(collision, created, m_world, nullptr) || created.IsEmpty())
    {
        DebugPrintf("SimpleRigidObject: Could not find %s \n", collision.c_str());
        return;
    }
    m_physics = created;
    ApplyPhysicsParams(node);
    // Fetched after ApplyPhysicsParams on purpose: that call can reach SetBuoyancy, which replaces
    // the instance, and a pointer taken earlier would belong to the old body.
    CPfxRigidBody* body = GetBody();
    if (!body)
        return;
    body->AddActivationListener(m_activationListener.get());
    body->SetOwner(this);
    if (m_model)
    {
        const auto shared = std::dynamic_pointer_cast<CPfxRigidBody>(m_physics.GetInstance());
        if (CDeformableCollisionListener::IsApplicable(shared, m_model.get()))
        {
            m_deformableListener = std::make_unique<CDeformableCollisionListener>(shared, m_model.get());
            // The callback captures this object, which owns the listener and destroys it in
            // ReleasePhysics or the destructor.
            m_deformableListener->SetOnRecorded([this] { RequestUpdate(); });
        }
    }
    if (const auto& native = body->GetRigidBody())
        native->SetFilterWord((m_flags & kFixed) ? kFixedFilterInfo : 0u);
}

void CSimpleRigidObject::ApplyMotion()
{
    CPfxRigidBody* body = GetBody();
    if (!body)
        return;
    // A fixed object wins over the other flags: with kFixed set, kDynamic and kKeyFramed are not
    // looked at.
    if (m_flags & kFixed)
    {
        if (!body->IsFixed())
            body->SetMotionType(0);
        return;
    }
    // Keyframing takes effect here when both flags are set. The object is then moved through
    // MoveToKeyframe until Release gives it motion type 1.
    if ((m_flags & kDynamic) && (m_flags & kKeyFramed))
    {
        if (body->IsDynamic())
            body->SetMotionType(2);
        // Takes over the place the body reports after the change, so that m_world agrees with it.
        body->GetTransform(m_world, true);
    }
}

void CSimpleRigidObject::ReadCollisionEffects(const CPropertyContainer& node)
{
    for (const char* key :
         {"collision_effect_id_impact", "collision_effect_id_slide", "collision_effect_id_roll"})
    {
        int32_t id = -1;
        // An id of -1 means the same as no id. One usable id among the three is enough: the
        // effects object then reads the whole node and the loop ends.
        if (!node.GetInt(RigidKey(key), id) || id == -1)
            continue;
        if (!m_collisionEffects)
            m_collisionEffects = GetWorldHost().MakeCollisionEffects();
        m_collisionEffects->ReadProperties(node);
        return;
    }
}

// --- showing ------------------------------------------------------------------

void CSimpleRigidObject::Show()
{
    // Repeated calls change nothing, so the model and the body are not entered twice.
    if (m_flags & kVisible)
        return;
    SetRigidFlag(kVisible, true);
    SetRigidFlag(kFadingOut, false);
    if (m_model)
    {
        m_model->SetVisible(true);
        m_model->SetOpacityByte(255);
        m_model->AddDynamic();
    }
    CPfxRigidBody* body = GetBody();
    if (!body)
        return;
    // The body is set to m_world before it enters, since the object may have been moved by
    // Teleport while hidden.
    if (!body->IsInWorld())
    {
        body->SetTransform(m_world);
        body->AddToWorld();
        // A body that enters awake reports no wake-up, nor does one whose
        // entry waits for the step in flight: follow it from now.
        if (body->IsDynamic() && (body->IsActive() || !body->IsInWorld()))
            RequestUpdate();
    }
    // Obstacles are for dynamic bodies. During the first reading kPhysicsSetUp is set before Show,
    // so the condition holds there too.
    if ((m_flags & kPhysicsSetUp) && body->IsDynamic())
    {
        CreateObstacle();
        FitObstacle();
        // CreateObstacle sets the flag to ask for a later fit; the fit has just been done, so the
        // request is withdrawn.
        SetRigidFlag(kObstacleMoving, false);
    }
}

void CSimpleRigidObject::Hide()
{
    if (!(m_flags & kVisible))
        return;
    SetRigidFlag(kVisible, false);
    if (m_target)
        if (CTargetSystem* targets = CTargetSystem::GetInstance())
            targets->RemoveTarget(m_target.get());
    if (CPfxRigidBody* body = GetBody())
    {
        // Stops the body before it leaves the world, so that it has no old motion to resume when
        // Show brings it back.
        SetLinearVelocity(*body, CVector3f());
        SetAngularVelocity(*body, 0.0f, 0.0f, 0.0f);
        body->RemoveFromWorld();
    }
    if (m_model)
    {
        m_model->SetVisible(false);
        m_model->RemoveDynamic();
    }
    // Paths are no longer blocked by a hidden object; Show makes a new obstacle when one is
    // needed.
    DropObstacle();
}

// --- per frame ----------------------------------------------------------------

bool CSimpleRigidObject::Update(float dt)
{
    UpdateRigid(dt);
    // True while the update flag is set or a fade is running. The fade counts by itself, so a body
    // that falls asleep and clears the flag does not cut it short.
    return (GetFlags() & kFlagUpdateWanted) || (m_flags & kFadingOut);
}

void CSimpleRigidObject::UpdateRigid(float dt)
{
    if (m_target)
        m_targetPosition = m_world.GetTranslation();
    if (m_flags & kFadingOut)
    {
        // The fade ends in a real Hide, which also takes the body and the obstacle away. Without a
        // model there is nothing to fade, so the object hides at once.
        if (!m_model || m_fadeTime >= kFadeSeconds)
        {
            Hide();
            SetRigidFlag(kFadingOut, false);
            ClearFlags(kFlagUpdateWanted);
            return;
        }
        // Opacity falls by a quarter each second: 0.75 after 1 s, 0.5 after 2 s.
        m_model->SetAlpha(1.0f - m_fadeTime * 0.25f);
        m_fadeTime += dt;
    }
    UpdateWaterEntry();

    CPfxRigidBody* body = GetBody();
    // A visible fixed body that is out of the world is entered once the active camera is near
    // enough. Squared distances are compared, which spares the root.
    if (body && (m_flags & kVisible) && body->IsFixed() && !body->IsInWorld())
        if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        {
            const CVector3f offset =
                cameras->GetActiveCamera().world.GetTranslation() - m_world.GetTranslation();
            if (offset.LengthSquared() < kReaddDistanceSquared)
                body->AddToWorld();
        }
    // Without a body nothing reports sleep, so the model is treated as moving.
    if (m_model)
        m_model->SetMoving(!body || body->IsActive());
    // A body that is asleep or out of the world does not overwrite m_world. A fixed body is read
    // just when the object carries kDynamic.
    if (body && body->IsInWorld() && body->IsActive() && (!body->IsFixed() || (m_flags & kDynamic)))
        body->GetTransform(m_world, true);
    if (body && (m_flags & kPhysicsSetUp) && body->IsInWorld() && body->IsDynamic())
        UpdateObstacle(dt);
    ReportAfloat();
    ReportVehicle(dt);

    // Played after the transform was read, because slide effects take their direction from
    // m_world.
    PlayRecordedContacts();
    if (m_deformableListener)
        m_deformableListener->ApplyRecordedContacts();
    std::unique_ptr<SPendingImpact> fired;
    {
        // The impact is counted down and taken out under the lock but fired after it is released.
        // The mutex is not recursive, so an effect of the impact that came back to ScheduleImpact
        // or a collision call would otherwise lock up.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pendingImpact)
        {
            m_pendingImpact->delay -= dt;
            // Strictly below zero: a delay of 0.1 s with steps of 0.04 s goes 0.06, 0.02, -0.02
            // and fires on the third update.
            if (m_pendingImpact->delay < 0.0f)
                fired = std::move(m_pendingImpact);
            else
                SetFlags(kFlagUpdateWanted);
        }
    }
    if (fired)
        FireImpact(*fired);
    if (m_collisionEffects)
        m_collisionEffects->Update(dt);
}

void CSimpleRigidObject::PostUpdate(float dt)
{
    (void)dt;
    // Gives the model the place that Update has settled on for this frame.
    if (m_model)
        m_model->SetTransform(m_world);
}

void CSimpleRigidObject::UpdateWaterEntry()
{
    // kUnderWater makes this a one-time event for each crossing: set on the way down, cleared when
    // the origin is back at or above the line.
    if (m_world.m[3][1] >= kWaterLine)
    {
        SetRigidFlag(kUnderWater, false);
        return;
    }
    if (m_flags & kUnderWater)
        return;
    SetRigidFlag(kUnderWater, true);
    CPfxRigidBody* body = GetBody();
    const CVector3f velocity = body ? RigidVelocity(*body, false) : CVector3f();
    // Slow sinking makes no splash; the downward speed must exceed 1. Without a body the velocity
    // is zero and the method ends here.
    if (!(velocity.y < -1.0f))
        return;
    const CVector3f position = m_world.GetTranslation();
    // The real sea surface at this spot is preferred; the constant line stands in when there is no
    // sea.
    float surface = kWaterLine;
    if (CPhysicsSystem* system = CPhysicsSystem::GetInstance(); system && system->GetSea())
        surface = system->GetSea()->GetWaterHeight(position.x, position.z);
    // The water depth is capped at 1, so deep water does not add strength. With mass 20 and a fall
    // speed of 3 the strength is 10 * 20 * 1 * 3 = 600 in deep water and 150 at a depth of 0.5.
    const float depth = std::min(1.0f, kWaterLine - GetTerrainHeight(position));
    const float mass = body ? body->GetMass() : 1.0f;
    PlaySurfaceEffect(CVector3f(position.x, surface, position.z), 0u, CVector3f(0.0f, 1.0f, 0.0f),
                      10.0f * mass * depth * depth * std::fabs(velocity.y));
}

// --- obstacle -----------------------------------------------------------------

void CSimpleRigidObject::CreateObstacle()
{
    if (m_obstacle)
        return;
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    NVumAI::CAIPathfindingSystem* pathfinding = ai ? ai->GetPathfinding() : nullptr;
    if (!pathfinding)
        return;
    m_obstacle =
        NVumAI::TIntrusivePointer<NVumAI::CAIPathfindingAgentBox>(new NVumAI::CAIPathfindingAgentBox);
    pathfinding->RegisterAgent(m_obstacle.Get());
    // Stays off until FitObstacle gives it a valid box; kObstacleMoving marks that the fit is
    // still due.
    m_obstacle->SetEnabled(false);
    m_obstacle->SetBlocking(true);
    m_obstacleTimer = 0.0f;
    SetRigidFlag(kObstacleMoving, true);
}

void CSimpleRigidObject::DropObstacle()
{
    if (!m_obstacle)
        return;
    // The pathfinding system was handed a plain pointer, so it is told to forget the agent before
    // this reference is given up.
    if (NVumAI::CAIPathfindingSystem* system = m_obstacle->GetSystem())
        system->UnregisterAgent(m_obstacle.Get());
    m_obstacle.Reset();
}

void CSimpleRigidObject::FitObstacle()
{
    if (!m_obstacle)
        return;
    CAABB box;
    box.Reset();
    m_physics.GetWorldAabb(box);
    // No usable bounds, for instance without an instance: the obstacle is switched off rather than
    // left with an old box.
    if (!box.IsValid())
    {
        m_obstacle->SetEnabled(false);
        return;
    }
    m_obstacle->SetEnabled(true);
    // The world box's corners in the object's own frame.
    CMatrix4f toLocal = m_world;
    // The agent takes a box in local axes plus a position, while physics gives a box in world
    // axes, so the corners are carried back through the inverse of m_world.
    toLocal.Invert();
    CAABB local;
    local.Reset();
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of the counter choose min or max per axis: corner 5, binary 101, is max
        // x, min y, max z.
        const CVector3f point((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                              (corner & 4) ? box.max.z : box.min.z);
        // The result encloses the turned world box, so it can be larger than the object. At 45
        // degrees about the vertical, a world box 1.41 wide and deep becomes a local one 2 wide
        // and deep.
        local.AddPoint(CVector3f::TransformCoord(point, toLocal));
    }
    m_obstacle->SetLocalBox(local.min, local.max);
    m_obstacle->SetPosition(m_world.GetTranslation());
}

void CSimpleRigidObject::UpdateObstacle(float dt)
{
    // Covers a dynamic body that has no obstacle yet, such as one made dynamic by Release after it
    // was shown.
    if (!m_obstacle)
    {
        CreateObstacle();
        FitObstacle();
    }
    m_obstacleTimer += dt;
    // Speeds are looked at once per interval, not in each frame.
    if (m_obstacleTimer < kObstacleInterval)
        return;
    m_obstacleTimer = 0.0f;
    CPfxRigidBody* body = GetBody();
    if (!body || !m_obstacle)
        return;
    const bool moving = RigidVelocity(*body, false).LengthSquared() > kMovingSpeedSquared;
    const bool turning = RigidVelocity(*body, true).LengthSquared() > kMovingSpeedSquared;
    // A moving object does not block paths. It is switched off here and fitted again at the first
    // check that finds it still.
    if (moving || turning)
    {
        m_obstacle->SetEnabled(false);
        SetRigidFlag(kObstacleMoving, true);
        return;
    }
    // Fits once after the motion ends; later checks of a resting body do no work.
    if (m_flags & kObstacleMoving)
    {
        FitObstacle();
        SetRigidFlag(kObstacleMoving, false);
    }
}

// --- moving -------------------------------------------------------------------

void CSimpleRigidObject::Teleport(const CMatrix4f& matrix)
{
    m_world = RigidOrthonormalized(matrix);
    // A hidden object just records the place, and Show sets the body there later.
    if (m_flags & kVisible)
        if (CPfxRigidBody* body = GetBody())
        {
            // A fixed body already in the world is taken out before it is moved and entered again
            // below; a body of another kind is moved where it is.
            if (body->IsFixed() && body->IsInWorld())
                body->RemoveFromWorld();
            body->SetTransform(m_world);
            body->AddToWorld();
        }
    if (m_model)
        m_model->SetTransformTeleport(matrix);
    if (m_collisionEffects)
        m_collisionEffects->SetTransform(m_world);
}

void CSimpleRigidObject::SetTransform(const CMatrix4f& matrix)
{
    PROFILE_SCOPE("CSimpleRigidObject::SetTransform", "GAME");
    // With physics present the body decides the place, and a matrix written here would be
    // overwritten by the next transform read. Such objects are moved by Teleport or
    // MoveToKeyframe.
    if (!m_physics.IsEmpty())
        return;
    m_world = RigidOrthonormalized(matrix);
    if (m_model)
        m_model->SetTransform(matrix);
    if (m_collisionEffects)
        m_collisionEffects->SetTransform(m_world);
}

bool CSimpleRigidObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CSimpleRigidObject::MoveToKeyframe(const CMatrix4f& matrix)
{
    CPfxRigidBody* body = GetBody();
    if (!body)
        return;
    const CMatrix4f target = RigidOrthonormalized(matrix);
    // The body may be asleep, so it is woken before it is given the motion towards the target.
    Activate(*body);
    // The flag multiplies the time handed over by 16: a frame of 1/60 s becomes about 0.27 s.
    const float time = GetStateFrameTime() * ((m_flags & kFastKeyframe) ? kFastKeyframeFactor : 1.0f);
    ApplyHardKeyframe(*body, target, time);
}

// --- hits and impacts -----------------------------------------------------------

bool CSimpleRigidObject::OnHit(const void* hitRecord, IPfxInstance* source, bool& stop)
{
    stop = false;
    const auto* hit = static_cast<const SPhysicsHit*>(hitRecord);
    // Without a record there is nothing to apply, and the hit still counts as accepted.
    if (!hit)
        return true;
    (void)source;
    // The push and the damage to breakable parts need a dynamic object, but the damage owner below
    // is told of the hit either way.
    if (CPfxRigidBody* body = GetBody(); body && (m_flags & kDynamic))
    {
        ApplyPointImpulse(*body, hit->direction * hit->impulse, hit->point);
        PassDamageToBody(hit->damage.amount, hit->ray);
    }
    // The object does not keep its damage owner alive; once the owner is gone the hit causes no
    // damage there.
    if (const std::shared_ptr<CDamageable> owner = m_damageOwner.lock())
        HighlightDamage(owner->ApplyHit(&hit->damage, 0));
    return true;
}

void CSimpleRigidObject::ScheduleImpact(const CVector3f& direction, float damage, float impulse,
                                        int32_t sourceId, float delay)
{
    (void)sourceId;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // The first impact wins: while one is waiting, later ones are dropped, and neither its
        // delay nor its damage changes.
        if (!m_pendingImpact)
            m_pendingImpact =
                std::make_unique<SPendingImpact>(SPendingImpact{direction, damage, impulse, delay});
    }
    RequestUpdate();
}

void CSimpleRigidObject::ScheduleImpactAlt(const CVector3f& direction, float damage, float impulse,
                                           int32_t sourceId, float delay)
{
    ScheduleImpact(direction, damage, impulse, sourceId, delay);
}

void CSimpleRigidObject::FireImpact(const SPendingImpact& impact)
{
    if (CPfxRigidBody* body = GetBody(); body && (m_flags & kDynamic))
    {
        CVector3f point;
        // A delayed impact carries no hit point, so the push is applied at the point of the body
        // closest to the object's origin.
        body->GetClosestPoint(point, m_world.GetTranslation());
        ApplyPointImpulse(*body, impact.direction * impact.strength, point);
        PassDamageToBody(impact.damage, nullptr);
    }
    if (const std::shared_ptr<CDamageable> owner = m_damageOwner.lock())
        HighlightDamage(owner->ApplyDamage(impact.damage, 1, -1, true));
}

int32_t CSimpleRigidObject::DamageAsInteger(float damage)
{
    // Saturates: a damage beyond the integer range is the largest the parts take.
    if (std::isnan(damage))
        return 0;
    // float(INT32_MAX) rounds up to 2^31, itself out of range.
    if (damage >= 2147483648.0f)
        return INT32_MAX;
    // This limit is exactly representable as a float, so the comparison itself is exact.
    if (damage <= -2147483648.0f)
        return INT32_MIN;
    // The fraction is cut off, so 7.9 becomes 7 and 0.9 becomes 0.
    return int32_t(damage);
}

void CSimpleRigidObject::PassDamageToBody(float damage, const SPfxRayResult* ray)
{
    // Breakable bodies only: a plain body has no damage entry.
    auto* breakable = dynamic_cast<CPfxBreakable*>(GetBody());
    if (!breakable)
        return;
    // Health is copied first because the hit changes the parts in place. Comparing afterwards
    // finds those that went from above zero to zero or below, and just these are logged.
    std::vector<int32_t> before;
    for (const SPfxPart& part : breakable->GetParts())
        before.push_back(part.health);
    const int32_t amount = DamageAsInteger(damage);
    breakable->OnHit(amount, ray, amount, true);
    const std::vector<SPfxPart>& parts = breakable->GetParts();
    // Both sizes are checked, as the hit might change the number of parts.
    for (size_t i = 0; i < parts.size() && i < before.size(); ++i)
        if (before[i] > 0 && parts[i].health <= 0 && parts[i].desc)
            DebugPrintf("CSimpleRigidObject: %s's part %u came off, damage %d\n", m_name.c_str(),
                        unsigned(parts[i].desc->partId), amount);
}

void CSimpleRigidObject::HighlightDamage(float damage)
{
    // Written as a negation so that NaN is turned away together with zero and negative damage.
    if (!(damage > 0.0f))
        return;
    GetWorldHost().HighlightDamage(GetSelfPointer());
}

bool CSimpleRigidObject::HasLiveDamageOwner() const
{
    const std::shared_ptr<CDamageable> owner = m_damageOwner.lock();
    return owner && owner->GetHealth() > 0.0f;
}

// --- collisions ---------------------------------------------------------------

void CSimpleRigidObject::OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a,
                                           float b, CPhysicsGameObject* other)
{
    SRecordedContact recorded{0, contact, strength, a, b, false};
    // Answered now so that the record holds a plain flag and no pointer to the other object, which
    // could be gone by the time the contact is played.
    recorded.otherIsCharacter = other && GetWorldHost().IsCharacter(*other);
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // Recorded even without collision effects, since an impact can also damage the owner.
        m_contacts.push_back(recorded);
    }
    RequestUpdate();
}

void CSimpleRigidObject::OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a,
                                          float b, uint32_t unused)
{
    (void)unused;
    // A slide has no use but its effect, so it is dropped without an effects object or with a
    // strength of 2 or less.
    if (!m_collisionEffects || !(strength > 2.0f))
        return;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_contacts.push_back({1, contact, strength, a, b, false});
    }
    RequestUpdate();
}

void CSimpleRigidObject::OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a,
                                         float b, uint32_t unused)
{
    (void)unused;
    if (!m_collisionEffects)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_contacts.push_back({2, contact, strength, a, b, false});
    }
    RequestUpdate();
}

void CSimpleRigidObject::PlayRecordedContacts()
{
    // The list is swapped out under the lock and played without it. Contacts that arrive meanwhile
    // go into the emptied member and wait for the next update.
    std::vector<SRecordedContact> contacts;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        contacts.swap(m_contacts);
    }
    for (const SRecordedContact& recorded : contacts)
    {
        if (recorded.kind == 0)
        {
            PlayImpact(recorded);
            continue;
        }
        if (!m_collisionEffects)
            continue;
        if (recorded.kind == 1)
        {
            CVector3f along = m_world.GetRow(2) * -1.0f;
            // Removes the part of the direction that points into the surface, leaving it flat
            // along the contact. For (0, -0.6, -0.8) on a floor with normal (0, 1, 0), this leaves
            // (0, 0, -0.8), which RigidFrameAt normalises.
            along -= recorded.contact.normal * CVector3f::Dot(along, recorded.contact.normal);
            m_collisionEffects->PlayEffect(ICollisionEffects::E_SLIDE, int32_t(recorded.a),
                                           int32_t(recorded.b), recorded.strength,
                                           RigidFrameAt(recorded.contact.point, along));
        }
        else
            m_collisionEffects->PlayEffect(ICollisionEffects::E_ROLL, int32_t(recorded.a),
                                           int32_t(recorded.b), recorded.strength,
                                           RigidFrameAt(recorded.contact.point, CVector3f()));
    }
}

void CSimpleRigidObject::PlayImpact(const SRecordedContact& recorded)
{
    // Single precision on purpose: |500| x 0.01f is exactly 5.
    const float s = std::fabs(recorded.strength * 0.01f);
    const float magnitude = std::fabs(recorded.strength);
    // A strength of 750 gives about 7.5 damage. Contact with a character does no damage here,
    // though the effect below may still play.
    if (const std::shared_ptr<CDamageable> owner = m_damageOwner.lock();
        owner && !recorded.otherIsCharacter && s >= 5.0f)
        HighlightDamage(owner->ApplyDamage(s, 3, -1, true));
    if (!(s >= 5.0f) || !m_collisionEffects || !(magnitude > 50.0f))
        return;
    float played = magnitude;
    // While the impact effect is running the strength does not drop: after 800, a hit of 600 plays
    // at 800 and one of 900 raises the peak. Once the effect has ended, a hit of 600 plays at 600.
    if (m_collisionEffects->IsActive(ICollisionEffects::E_IMPACT) && m_impactPeak >= magnitude)
        played = m_impactPeak;
    else
        m_impactPeak = magnitude;
    m_collisionEffects->PlayEffect(ICollisionEffects::E_IMPACT, int32_t(recorded.a), int32_t(recorded.b),
                                   played,
                                   RigidFrameAt(recorded.contact.point, recorded.contact.normal * -1.0f));
}

void CSimpleRigidObject::PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                                           float strength)
{
    (void)unused;
    // The frame looks against the normal, so for flat water its forward row points straight down.
    if (m_collisionEffects)
        m_collisionEffects->PlaySplash(strength, RigidFrameAt(point, normal * -1.0f));
    DebugPrintf("CSimpleRigidObject: splash at %.1f %.1f %.1f, strength %.1f\n", double(point.x),
                double(point.y), double(point.z), double(strength));
}

// --- buoyancy -----------------------------------------------------------------

void CSimpleRigidObject::SetBuoyancy(const SBuoyancyParams& params)
{
    // Water behaviour is added by building a second instance from the same prototype and swapping
    // it in. Every check that can fail comes before the old body is touched, so a refusal leaves
    // the object as it was.
    CPfxRigidBody* old = GetBody();
    if (!old || !m_physics.GetPrototype())
        return;
    if (!(params.radius > 0.0f))
    {
        DebugPrintf("CSimpleRigidObject: %s's buoyancy has radius %g: no water model\n", m_name.c_str(),
                    double(params.radius));
        return;
    }
    CPhysicsSystem& system = old->GetSystem();
    CMatrix4f placed = m_world;
    // The new instance is placed relative to the physics origin: an object at x = 1010 with the
    // origin at x = 1000 is built at x = 10.
    placed.SetTranslation(m_world.GetTranslation() - system.GetOrigin());
    CPfxInstance rebuilt = CPfxInstance::CreateFromPrototype(m_physics.GetPrototype(), placed);
    auto* body = dynamic_cast<CPfxRigidBody*>(rebuilt.GetInstance().get());
    if (!body)
        return;
    // The physics layer's model, run by the world in each step beside the body.
    body->SetBoyancy(std::make_shared<hkBoyancy>(MakeBoyancyInfo(params)));
    // Asked before the removal below, which would make the answer false.
    const bool wasInWorld = old->IsInWorld();
    old->RemoveActivationListener(m_activationListener.get());
    old->RemoveFromWorld();
    if (old->GetOwner() == this)
        old->SetOwner(nullptr);
    // During the first reading the flag is still clear, and CreatePhysics connects the listener
    // and the owner once ApplyPhysicsParams has returned.
    const bool listened = (m_flags & kPhysicsSetUp) != 0;
    // This may drop the last reference to the old instance, so the old pointer must not be used
    // from here on.
    m_physics = rebuilt;
    m_buoyancy = params;
    if (listened)
    {
        body->AddActivationListener(m_activationListener.get());
        body->SetOwner(this);
        if (wasInWorld)
            body->AddToWorld();
    }
}

hkBoyancyCinfo CSimpleRigidObject::MakeBoyancyInfo(const SBuoyancyParams& params)
{
    // A plain translation of the parameters; depthConstant becomes the limit of the vertical drag
    // speed, and the w of each buoy is dropped.
    hkBoyancyCinfo info;
    info.sphereRadius = params.radius;
    info.boyancy = params.buoyancy;
    info.drag = params.drag;
    info.sideArea = params.sideArea;
    info.bottomArea = params.bottomArea;
    info.maxVerticalDragSpeed = params.depthConstant;
    for (const CVector4f& buoy : params.points)
        info.spheres.emplace_back(buoy.x, buoy.y, buoy.z);
    // A record without buoys floats on one at the body's origin.
    if (info.spheres.empty())
        info.spheres.emplace_back(0.0f, 0.0f, 0.0f);
    return info;
}

void CSimpleRigidObject::ReportVehicle(float dt)
{
    // Writes at most two messages per object: one on the first step, then one when the vehicle
    // rests or the report time runs out. Rested is the final state in both cases.
    if (m_vehicleReport == EVehicleReport::Rested)
        return;
    auto* vehicle = dynamic_cast<CPfxVehicle*>(GetBody());
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!vehicle || !vehicle->IsInWorld() || !system)
        return;
    const auto* car = dynamic_cast<const CPfxCar*>(vehicle);
    if (m_vehicleReport == EVehicleReport::None)
    {
        m_vehicleReport = EVehicleReport::Stepped;
        m_vehicleTime = m_vehicleStillTime = 0.0f;
        DebugPrintf("CSimpleRigidObject: vehicle %s on its first step: type %d, %d vehicles in the world, maximum "
                    "speed %.1f km/h, in water %s\n",
                    m_name.c_str(), vehicle->GetType(), int(system->VehicleCount().load()),
                    double(car ? car->GetMaxSpeed() : 0.0f), vehicle->IsInWater() ? "yes" : "no");
        return;
    }
    m_vehicleTime += dt;
    const float speed = RigidVelocity(*vehicle, false).Length();
    const float turning = RigidVelocity(*vehicle, true).Length();
    // A bobbing or bouncing body passes through a standstill: rest is still for a while.
    const bool still = !vehicle->IsActive() || (speed < kVehicleRestSpeed && turning < kVehicleRestSpeed);
    // Any movement sets the count back to zero, so the still time must be unbroken.
    m_vehicleStillTime = still ? m_vehicleStillTime + dt : 0.0f;
    // A sleeping vehicle counts as resting at once, without waiting for the rest time.
    const bool rests = !vehicle->IsActive() || m_vehicleStillTime >= kVehicleRestTime;
    if (!rests && m_vehicleTime < kVehicleReportTime)
        return;
    m_vehicleReport = EVehicleReport::Rested;
    CMatrix4f at;
    vehicle->GetTransform(at, true);
    // The y of the up row is the cosine of the tilt: 1 is upright, 0.5 is 60 degrees. The clamp
    // keeps rounding slightly past 1 from turning the arc cosine into NaN.
    const float tilt = std::acos(std::clamp(at.GetRow(1).Normalized().y, -1.0f, 1.0f)) * 57.29578f;
    const CVector3f centre = at.GetTranslation();
    const float sea = system->GetSea() ? system->GetSea()->GetWaterHeight(centre.x, centre.z) : 0.0f;
    // Where each tyre's zone stands against its wheel.
    float zoneOffset = 0.0f;
    if (car)
        for (size_t i = 0; i < vehicle->GetZones().size(); ++i)
        {
            CAABB box;
            box.Reset();
            vehicle->GetZones()[i].phantom->GetWorldAabb(box);
            CVector3f wheel;
            CMatrix4f rotation;
            car->GetWheelTransform(int(i), wheel, rotation);
            // Adds the physics origin so that the wheel can be compared with the centre of the
            // zone's world box.
            wheel += system->GetOrigin();
            // Keeps the largest distance of the wheels; a zone without a valid box shows up as
            // FLT_MAX.
            zoneOffset = std::max(zoneOffset, box.IsValid() ? ((box.min + box.max) * 0.5f - wheel).Length() : FLT_MAX);
        }
    DebugPrintf("CSimpleRigidObject: vehicle %s %s after %.1f s: %.3f m/s, %.1f degrees from upright, %.2f m "
                "above the sea, in water %s, tyre zones within %.3f m of the wheels\n",
                m_name.c_str(), rests ? "rests" : "still moving", double(m_vehicleTime), double(speed), double(tilt),
                double(centre.y - sea),
                vehicle->IsInWater() ? "yes" : "no", double(zoneOffset));
}

void CSimpleRigidObject::ReportAfloat()
{
    // Reported once in the object's life; until then the check is repeated in each update.
    if (m_reportedAfloat)
        return;
    const CPfxRigidBody* body = GetBody();
    const CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!body || !body->GetBoyancy() || !body->IsInWorld() || !system || !system->GetSea())
        return;
    // The model's spheres are fixed once it is made: the main thread may read them.
    const hkBoyancy& model = *body->GetBoyancy();
    for (const CVector3f& sphere : model.GetSpheres())
    {
        const CVector3f at = CVector3f::TransformCoord(sphere, m_world);
        // A sphere touches the water when its lowest point is below the surface: centre at 0.3,
        // radius 0.5 and surface 0 give -0.2, which counts. The first such sphere is enough.
        if (!(at.y - model.GetSphereRadius() < system->GetSea()->GetWaterHeight(at.x, at.z)))
            continue;
        m_reportedAfloat = true;
        const CVector3f centre = m_world.GetTranslation();
        DebugPrintf("CSimpleRigidObject: %s afloat, its first step in the water at %.1f %.1f %.1f\n",
                    m_name.c_str(), double(centre.x), double(centre.y), double(centre.z));
        return;
    }
}

// --- events -------------------------------------------------------------------

void CSimpleRigidObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The tests are independent, so a channel found in several lists runs their actions in this
    // order; one in both the show and hide lists leaves the object hidden.
    if (m_onShow.Contains(channel))
    {
        Show();
        // Show may return early for a visible object, yet the event still wakes its body.
        if (CPfxRigidBody* body = GetBody(); body && body->IsInWorld())
            Activate(*body);
    }
    if (m_onHide.Contains(channel))
        Hide();
    if (m_onMoveToPlayer.Contains(channel))
        MoveToPlayer();
    if (m_onRelease.Contains(channel))
        Release();
    if (m_onReadd.Contains(channel))
        if (CPfxRigidBody* body = GetBody())
        {
            body->RemoveFromWorld();
            body->AddToWorld();
        }
    if (m_onFadeOut.Contains(channel))
    {
        // The fade itself runs in UpdateRigid, so an update must be requested for an object that
        // is at rest.
        SetRigidFlag(kFadingOut, true);
        m_fadeTime = 0.0f;
        RequestUpdate();
    }
}

void CSimpleRigidObject::MoveToPlayer()
{
    const std::shared_ptr<CGameObject> character = GetWorldHost().GetPlayerCharacter();
    CMatrix4f at;
    // Without a player character, or when it gives no transform, the object stays where it is.
    if (character && character->GetTransform(at))
        Teleport(at);
}

void CSimpleRigidObject::Release()
{
    // Cleared even when there is no body or it is already dynamic, so the object no longer counts
    // as keyframed.
    SetRigidFlag(kKeyFramed, false);
    CPfxRigidBody* body = GetBody();
    if (!body || body->IsDynamic())
        return;
    body->SetMotionType(1);
    // The changed body is woken and the updates are requested, so that it starts to move and
    // m_world follows it.
    Activate(*body);
    RequestUpdate();
}

// --- saving -------------------------------------------------------------------

void CSimpleRigidObject::SaveState(CSaveContainer& container)
{
    // The record is stored under the object's id and holds the visibility alone; Begin and
    // EndObject must stay paired.
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kRigidVisibleField, (m_flags & kVisible) != 0);
    container.EndObject();
}

void CSimpleRigidObject::LoadState(CSaveContainer& container)
{
    // A missing record or field leaves the visibility that SetProperties chose.
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    uint8_t visible = 0;
    if (!NTriggerRecord::ReadValue(container, kRigidVisibleField, visible))
        return;
    // Show and Hide return at once when the object is already in the wanted state, so loading the
    // same state does no work.
    if (visible)
        Show();
    else
        Hide();
}
