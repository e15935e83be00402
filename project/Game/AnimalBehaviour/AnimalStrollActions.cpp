/*
 * Moves an animal that is calm, nervous or avoiding a predator, one leg at a time: a direction is
 * picked, bent out of deep water, stretched to a destination and passed to a search for a free
 * navigation cell. Strolling and nervous animals run a leg clock and a phase clock side by side,
 * with a separate ground check that decides whether a trot may start. The body's interest point is
 * copied to the blackboard on each update, and the stroll's target choice reads it back from
 * there. Avoiding a predator keeps one escape leg and sets the gait from predator value and
 * weight.
 */
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/Steering.h"
#include "AI/TerrainTests.h"
#include "Base/Random.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "GameSystem/Game.h"
#include "platform/System/Random.h"

#include <cmath>

namespace
{
// Leg lengths are multiplied onto the chosen direction, and the free-cell search may then move the
// end.
constexpr float kStrollLegDistance = 20.0f;
constexpr float kTrotLegDistance = 200.0f;
constexpr float kNervousLegDistance = 50.0f;
constexpr int32_t kFreeCellRings = 3;
// Squared so that the arrival test needs no root: 16 stands for a radius of 4.
constexpr float kArrivedSquared = 16.0f;
constexpr float kShallowWater = 0.1f;
constexpr float kMirrorLifetime = 30.0f;
// Between two checks the last verdict on the ground stays in force, for a running trot as well as
// for starting one.
constexpr float kGroundCheckTime = 1.0f;
constexpr float kNoTrotCheckTime = 10.0f;
constexpr float kWayAheadLength = 4.0f;
constexpr float kWayAheadWidth = 2.0f;

const NVumAI::TFactoryKey& PointOfInterestKey()
{
    // Built on the first call and kept, so the lookups made on every update do not construct the
    // key again.
    static const NVumAI::TFactoryKey key("AnimalPointOfInterest");
    return key;
}

const NVumAI::TFactoryKey& AttractAreaKey()
{
    static const NVumAI::TFactoryKey key("AnimalAttractAreaDestination");
    return key;
}

// u in [0, 1] and s in [-1, 1] from the shared run-time generator.
float RandomSigned() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }

// The vector the key holds; false for none or another value class.
bool ReadVector(NVumAI::CBlackboard& blackboard, const NVumAI::TFactoryKey& key, CVector3f& out)
{
    // The cast further down is valid only after this class check. On failure out keeps whatever
    // the caller put there.
    NVumAI::CBlackboard::TValuePtr value = blackboard.GetValue(key, true);
    if (!value || !value->IsKindOf(NVumAI::CBBVariantClass<CVector3f>::StaticClassId()))
        return false;
    out = static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(value.Get())->Get();
    return true;
}

// Rotates the facing about the vertical axis and drops its height. A facing of (0, 0, 1) turned by
// a quarter circle gives (1, 0, 0), so positive angles lead from +z towards +x.
CVector3f TurnedFacing(const CAnimalCharacter& body, float angle)
{
    const CVector3f facing = body.GetFacing();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {facing.x * c + facing.z * s, 0.0f, -facing.x * s + facing.z * c};
}

// Horizontal direction only. When both points share the same x and z the result is the zero
// vector, because normalising it would divide by zero.
CVector3f UnitTowards(const CVector3f& from, const CVector3f& to)
{
    CVector3f direction = to - from;
    direction.y = 0.0f;
    if (direction.LengthSquared() > 0.0f)
        direction.Normalize();
    return direction;
}

// Turns the direction towards higher ground when the body wades deeper than w.
void WaterTurn(const CAnimalCharacter& body, CVector3f& direction, float depth)
{
    FindWaterEscapeDirection(body.GetWorld().GetTerrain(), direction, body.GetPosition(), depth);
}

