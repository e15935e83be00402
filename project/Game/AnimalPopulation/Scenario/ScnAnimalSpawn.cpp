/*
 * Runs one scripted animal group from spawn to despawn and turns what happens to its animals into
 * scenario events. SetProperties reads the ids and event handles, PostLoad fixes the start
 * placement and looks up the group, and OnScenarioStart links the animals and may spawn them.
 * HandleEvent then takes spawn, despawn, hold and call requests, while Update watches for spotting
 * and the end of the spline. The Notify functions go the other way, from an animal through its
 * weak link back to its spawn. The group is borrowed from the population manager and may be null.
 */
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"

#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/WorldStateKey.h"
#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalCalls.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalClueSpawn.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/Scenario/ScnPlayerSpawn.h"

#include <cmath>
#include <string>

namespace NScenario
{
namespace
{
CAnimalPopulationManager* ScnSpawnPopulations() { return CAnimalPopulationManager::GetInstance(); }

// Placed at `from`, its z axis towards `to`, upright.
CMatrix4f ScnFacingTransform(const CVector3f& from, const CVector3f& to)
{
    // The axes are built in the order z, x, y. Looking from (0, 0, 0) to (0, 0, 5) gives z = (0,
    // 0, 1), x = up cross z = (1, 0, 0) and y = z cross x = (0, 1, 0). x stays level even when z
    // climbs.
    CVector3f z = to - from;
    z.Normalize();
    CVector3f x = CVector3f::Cross(CVector3f(0.0f, 1.0f, 0.0f), z);
    // A direction straight up or down is parallel to the up vector, so the cross product is zero
    // and cannot be normalized; the world's x axis stands in.
    if (x.LengthSquared() == 0.0f)
        x = CVector3f(1.0f, 0.0f, 0.0f);
    x.Normalize();
    const CVector3f y = CVector3f::Cross(z, x);
    CMatrix4f out;
    out.SetRow(0, x, 0.0f);
    out.SetRow(1, y, 0.0f);
    out.SetRow(2, z, 0.0f);
    out.SetRow(3, from, 1.0f);
    return out;
}

// The caller's `hold` keeps the spawn alive for as long as the raw pointer is used; the result is
// null when the animal has no spawn or it is gone.
CScnAnimalSpawn* ScnSpawnOf(const CPopulationAnimal& animal, std::shared_ptr<CScnAnimalSpawn>& hold)
{
    hold = animal.watchingScenarioObject.lock();
    return hold.get();
}

// Takes the getter of the event to send, so one look-up serves several of the notifications below.
// An animal without a living spawn sends nothing.
void ScnSendOnSpawn(const CPopulationAnimal& animal, const CSendEvent& (CScnAnimalSpawn::*handle)() const)
{
    std::shared_ptr<CScnAnimalSpawn> spawn;
    if (ScnSpawnOf(animal, spawn))
        (spawn.get()->*handle)().Send(nullptr);
}
} // namespace

// The call-sound event has a fixed name, so it is subscribed here and not read from the node in
// SetProperties.
CScnAnimalSpawn::CScnAnimalSpawn()
{
    // Recording: the call animation's track event claims the channel with
    // its own label, whoever looks the name up first.
    m_callSoundEvent.Parse("play_call_sound", "", true);
    m_callSoundEvent.Subscribe(this);
}

CScnAnimalSpawn::~CScnAnimalSpawn()
{
    // These are the handles this object listens to; the remaining ones are sent and have no
    // subscription to undo.
    for (CSendEvent* handle : {&m_spawnEvent, &m_respawnEvent, &m_despawnEvent, &m_wantCallEvent,
                               &m_callSoundEvent, &m_holdEvent, &m_releaseEvent})
        handle->Unsubscribe(this);
}

void CScnAnimalSpawn::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_placement);
    node.GetInt(kPopulationKey, m_populationId);
    node.GetInt(kGroupKey, m_groupIndex);
    node.GetBool(kSpawnAtStartKey, m_spawnAtStart);
    node.GetBool(kDespawnAtSplineEndKey, m_despawnAtSplineEnd);
    node.GetFloat(kSpottedThresholdKey, m_spottedThreshold);
    node.GetBool(kStartHeldKey, m_startHeld);
    CSendEvent::LoadAndSubscribe(m_spawnEvent, kSpawnEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_respawnEvent, kRespawnEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_despawnEvent, kDespawnEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_wantCallEvent, kWantCallEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_holdEvent, kHoldEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_releaseEvent, kReleaseEventKey, this, "", node);
    // From here on the handles are loaded without subscribing, because the spawn sends these
    // events and does not react to them.
    CSendEvent::Load(m_splineEnd, kSplineEndEventKey, "", node);
    CSendEvent::Load(m_examined, kExaminedEventKey, "", node);
    CSendEvent::Load(m_tagged, kTaggedEventKey, "", node);
    CSendEvent::Load(m_hit, kHitEventKey, "", node);
    CSendEvent::Load(m_killed, kKilledEventKey, "", node);
    CSendEvent::Load(m_alarmed, kAlarmedEventKey, "", node);
    CSendEvent::Load(m_died, kDiedEventKey, "", node);
    CSendEvent::Load(m_spottedEvent, kSpottedEventKey, "", node);
    CSendEvent::Load(m_answered, kAnsweredEventKey, "", node);
    CollectChildren();
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnAnimalSpawn::CollectChildren()
{
    // Clearing first lets SetProperties and PostLoad both call this without listing a child twice.
    // Child order matters, since the first spline is the one the spawn follows for its start
    // placement.
    m_splines.clear();
    m_clueSpawns.clear();
    for (size_t i = 0; i < GetChildCount(); ++i)
    {
        const std::shared_ptr<CGameObject> child = GetChild(i);
        if (!child)
            continue;
        // Comparing class ids is what makes the static casts valid; children of other classes are
        // passed over.
        if (*child->GetClassId() == CScnAnimalSpline::StaticClassId())
            m_splines.push_back(std::static_pointer_cast<CScnAnimalSpline>(child));
        else if (*child->GetClassId() == CScnAnimalClueSpawn::StaticClassId())
            m_clueSpawns.push_back(std::static_pointer_cast<CScnAnimalClueSpawn>(child));
    }
}

