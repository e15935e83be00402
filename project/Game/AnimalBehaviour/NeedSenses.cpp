/*
 * Keeps the world state keys and blackboard values that tell an animal's planner what it needs:
 * food, rest, its leader, an answer to a call, a spline or a corpse. On each evaluation a sense
 * finds the body behind the agent, usually its population entry too, and writes its result as a
 * bool key. Most of them work on their own agent alone, but the call sense shares one record among
 * all its instances, advanced once per frame, so that one animal at a time is picked to answer.
 * The prototypes at the end register the keys as bools that start out false.
 */
#include "Game/AnimalBehaviour/NeedSenses.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/TerrainTests.h"
#include "AI/WorldStateKey.h"
#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalPopulation/AnimalCorpseManager.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace NNeedSenseDetail
{
// Handed over with each blackboard value written here; senses that still need a value write it
// again on every evaluation.
constexpr float kNeedLifetime = 30.0f;
// Ground heights below this are refused as places to walk to; a height of exactly 200 is accepted.
constexpr float kNeedWaterLevel = 200.0f;

const NVumAI::TFactoryKey& NeedHungerKey()
{
    static const NVumAI::TFactoryKey key("AnimalHungry");
    return key;
}
const NVumAI::TFactoryKey& NeedLeaderPosKey()
{
    static const NVumAI::TFactoryKey key("AnimalGoToLeaderPos");
    return key;
}
const NVumAI::TFactoryKey& NeedReplanKey()
{
    static const NVumAI::TFactoryKey key("Replanning_Requested");
    return key;
}

int32_t NeedStateId(const char* name)
{
    // Coded keys keep their ids for the process; the text lookup runs once per name.
    return int32_t(NVumAI::CWorldStateKey::TKeyId(name).GetId());
}

// An entry that holds another type than bool reads as false.
bool NeedReadBool(const NVumAI::CAgent& agent, const char* name)
{
    const NVumAI::CWorldStateKey& entry = NVumAI::GetWorldStateEntry(agent.GetWorldState(), NeedStateId(name));
    return entry.dataType == NVumAI::CWorldStateKey::kBool && entry.GetBool();
}

void NeedWriteBool(NVumAI::CAgent& agent, const char* name, bool on) { agent.SetWorldState(NeedStateId(name), on, false); }

// On a missing value or one of another type this returns false and leaves the output untouched, so
// callers must check the result before using the vector.
bool NeedReadVector(NVumAI::CBlackboard& blackboard, const NVumAI::TFactoryKey& key, CVector3f& out, bool resetAge)
{
    NVumAI::CBlackboard::TValuePtr value = blackboard.GetValue(key, resetAge);
    if (!value || !value->IsKindOf(NVumAI::CBBVariantClass<CVector3f>::StaticClassId()))
        return false;
    out = static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(value.Get())->Get();
    return true;
}

void NeedReadFloat(const CPropertyContainer& properties, const char* name, float& field)
{
    properties.GetFloat(CPropertyContainer::MakeKey(name), field);
}
} // namespace NNeedSenseDetail

using namespace NNeedSenseDetail;

namespace NNeedSenses
{
SLeaderPoint LeaderPoint(const CPopulationAnimal& leader)
{
    return {NWorldGrid::ToX(leader.u), NWorldGrid::ToZ(leader.v)};
}
} // namespace NNeedSenses

// --- Hunger ----------------------------------------------------------------------------------

void CHungerSense::LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory)
{
    NVumAI::CAISense::LoadProperties(properties, factory);
    // The names must match those in SaveExposedProperties, or a saved value would not be read
    // back.
    NeedReadFloat(properties, "HungerIncreasePerSec", m_increasePerSecond);
    NeedReadFloat(properties, "BeginEatThreshold", m_beginEatThreshold);
}

void CHungerSense::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    NVumAI::CAISense::SaveExposedProperties(properties);
    properties.SetFloat(CPropertyContainerIdString::MakeKey("HungerIncreasePerSec"), m_increasePerSecond);
    properties.SetFloat(CPropertyContainerIdString::MakeKey("BeginEatThreshold"), m_beginEatThreshold);
}

