/*
 * Drives an animal that has noticed a threat, first by watching, smelling, listening or roaming,
 * then by fleeing, flying, stotting or hiding. The watching part reads threat type, certainty and
 * scale from the blackboard, picks a mode when a timer runs out and holds the matching input. The
 * fleeing part picks a direction, turns it until water and ground leave enough room, and re-aims
 * on a timer, on entering deep water or when the path is not being followed. Its steps share one
 * state, and the re-aim timer must be set before a target is chosen because the probes shorten it.
 */
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/TerrainTests.h"
#include "Base/Random.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalBehaviour/ThreatenedSense.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kThreatActionPi = std::numbers::pi_v<float>;
constexpr float kThreatActionLifetime = 30.0f;
constexpr int32_t kRoamRings = 3;
constexpr float kRoamDistance = 10.0f;
constexpr float kRoamModeTimer = 10.0f;
// Squared distance: 2.25 stands for 1.5.
constexpr float kRoamArrivedSquared = 2.25f;
constexpr int32_t kFleeActivateRings = 3;
constexpr int32_t kFleeReaimRings = 5;
// Spreads are fractions of pi to either side: 0.25 allows 45 degrees, 0.125 allows 22.5.
constexpr float kFleeActivateSpread = 0.25f;
constexpr float kFleeReaimSpread = 0.125f;
constexpr float kFirstReaimTime = 10.0f;
constexpr float kReaimTime = 20.0f;
constexpr float kWaterEscapeReaim = 2.0f;
constexpr float kGiveUpReaim = 0.7f;
// A way blocked sooner than this is given up for a turned one. A way free for at least this far is
// accepted and the leg merely shortened.
constexpr float kProbeTurnLimit = 50.0f;
// Turns of pi/10 on alternating sides, up to pi.
constexpr int32_t kProbeTurnSteps = 10;
constexpr float kWaterProbeStep = 5.0f;
constexpr float kTerrainProbeStep = 1.0f;
constexpr float kSlopeProbeDistance = 3.0f;
// Rise over the probe distance that still counts as walkable; the animal accepts going down more
// readily than going up.
constexpr float kSlopeRiseMin = -3.0f;
constexpr float kSlopeRiseMax = 1.5f;
// Order of preference among the rotations, since the first acceptable one is taken. Rotation 0 is
// missing because it is tested beforehand.
constexpr int kSlopeOrder[] = {4, 5, 2, 3, 6, 7, 1};
constexpr float kFlightCheckTime = 0.5f;
constexpr float kStottCheckDistance = 18.0f;
constexpr float kStottCheckWidth = 2.0f;
constexpr float kFlushCheckDistance = 8.0f;
constexpr uint8_t kHideZone = 7;

// Draws from the shared run-time generator: [0, 1] and [-1, 1].
float ThreatSignedDraw() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }

// Each generated function builds its key on the first call and returns the same object afterwards.
#define THREAT_ACTION_KEY(function, text)                                                                    \
    const NVumAI::TFactoryKey& function()                                                                    \
    {                                                                                                        \
        static const NVumAI::TFactoryKey key(text);                                                          \
        return key;                                                                                          \
    }
THREAT_ACTION_KEY(WatchThreatTypeKey, "AnimalThreatType")
THREAT_ACTION_KEY(WatchCertaintyKey, "AnimalThreatCertaintyLevel")
THREAT_ACTION_KEY(WatchScaleKey, "AnimalScaleOfAttentive")
THREAT_ACTION_KEY(WatchHearCallKey, "AnimalHearCall")
THREAT_ACTION_KEY(WatchPointKey, "AnimalPointOfInterest")
THREAT_ACTION_KEY(DesiredAtKey, "Desired_AtPosition")
THREAT_ACTION_KEY(AvoidHearFlushKey, "AnimalHearFlush")
THREAT_ACTION_KEY(ThreatWalkingKey, "AnimalWalking")
#undef THREAT_ACTION_KEY