void CScnAnimalSpawn::PostLoad()
{
    CGameObject::PostLoad();
    CollectChildren();
    const std::shared_ptr<CScnAnimalSpline> spline = GetFirstSpline();
    // A direction needs two points, so a spline with one point or none falls back to the spawn's
    // own placement.
    if (spline && spline->GetPointCount() > 1)
        m_spawnTransform = ScnFacingTransform(spline->GetPoint(0), spline->GetPoint(1));
    else
        m_spawnTransform = m_placement;
    LookUpGroup();
}

// Runs after the ids have been read. A null result is kept, and the methods that use the group
// check for it.
void CScnAnimalSpawn::LookUpGroup()
{
    CAnimalPopulationManager* populations = ScnSpawnPopulations();
    m_group = populations ? populations->GetScenarioGroup(m_populationId, m_groupIndex) : nullptr;
    if (!m_group)
        DebugPrintf("CScnAnimalSpawn: no group %d of population %d\n", m_groupIndex, m_populationId);
}

bool CScnAnimalSpawn::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

std::shared_ptr<CScnAnimalSpline> CScnAnimalSpawn::GetFirstSpline() const
{
    return m_splines.empty() ? nullptr : m_splines.front();
}

// Replaces the whole list, not just its head; null leaves the spawn without splines.
void CScnAnimalSpawn::SetFirstSpline(const std::shared_ptr<CScnAnimalSpline>& spline)
{
    m_splines.clear();
    if (spline)
        m_splines.push_back(spline);
}

