/*
 * Turns what an animal can smell, hear and see of the player into one threat level from 0 to 1,
 * and that level into a calm, attentive or defensive state. Evaluate takes the level from the
 * agent's world state, adds the cues, lets it fall off and writes it back; UpdateThreatState then
 * derives the state and its flags. The blackboard carries the point of interest and the replanning
 * request. Rain, sleep and wariness factors are computed at the end of one evaluation and applied
 * in the next. One table drives loading and saving of the tuning.
 */
#include "Game/AnimalBehaviour/ThreatenedSense.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kThreatPi = std::numbers::pi_v<float>;
constexpr float kThreatDegreesToRadians = kThreatPi / 180.0f;
constexpr float kPointOfInterestHeight = 1.5f;
constexpr float kFailedCallFullDistance = 50.0f;
constexpr float kFailedCallFalloffDistance = 300.0f;
constexpr uint32_t kBulletWindowMs = 200;
constexpr float kPredatorWeightFraction = 0.2f;
// Two steps are enough to cross all three states in one call, in either direction.
constexpr int kMaxStateSteps = 2;

// Blackboard keys, built on first use.
#define THREAT_BLACKBOARD_KEY(function, text)                                                                \
    const NVumAI::TFactoryKey& function()                                                                    \
    {                                                                                                        \
        static const NVumAI::TFactoryKey key(text);                                                          \
        return key;                                                                                          \
    }
THREAT_BLACKBOARD_KEY(HearCallKey, "AnimalHearCall")
THREAT_BLACKBOARD_KEY(HearFlushKey, "AnimalHearFlush")
THREAT_BLACKBOARD_KEY(ThreatPointOfInterestKey, "AnimalPointOfInterest")
THREAT_BLACKBOARD_KEY(ThreatTypeKey, "AnimalThreatType")
THREAT_BLACKBOARD_KEY(CertaintyKey, "AnimalThreatCertaintyLevel")
THREAT_BLACKBOARD_KEY(ScaleOfAttentiveKey, "AnimalScaleOfAttentive")
THREAT_BLACKBOARD_KEY(ReplanKey, "Replanning_Requested")
#undef THREAT_BLACKBOARD_KEY

const NVumAI::CWorldStateKey::TKeyId& StrollingKey()
{
    static const NVumAI::CWorldStateKey::TKeyId key("Strolling");
    return key;
}

const NVumAI::CWorldStateKey::TKeyId& PredatorCloseKey()
{
    static const NVumAI::CWorldStateKey::TKeyId key("PredatorClose");
    return key;
}


// --- The tuning table ---------------------------------------------------------

struct SThreatKey
{
    // The name read on load. It differs from the saved name in one row, SmellZeroMax, which is
    // saved as SmellMaxDist.
    const char* loadName;
    const char* saveName;
    // Set for a plain float member. When it is null, row and rowField together lead to one column
    // of a vision row instead.
    float SThreatTuning::*field;
    float SThreatTuning::SVisionRow::*rowField;
    SThreatTuning::SVisionRow SThreatTuning::*row;
    // The number written on save in place of the loaded one, unless exposesCurrent is set.
    float exposed;
    // The exposed value is the sense's current one.
    bool exposesCurrent;
};

constexpr SThreatKey ThreatFloat(const char* name, float SThreatTuning::*field, float exposed)
{
    return {name, name, field, nullptr, nullptr, exposed, false};
}
constexpr SThreatKey ThreatRow(const char* name, SThreatTuning::SVisionRow SThreatTuning::*row,
                               float SThreatTuning::SVisionRow::*rowField, float exposed)
{
    return {name, name, nullptr, rowField, row, exposed, false};
}

using SThreatRow = SThreatTuning::SVisionRow;
using SThreatT = SThreatTuning;

