#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnimalPopulation;
struct SClueIndicator;
namespace NVumAI
{
class CAgent;
}
namespace NScenario
{
class CScnAnimalSpawn;
class CScnAnimalSpline;
} // namespace NScenario
struct SPopulationGroup;

// The damage one body part took since the last reset; its class is its index.
struct SBodyPartDamage
{
    float damage = 0.0f;
    int32_t bodyPartClass = 0;
};

// The animal's antler measures, filled when its antlers are built.
struct STrophyMeasures
{
    // Four point counts, then seven measures.
    std::array<float, 11> values{};
};

// One scale feature the animal carries: the bones' scale and offset.
struct SAnimalFeatureEntry
{
    // Its measure, millimetres.
    float size = 0.0f;
    CVector3f scale{1.0f, 1.0f, 1.0f};
    CVector3f offset;
    std::vector<std::string> bones;
};

// One hit the animal took; the hit's id first. The GPS device's kill page
// lists the distance and the parts struck.
struct SAnimalHitRecord
{
    int32_t id = 0;
    // Metres.
    float distance = 0.0f;
    std::vector<std::string> bodyPartNames;
    std::vector<int32_t> bodyPartIds;
};

// The abstract animal's state and the world-state values it mirrors while it
// has no character. States 6 and 9 mean dead. Distances and speeds are
// normalised (metres / 32768).
struct SAbstractAnimalState
{
    static constexpr int32_t kStateInitialising = 0;
    static constexpr int32_t kStateRoaming = 1;
    static constexpr int32_t kStateEating = 2;
    static constexpr int32_t kStateFleeing = 3;
    static constexpr int32_t kStateAvoiding = 4;
    static constexpr int32_t kStateStuck = 5;
    static constexpr int32_t kStateDead = 6;
    static constexpr int32_t kStateSleeping = 7;
    static constexpr int32_t kStateCalming = 8;
    static constexpr int32_t kStateDisabled = 9;

    int32_t state = 0;
    // Seconds the animal still roams while initialising.
    float initialTime = 0.0f;
    // Until the next change of direction.
    float segmentLeft = 0.0f;
    float directionU = 0.0f;
    float directionV = 0.0f;
    float headingU = 0.0f;
    float headingV = 0.0f;
    float avoidU = 0.0f;
    float avoidV = 0.0f;
    float nearestThreatDistance = 0.0f;
    float nearestThreatRatio = 3.402823466e+38f;
    float speed = 0.0f;
    // The threat check waits while this is above 0.
    float threatCheckTimer = 0.0f;
    float threatLevel = 0.0f;
    // 2: fleeing.
    int32_t threatState = 0;
    // Above 0 the agent is nervous.
    float calmTimer = 0.0f;
    // The character's action when its state was last captured; 2: stroll.
    int32_t lastActionCode = 2;
    bool immobilized = false;
    float immobilizationTimer = 0.0f;
    bool bleedingStarted = false;
    // Cleared for animals placed at a fixed start: they stay put while initialising.
    bool movesWhileInitialising = true;
    bool attracted = false;
    bool inside = false;
    float attractCheckTimer = 0.0f;
    float attractU = 0.0f;
    float attractV = 0.0f;
    // Hours of the day.
    float sleepStart = 0.0f;
    float sleepEnd = 0.0f;
    // 0 none, 1 inside the interest's minimum radius, 2 drawn to it.
    int32_t interestStatus = 0;
    // Call number of the current interest; -1: none.
    int32_t currentInterest = -1;
    float visitTimer = 0.0f;
    float interestTargetU = 0.0f;
    float interestTargetV = 0.0f;
};

// A point of interest animals of a type are drawn to (a call, a scent).
struct SInterestRecord
{
    int32_t id = 0;
    float u = 0.0f;
    float v = 0.0f;
    float radius = 0.0f;
    float maximumRadius = 0.0f;
    float minimumRadius = 0.0f;
    float probability = 0.0f;
    float radiusIncrease = 0.0f;
    float lifetime = 0.0f;
    float age = 0.0f;
    bool attracts = false;
    int32_t callNumber = 0;
};

class CPopulationAnimal;

// One damage-over-time wound: how long it runs, its damage per second,
// whether it runs until death, and the organ it struck (-1 none).
struct SAnimalWound
{
    float time = 0.0f;
    float damagePerSecond = 0.0f;
    bool constant = false;
    int32_t organ = -1;
};

// What the population needs of an animal's character while it has one. The
// defaults answer as a character that stands still and lives.
class CRtti;
class IAntlerBuilder;

