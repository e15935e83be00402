/*
 * Drives a bird's body on top of the shared animal character: state queries, take-off and flight,
 * death, display feathers and the flush cackle. The animation state decides who moves the bird. In
 * the flight states UpdatePoseMiddle makes the body kinematic and writes its transform itself,
 * with the physics proxy put back at the same place after each move. m_verticalSpeed and
 * m_flightPitch carry over from one update to the next, and from take-off into flight.
 * ApplyAnimalType must run first for the type's heights, rates and effect ids, and it also
 * subscribes the bird to the flush event.
 */
#include "Game/AnimalBehaviour/BirdCharacter.h"

#include "AI/TerrainTests.h"
#include "Base/Debug.h"
#include "Base/EventChannel.h"
#include "Base/Random.h"
#include "Base/Scalar.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/DeerCharacter.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Physics/PfxCharacterInstance.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace NAnimalAIKeys;

namespace
{
constexpr float kBirdPi = std::numbers::pi_v<float>;
constexpr float kBirdCriticalSpinChance = 0.1f;
constexpr float kBirdTakeOffStartSpeed = 1.0f;
constexpr float kBirdTakeOffClimbRate = 1.5f;


// One step of the generator applied to a value of the game's generator.
float BirdStartPhase()
{
    const uint32_t state = NPlatform::NextRandState(uint32_t(NPlatform::Rand()));
    const float unit = float(NPlatform::RandBits(state)) / 32767.0f;
    // Maps a draw of 0 to -pi and one of 32767 to pi. Different start phases keep birds of one
    // type from displaying in step.
    return (unit * 2.0f - 1.0f) * kBirdPi;
}
} // namespace

CBirdCharacter::CBirdCharacter(const SAnimalDescription& description) : CAnimalCharacter(description)
{
    m_displayPhase = BirdStartPhase();
}

CBirdCharacter::CBirdCharacter(const SAnimalDescription& description, const IAnimalWorld& world)
    : CAnimalCharacter(description, world)
{
    m_displayPhase = BirdStartPhase();
}

// The event would otherwise still hold a pointer to a destroyed bird.
CBirdCharacter::~CBirdCharacter() { m_flushEvent.Unsubscribe(this); }

bool CBirdCharacter::IsLyingDead() const
{
    // Health alone is not enough: a bird killed in the air has none left while it is still
    // falling, and counts as lying only once its state is one of the dead ones.
    return GetHealth() <= 0.0f && (InState(S_REALLY_DEAD()) || InState(S_DEAD()));
}

void CBirdCharacter::ApplyAnimalType(const CAnimalType& type)
{
    CAnimalCharacter::ApplyAnimalType(type);
    if (const SLandBirdParameters* bird = type.landBird.get())
    {
        m_featherThreshold = bird->notFeathersAmount;
        // Phase speed in radians per second. A cycle time of 2 gives 0.5, so one run from -pi to
        // pi takes about 12.6 s; a time of 0 falls back to a rate of 1 instead of dividing by
        // zero.
        m_displayRate = bird->matingCycleTime != 0.0f ? 1.0f / bird->matingCycleTime : 1.0f;
        wobbleFactorRange = CVector2f(bird->walkingSpeedDiffMin, bird->walkingSpeedDiffMax);
        wobblePeriodRange = CVector2f(bird->walkingSpeedNextValTimeMin, bird->walkingSpeedNextValTimeMax);
        m_heightDiffForMaxRot = bird->heightDiffForMaxRot;
        m_flyRotMax = bird->flyRotMax;
        m_flyRotLerpSpeed = bird->flyRotLerpSpeed;
        m_flightOffsetLength = bird->flightOffsetLength;
        m_flightHeight = bird->flightHeight;
        m_flightMaxHeight = bird->flightMaxHeight;
        m_flyingHeightOverGround = bird->isFlyingHeightOverGround;
        const CPopulationAnimal* entry = GetPopulationEntry();
        const bool female = entry && entry->sex == CPopulationAnimal::E_FEMALE;
        // A bird without a population entry gets the male cackle.
        m_cackleEffectId = female ? bird->femaleFlushCackleEffectId : bird->maleFlushCackleEffectId;
    }
    // The type can be applied more than once, so the earlier subscription is dropped before the
    // event is parsed and joined again.
    m_flushEvent.Unsubscribe(this);
    // The flush is the animation's track event: listen on its label, or the
    // channel would keep a plain one and shut the track event out.
    m_flushEvent.Parse("play_phesant_flush_sound", NAnimationSystem::kTrackEventLabel);
    m_flushEvent.Subscribe(this);
}