// In the order of loading.
constexpr SThreatKey kThreatKeys[] = {
    ThreatFloat("AttentiveEnterThreatLevel", &SThreatT::attentiveEnterThreatLevel, 0.2f),
    ThreatFloat("AttentiveLeaveThreatLevel", &SThreatT::attentiveLeaveThreatLevel, 0.05f),
    ThreatFloat("DefensiveEnterThreatLevel", &SThreatT::defensiveEnterThreatLevel, 0.8f),
    ThreatFloat("DefensiveLeaveThreatLevel", &SThreatT::defensiveLeaveThreatLevel, 0.3f),
    ThreatFloat("VisionThreatIncr", &SThreatT::visionThreatIncr, 0.5f),
    ThreatFloat("VisionFOV", &SThreatT::visionFOV, 160.0f),
    ThreatRow("VisionStandingZeroDist", &SThreatT::visionStanding, &SThreatRow::zeroDist, 30.0f),
    ThreatRow("VisionStandingMaxDist", &SThreatT::visionStanding, &SThreatRow::maxDist, 10.0f),
    ThreatRow("VisionStandingProb", &SThreatT::visionStanding, &SThreatRow::prob, 1.0f),
    ThreatRow("VisionCrouchingZeroDist", &SThreatT::visionCrouching, &SThreatRow::zeroDist, 20.0f),
    ThreatRow("VisionCrouchingMaxDist", &SThreatT::visionCrouching, &SThreatRow::maxDist, 7.0f),
    ThreatRow("VisionCrouchingProb", &SThreatT::visionCrouching, &SThreatRow::prob, 0.7f),
    ThreatRow("VisionProneZeroDist", &SThreatT::visionProne, &SThreatRow::zeroDist, 20.0f),
    ThreatRow("VisionProneMaxDist", &SThreatT::visionProne, &SThreatRow::maxDist, 5.0f),
    ThreatRow("VisionProneProb", &SThreatT::visionProne, &SThreatRow::prob, 0.5f),
    ThreatRow("VisionTowerZeroDist", &SThreatT::visionTower, &SThreatRow::zeroDist, 20.0f),
    ThreatRow("VisionTowerMaxDist", &SThreatT::visionTower, &SThreatRow::maxDist, 5.0f),
    ThreatRow("VisionTowerProb", &SThreatT::visionTower, &SThreatRow::prob, 0.5f),
    ThreatRow("VisionTreeStandZeroDist", &SThreatT::visionTreeStand, &SThreatRow::zeroDist, 20.0f),
    ThreatRow("VisionTreeStandMaxDist", &SThreatT::visionTreeStand, &SThreatRow::maxDist, 5.0f),
    ThreatRow("VisionTreeStandProb", &SThreatT::visionTreeStand, &SThreatRow::prob, 0.5f),
    ThreatRow("VisionGroundBlindZeroDist", &SThreatT::visionGroundBlind, &SThreatRow::zeroDist, 20.0f),
    ThreatRow("VisionGroundBlindMaxDist", &SThreatT::visionGroundBlind, &SThreatRow::maxDist, 5.0f),
    ThreatRow("VisionGroundBlindProb", &SThreatT::visionGroundBlind, &SThreatRow::prob, 0.5f),
    ThreatFloat("VisionColorModifier", &SThreatT::visionColorModifier, 1.0f),
    ThreatFloat("VisionMovementModifier", &SThreatT::visionMovementModifier, 0.1f),
    ThreatFloat("HearingThreatIncr", &SThreatT::hearingThreatIncr, 0.5f),
    ThreatFloat("FailedCallHearingThreatIncr", &SThreatT::failedCallHearingThreatIncr, 0.22f),
    ThreatFloat("HearingFalloffPerMeter", &SThreatT::hearingFalloffPerMeter, 0.05f),
    ThreatFloat("HearingMovementBaseProb", &SThreatT::hearingMovementBaseProb, 0.5f),
    ThreatFloat("SmellThreatIncr", &SThreatT::smellThreatIncr, 0.5f),
    ThreatFloat("SmellFOV", &SThreatT::smellFOV, 180.0f),
    ThreatFloat("SmellFOVBaseProb", &SThreatT::smellFOVBaseProb, 0.1f),
    ThreatFloat("SmellZeroDist", &SThreatT::smellZeroDist, 30.0f),
    {"SmellZeroMax", "SmellMaxDist", &SThreatT::smellMaxDist, nullptr, nullptr, 10.0f, false},
    ThreatFloat("SmellDistBaseProb", &SThreatT::smellDistBaseProb, 1.0f),
    ThreatFloat("HearingFireThreatIncr", &SThreatT::hearingFireThreatIncr, 1.0f),
    ThreatFloat("HitByBulletThreatIncr", &SThreatT::hitByBulletThreatIncr, 1.0f),
    ThreatFloat("ThreatMultipleIncrease", &SThreatT::threatMultipleIncrease, 0.0f),
    ThreatFloat("ThreatMultipleDecrease", &SThreatT::threatMultipleDecrease, 0.0f),
    ThreatFloat("SmellThreatMultiplierRain", &SThreatT::smellThreatMultiplierRain, 0.65f),
    ThreatFloat("VisionThreatMultiplierRain", &SThreatT::visionThreatMultiplierRain, 0.75f),
    ThreatFloat("HearingThreatMultiplierRain", &SThreatT::hearingThreatMultiplierRain, 0.85f),
    {"SmellThreatMultiplierSleep", "SmellThreatMultiplierSleep", &SThreatT::smellThreatMultiplierSleep,
     nullptr, nullptr, 0.0f, true},
    {"HearingThreatMultiplierSleep", "HearingThreatMultiplierSleep", &SThreatT::hearingThreatMultiplierSleep,
     nullptr, nullptr, 0.0f, true},
    ThreatFloat("ThreatMultiplierNervous", &SThreatT::threatMultiplierNervous, 1.2f),
    ThreatFloat("ProximityThreatDistance", &SThreatT::proximityThreatDistance, 3.0f),
    ThreatFloat("ProximityThreatIncrease", &SThreatT::proximityThreatIncrease, 0.15f),
    ThreatFloat("NervousDuration", &SThreatT::nervousDuration, 180.0f),
    ThreatFloat("AgressiveDistance", &SThreatT::agressiveDistance, 0.0f),
    ThreatFloat("SpookDistance", &SThreatT::spookDistance, 0.0f),
    ThreatFloat("MinDefensiveTime", &SThreatT::minDefensiveTime, 0.0f),
    ThreatFloat("AggressiveHealthThreshold", &SThreatT::aggressiveHealthThreshold, 1.0f),
};
constexpr int kThreatKeyCount = int(sizeof(kThreatKeys) / sizeof(kThreatKeys[0]));

// Compares the text, not the pointers. SaveExposedProperties uses the result as an index without
// testing for -1, so the four names it asks for must stay in the table.
int ThreatKeyIndex(const char* loadName)
{
    for (int i = 0; i < kThreatKeyCount; ++i)
        if (std::string_view(kThreatKeys[i].loadName) == loadName)
            return i;
    return -1;
}

// Resolves a table row to the float it stands for, directly or through a vision row. It returns a
// reference so that loading can write through it and saving can read through it.
float& ThreatField(SThreatTuning& tuning, const SThreatKey& key)
{
    return key.field ? tuning.*key.field : (tuning.*key.row).*key.rowField;
}

// --- Small readers --------------------------------------------------------------

const NVumAI::CWorldStateKey& ThreatEntry(const NVumAI::TWorldStateVector& states,
                                          const NVumAI::CWorldStateKey::TKeyId& key)
{
    return NVumAI::GetWorldStateEntry(states, int32_t(key.GetId()));
}

// Stamps the key and type on every write and clears the old value, so an entry that held another
// type does not keep stale bits. The caller must set the real value on the returned entry straight
// away.
NVumAI::CWorldStateKey& ThreatEntryForWrite(NVumAI::TWorldStateVector& states,
                                            const NVumAI::CWorldStateKey::TKeyId& key, int32_t dataType)
{
    NVumAI::CWorldStateKey& entry = NVumAI::GetWorldStateEntryForWrite(states, int32_t(key.GetId()));
    entry.key = key;
    entry.value = 0;
    entry.dataType = dataType;
    return entry;
}

void WriteThreatBool(NVumAI::TWorldStateVector& states, const NVumAI::CWorldStateKey::TKeyId& key, bool on)
{
    ThreatEntryForWrite(states, key, NVumAI::CWorldStateKey::kBool).SetBool(on);
}

// An entry of another type reads as false instead of having its bits taken for a bool.
bool ReadThreatBool(const NVumAI::TWorldStateVector& states, const NVumAI::CWorldStateKey::TKeyId& key)
{
    const NVumAI::CWorldStateKey& entry = ThreatEntry(states, key);
    return entry.dataType == NVumAI::CWorldStateKey::kBool && entry.GetBool();
}

