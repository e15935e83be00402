/*
 * Runs two animal actions, the call and the angry display. The call waits for its turn at the
 * population manager, starts the sound and clears its key once the turn and the sounds have ended.
 * The angry display measures distance and angle to the player on each update and feeds them to a
 * state machine of turning, threatening, bluffing and charging. Both steer through the agent's
 * blackboard, and the display also sets the body's charge flag, which is cleared at the start of
 * each step and set again only while a charge runs.
 */
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "Base/EventChannel.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AIAnimalSteering.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalActions.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "GameSystem/Game.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kCallWalkingLifetime = 30.0f;
constexpr int32_t kChargeFreeCellRings = 3;
constexpr int32_t kWalkStyle = 2;
constexpr int32_t kRunStyle = 0;
constexpr float kRadiansToDegrees = 180.0f / std::numbers::pi_v<float>;

// A local static is built on first use, so the key does not depend on the order in which globals
// are initialised.
const NAnimalAIKeys::TWorldStateKeyId& WantsToCallKey()
{
    static const NAnimalAIKeys::TWorldStateKeyId key("WantsToCall");
    return key;
}

const NVumAI::TFactoryKey& AnimalWalkingKey()
{
    static const NVumAI::TFactoryKey key("AnimalWalking");
    return key;
}

// Height is dropped before normalising, so the result has unit length on the ground plane: an
// offset of (3, 5, 4) gives (0.6, 0, 0.8). Points directly above each other give the zero vector,
// which avoids a division by zero.
CVector3f HorizontalUnit(const CVector3f& from, const CVector3f& to)
{
    CVector3f direction = to - from;
    direction.y = 0.0f;
    if (direction.LengthSquared() > 0.0f)
        direction.Normalize();
    return direction;
}

bool AnyCallSoundPlaying(const CPopulationAnimal& entry) { return entry.callSounds.IsPlaying(); }

// Null for an animal without an entry or population, and the call action cannot start a call
// without a manager.
CAnimalPopulationManager* ManagerOf(const CPopulationAnimal* entry)
{
    return entry && entry->population ? &entry->population->GetManager() : nullptr;
}
} // namespace

// --- The call --------------------------------------------------------------------

void CAction_AnimalCall::Activate(NVumAI::CAgent&, NVumAI::CActionContextData*) { m_started = false; }

void CAction_AnimalCall::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    // Clears the wish also when the action is ended before the call is over.
    agent.SetWorldState(WantsToCallKey().GetId(), false, false);
}

int CAction_AnimalCall::Update(NVumAI::CAgent& agent, float, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    // Written again on every update, so the value does not run out while the action lasts.
    agent.GetBlackboard().SetValue(AnimalWalkingKey(), false, kCallWalkingLifetime);
    CPopulationAnimal* entry = body->GetPopulationEntry();
    CAnimalPopulationManager* manager = ManagerOf(entry);
    if (!m_started)
    {
        // One caller at a time; a refused call is asked again next time.
        if (manager && body->CanCall() && !manager->GetCurrentCaller())
            m_started = manager->StartAnimalCall(*entry, [body] {
                // Asked again inside the callback, so Call runs only if the animal can still call
                // when the manager invokes it. The false return tells the manager that nothing was
                // started.
                if (!body->CanCall())
                    return false;
                body->Call();
                return true;
            });
        return kRunning;
    }
    // Two waits follow each other: first until the manager has given up this caller, then until
    // the entry's sounds are silent. Finishing after the first alone could end the action in the
    // middle of a sound.
    if (manager && manager->GetCurrentCaller() == entry)
        return kRunning;
    if (entry && AnyCallSoundPlaying(*entry))
        return kRunning;
    agent.SetWorldState(WantsToCallKey().GetId(), false, true);
    return kFinished;
}

// --- The angry display -------------------------------------------------------------

void CAction_AnimalAngry::SetState(int32_t state, CAnimalCharacter& body)
{
    m_state = state;
    // The state serves as the index, so only the four EState values may be passed in.
    const auto& [low, high] = m_durations[size_t(state)];
    const float s = body.GetWorld().GetSharedRandom().NextFloat() * 2.0f - 1.0f;
    m_stateTimer = low + (high - low) * s;
    if (state == kCharge)
    {
        SAnimalEffect effect;
        effect.id = kChargeEffect;
        effect.position = body.GetPosition();
        body.GetWorld().PlayEffect(effect);
    }
}

