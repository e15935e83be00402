/*
 * Runs a character's life in the world, from animation layers and physics proxy to items, sounds
 * and expressions. The constructor builds the layers and the proxy, and Init then loads what hangs
 * on the model and opens the gate for component updates. Frame methods share m_control, which
 * holds the look point, aim blend, bone requests and pending item slot. Changes of the full-body
 * state come in through a callback that sets collision, posture and controller. Item changes
 * travel as events matched to this character by its base's address. Expressions asked for off the
 * main thread wait in one locked slot for Update.
 */
#include "Game/Character/Character.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/MainThread.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/Constraints/IKSetTransform.h"
#include "Game/Animation/Skeleton.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Character/AnimationVocabulary.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/CharacterComponent.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterPathfinding.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CharacterRules.h"
#include "Game/Character/CharacterSounds.h"
#include "Game/Character/ProxyShapeSettings.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Character/States/StateOwner.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Player/Player.h"
#include "Game/World/TargetSystem.h"
#include "GameSystem/Game.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using NAnimationSystem::StateIdString;

namespace
{
// One layer's description field, manager slot and acts.
struct SCharacterLayerSpec
{
    // A pointer to member, so that one loop can read a different string of the description for
    // each layer.
    std::string CCharacterInfo::*machine;
    // Index into the manager's list of default machine names, read when the description leaves the
    // layer's own name empty.
    size_t managerSlot;
    const char* noneAct;
    const char* updateAct;
};

// The manager's names run base, upper body, right arm, left arm.
const std::array<SCharacterLayerSpec, 4> kCharacterLayers = {{
    {&CCharacterInfo::baseStateMachine, 0, "ACT_NONE", "ACT_UPDATE"},
    {&CCharacterInfo::upperBodyStateMachine, 1, "UB_ACT_NONE", "UB_ACT_UPDATE"},
    {&CCharacterInfo::rightArmStateMachine, 2, "ACT_NONE", "ACT_UPDATE"},
    {&CCharacterInfo::leftArmStateMachine, 3, "LA_ACT_NONE", "LA_ACT_UPDATE"},
}};

// UpdateMotion skips frames of this length or shorter, so a frame with dt 0 neither moves an
// attached character nor touches its matrix.
constexpr float kMinimumMotionStep = 1e-5f;
constexpr float kShotWindow = 1.0f;

// Goes from the machine instance to the owner that Init stored with SetInstanceOwner, and from
// there to the game character. A missing link anywhere on the way gives null, so callers must test
// the result.
CCharacter* CharacterOfRules(NCharacterSystem::CRuleSystem& rules)
{
    const auto& instance = rules.GetInstance();
    NCharacterSystem::CCharacterBase* base = instance ? NAnimationSystem::GetOwnerCharacterBase(*instance) : nullptr;
    CGameCharacter* game = base ? base->GetGameCharacter() : nullptr;
    // The static_cast below checks nothing itself, so the run-time kind has to be confirmed first.
    if (!game || !game->IsKindOf(CCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CCharacter*>(game);
}

// Init installs this on layer 0. It is a free function without a character argument, so the
// character is found again through the rules on every change.
void FullBodyStateChanged(NCharacterSystem::CRuleSystem& rules, const StateIdString& from,
                          const StateIdString& to)
{
    CCharacter* character = CharacterOfRules(rules);
    if (!character)
        return;
    if (CCharacterManager* manager = CCharacterManager::GetInstance())
    {
        // The mutex is recursive, so a thread that already holds it can come through here again,
        // for instance when the handler itself leads to another state change. Without a manager
        // there is no lock to take and the handler runs directly.
        std::lock_guard<std::recursive_mutex> hold(manager->GetHumanStateLock());
        character->OnFullBodyStateChanged(from, to);
        return;
    }
    character->OnFullBodyStateChanged(from, to);
}

const NAnimationSystem::CState* CurrentLayerState(const NCharacterSystem::CRuleSystem* rules)
{
    // The conditional produces a temporary, and binding it to a const reference keeps it alive
    // until the function returns.
    const auto& instance = rules ? rules->GetInstance() : nullptr;
    return instance ? instance->GetCurrentState() : nullptr;
}

// Steps without overshooting: 0.9 towards 1 by 0.25 stops at 1, and 0.1 towards 0 by 0.25 stops at
// 0. The step must not be negative, or the value would move away from the target.
float MoveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// The rows are the frame's axes, so this is a row vector times the rotation part, and the
// translation row plays no part. With row 2 at (1, 0, 0), a step of (0, 0, 0.1) becomes (0.1, 0,
// 0).
CVector3f RotateIntoFrame(const CMatrix4f& frame, const CVector3f& v)
{
    return frame.GetRow(0) * v.x + frame.GetRow(1) * v.y + frame.GetRow(2) * v.z;
}

// Lays the rotation out for row vectors, as RotateIntoFrame reads it, and expects a unit
// quaternion. A quarter turn about y has y and w near 0.707, so yy and wy are 0.5: row 0 becomes
// (0, 0, -1) and row 2 becomes (1, 0, 0), which turns forward z towards x.
CMatrix4f RotationOfQuaternion(const CQuaternion& q)
{
    CMatrix4f m;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m.SetRow(0, CVector3f(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)), 0.0f);
    m.SetRow(1, CVector3f(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)), 0.0f);
    m.SetRow(2, CVector3f(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)), 0.0f);
    return m;
}

// Gram-Schmidt on the three axes, keeping the translation.
void Orthonormalise(CMatrix4f& m)
{
    CVector3f x = m.GetRow(0);
    CVector3f y = m.GetRow(1);
    const float xl = x.Length();
    // An axis of no length has no direction to normalise. Nothing has been written by then, so
    // this return and the one for y leave the matrix exactly as it came in.
    if (xl <= 0.0f)
        return;
    x = x * (1.0f / xl);
    // Takes out the part of y that lies along x. This is correct only because x already has length
    // one.
    y = y - x * CVector3f::Dot(x, y);
    const float yl = y.Length();
    if (yl <= 0.0f)
        return;
    y = y * (1.0f / yl);
    m.SetRow(0, x, 0.0f);
    m.SetRow(1, y, 0.0f);
    // The third axis is rebuilt from the other two, so whatever row 2 held is dropped, scale and
    // mirroring included. The first axis keeps its direction, which makes it the reference for the
    // other two.
    m.SetRow(2, CVector3f::Cross(x, y), 0.0f);
}