// Without a free cell within the rings the destination stays as requested, so the arrival test
// always has a point to measure against.
void SendToFreeCell(NVumAI::CAgent& agent, const CAnimalCharacter& body, CVector3f& destination)
{
    CVector3f free;
    if (FindFreeNavPosition(agent, destination, body.GetPathFindingLayer(), kFreeCellRings, free))
        destination = free;
}

// Probes a strip 4 long and 2 wide from the body. Without an animal type the permitted water depth
// is 0.
bool IsWayAheadClear(const CAnimalCharacter& body, const CVector3f& direction)
{
    const CAnimalType* type = body.GetAnimalType();
    return !NSteeringProbes::IsDirectionBlocked(body.GetWorld().GetProbeWorld(), body.GetPosition(),
                                                direction, kWayAheadLength, kWayAheadWidth, true,
                                                type ? type->maxWaterDepth : 0.0f);
}

// Interest mode 0 removes the key instead of letting it expire, so a target choice cannot pick up
// a point the body has already dropped.
void MirrorPointOfInterest(NVumAI::CBlackboard& blackboard, const CAnimalCharacter& body)
{
    if (body.GetInterestMode() != 0)
        blackboard.SetVector(PointOfInterestKey(), body.GetInterestPoint(), kMirrorLifetime);
    else
        blackboard.RemoveValue(PointOfInterestKey());
}

bool IsShallow(const CAnimalCharacter& body)
{
    return NAnimalWorld::WaterDepth(body.GetWorld(), body.GetPosition()) < kShallowWater;
}

// A new idle or stroll phase by the draw; standing in water always strolls.
bool DrawIdle(const CAnimalCharacter& body, const SAnimalStrollTuning& tuning)
{
    // Interest mode 2 has its own threshold, so a body with that kind of interest can be tuned to
    // idle more or less often.
    const float threshold =
        body.GetInterestMode() == 2 ? tuning.randomIdleThresholdWithPOI : tuning.randomIdleThreshold;
    // A threshold of 0.3 idles on a draw of 0.2 and strolls on 0.5. The draw comes before the
    // depth lookup, so a random number is used up in water too.
    return threshold > RandomUnitFloat() && IsShallow(body);
}

// Steps 1 to 3 and 5 of the trot check; the start of a trot is the caller's.
// True when a trot may start now.
bool TrotGroundStep(CAnimalCharacter& body, SAnimalStrollState& state, float dt)
{
    state.groundCheckTimer -= dt;
    if (state.groundCheckTimer <= 0.0f)
    {
        // The probe runs only when the material passes, and it looks along the current leg's
        // direction rather than the body's facing.
        const std::string material = body.GetWorld().GetMaterialName(body.GetGroundMaterial());
        state.trotGround =
            (material == "Grass" || material == "Gravel") && IsWayAheadClear(body, state.direction);
        state.groundCheckTimer = kGroundCheckTime;
    }
    // The pause set at the end of a trot must run out before the next one; a body already trotting
    // never gets true from here.
    if (state.trotPauseLeft > 0.0f)
        state.trotPauseLeft -= dt;
    return state.trotGround && state.state != SAnimalStrollState::kTrotting && state.trotPauseLeft <= 0.0f;
}

// False: no trot this time, and no look at the ground for 10 s.
bool RollTrot(const CAnimalCharacter& body, SAnimalStrollState& state, float probability)
{
    // With a probability of 0.2 a draw of 0.5 fails. Clearing trotGround while the check timer is
    // long blocks further rolls, so the chance applies about once per ten seconds and not once per
    // frame.
    if (body.GetWorld().GetSharedRandom().NextFloat() > probability)
    {
        state.trotGround = false;
        state.groundCheckTimer = kNoTrotCheckTime;
        return false;
    }
    // The caller picks a fresh leg next, so its clock starts from zero.
    state.legTime = 0.0f;
    return true;
}