template <class T>
bool ReadThreatValue(NVumAI::CBlackboard& blackboard, const NVumAI::TFactoryKey& key, T& out)
{
    // On a miss out is left untouched. Callers rely on this by loading a default first, such as
    // the body's own position.
    NVumAI::CBlackboard::TValuePtr value = blackboard.GetValue(key);
    if (!value || !value->IsKindOf(NVumAI::CBBVariantClass<T>::StaticClassId()))
        return false;
    out = static_cast<const NVumAI::CBBVariantClass<T>*>(value.Get())->Get();
    return true;
}

// A value stored under another variant class reads as absent too, so an int asked for as a float
// gives the fallback.
template <class T>
T ReadThreatValueOr(NVumAI::CBlackboard& blackboard, const NVumAI::TFactoryKey& key, T absent)
{
    T value = absent;
    ReadThreatValue(blackboard, key, value);
    return value;
}

bool WorldStateFlag(const NVumAI::CAgent& agent, const NAnimalAIKeys::TWorldStateKeyId& key)
{
    return NVumAI::GetWorldStateEntry(agent.GetWorldState(), int32_t(key.GetId())).GetBool();
}

// About the vertical axis, the way the stroll turns.
CVector3f TurnAboutVertical(const CVector3f& direction, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {direction.x * c + direction.z * s, 0.0f, -direction.x * s + direction.z * c};
}

// The angle of turn k (1, 2, ...): -pi/10, +pi/10, -2pi/10, ...
float ProbeTurnAngle(int32_t k)
{
    // Integer division pairs the turns: k = 3 and k = 4 both give size 2, hence -36 and +36
    // degrees. The last pair, k = 19 and 20, reaches 180.
    const int32_t size = (k + 1) / 2;
    return (k % 2 == 1 ? -1.0f : 1.0f) * float(size) * kThreatActionPi / 10.0f;
}

// Without a type the limit is 0, so water of any depth counts as too deep.
float ThreatMaxWaterDepth(const CAnimalCharacter& body)
{
    const CAnimalType* type = body.GetAnimalType();
    return type ? type->maxWaterDepth : 0.0f;
}
} // namespace

// --- Watch and listen ------------------------------------------------------------

void CAction_AnimalWatchListen::Activate(NVumAI::CAgent&, NVumAI::CActionContextData*)
{
    // A timer at zero makes the first Update choose at once, and m_firstRoll lets the threat type
    // alone decide that choice.
    m_modeTimer = 0.0f;
    m_firstRoll = true;
    m_roaming = false;
    m_mode = kIdleRoam;
    SetMovementStyle(NVumAI::SMovementParameters::kWalk);
}

void CAction_AnimalWatchListen::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    m_firstRoll = false;
    if (!HasAnimalBody(agent))
        return;
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
}

int CAction_AnimalWatchListen::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    if (!WorldStateFlag(agent, NAnimalAIKeys::WorldState_Attentive()))
        return kFinished;
    // Choosing comes before running, so a new mode takes effect in the same update.
    if (TimeToChoose(agent, dt))
        ChooseMode(agent, *body);
    RunMode(agent, *body, dt);
    return kRunning;
}

bool CAction_AnimalWatchListen::TimeToChoose(NVumAI::CAgent& agent, float dt)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    m_modeTimer -= dt;
    // A heard call interrupts only idling and roaming. The walk is cleared and a choice forced,
    // and ChooseMode will not fall back to idling while the call is heard.
    if (m_mode == kIdleRoam && ReadThreatValueOr<int>(blackboard, WatchHearCallKey(), 0) != 0)
    {
        m_modeTimer = m_modeBaseDuration;
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
        m_roaming = false;
        return true;
    }
    if (m_modeTimer > 0.0f)
        return false;
    const float a = ReadThreatValueOr<float>(blackboard, WatchScaleKey(), 0.0f);
    // The higher the scale, the sooner the next choice: for a base of 10, scale 0 waits 8 s, 0.5
    // waits 5 s and 1 waits 2 s.
    m_modeTimer = m_modeBaseDuration * (0.8f - 0.6f * a);
    return true;
}