void CHungerSense::Evaluate(float dt, NVumAI::CAgent& agent)
{
    // The body may be null; hunger then stops growing, but the stored value is still read and
    // judged.
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    float value = 0.0f;
    // Without a stored float the value counts as 0 and none is created, so hunger grows only once
    // something has put a first value on the blackboard.
    NVumAI::CBlackboard::TValuePtr stored = blackboard.GetValue(NeedHungerKey(), true);
    if (stored && stored->IsKindOf(NVumAI::CBBVariantClass<float>::StaticClassId()))
    {
        value = static_cast<const NVumAI::CBBVariantClass<float>*>(stored.Get())->Get();
        // Hunger stands still while the animal sleeps or has an interest. At a rate of 0.01 per
        // second, a step of 0.5 s adds 0.005.
        if (body && body->GetInterestMode() == 0 && !body->IsSleeping())
            value += m_increasePerSecond * dt;
        blackboard.SetFloat(NeedHungerKey(), value, kNeedLifetime);
    }
    // Two limits keep the flag from flickering. With a threshold of 1, a value of 1.2 turns hunger
    // on, 0.4 while eating leaves it on, and only a value below 0 turns it off; exactly 0 does
    // not.
    if (m_hungry && value < 0.0f)
        m_hungry = false;
    else if (!m_hungry && value > m_beginEatThreshold)
        m_hungry = true;
    // Something more interesting than food.
    if (body && body->GetInterestMode() != 0)
        m_hungry = false;
    NeedWriteBool(agent, "Hungry", m_hungry);
}

// --- Tired -----------------------------------------------------------------------------------

void CTiredSense::Evaluate(float, NVumAI::CAgent& agent)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    // Outside the resting activity the decision is forgotten, so the next rest can make the animal
    // tired again.
    if (!entry || entry->GetActivityCode() != CPopulationAnimal::kActivityResting)
    {
        NeedWriteBool(agent, "Tired", false);
        m_decided = false;
        return;
    }
    // A threat also counts as the decision: once woken, the animal does not become tired again
    // until it has left the resting activity and come back to it.
    if (NeedReadBool(agent, "Attentive") || NeedReadBool(agent, "Alerted") || NeedReadBool(agent, "Defensive"))
    {
        if (NeedReadBool(agent, "Tired"))
            DebugPrintf("CTiredSense: animal %d is no longer tired: a threat woke it\n", entry->serialNumber);
        NeedWriteBool(agent, "Tired", false);
        m_decided = true;
    }
    // An interest only puts the decision off. It is made on the first evaluation without one, once
    // per rest, so a Tired key cleared elsewhere is not set again here.
    if (body->GetInterestMode() == 0 && !m_decided)
    {
        DebugPrintf("CTiredSense: animal %d is tired\n", entry->serialNumber);
        NeedWriteBool(agent, "Tired", true);
        m_decided = true;
    }
}

// --- Go to the leader ------------------------------------------------------------------------

CGoToLeaderSense::CGoToLeaderSense() : m_state(uint32_t(NPlatform::QueryPerformanceCounter()) & 0x7FFFFFFFu) {}

// Draws advance this sense's own state, which the constructor seeds from the performance counter,
// so two animals need not draw the same points.
int32_t CGoToLeaderSense::Draw()
{
    return int32_t(LcgDraw(m_state));
}