// The visible bit is kept twice, in the game's record and in the model system's instance. Both are
// written here so that they don't drift apart. A null model is accepted, which lets callers pass
// optional models unchecked.
void ShowModel(SGameModelInstance* model, bool visible)
{
    if (!model)
        return;
    model->flags = visible ? (model->flags | SGameModelInstance::kVisible)
                           : static_cast<uint8_t>(model->flags & ~SGameModelInstance::kVisible);
    if (model->instance)
        model->instance->flags = visible ? (model->instance->flags | NModelSystem::CModelInstance::kVisible)
                                         : (model->instance->flags & ~NModelSystem::CModelInstance::kVisible);
}
// A part shows at the main model's level, as far as it has levels, and
// casts a shadow as the main model does.
void FollowMainModel(SGameModelInstance& part, const SGameModelInstance& model)
{
    if (part.instance && model.instance)
    {
        // A part may have fewer levels than the body: with the body at level 3 and a part of two
        // levels, last is 1 and the part shows level 1. A part without a model gets level 0.
        const int32_t last = part.instance->model ? std::max(part.instance->model->GetLodCount() - 1, 0) : 0;
        part.instance->lod = uint8_t(std::min<int32_t>(model.instance->lod, last));
    }
    part.flags = (model.flags & SGameModelInstance::kCastsShadow)
                     ? uint8_t(part.flags | SGameModelInstance::kCastsShadow)
                     : uint8_t(part.flags & ~SGameModelInstance::kCastsShadow);
}
} // namespace

CCharacter::CCharacter(const CCharacterInfo& description)
    : CGameCharacter(description), m_description(description),
      m_control(std::make_unique<SCharacterControlState>())
{
    PROFILE_SCOPE("CCharacter::CCharacter", "SPAWNING");
    m_control->DrawRandomTimer();
    // The base is given a raw pointer while m_control keeps the ownership, which is why the
    // destructor clears it again.
    SetControlState(m_control.get());
    GetAnimationSets().assign(kAnimationSetSlots, nullptr);
    ApplyHitThreshold();
    BuildLayers(description);
    CreateProxy();
    // Registration comes last, so the manager is not handed the base before its layers and proxy
    // have been set up.
    if (CCharacterManager* manager = CCharacterManager::GetInstance())
        manager->AddCharacter(&GetBase());
}

// An empty description names no machines, so BuildLayers falls back on the manager's default names
// where a manager exists.
CCharacter::CCharacter() : CCharacter(CCharacterInfo()) {}

// Outside links go first: ragdoll, controller, parent, smart object, target record and event
// channels. Each of them may hold a pointer to this character or its base, and the steps still use
// members that are destroyed after this body.
CCharacter::~CCharacter()
{
    if (GetBase().GetRagdollInstance())
        GetBase().ReleaseRagdoll();
    ResetController();
    // The qualified call passes by this class's own AttachToParent, so the motion mode is not set
    // on a character that is going away.
    if (GetBase().GetParentTransform())
        CGameCharacter::AttachToParent(nullptr, nullptr, GetBase().GetDefaultCollisionLayer());
    FinishSmartObjectAction();
    LeaveSmartObject();
    RemoveTargetRecord();
    // The channels know the listener by its address, so every handle that may be subscribed must
    // let go before the object's memory does.
    for (CSendEvent* handle :
         {&m_equipEvent, &m_unequipEvent, &m_switchEvent, &m_activationEvent, &m_deactivationEvent})
        handle->Unsubscribe(this);
    ReleaseAttachedModel();
    if (CCharacterManager* manager = CCharacterManager::GetInstance())
        manager->RemoveCharacter(&GetBase());
    // m_control and m_ownedComponent are destroyed before the base class part of this object. The
    // base therefore has to drop its raw pointers to them here.
    SetControlState(nullptr);
    SetComponent(nullptr);
}

// A layer whose machine has no name or cannot be created stays a null slot, so the others keep
// their indexes: without an upper body machine, the right arm is still layer 2. Code that calls
// GetLayer must therefore test the pointer.
void CCharacter::BuildLayers(const CCharacterInfo& description)
{
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers(kLayerSlots);
    const CCharacterManager* manager = CCharacterManager::GetInstance();
    NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
    for (size_t i = 0; i < kCharacterLayers.size(); ++i)
    {
        const SCharacterLayerSpec& spec = kCharacterLayers[i];
        std::string name = description.*spec.machine;
        // The description's own name wins, and the manager's default fills in when it is empty.
        if (name.empty() && manager)
            name = manager->GetStateMachineNames()[spec.managerSlot];
        if (name.empty() || !animations)
            continue;
        std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance =
            animations->CreateStateMachineInstance(name);
        if (!instance)
            continue;
        auto rules = std::make_shared<CCharacterRules>(std::move(instance));
        rules->SetActs(NAnimationSystem::EventIdString(spec.updateAct),
                       NAnimationSystem::EventIdString(spec.noneAct));
        layers[i] = std::move(rules);
    }
    SetLayers(std::move(layers), 0);
}

void CCharacter::CreateProxy()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // Without physics the character simply has no proxy, so users of GetPhysicsInstance have to
    // allow for null.
    if (!physics)
        return;
    SPfxCharacterShapes shapes;
    ToShapes(AppearanceProxyShapes(GetBase().GetInfo()), shapes);
    auto proxy = std::make_unique<CPfxCharacterInstance>(*physics, &GetBase(), GetBase().GetWorldTransform(),
                                                         shapes, true);
    // Phantoms and queries name what they meet by the instance's owner: the
    // character's physics face, as the animals' proxy bodies do.
    proxy->SetOwner(static_cast<IPfxGameObject*>(this));
    // Ownership moves into the wrapper and the local pointer is empty afterwards, so the proxy's
    // owner has to be set before this line.
    GetBase().SetPhysicsProxy(CPfxCharacterInstanceWrapper(std::move(proxy)));
}