void CAction_AnimalWatchListen::ChooseMode(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    CVector3f target = body.GetPosition();
    ReadThreatValue(blackboard, WatchPointKey(), target);
    // The fallback 3 matches none of the values compared below, so a missing type or certainty
    // takes the general case.
    const int threatType = ReadThreatValueOr<int>(blackboard, WatchThreatTypeKey(), 3);
    const int certainty = ReadThreatValueOr<int>(blackboard, WatchCertaintyKey(), 3);
    // The first choice uses no random draw. With a type other than 0, 1 or 2 the idle mode set in
    // Activate stays.
    if (m_firstRoll)
    {
        m_firstRoll = false;
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
        if (threatType == 2)
            m_mode = kSmell;
        else if (threatType == 1)
            m_mode = kListen;
        else if (threatType == 0)
            m_mode = kLookAt;
        return;
    }
    // A threat of type 0 already being looked at keeps the animal's gaze; only the timer is
    // renewed.
    if (m_mode == kLookAt && threatType == 0)
    {
        m_modeTimer = m_tuning.lookAtMinTime;
        return;
    }
    const float a = ReadThreatValueOr<float>(blackboard, WatchScaleKey(), 0.0f);
    const bool hearsCall = ReadThreatValueOr<int>(blackboard, WatchHearCallKey(), 0) != 0;
    // The scale is the chance of staying alert: at 0.3 a draw of 0.5 sends the animal to idle, a
    // draw of 0.2 goes on to the weighted choice.
    if (a < RandomUnitFloat() && !hearsCall)
    {
        m_mode = kIdleRoam;
        return;
    }

    // The order is fixed: smell, listen, look at, left, right. The index drawn below is added to
    // kSmell, so the mode values must follow one another in the same order.
    float weights[5] = {m_tuning.defaultSmellProbability, m_tuning.defaultHearingProbability,
                        m_tuning.defaultLookAtProbability, m_tuning.defaultLookAroundLeftProbability,
                        m_tuning.defaultLookAroundRightProbability};
    // The side of the target: the body's left is its negated first axis.
    const CVector3f left = -body.GetWorldMatrix().GetRow(0);
    CVector3f toTarget = target - body.GetPosition();
    // With the target on the body itself there is no side to prefer, so one is drawn at even odds.
    if (toTarget.LengthSquared() > 0.0f)
        toTarget.Normalize();
    else
        toTarget = left * (RandomUnitFloat() < 0.5f ? 1.0f : -1.0f);
    // These are indexes into weights: 3 is the left look, 4 the right.
    const int side = CVector3f::Dot(toTarget, left) > 0.0f ? 3 : 4;
    // Smell is tested first, so a smelled threat keeps its spread of modes even at certainty 2.
    // For other types that certainty leaves looking at the target as the sole option.
    if (threatType == 2)
        weights[0] = m_tuning.smellSmellProbability;
    else if (certainty == 2)
    {
        for (float& weight : weights)
            weight = 0.0f;
        weights[2] = 1.0f;
    }
    else if (threatType == 1)
    {
        weights[1] = m_tuning.uncertainHearingHearingProbability;
        weights[side] = m_tuning.uncertainHearingLookAroundProbability;
    }
    else
        weights[side] = m_tuning.uncertainVisionLookAroundProbability;

    float sum = 0.0f;
    for (float weight : weights)
        sum += weight;
    // With nothing to draw from, the current mode is kept and the division below is avoided.
    if (sum <= 0.0f)
        return;
    const float u = RandomUnitFloat();
    float bound = 0.0f;
    // Walks the running total of the shares. Weights 1, 1, 2, 0, 0 give bounds 0.25, 0.5 and 1.0,
    // so u = 0.6 picks index 2, the look at the target. If rounding keeps the last bound below u,
    // the mode stays unchanged.
    for (int i = 0; i < 5; ++i)
    {
        bound += weights[i] / sum;
        if (bound >= u)
        {
            m_mode = kSmell + i;
            return;
        }
    }
}