// Must run after the roll in the same update: target choice may have cleared the trot flag, and
// this sets it from the final state. It is also where a trot ends once the ground check has turned
// false.
void FinishTrotStep(CAnimalCharacter& body, SAnimalStrollState& state, float dt)
{
    if (!state.trotGround && state.state == SAnimalStrollState::kTrotting)
    {
        state.state = SAnimalStrollState::kStrolling;
        // The pause starts only when a trot is broken off by the ground, and TrotGroundStep
        // refuses a new start until it is used up.
        state.trotPauseLeft = state.trotPause;
    }
    if (state.state == SAnimalStrollState::kTrotting)
        body.SetTrotFlag(true);
    else
    {
        state.trotPauseLeft -= dt;
        body.SetTrotFlag(false);
    }
}

// An animal without a population entry may trot; one with an entry may not while it follows a
// herd.
bool MayTrot(const CAnimalCharacter& body)
{
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    return !entry || !entry->IsHerdFollower();
}
} // namespace

// Does nothing unless the action's parameters really are movement parameters. The struct is read,
// changed and written back whole, so its other fields keep their values.
void CAnimalAction::SetMovementStyle(int32_t style)
{
    NVumAI::CBBVariantBase* value = m_movementParameters.Get();
    if (!value || !value->IsKindOf(NVumAI::CBBMovementParameters::StaticClassId()))
        return;
    auto* parameters = static_cast<NVumAI::CBBMovementParameters*>(value);
    NVumAI::SMovementParameters changed = parameters->Get();
    changed.Style = style;
    parameters->Set(changed);
}

// --- Stroll -------------------------------------------------------------------

void CAction_AnimalStrollAround::ChooseTarget(NVumAI::CAgent& agent, CAnimalCharacter& body, float maxAngle,
                                              float distance)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    CVector3f interest;
    CVector3f attract;
    const bool hasInterest = ReadVector(blackboard, PointOfInterestKey(), interest);
    const bool hasAttract = ReadVector(blackboard, AttractAreaKey(), attract);
    // Flag, mark and state go back to plain strolling first; only the interest branch below sets
    // them differently.
    body.SetTrotFlag(false);
    m_taken = false;
    m_state.state = SAnimalStrollState::kStrolling;
    const CVector3f position = body.GetPosition();
    const CAnimalType* type = body.GetAnimalType();

    // A point with both x and z at zero counts as not set. The body's mode is tested as well,
    // because the blackboard value can outlive the interest.
    if (hasInterest && body.GetInterestMode() != 0 && (interest.x != 0.0f || interest.z != 0.0f))
    {
        // The scatter shrinks on approach: from 40 away r is 10, from 8 away it is 2.
        const float r = 0.25f * CVector3f::Distance(position, interest);
        m_state.destination =
            CVector3f(interest.x + r * RandomUnitFloat(), interest.y, interest.z + r * RandomUnitFloat());
        m_state.direction = UnitTowards(position, m_state.destination);
        if (body.GetInterestMode() == 2 && type && type->trotToInterest)
            body.SetTrotFlag(true);
        m_state.state = SAnimalStrollState::kHeadingForInterest;
        m_taken = true;
        // Returning here skips the water turn and leaves the distance argument unused, since the
        // destination is the interest point itself.
        return;
    }
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    // The attract area supplies only a direction; the leg still has the caller's length, so the
    // animal drifts there over several legs.
    if (hasAttract && entry && entry->attractAreaActive && (attract.x != 0.0f || attract.z != 0.0f))
    {
        const float r = 0.25f * CVector3f::Distance(position, attract);
        m_state.direction = UnitTowards(
            position, CVector3f(attract.x + r * RandomUnitFloat(), attract.y, attract.z + r * RandomUnitFloat()));
    }
    else
        m_state.direction = TurnedFacing(body, RandomSigned() * maxAngle);
    // With no interest the idle depth limit applies, otherwise the general one. A missing type
    // gives 0.
    const float wading =
        type ? (body.GetInterestMode() == 0 ? type->maxWaterDepthIdle : type->maxWaterDepth) : 0.0f;
    // Has to come before the destination is computed, because it changes the direction the
    // destination is built from.
    WaterTurn(body, m_state.direction, wading);
    m_state.destination = position + m_state.direction * distance;
}

