/*
 * Runs the acts by which an animal meets its needs: grazing, feeding at a corpse, sleeping, going
 * back to its leader and walking along a spline. Each action tests its context, is set up in
 * Activate and then driven by Update until that reports finished or failed. Positions and flags
 * pass through the agent's blackboard and world state, while herd, corpse and spline data come
 * from the body's population entry, which may be absent. Movement goes out as steering targets and
 * poses as held inputs. The steps that the actions share sit in NNeedActionDetail.
 */
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/TerrainTests.h"
#include "Base/Random.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/NeedSenses.h"
#include "Game/AnimalPopulation/AnimalCorpseManager.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace NNeedActionDetail
{
constexpr float kNeedActionLifetime = 30.0f;
constexpr int32_t kNeedFreeRings = 3;
// Squared because it is compared with LengthSquared, which saves a root: arrived means closer than
// 1.5.
constexpr float kNeedWalkArrivedSquared = 1.5f * 1.5f;
constexpr float kNeedWalkTimeBase = 4.0f;
constexpr float kNeedCorpseEatBase = 120.0f;
constexpr float kNeedCorpseEatSpread = 30.0f;
constexpr float kNeedSameTargetSquared = 1.5f * 1.5f;

const NVumAI::TFactoryKey& NeedWalkingKey()
{
    static const NVumAI::TFactoryKey key("AnimalWalking");
    return key;
}
const NVumAI::TFactoryKey& NeedHungryValueKey()
{
    static const NVumAI::TFactoryKey key("AnimalHungry");
    return key;
}
const NVumAI::TFactoryKey& NeedDesiredKey()
{
    static const NVumAI::TFactoryKey key("Desired_AtPosition");
    return key;
}
const NVumAI::TFactoryKey& NeedLeaderTargetKey()
{
    static const NVumAI::TFactoryKey key("AnimalGoToLeaderPos");
    return key;
}
const NVumAI::TFactoryKey& NeedInterestKey()
{
    static const NVumAI::TFactoryKey key("AnimalPointOfInterest");
    return key;
}

// Spreads Rand over -1 to 1: a Rand of 0 gives -1, and 32767 gives 32767 / 16383.5 - 1 = 1.
float NeedSigned() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }

// Leaves out untouched when the key is missing or holds another type, so a caller can put a
// fallback there first, as the grazing walk does.
bool NeedVector(NVumAI::CBlackboard& blackboard, const NVumAI::TFactoryKey& key, CVector3f& out, bool resetAge)
{
    NVumAI::CBlackboard::TValuePtr value = blackboard.GetValue(key, resetAge);
    if (!value || !value->IsKindOf(NVumAI::CBBVariantClass<CVector3f>::StaticClassId()))
        return false;
    out = static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(value.Get())->Get();
    return true;
}

// A key of another type than bool reads as false.
bool NeedStateFlag(const NVumAI::CAgent& agent, const char* name)
{
    const NVumAI::CWorldStateKey& entry = NVumAI::GetWorldStateEntry(
        agent.GetWorldState(), int32_t(NVumAI::CWorldStateKey::TKeyId(name).GetId()));
    return entry.dataType == NVumAI::CWorldStateKey::kBool && entry.GetBool();
}

// To the nearest free cell; without navigation patches straight to the
// point. With patches but no free cell near it, nowhere.
void NeedSendToFreeCell(NVumAI::CAgent& agent, const CAnimalCharacter& body, const CVector3f& target)
{
    // Sending the same point again would make the steering forget its path.
    CVector3f desired;
    if (NeedVector(agent.GetBlackboard(), NeedDesiredKey(), desired, false) &&
        HorizontalDistanceSquared(desired, target) < kNeedSameTargetSquared)
        return;
    CVector3f free;
    if (!FindFreeNavPosition(agent, target, body.GetPathFindingLayer(), kNeedFreeRings, free) &&
        !body.GetWorld().GetPatchManager())
        NVumAI::NMovement::SetSteeringTarget(agent.GetBlackboard(), target, 0.0f);
}