void CAction_AnimalWatchListen::StartRoam(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    // The draw is spent as the walk's own roll always was.
    (void)NPlatform::Rand();
    const CVector3f destination = body.GetPosition() + body.GetFacing() * kRoamDistance;
    CVector3f free;
    FindFreeNavPosition(agent, destination, body.GetPathFindingLayer(), kRoamRings, free);
    m_roaming = true;
    const float a = ReadThreatValueOr<float>(agent.GetBlackboard(), WatchScaleKey(), 0.0f);
    // Base 10, random part 0.2, draw 0.5 and scale 0.25 give 10 * 1.1 * 0.75 = 8.25 s. At scale 1
    // the time is zero and the walk ends on the next pass.
    m_roamTimeLeft =
        m_tuning.timeToRoam * (1.0f + m_tuning.timeToRoamRandomDiff * ThreatSignedDraw()) * (1.0f - a);
}

void CAction_AnimalWatchListen::RunMode(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    switch (m_mode)
    {
    case kIdleRoam:
    {
        // The pass that starts the walk returns at once, so its time and arrival are first tested
        // on the next update.
        if (!m_roaming)
        {
            StartRoam(agent, body);
            return;
        }
        m_roamTimeLeft -= dt;
        // Refilled on each pass so that no new mode is chosen in the middle of a walk; the end of
        // the walk sets it to zero instead.
        m_modeTimer = kRoamModeTimer;
        // The body's own position is the fallback, so a desired position that has vanished gives
        // offset zero and ends the walk as if it had arrived.
        CVector3f reference = body.GetPosition();
        ReadThreatValue(blackboard, DesiredAtKey(), reference);
        const CVector3f offset = reference - body.GetPosition();
        if (m_roamTimeLeft <= 0.0f || offset.LengthSquared() < kRoamArrivedSquared)
        {
            NVumAI::NMovement::ClearDesiredPositions(blackboard);
            m_modeTimer = 0.0f;
            m_roaming = false;
        }
        return;
    }
    case kSmell:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_SCENT");
        return;
    case kListen:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_LISTEN");
        return;
    case kLookLeft:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_LOOK_LEFT");
        return;
    case kLookRight:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_LOOK_RIGHT");
        return;
    case kLookAt:
    {
        int threatType = 3;
        const CAnimalType* type = body.GetAnimalType();
        if (ReadThreatValue(blackboard, WatchThreatTypeKey(), threatType) && threatType == 0 && type)
        {
            // Refilled on each pass, so the cooldown only starts to count once the threat type is
            // no longer 0. The base duration is replaced as well and also governs the modes that
            // follow.
            m_modeTimer = type->lookAtCooldownTime;
            m_modeBaseDuration = type->lookAtCooldownTime;
        }
        CVector3f target = body.GetPosition();
        ReadThreatValue(blackboard, WatchPointKey(), target);
        // The second argument is true only while the body is not yet looking at a target.
        body.SetLookAtTarget(target, !body.IsLookingAt());
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_LOOK_AT");
        return;
    }
    default:
        return;
    }
}

// --- Avoid ---------------------------------------------------------------------------------

namespace
{
// An action given its own threat world uses that one; otherwise the game's is asked.
const IThreatWorld& AvoidWorld(const IThreatWorld* world) { return world ? *world : GetGameThreatWorld(); }
} // namespace

void CAction_AnimalAvoid::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return;
    // Set before the target is chosen, because ChooseFleeTarget scales or caps this timer.
    m_state.reaimTimer = kFirstReaimTime;
    m_state.flyTime = 0.0f;
    m_state.flying = false;
    m_state.quietTime = 0.0f;
    m_state.destination = ChooseFleeTarget(agent, *body, kFleeActivateSpread);
    agent.GetBlackboard().SetValue(ThreatWalkingKey(), true, kThreatActionLifetime);
    CVector3f free;
    FindFreeNavPosition(agent, m_state.destination, body->GetPathFindingLayer(), kFleeActivateRings, free);
    SetMovementStyle(NVumAI::SMovementParameters::kRun);
    // A full timer makes the check below run at once although dt is zero. A body that cannot fly
    // leaves it full, so StottStep gets its immediate check too.
    m_state.flightCheckTimer = kFlightCheckTime;
    FlightStep(agent, *body, 0.0f);

    const CAnimalType* type = body->GetAnimalType();
    const float p = type ? type->navigateStottProbability : 0.0f;
    m_state.stottChosen = p > 0.0f && RandomUnitFloat() < p;
    // stottChosen implies p above 0 and therefore a type, which is why type is used without a
    // test. A range of 2 to 6 with a draw of 0.25 gives 3 s.
    if (m_state.stottChosen)
        m_state.stottTimeLeft =
            type->navigateStottDurationMin +
            (type->navigateStottDurationMax - type->navigateStottDurationMin) * RandomUnitFloat();
    StottStep(agent, *body, 0.0f);
    HideChoice(*body);
}