void CGoToLeaderSense::Evaluate(float, NVumAI::CAgent& agent)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    SPopulationGroup* group = entry ? entry->group : nullptr;
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    // A leader has nobody to go to, and neither has an animal without a group or leader. The old
    // target is removed too, so that it no longer blocks that spot for other members.
    if (!group || !group->leader || group->leader == entry)
    {
        NeedWriteBool(agent, "GoToLeader", false);
        blackboard.RemoveValue(NeedLeaderPosKey());
        return;
    }
    const NNeedSenses::SLeaderPoint leader = NNeedSenses::LeaderPoint(*group->leader);
    const float radius = group->radius;
    CVector3f target;
    // The old target stays as long as it lies within the group's radius of where the leader is
    // now. With a radius of 20, a leader 15 away from it keeps it, while one exactly 20 away
    // brings a new draw. Height plays no part.
    const bool kept = NeedReadVector(blackboard, NeedLeaderPosKey(), target, true) &&
                      HorizontalDistanceSquared(target, CVector3f(leader.x, 0.0f, leader.z)) < radius * radius;
    if (!kept)
    {
        const IAITerrain& terrain = body->GetWorld().GetTerrain();
        // The loop ends at the first dry, uncrowded point. If no attempt finds one, the last point
        // drawn is used as it is.
        for (int32_t attempt = 0; attempt < kAttempts; ++attempt)
        {
            const float u1 = float(Draw()) / 32767.0f;
            const float u2 = float(Draw()) / 32767.0f;
            // The distance is linear in the draw, so points gather near the leader: with a radius
            // of 20, half the range of draws falls within 10, a quarter of the area.
            const float distance = radius * u1;
            const float angle = 2.0f * std::numbers::pi_v<float> * u2;
            target = CVector3f(leader.x + distance * std::cos(angle), 0.0f, leader.z + distance * std::sin(angle));
            // The height must be looked up before the water test, since the drawn point starts at
            // height 0.
            target.y = terrain.GetTerrainHeight(target);
            if (target.y < kNeedWaterLevel)
                continue;
            bool crowded = false;
            for (const CPopulationAnimal* member : group->members)
            {
                // Members without a character or a planning agent have no target to compare and
                // take up no room.
                NVumAI::CAgent* other =
                    member && member != entry && member->character ? member->character->GetPlanningAgent() : nullptr;
                CVector3f taken;
                // Unlike the read of the animal's own target, this one passes false for resetAge,
                // so a look from a neighbour does not ask for the value's age to be reset.
                if (other && other != &agent && NeedReadVector(other->GetBlackboard(), NeedLeaderPosKey(), taken, false) &&
                    HorizontalDistanceSquared(taken, target) < kMinTargetSpacing * kMinTargetSpacing)
                {
                    crowded = true;
                    break;
                }
            }
            if (!crowded)
                break;
        }
    }
    // Written for a kept target as well, which gives it a new lifetime as long as the animal
    // follows a leader.
    blackboard.SetVector(NeedLeaderPosKey(), target, kNeedLifetime);
    // The key turns false once the animal is within the arrival distance, but the target stays on
    // the blackboard and so keeps its place reserved.
    NeedWriteBool(agent, "GoToLeader",
              HorizontalDistanceSquared(body->GetPosition(), target) > kArriveDistance * kArriveDistance);
}

// --- Answering the player's call -------------------------------------------------------------

CRespondToCallSense::SShared& CRespondToCallSense::Shared()
{
    // One record serves every instance of this sense, whichever species or population its agent
    // belongs to.
    static SShared shared;
    return shared;
}

// Replaces the whole record, so that neither animal pointers nor timers carry over.
void CRespondToCallSense::ResetShared() { Shared() = SShared(); }

// Below the lower limit an animal passes, above the upper one it fails, and between them the
// chance falls in a straight line. With limits 0.2 and 0.8, a wariness of 0.35 gives 1 - 0.15 /
// 0.6 = 0.75.
bool CRespondToCallSense::PassesWariness(CAnimalPopulationManager& manager, float wariness, float always,
                                         float never)
{
    if (wariness < always)
        return true;
    if (wariness > never)
        return false;
    const float span = never - always;
    // The span can be 0 here only when both limits and the wariness are equal; the test avoids
    // dividing by it.
    const float chance = span > 0.0f ? std::clamp(1.0f - (wariness - always) / span, 0.0f, 1.0f) : 1.0f;
    return manager.RandomFloat(0.0f, 1.0f) < chance;
}

