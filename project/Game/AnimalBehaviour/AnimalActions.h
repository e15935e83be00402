/*
 * Gives animal agents their planner actions: a shared base, one class per behaviour and a
 * prototype for each class. Every action names a world-state key, and its prototype promises the
 * planner that running the action turns that key false, so the planner can pick the action to
 * answer that need. Once chosen, an action keeps its progress in its own members between Activate,
 * Update and Deactivate, and Update answers with a status such as kRunning, kFinished or kFailed.
 * Movement goes through the request held by the base, while the tuning values sit in small structs
 * that start from the defaults written here.
 */
#pragma once
#include "AI/IntrusivePointer.h"
#include "AI/PlanningAction.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <utility>

// Only references and pointers to these types appear below, so naming them is enough and the
// header need not include their definitions.
class CAnimalCharacter;
class IThreatWorld;
namespace NVumAI
{
class CBBVariantBase;
}

// The common frame of the animal actions: no team-communication request on
// activation, and the movement request written through the agent's
// "MovementParameters". The behaviour of each action runs only while the
// agent has an animal body.
class CAnimalAction : public NVumAI::CAIPlanningAction
{
public:
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    // The int is an action status such as kRunning, kFinished or kFailed. An override has to
    // handle an agent without an animal body itself, by answering GetStatusWithoutBody().
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    // Binding comes before any style can be written, since the request belongs to the agent's own
    // parameters. Sleep and Call replace this with an empty body because they hold no request,
    // while Eat and EatCorpse add steps of their own.
    void BindToAgent(NVumAI::CAgent& agent) override;

    // Callers should test the result for null, because some actions are bound without a request.
    // The pointer is borrowed: the action's intrusive pointer holds the reference, so do not
    // release it.
    const NVumAI::CBBVariantBase* GetMovementParameters() const { return m_movementParameters.Get(); }

protected:
    // What Update answers while the agent has no body.
    virtual int GetStatusWithoutBody() const { return kFailed; }
    // Writes the movement request's style (2 walk, 0 run).
    void SetMovementStyle(int32_t style);

private:
    // Private on purpose for the derived classes: they change the style through SetMovementStyle
    // and cannot swap the request itself.
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_movementParameters;
};