// One feature model the population attaches at spawn: kind 0 a model on a
// bone, 1 a part of the paper doll, 2 the builder's antlers.
struct SFeatureAttachment
{
    int32_t kind = 0;
    std::string bone;
    std::string model;
    bool mirrored = false;
    float value = 0.0f;
    float baseScore = 0.0f;
};

class IPopulationCharacter
{
public:
    virtual ~IPopulationCharacter() = default;
    virtual bool IsDead() const = 0;
    virtual float GetThreatLevel() const = 0;
    virtual int32_t GetThreatState() const = 0;
    virtual bool IsNervous() const = 0;

    // World position and forward direction.
    virtual bool GetTransform(CVector3f& position, CVector3f& forward) const;
    virtual void SetThreat(float level, int32_t state) { (void)level, (void)state; }
    virtual void SetNervous(bool nervous) { (void)nervous; }
    virtual float GetHealth() const { return 1.0f; }
    virtual void SetHealth(float health) { (void)health; }
    virtual void SetMaximumHealth(float health) { (void)health; }
    virtual void ApplyDamage(float damage) { (void)damage; }
    // A character given to an animal that died before: it lies dead at once,
    // without a dying act or a second death.
    virtual void LieDead() {}
    // The class name of the planner's running action; null while the planner
    // does not run.
    virtual const char* GetRunningAction() const { return nullptr; }
    virtual bool IsPlannerRunning() const { return false; }
    // The character's planning agent; null without one.
    virtual NVumAI::CAgent* GetPlanningAgent() const { return nullptr; }
    // The animation state "S_DEAD".
    virtual bool IsAnimationDead() const { return false; }
    virtual void SetActive(bool active) { (void)active; }
    virtual bool IsAirborne() const { return false; }
    // Lying or laying down.
    virtual bool IsInBed() const { return false; }
    virtual void SetFade(float fade) { (void)fade; }
    // The record the character belongs to; null when released.
    virtual void SetRecord(CPopulationAnimal* animal) { (void)animal; }
    // What spotting and the vegetation read of the character.
    virtual bool GetBonePosition(const char* bone, CVector3f& position) const
    {
        (void)bone, (void)position;
        return false;
    }
    // Pixels of the character that passed the occlusion test.
    virtual float GetVisiblePixelCount() const { return 0.0f; }
    // The character's body in the world, as a class the caller can test.
    virtual CRtti* GetBodyObject() const { return nullptr; }
    virtual bool IsGettingUp() const { return false; }
    // In one of the dying animation states.
    virtual bool IsInDyingState() const { return false; }
    // A blend value of the current animation layer.
    virtual float GetAnimationBlend() const { return 1.0f; }
    virtual bool WantsIndicator() const { return false; }
    virtual void SetOutline(const std::array<float, 4>& colour, float width) { (void)colour, (void)width; }
    // The call animation: whether the body may start it now, and the request
    // (false when refused).
    virtual bool CanCall() const { return false; }
    virtual bool PlayCall() { return false; }
    // Whether the sender of a body event ("play_call_sound") is this body.
    virtual bool IsSender(const void* sender) const { return sender == this; }
    // The features of the record: its antler builder, feature models and
    // scale features; DetachFeatures lets go of all of them.
    virtual void SetAntlerBuilder(IAntlerBuilder* builder) { (void)builder; }
    virtual bool AttachFeature(const SFeatureAttachment& feature)
    {
        (void)feature;
        return false;
    }
    virtual void AttachScaleFeatures(const std::vector<SAnimalFeatureEntry>& features) { (void)features; }
    virtual void DetachFeatures() {}
    // What the animal was doing when hit, as the online service counts it:
    // 1 resting, 4 nothing in particular.
    virtual int32_t GetActivityCode() const { return 4; }
};

// One animal of a population at all times: the abstract record on the
// world grid. Only the animals near the camera also have a character.
class CPopulationAnimal
{
public:
    static constexpr int32_t kBodyPartCount = 5;
    enum ESex : int32_t
    {
        E_MALE = 0,
        E_FEMALE = 1,
    };

    // seeds: two values in 0..65534 from the manager's generator.
    CPopulationAnimal(CAnimalPopulation& population, int32_t seed0, int32_t seed1);

    // One abstract step; the spawned step while it has a character.
    void Update();

