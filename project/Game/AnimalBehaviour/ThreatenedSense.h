#pragma once
#include "AI/Sense.h"
#include "AI/WorldStateKey.h"
#include "Base/Vector.h"

#include <cstdint>

class CAnimalCharacter;
class CAnimalType;
class IThreatWorld;
struct SThreatPlayer;
namespace NVumAI
{
class CBlackboard;
}

// The tuning of the threatened sense; distances in metres, angles in
// degrees, rates per second.
struct SThreatTuning
{
    float attentiveEnterThreatLevel = 0.2f;
    float attentiveLeaveThreatLevel = 0.05f;
    float defensiveEnterThreatLevel = 0.8f;
    float defensiveLeaveThreatLevel = 0.3f;
    float visionThreatIncr = 0.5f;
    float visionFOV = 160.0f;
    // Zero distance, full distance, probability: standing, crouching,
    // prone, tower, tree stand, ground blind.
    struct SVisionRow
    {
        float zeroDist;
        float maxDist;
        float prob;
    };
    SVisionRow visionStanding{30.0f, 10.0f, 1.0f};
    SVisionRow visionCrouching{20.0f, 7.0f, 0.7f};
    SVisionRow visionProne{10.0f, 5.0f, 0.5f};
    SVisionRow visionTower{10.0f, 5.0f, 0.5f};
    SVisionRow visionTreeStand{10.0f, 5.0f, 0.5f};
    SVisionRow visionGroundBlind{10.0f, 5.0f, 0.5f};
    float visionColorModifier = 1.0f;
    float visionMovementModifier = 0.1f;
    float hearingThreatIncr = 0.5f;
    float failedCallHearingThreatIncr = 0.22f;
    float hearingFalloffPerMeter = 0.05f;
    float hearingMovementBaseProb = 0.4f;
    float smellThreatIncr = 0.5f;
    float smellFOV = 180.0f;
    float smellFOVBaseProb = 0.1f;
    float smellZeroDist = 30.0f;
    float smellMaxDist = 10.0f;
    float smellDistBaseProb = 1.0f;
    float hearingFireThreatIncr = 1.0f;
    float hitByBulletThreatIncr = 1.0f;
    float threatMultipleIncrease = 0.0f;
    float threatMultipleDecrease = 0.0f;
    float smellThreatMultiplierRain = 0.65f;
    float visionThreatMultiplierRain = 0.75f;
    float hearingThreatMultiplierRain = 0.85f;
    float smellThreatMultiplierSleep = 0.5f;
    float hearingThreatMultiplierSleep = 0.75f;
    float threatMultiplierNervous = 1.2f;
    float proximityThreatDistance = 3.0f;
    float proximityThreatIncrease = 0.15f;
    float nervousDuration = 720.0f;
    float agressiveDistance = 0.0f;
    float spookDistance = 0.0f;
    float minDefensiveTime = 0.0f;
    float aggressiveHealthThreshold = 1.0f;

    // False, with a diagnostic per fault, when the thresholds or distances
    // cannot work together.
    bool Check() const;
};

// The probabilities of the cues; each is compared with one uniform draw.
namespace NThreatCues
{
// Wind not normalised; a still wind counts as blowing across.
float SmellProbability(const SThreatTuning& tuning, const CVector3f& animal, const CVector3f& player,
                       const CVector3f& wind, float distance);
float HearingProbability(const SThreatTuning& tuning, float speed, float distance);
float FailedCallProbability(float level, float distance);
float FlushProbability(float minDistance, float maxDistance, bool trigger, float distance);
// Full up to the full distance, none past the zero distance, linear between.
float DistanceProbability(float zeroDist, float maxDist, float prob, float distance);
} // namespace NThreatCues

// Turns what an animal perceives of the player into its threat level, its
// threat state and the world-state keys its goals plan over.
class CThreatenedSense final : public NVumAI::CAISense
{
    RTTI_CLASS_IDENTITY("CThreatenedSense", NVumAI::CAISense)

public:
    static constexpr float kGunshotIdle = -65000.0f;
    static constexpr float kGunshotDelay = 0.5f;
    static constexpr float kBlackboardLifetime = 30.0f;

    // world: what the sense reads of the player and the weather; the game's
    // by default.
    CThreatenedSense();
    explicit CThreatenedSense(const IThreatWorld& world);