std::shared_ptr<CScnAnimalSpawn> CScnAnimalSpawn::Self() const
{
    // m_self is set at scenario start; before that the object's own pointer is used.
    if (std::shared_ptr<CScnAnimalSpawn> self = m_self.lock())
        return self;
    return std::static_pointer_cast<CScnAnimalSpawn>(GetSelfPointer());
}

CPopulationAnimal* CScnAnimalSpawn::FirstAnimal() const
{
    // Null covers both a missing group and one without members, so callers need a single check.
    return m_group && !m_group->members.empty() ? m_group->members.front() : nullptr;
}

void CScnAnimalSpawn::LinkAnimals()
{
    if (!m_group)
        return;
    // Passes m_self on, so that must be set before this runs.
    for (CPopulationAnimal* member : m_group->members)
        member->SetScenarioLink(m_self);
}

void CScnAnimalSpawn::Spawn()
{
    if (CAnimalPopulationManager* populations = ScnSpawnPopulations(); populations && m_group)
    {
        populations->SpawnScenarioGroup(m_populationId, m_groupIndex, m_spawnTransform, m_self);
        const CVector3f at = m_spawnTransform.GetTranslation();
        std::string serials;
        for (const CPopulationAnimal* member : m_group->members)
            serials += " " + std::to_string(member->serialNumber);
        DebugPrintf("CScnAnimalSpawn: group %d of population %d spawned at (%.1f, %.1f), animals%s\n",
                    m_groupIndex, m_populationId, double(at.x), double(at.z), serials.c_str());
    }
    // The state starts afresh with every spawn: spotting can be reported again, an open call
    // request is forgotten, and held returns to its configured start value whatever earlier hold
    // or release events did.
    m_spawned = true;
    m_spotted = false;
    m_waitingForCall = false;
    m_held = m_startHeld;
    m_splineFinished = false;
}

void CScnAnimalSpawn::Despawn()
{
    CAnimalPopulationManager* populations = ScnSpawnPopulations();
    if (!m_group)
        return;
    if (populations)
    {
        // Clues and the animals' own state are cleared while the members are being walked; the
        // group as a whole is despawned afterwards.
        for (CPopulationAnimal* member : m_group->members)
        {
            populations->RemoveAnimalClues(*member);
            populations->ResetAnimal(*member);
        }
        populations->DespawnScenarioGroup(m_populationId, m_groupIndex);
    }
    m_spawned = false;
    m_spotted = false;
}

void CScnAnimalSpawn::OnScenarioStart()
{
    // Must come first, because LinkAnimals and Spawn both hand m_self on.
    m_self = std::static_pointer_cast<CScnAnimalSpawn>(GetSelfPointer());
    LinkAnimals();
    m_held = m_startHeld;
    m_splineFinished = false;
    if (m_spawnAtStart)
        Spawn();
}

void CScnAnimalSpawn::OnScenarioStop() { Despawn(); }