// A body without a population entry counts as not suppressed.
bool NeedIsSuppressed(const CAnimalCharacter& body)
{
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    return entry && entry->suppressed;
}

// A non-null result proves that entry and its population are there too; the corpse action relies
// on this and tests only the manager.
CAnimalCorpseManager* NeedCorpsesOf(const CPopulationAnimal* entry)
{
    return entry && entry->population ? entry->population->GetManager().GetCorpseManager() : nullptr;
}

// True for an animal without a group, in a group that has no leader, or leading the group itself.
bool NeedLeadsOrAlone(const CPopulationAnimal& entry)
{
    return !entry.group || !entry.group->leader || entry.group->leader == &entry;
}

// Draws from the animal's own population manager, else from the global one, and only without
// either from RandomUnitFloat. That last way scales by hand: low 5, high 15 and a draw of 0.5 give
// 10.
float NeedRandomFloat(const CAnimalCharacter& body, float low, float high)
{
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    CAnimalPopulationManager* manager = entry && entry->population ? &entry->population->GetManager()
                                                                   : CAnimalPopulationManager::GetInstance();
    return manager ? manager->RandomFloat(low, high) : low + (high - low) * RandomUnitFloat();
}

// The followed spline, locked for this update; null when it is gone.
std::shared_ptr<NScenario::CScnAnimalSpline> NeedLockSpline(const CAnimalCharacter& body)
{
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    if (!entry)
        return nullptr;
    // The spline being followed wins; the first spline of the watched spawn is only the fallback.
    // The shared pointer returned keeps the spline alive while the caller uses it.
    if (std::shared_ptr<NScenario::CScnAnimalSpline> spline = entry->followedSpline.lock())
        return spline;
    const std::shared_ptr<NScenario::CScnAnimalSpawn> spawn = entry->watchingScenarioObject.lock();
    return spawn ? spawn->GetFirstSpline() : nullptr;
}

// Trot while far, walk again once near; limits in the distance's own measure.
void NeedTrotHysteresis(CAnimalCharacter& body, float distance, float start, float stop)
{
    // Between stop and start the flag stays as it is, which keeps the gait from flickering at a
    // single limit. With start 10 and stop 5, an animal at 7 goes on trotting if it trotted and
    // walking if it walked. This needs stop to lie below start.
    if (body.GetTrotFlag() && distance < stop)
        body.SetTrotFlag(false);
    else if (distance > start)
        body.SetTrotFlag(true);
}
} // namespace NNeedActionDetail

using namespace NNeedActionDetail;

// --- Grazing ---------------------------------------------------------------------------------

bool CAction_AnimalEat::CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return false;
    // The absolute value bars steep ground both uphill and downhill.
    if (std::fabs(body->GetTerrainPitch()) > kMaxPitch)
        return false;
    const CVector3f position = body->GetPosition();
    // Measures the ground under the animal, not the body's own height, against the water level.
    if (body->GetWorld().GetTerrain().GetTerrainHeight(position) - NAnimalWorld::kWaterLevel < kMinHeightAboveWater)
        return false;
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    // Without an entry there is neither suppression nor a herd to stay with, so the terrain tests
    // alone decide.
    if (!entry)
        return true;
    if (entry->suppressed)
        return false;
    const SPopulationGroup* group = entry->group;
    // Only a follower is tied to a leader; the others may graze at any distance.
    if (!group || !group->leader || group->leader == entry)
        return true;
    const NNeedSenses::SLeaderPoint leader = NNeedSenses::LeaderPoint(*group->leader);
    // Both sides are squared and height is left out, so the leader's y of 0 does no harm. With a
    // radius of 20, a follower 12 off in x and 16 in z has 144 + 256 = 400 and may still graze.
    return HorizontalDistanceSquared(position, CVector3f(leader.x, 0.0f, leader.z)) <= group->radius * group->radius;
}

void CAction_AnimalEat::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
    m_eatTimeLeft = m_tuning.minTimeToEat;
}