// The order matters: the base's Init makes the model instance, LoadAnimation binds the layers and
// control to it, and the later steps use that control. The layers themselves date from the
// constructor, so a different machine name in this description does not rebuild them.
void CCharacter::Init(const CCharacterInfo& description)
{
    PROFILE_SCOPE("CCharacter::Init", "SPAWNING");
    GetBase().Init(description);
    ShareBounds();
    m_description = description;
    LoadAnimation(description);
    for (size_t i = 0; i < GetLayerCount(); ++i)
    {
        const auto& rules = GetLayer(i);
        if (!rules)
            continue;
        // Layer 0 alone reports its changes, because collision, posture and controller follow the
        // full body and not the arms.
        if (i == 0)
            rules->SetStateChangeCallback(&FullBodyStateChanged);
        // The machines know the base by its CRtti, as the states and
        // conditions read it back.
        if (rules->GetInstance())
            NAnimationSystem::SetInstanceOwner(*rules->GetInstance(), &GetBase());
        rules->SetPlayer(description.isPlayer);
    }
    // The track events' receivers know the base by its own address.
    if (NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl())
        control->SetTrackEventOwner(&GetBase());
    // Init can run again on the same character, so a hands model from an earlier call is given
    // back before a new one is asked for.
    ReleaseAttachedModel();
    if (!description.handsModel.empty())
        if (CModelInstanceManager* instances = CModelInstanceManager::GetInstance())
            m_attachedModel =
                instances->GetInstance(description.handsModel, &GetBase().GetWorldTransform(), true, 3, true);
    // The attached model is skinned by this character's pose.
    if (m_attachedModel && GetBase().GetAnimationControl())
        GetBase().GetAnimationControl()->BindPalettes(*m_attachedModel->instance);
    if (SGameModelInstance* model = GetBase().GetModelInstance(); model && model->instance)
        std::fill(std::begin(model->instance->colour3), std::end(model->instance->colour3), uint8_t(0));
    PrepareItemEvents();
    ApplyHitThreshold();
    CCharacterManager* manager = CCharacterManager::GetInstance();
    // The expression object is made even without a manager and then gets a null central.
    m_expression =
        std::make_unique<CCharacterExpression>(manager ? &manager->GetExpressionCentral() : nullptr, this);
    // Effects on the bones, started by the base's own track events.
    m_effects.reset();
    if (!description.effectFileName.empty())
    {
        m_effects = std::make_unique<CAnimatedModelEffects>(&GetBase(), &GetBase().GetWorldTransform());
        m_effects->LoadEffects(description.effectFileName, GetBase().GetAnimationControl());
    }
    // UpdatePhase does nothing until this is set, so it comes after everything a component could
    // reach for.
    m_initialised = true;
}

void CCharacter::LoadAnimation(const CCharacterInfo& description)
{
    AnimationSetTable& sets = GetAnimationSets();
    // Clears sets left from an earlier load. A slot whose file name is empty stays null, which
    // keeps each set at the index of its layer.
    sets.assign(kAnimationSetSlots, nullptr);
    const std::array<const std::string*, kLoadedAnimationSets> names = {
        &description.fullBodyAnimationSet, &description.upperBodyAnimationSet,
        &description.rightArmAnimationSet, &description.leftArmAnimationSet, &description.furtherTexts[0]};
    NAnimationSystem::CAnimationSetManager* setManager =
        NAnimationSystem::CAnimationSetManager::GetInstance();
    std::string directory;
    // Without a path manager the directory stays empty, and the set names are used just as the
    // description gives them.
    if (const CPathManager* paths = CPathManager::GetInstance())
        directory = paths->GetDirectory(CPathManager::KeyOf("AnimationDirectory"));
    for (size_t i = 0; i < names.size(); ++i)
        if (setManager && !names[i]->empty())
            sets[i] = setManager->GetAnimationSetFromFile(directory + *names[i]);

    // The base's own control: the model instances made by its Init already
    // share its palettes.
    if (!GetBase().GetAnimationControl())
        GetBase().SetAnimationControl(std::make_unique<NCharacterSystem::CAnimationControl>());
    NCharacterSystem::CAnimationControl& control = *GetBase().GetAnimationControl();
    // A vector of pointers to non-const sets doesn't convert to one of pointers to const sets, so
    // the elements are converted one by one into a new vector.
    std::vector<std::shared_ptr<const NAnimationSystem::CAnimationSet>> constSets(sets.begin(), sets.end());
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> rules;
    for (size_t i = 0; i < GetLayerCount(); ++i)
        rules.push_back(GetLayer(i));
    SGameModelInstance* model = GetBase().GetModelInstance();
    // A description without a skeleton leaves the control uninitialised, so the skeleton fetched
    // below can be null. SetupBoneControllers allows for that.
    if (!description.skeleton.empty())
        control.Init(model ? model->instance : nullptr, description.skeleton, static_cast<int>(kLayerSlots),
                     constSets, rules);
    GetBase().ApplyAppearanceBoneScales();
    // A step of no time runs the animation once before SetupBoneControllers, which notes at that
    // moment whether the control has a pose.
    GetBase().UpdateAnimation(0.0f);
    const auto skeleton = GetBase().GetAnimationControl()->GetSkeleton();
    SetupBoneControllers(skeleton);
    GetBase().SetSkeleton(skeleton);
}

void CCharacter::PrepareItemEvents()
{
    // The three listening handles belong to this character's subscriptions, while the m_send ones
    // below serve for sending. Characters all listen on the same names, so HandleEvent tells its
    // own events by the base address in the record.
    m_equipEvent.Parse("equipweapon");
    m_unequipEvent.Parse("unequipweapon");
    m_switchEvent.Parse("switch_pending_item");
    for (CSendEvent* handle : {&m_equipEvent, &m_unequipEvent, &m_switchEvent})
        handle->Subscribe(this);
    m_sendSwitch.Parse("switch_pending_item");
    m_sendEquip.Parse("equipweapon");
    m_sendUnequip.Parse("unequipweapon");
    m_sendRun.Parse("gui.player.do.run");
    m_sendStand.Parse("gui.player.do.stand");
    m_sendCrouch.Parse("gui.player.do.crouch");
    m_sendProne.Parse("gui.player.do.prone");
}

void CCharacter::SetActivationEvent(const std::string& names)
{
    // The old channels are left while the handle still names them. After Parse the handle stands
    // for the new names, and the earlier subscription could not be undone through it.
    m_activationEvent.Unsubscribe(this);
    m_activationEvent.Parse(names.c_str());
    m_activationEvent.Subscribe(this);
}

void CCharacter::SetDeactivationEvent(const std::string& names)
{
    m_deactivationEvent.Unsubscribe(this);
    m_deactivationEvent.Parse(names.c_str());
    m_deactivationEvent.Subscribe(this);
}

// Parts take over the main model's world bounds, so a test against the bounds gives one answer for
// the whole body.
void CCharacter::ShareBounds()
{
    const SGameModelInstance* model = GetBase().GetModelInstance();
    if (!model)
        return;
    for (SGameModelInstance* part : GetBase().GetPartInstances())
        if (part && part != model)
        {
            std::copy(std::begin(model->worldMin), std::end(model->worldMin), part->worldMin);
            std::copy(std::begin(model->worldMax), std::end(model->worldMax), part->worldMax);
        }
}

// Works the offset out again from where the character now stands. Offset times parent must give
// the world transform, so the offset is world times the parent's inverse: with an unturned parent
// at x 10 and the character at x 12, the offset is x 2.
void CCharacter::KeepOffsetToParent()
{
    NCharacterSystem::CCharacterBase& base = GetBase();
    const CMatrix4f* parent = base.GetParentTransform();
    if (!parent)
        return;
    CMatrix4f inverse = *parent;
    // A parent matrix that cannot be inverted leaves the old attachment as it is.
    if (!inverse.Invert())
        return;
    const CMatrix4f offset = base.GetWorldTransform() * inverse;
    // Calls the base's version by name, so this only replaces the offset: the motion mode is not
    // set again and the current collision layer is kept.
    base.CCharacterBase::AttachToParent(parent, &offset, base.GetCollisionLayer());
}

