/*
 * Loads and saves the tuning of the animal actions, binds actions to an agent and registers their
 * prototypes. Each tuned action has a constant table that pairs a settings name with a field and a
 * conversion kind; one loader and one saver walk any such table, so the conversions live in one
 * place. Two macros generate the LoadProperties and SaveExposedProperties pair of every action,
 * calling the base class before the table. On binding, the base action makes sure that movement
 * parameters exist on the agent's blackboard before a derived action resets its own state.
 */
#include "Game/AnimalBehaviour/AnimalActions.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Steering.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"

#include <cmath>

namespace
{
// The two factors are rounded, so an angle that is loaded and saved again comes back to within
// about one part in a million, not bit for bit.
constexpr float kAnimalDegreesToRadians = 0.0174533f;
constexpr float kAnimalRadiansToDegrees = 57.2958f;
constexpr float kAnimalEatChanceStep = 0.25f;
// In settings units, per second; the loader turns it into 0.5 * 0.25 = 0.125 per step.
constexpr float kAnimalEatChancePerSecondAbsent = 0.5f;

// How a tuning key is read and written back.
enum class EAnimalTuning
{
    kFloat,
    kDegrees,       // degrees in the settings, radians in the field
    kSquared,       // metres in the settings, squared in the field
    kQuarterChance, // a chance per second, stored per 0.25 s step
    kInt,
    kFlag, // an integer property, non-zero is true
};

// One row of a tuning table. Exactly one of the three member pointers is set, and it must suit the
// kind: integer for kInt, flag for kFlag, real for the rest. The others stay null, and reading
// through a null member pointer is undefined, so a row with the wrong pair breaks at load or save,
// not at compile time.
template <class TTuning> struct TAnimalTuningKey
{
    const char* name;
    EAnimalTuning kind;
    float TTuning::*real = nullptr;
    int32_t TTuning::*integer = nullptr;
    bool TTuning::*flag = nullptr;
    // In settings units: the value an absent key reads as, for the kinds
    // that convert whether or not the key is present.
    float absent = 0.0f;
};

// Relies on GetFloat leaving value untouched when it finds nothing, which is why its result can be
// ignored. No parameter mentions TTuning, so callers have to name it explicitly.
template <class TTuning>
float ReadAnimalTuningOr(const CPropertyContainer& properties, const char* name, float absent)
{
    float value = absent;
    properties.GetFloat(CPropertyContainer::MakeKey(name), value);
    return value;
}

// A key of another type keeps the field.
template <class TTuning, size_t N>
void LoadAnimalTuning(const CPropertyContainer& properties, TTuning& tuning,
                      const TAnimalTuningKey<TTuning> (&keys)[N])
{
    // Absent keys are treated in two ways. Plain floats, angles, integers and flags keep what the
    // field held, so loading a partial set of properties adjusts only what it names. Squared
    // distances and step chances are written every time and fall back to the row's absent value,
    // even if an earlier load had set something else.
    for (const TAnimalTuningKey<TTuning>& key : keys)
    {
        const uint32_t hash = CPropertyContainer::MakeKey(key.name);
        switch (key.kind)
        {
        case EAnimalTuning::kFloat:
            properties.GetFloat(hash, tuning.*key.real);
            break;
        case EAnimalTuning::kDegrees:
        {
            // Read into a local first: converting the field in place would multiply an angle
            // already in radians once more whenever the key is absent.
            float degrees = 0.0f;
            if (properties.GetFloat(hash, degrees))
                tuning.*key.real = degrees * kAnimalDegreesToRadians;
            break;
        }
        case EAnimalTuning::kSquared:
        {
            // Squared whether or not present; an absent key reads as the
            // default distance, so a second load squares no square.
            const float metres = ReadAnimalTuningOr<TTuning>(properties, key.name, key.absent);
            // For example, FleeFromHideDistance at 40 gives 1600; a later load without that key
            // gives 25 * 25 = 625, not 1600.
            tuning.*key.real = metres * metres;
            break;
        }
        case EAnimalTuning::kQuarterChance:
            tuning.*key.real =
                ReadAnimalTuningOr<TTuning>(properties, key.name, key.absent) * kAnimalEatChanceStep;
            break;
        case EAnimalTuning::kInt:
            properties.GetInt(hash, tuning.*key.integer);
            break;
        case EAnimalTuning::kFlag:
        {
            // Goes through an integer because the property is one; a stored 5 sets the flag and is
            // saved again as 1.
            int32_t value = 0;
            if (properties.GetInt(hash, value))
                tuning.*key.flag = value != 0;
            break;
        }
        }
    }
}

// The inverse of LoadAnimalTuning: it undoes each conversion so that the properties hold settings
// units again. A new kind needs a case in both switches, and the two cases must cancel out. Names
// are made as PropertyIdString here, whereas loading uses the 32-bit hash, because the two
// container classes take different keys.
template <class TTuning, size_t N>
void SaveAnimalTuning(CPropertyContainerIdString& properties, const TTuning& tuning,
                      const TAnimalTuningKey<TTuning> (&keys)[N])
{
    for (const TAnimalTuningKey<TTuning>& key : keys)
    {
        const PropertyIdString name = CPropertyContainerIdString::MakeKey(key.name);
        switch (key.kind)
        {
        case EAnimalTuning::kFloat:
            properties.SetFloat(name, tuning.*key.real);
            break;
        case EAnimalTuning::kDegrees:
            properties.SetFloat(name, tuning.*key.real * kAnimalRadiansToDegrees);
            break;
        case EAnimalTuning::kSquared:
            // A field of 625 is written as 25. The root is never negative, so a distance entered
            // with a minus sign would come back without it.
            properties.SetFloat(name, std::sqrt(tuning.*key.real));
            break;
        case EAnimalTuning::kQuarterChance:
            // Dividing by the step restores the chance per second: 0.125 / 0.25 = 0.5.
            properties.SetFloat(name, tuning.*key.real / kAnimalEatChanceStep);
            break;
        case EAnimalTuning::kInt:
            properties.SetInt(name, tuning.*key.integer);
            break;
        case EAnimalTuning::kFlag:
            properties.SetInt(name, tuning.*key.flag ? 1 : 0);
            break;
        }
    }
}

template <class TTuning>
constexpr TAnimalTuningKey<TTuning> AnimalFloatKey(const char* name, float TTuning::*field)
{
    return {.name = name, .kind = EAnimalTuning::kFloat, .real = field};
}
template <class TTuning>
constexpr TAnimalTuningKey<TTuning> AnimalDegreesKey(const char* name, float TTuning::*field)
{
    return {.name = name, .kind = EAnimalTuning::kDegrees, .real = field};
}
// Takes the default distance in plain metres, not squared; the loader squares it together with any
// value read from the settings.
template <class TTuning>
constexpr TAnimalTuningKey<TTuning> AnimalSquaredKey(const char* name, float TTuning::*field, float metres)
{
    return {.name = name, .kind = EAnimalTuning::kSquared, .real = field, .absent = metres};
}
template <class TTuning>
constexpr TAnimalTuningKey<TTuning> AnimalIntKey(const char* name, int32_t TTuning::*field)
{
    return {.name = name, .kind = EAnimalTuning::kInt, .integer = field};
}

using SAnimalStrollKeys = SAnimalStrollTuning;
// Used by both the stroll and the nervous action, so a row added here becomes a setting of both.
constexpr TAnimalTuningKey<SAnimalStrollKeys> kStrollKeys[] = {
    AnimalFloatKey("IdleTime", &SAnimalStrollKeys::idleTime),
    AnimalFloatKey("StrollTime", &SAnimalStrollKeys::strollTime),
    AnimalFloatKey("RandomIdleThreshold", &SAnimalStrollKeys::randomIdleThreshold),
    AnimalFloatKey("RandomIdleThresholdWithPOI", &SAnimalStrollKeys::randomIdleThresholdWithPOI),
    AnimalDegreesKey("MaxRotationOneSide", &SAnimalStrollKeys::maxRotationOneSide),
    AnimalFloatKey("TrottProbability", &SAnimalStrollKeys::trottProbability),
};

using SAnimalEatKeys = CAction_AnimalEat::STuning;
// The chance row is written out by hand because it is the only one of its kind and has no helper
// function. Its field holds the chance for a 0.25 s step, so code using it must not treat it as a
// chance per second.
constexpr TAnimalTuningKey<SAnimalEatKeys> kEatKeys[] = {
    AnimalFloatKey("HungerDecreasePerSec", &SAnimalEatKeys::hungerDecreasePerSec),
    {.name = "RandomMoveProbabilityPerSec",
     .kind = EAnimalTuning::kQuarterChance,
     .real = &SAnimalEatKeys::randomMoveChancePerStep,
     .absent = kAnimalEatChancePerSecondAbsent},
    AnimalFloatKey("MinTimeToEat", &SAnimalEatKeys::minTimeToEat),
};

using SAnimalWatchKeys = CAction_AnimalWatchListen::STuning;
constexpr TAnimalTuningKey<SAnimalWatchKeys> kWatchListenKeys[] = {
    AnimalFloatKey("DefaultSmellProbability", &SAnimalWatchKeys::defaultSmellProbability),
    AnimalFloatKey("DefaultHearingProbability", &SAnimalWatchKeys::defaultHearingProbability),
    AnimalFloatKey("DefaultLookAtProbability", &SAnimalWatchKeys::defaultLookAtProbability),
    AnimalFloatKey("DefaultLookAroundLeftProbability", &SAnimalWatchKeys::defaultLookAroundLeftProbability),
    AnimalFloatKey("DefaultLookAroundRightProbability", &SAnimalWatchKeys::defaultLookAroundRightProbability),
    AnimalFloatKey("Smell_SmellProbability", &SAnimalWatchKeys::smellSmellProbability),
    AnimalFloatKey("UncertainHearing_HearingProbability",
                   &SAnimalWatchKeys::uncertainHearingHearingProbability),
    AnimalFloatKey("UncertainHearing_LookAroundProbability",
                   &SAnimalWatchKeys::uncertainHearingLookAroundProbability),
    AnimalFloatKey("UncertainVision_LookAroundProbability",
                   &SAnimalWatchKeys::uncertainVisionLookAroundProbability),
    AnimalFloatKey("LookAtMinTime", &SAnimalWatchKeys::lookAtMinTime),
    AnimalFloatKey("TimeToRoam", &SAnimalWatchKeys::timeToRoam),
    AnimalFloatKey("TimeToRoamRandomDiff", &SAnimalWatchKeys::timeToRoamRandomDiff),
    AnimalDegreesKey("RoamMaxRotation", &SAnimalWatchKeys::roamMaxRotation),
};

using SAnimalAvoidKeys = CAction_AnimalAvoid::STuning;
// Two of the distances are stored squared, 25 as 625 and 225 as 50625, so they are to be compared
// with squared distances. The other distances here are stored as they are read.
constexpr TAnimalTuningKey<SAnimalAvoidKeys> kAvoidKeys[] = {
    AnimalFloatKey("MinFlyTime", &SAnimalAvoidKeys::minFlyTime),
    AnimalFloatKey("MaxFlyTime", &SAnimalAvoidKeys::maxFlyTime),
    AnimalIntKey("NofCollisionsToLand", &SAnimalAvoidKeys::nofCollisionsToLand),
    AnimalFloatKey("CollisionResetTime", &SAnimalAvoidKeys::collisionResetTime),
    AnimalFloatKey("FlyBlockerCheckDistance", &SAnimalAvoidKeys::flyBlockerCheckDistance),
    AnimalFloatKey("FlyBlockerCheckVegHeightThreshold", &SAnimalAvoidKeys::flyBlockerCheckVegHeightThreshold),
    AnimalFloatKey("FlyBlockerCheckWidth", &SAnimalAvoidKeys::flyBlockerCheckWidth),
    AnimalFloatKey("HideThreshold", &SAnimalAvoidKeys::hideThreshold),
    AnimalSquaredKey("FleeFromHideDistance", &SAnimalAvoidKeys::fleeFromHideDistanceSquared, 25.0f),
    AnimalSquaredKey("FleeFromHideOnShotDistance", &SAnimalAvoidKeys::fleeFromHideOnShotDistanceSquared,
                     225.0f),
    {.name = "FleeInCurrentDirection",
     .kind = EAnimalTuning::kFlag,
     .flag = &SAnimalAvoidKeys::fleeInCurrentDirection},
    AnimalFloatKey("TrotDistance", &SAnimalAvoidKeys::trotDistance),
};

using SAnimalPredatorKeys = CAction_AnimalAvoidPredator::STuning;
constexpr TAnimalTuningKey<SAnimalPredatorKeys> kAvoidPredatorKeys[] = {
    AnimalFloatKey("StartTrottDistanceLimitPercent", &SAnimalPredatorKeys::startTrottDistanceLimitPercent),
    AnimalFloatKey("SmallAnimalWeightPercent", &SAnimalPredatorKeys::smallAnimalWeightPercent),
};

using SAnimalSleepKeys = CAction_AnimalSleep::STuning;
constexpr TAnimalTuningKey<SAnimalSleepKeys> kSleepKeys[] = {
    AnimalFloatKey("MinTimeToLayAwakeBeforeSleep", &SAnimalSleepKeys::minTimeToLayAwakeBeforeSleep),
    AnimalFloatKey("MaxTimeToLayAwakeBeforeSleep", &SAnimalSleepKeys::maxTimeToLayAwakeBeforeSleep),
    AnimalFloatKey("MinTimeToLayAwakeBeforeGetingUp", &SAnimalSleepKeys::minTimeToLayAwakeBeforeGetingUp),
    AnimalFloatKey("MaxTimeToLayAwakeBeforeGetingUp", &SAnimalSleepKeys::maxTimeToLayAwakeBeforeGetingUp),
};

using SAnimalLeaderKeys = CAction_AnimalGoToLeader::STuning;
// Plain distances, unlike the rows of the same names in kFollowSplineKeys, which are squared. Do
// not copy rows or comparisons from one to the other.
constexpr TAnimalTuningKey<SAnimalLeaderKeys> kGoToLeaderKeys[] = {
    AnimalFloatKey("StartTrottDistanceLimit", &SAnimalLeaderKeys::startTrottDistanceLimit),
    AnimalFloatKey("StopTrottDistanceLimit", &SAnimalLeaderKeys::stopTrottDistanceLimit),
};

using SAnimalSplineKeys = CAction_AnimalFollowSpline::STuning;
// The fields default to 2500 and 625 when the keys are absent, and must be compared with squared
// distances.
constexpr TAnimalTuningKey<SAnimalSplineKeys> kFollowSplineKeys[] = {
    AnimalSquaredKey("StartTrottDistanceLimit", &SAnimalSplineKeys::startTrottDistanceLimitSquared, 50.0f),
    AnimalSquaredKey("StopTrottDistanceLimit", &SAnimalSplineKeys::stopTrottDistanceLimitSquared, 25.0f),
};

using SAnimalAngryKeys = CAction_AnimalAngry::STuning;
// These settings names use small letters and underscores, and the spelling "agression" is part of
// the key: hashing a corrected spelling would no longer find the stored property.
constexpr TAnimalTuningKey<SAnimalAngryKeys> kAngryKeys[] = {
    AnimalFloatKey("max_agression_distance", &SAnimalAngryKeys::maxAgressionDistance),
    AnimalFloatKey("max_charge_distance", &SAnimalAngryKeys::maxChargeDistance),
    AnimalFloatKey("player_death_distance", &SAnimalAngryKeys::playerDeathDistance),
    AnimalIntKey("bluff_count_min", &SAnimalAngryKeys::bluffCountMin),
    AnimalIntKey("bluff_count_max", &SAnimalAngryKeys::bluffCountMax),
    AnimalFloatKey("charge_probability", &SAnimalAngryKeys::chargeProbability),
    AnimalFloatKey("too_close_distance", &SAnimalAngryKeys::tooCloseDistance),
};

// Built on the first call and reused afterwards, so the key does not depend on the order of static
// initialisation.
const NVumAI::TFactoryKey& AnimalHungryKey()
{
    static const NVumAI::TFactoryKey key("AnimalHungry");
    return key;
}

// Creates the prototype with the factory as its argument and hands the pointer straight over;
// nothing is kept here.
template <class TAction> void RegisterAnimalActionPrototype(NVumAI::CAIFactory& factory)
{
    NVumAI::CAISystem::RegisterFactoryObject(factory, new TAnimalActionPrototype<TAction>(factory));
}
} // namespace