int CAction_AnimalAvoid::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    if (!WorldStateFlag(agent, NAnimalAIKeys::WorldState_Defensive()))
        return kFinished;
    m_state.reaimTimer -= dt;
    SThreatPlayer player;
    const bool hasPlayer = AvoidWorld(m_world).GetPlayer(player);
    const CVector3f position = body->GetPosition();
    const float dx = position.x - player.position.x;
    const float dz = position.z - player.position.z;
    // Without a player the distance is put just past the trot limit, so the trot flag comes on at
    // the end of the update.
    const float distance = hasPlayer ? std::sqrt(dx * dx + dz * dz) : m_tuning.trotDistance + 1.0f;
    if (m_state.hiding)
    {
        // HideStep may end the hiding; the rest of the update then runs at once, so the flight
        // check follows in the same frame.
        HideStep(agent, *body);
        if (m_state.hiding)
            return kRunning;
    }
    FlightStep(agent, *body, dt);
    StottStep(agent, *body, dt);

    const bool deep = NAnimalWorld::WaterDepth(body->GetWorld(), position) > ThreatMaxWaterDepth(*body);
    // waterFlag allows one early re-aim per stay in deep water. Without it each update in the
    // water would choose a new direction; leaving the water arms it again.
    if (!deep)
        m_state.waterFlag = false;
    if (m_state.reaimTimer <= 0.0f || (deep && !m_state.waterFlag) ||
        GetAnimalSteeringPathStatus(agent) != CAIAnimalSteering::kPathFollowing)
    {
        if (deep)
            m_state.waterFlag = true;
        // Restored before ChooseFleeTarget, whose probes multiply what they find here. Doing it
        // afterwards would lose the shortening.
        m_state.reaimTimer = kReaimTime;
        m_state.destination = ChooseFleeTarget(agent, *body, kFleeReaimSpread);
        CVector3f free;
        FindFreeNavPosition(agent, m_state.destination, body->GetPathFindingLayer(), kFleeReaimRings, free);
        agent.GetBlackboard().SetVector(DesiredAtKey(), m_state.destination, kThreatActionLifetime);
    }
    const float threat = NThreatKeys::GetThreatLevel(agent.GetWorldState());
    // The animal trots when the threat is low or the player far off; only a high threat close by
    // clears the flag.
    body->SetTrotFlag(threat < kTrotThreatThreshold || distance > m_tuning.trotDistance);
    return kRunning;
}

void CAction_AnimalAvoid::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    if (!HasAnimalBody(agent))
        return;
    agent.GetBlackboard().SetValue(ThreatWalkingKey(), false, kThreatActionLifetime);
    m_state.stott = false;
    m_state.flush = false;
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
    {
        body->SetTrotFlag(false);
        // Clearing the state alone is not enough, because the body holds its own copy of the flag
        // from the last StottStep.
        body->SetStottFlag(false);
    }
    NVumAI::NMovement::HoldInput(agent, "ANIMAL_STOP_FLY");
}