void CAction_AnimalAngry::Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    // Reset before the body test, so that a later Update does not see the end of an earlier
    // display.
    m_done = false;
    m_turningTime = 0.0f;
    if (!body)
        return;
    NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
    SetMovementStyle(kWalkStyle);
    // The display opens with a threat even if the animal faces away. The next Update sees an angle
    // above 25 degrees and switches to turning, unless the player is already too close.
    SetState(kThreaten, *body);
    CRandom& random = body->GetWorld().GetSharedRandom();
    const int32_t draw = int32_t(std::lround(random.NextFloat() * 32767.0f));
    // A maximum below the minimum still leaves one choice.
    const int32_t range = std::max(m_tuning.bluffCountMax - m_tuning.bluffCountMin + 1, 1);
    // With the defaults range is 3. A random value of 0.5 gives a draw of 16384, whose remainder
    // is 1, so the animal bluffs 2 + 1 = 3 times.
    m_bluffsLeft = m_tuning.bluffCountMin + draw % range;
    m_chargeChosen = m_tuning.chargeProbability > random.NextFloat();
}

void CAction_AnimalAngry::Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData*)
{
    if (CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        body->GetAnimalControlState().charge = false;
}

bool CAction_AnimalAngry::CanReachPlayer(const CAnimalCharacter& body, const CVector3f& player) const
{
    if (!body.GetWorld().IsPlayerChargeable())
        return false;
    const CVector3f position = body.GetPosition();
    const CAnimalType* type = body.GetAnimalType();
    // Probes a strip from the animal to the player, kReachWidth wide and as long as their
    // horizontal distance. Without an animal type the allowed water depth is 0.
    return !NSteeringProbes::IsDirectionBlocked(
        body.GetWorld().GetProbeWorld(), position, HorizontalUnit(position, player),
        HorizontalDistance(position, player), kReachWidth, m_includeTrees, type ? type->maxWaterDepth : 0.0f);
}

int CAction_AnimalAngry::Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData*)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    if (!body)
        return GetStatusWithoutBody();
    // m_done is set during one update and acted on in the next, so the key is cleared and
    // kFinished answered one update after the decision. A dead animal ends here at once.
    if (m_done || body->GetHealth() <= 0.0f)
    {
        agent.SetWorldState(NAnimalAIKeys::WorldState_DoAggression().GetId(), false, false);
        return kFinished;
    }
    CVector3f player;
    if (!body->GetWorld().GetPlayerPosition(player))
    {
        m_done = true;
        return kRunning;
    }
    const CVector3f position = body->GetPosition();
    const float d1 = HorizontalDistance(position, player);
    const CVector3f head = body->GetBase().GetBoneWorldTransform(body->FindBone("Head")).GetTranslation();
    // Measured from the head as well, because the head can touch the player while the body's own
    // position is still out of reach.
    const float d2 = HorizontalDistance(player, head);
    const CVector3f toPlayer = HorizontalUnit(position, player);
    // Rounding can push the dot product slightly past 1, and acos would then return NaN and every
    // angle comparison would fail.
    const float cosine = std::clamp(CVector3f::Dot(body->GetFacing(), toPlayer), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * kRadiansToDegrees;

    m_stateTimer -= dt;
    // Cleared before the state step, so no path out of the charge can leave the flag set.
    body->GetAnimalControlState().charge = false;
    body->SetLookAtTarget(player + CVector3f(0.0f, 1.0f, 0.0f), false);
    if (m_state != kTurnToFace)
        m_turningTime = 0.0f;
    else
        m_turningTime += dt;
    UpdateState(agent, *body, player, d1, d2, angle);
    return kRunning;
}