bool CBirdCharacter::IsEating() const { return InState(S_IDLE_EAT()) && IsBaseBlendFinished(); }

bool CBirdCharacter::IsStandingIdle(bool ignoreBlend) const
{
    return InState(S_STD_IDLE()) && (ignoreBlend || IsBaseBlendFinished());
}

bool CBirdCharacter::IsLookingAt() const { return InState(S_LOOK_AT()); }

bool CBirdCharacter::IsRunning() const
{
    return GetAnimalControlStateConst().moveMagnitude >= GetRunningThreshold() &&
           (InState(S_NAVIGATE()) || InState(S_NAVIGATE_RUN_TO_START_FLY()));
}

bool CBirdCharacter::IsLying() const { return NSpeciesStates::IsLyingState(GetBaseLayerState(), false); }

bool CBirdCharacter::IsSleeping() const { return InState(S_LYING_DOWN_SLEEPING()); }

bool CBirdCharacter::IsLyingAwake() const { return InState(S_LYING_DOWN_AWAKE()); }

bool CBirdCharacter::IsFlying(bool onlyFlightStates, bool ignoreBlend) const
{
    // The narrow question covers cruising and landing; the wide one adds taking off and stopping.
    // With ignoreBlend a state counts from the moment it is entered, otherwise only once its blend
    // is finished.
    bool flying = InState(S_NAVIGATE_LANDING()) || InState(S_NAVIGATE_FLY());
    if (!onlyFlightStates)
        flying = flying || InState(S_FLUSH_LOOP_TO_FLYING()) || InState(S_STOP_FLY()) ||
                 InState(S_IDLE_START_FLY()) || InState(S_RUN_START_FLY());
    return flying && (ignoreBlend || IsBaseBlendFinished());
}

// Judged by height and not by state, so it can differ from IsFlying, for example just after
// take-off begins.
bool CBirdCharacter::IsAirborne() const { return GetHeightAboveTerrain() > m_flyingHeightOverGround; }

bool CBirdCharacter::CanCall() const
{
    if (IsFlying(false, true) || IsRunning())
        return false;
    // CanDoAct is not const, hence the cast.
    return const_cast<CBirdCharacter*>(this)->CanDoAct(GetLayerCount(), ACT_CALL());
}

void CBirdCharacter::Call()
{
    // The same test as in CanCall, repeated because callers may come here without asking first.
    if (IsFlying(false, true) || IsRunning())
        return;
    DoAct(ACT_CALL());
}

void CBirdCharacter::UpdateDead(float)
{
    // Without a hit direction there was no shot to react to, so the spinning death is not
    // considered.
    if (GetLastHitDirection().LengthSquared() <= 0.0f)
    {
        DoAct(DeathActBySide(true));
        return;
    }
    const CPopulationAnimal* entry = GetPopulationEntry();
    // The random number is drawn only for a fatal wound; about one in ten of those spins.
    if (entry && entry->IsWoundFatal() && RandomUnitFloat() < kBirdCriticalSpinChance)
    {
        DoAct(ACT_DIE_SPINN());
        return;
    }
    DoAct(DeathActBySide(true));
}

void CBirdCharacter::UpdatePoseBegin(float dt)
{
    if (GetHealth() <= 0.0f)
        return;
    // A flying bird keeps this target of 0, so any lean left from the ground eases back to level.
    float target = 0.0f;
    if (!IsFlying(false, true))
    {
        // The terrain normal's slope along the facing.
        const CVector3f normal = GetWorld().GetTerrain().GetTerrainNormal(GetPosition());
        const float along = CVector3f::Dot(normal, GetFacing());
        // Ground falling 30 degrees ahead tilts the normal forward: the dot product is 0.5 and the
        // target about 0.52 rad. Rising ground gives a negative angle. The clamp keeps asin
        // defined when rounding pushes the product slightly past 1.
        target = std::asin(std::clamp(along, -1.0f, 1.0f));
    }
    static const std::vector<const char*> kLimbs = {"LeftLeg", "RightLeg"};
    LeanToTerrain(dt, target, LeanRate(false), kLimbs, false);
}

void CBirdCharacter::SetFlightFrame(const CVector3f& position)
{
    const CVector3f forward = GetFacing();
    CVector3f right = CVector3f::Cross(forward, CVector3f(0.0f, 1.0f, 0.0f));
    // A facing straight up or down has no sideways direction, so a fixed one is used.
    if (right.LengthSquared() <= 0.0f)
        right = CVector3f(1.0f, 0.0f, 0.0f);
    right.Normalize();
    CMatrix4f frame;
    frame.SetRow(0, right, 0.0f);
    frame.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
    frame.SetRow(2, -forward, 0.0f);
    CMatrix4f tilt;
    tilt.SetRotationX(m_flightPitch);
    // With the axes held in rows the left matrix acts first: the bird pitches about its own right
    // axis and is then turned to its heading.
    CMatrix4f world = tilt * frame;
    world.SetTranslation(position);
    GetBase().SetWorldTransform(world);
    PlaceProxy();
}