void CScnAnimalSpawn::HandleEvent(CEventChannel* channel, void* data)
{
    // The tests are not exclusive and their order counts. If one channel is bound to both despawn
    // and spawn, a living group is removed and then spawned again in the same call, because
    // Despawn has cleared m_spawned.
    if (m_despawnEvent.Contains(channel))
        Despawn();
    // A spawn event is ignored while the group is out; the respawn event is the one that restarts
    // it.
    if (m_spawnEvent.Contains(channel) && !m_spawned)
        Spawn();
    if (m_respawnEvent.Contains(channel))
    {
        if (m_spawned)
            Despawn();
        Spawn();
    }
    // The requests below need a spawned group. A hold sent earlier is not remembered.
    if (!m_spawned)
        return;
    // Release is tested before hold, so a channel bound to both leaves the group held.
    if (m_releaseEvent.Contains(channel))
        m_held = false;
    if (m_holdEvent.Contains(channel))
        m_held = true;
    if (m_wantCallEvent.Contains(channel))
    {
        CPopulationAnimal* first = FirstAnimal();
        NVumAI::CAgent* agent = first && first->character ? first->character->GetPlanningAgent() : nullptr;
        if (first && first->character)
        {
            if (agent)
            {
                // The wish to call goes into the agent's world state, and the blackboard value
                // asks for a new plan that can take it into account.
                agent->SetWorldState(int32_t(NVumAI::CWorldStateKey::TKeyId("WantsToCall").GetId()), true, false);
                static const NVumAI::TFactoryKey replan("Replanning_Requested");
                agent->GetBlackboard().SetValue(replan, true, 30.0f);
            }
            DebugPrintf("CScnAnimalSpawn: animal %d is asked to call%s\n", first->serialNumber,
                        agent ? "" : ", but has no planner");
            // Set even when there is no planner, so a call the animal makes for another reason
            // still counts as the answer.
            m_waitingForCall = true;
        }
    }
    // An unrequested call is not an answer, and each request is answered at most once because the
    // flag is cleared below.
    if (m_callSoundEvent.Contains(channel) && m_waitingForCall)
    {
        const void* caller = GetCallSoundCaller(data);
        const CPopulationAnimal* first = FirstAnimal();
        // The channel goes by a shared name, so calls of other animals arrive here too; the caller
        // must be the character of the group's first animal.
        if (caller && first && first->character && first->character->IsSender(caller))
        {
            m_answered.Send(nullptr);
            m_waitingForCall = false;
        }
    }
}

bool CScnAnimalSpawn::Update(float)
{
    if (!m_spawned)
        return true;
    // Checked until some member's share of the screen reaches the threshold; an equal share
    // counts. With a threshold of 0.02, shares of 0.01 and 0.02 mean the second member is spotted,
    // and checking then rests until the next spawn.
    if (!m_spotted && m_group)
    {
        bool seen = false;
        for (const CPopulationAnimal* member : m_group->members)
            if (member->screenShare >= m_spottedThreshold)
            {
                m_spottedEvent.Send(nullptr);
                seen = true;
            }
        m_spotted = seen;
    }
    if (!m_splines.empty() && m_splineFinished)
    {
        // Cleared before anything else so that one finish is handled once.
        m_splineFinished = false;
        // A looping spline has no end to report, but the despawn setting below still applies to
        // it.
        if (!m_splines.front()->IsLooping())
            m_splineEnd.Send(nullptr);
        if (m_despawnAtSplineEnd)
            Despawn();
    }
    return true;
}

bool CScnAnimalSpawn::GetAnimalTransform(CMatrix4f& out) const
{
    if (!m_group)
        return false;
    const CPopulationAnimal* first = FirstAnimal();
    // A group without members also returns true, and `out` stays as the caller passed it.
    if (!first)
        return true;
    CVector3f position;
    CVector3f forward;
    // The character's own transform is preferred; without one, the position and direction come
    // from the animal's record.
    if (!(first->character && first->character->GetTransform(position, forward)))
    {
        position = first->GetWorldPosition(true);
        // The grid's v axis runs against world z, hence the minus: a direction of (0, 1) in the
        // grid becomes (0, 0, -1) in the world.
        forward = CVector3f(first->stateRecord.directionU, 0.0f, -first->stateRecord.directionV);
    }
    // The slope is dropped so that the matrix stands upright. A forward vector that was purely
    // vertical leaves nothing, and +z is used instead.
    forward.y = 0.0f;
    if (forward.LengthSquared() == 0.0f)
        forward = CVector3f(0.0f, 0.0f, 1.0f);
    out = ScnFacingTransform(position, position + forward);
    return true;
}

