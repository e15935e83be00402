/*
 * Runs an object with an intact state 0 and a destroyed state 1, whose pose is kept in m_world.
 * SetProperties drops the old looks, reads the node, calls Load and then shows or hides the
 * result. In a frame, Update plays the recorded impacts, pulls the pose from an active body, looks
 * for a fall of health to zero and sends the transform events; PostUpdate then hands the pose to
 * the model. A death goes through OnDestroyed to SwitchState, which swaps model and body.
 * HandleEvent shows, hides, places or moves the object, or changes its key-framed flag.
 */
#include "Game/WorldObjects/DamageableObject.h"

#include "Base/Clock.h"
#include "Base/Geometry.h"
#include "Base/HalfFloat.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/FrameTime.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/TargetSystem.h"
#include "Game/World/WorldEventData.h"
#include "Game/World/WorldInterface.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kTargetKindAlive = 0;
constexpr uint32_t kTargetKindRestored = 3;

uint32_t DamageableKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Gives null for an empty handle and for an instance that is not a rigid body, so callers test the
// result. The pointer is borrowed from the handle.
CPfxRigidBody* RigidOf(const CPfxInstance& handle)
{
    return dynamic_cast<CPfxRigidBody*>(handle.GetInstance().get());
}

uint16_t HalfOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return FloatToHalf(bits);
}
} // namespace

CDamageableObject::CDamageableObject() : CDamageable(100.0f, 100.0f) {}

CDamageableObject::~CDamageableObject()
{
    // Release clears the owner pointers in the bodies and RemoveTarget unregisters the target,
    // before the memory they point to goes away.
    Release();
    RemoveTarget();
    m_target.reset();
    m_followOffset.reset();
}

// The state is used as an index unchecked, so it must be 0 or 1.
CPfxRigidBody* CDamageableObject::GetStateBody(int state) const { return RigidOf(m_bodies[size_t(state)]); }

IModelInstanceHolder* CDamageableObject::GetModelInstance() const { return m_models[size_t(m_state)].get(); }

// --- reading ------------------------------------------------------------------

void CDamageableObject::SetProperties(const CPropertyContainer& node)
{
    CDamageable::SetProperties(node);
    // Release hides through m_state, so it must run before the state goes back to 0.
    Release();
    m_state = 0;
    m_destroyDone = false;
    m_modelNames = {};
    m_collisionNames = {};
    node.GetString(DamageableKey("filename"), m_modelNames[0]);
    node.GetString(DamageableKey("collision"), m_collisionNames[0]);
    node.GetString(DamageableKey("name"), m_objectName);
    CMatrix4f world;
    if (node.GetMatrix(DamageableKey("world"), world))
        SetTransform(world);

    bool removable = false;
    m_removeTime = -1.0f;
    if (node.GetBool(kRemoveFlagKey, removable) && removable)
        node.GetFloat(kRemoveTimeKey, m_removeTime);
    ReadEvents(node);

    int32_t keyFramed = 0;
    if (node.GetInt(DamageableKey("key_framed"), keyFramed) && keyFramed > 0)
        SetFlag(kKeyFramed, true);
    SetFlag(kVisible, true);
    bool visible = true;
    if (node.GetBool(DamageableKey("visible"), visible))
        SetFlag(kVisible, visible);

    node.GetFloat(DamageableKey("force_power"), m_forcePower);
    node.GetFloat(kForceRangeKey, m_forceRange);
    node.GetFloat(kForceDamageKey, m_forceDamage);
    node.GetFloat(kStoredFirstKey, m_storedFirst);
    node.GetFloat(kStoredSecondKey, m_storedSecond);
    node.GetString(kDestroyedModelKey, m_modelNames[1]);
    node.GetString(kDestroyedCollisionKey, m_collisionNames[1]);
    node.GetInt(kDestroyEffectKey, m_destroyEffect);
    m_effectOffset = CMatrix4f();
    node.GetMatrix(kEffectOffsetKey, m_effectOffset);

    // The models and bodies are created at m_world, so the matrix and the names must be read by
    // now.
    Load();
    // A key-framed object starts with a key-framed body.
    if (m_objectFlags & kKeyFramed)
    {
        MakeCurrentKeyframed();
        if (CPfxRigidBody* body = GetStateBody(0))
            body->GetTransform(m_world, true);
    }

    int32_t targetable = 0;
    if (node.GetInt(kTargetableKey, targetable) && targetable > 0)
    {
        SetFlag(kTargetable, true);
        if (!m_target)
            CreateTarget(kTargetKindAlive);
    }
    int32_t saved = 0;
    if (node.GetInt(kSavedKey, saved) && saved > 0)
    {
        SetFlag(kSaved, true);
        m_savedWorld = m_world;
        m_savedRemoveTime = HalfOf(m_removeTime);
    }

    // LoadLook leaves the models hidden, so a visible object needs this call to appear and to put
    // its body into the world.
    if (m_objectFlags & kVisible)
        Show();
    else
        Hide();
    m_healthLastFrame = GetHealth();
    SetDamage(m_forceDamage);
    SetDamageKind(1);
}