// Evaluate passes type 0 for sight, 1 for sounds and 2 for proximity, and smell writes type 2 by
// itself. Certainty is 1 for a vague cue and 2 for a flush, proximity or sight. Later cues in the
// same evaluation overwrite earlier ones, so the order of the tests there decides which one
// remains.
void SetPointOfInterest(NVumAI::CBlackboard& blackboard, const CVector3f& player, int type, int certainty)
{
    blackboard.SetVector(ThreatPointOfInterestKey(), player + CVector3f(0.0f, kPointOfInterestHeight, 0.0f),
                         CThreatenedSense::kBlackboardLifetime);
    blackboard.SetValue(ThreatTypeKey(), type, CThreatenedSense::kBlackboardLifetime);
    blackboard.SetValue(CertaintyKey(), certainty, CThreatenedSense::kBlackboardLifetime);
}

// Writes the same true each time, so several requests within one evaluation amount to one.
void RequestReplanning(NVumAI::CBlackboard& blackboard)
{
    blackboard.SetValue(ReplanKey(), true, CThreatenedSense::kBlackboardLifetime);
}
} // namespace

// --- Tuning -----------------------------------------------------------------------

bool SThreatTuning::Check() const
{
    bool ok = true;
    // Prints each fault and carries on, so one load lists them all. The conditions are negated
    // comparisons, which makes a NaN count as a fault as well. Nothing is corrected here.
    auto fault = [&ok](bool bad, const char* text) {
        if (!bad)
            return;
        DebugPrintf("CThreatenedSense: %s\n", text);
        ok = false;
    };
    // The gaps between enter and leave levels give the state its hysteresis: with 0.2 to enter and
    // 0.05 to leave, an attentive animal at 0.1 stays attentive while a calm one at 0.1 stays
    // calm.
    fault(!(attentiveLeaveThreatLevel < attentiveEnterThreatLevel),
          "AttentiveLeaveThreatLevel must lie below AttentiveEnterThreatLevel");
    fault(!(attentiveEnterThreatLevel < defensiveEnterThreatLevel),
          "AttentiveEnterThreatLevel must lie below DefensiveEnterThreatLevel");
    fault(!(defensiveLeaveThreatLevel < defensiveEnterThreatLevel),
          "DefensiveLeaveThreatLevel must lie below DefensiveEnterThreatLevel");
    // Equal distances are reported too, because the falloff between them would have no length.
    for (const SVisionRow* row : {&visionStanding, &visionCrouching, &visionProne, &visionTower,
                                  &visionTreeStand, &visionGroundBlind})
        fault(!(row->zeroDist > row->maxDist), "a vision zero distance must lie beyond its full distance");
    fault(!(smellZeroDist > smellMaxDist), "SmellZeroDist must lie beyond SmellZeroMax");
    fault(!(visionFOV > 0.0f) || !(smellFOV > 0.0f), "the fields of view must be above 0");
    return ok;
}

// --- Cues ---------------------------------------------------------------------------

namespace NThreatCues
{
// Gives the full probability nearer than maxDist and a straight fall to 0 at zeroDist. With 30, 10
// and 1.0, a distance of 20 gives 1 - 10 / 20 = 0.5. Despite its name, maxDist is the near edge of
// the falloff, not the far one.
float DistanceProbability(float zeroDist, float maxDist, float prob, float distance)
{
    if (distance < maxDist)
        return prob;
    // The second test also keeps the division below from meeting a zero or negative span.
    if (distance > zeroDist || zeroDist <= maxDist)
        return 0.0f;
    return prob * (1.0f - (distance - maxDist) / (zeroDist - maxDist));
}

// Multiplies a wind cone by a distance falloff. The wind counts by its direction only, since it is
// normalised; its strength matters just for telling moving air from still air.
float SmellProbability(const SThreatTuning& tuning, const CVector3f& animal, const CVector3f& player,
                       const CVector3f& wind, float distance)
{
    // Still air blows across: the cone's middle angle.
    float angle = 0.5f * kThreatPi;
    CVector3f toAnimal = animal - player;
    if (wind.LengthSquared() > 0.0f && toAnimal.LengthSquared() > 0.0f)
    {
        CVector3f w = wind;
        w.Normalize();
        toAnimal.Normalize();
        // Maps the cosine linearly to 0 through pi instead of taking the arc cosine. A wind vector
        // pointing from the player to the animal gives 0, a crosswind pi / 2 and the opposite
        // direction pi; a cosine of 0.5 gives pi / 4, not the true 60 degrees.
        angle = kThreatPi * (1.0f - CVector3f::Dot(toAnimal, w)) * 0.5f;
    }
    const float half = 0.5f * tuning.smellFOV * kThreatDegreesToRadians;
    // Falls from 1 on the cone's axis to the base probability at its edge, and keeps that base
    // outside. With a 180 degree cone and a base of 0.1, an angle of 45 degrees gives 1 - 0.9 *
    // 0.5 = 0.55.
    float cone = tuning.smellFOVBaseProb;
    if (half > 0.0f && angle / half < 1.0f)
        cone = 1.0f + (tuning.smellFOVBaseProb - 1.0f) * (angle / half);
    // Close up the factor is 1 whatever smellDistBaseProb says; that value only scales the falloff
    // beyond smellMaxDist.
    const float near = distance < tuning.smellMaxDist
                           ? 1.0f
                           : DistanceProbability(tuning.smellZeroDist, tuning.smellMaxDist,
                                                 tuning.smellDistBaseProb, distance);
    return std::clamp(cone * near, 0.0f, 1.0f);
}

// Speed raises the chance and distance lowers it: with 0.5 and 0.05, a speed of 2 at 10 m gives
// 1.0 - 0.5 = 0.5. A player who stands still goes unheard at any distance, as the clamp stops the
// result at 0.
float HearingProbability(const SThreatTuning& tuning, float speed, float distance)
{
    return std::clamp(tuning.hearingMovementBaseProb * speed - tuning.hearingFalloffPerMeter * distance, 0.0f,
                      1.0f);
}

// Full level up to 50 m, then a straight fall: at 200 m the reach is 1 - 150 / 300 = 0.5, and it
// is 0 at 350 m. Farther out the result turns negative, which the caller's comparison with a
// random draw treats like 0.
float FailedCallProbability(float level, float distance)
{
    const float reach =
        1.0f - std::max(0.0f, distance - kFailedCallFullDistance) / kFailedCallFalloffDistance;
    return level * reach;
}

// maxDistance is the length of the falloff after minDistance, not its end. With 10 and 40 the
// result is 0.5 at 30 m and 0 at 50 m, and negative beyond that.
float FlushProbability(float minDistance, float maxDistance, bool trigger, float distance)
{
    if (!trigger)
        return 0.0f;
    // Without a falloff length the flush is a plain in-or-out test at minDistance, which also
    // avoids dividing by 0.
    if (maxDistance <= 0.0f)
        return distance <= minDistance ? 1.0f : 0.0f;
    return 1.0f - std::max(0.0f, distance - minDistance) / maxDistance;
}
} // namespace NThreatCues