// An action class with its tuning values, class name and world-state key.
#define ANIMAL_ACTION_BODY(ClassName, KeyName)                                                               \
    RTTI_CLASS_IDENTITY(#ClassName, NVumAI::CAIPlanningAction)                                               \
                                                                                                             \
public:                                                                                                      \
    static constexpr const char* kKeyName = KeyName;                                                         \
    static constexpr const char* kPrototypeName = #ClassName "_Prototype";                                   \
    ClassName();                                                                                             \
    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;         \
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;

// Stroll and Nervous share their keys; each action has its own values.
struct SAnimalStrollTuning
{
    // These are the defaults of a single action object. Stroll and Nervous each hold their own
    // copy, so changing one object's values leaves the other alone.
    float idleTime = 10.0f;
    float strollTime = 10.0f;
    float randomIdleThreshold = 0.5f;
    float randomIdleThresholdWithPOI = 0.5f;
    // Held in radians: 90 * 0.0174533 is about 1.5708, a quarter turn. A value given in degrees
    // has to be multiplied by the same factor.
    float maxRotationOneSide = 90.0f * 0.0174533f;
    float trottProbability = 0.5f;
};

// The walk state both calm actions keep.
struct SAnimalStrollState
{
    // The enum is unscoped with int32_t underneath, so its values can be stored in and compared
    // with the plain integer state field without a cast.
    enum EState : int32_t
    {
        kIdle = 0,
        kStrolling = 1,
        kTrotting = 2,
        kHeadingForInterest = 3,
    };
    CVector3f destination;
    CVector3f direction;
    // A fresh state begins in the walk, not in kIdle, although kIdle is the zero value. Zeroing
    // the struct is therefore not the same as default-constructing it.
    int32_t state = kStrolling;
    float phaseTimer = 0.0f;
    float legTime = 0.0f;
    float legTimeLimit = 0.0f;
    float groundCheckTimer = 0.0f;
    // The full pause and the part still left are separate values. The remainder starts at zero, so
    // a fresh state has no pause pending even though the full length is 30.
    float trotPause = 30.0f;
    float trotPauseLeft = 0.0f;
    bool trotGround = false;
};

// The calm walk when nothing presses. Choosing a target, starting a leg, stepping a leg and
// changing phase are separate private methods that work on the same m_state, so a change to one
// has to leave the state valid for the others.
class CAction_AnimalStrollAround final : public CAnimalAction
{
    // The macro ends inside a public section, so the members that follow are public although the
    // class shows no specifier of its own. The second argument becomes kKeyName, the key that the
    // prototype promises to turn false.
    ANIMAL_ACTION_BODY(CAction_AnimalStrollAround, "Strolling")
    const SAnimalStrollTuning& GetTuning() const { return m_tuning; }
    const SAnimalStrollState& GetState() const { return m_state; }
    bool IsInterestTaken() const { return m_taken; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

protected:
    // Replaces the base's kFailed, so an agent that has no body at the moment keeps strolling as
    // far as its plan is concerned, and the plan does not fail.
    int GetStatusWithoutBody() const override { return kRunning; }

private:
    void ChooseTarget(NVumAI::CAgent& agent, CAnimalCharacter& body, float maxAngle, float distance);
    void NewLeg(NVumAI::CAgent& agent, CAnimalCharacter& body);
    void LegStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt);
    void PhaseStep(NVumAI::CAgent& agent, CAnimalCharacter& body);

    SAnimalStrollTuning m_tuning;
    SAnimalStrollState m_state;
    // Kept outside SAnimalStrollState because the Nervous action shares that struct and has no
    // interest to take.
    bool m_taken = false;
};

// Uses the same tuning and state types as the stroll but a different key, so the planner sees it
// as the answer to another need. The length of its trot phase is a constant and not part of the
// tuning struct.
class CAction_AnimalNervous final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalNervous, "Nervous")
    static constexpr float kTrotPhaseTime = 10.0f;
    const SAnimalStrollTuning& GetTuning() const { return m_tuning; }
    const SAnimalStrollState& GetState() const { return m_state; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

protected:
    // As with the stroll, a missing body counts as still running and does not fail the plan.
    int GetStatusWithoutBody() const override { return kRunning; }

private:
    // The angle and distance come from the caller here, whereas the stroll's NewLeg takes neither,
    // so one method can serve legs of different reach.
    void NewLeg(NVumAI::CAgent& agent, CAnimalCharacter& body, float maxAngle, float distance);

    SAnimalStrollTuning m_tuning;
    SAnimalStrollState m_state;
};

// Mixes grazing with short moves: m_moving, the destination and the time left describe a move,
// while the eat time and the roll timer belong to the feeding. All of it is per action object.
class CAction_AnimalEat final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalEat, "Hungry")
    struct STuning
    {
        float hungerDecreasePerSec = 3.0f;
        // The default is a rate of 0.5 scaled to one step of 0.25, which gives 0.125 a step, or
        // 0.5 expected over four steps. The literal 0.25 repeats kRollStep, so changing the step
        // length means changing this as well or the rate shifts.
        float randomMoveChancePerStep = 0.5f * 0.25f;
        float minTimeToEat = 1.0f;
    };
    static constexpr float kRollStep = 0.25f;
    static constexpr float kMaxPitch = 0.35f;
    static constexpr float kMinHeightAboveWater = 0.2f;
    const STuning& GetTuning() const { return m_tuning; }
    // Gives write access to this object's own copy, so a change made here does not reach other eat
    // actions.
    STuning& EditTuning() { return m_tuning; }
    bool IsMoving() const { return m_moving; }
    const CVector3f& GetDestination() const { return m_destination; }
    // Also stops a walk and starts the agent not hungry.
    void BindToAgent(NVumAI::CAgent& agent) override;
    // The prototypes carry no preconditions, so a test that depends on the situation has to be
    // made here. EatCorpse, Sleep, GoToLeader and FollowSpline override it for the same reason.
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;

private:
    STuning m_tuning;
    bool m_moving = false;
    CVector3f m_destination;
    float m_moveTimeLeft = 0.0f;
    float m_eatTimeLeft = 0.0f;
    float m_rollTimer = 0.0f;
};