void CCharacter::ReleaseAttachedModel()
{
    if (!m_attachedModel)
        return;
    if (CModelInstanceManager* instances = CModelInstanceManager::GetInstance())
        instances->ReleaseInstance(m_attachedModel);
    // Cleared even when the manager is already gone, so a second call finds nothing to release.
    m_attachedModel = nullptr;
}

void CCharacter::UpdatePhase(int32_t phase, float dt)
{
    if (!m_initialised || !IsEnabled() || g_gameState != E_GAME_RUN || !GetComponent())
        return;
    GetComponent()->Update(dt, phase, GetBase());
}

void CCharacter::SetOwnedComponent(std::unique_ptr<NCharacterSystem::ICharacterComponent> component)
{
    // The base switches to the new component before the assignment below destroys the old one, so
    // it never points at a dead object. The raw pointer also has to be read before the move
    // empties the argument.
    SetComponent(component.get());
    m_ownedComponent = std::move(component);
}

bool CCharacter::IsPlayer() const { return IsPlayerCharacter(this); }

bool CCharacter::IsPlayerCharacter(const CGameCharacter* character)
{
    const CCharacterManager* manager = CCharacterManager::GetInstance();
    const CPlayer* player = manager ? manager->GetPlayer().get() : nullptr;
    // Without the test of character, a null argument would match a player who has no character.
    return character && player && player->GetGameCharacter() == character;
}

bool CCharacter::IsLayerAnimationFinished(size_t layer) const
{
    return CGameCharacter::IsLayerAnimationFinished(layer);
}

bool CCharacter::Update(float dt)
{
    CGameCharacter::Update(dt);
    SDeferredExpression deferred;
    {
        // The request is copied under the lock and run after it is released. The copy keeps its
        // own waiting flag while the shared one is cleared, so a thread that queues another
        // request meanwhile neither waits for the expression nor has its request lost.
        std::lock_guard<std::mutex> hold(m_deferredLock);
        deferred = m_deferred;
        m_deferred.waiting = false;
    }
    // In a frame that starts a deferred expression, the running expression's own update is left
    // out.
    if (deferred.waiting)
        RunExpression(deferred.request, deferred.kind);
    else if (m_expression)
        m_expression->Update(dt);
    // Effects that follow their bones move with this frame's pose.
    if (m_effects)
        m_effects->Update();
    UpdateSounds(dt);
    // The lock keeps the place alive through both calls. It is forgotten once it says it is
    // finished or no longer holds this character, and HoldsCharacter is not asked when Update has
    // already said no.
    if (const std::shared_ptr<IEnterable> place = m_occupiedPlaceable.lock();
        place && (!place->Update() || !place->HoldsCharacter(*this)))
        m_occupiedPlaceable.reset();
    return true;
}

void CCharacter::SetOccupiedPlaceable(std::weak_ptr<IEnterable> placeable)
{
    const std::shared_ptr<IEnterable> old = m_occupiedPlaceable.lock();
    // The new place is stored before the old one hears of the exit, so code run from OnExited
    // already sees the new state. Setting the same place again tells nobody, and a place that is
    // already gone has nobody to tell.
    m_occupiedPlaceable = std::move(placeable);
    if (old && old != m_occupiedPlaceable.lock())
        old->OnExited();
}

void CCharacter::SetAlpha(float alpha)
{
    CGameCharacter::SetAlpha(alpha);
    if (m_inventory)
        m_inventory->SetAlpha(alpha);
}

void CCharacter::HandleEvent(CEventChannel* channel, void* data)
{
    CDamageable::HandleEvent(channel, data);
    if (m_activationEvent.Contains(channel))
    {
        Activate();
        return;
    }
    if (m_deactivationEvent.Contains(channel))
    {
        Deactivate();
        return;
    }
    const bool equip = m_equipEvent.Contains(channel);
    const bool unequip = m_unequipEvent.Contains(channel);
    const bool swap = m_switchEvent.Contains(channel);
    // Other channels may send other data, so the cast pointer is not read until one of the three
    // item channels has matched. The order of the tests in the condition below ensures this.
    const auto* record = static_cast<const SItemEventRecord*>(data);
    if (!(equip || unequip || swap) || !record || record->character != &GetBase())
        return;
    if (equip)
    {
        if (IsPlayer())
            CSendEvent::SendMsg("gui.crosshair.show", "", nullptr);
        // Equips the selected slot, which the switch event has set to the pending one by the time
        // a full item change gets here.
        if (m_inventory)
            m_inventory->EquipSlot(m_inventory->GetSelectedSlot());
    }
    else if (unequip)
    {
        if (IsPlayer())
            CSendEvent::SendMsg("gui.crosshair.hide", "", nullptr);
        if (m_inventory)
        {
            // Noted before UnequipAll empties the hands, because the current slot would no longer
            // tell what was held.
            m_control->lastWieldedSlot = m_inventory->GetCurrentSlot();
            m_inventory->UnequipAll(false);
        }
    }
    else
    {
        if (m_inventory)
            m_inventory->SetSelectedSlot(m_control->pendingItemSlot);
        ApplyWieldModifiers();
    }
}

// Finishes an item change once the upper body layer has played its put-away state to the end,
// standing or prone. It needs at least two layers both in the animation source and here, since
// layer 1 is read from each.
void CCharacter::CheckPutAwayFinished()
{
    static const StateIdString kStandUnwield("UB_S_STAND_UNWIELD");
    static const StateIdString kProneUnwield("UB_S_PRONE_UNWIELD");
    const NCharacterSystem::ICharacterAnimationSource* source = GetBase().GetAnimationSource();
    if (!source || source->GetLayerCount() < 2 || GetLayerCount() < 2 || !GetLayer(1))
        return;
    const StateIdString& state = GetLayer(1)->GetCurrentStateName();
    if ((state != kStandUnwield && state != kProneUnwield) || !source->IsLayerAnimationFinished(1))
        return;
    // The record lives on this function's stack, so handlers may not keep the pointer beyond these
    // sends.
    SItemEventRecord record;
    record.character = &GetBase();
    // The order carries the change. With slot 1 in hand and slot 2 pending, the first event notes
    // 1 and empties the hands, the second selects 2, and the third equips whatever is selected,
    // which is now 2.
    m_sendUnequip.Send(&record);
    m_sendSwitch.Send(&record);
    m_sendEquip.Send(&record);
}

