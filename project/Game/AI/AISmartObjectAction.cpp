/*
 * Lets an agent choose an object in the world, walk to it, turn to it and use it.
 * CheckContextPreconditions stores a choice in the plan's context, OnPlanAdopted checks that
 * nobody else holds the object, and Activate takes it and publishes it on the blackboard. Update
 * then runs a state machine on the published action, and Deactivate gives back what Activate took.
 * The steps share blackboard entries fetched by BindToAgent, which has to run before them and
 * after SetFactory has supplied the action's key.
 */
#include "Game/AI/AISmartObjectAction.h"

#include "AI/AISoundEventBaseSystem.h"
#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/MovementOperations.h"
#include "AI/Steering.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/World/GameObject.h"
#include "Graphics/DebugDraw.h"

#include <cmath>

namespace NVumAI
{
// Order counts, and an entry whose action is gone equals nothing, so a list holding one differs
// even from itself.
bool CSmartObjectActionList::operator==(const CSmartObjectActionList& other) const
{
    if (entries.size() != other.entries.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const std::shared_ptr<CSmartObjectAction> a = entries[i].action.lock();
        if (!a || a != other.entries[i].action.lock())
            return false;
    }
    return true;
}

void SBBValueTraits<CSmartObjectActionList>::Save(CPropertyContainer& container,
                                                  const CSmartObjectActionList& value)
{
    // Only the number of entries is written; the entries are weak references to live objects.
    container.SetInt(CPropertyContainer::MakeKey("Size"), static_cast<int32_t>(value.entries.size()));
}
} // namespace NVumAI

namespace
{
using namespace NVumAI;

struct SSmartObjectKeys
{
    TFactoryKey known{"KnownSmartObjects"};
    TFactoryKey current{"CurrentSmartAction"};
    TFactoryKey movementParameters{"MovementParameters"};
    TFactoryKey weaponSystemStatus{"WeaponSystemStatus"};
    TFactoryKey blacklist{"SmartActionBlacklist"};
    uint32_t prototypeIdentifier = CPropertyContainer::MakeKey("PrototypeIdentifier");
    uint32_t objectCooldown = CPropertyContainer::MakeKey("ObjectCooldown");
};

const SSmartObjectKeys& SmartKeys()
{
    // Built on the first call and shared from then on, so the key texts are converted just once.
    static const SSmartObjectKeys keys;
    return keys;
}

// Checks the class before the static cast. Null stands for both a missing entry and one of another
// class, so callers need a single test.
template <class T> CBBVariantClass<T>* SmartValue(const TIntrusivePointer<CBBVariantBase>& value)
{
    if (!value || !value->IsKindOf(CBBVariantClass<T>::StaticClassId()))
        return nullptr;
    return static_cast<CBBVariantClass<T>*>(value.Get());
}

// The entry under the key, replaced by the value when missing or of another class.
template <class T>
TIntrusivePointer<CBBVariantBase> BindSmartEntry(CBlackboard& blackboard, const TFactoryKey& key,
                                                 const T& value)
{
    TIntrusivePointer<CBBVariantBase> held = blackboard.GetValue(key);
    // A fitting entry is returned untouched, which keeps what others have stored in it.
    if (SmartValue<T>(held))
        return held;
    blackboard.RemoveValue(key);
    return blackboard.Set(key, value, 0.0f);
}

CAgentAvatarBase* SmartAvatarOf(CAgent& agent) { return dynamic_cast<CAgentAvatarBase*>(agent.GetAvatar()); }

// Null without an avatar, or when the avatar's interface is of another kind; the callers test for
// it.
IAIGameSmartObjectInterface* SmartInterfaceOf(CAgent& agent)
{
    CAgentAvatarBase* avatar = SmartAvatarOf(agent);
    return avatar ? dynamic_cast<IAIGameSmartObjectInterface*>(avatar->GetSmartObjectInterface()) : nullptr;
}

// The agent's game object: the character behind its avatar.
std::shared_ptr<CGameCharacter> SmartGameObjectOf(CAgent& agent)
{
    CAgentAvatarBase* avatar = SmartAvatarOf(agent);
    if (!avatar)
        return nullptr;
    std::shared_ptr<CRtti> character;
    avatar->GetCharacter(character);
    return std::dynamic_pointer_cast<CGameCharacter>(character);
}

CSmartObjectAction::CharacterPtr SmartUserOf(CAgent& agent)
{
    const std::shared_ptr<CGameCharacter> character = SmartGameObjectOf(agent);
    // The pointer aims at the character's base but shares ownership with the character, so holding
    // it keeps the whole character alive.
    return character ? CSmartObjectAction::CharacterPtr(character, &character->GetBase()) : nullptr;
}

} // namespace