CVector3f CAction_AnimalAvoid::ChooseFleeTarget(NVumAI::CAgent&, CAnimalCharacter& body, float spread)
{
    const CMatrix4f& transform = body.GetWorldMatrix();
    const CVector3f position = transform.GetTranslation();
    // The way ahead is the negated third axis. It stays in use when the tuning asks for the
    // current direction or there is no player.
    CVector3f direction = -transform.GetRow(2);
    SThreatPlayer player;
    if (!m_tuning.fleeInCurrentDirection && AvoidWorld(m_world).GetPlayer(player))
        direction = position - player.position;
    direction.y = 0.0f;
    // Standing on the player: away along the facing.
    if (direction.LengthSquared() <= 0.0f)
        direction = body.GetFacing();
    // The random turn keeps the animal from always running straight away from the player. It is
    // narrower on a re-aim than at the start.
    direction = TurnAboutVertical(direction, ThreatSignedDraw() * kThreatActionPi * spread);
    if (direction.LengthSquared() > 0.0f)
        direction.Normalize();

    float distance = kFleeDistance;
    // While escaping water no probe is made and the leg has full length, but the next aim follows
    // within 2 s.
    if (FindWaterEscapeDirection(body.GetWorld().GetTerrain(), direction, position,
                                 ThreatMaxWaterDepth(body)))
        m_state.reaimTimer = std::min(m_state.reaimTimer, kWaterEscapeReaim);
    else
    {
        bool turned = false;
        distance = WaterProbe(body, direction, turned);
        // The ground is probed only if the water left the direction alone. The shorter of both
        // free lengths wins, and each probe scales the timer: 20 s with shares of 0.6 and 0.9
        // become 10.8 s.
        if (!turned)
            distance = std::min(distance, TerrainProbe(body, direction, turned));
    }
    // Kept for IsWayClear, so a target has to be chosen before any flight or stott check.
    m_state.fleeDirection = direction;
    return position + direction * distance;
}

float CAction_AnimalAvoid::WaterProbe(const CAnimalCharacter& body, CVector3f& direction, bool& turned)
{
    const CVector3f start = body.GetPosition();
    const float limit = ThreatMaxWaterDepth(body);
    const CVector3f original = direction;
    turned = false;
    // Try 0 is the given direction and tries 1 to 20 are the turns, each measured from the
    // original and not from the previous try.
    for (int32_t k = 0;; ++k)
    {
        if (k > 0)
        {
            if ((k + 1) / 2 > kProbeTurnSteps)
            {
                // No way was free enough, so the animal turns straight back and aims again after
                // 0.7 s.
                direction = -original;
                m_state.reaimTimer = kGiveUpReaim;
                turned = true;
                return kFleeDistance;
            }
            direction = TurnAboutVertical(original, ProbeTurnAngle(k));
            direction.Normalize();
            turned = true;
        }
        float free = 0.0f;
        bool blocked = false;
        for (float step = kWaterProbeStep; step <= kFleeDistance; step += kWaterProbeStep)
        {
            if (NAnimalWorld::WaterDepth(body.GetWorld(), start + direction * step) > limit)
            {
                // Free holds the last good step. Deep water at 30 leaves 25 and calls for a turn;
                // deep water at 55 leaves 50, which is accepted.
                blocked = free < kProbeTurnLimit;
                break;
            }
            free = step;
        }
        if (blocked)
            continue;
        // A shorter way is used up sooner, so the next aim comes sooner in the same proportion.
        m_state.reaimTimer *= free / kFleeDistance;
        return free;
    }
}

float CAction_AnimalAvoid::TerrainProbe(const CAnimalCharacter& body, CVector3f& direction, bool& turned)
{
    const IAITerrain& terrain = body.GetWorld().GetTerrain();
    const CVector3f start = body.GetPosition();
    const CVector3f original = direction;
    turned = false;
    for (int32_t k = 0;; ++k)
    {
        if (k > 0)
        {
            if ((k + 1) / 2 > kProbeTurnSteps)
            {
                // Every turn failed, so the original direction is judged again by slope alone,
                // with a quick new aim either way.
                direction = original;
                m_state.reaimTimer = kGiveUpReaim;
                // The rise over 3 m decides among eight ways.
                const float rise = TerrainRise(terrain, direction, 0, start, kSlopeProbeDistance);
                if (rise > kSlopeRiseMin && rise < kSlopeRiseMax)
                    return kFleeDistance;
                CVector3f best = direction;
                float bestRise = std::fabs(rise);
                // The first walkable slope is taken. If the original rises 2.0, rotation 4 falls
                // 4.0 and rotation 5 rises 1.2, rotation 5 is chosen.
                for (int rotation : kSlopeOrder)
                {
                    CVector3f turnedWay;
                    const float r =
                        TerrainRise(terrain, direction, rotation, start, kSlopeProbeDistance, &turnedWay);
                    if (r > kSlopeRiseMin && r < kSlopeRiseMax)
                    {
                        direction = turnedWay;
                        turned = true;
                        return kFleeDistance;
                    }
                    // Remembers the flattest way as a last resort in case none is walkable; the
                    // original takes part with its own rise.
                    if (std::fabs(r) < bestRise)
                    {
                        bestRise = std::fabs(r);
                        best = turnedWay;
                    }
                }
                turned = !(best == direction);
                direction = best;
                return kFleeDistance;
            }
            direction = TurnAboutVertical(original, ProbeTurnAngle(k));
            direction.Normalize();
            turned = true;
        }
        float free = 0.0f;
        bool blocked = false;
        for (float step = kTerrainProbeStep; step <= kFleeDistance; step += kTerrainProbeStep)
        {
            // Each segment of length 1 is tested from its near to its far end, so an obstacle
            // between two of the coarser water steps is still met.
            const CVector3f from = start + direction * (step - kTerrainProbeStep);
            const CVector3f to = start + direction * step;
            if (IsTerrainStepBlocked(terrain, to, from, direction, kTerrainProbeStep))
            {
                blocked = free < kProbeTurnLimit;
                break;
            }
            free = step;
        }
        if (blocked)
            continue;
        m_state.reaimTimer *= free / kFleeDistance;
        return free;
    }
}