void CCharacter::OnFullBodyStateChanged(const StateIdString& from, const StateIdString& to)
{
    GetBase().NotifyStateListeners(from, to, 0);
    if (GetBase().GetRagdollInstance())
        GetBase().RequestRagdoll();
    const NAnimationSystem::CState* state =
        GetLayerCount() > 0 ? CurrentLayerState(GetLayer(0).get()) : nullptr;
    const std::shared_ptr<IEnterable> place = m_occupiedPlaceable.lock();
    // A place that wants no collision overrides the state's own flag. Otherwise each change sets
    // collision afresh, so a ghost state's freedom ends with the next state that lacks the flag.
    if (place && place->WantsNoCollision())
        SetCollisionFree(true);
    else
        SetCollisionFree(state && (state->GetFlags() & NAnimationSystem::kStateGhostMode) != 0);
    if (!StatesAllowLookAtIK())
        m_control->aimRequested = false;
    if (StatesForceUpright())
    {
        // Stands the character up while keeping its heading. A forward of (0, 0.6, 0.8) loses its
        // height, becomes (0, 0, 1) after scaling, and the side axis follows from up and forward
        // as (1, 0, 0).
        CMatrix4f world = GetBase().GetWorldTransform();
        CVector3f forward = world.GetRow(2);
        forward.y = 0.0f;
        // A forward that points straight up or down has no heading left once flattened, so the
        // transform stays as it is.
        if (forward.Length() > 0.0f)
        {
            forward = forward * (1.0f / forward.Length());
            const CVector3f up(0.0f, 1.0f, 0.0f);
            world.SetRow(0, CVector3f::Cross(up, forward), 0.0f);
            world.SetRow(1, up, 0.0f);
            world.SetRow(2, forward, 0.0f);
            SetTransform(world);
            // UpdateMotion starts from the stored offset, so an attached character would tilt back
            // on the next frame if the offset weren't renewed here.
            KeepOffsetToParent();
        }
    }
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance(); proxy && proxy->GetSupportObject())
        proxy->ClearSupportObject();
    if (GetAvatar())
        GetAvatar()->AssignController();
}

// The kind is kept for the next record as well as written to a live one, since AddTargetRecord
// reads it when it makes a record.
void CCharacter::SetTargetKind(int32_t kind)
{
    m_targetKind = kind;
    if (m_target)
        m_target->kind = static_cast<uint32_t>(kind);
}

void CCharacter::AddTargetRecord()
{
    if (m_target || m_targetKind == kNoTargetKind)
        return;
    CTargetSystem* targets = CTargetSystem::GetInstance();
    if (!targets)
        return;
    // The record points at m_targetPoint instead of copying it, so it sees each refresh by
    // UpdateTargetPoint. It must be taken out of the target system before this character dies.
    m_target = std::make_unique<STarget>(GetSelfPointer(), m_targetKind, &m_targetPoint);
    targets->AddTarget(m_target.get());
}

void CCharacter::RemoveTargetRecord()
{
    if (!m_target)
        return;
    if (CTargetSystem* targets = CTargetSystem::GetInstance())
        targets->RemoveTarget(m_target.get());
    m_target.reset();
}

void CCharacter::Activate()
{
    // A repeated activation does nothing, whereas Deactivate goes through its steps each time
    // apart from the target record.
    if (m_characterActive)
        return;
    AddTargetRecord();
    GetBase().SetPosition(GetBase().GetWorldTransform().GetTranslation());
    m_characterActive = true;
    SetVisible(true);
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->AddToWorld();
    if (GetBase().GetRagdollInstance())
        GetBase().RequestRagdoll();
}

void CCharacter::Deactivate()
{
    if (m_characterActive)
        RemoveTargetRecord();
    m_characterActive = false;
    SetVisible(false);
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->RemoveFromWorld();
    if (GetBase().GetRagdollInstance())
        GetBase().ReleaseRagdoll();
    // Puts back the default layer, so a layer set while the character was active doesn't last into
    // its next activation.
    GetBase().SetCollisionLayer(GetBase().GetDefaultCollisionLayer());
}

void CCharacter::SetVisible(bool visible)
{
    m_visibleRequested = visible;
    ApplyVisibility();
}

void CCharacter::ApplyVisibility()
{
    // The models are walked only when the wanted state differs from the applied one. Repeated
    // calls cost little, but a model exchanged in between keeps its own flag until the state next
    // changes.
    if (m_visibleRequested == m_visibleApplied)
        return;
    SGameModelInstance* model = GetBase().GetModelInstance();
    ShowModel(model, m_visibleRequested);
    for (SGameModelInstance* part : GetBase().GetPartInstances())
    {
        ShowModel(part, m_visibleRequested);
        if (part && model)
            FollowMainModel(*part, *model);
    }
    ShowModel(m_attachedModel, m_visibleRequested);
    if (m_inventory)
        m_inventory->SetItemsVisible(m_visibleRequested);
    m_visibleApplied = m_visibleRequested;
}

// Makes one controller per named bone and hangs it into the control's pose work with gain 0, so it
// has no say until UpdateBoneControllers gives it one. A missing skeleton or bone falls back on
// index 0, since -1 is no bone.
void CCharacter::SetupBoneControllers(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton)
{
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    m_boneControllersInPose = control && control->GetPose();
    for (size_t i = 0; i < m_boneControllers.size(); ++i)
    {
        auto controller = std::make_shared<NAnimationSystem::IIKSetTransform>();
        const int bone = skeleton ? skeleton->FindBoneIndex(kBoneControllerNames[i]) : -1;
        controller->SetBoneIndex(bone < 0 ? 0 : bone);
        controller->SetGain(0.0f);
        if (control)
            control->AddPoseModifier(controller);
        m_boneControllers[i] = std::move(controller);
    }
}