bool CAISmartObjectActionPrototype::IsKindOf(const CRtti::TClassId& id) const
{
    static const CRtti::TClassId contentCreated("CAIContentCreatedActionPrototype");
    // Answers to a second class name besides its own before asking the base class, so lookups by
    // either name accept this prototype.
    return id == StaticClassId() || id == contentCreated || CAIContentCreatedActionPrototype::IsKindOf(id);
}

std::shared_ptr<CRtti> CAISmartObjectActionPrototype::Create()
{
    return NewFactoryObject<CAISmartObjectAction>();
}

void CAISmartObjectActionPrototype::LoadProperties(const CPropertyContainer& properties, CAIFactory& factory)
{
    CAIContentCreatedActionPrototype::LoadProperties(properties, factory);
    std::string identifier;
    // Without the property the identifier keeps its present value.
    if (properties.GetString(SmartKeys().prototypeIdentifier, identifier))
        m_identifier = TFactoryKey(identifier.c_str());
}

void CAISmartObjectActionPrototype::SaveProperties(CPropertyContainer& properties) const
{
    CAIContentCreatedActionPrototype::SaveProperties(properties);
    properties.SetString(SmartKeys().prototypeIdentifier, m_identifier.GetText().c_str());
}

std::shared_ptr<CRtti> CAISmartObjectPrototypeFactory::Create()
{
    return NewFactoryObject<CAISmartObjectActionPrototype>();
}

CAISmartObjectAction::CAISmartObjectAction() = default;
CAISmartObjectAction::~CAISmartObjectAction() = default;

const char* CAISmartObjectAction::GetStateName(int32_t state)
{
    switch (state)
    {
    case STATE_MOVING:
        return "STATE_MOVING";
    case STATE_MOVE_BY_JOYSTICK:
        return "STATE_MOVE_BY_JOYSTICK";
    case STATE_ROTATING:
        return "STATE_ROTATING";
    case STATE_INSTANT_EXECUTING:
        return "STATE_INSTANT_EXECUTING";
    case STATE_EXECUTING:
        return "STATE_EXECUTING";
    default:
        return "";
    }
}

void CAISmartObjectAction::LoadProperties(const CPropertyContainer& properties, CAIFactory& factory)
{
    CAIPlanningAction::LoadProperties(properties, factory);
    properties.GetFloat(SmartKeys().objectCooldown, m_objectCooldown);
}

void CAISmartObjectAction::SaveProperties(CPropertyContainer& properties) const
{
    CAIPlanningAction::SaveProperties(properties);
    properties.SetFloat(SmartKeys().objectCooldown, m_objectCooldown);
}

void CAISmartObjectAction::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    CAIPlanningAction::SaveExposedProperties(properties);
    properties.SetFloat(CPropertyContainerIdString::MakeKey("ObjectCooldown"), m_objectCooldown);
}

void CAISmartObjectAction::SetFactory(const std::shared_ptr<CAIFactoryObject>& factory)
{
    CAIPlanningAction::SetFactory(factory);
    // The prototype's key becomes the name under which BindToAgent looks for this action's list of
    // objects, so a factory of another class leaves that name as it was.
    if (factory && factory->IsKindOf(CAISmartObjectActionPrototype::StaticClassId()))
        m_actionKey = factory->GetFactoryKey();
}