// Switches between two modes. While m_moving is set only the walk is watched; otherwise the eat
// input is held and, once the minimum meal is over, random rolls may start a short walk to another
// spot.
int CAction_AnimalEat::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    // Tested again on each update, so a follower whose leader has moved out of range stops grazing
    // even in the middle of a walk.
    if (!CheckContextPreconditions(agent, context))
        return kFinished;
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    if (m_moving)
    {
        m_moveTimeLeft -= dt;
        const CVector3f position = body->GetPosition();
        // Starts at the body's own position: if no desired position is on the blackboard the
        // offset is zero, which counts as arrived.
        CVector3f reference = position;
        NeedVector(blackboard, NeedDesiredKey(), reference, false);
        const CVector3f offset = reference - position;
        // The time limit ends a walk whose target can't be reached, so the animal is not stuck in
        // this mode.
        if (m_moveTimeLeft > 0.0f && offset.LengthSquared() >= kNeedWalkArrivedSquared)
            return kRunning;
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
        // Takes back the flag that was raised when the walk began; it has to be lowered before the
        // action ends here.
        blackboard.SetValue(NeedWalkingKey(), false, kNeedActionLifetime);
        m_moveTimeLeft = 0.0f;
        m_moving = false;
        m_eatTimeLeft = m_tuning.minTimeToEat;
        // The end of a walk finishes the action instead of going straight back to grazing; the
        // meal timer has been refilled for the next round.
        return kFinished;
    }
    // Hunger and the meal timer fall only while the body reports that it is eating, so the time it
    // takes to get into the pose is not counted as food.
    if (body->IsEating())
    {
        NVumAI::CBlackboard::TValuePtr value = blackboard.GetValue(NeedHungryValueKey(), false);
        if (value && value->IsKindOf(NVumAI::CBBVariantClass<float>::StaticClassId()))
        {
            const float hunger = static_cast<const NVumAI::CBBVariantClass<float>*>(value.Get())->Get();
            // Takes off the share for this update: hunger 0.8 at 0.02 per second and a dt of 0.5
            // becomes 0.79. Writing it back also gives the value a new lifetime.
            blackboard.SetFloat(NeedHungryValueKey(), hunger - m_tuning.hungerDecreasePerSec * dt, kNeedActionLifetime);
        }
        m_eatTimeLeft -= dt;
    }
    NVumAI::NMovement::HoldInput(agent, "ANIMAL_EAT");
    // The roll timer stands still until the minimum meal is used up; after that it allows one roll
    // per kRollStep.
    if (m_eatTimeLeft <= 0.0f)
        m_rollTimer -= dt;
    if (m_rollTimer <= 0.0f)
    {
        m_rollTimer = kRollStep;
        // This draw serves twice, for the chance and for the walk's time limit. As a walk starts
        // only when u is below the chance, a chance of 0.1 gives limits from 4.0 to just under 4.1
        // seconds.
        const float u = RandomUnitFloat();
        if (m_tuning.randomMoveChancePerStep > u)
        {
            // Picks a point in front of the body: x lies within 0.5 to either side, v - 1.5
            // between -1.5 and -0.5, and both are scaled by a length of 1 to 10. With x 0.25, v
            // 0.5 and length 4 the offset is (1, 0, -4). The sideways part is never larger than
            // the forward part.
            const float x = 0.5f * NeedSigned();
            const float v = RandomUnitFloat();
            const float length = std::max(1.0f, 10.0f * RandomUnitFloat());
            CVector3f offset(x * length, 0.0f, (v - 1.5f) * length);
            // Local -z is ahead of the body.
            const CVector3f turned = CVector3f::TransformNormal(offset, body->GetWorldMatrix());
            // TransformNormal only turns the offset, so the position must be added to get a point
            // in the world.
            m_destination = body->GetPosition() + turned;
            NeedSendToFreeCell(agent, *body, m_destination);
            blackboard.SetValue(NeedWalkingKey(), true, kNeedActionLifetime);
            m_moving = true;
            m_moveTimeLeft = kNeedWalkTimeBase + u;
        }
    }
    return kRunning;
}

// --- A scavenger's meal ----------------------------------------------------------------------

