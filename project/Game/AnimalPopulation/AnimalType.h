#pragma once
#include "Base/IdString.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SymbolTableTags.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AnimalFeatures.h"
#include "Game/Sound/SoundDescription.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAnimalPopulation;
class CAnimalPopulationManager;
namespace NGraphicsEngine
{
class ITextureBase;
}

// The animal type names; id 0 is the empty name.
struct SAnimalTypeId : zvk::TSymbolTableTag<NSymbolNameSpace::AnimalType>
{
};
using AnimalTypeId = zvk::idstring<SAnimalTypeId>;

// The flight and walk tuning of land birds.
struct SLandBirdParameters
{
    float matingCycleTime = 0.2f;
    float notFeathersAmount = 0.75f;
    float walkingSpeedDiffMin = -0.1f;
    float walkingSpeedDiffMax = 0.25f;
    float walkingSpeedNextValTimeMin = 0.8f;
    float walkingSpeedNextValTimeMax = 1.4f;
    float flyRotMax = 0.0f;
    float flyRotLerpSpeed = 0.0f;
    float heightDiffForMaxRot = 0.0f;
    float flightHeight = 10.0f;
    float flightMaxHeight = 15.0f;
    float flightOffsetLength = 0.0f;
    float isFlyingHeightOverGround = 0.5f;
    int32_t maleFlushCackleEffectId = -1;
    int32_t femaleFlushCackleEffectId = -1;
};

// How close an animal of another type may come, by sex of this type.
struct SThreatDistance
{
    float male = 10.0f;
    float female = 10.0f;
};

// A population of a threatening type and its distances.
struct SThreatPopulation
{
    CAnimalPopulation* population = nullptr;
    float male = 0.0f;
    float female = 0.0f;
};

// The static description of one species: agent, paper dolls, weights,
// speeds, clue behaviour, sounds and the maps it lives on.
class CAnimalType
{
public:
    enum EClass : int32_t
    {
        E_CLASS_NONE = 0,
        E_CLASS_QUADRUPED = 1,
        E_CLASS_LAND_BIRD = 2,
        E_CLASS_WOLF = 3,
    };
    static constexpr int32_t kReserveCount = 4;
    static constexpr size_t kMapNameSize = 64;
    using MapName = std::array<char, kMapNameSize>;

    AnimalTypeId typeId;
    int32_t quilmId = 0;
    int32_t animalClass = E_CLASS_NONE;
    std::string agentType;
    std::string malePaperDollFile;
    std::string femalePaperDollFile;
    std::string entityFile;
    std::string speciesNameEnglish;
    std::string speciesNameShort;
    // Empty names: the reserve has no map.
    std::array<MapName, kReserveCount> densityMaps{};
    std::array<MapName, kReserveCount> forbiddenMaps{};
    int32_t pathFindingLayer = 0;
    std::string malePaperDollVariant;
    std::string femalePaperDollVariant;
    // Indices into the clue table's type list; -1: none.
    std::vector<int32_t> randomClueTypes;
    std::vector<int32_t> dotClueTypes;
    int32_t beddingClueType = -1;
    int32_t fleeingClueType = -1;
    // Lower-cased texture file name to its quilm id.
    std::map<std::string, int32_t> maleTextures;
    std::map<std::string, int32_t> femaleTextures;