std::string CAISmartObjectAction::GetDebugName() const
{
    return GetPrototype() ? GetPrototype()->GetFactoryKey().GetText() : "ERROR ERROR ERROR";
}

std::shared_ptr<CActionContextData> CAISmartObjectAction::CreateContextData()
{
    // CheckContextPreconditions casts the context to this type and fails for another one.
    return std::make_shared<CAISOActionContext>();
}

// Fetches the entries that the other methods read and write. The known objects form a blackboard
// within the blackboard, with one list for each action key, so actions with different keys see
// different objects.
void CAISmartObjectAction::BindToAgent(CAgent& agent)
{
    CAIPlanningAction::BindToAgent(agent);
    const SSmartObjectKeys& keys = SmartKeys();
    CBlackboard& blackboard = agent.GetBlackboard();
    // Looked up but not created, unlike the entries below, so it can be missing.
    m_weaponSystemStatus = blackboard.GetValue(keys.weaponSystemStatus);
    m_knownSmartObjects = BindSmartEntry(blackboard, keys.known, CNestedBlackboard());
    // Cleared first so that no list from an earlier binding remains if the nested blackboard
    // cannot be had.
    m_smartObjects.Reset();
    if (CBBNestedBlackboard* known = SmartValue<CNestedBlackboard>(m_knownSmartObjects))
    {
        // The nested blackboard is written in place: every holder sees it.
        CBlackboard& nested = const_cast<CNestedBlackboard&>(known->Get()).blackboard;
        m_smartObjects = BindSmartEntry(nested, m_actionKey, CSmartObjectActionList());
    }
    m_movementParameters = BindSmartEntry(blackboard, keys.movementParameters, SMovementParameters());
    m_blacklist = BindSmartEntry(blackboard, keys.blacklist, CAISOABlacklist());
}

// Picks the object for a plan. The interface supplies an evaluator, which goes through the known
// list and leaves its choice and the place to stand in the selection; both are then copied to the
// context for Activate.
bool CAISmartObjectAction::CheckContextPreconditions(CAgent& agent, CActionContextData* context)
{
    auto* smart = dynamic_cast<CAISOActionContext*>(context);
    if (!smart)
        return false;
    // A choice once made holds for as long as its object lives, so repeated checks of a plan
    // neither search again nor switch to another object.
    if (!smart->chosen.expired())
        return true;
    smart->key = SmartKeys().current;
    const CBBSmartObjectActionList* list = SmartValue<CSmartObjectActionList>(m_smartObjects);
    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    if (!list || list->Get().entries.empty() || !objects)
        return false;

    SSmartObjectSelection selection;
    selection.agentPosition = agent.GetPosition();
    selection.context = context;
    std::shared_ptr<CSmartObjectAction> first;
    // The evaluator is created from one live action, so entries whose object has gone are passed
    // over; first stays null if none is left.
    for (const SSmartActionContainer& entry : list->Get().entries)
        if ((first = entry.action.lock()))
            break;
    if (!first)
        return false;
    std::unique_ptr<IAISmartObjectEvaluator> evaluator =
        objects->CreateEvaluator(selection, first, agent.GetBlackboard());
    if (!evaluator)
        return false;
    // Handed over before Evaluate, so that the evaluator knows the blocked objects when it
    // chooses.
    if (const CBBSmartActionBlacklist* blacklist = SmartValue<CAISOABlacklist>(m_blacklist))
        evaluator->SetBlacklist(blacklist->Get());
    evaluator->Evaluate(list->Get(), selection);
    if (!selection.chosen)
        return false;
    // Held weakly: the plan does not keep the object alive, and an object that vanishes makes the
    // next check choose again.
    smart->chosen = selection.chosen;
    smart->usePosition = selection.usePosition;
    return true;
}