class CAction_AnimalEatCorpse final : public CAnimalAction
{
    // The key is the same as that of CAction_AnimalEat, so both prototypes promise the same effect
    // and the planner may use either to end hunger. Their separate context preconditions are what
    // can rule one of them out for a given agent.
    ANIMAL_ACTION_BODY(CAction_AnimalEatCorpse, "Hungry")
    void BindToAgent(NVumAI::CAgent& agent) override;
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    float GetEatTimeLeft() const { return m_eatTimeLeft; }

private:
    bool m_bound = false;
    float m_eatTimeLeft = 0.0f;
};

// The alert behaviour: it holds a current mode with its timer and, beside that, a roaming flag
// with its own time left, so the two are tracked independently.
class CAction_AnimalWatchListen final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalWatchListen, "Attentive")
    struct STuning
    {
        // Some of these values are above 1, for example 5 and 10 below, so they cannot be read as
        // chances between 0 and 1. Compare them with one another when tuning.
        float defaultSmellProbability = 1.0f;
        float defaultHearingProbability = 1.0f;
        float defaultLookAtProbability = 0.0f;
        float defaultLookAroundLeftProbability = 1.0f;
        float defaultLookAroundRightProbability = 1.0f;
        float smellSmellProbability = 5.0f;
        float uncertainHearingHearingProbability = 10.0f;
        float uncertainHearingLookAroundProbability = 10.0f;
        float uncertainVisionLookAroundProbability = 5.0f;
        float lookAtMinTime = 5.0f;
        float timeToRoam = 4.0f;
        float timeToRoamRandomDiff = 0.2f;
        // In radians, like the stroll's rotation limit: 90 degrees become about 1.5708.
        float roamMaxRotation = 90.0f * 0.0174533f;
    };
    // GetMode hands these numbers out as a plain int32_t, so renumbering them changes what its
    // callers read. A new object starts in kIdleRoam.
    enum EMode : int32_t
    {
        kIdleRoam = 0,
        kSmell = 1,
        kListen = 2,
        kLookAt = 3,
        kLookLeft = 4,
        kLookRight = 5,
    };
    static constexpr float kModeBaseDuration = 5.0f;
    const STuning& GetTuning() const { return m_tuning; }
    int32_t GetMode() const { return m_mode; }
    float GetModeTimer() const { return m_modeTimer; }
    bool IsRoaming() const { return m_roaming; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

private:
    bool TimeToChoose(NVumAI::CAgent& agent, float dt);
    void ChooseMode(NVumAI::CAgent& agent, CAnimalCharacter& body);
    void RunMode(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt);
    void StartRoam(NVumAI::CAgent& agent, CAnimalCharacter& body);

    STuning m_tuning;
    bool m_firstRoll = false;
    bool m_roaming = false;
    float m_roamTimeLeft = 0.0f;
    float m_modeTimer = 0.0f;
    // Begins at the constant but is a member, so the base duration can differ from one object to
    // the next.
    float m_modeBaseDuration = kModeBaseDuration;
    int32_t m_mode = kIdleRoam;
};