bool CAction_AnimalAvoid::IsWayClear(NVumAI::CAgent& agent, const CAnimalCharacter& body, float length,
                                     float width)
{
    (void)agent;
    return !NSteeringProbes::IsDirectionBlocked(body.GetWorld().GetProbeWorld(), body.GetPosition(),
                                                m_state.fleeDirection, length, width, true,
                                                ThreatMaxWaterDepth(body));
}

void CAction_AnimalAvoid::FlightStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt)
{
    if (!body.CanFly())
        return;
    // Time is gathered until the interval is full, so the costly probes run about twice a second.
    m_state.flightCheckTimer += dt;
    if (m_state.flightCheckTimer < kFlightCheckTime)
        return;
    if (!body.IsFlying(true, true))
    {
        const int32_t changes = GetAnimalSteeringObstacleChanges(agent);
        // Taken on the ground at each check, so that after take-off only newer obstacle changes
        // count towards landing.
        m_state.collisionReference = changes;
        m_state.lastCollisionCount = changes;
        if (IsWayClear(agent, body, m_tuning.flyBlockerCheckDistance, m_tuning.flyBlockerCheckWidth))
            NVumAI::NMovement::HoldInput(agent, "ANIMAL_START_FLY");
        m_state.flying = false;
        m_state.flightCheckTimer = 0.0f;
        return;
    }
    // First check in the air: the flight clock restarts and this flight's length is drawn.
    if (!m_state.flying)
    {
        m_state.flyTime = 0.0f;
        m_state.flyDuration =
            m_tuning.minFlyTime + (m_tuning.maxFlyTime - m_tuning.minFlyTime) * RandomUnitFloat();
    }
    // The gathered time is passed on and not the frame's dt, since the frames between checks would
    // otherwise be lost.
    const float t = m_state.flightCheckTimer;
    if (LandingTest(agent, t))
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_STOP_FLY");
    m_state.quietTime += t;
    if (m_state.quietTime >= m_tuning.collisionResetTime)
    {
        const int32_t changes = GetAnimalSteeringObstacleChanges(agent);
        if (changes > m_state.lastCollisionCount)
            m_state.collisionReference = changes;
        m_state.lastCollisionCount = changes;
    }
    m_state.flying = true;
    m_state.flightCheckTimer = 0.0f;
}

bool CAction_AnimalAvoid::LandingTest(NVumAI::CAgent& agent, float t)
{
    m_state.flyTime += t;
    if (m_state.flyTime < m_tuning.minFlyTime)
        return false;
    // Past the minimum the fly time runs at twice the pace.
    m_state.flyTime += t;
    // With minimum 4, duration 6 and steps of 0.5, the checks reach 4.5, 5.5 and 6.5 once past the
    // minimum, so landing comes at the tenth check, after 5 s.
    if (m_state.flyTime > m_state.flyDuration)
        return true;
    const int32_t changes = GetAnimalSteeringObstacleChanges(agent) - m_state.collisionReference;
    if (changes > 0)
        m_state.quietTime = 0.0f;
    // Strictly more than the limit: with a limit of 3 the fourth change asks for a landing.
    return changes > m_tuning.nofCollisionsToLand;
}