void CAISmartObjectAction::OnPlanAdopted(CAgent& agent, CActionContextData* context)
{
    CAIPlanningAction::OnPlanAdopted(agent, context);
    auto* smart = dynamic_cast<CAISOActionContext*>(context);
    const std::shared_ptr<CSmartObjectAction> chosen = smart ? smart->chosen.lock() : nullptr;
    const CSmartObjectAction::CharacterPtr user = SmartUserOf(agent);
    // A claim outranks a use: with a claimant present only the claimant's identity counts, and the
    // user is looked at only when nobody has claimed the object.
    if (chosen)
        if (const std::shared_ptr<CSmartObject> object = chosen->GetTarget())
        {
            // Another's reservation, else another's use.
            if (object->HasClaimant() ? !object->IsClaimant(user.get())
                                      : object->HasUser() && !object->IsUser(user.get()))
                m_usable = false;
        }
    // m_usable is only lowered here; Deactivate raises it again.
    if (!m_usable || !chosen)
        return;
    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    std::unique_ptr<IAISmartObjectUseHandle> handle =
        objects ? objects->CreateUseHandle(*chosen, agent.GetBlackboard()) : nullptr;
    // This handle serves the check alone and ends with the method; Activate creates the one that
    // lasts for the use.
    m_usable = handle && handle->Check(agent, context);
}

// Takes the object and sets up the walk. Having no result to return, it records trouble in
// m_blocked or as a missing handle, and the next Update fails on either.
void CAISmartObjectAction::Activate(CAgent& agent, CActionContextData* context)
{
    CAIPlanningAction::Activate(agent, context);
    m_started = false;
    m_blocked = false;
    auto* smart = dynamic_cast<CAISOActionContext*>(context);
    const std::shared_ptr<CSmartObjectAction> chosen = smart ? smart->chosen.lock() : nullptr;
    CBlackboard& blackboard = agent.GetBlackboard();
    // CurrentSmartObject reads this entry back on each Update. It is set even without a choice,
    // and then locks to null.
    m_currentSmartAction = blackboard.Set(SmartKeys().current, wpSmartObjectAction(chosen), 0.0f);

    if (chosen)
        if (const std::shared_ptr<CSmartObject> object = chosen->GetTarget())
        {
            // Only an object with neither user nor claimant is taken, so two agents do not attach
            // to the same one.
            if (!object->HasUser() && !object->HasClaimant())
                object->AttachUser(SmartUserOf(agent));
            else
                m_blocked = true;
        }

    if (CBBMovementParameters* parameters = SmartValue<SMovementParameters>(m_movementParameters))
    {
        // Changes a copy and sets it back, so the other movement parameters keep their values.
        SMovementParameters changed = parameters->Get();
        changed.ArrivalThreshold = kArrivalThreshold;
        parameters->Set(changed);
    }
    m_allowedOffset = kAllowedOffset;
    // FLT_MAX in y marks that no position has been sampled yet; CheckProgress then only records
    // one.
    m_lastProgressPosition.y = FLT_MAX;
    m_progressTimer = kProgressSeconds;
    // Starts with the place found during selection; MovingStep replaces it with the object's
    // current one.
    NMovement::SetSteeringTarget(blackboard, smart ? smart->usePosition : agent.GetPosition(),
                                 kAllowedOffset);

    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    m_useHandle = objects && chosen ? objects->CreateUseHandle(*chosen, blackboard) : nullptr;

    // The sound is optional: without the system the action goes on unheard.
    if (CAISystem* ai = CAISystem::GetInstance())
        if (IAIAutoUpdate* sounds = ai->FindSoundEventSystem())
            static_cast<CAISoundEventBaseSystem*>(sounds)->RequestActionSoundEvent(SmartGameObjectOf(agent),
                                                                                   m_actionKey.GetId());
    m_state = STATE_MOVING;
}

// Returns an owning pointer, so the object lives at least until the caller's step is over, even if
// the world drops it meanwhile.
std::shared_ptr<CSmartObjectAction> CAISmartObjectAction::CurrentSmartObject() const
{
    const CBBSmartObjectAction* current = SmartValue<wpSmartObjectAction>(m_currentSmartAction);
    return current ? current->Get().lock() : nullptr;
}