void CRespondToCallSense::UpdateShared(CAnimalPopulationManager& manager, uint32_t frame,
                                       const CAnimalType* type, float always, float never, float dt)
{
    SShared& shared = Shared();
    // The first call in a frame does the work with its own type, limits and time step. Later ones
    // return here, otherwise the timers would run down once per animal.
    if (shared.started && shared.lastFrame == frame)
        return;
    shared.started = true;
    shared.lastFrame = frame;

    // The candidate is chosen afresh each frame, as the first spawned, calm animal of the type
    // that passes the wariness draw. It may therefore differ from one frame to the next.
    shared.candidate = nullptr;
    for (const std::unique_ptr<CAnimalPopulation>& population : manager.GetPopulations())
    {
        if (!population || &population->GetType() != type)
            continue;
        for (const std::unique_ptr<CPopulationAnimal>& animal : population->GetAnimals())
        {
            if (!animal || !animal->spawned)
                continue;
            // An animal with a planning agent is judged by its live world state, one without by
            // the threat state in its record.
            NVumAI::CAgent* agent = animal->character ? animal->character->GetPlanningAgent() : nullptr;
            const int32_t threatState = agent ? NThreatKeys::GetThreatState(agent->GetWorldState())
                                              : animal->stateRecord.threatState;
            if (threatState != 0 || (agent && NThreatKeys::IsNervous(agent->GetWorldState())))
                continue;
            // Tested last, so that only calm animals use up a random number.
            if (!PassesWariness(manager, animal->warinessFactor, always, never))
                continue;
            shared.candidate = animal.get();
            break;
        }
        if (shared.candidate)
            break;
    }

    // As long as somebody is calling and no responder is set, the cooldown is put back to full. It
    // can run out only after the calling has stopped.
    const CPopulationAnimal* caller = manager.GetCurrentCaller();
    if (!shared.responder && caller)
        shared.cooldown = kCooldown;
    if (shared.responseTimer > 0.0f)
    {
        // The chosen animal is now the current caller, so the answer has been given. The cooldown
        // is left alone and holds the others back.
        if (shared.responder && shared.responder == caller)
        {
            shared.responder = nullptr;
            shared.responseTimer = 0.0f;
        }
        else
        {
            // The responder has not called yet. If its time runs out, the cooldown is dropped as
            // well, so that another animal may be picked without waiting. With 0.02 left, a step
            // of 0.03 ends the wait.
            shared.responseTimer -= dt;
            if (shared.responseTimer <= 0.0f)
            {
                shared.cooldown = 0.0f;
                shared.responder = nullptr;
                shared.responseTimer = 0.0f;
            }
        }
    }
    else if (shared.cooldown > 0.0f)
        shared.cooldown = std::max(0.0f, shared.cooldown - dt);
}

void CRespondToCallSense::LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory)
{
    NVumAI::CAISense::LoadProperties(properties, factory);
    NeedReadFloat(properties, "AlwaysCallSenseScale", m_always);
    NeedReadFloat(properties, "NeverCallSenseScale", m_never);
}

void CRespondToCallSense::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    NVumAI::CAISense::SaveExposedProperties(properties);
    properties.SetFloat(CPropertyContainerIdString::MakeKey("AlwaysCallSenseScale"), m_always);
    properties.SetFloat(CPropertyContainerIdString::MakeKey("NeverCallSenseScale"), m_never);
}

void CRespondToCallSense::Evaluate(float dt, NVumAI::CAgent& agent)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    if (!entry || !entry->population)
        return;
    CAnimalPopulationManager& manager = entry->population->GetManager();
    // Must come before the cooldown test below: the timers would stand still if animals that may
    // not answer yet returned before updating them.
    UpdateShared(manager, body->GetWorld().GetFrameCounter(), body->GetAnimalType(), m_always, m_never, dt);

    SShared& shared = Shared();
    if (shared.cooldown > 0.0f || body->GetInterestMode() == 0)
        return;
    const SInterestRecord& interest = body->GetInterestRecord();
    // The record's call number names the interest; its id is its kind.
    const int32_t id = interest.callNumber;
    // Passes over a record without a call number and one this sense has already dealt with.
    if (id == -1 || id == m_lastInterest)
        return;
    // Noted before the remaining tests, so each call number gets a single try: an animal that is
    // not the candidate in this frame does not answer that call later. An interest met during the
    // cooldown is not used up, since the method returns earlier.
    m_lastInterest = id;
    if (shared.candidate != entry || shared.responder || interest.id != kCallInterest ||
        interest.age >= kMaxInterestAge)
        return;
    // Setting the responder closes the way for the other animals. The response timer started with
    // it limits how long they wait for this one to call.
    NeedWriteBool(agent, "WantsToCall", true);
    shared.cooldown = kCooldown;
    shared.responseTimer = kResponseTime;
    shared.responder = entry;
    // Asks for a new plan, so that the changed key can be taken up.
    agent.GetBlackboard().SetValue(NeedReplanKey(), true, kNeedLifetime);
}