void CDamageableObject::ReadEvents(const CPropertyContainer& node)
{
    CSendEvent::Load(m_sendTransformEvents, kSendTransformKey, "", node);
    if (!CSendEvent::LoadAndSubscribe(m_followTransformEvents, kFollowTransformKey, this, "", node))
        SetFlag(kFollowOffsetValid, false);
    CSendEvent::LoadAndSubscribe(m_makeKeyframedEvents, kMakeKeyframedKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_makeDynamicEvents, kMakeDynamicKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_showEvents, kShowKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_hideEvents, kHideKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_placeEvents, kPlaceKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopBroadcastEvents, kStopBroadcastKey, this, "", node);
}

// State 0 goes first and a failure ends the loop, so a destroyed look is not loaded without an
// intact one. With no destroyed model SwitchState leaves the intact look in place.
void CDamageableObject::Load()
{
    for (int state = 0; state < kStates; ++state)
        if (!LoadLook(state))
            return;
}

// A look needs a model but not a body: without a collision name, a physics system or a created
// instance it still counts as loaded.
bool CDamageableObject::LoadLook(int state)
{
    const size_t at = size_t(state);
    if (m_modelNames[at].empty())
        return false;
    m_models[at] = CModelInstanceHolder::Create(m_modelNames[at], m_world);
    if (!m_models[at])
        return false;
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    CPfxInstance created;
    if (system && !m_collisionNames[at].empty() &&
        system->CreatePfx(m_collisionNames[at], created, m_world, nullptr) && !created.IsEmpty())
    {
        m_bodies[at] = created;
        created.GetInstance()->SetOwner(this);
    }
    m_models[at]->SetMoving(true);
    m_models[at]->SetVisible(false);
    return true;
}

void CDamageableObject::Release()
{
    Hide();
    for (int state = 0; state < kStates; ++state)
    {
        const size_t at = size_t(state);
        if (const std::shared_ptr<IPfxInstance>& instance = m_bodies[at].GetInstance())
        {
            instance->RemoveFromWorld();
            if (instance->GetOwner() == this)
                instance->SetOwner(nullptr);
        }
        m_bodies[at].Reset();
        m_models[at].reset();
    }
}

// --- states and showing ---------------------------------------------------------

void CDamageableObject::SwitchState(int state)
{
    // The target is handled ahead of the early return, so it changes even when the state stays the
    // same or a look is missing.
    if (state == 1)
        RemoveTarget();
    else if (state == 0 && (m_objectFlags & kTargetable))
    {
        RemoveTarget();
        CreateTarget(kTargetKindRestored);
    }
    if (state == m_state || state < 0 || state >= kStates || !m_models[0] || !m_models[1])
        return;
    CModelInstanceHolder& oldModel = *m_models[size_t(m_state)];
    CModelInstanceHolder& newModel = *m_models[size_t(state)];
    newModel.SetVisible(oldModel.IsVisible());
    CPfxRigidBody* oldBody = GetStateBody(m_state);
    CPfxRigidBody* newBody = GetStateBody(state);
    // The new body is added only if the old one was in the world, and after the old one has left,
    // so the two do not collide.
    const bool wasInWorld = oldBody && oldBody->IsInWorld();
    if (oldBody)
        oldBody->RemoveFromWorld();
    if (newBody && wasInWorld)
    {
        newBody->SetTransform(m_world);
        newBody->AddToWorld();
    }
    oldModel.SetVisible(false);
    m_state = state;
    SetAlpha(1.0f);
    SetTransform(m_world);
}

void CDamageableObject::Show()
{
    SetFlag(kVisible, true);
    if (CPfxRigidBody* body = GetStateBody(m_state))
    {
        body->SetTransform(m_world);
        body->AddToWorld();
    }
    if (CModelInstanceHolder* model = m_models[size_t(m_state)].get())
    {
        model->SetVisible(true);
        model->SetOpacityByte(255);
    }
    SetAlpha(1.0f);
}