// Tries the use point's transform, then the anchor, then the object's placement. It fails only
// when the target is gone, so a use point without a transform still yields a position.
bool CAISmartObjectAction::GetUsePosition(const CSmartObjectAction& object, CVector3f& out) const
{
    const std::shared_ptr<CSmartObject> target = object.GetTarget();
    if (!target)
        return false;
    CMatrix4f useMatrix;
    if (const std::shared_ptr<CGameObject> point = object.GetUsePoint(); point && point->GetTransform(useMatrix))
    {
        out = useMatrix.GetTranslation();
        return true;
    }
    // Without a use point: the anchor a user is held at, else the object's own place.
    const SSmartObjectAnchor* anchor = target->GetAnchor();
    out = anchor ? anchor->world.GetTranslation() : target->GetPlacement().GetTranslation();
    return true;
}

// Tests the object, the handle and the block on every call before any state runs. A step changes
// m_state and returns kRunning, so the new state acts on the next call: an instant object is seen
// in the first Update and executed in the second.
int CAISmartObjectAction::Update(CAgent& agent, float dt, CActionContextData*)
{
    const std::shared_ptr<CSmartObjectAction> object = CurrentSmartObject();
    if (!m_usable || !object)
        return kFailed;
    if (!m_useHandle || !m_useHandle->CanContinue(*object, agent))
        return kFailed;
    if (m_blocked)
        return kFailed;
    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    CVector3f usePosition;
    switch (m_state)
    {
    case STATE_MOVING:
        return MovingStep(agent, *object);
    case STATE_MOVE_BY_JOYSTICK:
        if (!GetUsePosition(*object, usePosition) || !agent.GetAvatar())
            return kFailed;
        // Steers the avatar straight at the use position, for the last stretch where the path has
        // ended short of the object.
        NMovement::MoveTowards(*agent.GetAvatar(), usePosition, 1.0f, 1.0f);
        if (objects && objects->IsAtSmartObject(*object))
            m_state = STATE_EXECUTING;
        // Tested after the arrival above, so when both hold the object is executed at once instead
        // of through ExecutingStep.
        if (CheckProgress(agent, usePosition, dt, false))
            m_state = STATE_INSTANT_EXECUTING;
        return kRunning;
    case STATE_ROTATING:
        return RotatingStep(agent, *object);
    case STATE_INSTANT_EXECUTING:
        // Runs the object directly, without StartUse, and ends in the same call; the effects and
        // the cooldown in ExecutingStep are not reached this way.
        object->Execute(SmartUserOf(agent));
        return kFinished;
    case STATE_EXECUTING:
        // The step below still runs in this call and its result counts; the new state matters only
        // if that result is kRunning.
        if (GetUsePosition(*object, usePosition) && CheckProgress(agent, usePosition, dt, true))
            m_state = STATE_INSTANT_EXECUTING;
        return ExecutingStep(agent, *object);
    default:
        return kFailed;
    }
}

// Follows the path until the agent is at the object or at the path's last waypoint. Arrival is
// tested before a failed path, so a failure reported to an agent that has already arrived does no
// harm.
int CAISmartObjectAction::MovingStep(CAgent& agent, const CSmartObjectAction& object)
{
    CBlackboard& blackboard = agent.GetBlackboard();
    // An instant object needs no approach and is used from wherever the agent stands.
    if (object.IsInstant() && object.GetTarget())
    {
        m_state = STATE_INSTANT_EXECUTING;
        return kRunning;
    }
    CVector3f usePosition;
    if (!GetUsePosition(object, usePosition))
    {
        m_state = STATE_EXECUTING;
        return kRunning;
    }
    CVector3f approach;
    const bool hasApproach = GetLastWaypoint(agent, approach);
    // Takes the agent's own height so that the waypoint test below compares only the ground
    // position.
    approach.y = agent.GetPosition().y;
    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    if (objects && objects->IsAtSmartObject(object))
    {
        NMovement::ClearDesiredPositions(blackboard);
        // Lowered from the arrival on; Deactivate raises it again however the action ends.
        SetWeaponFlag(false);
        m_state = STATE_ROTATING;
        m_rotating = false;
        return kRunning;
    }
    // The path is used up but the object is still out of reach, so the agent covers the rest
    // without path finding.
    if (hasApproach && NMovement::IsAtPosition(blackboard, approach, agent.GetPosition()))
    {
        NMovement::ClearDesiredPositions(blackboard);
        m_state = STATE_MOVE_BY_JOYSTICK;
        return kRunning;
    }
    if (NMovement::HasPathfindingFailed(blackboard))
    {
        // Keeps the object on the list that the next choice hands to its evaluator, so the agent
        // does not at once pick the same unreachable object.
        AddToBlacklist(object, kUnreachableSeconds);
        return kFailed;
    }
    // Set again on each call, so the agent follows a use point that moves.
    NMovement::SetSteeringTarget(blackboard, usePosition, m_allowedOffset);
    return kRunning;
}