// --- The sense ------------------------------------------------------------------------

CThreatenedSense::CThreatenedSense() : CThreatenedSense(GetGameThreatWorld()) {}

// Keeps the address of the world, so the world must outlive the sense.
CThreatenedSense::CThreatenedSense(const IThreatWorld& world) : NVumAI::CAISense(90, 0.0f), m_world(&world) {}

// Fills the tuning by walking the table, so a new tunable needs a member and a table row but no
// code here. Check comes last because it compares values that are loaded separately.
void CThreatenedSense::LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory)
{
    NVumAI::CAISense::LoadProperties(properties, factory);
    for (const SThreatKey& key : kThreatKeys)
        properties.GetFloat(CPropertyContainer::MakeKey(key.loadName), ThreatField(m_tuning, key));
    m_tuning.Check();
}

// Writes every table row once, mostly with the fixed exposed number and not with what was loaded;
// only the two sleep factors are saved with this sense's own values.
void CThreatenedSense::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    NVumAI::CAISense::SaveExposedProperties(properties);
    // A copy, because ThreatField hands out a writable reference and this method is const.
    SThreatTuning current = m_tuning;
    auto save = [&properties, &current](const SThreatKey& key) {
        const float value = key.exposesCurrent ? ThreatField(current, key) : key.exposed;
        properties.SetFloat(CPropertyContainerIdString::MakeKey(key.saveName), value);
    };
    // The table's order, but the nervous length beside its factor, the hold
    // time before the distances and the sleep factors last.
    const int nervous = ThreatKeyIndex("ThreatMultiplierNervous");
    const int duration = ThreatKeyIndex("NervousDuration");
    const int aggressive = ThreatKeyIndex("AgressiveDistance");
    const int hold = ThreatKeyIndex("MinDefensiveTime");
    for (int i = 0; i < kThreatKeyCount; ++i)
    {
        const SThreatKey& key = kThreatKeys[i];
        // These rows are written at another place in the order, so the plain pass must skip them
        // or they would be saved twice.
        if (key.exposesCurrent || i == duration || i == hold)
            continue;
        if (i == aggressive)
            save(kThreatKeys[hold]);
        save(key);
        if (i == nervous)
            save(kThreatKeys[duration]);
    }
    for (const SThreatKey& key : kThreatKeys)
        if (key.exposesCurrent)
            save(key);
}

// Each sense's multiplier is a product: the animal type's scale, the group's scale, the player's
// timed modifiers and the enterable's factor. A hearing scale of 1.2, a group scale of 0.5 and an
// enterable factor of 0.5 give 0.3. Without a type or a group that part counts as 1, and a default
// player adds nothing.
void CThreatenedSense::ComputeSenseMultipliers(const CAnimalCharacter& body, const SThreatPlayer& player,
                                               float& smell, float& vision, float& hearing) const
{
    const CAnimalType* type = body.GetAnimalType();
    smell = type ? type->smellScale : 1.0f;
    vision = type ? type->visionScale : 1.0f;
    hearing = type ? type->hearingScale : 1.0f;
    const CPopulationAnimal* entry = body.GetPopulationEntry();
    if (entry && entry->group)
    {
        smell *= entry->group->smellSenseScale;
        vision *= entry->group->visionSenseScale;
        hearing *= entry->group->hearingSenseScale;
    }
    for (const SThreatPlayer::SSenseModifier& modifier : player.senseModifiers)
    {
        if (modifier.kind == 0)
            vision *= modifier.factor;
        else if (modifier.kind == 1)
            hearing *= modifier.factor;
        else if (modifier.kind == 2)
            smell *= modifier.factor;
    }
    // Sight has no factor here; SeesPlayer picks a vision row for the enterable instead.
    if (player.enterable != SThreatPlayer::kNoEnterable)
    {
        smell *= player.enterableSmellFactor;
        hearing *= player.enterableHearingFactor;
    }
}

// Tests the point against the way the head faces, so an animal that turns its head sees elsewhere
// without turning its body. The direction to the point is still taken from the body's position.
bool CThreatenedSense::IsInFieldOfView(const CAnimalCharacter& body, float halfAngle,
                                       const CVector3f& point) const
{
    const CMatrix4f head = body.GetBoneWorldMatrix(body.FindBone("Head"));
    const CAnimalType* type = body.GetAnimalType();
    CVector3f forward = head.GetRow(2);
    // The head bone's third axis points backwards unless the type says its vision direction is
    // inverted.
    if (!(type && type->invertedVisionDir))
        forward = -forward;
    // Flattened so that a lowered or raised head does not narrow the view. The direction to the
    // point keeps its height.
    forward.y = 0.0f;
    CVector3f toPoint = point - body.GetPosition();
    // Neither vector can be normalised at zero length: a head pointing straight up or down, or a
    // point at the animal's own position, counts as out of view.
    if (forward.LengthSquared() <= 0.0f || toPoint.LengthSquared() <= 0.0f)
        return false;
    forward.Normalize();
    toPoint.Normalize();
    // The same linear mapping of the cosine as for smell, so the angle is not a true one. With a
    // half angle of 80 degrees the cosine must exceed 1 - 80 / 90 = 0.11, which is about 84 real
    // degrees to each side.
    return kThreatPi * (1.0f - CVector3f::Dot(toPoint, forward)) * 0.5f < halfAngle;
}