void CAction_AnimalAvoid::StottStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt)
{
    if (!m_state.stottChosen)
        return;
    // Only time spent stotting is used up; a break on other ground does not shorten what is left.
    if (m_state.stott)
        m_state.stottTimeLeft = std::max(0.0f, m_state.stottTimeLeft - dt);
    // The timer is shared with FlightStep, which leaves it alone for a body that cannot fly.
    m_state.flightCheckTimer += dt;
    if (m_state.flightCheckTimer >= kFlightCheckTime)
    {
        if (m_state.stottTimeLeft > 0.0f)
        {
            // Kept until the properties are read again.
            m_tuning.flyBlockerCheckDistance = kStottCheckDistance;
            m_state.stott = false;
            if (IsWayClear(agent, body, kStottCheckDistance, kStottCheckWidth))
            {
                const std::string material = body.GetWorld().GetMaterialName(body.GetGroundMaterial());
                // Unsuitable ground only interrupts the stott until the next check, whereas a
                // blocked way uses up the time and ends it until the action is activated again.
                m_state.stott = material == "Grass" || material == "Gravel";
            }
            else
                m_state.stottTimeLeft = 0.0f;
        }
        m_state.flightCheckTimer = 0.0f;
    }
    // The exact comparison works because the time is clamped to zero or set to it.
    if (m_state.stottTimeLeft == 0.0f)
        m_state.stott = false;
    body.SetStottFlag(m_state.stott);
}

void CAction_AnimalAvoid::HideChoice(CAnimalCharacter& body)
{
    m_state.hiding = false;
    if (!body.CanHide() || body.GetWorld().GetMaterialName(body.GetGroundMaterial()) != "Grass")
        return;
    const uint8_t zone = AvoidWorld(m_world).GetGameZone(body.GetPosition());
    // The zone number sits in bits 2 to 5 and the other bits are ignored: 28 and 31 both give 7.
    if (((zone >> 2) & 0x0Fu) != kHideZone)
        return;
    // The draw runs from -1 to 1, so a threshold of 0 hides on half of that range and 0.5 on three
    // quarters.
    m_state.hiding = m_tuning.hideThreshold > ThreatSignedDraw();
}

void CAction_AnimalAvoid::HideStep(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    SThreatPlayer player;
    const bool hasPlayer = AvoidWorld(m_world).GetPlayer(player);
    // The huge value stands for no player, so neither distance test can pass for ordinary limits.
    // Both limits are squared, and height counts here, unlike in Update.
    const float squared = hasPlayer ? (body.GetPosition() - player.position).LengthSquared() : 3.4e38f;
    const bool flush = ReadThreatValueOr<int>(blackboard, AvoidHearFlushKey(), 0) != 0 ||
                       squared < m_tuning.fleeFromHideDistanceSquared ||
                       (player.shot && squared < m_tuning.fleeFromHideOnShotDistanceSquared);
    if (!flush)
    {
        // While hidden the walk is cleared and the act requested again on each update.
        NVumAI::NMovement::ClearDesiredPositions(blackboard);
        blackboard.SetValue(ThreatWalkingKey(), false, kThreatActionLifetime);
        body.DoAct(NAnimalAIKeys::ACT_LAY_DOWN_SCARED());
        return;
    }
    const bool accepted = body.DoAct(NAnimalAIKeys::ACT_FLUSH());
    // Kept until the properties are read again.
    m_tuning.flyBlockerCheckDistance = kFlushCheckDistance;
    // Hiding ends whether or not the flush act was accepted.
    m_state.hiding = false;
    if (accepted)
    {
        // A full timer lets FlightStep, which Update calls next, check the way at once and not
        // half a second later.
        m_state.flightCheckTimer = kFlightCheckTime;
        m_state.flush = true;
    }
    NVumAI::NMovement::HoldInput(agent, "ANIMAL_START_FLY");
}