void CDamageableObject::Hide()
{
    SetFlag(kVisible, false);
    for (int state = 0; state < kStates; ++state)
        if (CPfxRigidBody* body = GetStateBody(state))
        {
            SetLinearVelocity(*body, CVector3f());
            SetAngularVelocity(*body, 0.0f, 0.0f, 0.0f);
        }
    if (CPfxRigidBody* body = GetStateBody(m_state))
        body->RemoveFromWorld();
    if (CModelInstanceHolder* model = m_models[size_t(m_state)].get())
        model->SetVisible(false);
}

void CDamageableObject::SetAlpha(float alpha)
{
    // Alpha acts as a switch here: 0.05 hides the object, while 1.0 changes nothing and does not
    // show it again.
    if (alpha < kHiddenAlpha)
        Hide();
}

void CDamageableObject::MakeCurrentKeyframed()
{
    CPfxRigidBody* body = GetStateBody(m_state);
    if (body && !body->IsFixed())
        body->SetMotionType(2);
}

// --- per frame ------------------------------------------------------------------

bool CDamageableObject::Update(float dt)
{
    (void)dt;
    PROFILE_SCOPE("CDamageableObject::Update", "GAME");
    // Impacts come first: they can cause the death and shift m_world before the body and the
    // health are looked at.
    PlayRecordedImpacts();
    if (CPfxRigidBody* body = GetStateBody(m_state); body && body->IsInWorld() && body->IsActive())
    {
        // The event that makes the object dynamic just clears kKeyFramed; the body's motion type
        // follows here, once it is active in the world.
        if (!(m_objectFlags & kKeyFramed) && !body->IsFixed() && !body->IsDynamic())
            body->SetMotionType(1);
        body->GetTransform(m_world, true);
    }
    const float health = GetHealth();
    // Fires on the crossing: from 20 to -5 it calls OnDestroyed, and the next frame, from -5 to
    // -5, it does not.
    if (health < m_healthLastFrame && health <= 0.0f && m_healthLastFrame > 0.0f)
        OnDestroyed();
    m_healthLastFrame = health;
    if (health > 0.0f)
        m_destroyDone = false;
    // The fade is requested once, as the time goes back to -1 even when there is no world.
    if (health <= 0.0f && m_removeTime >= 0.0f)
    {
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->FadeOutObject(GetSelfPointer(), m_removeTime, true);
        m_removeTime = -1.0f;
    }
    if ((m_objectFlags & kBroadcast) && !m_sendTransformEvents.IsEmpty())
    {
        SWorldEventData data = MakeWorldEventData(m_world);
        m_sendTransformEvents.Send(&data);
    }
    if ((m_objectFlags & kTargetable) && m_target)
    {
        // The target was given the address of m_targetPosition, so writing the centre here moves
        // it.
        if (health > 0.0f)
            ModelCentre(m_targetPosition);
        else
            RemoveTarget();
    }
    return true;
}

void CDamageableObject::PostUpdate(float dt)
{
    (void)dt;
    if (CModelInstanceHolder* model = m_models[size_t(m_state)].get())
        model->SetTransform(m_world);
}

void CDamageableObject::OnDestroyed()
{
    // Death is noticed both when health falls and by the next update.
    if (m_destroyDone)
        return;
    // Set before the events go out, so a call back into this method during them returns at once.
    m_destroyDone = true;
    SWorldEventData data = MakeWorldEventData(m_world);
    m_sendTransformEvents.Send(&data);
    if (CEffectSystem* effects = CEffectSystem::GetInstance())
    {
        const CEffectSystem::InputMap inputs{{0, kEffectStrength}};
        effects->PlayEffect(m_destroyEffect, &m_world, &inputs);
    }
    SwitchState(1);
}

// --- moving -----------------------------------------------------------------------

void CDamageableObject::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    if (CModelInstanceHolder* model = m_models[size_t(m_state)].get())
        model->SetTransform(matrix);
}

bool CDamageableObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

// The first call just records where the object stands relative to the followed matrix; later calls
// keep that offset. With the object at x 5 and the followed one at 3 the offset is 2, so a move to
// 10 puts the object at 12, rotation aside.
void CDamageableObject::Follow(const CMatrix4f& followed)
{
    if (!(m_objectFlags & kFollowOffsetValid) || !m_followOffset)
    {
        CMatrix4f inverse = followed;
        if (!inverse.Invert())
            return;
        m_followOffset = std::make_unique<CMatrix4f>(m_world * inverse);
        SetFlag(kFollowOffsetValid, true);
        return;
    }
    const CMatrix4f target = *m_followOffset * followed;
    CPfxRigidBody* body = GetStateBody(m_state);
    if (!(m_objectFlags & kKeyFramed))
    {
        m_world = target;
        if (body)
            body->SetTransform(target);
        return;
    }
    if (!body)
        return;
    // The body is driven to the target over the frame time and Update reads m_world back from it,
    // so m_world is not set here.
    MakeCurrentKeyframed();
    ApplyHardKeyframe(*body, target, GetStateFrameTime());
}