// Goes from the cheap test to the costly one: field of view, then the ray, then the probability
// against the draw. The caller supplies the random draw, so the outcome follows from the arguments
// and the world alone.
bool CThreatenedSense::SeesPlayer(const CAnimalCharacter& body, const SThreatPlayer& player, float draw) const
{
    const float half = 0.5f * m_tuning.visionFOV * kThreatDegreesToRadians;
    if (!IsInFieldOfView(body, half, player.position))
        return false;
    const CMatrix4f& transform = body.GetWorldMatrix();
    const CAnimalType* type = body.GetAnimalType();
    const CVector3f offset = type ? type->eyeOffset : CVector3f(0.0f, 2.0f, 0.0f);
    // The eye offset is given in the body's own axes, so it turns and tilts with the animal.
    // Without a type the eye sits 2 units up the body's second axis.
    const CVector3f eye = transform.GetTranslation() + transform.GetRow(0) * offset.x +
                          transform.GetRow(1) * offset.y + transform.GetRow(2) * offset.z;
    CVector3f camera;
    // Without a camera the player's eyes are taken to be 1.5 above his position, the height also
    // used for the point of interest.
    if (!m_world->GetCameraPosition(camera))
        camera = player.position + CVector3f(0.0f, kPointOfInterestHeight, 0.0f);
    CVector3f ray = eye - camera;
    const float length = ray.Length();
    // At zero length there is no direction to cast along, and nothing can lie between the two
    // points.
    if (length > 0.0f)
    {
        ray = ray * (1.0f / length);
        if (m_world->IsRayBlocked(camera, ray, length))
            return false;
    }
    // The first match wins, so stance goes before place: a player crouching in a ground blind is
    // judged by the crouching row, and the blind's row applies only while he stands.
    const SThreatTuning::SVisionRow* row = &m_tuning.visionStanding;
    if (player.stance == SThreatPlayer::kCrouching)
        row = &m_tuning.visionCrouching;
    else if (player.stance == SThreatPlayer::kProne)
        row = &m_tuning.visionProne;
    else if (player.onTower)
        row = &m_tuning.visionTower;
    else if (player.enterable == SThreatPlayer::kTreeStand)
        row = &m_tuning.visionTreeStand;
    else if (player.enterable == SThreatPlayer::kGroundBlind)
        row = &m_tuning.visionGroundBlind;
    const float distance = NThreatCues::DistanceProbability(row->zeroDist, row->maxDist, row->prob, length);
    // Movement is added, not multiplied, so a moving player can be noticed beyond the row's zero
    // distance: a speed of 5 with a modifier of 0.1 gives 0.5 there, provided the view is clear.
    const float p = std::clamp(
        m_tuning.visionColorModifier * distance + m_tuning.visionMovementModifier * player.speed, 0.0f, 1.0f);
    return p > draw;
}

// Returns the threat value of a shot once its delay has run out, otherwise 0. It must be called
// every evaluation, with or without a player, because it counts the delay down itself.
float CThreatenedSense::HearsGunshot(const SThreatPlayer* player, float dt)
{
    const bool fired = player && player->firing;
    // The latch turns a held firing flag into one shot; the next one counts only after a call has
    // seen the flag down.
    if (fired && !m_gunshotLatch)
    {
        m_gunshotLatch = true;
        m_gunshotDelay = kGunshotDelay;
    }
    // Tested before the countdown below, so a delay that reaches 0 in this call is reported in the
    // next one. The weapon's threat value is the one at that moment, or 1 if the player is gone.
    if (m_gunshotDelay > -64233.0f && m_gunshotDelay <= 0.0f)
    {
        m_gunshotDelay = kGunshotIdle;
        return player ? player->fireThreatValue : 1.0f;
    }
    if (m_gunshotLatch && !fired)
        m_gunshotLatch = false;
    if (m_gunshotDelay > 0.0f)
        m_gunshotDelay -= dt;
    return 0.0f;
}

// Reports a recorded hit once. The time of the last counted hit lives in the agent's world state,
// not in this object.
bool CThreatenedSense::WasHitByBullet(NVumAI::CAgent& agent) const
{
    const uint32_t now = m_world->GetClockMilliseconds();
    NVumAI::TWorldStateVector& states = agent.GetWorldState();
    const uint32_t last =
        uint32_t(ThreatEntry(states, NAnimalAIKeys::WorldState_ThreatLevelLastBulletHit()).GetInt());
    uint32_t hit = 0;
    if (!m_world->GetLastHitMilliseconds(agent, hit))
        return false;
    // Unsigned differences stay right when the clock wraps. A hit at 1000 seen at 1050 counts and
    // stores 1050; at 1100 only 50 ms have passed since then, and from 1200 on the hit itself is
    // too old.
    if (now - last > kBulletWindowMs && now - hit < kBulletWindowMs)
    {
        NThreatKeys::SetThreatLevelLastBulletHit(states, int32_t(now));
        return true;
    }
    return false;
}