void CBirdCharacter::FollowFlight()
{
    const bool inFlight = GetHealth() > 0.0f && IsFlying(false, true);
    // Acts only when flight begins or ends. A bird that dies in the air stops being in flight
    // here, so its body leaves kinematic mode.
    if (inFlight == IsKinematic())
        return;
    SetKinematic(inFlight);
    PlaceProxy();
}

void CBirdCharacter::PlaceProxy()
{
    if (CPfxCharacterInstance* proxy = GetPhysicsInstance())
    {
        // Call this after the transform is written, since it copies the bird's current position.
        // The velocity is cleared so the proxy does not drift on from an earlier motion.
        const CVector3f at = GetPosition();
        proxy->SetPosition(at.x, at.y, at.z);
        proxy->SetVelocity(CVector3f(0.0f, 0.0f, 0.0f));
    }
}

void CBirdCharacter::UpdatePoseMiddle(float dt)
{
    FollowFlight();
    const float h = GetHeightAboveTerrain();
    if (InState(S_FLUSH_LOOP_TO_FLYING()))
    {
        // Runs once per take-off: the flag stays set until the bird is out of the flight states,
        // so the climb height is rolled a single time.
        if (m_takeOffStarted == 0.0f)
        {
            m_climbHeight = m_climbHeightBase + m_climbHeightRange * RandomUnitFloat();
            m_verticalSpeed = kBirdTakeOffStartSpeed;
            m_takeOffStarted = 1.0f;
        }
        // Share of the climb already done. A climb height of 0 or less counts as finished, which
        // also avoids the division.
        const float progress = m_climbHeight > 0.0f ? std::clamp(h / m_climbHeight, 0.0f, 1.0f) : 1.0f;
        if (h < m_climbHeight)
            m_verticalSpeed = std::min(m_verticalSpeed + kBirdTakeOffClimbRate * dt, kMaxVerticalSpeed);
        // Take-off aims for at most half the flight pitch: at half the top vertical speed the
        // target is a quarter of m_flyRotMax. It is set before SetFlightFrame, which reads it.
        m_flightPitch = MoveTowardsF(
            m_flightPitch, m_flyRotMax * 0.5f * (m_verticalSpeed / kMaxVerticalSpeed), m_flyRotLerpSpeed, dt);
        const CVector3f forward = -GetWorldMatrix().GetRow(2);
        // Forward speed grows with the climb, so the bird rises almost straight up at first and
        // moves at half of kTakeOffForwardSpeed when halfway.
        const CVector3f position = GetPosition() + forward * (progress * kTakeOffForwardSpeed * dt) +
                                   CVector3f(0.0f, m_verticalSpeed * dt, 0.0f);
        SetFlightFrame(position);
        if (progress >= 1.0f)
            DoAct(ACT_FLUSH_TO_FLY());
        return;
    }
    // Has to come before the flight branch: landing is also a flight state, and the height control
    // below would hold the bird up instead of letting it sink.
    if (HasLanded())
    {
        CMatrix4f world = GetWorldMatrix();
        world.SetTranslation(GetPosition() - CVector3f(0.0f, kLandingSinkSpeed * dt, 0.0f));
        GetBase().SetWorldTransform(world);
        PlaceProxy();
        return;
    }
    if (IsFlying(true, true))
    {
        // Keeps the height between two limits. Below m_flightHeight the bird speeds upwards;
        // between the limits a climb fades out, 0.75 reaching 0 in half a second, and a descent
        // stops at once because the result is never below 0; above m_flightMaxHeight it is pushed
        // down to at most -kMaxVerticalSpeed.
        if (h < m_flightHeight)
            m_verticalSpeed = std::min(m_verticalSpeed + dt, kMaxVerticalSpeed);
        else if (h <= m_flightMaxHeight)
            m_verticalSpeed = std::max(m_verticalSpeed - 1.5f * dt, 0.0f);
        else
            m_verticalSpeed = std::max(m_verticalSpeed - 2.0f * dt, -kMaxVerticalSpeed);
        m_flightPitch = MoveTowardsF(m_flightPitch, m_flyRotMax * (m_verticalSpeed / kMaxVerticalSpeed),
                                     m_flyRotLerpSpeed, dt);
        SetFlightFrame(GetPosition() + CVector3f(0.0f, m_verticalSpeed * dt, 0.0f));
        return;
    }
    // The branches above return before this, so the speed won in take-off survives into flight,
    // and the next take-off from the ground starts afresh.
    m_takeOffStarted = 0.0f;
    m_verticalSpeed = 0.0f;
}