const SClue* CScnAnimalSpawn::CreateClue(const CMatrix4f& transform, int32_t kind, float parameter)
{
    CPopulationAnimal* first = FirstAnimal();
    CAnimalPopulationManager* populations = ScnSpawnPopulations();
    if (!first || !populations)
        return nullptr;
    const CAnimalType& type = first->GetPopulation().GetType();
    const CVector3f position = transform.GetTranslation();
    const CVector3f forward = transform.GetRow(2);
    // Stays -1 when no clue type fits: an unknown kind, an empty list or no match.
    int32_t clueType = -1;
    switch (kind)
    {
    case 0:
    case 1:
    {
        // Kinds 0 and 1 take the first of the animal type's random clue types whose own clueType
        // equals the kind. If the list is {4, 7}, entry 4 has clueType 1 and entry 7 has 0, then
        // kind 0 picks 7. Indices outside the table are skipped.
        const auto& types = populations->GetClueManager().GetClueTypes();
        for (const int32_t index : type.randomClueTypes)
            if (index >= 0 && size_t(index) < types.size() && types[size_t(index)]->clueType == kind)
            {
                clueType = index;
                break;
            }
        break;
    }
    case 2:
        clueType = type.fleeingClueType;
        break;
    case 3:
        // An empty list has nothing to draw from.
        if (!type.dotClueTypes.empty())
            clueType = type.dotClueTypes[size_t(populations->RandomIndex(int32_t(type.dotClueTypes.size())))];
        break;
    case 4:
        clueType = type.beddingClueType;
        break;
    default:
        break;
    }
    if (clueType < 0)
        return nullptr;
    // Position and direction are converted to the grid, so z changes sign: facing (0, 0, 1)
    // becomes (0, -1). The last argument is true for the kind that uses the fleeing clue type.
    return populations->PlaceClue(*first, clueType, NWorldGrid::ToU(position.x), NWorldGrid::ToV(position.z),
                                  forward.x, -forward.z, parameter, kind == 2);
}

void CScnAnimalSpawn::OnClueExamined(const SClue* clue)
{
    // Sent for every examined clue of the animal, including those that no clue spawn placed.
    m_examined.Send(nullptr);
    // A copy is walked, so the loop stays valid and the clue spawns stay alive even if the list
    // changes while events are being sent.
    const std::vector<std::shared_ptr<CScnAnimalClueSpawn>> clueSpawns = m_clueSpawns;
    for (const std::shared_ptr<CScnAnimalClueSpawn>& clueSpawn : clueSpawns)
        if (clue && clueSpawn->GetClue() == clue)
            clueSpawn->SendExamined();
}

void NotifyScenarioAnimalKilled(const CPopulationAnimal& animal)
{
    ScnSendOnSpawn(animal, &CScnAnimalSpawn::GetKilledEvent);
}

void NotifyScenarioAnimalAlarmed(const CPopulationAnimal& animal)
{
    ScnSendOnSpawn(animal, &CScnAnimalSpawn::GetAlarmedEvent);
}

void NotifyScenarioAnimalHit(const CPopulationAnimal& animal) { ScnSendOnSpawn(animal, &CScnAnimalSpawn::GetHitEvent); }

void NotifyScenarioAnimalDied(const CPopulationAnimal& animal)
{
    ScnSendOnSpawn(animal, &CScnAnimalSpawn::GetDiedEvent);
}

void NotifyScenarioAnimalTagged(const CPopulationAnimal& animal)
{
    ScnSendOnSpawn(animal, &CScnAnimalSpawn::GetTaggedEvent);
}

void NotifyScenarioClueExamined(const CPopulationAnimal& animal, const SClue* clue)
{
    std::shared_ptr<CScnAnimalSpawn> spawn;
    // A clue of an animal outside a scenario spawn stops here, so the player spawn is not told of
    // it either.
    if (!ScnSpawnOf(animal, spawn))
        return;
    spawn->OnClueExamined(clue);
    const CScenarioManager* scenarios = CScenarioManager::GetInstance();
    // The player spawn hears of the clue after the animal's spawn; without a scenario manager or
    // player spawn this step is skipped.
    if (CScnPlayerSpawn* player = scenarios ? CScnPlayerSpawn::From(scenarios->GetPlayerSpawn()) : nullptr)
        player->Send(CScnPlayerSpawn::E_CLUE_EXAMINED);
}
} // namespace NScenario