void CCharacter::UpdateBoneControllers(float dt)
{
    const CMatrix4f& world = GetBase().GetWorldTransform();
    // Turns the look point into the character's own frame by measuring the offset along each axis,
    // which holds for axes of length one. An unturned character at (10, 0, 0) looking at (10, 1.5,
    // 5) gets (0, 1.5, 5).
    const CVector3f offset = m_control->lookPoint - world.GetTranslation();
    m_lookAtPoint =
        CVector3f(CVector3f::Dot(offset, world.GetRow(0)), CVector3f::Dot(offset, world.GetRow(1)),
                  CVector3f::Dot(offset, world.GetRow(2)));
    // The weight moves in a straight line at separate rates for in and out. With a rate of 4 and
    // dt 0.1 it would change by 0.4 a frame and stop at the end value. A changed request turns it
    // round from where it is, without a jump.
    m_control->aimBlend = m_control->aimRequested
                              ? MoveTowards(m_control->aimBlend, 1.0f, kAimBlendInRate * dt)
                              : MoveTowards(m_control->aimBlend, 0.0f, kAimBlendOutRate * dt);
    m_lookAtWeight = m_control->aimBlend;
    if (m_boneControllersInPose)
    {
        static std::atomic<bool> reported{false};
        // exchange returns the old value, so the message comes once for the whole program, even
        // when several threads update characters.
        if (!reported.exchange(true))
            DebugPrintf("CCharacter: bone controllers %s, %s, %s are IK nodes\n", kBoneControllerNames[0],
                        kBoneControllerNames[1], kBoneControllerNames[2]);
    }
    for (size_t i = 0; i < m_boneControllers.size(); ++i)
    {
        NAnimationSystem::IIKSetTransform* controller = m_boneControllers[i].get();
        if (!controller)
            continue;
        const SBoneControllerRequest& request = m_control->boneRequests[i];
        // The gain is set to 0 each frame the request is off, so a turn from an earlier request
        // doesn't linger on the bone.
        if (!request.on)
        {
            controller->SetGain(0.0f);
            continue;
        }
        const CQuaternion& r = request.rotation;
        const CVector3f& t = request.translation;
        // One test of the sum covers all components: a NaN or an infinity in any of them leaves
        // the sum without a finite value, and opposite infinities add up to NaN.
        if (!std::isfinite(request.gain) || !std::isfinite(r.x + r.y + r.z + r.w) || !std::isfinite(t.x + t.y + t.z))
        {
            // The bone stays as the clip has it.
            controller->SetGain(0.0f);
            if (!m_badBoneRequestReported)
                DebugPrintf("CCharacter: bone controller %s asked for a gain or turn that is not a number, "
                            "the bone left as the clip has it\n",
                            kBoneControllerNames[i]);
            // One report per character, since a bad request may well come back every frame.
            m_badBoneRequestReported = true;
            continue;
        }
        controller->SetGain(request.gain);
        // Every offset adds to its own bone's place: measured from the eye
        // bone's, a still spine would jump to the eyes.
        const CQuaternion& rotation = request.rotation;
        const CVector3f& translation = request.translation;
        controller->SetRotation({rotation.x, rotation.y, rotation.z, rotation.w});
        controller->SetTranslation({translation.x, translation.y, translation.z}, -1);
    }
}

// An attached character has no motion mode of its own, and UpdateMotion then moves its offset to
// the parent. A null parent detaches it and brings back the default mode.
void CCharacter::AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer)
{
    SetMotionMode(parent ? E_MOTION_NONE : m_defaultMotionMode);
    CGameCharacter::AttachToParent(parent, offset, collisionLayer);
}

bool CCharacter::IsPlayingCustomAnimation() const
{
    static const std::array<StateIdString, 4> kStates = {
        StateIdString("S_PLAYING_CUSTOM_ANIMATION"),
        StateIdString("S_PLAYING_UNINTERRUPTABLE_CUSTOM_ANIMATION"),
        StateIdString("S_PLAYING_CUSTOM_ANIMATION_CROUCHED"),
        StateIdString("S_PLAYING_UNINTERRUPTABLE_CUSTOM_ANIMATION_CROUCHED")};
    return LayerStateIn(0, kStates);
}

void CCharacter::Reset(bool resetLayers)
{
    if (resetLayers)
        ResetState(false);
    // A bow's zoom waits for the end of its draw, which no reset layer plays.
    if (m_inventory)
        for (const int32_t slot : {1, 2})
        {
            CItem* item = m_inventory->GetSlotItem(slot);
            if (item && item->IsKindOf(CWeapon::StaticClassId()) && static_cast<CWeapon*>(item)->IsBow())
                static_cast<CWeapon*>(item)->ClearPendingZoom();
        }
    ResetController();
    // Goes through this class's AttachToParent, unlike the destructor, because the character lives
    // on and needs its default motion mode back.
    if (GetBase().GetParentTransform())
        AttachToParent(nullptr, nullptr, GetBase().GetDefaultCollisionLayer());
    FinishSmartObjectAction();
    LeaveSmartObject();
    SetTransform(GetBase().GetWorldTransform());
    SetCollisionFree(false);
    SetKinematic(false);
    m_control->actionFlags.fill(false);
    NCharacterSystem::CCharacterBase& base = GetBase();
    if (const auto& ragdoll = base.GetRagdollInstance())
    {
        const NCharacterSystem::CAnimationControl* control = base.GetAnimationControl();
        // Brings the ragdoll to the character's present place and pose, so it doesn't stay where
        // it was before the reset. Without a control it gets no pose.
        ragdoll->SetPose(base.GetWorldTransform(), control ? control->GetPose().get() : nullptr);
    }
}

void CCharacter::FinishSmartObjectAction()
{
    NCharacterSystem::CCharacterBase& base = GetBase();
    // The copied shared pointer keeps the action alive after the base lets go of it below.
    // Clearing the base's pointer before Finish also means that a nested call finds no action and
    // returns.
    const std::shared_ptr<NCharacterSystem::CContextAction> action = base.GetCurrentContextAction();
    if (!action)
        return;
    action->SetRunning(false);
    base.SetCurrentContextAction(nullptr);
    if (!action->IsKindOf(CSmartObjectAction::StaticClassId()))
        return;
    auto& smartAction = static_cast<CSmartObjectAction&>(*action);
    // Ending needs the character shared; a character being destroyed only
    // lets go.
    if (const std::shared_ptr<CGameObject> self = GetSelfPointer())
        smartAction.Finish(CSmartObjectAction::CharacterPtr(self, &base));
    if (const std::shared_ptr<CSmartObject> target = smartAction.GetTarget())
        target->ReleaseCharacter(base);
}

void CCharacter::LeaveSmartObject()
{
    NCharacterSystem::CCharacterBase& base = GetBase();
    if (!GetAvatar())
        return;
    // Holding the object by shared pointer keeps it alive through ReleaseCharacter, whatever that
    // call drops.
    if (const std::shared_ptr<CSmartObject> used = base.GetSmartObject())
        used->ReleaseCharacter(base);
    base.SetSmartObject({});
    base.SetSmartObjectCompanion(nullptr);
}

// Turns off the proxy's collision and makes the character kinematic together, so the two go on and
// off as one. The kinematic setting is made even without a proxy.
void CCharacter::SetCollisionFree(bool on)
{
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
        proxy->SetNoCollision(on);
    SetKinematic(on);
}

void CCharacter::CreatePathfindingAgent(NVumAI::CAISystem& ai)
{
    m_pathfinding = std::make_unique<CCharacterPathfinding>(*this);
    m_pathfinding->CreateAgent(ai);
}

void CCharacter::CreatePathfindingBox(NVumAI::CAIPathfindingSystem* pathfinding)
{
    m_pathfinding = std::make_unique<CCharacterPathfinding>(*this);
    m_pathfinding->CreateBox(pathfinding);
}

void CCharacter::StepPathfinding()
{
    // The pathfinding object exists from the moment either create method runs, but it is stepped
    // only once it reports its agent or box as created.
    if (m_pathfinding && m_pathfinding->created)
        m_pathfinding->Step(GetBase().GetWorldTransform());
}