void CAction_AnimalStrollAround::NewLeg(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    // The order matters: the search replaces the raw end, and LegStep then measures arrival to the
    // replaced point.
    ChooseTarget(agent, body, m_tuning.maxRotationOneSide, kStrollLegDistance);
    SendToFreeCell(agent, body, m_state.destination);
}

void CAction_AnimalStrollAround::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return;
    const CAnimalType* type = body->GetAnimalType();
    m_state.legTime = 0.0f;
    // Without a type the limit is 0, which makes LegStep start a new leg on each call.
    m_state.legTimeLimit = type ? type->newStrollTime : 0.0f;
    NewLeg(agent, *body);
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
    // NewLeg may have marked an interest as taken. Clearing the mark afterwards lets PhaseStep
    // still answer that interest with a full stroll phase.
    m_taken = false;
}

int CAction_AnimalStrollAround::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return kRunning;
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    // Done before anything below can choose a target, so the choice sees this update's interest
    // point and attract area.
    MirrorPointOfInterest(blackboard, *body);
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    if (entry && entry->attractAreaActive)
        blackboard.SetVector(AttractAreaKey(),
                             NAnimalWorld::GridToWorld(body->GetWorld(), entry->attractU, entry->attractV),
                             kMirrorLifetime);
    else
        blackboard.RemoveValue(AttractAreaKey());

    const CAnimalType* type = body->GetAnimalType();
    if (MayTrot(*body) && type && type->trotOnOpenAreas)
    {
        if (TrotGroundStep(*body, m_state, dt) && RollTrot(*body, m_state, m_tuning.trottProbability))
        {
            // A trot leg is ten times as long and turns at most half as far as a stroll leg: with
            // a limit of 1.0 the angle stays within 0.5 either way.
            ChooseTarget(agent, *body, 0.5f * m_tuning.maxRotationOneSide, kTrotLegDistance);
            SendToFreeCell(agent, *body, m_state.destination);
            // Assigned after ChooseTarget, which would otherwise overwrite it with strolling or
            // heading for the interest.
            m_state.state = SAnimalStrollState::kTrotting;
        }
        FinishTrotStep(*body, m_state, dt);
    }

    // A trotting body takes neither step here, so its leg and phase clocks stand still until
    // FinishTrotStep puts it back to strolling.
    switch (m_state.state)
    {
    case SAnimalStrollState::kIdle:
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
        PhaseStep(agent, *body);
        break;
    case SAnimalStrollState::kStrolling:
    case SAnimalStrollState::kHeadingForInterest:
        LegStep(agent, *body, dt);
        PhaseStep(agent, *body);
        break;
    default:
        break;
    }
    return kRunning;
}

void CAction_AnimalStrollAround::LegStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt)
{
    // Height is ignored, so a destination above or below the body on a slope still counts as
    // reached.
    const bool arrived = HorizontalDistanceSquared(body.GetPosition(), m_state.destination) < kArrivedSquared;
    m_state.legTime += dt;
    if (m_state.legTime < m_state.legTimeLimit && !arrived)
        return;
    m_state.legTime = 0.0f;
    NewLeg(agent, body);
}

void CAction_AnimalStrollAround::PhaseStep(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    const CAnimalType* type = body.GetAnimalType();
    // The phase clock is frozen while trotting to an interest, so no idle draw can stop the animal
    // on the way.
    if (m_state.state == SAnimalStrollState::kHeadingForInterest && type && type->trotToInterest)
        return;
    m_state.phaseTimer -= body.GetWorld().GetClockFrameTime();
    CVector3f interest;
    // A fresh interest of mode 2 cuts an idle phase short and grants one full stroll phase.
    // m_taken keeps this from refilling the timer on every update, which would rule out idling.
    if (ReadVector(agent.GetBlackboard(), PointOfInterestKey(), interest) && body.GetInterestMode() == 2 &&
        !m_taken)
    {
        m_taken = true;
        m_state.phaseTimer = m_tuning.strollTime;
        m_state.state = SAnimalStrollState::kStrolling;
    }
    if (m_state.phaseTimer > 0.0f)
        return;
    // The draw may repeat the current phase; its timer is refilled either way.
    if (DrawIdle(body, m_tuning))
    {
        m_state.state = SAnimalStrollState::kIdle;
        m_state.phaseTimer = m_tuning.idleTime;
    }
    else
    {
        m_state.state = SAnimalStrollState::kStrolling;
        m_state.phaseTimer = m_tuning.strollTime;
    }
}