    void LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory) override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void Evaluate(float dt, NVumAI::CAgent& agent) override;

    void SetThreatWorld(const IThreatWorld& world) { m_world = &world; }
    const SThreatTuning& GetTuning() const { return m_tuning; }
    SThreatTuning& EditTuning() { return m_tuning; }
    float GetBaseWariness() const { return m_baseWariness; }
    float GetWariness() const { return m_wariness; }
    float GetHoldTimer() const { return m_holdTimer; }
    float GetNervousTimeLeft() const { return m_nervousTimeLeft; }
    float GetGunshotDelay() const { return m_gunshotDelay; }
    bool IsAwake() const { return m_awake; }

    // Moves the state by the level with hysteresis, at most two steps each
    // way; true when it changed.
    bool UpdateThreatState(NVumAI::CAgent& agent, CAnimalCharacter& body);
    bool TestAggression(NVumAI::CAgent& agent, CAnimalCharacter& body);
    void UpdateModifiers(float dt, NVumAI::CAgent& agent);
    static void UpdatePredatorClose(NVumAI::CAgent& agent);

private:
    void ComputeSenseMultipliers(const CAnimalCharacter& body, const SThreatPlayer& player, float& smell,
                                 float& vision, float& hearing) const;
    bool SeesPlayer(const CAnimalCharacter& body, const SThreatPlayer& player, float draw) const;
    bool IsInFieldOfView(const CAnimalCharacter& body, float halfAngle, const CVector3f& point) const;
    // The factor of a shot that is heard now; 0 for none.
    float HearsGunshot(const SThreatPlayer* player, float dt);
    bool WasHitByBullet(NVumAI::CAgent& agent) const;

    const IThreatWorld* m_world;
    float m_baseWariness = 0.0f;
    float m_wariness = 1.0f;
    float m_holdTimer = 0.0f;
    SThreatTuning m_tuning;
    bool m_gunshotLatch = false;
    float m_gunshotDelay = kGunshotIdle;
    float m_smellRainFactor = 1.0f;
    float m_visionRainFactor = 1.0f;
    float m_hearingRainFactor = 1.0f;
    float m_smellSleepFactor = 1.0f;
    bool m_awake = true;
    float m_hearingSleepFactor = 1.0f;
    float m_nervousTimeLeft = 0.0f;
};

// Registers "ThreatLevel" to "Strolling" and "DoAggression" as coded keys;
// makes one sense per agent that lists "CThreatenedSense".
class CThreatenedSensePrototype final : public NVumAI::CSpecificSensePrototype<CThreatenedSense>
{
    RTTI_CLASS_IDENTITY("CThreatenedSensePrototype", NVumAI::CAISensePrototype)

public:
    explicit CThreatenedSensePrototype(NVumAI::CAIFactory& factory);
};

void RegisterThreatenedSensePrototype(NVumAI::CAIFactory& factory);

// The threat keys of an agent's world state. Setters clear all 32 bits and
// store the key's data type.
namespace NThreatKeys
{
float GetThreatLevel(const NVumAI::TWorldStateVector& states);
void SetThreatLevel(NVumAI::TWorldStateVector& states, float level);
int32_t GetThreatState(const NVumAI::TWorldStateVector& states);
void SetThreatState(NVumAI::TWorldStateVector& states, int32_t state);
void SetAttentive(NVumAI::TWorldStateVector& states, bool on);
bool IsAlerted(const NVumAI::TWorldStateVector& states);
void SetAlerted(NVumAI::TWorldStateVector& states, bool on);
bool IsDefensive(const NVumAI::TWorldStateVector& states);
void SetDefensive(NVumAI::TWorldStateVector& states, bool on);
bool IsAngry(const NVumAI::TWorldStateVector& states);
void SetAngry(NVumAI::TWorldStateVector& states, bool on);
// False for an entry that holds no bool.
bool IsDoAggression(const NVumAI::TWorldStateVector& states);
void SetDoAggression(NVumAI::TWorldStateVector& states, bool on);
// False for an entry that holds no bool.
bool IsNervous(const NVumAI::TWorldStateVector& states);
void SetNervous(NVumAI::TWorldStateVector& states, bool on);
void SetThreatLevelLastBulletHit(NVumAI::TWorldStateVector& states, int32_t milliseconds);
} // namespace NThreatKeys