// The tuning of an action: the base's keys first, then its own table.
#define ANIMAL_ACTION_TUNING(ClassName, storage, table)                                                      \
    void ClassName::LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory)        \
    {                                                                                                        \
        CAIPlanningAction::LoadProperties(properties, factory);                                              \
        LoadAnimalTuning(properties, storage, table);                                                        \
    }                                                                                                        \
    void ClassName::SaveExposedProperties(CPropertyContainerIdString& properties) const                      \
    {                                                                                                        \
        CAIPlanningAction::SaveExposedProperties(properties);                                                \
        SaveAnimalTuning(properties, storage, table);                                                        \
    }
// For actions without a table of their own. Should one gain settings, give it a table and switch
// it to ANIMAL_ACTION_TUNING.
#define ANIMAL_ACTION_BASE_TUNING_ONLY(ClassName)                                                            \
    void ClassName::LoadProperties(const CPropertyContainer& properties, NVumAI::CAIFactory& factory)        \
    {                                                                                                        \
        CAIPlanningAction::LoadProperties(properties, factory);                                              \
    }                                                                                                        \
    void ClassName::SaveExposedProperties(CPropertyContainerIdString& properties) const                      \
    {                                                                                                        \
        CAIPlanningAction::SaveExposedProperties(properties);                                                \
    }