bool CBirdCharacter::IsInDyingState() const
{
    return InState(S_DEAD()) || InState(S_REALLY_DEAD()) || InState(S_DYING()) || InState(S_DIE_LEFT()) ||
           InState(S_DIE_RIGHT()) || InState(S_DIE_SPINN()) || InState(S_DIE_LEFT_ANIM_CONTROLLED()) ||
           InState(S_DIE_RIGHT_ANIM_CONTROLLED()) || InState(S_DIE_SPINN_ANIM_CONTROLLED());
}

void CBirdCharacter::ShowFeathers(float dt)
{
    const CAnimalType* type = GetAnimalType();
    if (!type || !type->doMatingRitual)
    {
        DoAct(ACT_FEATHERS_IDLE());
        return;
    }
    const bool walking = InState(S_NAVIGATE()) || InState(S_NAVIGATE_RUN_TO_START_FLY());
    // The phase stands still while the bird runs, flies, eats or is blending into its idle; it
    // moves on only when walking or standing idle.
    if (walking ? IsRunning() : !IsStandingIdle(false))
        return;
    m_displayPhase += m_displayRate * dt;
    if (m_displayPhase > kBirdPi)
        m_displayPhase = -kBirdPi;
    // The sine is scaled to 0..1. A threshold of 0.8 is passed while the sine is above 0.6,
    // roughly 30 percent of each cycle.
    if (m_featherThreshold < std::sin(m_displayPhase) * 0.5f + 0.5f)
        DoAct(ACT_FEATHERS_IDLE());
}

bool CBirdCharacter::Update(float dt)
{
    ShowFeathers(dt);
    UpdateVisibility(dt);
    const bool airborne = IsAirborne();
    // Logs only the change, not every update, and no longer once the bird is dead.
    if (GetHealth() > 0.0f && airborne != m_wasAirborne)
    {
        m_wasAirborne = airborne;
        const CPopulationAnimal* entry = GetPopulationEntry();
        if (airborne)
            DebugPrintf("CBirdCharacter: animal %d rises above %.1f m over the ground\n",
                        entry ? entry->serialNumber : -1, double(m_flyingHeightOverGround));
        else
            DebugPrintf("CBirdCharacter: animal %d is down again\n", entry ? entry->serialNumber : -1);
    }
    return true;
}

void CBirdCharacter::HandleEvent(CEventChannel* channel, void* data)
{
    // Events other than the flush belong to the base class.
    if (!m_flushEvent.Contains(channel))
    {
        CAnimalCharacter::HandleEvent(channel, data);
        return;
    }
    // The animation's track event names the body by its record's owner.
    const NAnimationSystem::STrackEventRecord* record = NAnimationSystem::GetTrackEventRecord(data);
    const void* sender = record ? record->owner : data;
    // The flush reaches each subscribed bird, so all but the one whose animation raised it must
    // drop out here.
    if (sender != static_cast<const void*>(&GetBase()))
        return;
    CEffectSystem* effects = CEffectSystem::GetInstance();
    // The effect is fetched at the first flush and kept for later ones. A negative id means no
    // cackle.
    if (!m_cackle && effects && m_cackleEffectId >= 0)
        m_cackle = effects->GetEffect(m_cackleEffectId);
    // A flush during a running cackle does not restart it.
    if (!m_cackle || m_cackle->GetState() == CEffect::EState::STATE_PLAYING)
        return;
    CMatrix4f at;
    at.SetTranslation(GetPosition());
    m_cackle->SetTransform(at);
    m_cackle->Start();
}

// S_FLUSH_LOOP is not one of the states IsFlying accepts; the climb begins only in
// S_FLUSH_LOOP_TO_FLYING.
bool CBirdCharacter::IsInFlushLoop() const { return InState(S_FLUSH_LOOP()); }

bool CBirdCharacter::IsHeadBusy() const
{
    // A body with a single layer has no head layer and is never busy.
    return GetLayerCount() > 1 && GetLayer(1) && !IsHeadLayerIn(S_HEAD_NONE());
}

// During the blend into landing the bird is still steered as flying; only afterwards does
// UpdatePoseMiddle let it sink.
bool CBirdCharacter::HasLanded() const { return InState(S_NAVIGATE_LANDING()) && IsBaseBlendFinished(); }