// Takes the middle of the model's box to world space: corners (-1,0,-1) and (1,4,1) give (0,2,0),
// which a world shifted by x 10 turns into (10,2,0). Without a box, out is the object's origin and
// the result is false.
bool CDamageableObject::ModelCentre(CVector3f& out) const
{
    const CModelInstanceHolder* model = m_models[size_t(m_state)].get();
    CAABB box;
    if (!model || !model->GetModelBoundingBox(box))
    {
        out = m_world.GetTranslation();
        return false;
    }
    out = CVector3f::TransformCoord((box.min + box.max) * 0.5f, m_world);
    return true;
}

// An earlier target must be unregistered first, since the assignment frees it while the target
// system could still hold its pointer.
void CDamageableObject::CreateTarget(uint32_t kind)
{
    m_target = std::make_unique<STarget>(GetSelfPointer(), kind, &m_targetPosition);
    ModelCentre(m_targetPosition);
    if (CTargetSystem* targets = CTargetSystem::GetInstance())
        targets->AddTarget(m_target.get());
}

void CDamageableObject::RemoveTarget()
{
    if (!m_target)
        return;
    if (CTargetSystem* targets = CTargetSystem::GetInstance())
        targets->RemoveTarget(m_target.get());
    m_target.reset();
}

// --- hits and events ------------------------------------------------------------

bool CDamageableObject::OnHit(const void* hitRecord, IPfxInstance* source, bool& stop)
{
    (void)source;
    stop = false;
    // A null record does no damage, yet the hit still reports true.
    if (const auto* hit = static_cast<const SPhysicsHit*>(hitRecord))
        ApplyDamage(hit->damage.amount, hit->damage.damageType, 1, true);
    return true;
}

void CDamageableObject::OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a,
                                          float b, CPhysicsGameObject* other)
{
    (void)strength;
    (void)a;
    (void)b;
    (void)other;
    {
        std::lock_guard<std::mutex> lock(m_impactLock);
        m_impacts.push_back(contact);
    }
    RequestUpdate();
}

void CDamageableObject::PlayRecordedImpacts()
{
    std::vector<SPhysicsContactPoint> impacts;
    {
        // The list is swapped out under the lock and played without it, so an impact recorded
        // during ApplyDamage cannot deadlock and waits for the next Update.
        std::lock_guard<std::mutex> lock(m_impactLock);
        impacts.swap(m_impacts);
    }
    for (const SPhysicsContactPoint& contact : impacts)
    {
        // A zero amount: the hit counts and the impact armour applies.
        ApplyDamage(0.0f, 3, -1, true);
        if (!(GetHealth() <= 0.0f && m_healthLastFrame > 0.0f))
            continue;
        // A speed of -3 along the normal (0,1,0) lifts the object by 3, before OnDestroyed uses
        // m_world for its event, effect and body.
        if (contact.relativeSpeed < 0.0f)
            m_world.SetTranslation(m_world.GetTranslation() +
                                   contact.normal * std::fabs(contact.relativeSpeed));
        OnDestroyed();
        // Records the death, so the remaining impacts and the check in Update do not handle it
        // again.
        m_healthLastFrame = GetHealth();
    }
}

void CDamageableObject::HandleEvent(CEventChannel* channel, void* data)
{
    CDamageable::HandleEvent(channel, data);
    // The tests are separate, not a chain: a channel found in several lists has several effects,
    // in this order.
    if (m_showEvents.Contains(channel))
        Show();
    if (m_hideEvents.Contains(channel))
        Hide();
    if (m_stopBroadcastEvents.Contains(channel))
        SetFlag(kBroadcast, false);
    if (m_placeEvents.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
        {
            if (CPfxRigidBody* body = GetStateBody(m_state))
                body->SetTransform(*matrix);
            m_world = *matrix;
            Show();
        }
    if (m_followTransformEvents.Contains(channel))
        if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
            Follow(*matrix);
    if (m_makeKeyframedEvents.Contains(channel))
        SetFlag(kKeyFramed, true);
    if (m_makeDynamicEvents.Contains(channel))
        SetFlag(kKeyFramed, false);
    if (m_objectFlags & kKeyFramed)
        MakeCurrentKeyframed();
}