// The second argument is the object the table's member pointers are applied to. For most actions
// that is the member m_tuning, but the sleep action passes SharedTuning(), so loading properties
// into one sleep action changes the values for all of them.
ANIMAL_ACTION_TUNING(CAction_AnimalStrollAround, m_tuning, kStrollKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalNervous, m_tuning, kStrollKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalEat, m_tuning, kEatKeys)
ANIMAL_ACTION_BASE_TUNING_ONLY(CAction_AnimalEatCorpse)
ANIMAL_ACTION_TUNING(CAction_AnimalWatchListen, m_tuning, kWatchListenKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalAvoid, m_tuning, kAvoidKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalAvoidPredator, m_tuning, kAvoidPredatorKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalSleep, SharedTuning(), kSleepKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalGoToLeader, m_tuning, kGoToLeaderKeys)
ANIMAL_ACTION_TUNING(CAction_AnimalFollowSpline, m_tuning, kFollowSplineKeys)
ANIMAL_ACTION_BASE_TUNING_ONLY(CAction_AnimalCall)
ANIMAL_ACTION_TUNING(CAction_AnimalAngry, m_tuning, kAngryKeys)
#undef ANIMAL_ACTION_TUNING
#undef ANIMAL_ACTION_BASE_TUNING_ONLY