// --- Spline ----------------------------------------------------------------------------------

void CSplineSense::Evaluate(float, NVumAI::CAgent& agent)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return;
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    // The entry holds only a weak reference. Locking it keeps the spawn object alive during the
    // test, and one that has gone gives null and so no spline.
    const std::shared_ptr<NScenario::CScnAnimalSpawn> spawn =
        entry ? entry->watchingScenarioObject.lock() : nullptr;
    const bool has = spawn && spawn->GetFirstSpline();
    NeedWriteBool(agent, "HasSplineToFollow", has);
    // A new plan is asked for only when the answer changes, whether a spline appears or goes;
    // asking on every evaluation would keep the planner starting over.
    if (has != m_last)
        agent.GetBlackboard().SetValue(NeedReplanKey(), true, kNeedLifetime);
    m_last = has;
}

// --- Corpse ----------------------------------------------------------------------------------

void CCorpseSense::Evaluate(float, NVumAI::CAgent& agent)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    // Without a group or population the keys keep the values they had.
    if (!entry || !entry->group || !entry->population)
        return;
    CAnimalCorpseManager* corpses = entry->population->GetManager().GetCorpseManager();
    // The manager's choice: slot 0 for a leader or a lone animal, else the
    // first free one; a slot whose corpse has gone is let go.
    if (corpses)
        corpses->AssignFeedingSlot(*entry);
    // Hungry here means that the animal has a corpse that is still active, not that a hunger value
    // has risen. CHungerSense writes the same key, so in an agent with both senses the later one
    // to run decides.
    const bool hungry = corpses && entry->corpseIndex >= 0 && corpses->IsCorpseActive(entry->corpseIndex);
    NeedWriteBool(agent, "Hungry", hungry);
    // Written as true whether or not there is a corpse.
    NeedWriteBool(agent, "Strolling", true);
}

// --- Prototypes ------------------------------------------------------------------------------

namespace NNeedSenseDetail
{
void NeedRegisterBoolKey(NVumAI::CAIFactory& factory, const char* name)
{
    // The first registration of a name makes the key; later ones find it.
    NVumAI::CWorldStateKey* key = NVumAI::RegisterCodedWorldStateKey(factory, name);
    // The type has to be set as well as the value, because NeedReadBool takes an entry of any
    // other type for false.
    if (key)
    {
        key->dataType = NVumAI::CWorldStateKey::kBool;
        key->SetBool(false);
    }
}
} // namespace NNeedSenseDetail

// Builds a prototype constructor from the sense's name: CTiredSense gives CTiredSensePrototype,
// which registers the key named by its kKeyName. A new sense needs a line below and a registration
// in RegisterAnimalSensePrototypes.
#define NEED_SENSE_PROTOTYPE_BODY(Sense)                                                                     \
    Sense##Prototype::Sense##Prototype(NVumAI::CAIFactory& factory) { NeedRegisterBoolKey(factory, kKeyName); }
NEED_SENSE_PROTOTYPE_BODY(CHungerSense)
NEED_SENSE_PROTOTYPE_BODY(CTiredSense)
NEED_SENSE_PROTOTYPE_BODY(CGoToLeaderSense)
NEED_SENSE_PROTOTYPE_BODY(CRespondToCallSense)
NEED_SENSE_PROTOTYPE_BODY(CSplineSense)
NEED_SENSE_PROTOTYPE_BODY(CCorpseSense)
#undef NEED_SENSE_PROTOTYPE_BODY

void RegisterAnimalSensePrototypes(NVumAI::CAIFactory& factory)
{
    // Each constructor registers its key before the prototype itself is handed to the factory.
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CHungerSensePrototype(factory));
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CCorpseSensePrototype(factory));
    RegisterThreatenedSensePrototype(factory);
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CTiredSensePrototype(factory));
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CGoToLeaderSensePrototype(factory));
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CSplineSensePrototype(factory));
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CRespondToCallSensePrototype(factory));
}