// The flight from the player, on foot or on the wing, with stotting and hiding as further choices.
// What it remembers between updates is gathered in SState, so assigning a fresh SState resets all
// of it at once and a new field is covered without extra code.
class CAction_AnimalAvoid final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalAvoid, "Defensive")
    struct STuning
    {
        float minFlyTime = 10.0f;
        float maxFlyTime = 15.0f;
        int32_t nofCollisionsToLand = 5;
        float collisionResetTime = 5.0f;
        float flyBlockerCheckDistance = 30.0f;
        float flyBlockerCheckVegHeightThreshold = 0.0f;
        float flyBlockerCheckWidth = 3.0f;
        float hideThreshold = 0.0f;
        // Both hide distances are squares, so they can be compared with a squared length without a
        // root: 25 becomes 625 and 225 becomes 50625. A new value has to be squared too.
        float fleeFromHideDistanceSquared = 25.0f * 25.0f;
        float fleeFromHideOnShotDistanceSquared = 225.0f * 225.0f;
        bool fleeInCurrentDirection = false;
        // Far beyond ordinary distances in a level, so with the default practically every threat
        // falls on the same side of this limit.
        float trotDistance = 10000000.0f;
    };
    static constexpr float kTrotThreatThreshold = 0.7f;
    static constexpr float kFleeDistance = 100.0f;
    // What the avoid action keeps between updates.
    struct SState
    {
        float reaimTimer = 0.0f;
        CVector3f destination;
        CVector3f fleeDirection;
        bool waterFlag = false;
        int32_t collisionReference = 0;
        int32_t lastCollisionCount = 0;
        float flightCheckTimer = 0.0f;
        float flyTime = 0.0f;
        float flyDuration = 0.0f;
        bool flying = false;
        float quietTime = 0.0f;
        float stottTimeLeft = 0.0f;
        bool stottChosen = false;
        bool hiding = false;
        // The movement state's requests the controllers read.
        bool stott = false;
        bool flush = false;
    };
    const STuning& GetTuning() const { return m_tuning; }
    const SState& GetState() const { return m_state; }
    // What the action reads of the player; the game's by default.
    void SetThreatWorld(const IThreatWorld& world) { m_world = &world; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

    // The flee target with the spread; also sets the flee direction and
    // may shorten the re-aim timer.
    CVector3f ChooseFleeTarget(NVumAI::CAgent& agent, CAnimalCharacter& body, float spread);
    // The probes: the direction may turn; the free distance is answered.
    float WaterProbe(const CAnimalCharacter& body, CVector3f& direction, bool& turned);
    // direction and turned are references that the probe can write, while the body is const. Pass
    // a copy of the heading if the old one is still needed after the call.
    float TerrainProbe(const CAnimalCharacter& body, CVector3f& direction, bool& turned);
    // The flight step's landing test with the accumulated check time.
    bool LandingTest(NVumAI::CAgent& agent, float t);

private:
    // The flight and stott steps receive dt and can advance the timers in m_state. The hide
    // methods get no dt, so any time they depend on has to be advanced elsewhere.
    void FlightStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt);
    void StottStep(NVumAI::CAgent& agent, CAnimalCharacter& body, float dt);
    void HideChoice(CAnimalCharacter& body);
    void HideStep(NVumAI::CAgent& agent, CAnimalCharacter& body);
    bool IsWayClear(NVumAI::CAgent& agent, const CAnimalCharacter& body, float length, float width);

    STuning m_tuning;
    SState m_state;
    // Not owned. SetThreatWorld stores the address of its argument, so that object has to live at
    // least as long as the action uses it.
    const IThreatWorld* m_world = nullptr;
};

class CAction_AnimalAvoidPredator final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalAvoidPredator, "PredatorClose")
    static constexpr float kLegLength = 12.0f;
    static constexpr float kLegTime = 10.0f;
    struct STuning
    {
        // Both values are fractions despite their names: 0.3 stands for 30 percent and 0.2 for 20
        // percent, so writing 30 would be a hundred times too much.
        float startTrottDistanceLimitPercent = 0.3f;
        float smallAnimalWeightPercent = 0.2f;
    };
    const STuning& GetTuning() const { return m_tuning; }
    const CVector3f& GetLegEnd() const { return m_legEnd; }
    const CVector3f& GetEscapeDirection() const { return m_escapeDirection; }
    float GetLegTimer() const { return m_legTimer; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

private:
    STuning m_tuning;
    CVector3f m_escapeDirection;
    CVector3f m_legEnd;
    float m_lowerPredatorLimit = 0.0f;
    float m_legTimer = 0.0f;
};

// The sleep timings are one set for every sleep action of every animal.
class CAction_AnimalSleep final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalSleep, "Tired")
    struct STuning
    {
        // Two ranges, one for lying awake before sleep and one before getting up. Each minimum
        // should stay at or below its maximum, as 5 and 15 do here.
        float minTimeToLayAwakeBeforeSleep = 5.0f;
        float maxTimeToLayAwakeBeforeSleep = 15.0f;
        float minTimeToLayAwakeBeforeGetingUp = 5.0f;
        float maxTimeToLayAwakeBeforeGetingUp = 10.0f;
    };
    static constexpr float kMinHeightAboveWater = 0.3f;
    // The reference is writable and shared, so a change made through one sleep action reaches them
    // all, unlike the m_tuning copies that other actions hold.
    static STuning& SharedTuning();
    // Sleep holds no movement request.
    void BindToAgent(NVumAI::CAgent&) override {}
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    int32_t GetStep() const { return m_step; }
    float GetTimer() const { return m_timer; }