CAction_AnimalStrollAround::CAction_AnimalStrollAround() = default;
// The nervous pause after a trot is shorter.
CAction_AnimalNervous::CAction_AnimalNervous() { m_state.trotPause = 10.0f; }
CAction_AnimalEat::CAction_AnimalEat() = default;
CAction_AnimalEatCorpse::CAction_AnimalEatCorpse() = default;
CAction_AnimalWatchListen::CAction_AnimalWatchListen() = default;
// Fleeing is the cheaper way out of a threat.
CAction_AnimalAvoid::CAction_AnimalAvoid() { SetPenaltyCost(2); }
CAction_AnimalAvoidPredator::CAction_AnimalAvoidPredator() = default;
CAction_AnimalSleep::CAction_AnimalSleep() = default;
CAction_AnimalGoToLeader::CAction_AnimalGoToLeader() = default;
CAction_AnimalFollowSpline::CAction_AnimalFollowSpline() = default;
CAction_AnimalCall::CAction_AnimalCall() = default;
CAction_AnimalAngry::CAction_AnimalAngry() = default;

// A single object for the whole program, created on the first call. It is returned by reference,
// so writes through it are seen by every later caller, and the last load wins.
CAction_AnimalSleep::STuning& CAction_AnimalSleep::SharedTuning()
{
    static STuning tuning;
    return tuning;
}