// Runs one step of the sense. The order matters: cues raise the threat, falloff lowers it, the
// clamped level is stored, the state is derived from the stored level, and only then are the
// modifiers for the next step computed. An agent without a body or without health leaves early,
// with its world state and blackboard untouched.
void CThreatenedSense::Evaluate(float dt, NVumAI::CAgent& agent)
{
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    // The dead sense nothing.
    if (!body || body->GetHealth() <= 0.0f)
        return;
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    NVumAI::TWorldStateVector& states = agent.GetWorldState();
    const CPopulationAnimal* entry = body->GetPopulationEntry();
    const CAnimalType* type = body->GetAnimalType();

    SThreatPlayer player;
    const bool hasPlayer = m_world->GetPlayer(player);
    float ms = 1.0f;
    float mv = 1.0f;
    float mh = 1.0f;
    ComputeSenseMultipliers(*body, player, ms, mv, mh);
    m_baseWariness = entry ? entry->warinessFactor : 1.0f;
    // Lifts the wariness at once when the animal's base is higher, while anything built up above
    // the base is kept; UpdateModifiers is what lowers it.
    m_wariness = std::max(m_wariness, m_baseWariness);

    const CVector3f A = body->GetPosition();
    const CVector3f P = player.position;
    // Smell, hearing, calls and flushes go by the horizontal distance. Proximity uses the full
    // one, so a player high above the animal is not close.
    const float d2 = HorizontalDistance(A, P);
    const float d3 = CVector3f::Distance(A, P);
    float threat = NThreatKeys::GetThreatLevel(states);
    // The state before this step's cues. The hold time and the nervous countdown below go by it,
    // not by the state that UpdateThreatState is about to set.
    const int32_t startState = NThreatKeys::GetThreatState(states);
    // Cleared first, so a 1 found after this step means that the call or flush cue fired in it.
    blackboard.SetValue(HearCallKey(), 0, kBlackboardLifetime);
    blackboard.SetValue(HearFlushKey(), 0, kBlackboardLifetime);

    if (hasPlayer)
    {
        const float w = m_wariness;
        // A zero increment switches the cue off and skips its draw. Most cues work as a chance per
        // evaluation that adds a rate times dt: 0.5 per second at wariness 1 and neutral factors
        // adds 0.1 in a step of 0.2 s.
        if (m_tuning.smellThreatIncr > 0.0f &&
            RandomUnitFloat() < NThreatCues::SmellProbability(m_tuning, A, P, m_world->GetWind(), d2))
        {
            threat += w * m_tuning.smellThreatIncr * m_smellRainFactor * m_smellSleepFactor * ms * dt;
            // A scent sets the type and certainty but leaves the point of interest alone, so it
            // does not give the player's place away.
            blackboard.SetValue(ThreatTypeKey(), 2, kBlackboardLifetime);
            blackboard.SetValue(CertaintyKey(), 1, kBlackboardLifetime);
        }
        if (m_tuning.hearingThreatIncr > 0.0f &&
            NThreatCues::HearingProbability(m_tuning, player.speed, d2) > RandomUnitFloat())
        {
            threat += w * m_tuning.hearingThreatIncr * m_hearingRainFactor * m_hearingSleepFactor * mh * dt;
            SetPointOfInterest(blackboard, P, 1, 1);
        }
        if (NThreatCues::FailedCallProbability(player.failedCallLevel, d2) > RandomUnitFloat())
        {
            threat +=
                m_tuning.failedCallHearingThreatIncr * w * m_hearingRainFactor * m_hearingSleepFactor * dt;
            SetPointOfInterest(blackboard, P, 1, 1);
            blackboard.SetValue(HearCallKey(), 1, kBlackboardLifetime);
        }
        const float flushMin = type ? type->flushMinDistance : 0.0f;
        const float flushMax = type ? type->flushMaxDistance : 0.0f;
        if (NThreatCues::FlushProbability(flushMin, flushMax, player.flushActive, d2) > RandomUnitFloat())
        {
            // A flush sets the level outright, whatever the wariness, instead of adding to it.
            threat = 1.0f;
            SetPointOfInterest(blackboard, P, 1, 2);
            blackboard.SetValue(HearFlushKey(), 1, kBlackboardLifetime);
        }
        // Needs no draw and ignores wariness, rain and sleep, so even a sleeping animal reacts to
        // a player this near. A player in a tree stand is exempt.
        if (player.enterable != SThreatPlayer::kTreeStand && d3 <= m_tuning.proximityThreatDistance)
        {
            threat += m_tuning.proximityThreatIncrease * dt;
            SetPointOfInterest(blackboard, P, 2, 2);
            blackboard.SetValue(HearCallKey(), 1, kBlackboardLifetime);
        }
        if (m_tuning.visionThreatIncr > 0.0f && SeesPlayer(*body, player, RandomUnitFloat()))
        {
            if (m_awake)
                threat += w * m_tuning.visionThreatIncr * m_visionRainFactor * mv * dt;
            SetPointOfInterest(blackboard, P, 0, 2);
        }
    }
    // Stands outside the player test so that a shot already on its way is still counted down.
    if (m_tuning.hearingFireThreatIncr > 0.0f)
    {
        const float shot = HearsGunshot(hasPlayer ? &player : nullptr, dt);
        if (shot != 0.0f)
        {
            // One shot is a single event, so it is not scaled by dt, nor by rain or sleep.
            threat += m_wariness * m_tuning.hearingFireThreatIncr * shot;
            SetPointOfInterest(blackboard, P, 1, 1);
            // A shot breaks off an attack. This comes before UpdateThreatState, whose aggression
            // test may still set both flags again in the same step.
            if (NThreatKeys::IsAngry(states))
            {
                NThreatKeys::SetDoAggression(states, false);
                NThreatKeys::SetAngry(states, false);
                RequestReplanning(blackboard);
            }
        }
    }
    if (m_tuning.hitByBulletThreatIncr > 0.0f && WasHitByBullet(agent))
        threat += m_wariness * m_tuning.hitByBulletThreatIncr;

    m_holdTimer -= dt;
    // An animal that was already defensive keeps its level until the hold time is over, so it
    // cannot calm down right after taking fright. Without a type the threat never falls off here.
    if (!(startState == 2 && m_holdTimer > 0.0f))
        threat -= (type ? type->threatFalloffPerSec : 0.0f) * dt;
    // Refilled on each defensive step, left as it is while attentive and used up only while calm.
    // The animal therefore stays nervous for the full duration counted in calm time after its last
    // fright.
    if (startState == 2)
        m_nervousTimeLeft = m_tuning.nervousDuration;
    if (startState == 0 && m_nervousTimeLeft > 0.0f)
    {
        m_nervousTimeLeft = std::max(0.0f, m_nervousTimeLeft - dt);
        if (m_nervousTimeLeft > 0.0f)
            NThreatKeys::SetNervous(states, true);
        else
        {
            NThreatKeys::SetNervous(states, false);
            RequestReplanning(blackboard);
        }
    }
    threat = std::clamp(threat, 0.0f, 1.0f);
    // Must come before UpdateThreatState, which reads the level back from the world state.
    NThreatKeys::SetThreatLevel(states, threat);
    if (UpdateThreatState(agent, *body))
        RequestReplanning(blackboard);

    // Shows how far the threat has come from the attentive to the defensive threshold: with 0.2
    // and 0.8, a threat of 0.5 gives 0.5. Equal thresholds turn it into a step from 0 to 1 instead
    // of a division by 0.
    const float span = m_tuning.defensiveEnterThreatLevel - m_tuning.attentiveEnterThreatLevel;
    const float scale = span != 0.0f ? (threat - m_tuning.attentiveEnterThreatLevel) / span
                                     : (threat >= m_tuning.attentiveEnterThreatLevel ? 1.0f : 0.0f);
    blackboard.SetFloat(ScaleOfAttentiveKey(), std::clamp(scale, 0.0f, 1.0f), kBlackboardLifetime);
    // Has to follow UpdateThreatState, because it raises or lowers the wariness by the new state.
    UpdateModifiers(dt, agent);
    UpdatePredatorClose(agent);
    WriteThreatBool(states, StrollingKey(), true);
}