    // Five zeroed entries and the nine body-part texts of the current
    // language; texts of an earlier language stay known.
    void ResetBodyParts();
    // Adds the damage to the entry the localised body-part text leads to;
    // false when no entry has that text.
    bool AddBodyPartDamage(const std::string& localisedText, float damage);
    const std::vector<SBodyPartDamage>& GetBodyParts() const { return m_bodyParts; }
    std::vector<SBodyPartDamage>& EditBodyParts() { return m_bodyParts; }
    const std::map<uint32_t, int32_t>& GetBodyPartNames() const { return m_bodyPartNames; }

    // y is 0 unless asked: then the precise ground while spawned, the coarse
    // height map otherwise.
    CVector3f GetWorldPosition(bool withHeight) const;
    bool IsDead() const;
    // What the animal's antlers are drawn from: both variation seeds.
    uint32_t GetFeatureSeed() const
    {
        return uint32_t(variationSeeds[0]) * 65535u + uint32_t(variationSeeds[1]);
    }
    // Where the weight lies in the sex's bounds of the type.
    float GetAnimalWeightFraction() const;
    float GetThreatLevel() const;
    int32_t GetThreatState() const;
    bool IsNervous() const;

    CAnimalPopulation& GetPopulation() const { return *population; }
    // The animal's current point of interest into the record; the mode:
    // 0 none, 1 at the point, 2 approaching. The spawned step answers it on
    // the main thread, so a body stepped on a character job only reads.
    int32_t UpdateInterestPoint(SInterestRecord& record) const;
    // A herd follower: in a group led by another animal.
    bool IsHerdFollower() const;
    // What the animal is doing as the population counts it: kActivityResting
    // while its character runs the sleep action, else the stored code.
    static constexpr int32_t kActivityResting = 7;
    int32_t GetActivityCode() const;
    // A body given to the animal while its record rests starts resting, so
    // that its tired sense lays it down; a dead animal's never does.
    void StartSpawnActivity();
    // The spawn's rest ends with the planner's first action other than the
    // sleep: a woken animal sleeps again only when a later spawn finds its
    // record resting.
    void NoteRunningAction(const char* action);

    std::array<float, 4> highlightColour{1.0f, 1.0f, 1.0f, 1.0f};
    float highlightPhase = 0.0f;
    int32_t highlightMode = 3;
    int32_t secondMode = 6;
    bool flag = false;
    // Modes below 3 start their pulse from nothing.
    void SetHighlightMode(int32_t mode)
    {
        highlightMode = mode;
        if (mode < 3)
        {
            highlightColour = {1.0f, 1.0f, 1.0f, 0.0f};
            highlightPhase = 0.0f;
        }
    }

    float spottingProgress = 0.0f;
    float spottingTime = 0.0f;
    float screenShareSum = 0.0f;
    int32_t spottingSamples = 0;
    bool inLineOfSight = false;
    float screenShare = 0.0f;
    bool visible = false;
    bool identified = false;
    bool spottedOnce = false;