bool CAction_AnimalEatCorpse::CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    // The feeding slot must have been given to the animal beforehand; this action never picks one
    // itself.
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    const CAnimalCorpseManager* corpses = NeedCorpsesOf(entry);
    return corpses && !entry->suppressed && entry->feedingSlotIndex >= 0 &&
           corpses->IsCorpseActive(entry->corpseIndex);
}

// Puts the animal on its slot at once instead of walking it there, and draws the length of the
// meal.
void CAction_AnimalEatCorpse::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    const CAnimalCorpseManager* corpses = NeedCorpsesOf(entry);
    CVector3f slot;
    // A corpse manager was found only by way of the body's entry, so body can't be null here.
    if (corpses && corpses->GetFeedingSlotPosition(entry->corpseIndex, entry->feedingSlotIndex, slot))
        body->Teleport(slot);
    // 120 plus or minus 30, so a meal lasts between 90 and 150 seconds.
    m_eatTimeLeft = kNeedCorpseEatBase + kNeedCorpseEatSpread * NeedSigned();
}

int CAction_AnimalEatCorpse::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    const CAnimalCorpseManager* corpses = NeedCorpsesOf(entry);
    // Losing the corpse or the slot is a failure, unlike a meal that runs its full time. The
    // manager is tested first because it vouches for entry.
    if (!corpses || entry->corpseIndex < 0 || entry->feedingSlotIndex < 0 ||
        !corpses->IsCorpseActive(entry->corpseIndex))
        return kFailed;
    CVector3f slot;
    CVector3f offset;
    // Both lookups must succeed before the body is moved; otherwise it stays where it is for this
    // update.
    if (corpses->GetFeedingSlotPosition(entry->corpseIndex, entry->feedingSlotIndex, slot) &&
        corpses->GetFeedingSlotDirection(entry->corpseIndex, entry->feedingSlotIndex, offset))
    {
        // A small animal stands one offset further out than a full-size one.
        const float f = 1.0f - float(entry->sizePercent) / 100.0f;
        // Faces against the offset, which points outwards, so the animal looks back in over its
        // slot. For a sizePercent of 80, f is 0.2 and the body stands a fifth of the offset beyond
        // the slot; at 100 it stands on the slot itself.
        CMatrix4f placement = NAnimalWorld::LookAlong(-offset);
        placement.SetTranslation(slot + offset * f);
        body->GetBase().SetWorldTransform(placement);
    }
    NVumAI::NMovement::HoldInput(agent, "ANIMAL_EAT");
    m_eatTimeLeft -= dt;
    return m_eatTimeLeft < 0.0f ? kFinished : kRunning;
}

// Gives the slot back and, if the animal leads its group or has none, ends the corpse as well. The
// corpse index is needed for both calls and is left in the entry.
void CAction_AnimalEatCorpse::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    CAnimalCorpseManager* corpses = NeedCorpsesOf(entry);
    if (!corpses || entry->corpseIndex < 0)
        return;
    if (entry->feedingSlotIndex >= 0)
    {
        corpses->ReleaseFeedingSlot(entry->corpseIndex, entry->feedingSlotIndex);
        // Marks the slot as given back, so it is not released twice and the preconditions fail
        // until a new slot is assigned.
        entry->feedingSlotIndex = -1;
    }
    // A follower leaves the corpse active for the others. Once a leader ends it, any animal still
    // feeding there fails at its next Update.
    if (NeedLeadsOrAlone(*entry))
        corpses->DeactivateCorpse(entry->corpseIndex);
}

// --- Sleep -----------------------------------------------------------------------------------

bool CAction_AnimalSleep::CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return false;
    const float height = body->GetWorld().GetTerrain().GetTerrainHeight(body->GetPosition());
    // Ground exactly at the minimum height still counts as dry enough.
    return height - NAnimalWorld::kWaterLevel >= kMinHeightAboveWater && !NeedIsSuppressed(*body);
}

// Sleep starts over from the first step on each activation, whatever step an earlier sleep had
// reached.
void CAction_AnimalSleep::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    m_timer = 0.0f;
    m_step = 0;
}