void CAnimalAction::Activate(NVumAI::CAgent&, NVumAI::CActionContextData*) {}

void CAnimalAction::Deactivate(NVumAI::CAgent&, NVumAI::CActionContextData*) {}

// The body test comes first: an agent without an avatar, with an avatar of another kind or without
// an animal character gets the result of GetStatusWithoutBody().
int CAnimalAction::Update(NVumAI::CAgent& agent, float, NVumAI::CActionContextData*)
{
    if (!HasAnimalBody(agent))
        return GetStatusWithoutBody();
    // Each action's behaviour replaces this; until then the plan fails.
    return kFailed;
}

// Looks up the movement parameters on the agent's blackboard and keeps the value found in
// m_movementParameters. If there is none, or one of another class, a default-constructed set is
// stored and that new value is kept instead, so parameters already there survive a rebind.
void CAnimalAction::BindToAgent(NVumAI::CAgent& agent)
{
    using NVumAI::CBBMovementParameters;
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    const NVumAI::TFactoryKey& key = NAnimalAIKeys::Blackboard_MovementParameters();
    NVumAI::CBlackboard::TValuePtr found = blackboard.GetValue(key, false);
    if (!found || !found->IsKindOf(CBBMovementParameters::StaticClassId()))
    {
        // A write keeps a value of another class, so that one goes first.
        blackboard.RemoveValue(key);
        found = blackboard.Set(key, NVumAI::SMovementParameters{}, 0.0f);
    }
    m_movementParameters = found;
}