void CCharacter::UpdateMotion(float dt)
{
    if (dt <= kMinimumMotionStep)
        return;
    NCharacterSystem::CCharacterBase& base = GetBase();
    const CMatrix4f* parent = base.GetParentTransform();
    // An attached character moves by changing its offset to the parent, so that it also follows
    // the parent's own motion.
    if (GetMotionMode() == E_MOTION_NONE && parent)
    {
        CMatrix4f offset = base.GetLocalOffset() ? *base.GetLocalOffset() : CMatrix4f();
        const NCharacterSystem::CAnimationControl* control = base.GetAnimationControl();
        const CVector3f root = control ? control->GetRootTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
        // The root translation is already this frame's distance, while the extra velocity is per
        // second and has to be multiplied by dt.
        const CVector3f step = root + base.TakeExtraVelocity() * dt;
        // The step is in the character's own axes and is turned into the parent's by the offset as
        // it stood before this frame's turn. That is why it is worked out before the rotation
        // below.
        const CVector3f translation = offset.GetTranslation() + RotateIntoFrame(offset, step);
        // With row vectors, the factor on the left acts first, so the turn is about the
        // character's own axes and not the parent's.
        if (control)
            offset = RotationOfQuaternion(control->GetRootRotation()) * offset;
        offset.SetTranslation(translation);
        // Re-attaching keeps the new offset and places the character at
        // offset times parent.
        base.CCharacterBase::AttachToParent(parent, &offset, base.GetCollisionLayer());
        // Follows the re-attachment, so the velocity is taken after the character has reached its
        // new place.
        ComputeVelocity(dt);
        base.MoveProxy(dt);
    }
    CMatrix4f world = base.GetWorldTransform();
    // Products repeated frame after frame slowly spoil the axes' lengths and right angles, so they
    // are squared up here. UpdateBoneControllers relies on unit axes.
    Orthonormalise(world);
    base.SetWorldTransform(world);
    SetMotionMode(parent ? E_MOTION_NONE : m_defaultMotionMode);
}

void CCharacter::PassLookPoint()
{
    if (CAvatar* avatar = GetAvatar())
        avatar->ConstrainLookTarget(m_control->lookPoint);
}

void CCharacter::UpdateAccuracy(float frameTime)
{
    // A frame time of zero or less is replaced by a fixed step, so the avatar's accuracy is not
    // stepped by nothing.
    const float dt = frameTime > 0.0f ? frameTime : Base::kPausedFrameTime;
    if (CAvatar* avatar = GetAvatar())
        m_accuracy = avatar->StepAimAccuracy(dt);
    else
        m_accuracy = std::clamp(m_accuracy, m_minAccuracy, m_maxAccuracy);
}

void CCharacter::AddAccuracy(float delta)
{
    // The lower bound is 0 and not m_minAccuracy: 0.2 with a delta of -0.5 gives 0. Without an
    // avatar, the next UpdateAccuracy raises it to the minimum again.
    m_accuracy = std::clamp(m_accuracy + delta, 0.0f, m_maxAccuracy);
}

void CCharacter::UpdateShotTimer(float dt)
{
    // The flag falls on the first call that finds the time above the window. With dt 0.5 from
    // zero, the time goes 0.5, 1.0, 1.5, and the fourth call clears the flag. Once cleared, the
    // time goes on counting.
    if (!m_justFired || m_timeSinceShot <= kShotWindow)
        m_timeSinceShot += dt;
    else
        m_justFired = false;
    // The muzzle effect moves off with the shooter.
    if (IsDead() || !m_inventory)
        return;
    if (CWeapon* weapon = m_inventory->GetActiveWeapon())
        weapon->SetCarrierVelocity(GetBase().GetWorldVelocity());
}

// Casts straight down from one unit above the character and returns the hit as a fraction of
// length, or 1 on a miss. A solid body's material wins over the terrain map's. If neither gives
// one, material keeps the caller's value, so it must be set beforehand.
float CCharacter::ProbeMaterial(float length, int32_t& material) const
{
    const CVector3f position = GetBase().GetWorldTransform().GetTranslation();
    float fraction = 1.0f;
    bool onBody = false;
    if (const CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        CCharacterRaycastFilter filter(this);
        SPfxRayResult result;
        if (physics->CastRay(SPfxRay{position + CVector3f(0.0f, 1.0f, 0.0f), CVector3f(0.0f, -1.0f, 0.0f)},
                             0.0f, length, result, 0, false, 0, filter))
        {
            fraction = result.fraction;
            // The terrain's field carries one word for all its grounds: its
            // material comes from the ground's own map below.
            const IPfxInstance* instance = ::GetPfxInstance(result.hitBody);
            if (!instance || !instance->IsOfType(E_PFX_HEIGHT_FIELD))
            {
                material = int32_t(GetRayHitMaterialWord(result) & kPfxMaterialIndexMask);
                onBody = true;
            }
        }
    }
    if (onBody)
        return fraction;
    if (const STerrainMaterial* terrain = GetTerrainMaterial(position))
        material = terrain->material;
    return fraction;
}

void CCharacter::ProbeGround()
{
    m_control->proxyVelocity = GetLinearVelocity();
    NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    int32_t material = GetGroundMaterial();
    // On the ground or on a parent the height is zero by definition, and a ray of 2 is enough: it
    // starts one unit up and ends one unit below the feet.
    if (GetContactState() != 0 || GetBase().GetParentTransform())
    {
        if (control)
            control->SetHeightOverGround(0.0f, 0.0f);
        ProbeMaterial(2.0f, material);
        SetGroundMaterial(material);
        return;
    }
    // No terrain under the character yet: the long ray would find nothing
    // the fall ends on, so the heights keep what they were.
    const CVector3f position = GetBase().GetWorldTransform().GetTranslation();
    if (!CStreamPatchManager::GetInstance() || !IsPatchLoaded(position))
        return;
    // The fraction is turned into a height by taking off the one unit the ray starts above the
    // character: 0.004 of 1000 is 4, which leaves 3 over the ground. A miss gives 999.
    const float fraction = ProbeMaterial(1000.0f, material);
    SetGroundMaterial(material);
    if (!control)
        return;
    // The ray passes through water: the sea's surface is asked on its own.
    const float ground = fraction * 1000.0f - 1.0f;
    float withWater = ground;
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (const CPhysicsSystem::IPfxSea* sea = physics ? physics->GetSea() : nullptr)
    {
        const float aboveSea = position.y - sea->GetWaterHeight(position.x, position.z);
        // A water height that is not a number is ignored. Otherwise the nearer surface counts: 12
        // over the ground and 4 over the sea gives 4, and a character below the surface gets a
        // negative height.
        if (std::isfinite(aboveSea))
            withWater = std::min(ground, aboveSea);
    }
    control->SetHeightOverGround(withWater, ground);
}