void CAction_AnimalStrollAround::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->SetTrotFlag(false);
}

// --- Nervous ------------------------------------------------------------------

void CAction_AnimalNervous::NewLeg(NVumAI::CAgent& agent, CAnimalCharacter& body, float maxAngle,
                                   float distance)
{
    const CAnimalType* type = body.GetAnimalType();
    // Unlike the stroll, this leg ignores interest points and attract areas and only varies the
    // facing.
    m_state.direction = TurnedFacing(body, RandomSigned() * maxAngle);
    WaterTurn(body, m_state.direction, type ? type->maxWaterDepth : 0.0f);
    m_state.destination = body.GetPosition() + m_state.direction * distance;
    SendToFreeCell(agent, body, m_state.destination);
}

void CAction_AnimalNervous::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return;
    const CAnimalType* type = body->GetAnimalType();
    m_state.legTime = 0.0f;
    m_state.legTimeLimit = type ? type->newStrollTime : 0.0f;
    NewLeg(agent, *body, m_tuning.maxRotationOneSide, kNervousLegDistance);
    body->SetTrotFlag(true);
    // Lets a trot be rolled before the first ground check falls due; that check then replaces the
    // value.
    m_state.trotGround = true;
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
}

int CAction_AnimalNervous::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return kRunning;
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    const int32_t nervousKey = NAnimalAIKeys::WorldState_Nervous().GetId();
    // The entry can veto the nervous animation, while the movement below carries on unchanged.
    if (NVumAI::GetWorldStateEntry(agent.GetWorldState(), nervousKey).GetBool() &&
        !(entry && entry->suppressNervousAnimation))
        body->SetModifier(NAnimalAIKeys::MOD_NERVOUS_ANIMATION_SELECTOR());
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    MirrorPointOfInterest(blackboard, *body);

    if (MayTrot(*body))
    {
        if (TrotGroundStep(*body, m_state, dt) && RollTrot(*body, m_state, m_tuning.trottProbability))
        {
            // NewLeg leaves the state alone, so the assignment after it is needed to make this leg
            // a trot.
            NewLeg(agent, *body, 0.5f * m_tuning.maxRotationOneSide, kTrotLegDistance);
            m_state.state = SAnimalStrollState::kTrotting;
        }
        FinishTrotStep(*body, m_state, dt);
    }

    m_state.legTime += dt;
    // The phase clock uses the world's frame time and the leg clock uses dt. Both also run while
    // trotting or idle.
    m_state.phaseTimer -= body->GetWorld().GetClockFrameTime();
    if (m_state.phaseTimer <= 0.0f)
    {
        if (DrawIdle(*body, m_tuning))
        {
            m_state.state = SAnimalStrollState::kIdle;
            m_state.phaseTimer = m_tuning.idleTime;
        }
        else
        {
            // A draw against idling leaves a trot running and only gives it another phase; a draw
            // for idling ends the trot.
            if (m_state.state != SAnimalStrollState::kTrotting)
                m_state.state = SAnimalStrollState::kStrolling;
            m_state.phaseTimer =
                m_state.state == SAnimalStrollState::kTrotting ? kTrotPhaseTime : m_tuning.strollTime;
        }
    }
    // The leg clock went on during idle, so a body that has just left idle past its limit gets a
    // new leg in this same update. Legs end by time alone here; arrival is not tested.
    if (m_state.state == SAnimalStrollState::kIdle ||
        m_state.state == SAnimalStrollState::kHeadingForInterest)
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
    else if (m_state.legTime >= m_state.legTimeLimit)
    {
        m_state.legTime = 0.0f;
        NewLeg(agent, *body, m_tuning.maxRotationOneSide, kNervousLegDistance);
    }
    return kRunning;
}