void CAction_AnimalAngry::UpdateState(NVumAI::CAgent& agent, CAnimalCharacter& body, const CVector3f& player,
                                      float d1, float d2, float angle)
{
    switch (m_state)
    {
    case kTurnToFace:
    {
        // Setting m_done does not leave the method: the turn goes on for this update and the next
        // one finishes.
        if (d1 >= m_tuning.maxAgressionDistance || m_turningTime > kMaxTurningTime)
            m_done = true;
        if (angle <= kStopTurningDegrees)
        {
            SetState(kThreaten, body);
            return;
        }
        CVector3f right = body.GetWorldMatrix().GetRow(0);
        right.y = 0.0f;
        // Row 0 of the world matrix serves as the animal's right side, so the sign of the dot
        // product tells which way to turn. Exactly zero counts as right.
        const bool onRight = CVector3f::Dot(player - body.GetPosition(), right) >= 0.0f;
        body.DoAct(onRight ? NAnimalAIKeys::ACT_TURN_RIGHT() : NAnimalAIKeys::ACT_TURN_LEFT());
        return;
    }
    case kThreaten:
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_THREATENED");
        if (d1 <= m_tuning.tooCloseDistance)
        {
            if (m_chargeChosen && CanReachPlayer(body, player))
                SetState(kCharge, body);
            else
                m_done = true;
        }
        else if (angle > kStartTurningDegrees)
            SetState(kTurnToFace, body);
        else if (m_stateTimer < 0.0f)
        {
            // With the default minimum of 2 bluffs, none are left here only after the last bluff
            // has found the charge chosen and the player reachable. That is why the else branch
            // charges without asking again.
            if (m_bluffsLeft > 0)
            {
                SetState(kBluffCharge, body);
                --m_bluffsLeft;
            }
            else
                SetState(kCharge, body);
        }
        else if (d1 >= m_tuning.maxAgressionDistance)
            m_done = true;
        return;
    case kBluffCharge:
    {
        NVumAI::NMovement::HoldInput(agent, "ANIMAL_BLUFF_CHARGE");
        if (d1 >= m_tuning.maxAgressionDistance)
        {
            m_done = true;
            return;
        }
        if (m_stateTimer >= 0.0f)
            return;
        if (m_bluffsLeft > 0)
        {
            SetState(kThreaten, body);
            return;
        }
        // Decided once the last bluff is over. With the charge chosen and a clear way, a player at
        // 15 is charged directly, one at 30 is threatened first, and otherwise the display ends.
        const bool reachable = m_chargeChosen && CanReachPlayer(body, player);
        if (reachable && d1 < m_tuning.maxChargeDistance)
            SetState(kCharge, body);
        else if (reachable)
            SetState(kThreaten, body);
        else
        {
            m_done = true;
            SetState(kThreaten, body);
        }
        return;
    }
    case kCharge:
    default:
    {
        SetMovementStyle(kRunStyle);
        const float deathDistance = m_tuning.playerDeathDistance;
        // The charge goes on only while both distances are above the contact limit and time is
        // left. Any one of them failing leads to the clean-up below.
        if (d1 > deathDistance && d2 > deathDistance && m_stateTimer > 0.0f)
        {
            body.GetAnimalControlState().charge = true;
            CVector3f target = player;
            CVector3f free;
            // Steers for a free navigation position near the player, searched within three rings,
            // and falls back to the player's own position if none is found.
            if (FindFreeNavPosition(agent, player, body.GetPathFindingLayer(), kChargeFreeCellRings, free))
                target = free;
            NVumAI::NMovement::SetSteeringTarget(agent.GetBlackboard(), target, 0.0f);
            return;
        }
        NVumAI::NMovement::ClearDesiredPositions(agent.GetBlackboard());
        SetMovementStyle(kWalkStyle);
        // The loop above also ends when time runs out, so contact is tested again here, and the
        // body itself must be charging before the event is sent.
        if (body.IsCharging() && (d1 <= deathDistance || d2 <= deathDistance))
        {
            CVector3f at = body.GetPosition();
            CSendEvent::SendMsg("player.death", "CVector3f", &at);
        }
        // Goes back to the threat while the action closes; m_done makes the next Update finish, so
        // no second charge follows.
        SetState(kThreaten, body);
        m_done = true;
        return;
    }
    }
}