// Compares the avatar's facing, the reversed third row of its matrix, with the ground direction to
// the object. Both have length 1, so their dot product is the cosine of the angle: facing (0, 0,
// -1) with the object 5 m along -z gives 1 and moves on to executing.
int CAISmartObjectAction::RotatingStep(CAgent& agent, const CSmartObjectAction& object)
{
    const std::shared_ptr<CSmartObject> target = object.GetTarget();
    IAgentAvatar* avatar = agent.GetAvatar();
    if (!target || !avatar || !avatar->GetWorldMatrix())
        return kFailed;
    const CMatrix4f& world = *avatar->GetWorldMatrix();
    CVector3f facing = world.GetRow(2) * -1.0f;
    const float facingLength = facing.Length();
    if (facingLength > 0.0f)
        facing = facing * (1.0f / facingLength);
    const CVector3f objectPosition = target->GetPlacement().GetTranslation();
    const CVector3f agentPosition = agent.GetPosition();
    CVector3f to(objectPosition.x - agentPosition.x, 0.0f, objectPosition.z - agentPosition.z);
    const float toLength = to.Length();
    // An agent standing exactly on the object's place has no direction to it; its own facing is
    // used, which passes the test below.
    to = toLength > 0.0f ? to * (1.0f / toLength) : facing;
    if (CVector3f::Dot(to, facing) > kFacingCosine)
        m_state = STATE_EXECUTING;
    else if (IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent))
    {
        objects->TurnToward(to);
        m_rotating = true;
    }
    return kRunning;
}

// The first call starts the use, later ones wait until the interface no longer reports it, and the
// last one books the results.
int CAISmartObjectAction::ExecutingStep(CAgent& agent, CSmartObjectAction& object)
{
    IAIGameSmartObjectInterface* objects = SmartInterfaceOf(agent);
    if (!m_started)
    {
        // Checked again because MovingStep can come here without any arrival, when the object has
        // no use position.
        if (!objects || !objects->IsAtSmartObject(object))
            return kFailed;
        objects->StartUse(object.GetNameHash(), 0);
        m_started = true;
        return kRunning;
    }
    // Without an interface the use also counts as over, so the action does not wait for ever.
    if (objects && objects->IsUsingSmartObject(object))
        return kRunning;
    if (const std::shared_ptr<CAIActionPrototype>& prototype = GetPrototype())
    {
        TWorldStateVector& states = agent.GetWorldState();
        for (const CWorldStateKey& effect : prototype->GetEffects())
        {
            // The key's id is the index into the world state, which grows when needed: id 7 in a
            // vector of 5 resizes it to 8.
            const size_t index = static_cast<size_t>(effect.key.GetId());
            if (states.size() <= index)
                states.resize(index + 1);
            states[index] = effect;
        }
    }
    if (m_useHandle)
        m_useHandle->Finish(object, agent);
    // A cooldown of 0 leaves the object free for an immediate second use.
    if (m_objectCooldown != 0.0f)
        AddToBlacklist(object, m_objectCooldown);
    return kFinished;
}