void CAction_AnimalNervous::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->SetTrotFlag(false);
}

// --- Avoid predator -------------------------------------------------------------

void CAction_AnimalAvoidPredator::Activate(NVumAI::CAgent&, NVumAI::CActionContextData*)
{
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
    // A leg end at the origin means that there is no leg yet, which makes the first Update choose
    // one.
    m_escapeDirection = CVector3f(0.0f, 0.0f, 0.0f);
    m_legEnd = CVector3f(0.0f, 0.0f, 0.0f);
}

void CAction_AnimalAvoidPredator::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->SetTrotFlag(false);
}

int CAction_AnimalAvoidPredator::Update(NVumAI::CAgent& agent, float, NVumAI::CActionContextData* context)
{
    // Checked on every update, so the action ends as soon as its preconditions stop holding.
    if (!CheckContextPreconditions(agent, context))
        return kFinished;
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    // Without its entry no predator can be reported.
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    if (!entry)
        return kFinished;
    // The entry's second component is negated to give world z: A = 1 and B = 2 make the escape (1,
    // 0, -2).
    CVector3f escape(entry->predatorEscapeA, 0.0f, -entry->predatorEscapeB);
    const float p = entry->predatorValue;
    const float w = entry->GetAnimalWeightFraction();
    // A zero vector gives no way to run and could not be normalised below. A predator value of 1
    // or more also ends the action.
    if (escape.LengthSquared() == 0.0f || p >= 1.0f)
        return kFinished;

    const CVector3f position = body->GetPosition();
    bool newLeg = m_legEnd == CVector3f(0.0f, 0.0f, 0.0f);
    if (!newLeg)
    {
        m_legTimer -= body->GetWorld().GetClockFrameTime();
        // A trotting body counts as arrived from farther off, 6 instead of 4, so the next leg is
        // chosen before it reaches the end of this one.
        const float near = body->GetTrotFlag() ? 6.0f : 4.0f;
        newLeg = m_legTimer < 0.0f || HorizontalDistanceSquared(position, m_legEnd) < near * near;
    }
    const CAnimalType* type = body->GetAnimalType();
    if (newLeg)
    {
        escape.Normalize();
        // The escape is sampled only when a leg begins, so changes in the entry's vector do not
        // bend a leg under way.
        m_escapeDirection = escape;
        WaterTurn(*body, m_escapeDirection, type ? type->maxWaterDepth : 0.0f);
        m_legEnd = position + m_escapeDirection * kLegLength;
        m_legTimer = kLegTime;
    }
    CVector3f free;
    // The point found is not stored; m_legEnd stays the plain end of the leg, and the arrival test
    // above measures to it.
    FindFreeNavPosition(agent, m_legEnd, body->GetPathFindingLayer(), kFreeCellRings, free);

    // The first matching case wins, so the order is part of the rule. With a lower limit of 0.3
    // and a small animal limit of 0.2, p = 0.1 and w = 0.1 run, while w = 0.5 falls through to the
    // later cases.
    if (p < m_lowerPredatorLimit && w < m_tuning.smallAnimalWeightPercent)
    {
        SetMovementStyle(NVumAI::SMovementParameters::kRun);
        body->SetTrotFlag(false);
    }
    else if (p >= m_tuning.startTrottDistanceLimitPercent)
        body->SetTrotFlag(false);
    else if (type && type->animalClass == CAnimalType::E_CLASS_LAND_BIRD)
        SetMovementStyle(NVumAI::SMovementParameters::kRun);
    else if (w < m_tuning.smallAnimalWeightPercent)
        body->SetTrotFlag(true);
    else
        body->SetTrotFlag(false);
    return kRunning;
}