private:
    int32_t m_step = 0;
    float m_timer = 0.0f;
};

class CAction_AnimalGoToLeader final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalGoToLeader, "GoToLeader")
    struct STuning
    {
        // The start limit lies well above the stop limit, which leaves a band between 7 and 20. At
        // a distance of 12 neither limit calls for a change of gait, so the animal does not
        // flicker between walk and trot around a single value.
        float startTrottDistanceLimit = 20.0f;
        float stopTrottDistanceLimit = 7.0f;
    };
    const STuning& GetTuning() const { return m_tuning; }
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

private:
    STuning m_tuning;
};

class CAction_AnimalFollowSpline final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalFollowSpline, "HasSplineToFollow")
    struct STuning
    {
        // Squared distances: 50 gives 2500 and 25 gives 625. As with the leader, starting farther
        // out than stopping leaves a band in which the gait can stay as it is.
        float startTrottDistanceLimitSquared = 50.0f * 50.0f;
        float stopTrottDistanceLimitSquared = 25.0f * 25.0f;
    };
    static constexpr float kSideOffsetRange = 2.0f;
    // Also squared: 9 corresponds to a distance of 3.
    static constexpr float kReachedSquared = 9.0f;
    const STuning& GetTuning() const { return m_tuning; }
    int32_t GetPointIndex() const { return m_point; }
    const CVector3f& GetSideOffset() const { return m_sideOffset; }
    bool CheckContextPreconditions(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

private:
    STuning m_tuning;
    CVector3f m_sideOffset;
    int32_t m_point = 0;
};

// Asks the population manager for the single caller's turn, then waits until that turn and the
// call's sounds are over before it clears its key.
class CAction_AnimalCall final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalCall, "WantsToCall")
    // The call holds no movement request.
    void BindToAgent(NVumAI::CAgent&) override {}
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    bool IsStarted() const { return m_started; }

private:
    // False until the manager accepts the call. Activate resets it, so each activation asks for a
    // turn again.
    bool m_started = false;
};

// A small state machine that begins with a threat, repeats bluff charges and may end in a real
// charge. It closes by setting m_done, and the Update after that reports the finish.
class CAction_AnimalAngry final : public CAnimalAction
{
    ANIMAL_ACTION_BODY(CAction_AnimalAngry, "Angry")
    struct STuning
    {
        // The distances are nested: beyond 40 the display ends, within 20 a chosen charge can
        // follow the last bluff directly, within 8 the animal has to charge or give up, and at 1.1
        // the charge makes contact. Keep that order when changing one of them.
        float maxAgressionDistance = 40.0f;
        float maxChargeDistance = 20.0f;
        float playerDeathDistance = 1.1f;
        // Both bounds are included, so the defaults give 2, 3 or 4 bluffs.
        int32_t bluffCountMin = 2;
        int32_t bluffCountMax = 4;
        float chargeProbability = 0.5f;
        float tooCloseDistance = 8.0f;
    };
    const STuning& GetTuning() const { return m_tuning; }
    STuning& EditTuning() { return m_tuning; }

    // The values are indices into m_durations, so a new state needs a pair at the matching place
    // there.
    enum EState : int32_t
    {
        kTurnToFace = 0,
        kThreaten = 1,
        kBluffCharge = 2,
        kCharge = 3,
    };
    // Turning starts above 25 degrees and stops at 21 or less. At 23 degrees a threatening animal
    // stays put and a turning one turns on, so small changes of angle do not switch the state back
    // and forth.
    static constexpr float kStartTurningDegrees = 25.0f;
    static constexpr float kStopTurningDegrees = 21.0f;
    static constexpr float kMaxTurningTime = 10.0f;
    static constexpr float kReachWidth = 2.0f;
    static constexpr int32_t kChargeEffect = 40;
    int32_t GetState() const { return m_state; }
    float GetStateTimer() const { return m_stateTimer; }
    int32_t GetBluffsLeft() const { return m_bluffsLeft; }
    bool IsChargeChosen() const { return m_chargeChosen; }
    bool IsDone() const { return m_done; }
    void Activate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;
    int Update(NVumAI::CAgent& agent, float dt, NVumAI::CActionContextData* context) override;
    void Deactivate(NVumAI::CAgent& agent, NVumAI::CActionContextData* context) override;

private:
    // Change the state through this method. It also gives the new state its own time and plays the
    // charge effect, and assigning m_state alone would leave the old timer running.
    void SetState(int32_t state, CAnimalCharacter& body);
    bool CanReachPlayer(const CAnimalCharacter& body, const CVector3f& player) const;
    void UpdateState(NVumAI::CAgent& agent, CAnimalCharacter& body, const CVector3f& player, float d1,
                     float d2, float angle);