// A chain of steps, at most one per update: two idle updates, lie down, lie awake for a random
// time, sleep until no longer tired, lie awake again, get up, finish. The timer runs down in all
// steps but is read only in steps 3 and 5, each of which is entered with a fresh value.
int CAction_AnimalSleep::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    if (!CheckContextPreconditions(agent, context))
        return kFinished;
    const STuning& tuning = SharedTuning();
    m_timer -= dt;
    switch (m_step)
    {
    // Two updates pass here without any input before the animal lies down.
    case 0:
    case 1:
        ++m_step;
        break;
    case 2:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_LAY_DOWN");
        // Drawn once on entering step 3, so the wait has a fixed length and is not drawn anew
        // while it runs.
        m_timer =
            NeedRandomFloat(*body, tuning.minTimeToLayAwakeBeforeSleep, tuning.maxTimeToLayAwakeBeforeSleep);
        m_step = 3;
        break;
    case 3:
        if (m_timer > 0.0f)
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_LAY_DOWN");
        else
        {
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_SLEEP");
            m_step = 4;
        }
        break;
    case 4:
        // Has no time limit of its own: sleep lasts as long as the Tired flag, the same key that
        // CGoal_AnimalNotTired wants false.
        if (NeedStateFlag(agent, "Tired"))
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_SLEEP");
        else
        {
            m_timer = NeedRandomFloat(*body, tuning.minTimeToLayAwakeBeforeGetingUp,
                                      tuning.maxTimeToLayAwakeBeforeGetingUp);
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_WAKE_UP");
            m_step = 5;
        }
        break;
    case 5:
        // The first dt comes off in the update after the draw. With 0.25 drawn and a dt of 0.1 the
        // timer reads 0.15, 0.05 and -0.05, so the animal gets up on the third update.
        if (m_timer <= 0.0f)
        {
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_GET_UP");
            m_step = 6;
        }
        break;
    // Step 6 ends up here, one update after the get-up input, and resets the steps.
    default:
        m_step = 0;
        m_timer = 0.0f;
        return kFinished;
    }
    return kRunning;
}

// --- Back to the leader ----------------------------------------------------------------------

bool CAction_AnimalGoToLeader::CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    // Any point of interest on the blackboard keeps the animal from heading to its leader; the
    // vector itself is not used.
    CVector3f interest;
    return !NeedVector(agent.GetBlackboard(), NeedInterestKey(), interest, false);
}

void CAction_AnimalGoToLeader::Activate(NVumAI::CAgent&, NVumAI::CActionContextData*)
{
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
}

// Drops the target and the trot flag, so that neither carries over into the next action.
void CAction_AnimalGoToLeader::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->SetTrotFlag(false);
}

int CAction_AnimalGoToLeader::Update(NVumAI::CAgent& agent, float, NVumAI::CActionContextData* context)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    CVector3f leader;
    // Ends when something interesting turns up, when the GoToLeader flag falls or when the
    // leader's position is gone. Passing true asks for the position's age to be reset while it is
    // in use; the other reads here pass false.
    if (!CheckContextPreconditions(agent, context) || !NeedStateFlag(agent, "GoToLeader") ||
        !NeedVector(agent.GetBlackboard(), NeedLeaderTargetKey(), leader, true))
        return kFinished;
    const CVector3f position = body->GetPosition();
    // Takes the body's own height, so the distance below is purely horizontal.
    const CVector3f target(leader.x, position.y, leader.z);
    NeedSendToFreeCell(agent, *body, target);
    // Plain distance against plain limits; the spline action passes squares for both. The two
    // kinds must not be mixed.
    NeedTrotHysteresis(*body, (target - position).Length(), m_tuning.startTrottDistanceLimit,
                   m_tuning.stopTrottDistanceLimit);
    return kRunning;
}

// --- Along a spline --------------------------------------------------------------------------

bool CAction_AnimalFollowSpline::CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return false;
    const std::shared_ptr<NScenario::CScnAnimalSpline> spline = NeedLockSpline(*body);
    // A spline that ignores points of interest settles the matter before the blackboard is looked
    // at.
    if (spline && spline->IgnoresPointsOfInterest())
        return true;
    CVector3f interest;
    // A point of interest stops the walk only if the body's interest mode is not 0. A missing
    // spline does not fail here; Update ends the action for that.
    return !(NeedVector(agent.GetBlackboard(), NeedInterestKey(), interest, false) && body->GetInterestMode() != 0);
}