// Moves the state along its thresholds, then rewrites all flags that depend on it. Returns whether
// the state moved; a switch between Defensive and Angry within state 2 does not count as a change.
bool CThreatenedSense::UpdateThreatState(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    NVumAI::TWorldStateVector& states = agent.GetWorldState();
    const float threat = NThreatKeys::GetThreatLevel(states);
    int32_t state = std::clamp(NThreatKeys::GetThreatState(states), 0, 2);
    bool changed = false;
    int down = 0;
    int up = 0;
    // Bounded, so inconsistent thresholds cannot keep the loop turning.
    while (true)
    {
        const bool hasLeave = state > 0;
        const float leave =
            state == 1 ? m_tuning.attentiveLeaveThreatLevel : m_tuning.defensiveLeaveThreatLevel;
        const bool hasEnter = state < 2;
        const float enter =
            state == 0 ? m_tuning.attentiveEnterThreatLevel : m_tuning.defensiveEnterThreatLevel;
        // Several steps may happen in one call. With the levels 0.2, 0.05, 0.8 and 0.3, a threat
        // of 0.85 takes a calm animal through attentive to defensive, and a threat of 0.04 brings
        // it all the way back. At 0.5 a defensive animal stays as it is.
        if (hasLeave && threat <= leave && down < kMaxStateSteps)
        {
            --state;
            ++down;
        }
        else if (hasEnter && threat >= enter && up < kMaxStateSteps)
        {
            ++state;
            ++up;
        }
        else
            break;
        changed = true;
    }
    if (changed)
    {
        static const char* const kStateNames[] = {"calm", "attentive", "defensive"};
        const CPopulationAnimal* entry = body.GetPopulationEntry();
        DebugPrintf("CThreatenedSense: animal %d turns %s at threat %.2f\n", entry ? entry->serialNumber : -1,
                    kStateNames[state], double(threat));
    }
    // Only on entering the state: DoAggression is raised so that the test below has one chance to
    // turn the fright into an attack, the hold time starts, and the world is told.
    if (changed && state == 2)
    {
        NThreatKeys::SetDoAggression(states, true);
        m_holdTimer = m_tuning.minDefensiveTime;
        m_world->OnAnimalDefensive(body);
    }
    // The state is checked first because TestAggression writes DoAggression; in the lower states
    // that flag must stay untouched. While the animal remains aggressive the hold time starts anew
    // each step.
    const bool aggressive = state == 2 && TestAggression(agent, body);
    if (aggressive)
        m_holdTimer = m_tuning.minDefensiveTime;
    NThreatKeys::SetThreatState(states, state);
    // At most one of Attentive, Defensive and Angry is on, and none while calm.
    NThreatKeys::SetAttentive(states, state == 1);
    NThreatKeys::SetDefensive(states, state == 2 && !aggressive);
    NThreatKeys::SetAngry(states, state == 2 && aggressive);
    // Goes by the level and not the state: with 0.2 and 0.8 the mark is 0.5, so a defensive animal
    // whose threat has sunk to 0.4 is no longer alerted.
    NThreatKeys::SetAlerted(
        states, threat > (m_tuning.attentiveEnterThreatLevel + m_tuning.defensiveEnterThreatLevel) / 2);
    return changed;
}

// Decides whether a defensive animal attacks. There are two ways: a population entry marked
// aggressive, which can renew the attack every step, or the DoAggression flag, which lasts only
// while its conditions hold.
bool CThreatenedSense::TestAggression(NVumAI::CAgent& agent, CAnimalCharacter& body)
{
    NVumAI::TWorldStateVector& states = agent.GetWorldState();
    SThreatPlayer player;
    if (!m_world->GetPlayer(player))
    {
        NThreatKeys::SetDoAggression(states, false);
        return false;
    }
    const float half = 0.5f * m_tuning.visionFOV * kThreatDegreesToRadians;
    // Strictly less, so an agressiveDistance of 0 rules out both ways to attack.
    const bool close =
        HorizontalDistance(player.position, body.GetPosition()) < m_tuning.agressiveDistance;
    CPopulationAnimal* entry = body.GetPopulationEntry();
    if (close && entry)
    {
        // Stored in the population entry and not cleared by this sense, so one close meeting marks
        // the animal beyond this fright. It still has to have the player in view to attack.
        if (entry->mayTurnAggressive)
            entry->aggressive = true;
        if (entry->aggressive && IsInFieldOfView(body, half, player.position))
        {
            NThreatKeys::SetDoAggression(states, true);
            return true;
        }
    }
    if (!NThreatKeys::IsDoAggression(states))
        return false;
    const bool raised = player.onTower || player.enterable != SThreatPlayer::kNoEnterable;
    // A player on a tower or in an enterable does not draw an attack in this way. Once a condition
    // fails the flag is dropped below, and this sense raises it again only on a new entry into the
    // defensive state or through the population entry.
    if (!raised && close && IsInFieldOfView(body, half, player.position))
        return true;
    NThreatKeys::SetDoAggression(states, false);
    return false;
}

// Prepares the wariness and the rain and sleep factors that the cues of the next evaluation
// multiply by.
void CThreatenedSense::UpdateModifiers(float dt, NVumAI::CAgent& agent)
{
    switch (NThreatKeys::GetThreatState(agent.GetWorldState()))
    {
    case 0:
        // A nervous animal is held at a fixed multiple of its base, which also replaces any
        // wariness built up before. Once that time is over the wariness sinks back, but not below
        // the base. Attention builds it up, and the defensive state leaves it alone.
        if (m_nervousTimeLeft > 0.0f)
            m_wariness = m_tuning.threatMultiplierNervous * m_baseWariness;
        else
            m_wariness = std::max(m_wariness - m_tuning.threatMultipleDecrease * dt, m_baseWariness);
        break;
    case 1:
        m_wariness += m_tuning.threatMultipleIncrease * dt;
        break;
    default:
        break;
    }
    float intensity = 0.0f;
    float zone = 0.0f;
    m_world->GetRain(intensity, zone);
    // The zone factor takes away from the rain, and at 1 cancels it. Each factor then slides from
    // 1 to its tuned value: intensity 1 and zone 0.5 give r = 0.5, and with a smell multiplier of
    // 0.65 the factor is 0.5 + 0.325 = 0.825.
    const float r = intensity * (1.0f - zone);
    m_smellRainFactor = 1.0f - r + r * m_tuning.smellThreatMultiplierRain;
    m_visionRainFactor = 1.0f - r + r * m_tuning.visionThreatMultiplierRain;
    m_hearingRainFactor = 1.0f - r + r * m_tuning.hearingThreatMultiplierRain;
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const bool asleep = body && body->IsSleeping();
    // Sight has no sleep factor; Evaluate adds no vision threat while this is false.
    m_awake = !asleep;
    m_smellSleepFactor = asleep ? m_tuning.smellThreatMultiplierSleep : 1.0f;
    m_hearingSleepFactor = asleep ? m_tuning.hearingThreatMultiplierSleep : 1.0f;
}