// The base binding runs first, then the action's own state is reset, so each binding starts as not
// moving and with the AnimalHungry entry written as 0.
void CAction_AnimalEat::BindToAgent(NVumAI::CAgent& agent)
{
    CAnimalAction::BindToAgent(agent);
    m_moving = false;
    agent.GetBlackboard().SetFloat(AnimalHungryKey(), 0.0f, 30.0f);
}

void CAction_AnimalEatCorpse::BindToAgent(NVumAI::CAgent& agent)
{
    CAnimalAction::BindToAgent(agent);
    m_bound = false;
}

// Adds "this key becomes false" to the effects of an action. The key is registered with the
// factory under its name first; if that yields null, the set stays as it was. Otherwise a copy
// goes into the set, so later changes to the registered key do not reach the effects.
void AddAnimalActionEffect(NVumAI::CAIFactory& factory, const char* keyName, NVumAI::TWorldStateSet& effects)
{
    NVumAI::CWorldStateKey* key = NVumAI::RegisterCodedWorldStateKey(factory, keyName);
    if (!key)
        return;
    // Type and value are set before the search below, so that the comparison sees the key in the
    // form in which it would be stored. An equal entry is not added twice.
    key->dataType = NVumAI::CWorldStateKey::kBool;
    key->SetBool(false);
    if (NVumAI::FindEqual(effects, *key) == effects.end())
        effects.push_back(*key);
}

// An action class missing from this list gets no prototype here, even if its tuning is defined
// above.
void RegisterAnimalActionPrototypes(NVumAI::CAIFactory& factory)
{
    RegisterAnimalActionPrototype<CAction_AnimalEat>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalEatCorpse>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalAvoid>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalWatchListen>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalStrollAround>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalSleep>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalGoToLeader>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalNervous>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalAvoidPredator>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalFollowSpline>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalCall>(factory);
    RegisterAnimalActionPrototype<CAction_AnimalAngry>(factory);
}

// Tells whether the agent's avatar carries a character of class CAnimalCharacter. A missing
// avatar, one of another kind and an empty character all give false.
bool HasAnimalBody(const NVumAI::CAgent& agent)
{
    static const CRtti::TClassId animalCharacter("CAnimalCharacter");
    NVumAI::IAgentAvatar* avatar = agent.GetAvatar();
    if (!avatar || !avatar->IsKindOf(NVumAI::CAgentAvatarBase::StaticClassId()))
        return false;
    // The kind check above is what permits the static_cast. The shared pointer keeps the character
    // alive while its class is tested.
    std::shared_ptr<CRtti> character;
    static_cast<NVumAI::CAgentAvatarBase*>(avatar)->GetCharacter(character);
    return character && character->IsKindOf(animalCharacter);
}