// Joins the spline at its nearest point rather than at its start, and draws a sideways shift so
// that animals on the same spline don't all aim at the same spot.
void CAction_AnimalFollowSpline::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
    m_point = 0;
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const std::shared_ptr<NScenario::CScnAnimalSpline> spline = body ? NeedLockSpline(*body) : nullptr;
    if (spline)
    {
        const CVector3f position = body->GetPosition();
        float best = 0.0f;
        for (int32_t i = 0; i < spline->GetPointCount(); ++i)
        {
            const float d = HorizontalDistanceSquared(position, spline->GetPoint(i));
            // The first point is taken unseen, as best holds no real distance yet; of equally near
            // points the earlier one stays.
            if (i == 0 || d < best)
            {
                best = d;
                m_point = i;
            }
        }
    }
    const float z = kSideOffsetRange * NeedSigned();
    const float x = kSideOffsetRange * NeedSigned();
    m_sideOffset = CVector3f(x, 0.0f, z);
}

void CAction_AnimalFollowSpline::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->SetTrotFlag(false);
}

int CAction_AnimalFollowSpline::Update(NVumAI::CAgent& agent, float, NVumAI::CActionContextData* context)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    if (!CheckContextPreconditions(agent, context))
        return kFinished;
    // A spline that is gone or empty ends the walk rather than index nothing.
    const std::shared_ptr<NScenario::CScnAnimalSpline> spline = NeedLockSpline(*body);
    const int32_t count = spline ? spline->GetPointCount() : 0;
    if (count == 0)
        return kFinished;
    // Can be true when the spline has become shorter, or after an update that stepped past the
    // last point.
    if (!spline->IsLooping() && m_point >= count)
        return kFinished;
    if (spline->IsPaused())
    {
        // Without a target the animal waits, but the action keeps running and m_point is kept for
        // when the pause ends.
        NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
        return kRunning;
    }
    // On a looping spline the index may still be too high if points were taken away: 7 with 5
    // points left becomes 4.
    m_point = std::clamp(m_point, 0, count - 1);
    const CVector3f position = body->GetPosition();
    CVector3f target = spline->GetPoint(m_point) + m_sideOffset;
    const float distance = HorizontalDistanceSquared(position, target);
    if (distance < kReachedSquared)
    {
        ++m_point;
        if (m_point >= count)
        {
            if (!spline->IsLooping())
            {
                // The mark is set on the spline object itself, so it is visible to whoever else
                // holds that spline.
                spline->SetFinished(true);
                return kFinished;
            }
            m_point = 0;
        }
        // The old shift belonged to the stretch just walked. A lone animal keeps zero from here on
        // and walks on the points themselves.
        m_sideOffset = CVector3f();
        const CPopulationAnimal* entry = body->GetPopulationEntry();
        // This update aims at the bare point; a shift drawn below counts from the next update on.
        target = spline->GetPoint(m_point);
        if (entry && entry->group && entry->group->members.size() > 1)
        {
            CVector3f along = target - position;
            along.y = 0.0f;
            // Guards the Normalize below: a body standing right on the next point gives no
            // direction.
            if (along.LengthSquared() > 0.0f)
            {
                along.Normalize();
                // Swapping x and z and negating one turns the direction by a right angle: along
                // (1, 0, 0) becomes (0, 0, 1). The shift is thus purely sideways, up to
                // kSideOffsetRange to either side.
                m_sideOffset = CVector3f(-along.z, 0.0f, along.x) * (kSideOffsetRange * NeedSigned());
            }
        }
    }
    else
        NeedTrotHysteresis(*body, distance, m_tuning.startTrottDistanceLimitSquared,
                       m_tuning.stopTrottDistanceLimitSquared);
    // May be called on each update, since a target close to the one already set is not sent again.
    NeedSendToFreeCell(agent, *body, target);
    return kRunning;
}