// True tells the caller to stop waiting, because the agent is either close enough or hardly
// moving. It samples once per kProgressSeconds and measures the movement along the direction to
// the use position: from (0, 0, 0) to (1, 0, 0) with the goal at (5, 0, 0) is a progress of 1,
// while a step away is negative.
bool CAISmartObjectAction::CheckProgress(CAgent& agent, const CVector3f& usePosition, float dt, bool absolute)
{
    if (CAgentAvatarBase* avatar = SmartAvatarOf(agent); avatar && !avatar->AllowsProgressCheck())
        return false;
    m_progressTimer -= dt;
    // Between samples the answer is no, so a short halt does not count as being stuck.
    if (m_progressTimer >= 0.0f)
        return false;
    const CVector3f position = agent.GetPosition();
    if (m_lastProgressPosition.y == FLT_MAX)
    {
        m_lastProgressPosition = position;
        m_progressTimer = kProgressSeconds;
        return false;
    }
    const CVector3f toUse = usePosition - position;
    const float distanceSquared = toUse.LengthSquared();
    // Also keeps a zero distance out of the division below.
    if (distanceSquared <= kArrivedSquared)
        return true;
    float progress =
        CVector3f::Dot(position - m_lastProgressPosition, toUse * (1.0f / std::sqrt(distanceSquared)));
    // While executing, moving away from the use position counts as movement too, so only near
    // standstill ends the wait.
    if (absolute)
        progress = std::fabs(progress);
    // The timer and the last position are left as they are, so the next call tests again at once
    // instead of waiting out a new interval.
    if (progress < kLeastProgress)
        return true;
    m_lastProgressPosition = position;
    m_progressTimer = kProgressSeconds;
    return false;
}

// Undoes Activate and the steps after it, whether the action finished, failed or was broken off.
void CAISmartObjectAction::Deactivate(CAgent& agent, CActionContextData* context)
{
    SetWeaponFlag(true);
    // Locked before the entry is removed, since CurrentSmartObject reads it and the release below
    // still needs the object.
    const std::shared_ptr<CSmartObjectAction> object = CurrentSmartObject();
    CBlackboard& blackboard = agent.GetBlackboard();
    blackboard.RemoveValue(SmartKeys().current);
    m_currentSmartAction.Reset();
    NMovement::ClearDesiredPositions(blackboard);
    if (m_useHandle)
        m_useHandle->Release(agent, object.get());
    if (object)
        if (const std::shared_ptr<CSmartObject> target = object->GetTarget())
        {
            const CSmartObjectAction::CharacterPtr user = SmartUserOf(agent);
            // A blocked action was never attached, so the test keeps it from throwing out the
            // agent that really uses the object.
            if (user && target->IsUser(user.get()))
                target->DetachUser();
        }
    // Restored for the next plan, as OnPlanAdopted only lowers it.
    m_usable = true;
    CAIPlanningAction::Deactivate(agent, context);
}

void CAISmartObjectAction::DebugDraw(CAgent& agent)
{
    (void)agent;
    static constexpr float kCyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    // A drawer set on this action takes precedence over the engine's.
    NGraphicsEngine::IDebugDrawer& debug = m_debugDrawer ? *m_debugDrawer : NGraphicsEngine::GetEngineDebugDrawer();
    if (!debug.IsOn())
        return;
    const std::shared_ptr<CSmartObjectAction> object = CurrentSmartObject();
    CVector3f usePosition;
    if (!object || !GetUsePosition(*object, usePosition))
        return;
    debug.DrawCross(usePosition, kDebugCrossHalfSize, kCyan);
    m_debugText = GetStateName(m_state);
}

void CAISmartObjectAction::AddToBlacklist(const CSmartObjectAction& object, float seconds)
{
    if (CBBSmartActionBlacklist* blacklist = SmartValue<CAISOABlacklist>(m_blacklist))
    {
        // Adds to a copy and sets the whole list back through the entry, which
        // CheckContextPreconditions reads for later choices.
        CAISOABlacklist changed = blacklist->Get();
        changed.Add(&object, seconds);
        blacklist->Set(changed);
    }
}

void CAISmartObjectAction::SetWeaponFlag(bool on)
{
    if (IWeaponSystemStatus* status = GetWeaponSystemStatus(m_weaponSystemStatus.Get()))
        status->m_weaponBusy = on;
}