    CAnimalPopulation* population = nullptr;
    SPopulationGroup* group = nullptr;
    int32_t groupIndex = -1;
    std::array<int32_t, 2> variationSeeds{};
    int32_t sex = E_MALE;
    // Index of the paper doll; -1: none.
    int32_t paperDoll = -1;
    float u = 0.5f;
    float v = 0.5f;
    float homeU = 0.5f;
    float homeV = 0.5f;
    float lastDotClueU = 0.0f;
    float lastDotClueV = 0.0f;
    float lastBeddingU = 0.0f;
    float lastBeddingV = 0.0f;
    bool inBed = false;
    float distanceSinceClue = 0.0f;
    float nextClueDistance = 0.0f;
    float timeSinceClue = 0.0f;
    float lastUpdateTime = 0.0f;
    bool killReported = false;
    // The watching spawn heard of the kill (once a life, once the animal is dead).
    bool killEventSent = false;
    bool trophyReported = false;
    bool trophyMeasured = false;
    STrophyMeasures trophy;
    float trophyScore = 0.0f;
    // The attract area the animal heads for, on the 0..1 world grid.
    bool attractAreaActive = false;
    float attractU = 0.0f;
    float attractV = 0.0f;
    // Keeps the nervous animation off.
    bool suppressNervousAnimation = false;
    // The way away from the nearest predator, (a, 0, -b), and how little it
    // matters: 1 or more when no predator does.
    float predatorEscapeA = 0.0f;
    float predatorEscapeB = 0.0f;
    float predatorValue = 1.0f;
    // The spawned step's interest answer, for the body.
    SInterestRecord interest;
    int32_t interestMode = 0;
    bool textureLookedUp = false;
    bool spawned = false;
    bool spawnTransitionPending = false;
    float timeSinceSpawn = 0.0f;
    std::shared_ptr<IPopulationCharacter> character;
    SAbstractAnimalState stateRecord;
    // The planner's running action last seen (empty: none), so that a change
    // is told once.
    std::string runningAction;
    // What holds the record weakly (an arrow stuck in the animal) sees it
    // go when the population is rebuilt. A copy is a record of its own.
    struct SLifeToken
    {
        SLifeToken() = default;
        SLifeToken(const SLifeToken&) {}
        SLifeToken& operator=(const SLifeToken&) { return *this; }
        std::shared_ptr<CPopulationAnimal*> self = std::make_shared<CPopulationAnimal*>(nullptr);
    };
    std::weak_ptr<CPopulationAnimal*> GetWeakRecord()
    {
        *life.self = this;
        return life.self;
    }
    SLifeToken life;
    float health = 0.0f;
    float maximumHealthOverride = 0.0f;
    float weight = 0.0f;
    int32_t sizePercent = 100;
    float woundFactor = 1.0f;
    // How keenly the animal senses; its features set it.
    float senseScale = 1.0f;
    // Feature 1 and feature 2 as (group, slot); -1: none.
    std::array<int32_t, 2> featureModelsFirst{-1, -1};
    std::array<int32_t, 2> featureModelsSecond{-1, -1};
    std::vector<SAnimalFeatureEntry> features;
    SClueIndicator* indicator = nullptr;
    float indicatorOpacity = 0.0f;
    // The animal's playing sounds; a new one stops the one before.
    NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance> callSounds{2};
    bool callSoundPlaying = false;
    // Set by the body as it leaves its call state, possibly in a character
    // phase on a worker; the manager ends the call on its next update.
    std::atomic<bool> callReleased{false};
    std::vector<SAnimalHitRecord> hits;
    int32_t typeQuilmId = 0;
    int32_t populationIndex = 0;
    int32_t serialNumber = 0;
    int32_t textureQuilmId = 0;
    bool fading = false;
    float fadeOutTimer = 1.2f;
    float fadeValue = 1.0f;
    // Call numbers of the interest records the animal has visited.
    std::vector<int32_t> visitedInterests;
    // Negative: the complement of the group's texture id; 0: the type's choice.
    int32_t textureChoice = 0;
    // What the enabling scenario object passed on.
    int32_t enableValue = 0;
    int32_t corpseIndex = -1;
    int32_t feedingSlotIndex = -1;
    std::weak_ptr<NScenario::CScnAnimalSpawn> watchingScenarioObject;
    // Links the animal to the spawn watching it (an empty link unlinks it);
    // the body's hits then reach the spawn's hit event.
    void SetScenarioLink(const std::weak_ptr<NScenario::CScnAnimalSpawn>& link);
    // The spline the animal was given to follow, if any.
    std::weak_ptr<NScenario::CScnAnimalSpline> followedSpline;
    int32_t activityCode = 0;
    // Set by the character system: the animal's AI keeps still.
    bool suppressed = false;
    // How wary the population makes the animal: its threat senses scale by
    // at least this.
    float warinessFactor = 1.0f;
    // Close to the player an animal that may turn aggressive becomes so, and
    // stays aggressive.
    bool mayTurnAggressive = false;
    bool aggressive = false;

    // --- Wounds, hits and death, as the animal body reports them ---
    struct SWoundEntry
    {
        SAnimalWound wound;
        // How often the wound's damage counts.
        float factor = 1.0f;
    };
    // Nothing while the population health is not above 0; else the wound
    // goes to the manager's damage over time, with a blood clue.
    void AddWound(const SAnimalWound& wound, float factor);
    // The wounds that end will take the type's critical health.
    bool IsWoundFatal() const;
    float GetWoundDamage() const;
    // A blood clue of the type's kinds, when the animal moved 10 m since the last.
    void DropWoundClue();
    // Health 0, then the population's death handling.
    void SetDead();
    std::vector<SWoundEntry> wounds;
    // The hit event of the object the entry is linked to; empty without one.
    std::function<void()> linkHitEvent;
    // Its key in the manager's damage-over-time table; 0 until it has one.
    int32_t damageOverTimeKey = 0;

private:
    std::vector<SBodyPartDamage> m_bodyParts;
    std::map<uint32_t, int32_t> m_bodyPartNames;
};