    std::string animationModifier;
    bool doMatingRitual = false;
    float defensiveInfluenceDist = 0.0f;
    float initializationDist = 0.0f;
    float health = 0.0f;
    float minWeightMale = 0.0f;
    float maxWeightMale = 0.0f;
    float minWeightFemale = 0.0f;
    float maxWeightFemale = 0.0f;
    float minScale = 0.0f;
    float maxScale = 0.0f;
    bool trotOnOpenAreas = true;
    bool trotToInterest = false;
    float interestVisitDuration = 0.0f;
    float criticalDeathHealthThreshold = 0.0f;
    float criticalInjuryDamageThreshold = 0.0f;
    float immobilizedAtHealthThreshold = 0.0f;
    float immobilizedDps = 0.0f;
    float dotClueHealthThreshold = 0.0f;
    float roamSpeed = 0.0f;
    float roamSpeedNormalised = 0.0f;
    float fleeSpeed = 0.0f;
    float fleeSpeedNormalised = 0.0f;
    float tiredStart = 0.0f;
    float tiredEnd = 0.0f;
    float sleepMin = 0.0f;
    float sleepMax = 0.0f;
    float minClueDist = 0.0f;
    float maxClueDist = 0.0f;
    float minClueTime = 0.0f;
    float maxTimeBetweenAnimalCalls = 0.0f;
    float minTimeBetweenAnimalCalls = 0.0f;
    float probSelectClosestAnimalForCalls = 0.0f;
    float animalCallVolume = 0.0f;
    float clueHighlightDistance = 0.0f;
    float clueHighlightSkillMaxIncrease = 0.0f;
    float threatFalloffPerSec = 0.0f;
    float steeringSenseWidth = 0.0f;
    float steeringSenseOffsetStart = 0.0f;
    float unchangedTimeWalk = 0.0f;
    float unchangedTimeRun = 0.0f;
    float noAvoidTimeWalk = 0.0f;
    float noAvoidTimeRun = 0.0f;
    // Radians.
    float maxRotationSpeedWalk = 0.0f;
    float maxRotationSpeedRun = 0.0f;
    float maxRotationSpeedCharge = 0.0f;
    float maxBoneAngleUpSlope = 0.0f;
    float maxBoneAngleDownSlope = 0.0f;
    float thresholdWalking = 0.0f;
    float thresholdRunning = 0.0f;
    float newStrollTime = 0.0f;
    float lookAtCooldownTime = 0.0f;
    float waterDistMultiplier = 0.0f;
    float terrainDistMultiplier = 0.0f;
    float maxWaterDepth = 0.0f;
    float maxWaterDepthIdle = 0.0f;
    float raycastFrontOffset = 0.0f;
    float magicJoystickSpeedRot = 0.0f;
    float magicJoystickSpeedMag = 0.0f;
    float leanMaxWalk = 0.0f;
    float leanMaxRun = 0.0f;
    float leanLerpSpeedWalk = 0.0f;
    float leanLerpSpeedRun = 0.0f;
    float maxRotConstantSlow = 0.0f;
    float maxRotConstantFast = 0.0f;
    float navigateStottProbability = 0.0f;
    float navigateStottDurationMin = 0.0f;
    float navigateStottDurationMax = 0.0f;
    bool canHide = false;
    bool useDot = true;
    float flushMinDistance = 0.0f;
    float flushMaxDistance = 0.0f;
    bool invertedTerrainAlignment = false;
    bool invertedVisionDir = false;
    float deadVegetationColliderRadius = 0.75f;
    CVector3f eyeOffset{0.0f, 2.0f, 0.0f};
    float aabbScaling = 0.5f;
    float freezeRagdollTime = -1.0f;
    float ragdollMaxLinearVelocity = 202.8f;
    float ragdollMaxAngularVelocity = 202.8f;
    float beddingClueSize = 0.0f;

    float attractMapProbability = 1.0f;
    float attractMapCheckInterval = 60.0f;
    std::array<bool, 3> useAttractMap{};
    float floatingSpeedMean = 1.0f;
    float floatingSpeedAmplitude = 1.0f;
    float floatingAcceleration = 1.0f;
    std::array<int32_t, 4> floatingForceBoneLoIndex{};

    NGameSoundLibrary::SSoundDescription callSoundMale;
    NGameSoundLibrary::SSoundDescription callSoundFemale;
    NGameSoundLibrary::SSoundDescription deathSound;
    std::shared_ptr<NGraphicsEngine::ITextureBase> clueIconMale;
    std::shared_ptr<NGraphicsEngine::ITextureBase> clueIconFemale;
    std::shared_ptr<NGraphicsEngine::ITextureBase> speciesTextImage;
    std::vector<int32_t> hitEffects;
    std::vector<SThreatPopulation> threatPopulations;
    // Animal type id to its distances.
    std::map<int32_t, SThreatDistance> threatDistances;
    float smellScale = 1.0f;
    float hearingScale = 1.0f;
    float visionScale = 1.0f;
    // Land birds only.
    std::unique_ptr<SLandBirdParameters> landBird;
    // Its entry of the features file.
    SFeatureDescription features;

    const char* GetName() const { return typeId.c_str(); }
    // The reserve's map names; "" outside 0..3 or when it has none.
    const char* GetDensityMap(int32_t reserve) const;
    const char* GetForbiddenMap(int32_t reserve) const;
};

// The readers of the animal types and paper-doll files; a missing key leaves its field as
// it was.
namespace NAnimalTypes
{
// Interns the type names in the order of their "quilm_id"s.
void LoadAnimalTypes(const CPropertyContainer& root, CAnimalPopulationManager& manager);
void LoadPaperDollVariants(const CPropertyContainer& root, CAnimalPopulationManager& manager);
// Reads the record of every interned type into the manager's list.
void ReadAnimalType(const CPropertyContainer& root, CAnimalPopulationManager& manager);
// Copies at most 63 characters; true when the name fitted.
bool CopyMapName(CAnimalType::MapName& out, const std::string& name);
} // namespace NAnimalTypes