    STuning m_tuning;
    // One pair for each EState value, in enum order. The bluff's two numbers are equal, so its
    // time is 0.7 whatever the random draw gives.
    std::array<std::pair<float, float>, 4> m_durations{
        {{10.0f, 12.0f}, {3.0f, 6.0f}, {0.7f, 0.7f}, {5.0f, 7.0f}}};
    float m_stateTimer = 0.0f;
    int32_t m_bluffsLeft = 0;
    bool m_chargeChosen = false;
    // Time spent turning without a break: Update sets it back to zero in any other state, and
    // above kMaxTurningTime the display ends.
    float m_turningTime = 0.0f;
    bool m_done = false;
    bool m_includeTrees = false;
    int32_t m_state = kTurnToFace;
};
#undef ANIMAL_ACTION_BODY

// Appends the key's effect (bool false) unless the list holds it already; the
// key is registered as a bool whose default is false.
void AddAnimalActionEffect(NVumAI::CAIFactory& factory, const char* keyName, NVumAI::TWorldStateSet& effects);

// The prototype of an animal action: no preconditions and the one effect
// that its key becomes false.
template <class TAction> class TAnimalActionPrototype final : public NVumAI::CSpecificActionPrototype<TAction>
{
    // The name comes from the action's macro, for instance "CAction_AnimalEat_Prototype", which
    // matches the alias declared below. Keep the two in step when adding an action.
    RTTI_CLASS_IDENTITY(TAction::kPrototypeName, NVumAI::CSpecificActionPrototype<TAction>)

public:
    explicit TAnimalActionPrototype(NVumAI::CAIFactory& factory)
    {
        // m_effects lives in a base class that depends on TAction, so the this-> is required:
        // without it the compiler would not look for the name there.
        AddAnimalActionEffect(factory, TAction::kKeyName, this->m_effects);
    }
};

using CAction_AnimalStrollAround_Prototype = TAnimalActionPrototype<CAction_AnimalStrollAround>;
using CAction_AnimalNervous_Prototype = TAnimalActionPrototype<CAction_AnimalNervous>;
using CAction_AnimalEat_Prototype = TAnimalActionPrototype<CAction_AnimalEat>;
using CAction_AnimalEatCorpse_Prototype = TAnimalActionPrototype<CAction_AnimalEatCorpse>;
using CAction_AnimalWatchListen_Prototype = TAnimalActionPrototype<CAction_AnimalWatchListen>;
using CAction_AnimalAvoid_Prototype = TAnimalActionPrototype<CAction_AnimalAvoid>;
using CAction_AnimalAvoidPredator_Prototype = TAnimalActionPrototype<CAction_AnimalAvoidPredator>;
using CAction_AnimalSleep_Prototype = TAnimalActionPrototype<CAction_AnimalSleep>;
using CAction_AnimalGoToLeader_Prototype = TAnimalActionPrototype<CAction_AnimalGoToLeader>;
using CAction_AnimalFollowSpline_Prototype = TAnimalActionPrototype<CAction_AnimalFollowSpline>;
using CAction_AnimalCall_Prototype = TAnimalActionPrototype<CAction_AnimalCall>;
using CAction_AnimalAngry_Prototype = TAnimalActionPrototype<CAction_AnimalAngry>;

// The twelve prototypes, in the order the AI start-up registers them.
void RegisterAnimalActionPrototypes(NVumAI::CAIFactory& factory);

// Whether the agent's avatar carries an animal body; the actions run their
// behaviour only then.
bool HasAnimalBody(const NVumAI::CAgent& agent);