// Derives PredatorClose from the escape vector in the population entry: any length other than 0
// means that a predator is near.
void CThreatenedSense::UpdatePredatorClose(NVumAI::CAgent& agent)
{
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    const CPopulationAnimal* entry = body ? body->GetPopulationEntry() : nullptr;
    if (!entry)
        return;
    // Returning here leaves PredatorClose at its last value rather than clearing it.
    if (body->GetInterestMode() != 0 && entry->GetAnimalWeightFraction() > kPredatorWeightFraction)
        return;
    const float x = entry->predatorEscapeA;
    const float z = -entry->predatorEscapeB;
    NVumAI::TWorldStateVector& states = agent.GetWorldState();
    if (x * x + z * z > 0.0f)
    {
        // Replanning is requested only when the flag goes up, so a predator that stays near does
        // not force a new plan at every step. Clearing it asks for none.
        if (!ReadThreatBool(states, PredatorCloseKey()))
        {
            WriteThreatBool(states, PredatorCloseKey(), true);
            RequestReplanning(agent.GetBlackboard());
        }
    }
    else
        WriteThreatBool(states, PredatorCloseKey(), false);
}

// --- Prototype --------------------------------------------------------------------------

CThreatenedSensePrototype::CThreatenedSensePrototype(NVumAI::CAIFactory& factory)
{
    struct SKeyDefault
    {
        const char* name;
        int32_t dataType;
        // The raw value as the entry stores it: 0 stands for 0.0, 0 or false depending on the
        // type, and 1 for true.
        uint32_t bits;
    };
    const SKeyDefault keys[] = {
        {"ThreatLevel", NVumAI::CWorldStateKey::kFloat, 0u},
        {"ThreatState", NVumAI::CWorldStateKey::kInt, 0u},
        {"Attentive", NVumAI::CWorldStateKey::kBool, 0u},
        {"Alerted", NVumAI::CWorldStateKey::kBool, 0u},
        {"Defensive", NVumAI::CWorldStateKey::kBool, 0u},
        {"Nervous", NVumAI::CWorldStateKey::kBool, 0u},
        {"ThreatLevelLastBulletHit", NVumAI::CWorldStateKey::kInt, 0u},
        {"Strolling", NVumAI::CWorldStateKey::kBool, 1u},
        // Registered here so that every agent's world state holds it.
        {"DoAggression", NVumAI::CWorldStateKey::kBool, 0u},
    };
    // Gives each key its type and starting value. A key that could not be registered is passed
    // over and the rest still go in.
    for (const SKeyDefault& key : keys)
    {
        NVumAI::CWorldStateKey* registered = NVumAI::RegisterCodedWorldStateKey(factory, key.name);
        if (!registered)
            continue;
        registered->dataType = key.dataType;
        registered->value = key.bits;
    }
}

// The constructor runs before the registration call, so the world state keys are set up by the
// time the factory receives the prototype.
void RegisterThreatenedSensePrototype(NVumAI::CAIFactory& factory)
{
    NVumAI::CAISystem::RegisterFactoryObject(factory, new CThreatenedSensePrototype(factory));
}

// --- Accessors ------------------------------------------------------------------------------

namespace NThreatKeys
{
using namespace NAnimalAIKeys;

// Reads the entry as a float without checking its type, so it relies on the prototype and
// SetThreatLevel keeping it one.
float GetThreatLevel(const NVumAI::TWorldStateVector& states)
{
    return ThreatEntry(states, WorldState_ThreatLevel()).GetFloat();
}
void SetThreatLevel(NVumAI::TWorldStateVector& states, float level)
{
    ThreatEntryForWrite(states, WorldState_ThreatLevel(), NVumAI::CWorldStateKey::kFloat).SetFloat(level);
}
int32_t GetThreatState(const NVumAI::TWorldStateVector& states)
{
    return ThreatEntry(states, WorldState_ThreatState()).GetInt();
}
void SetThreatState(NVumAI::TWorldStateVector& states, int32_t state)
{
    ThreatEntryForWrite(states, WorldState_ThreatState(), NVumAI::CWorldStateKey::kInt).SetInt(state);
}
void SetAttentive(NVumAI::TWorldStateVector& states, bool on)
{
    WriteThreatBool(states, WorldState_Attentive(), on);
}
bool IsAlerted(const NVumAI::TWorldStateVector& states)
{
    return ThreatEntry(states, WorldState_Alerted()).GetBool();
}
void SetAlerted(NVumAI::TWorldStateVector& states, bool on)
{
    WriteThreatBool(states, WorldState_Alerted(), on);
}
bool IsDefensive(const NVumAI::TWorldStateVector& states)
{
    return ThreatEntry(states, WorldState_Defensive()).GetBool();
}
void SetDefensive(NVumAI::TWorldStateVector& states, bool on)
{
    WriteThreatBool(states, WorldState_Defensive(), on);
}
bool IsAngry(const NVumAI::TWorldStateVector& states)
{
    return ThreatEntry(states, WorldState_Angry()).GetBool();
}
void SetAngry(NVumAI::TWorldStateVector& states, bool on) { WriteThreatBool(states, WorldState_Angry(), on); }
// Checks the type as well, so an entry that is no bool counts as not set.
bool IsDoAggression(const NVumAI::TWorldStateVector& states)
{
    return ReadThreatBool(states, WorldState_DoAggression());
}
void SetDoAggression(NVumAI::TWorldStateVector& states, bool on)
{
    WriteThreatBool(states, WorldState_DoAggression(), on);
}
bool IsNervous(const NVumAI::TWorldStateVector& states)
{
    return ReadThreatBool(states, WorldState_Nervous());
}
void SetNervous(NVumAI::TWorldStateVector& states, bool on)
{
    WriteThreatBool(states, WorldState_Nervous(), on);
}
// The unsigned clock value is stored as a signed integer; WasHitByBullet casts it back before it
// subtracts, so large clock values survive the round trip.
void SetThreatLevelLastBulletHit(NVumAI::TWorldStateVector& states, int32_t milliseconds)
{
    ThreatEntryForWrite(states, WorldState_ThreatLevelLastBulletHit(), NVumAI::CWorldStateKey::kInt)
        .SetInt(milliseconds);
}
} // namespace NThreatKeys