// Writes into the same field that the target record points at, so the record needs no update of
// its own.
void CCharacter::UpdateTargetPoint() { m_targetPoint = GetBoneWorldPosition(); }

CVector3f CCharacter::GetBoneWorldPosition() const
{
    return GetBase().GetBoneWorldTransform(kTargetBone).GetTranslation();
}

bool CCharacter::GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const
{
    const NCharacterSystem::CAnimationControl* control = GetBase().GetAnimationControl();
    return control && control->GetBoneModelTransform(attachPoint, out);
}

void CCharacter::UpdateInventory(float dt)
{
    (void)dt;
    if (m_inventory)
        m_inventory->RemoveUsedUp();
}

// After the pose and the rules: the held items follow this frame's hands.
void CCharacter::UpdateInventoryItems(float dt)
{
    if (m_inventory)
        m_inventory->StepHeldItems(dt);
}

namespace
{
// The level capped at the instance's last one.
void PlaceCharacterModel(NModelSystem::CModelInstance& instance, const CMatrix4f& matrix, int32_t level)
{
    instance.SetTransform(matrix);
    const int32_t last = instance.model ? std::max(instance.model->GetLodCount() - 1, 0) : 0;
    // A negative level becomes 0 and one too high becomes the last, so the narrowing to eight bits
    // follows the range check.
    instance.lod = uint8_t(std::clamp(level, 0, last));
    instance.lodFraction = 0;
}
} // namespace

void CCharacter::SetModelTransforms(float dt)
{
    NCharacterSystem::CCharacterBase& base = GetBase();
    // The palettes were queued with this transform.
    const CMatrix4f& matrix = base.GetRenderTransform();
    const int32_t level = GetLodLevel();
    SGameModelInstance* model = base.GetModelInstance();
    if (model && model->instance)
        PlaceCharacterModel(*model->instance, matrix, level);
    for (SGameModelInstance* part : base.GetPartInstances())
        if (part && part->instance)
            PlaceCharacterModel(*part->instance, matrix, level);
    if (m_attachedModel && m_attachedModel->instance)
    {
        NModelSystem::CModelInstance& attached = *m_attachedModel->instance;
        attached.SetTransform(matrix);
        // The attached model is given a bias instead of a fixed level, so its own choice of level
        // still takes part.
        attached.SetLodBias(float(level));
        // It fades in and out with the body.
        if (model && model->instance)
            attached.colour0[3] = model->instance->colour0[3];
    }
    // The items stepped in the last phase; they follow the hands of the
    // finished pose now, and their models with them.
    if (m_inventory)
    {
        // Items are moved to the hands first and the inventory's post-update comes after, so it
        // works on their final places. Empty slots are passed over.
        for (int32_t slot = 0; slot < CInventory::kSlotCount; ++slot)
            if (CItem* item = m_inventory->GetSlotItem(slot))
                item->FollowHolder();
        m_inventory->PostUpdate(dt);
    }
}

void CCharacter::CharacterPostUpdate(float dt) { SetModelTransforms(dt); }

void CCharacter::KeepInsideWorld()
{
    CMatrix4f world = GetBase().GetWorldTransform();
    const CVector3f position = world.GetTranslation();
    // Height has an upper limit only, so a falling character is not held up here.
    const CVector3f clamped(std::clamp(position.x, kWorldMin, kWorldMax), std::min(position.y, kWorldTop),
                            std::clamp(position.z, kWorldMin, kWorldMax));
    // Exact comparison works because clamp and min return a value within the limits unchanged. A
    // character inside the world thus skips SetTransform.
    if (clamped.x == position.x && clamped.y == position.y && clamped.z == position.z)
        return;
    world.SetTranslation(clamped);
    SetTransform(world);
}

void CCharacter::SetSounds(std::unique_ptr<CCharacterSounds> sounds) { m_sounds = std::move(sounds); }

// An agent's sounds, made once the sound system runs; the player's own come
// with the player's frame. The sound module is the main thread's.
void CCharacter::UpdateSounds(float dt)
{
    if (IsPlayer() || !IsMainThread())
        return;
    ICharacterSoundHost& host = GetGameCharacterSoundHost();
    // Tried again on each update until the sound system is there. Sounds already given through
    // SetSounds are kept.
    if (!m_sounds && host.HasSoundSystem())
        m_sounds = std::make_unique<CCharacterSounds>(*this, host);
    if (m_sounds)
        m_sounds->Update(dt);
}

// On the main thread the answer tells whether the expression was taken up. On another thread true
// means only that the request was stored, since it is tried later in Update. The dead are refused
// either way.
bool CCharacter::QueueExpression(const SCharacterExpressionRecord& request)
{
    if (IsDead())
        return false;
    return IsMainThread() ? RunExpression(request, E_EXPRESSION_BY_TYPE)
                          : DeferExpression(request, E_EXPRESSION_BY_TYPE);
}

bool CCharacter::QueueExpressionByKey(const SCharacterExpressionRecord& request)
{
    if (IsDead())
        return false;
    return IsMainThread() ? RunExpression(request, E_EXPRESSION_BY_KEY)
                          : DeferExpression(request, E_EXPRESSION_BY_KEY);
}

bool CCharacter::RunExpression(const SCharacterExpressionRecord& request, EExpressionKind kind)
{
    if (!m_expression)
        return false;
    // A request by type may be turned down, and the caller learns of it. One by key goes to Play
    // and counts as accepted.
    if (kind == E_EXPRESSION_BY_TYPE)
        return m_expression->TryPlay(request);
    m_expression->Play(request);
    return true;
}

bool CCharacter::DeferExpression(const SCharacterExpressionRecord& request, EExpressionKind kind)
{
    std::lock_guard<std::mutex> hold(m_deferredLock);
    // There is one slot and no queue, so a second request before the next Update replaces the
    // first. The lock keeps Update from copying a half-written record.
    m_deferred.request = request;
    m_deferred.kind = kind;
    m_deferred.waiting = true;
    return true;
}

void CCharacter::SetCharacterName(const std::string& name)
{
    m_name = name;
    // Name and hash are set together, so a lookup by hash always matches the current name.
    m_nameHash = MakeKeyFromString(name);
}

// Noise adds up to a ceiling of 1: 0.8 plus 0.5 gives 1. There is no lower limit here.
void CCharacter::AddNoise(float amount) { m_noise = std::min(m_noise + amount, 1.0f); }

void CCharacter::SelectItemSlot(int32_t publicSlot)
{
    // Carry flags are cleared even when there is no inventory to select from.
    ClearCarryFlags();
    if (!m_inventory)
        return;
    // Selects before equipping, as the switch and equip events do, but at once and without waiting
    // for a put-away animation.
    m_inventory->SetSelectedSlot(publicSlot);
    m_inventory->EquipSlot(publicSlot);
}
