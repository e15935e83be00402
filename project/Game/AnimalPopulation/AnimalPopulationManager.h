#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Random.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationDefinition.h"
#include "Game/World/Physics/DamageOverTime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

class CAIPatchManager;
class CAnimalFeatureSets;
class CAnimalCorpseManager;
class CClueIndicatorPool;
class CClueManager;
class CDecalManager;
class IClueServices;
class CAnimalPopulation;
class IAnimalCharacterSpawner;
class IPopulationWorld;
struct SInterestRecord;
struct SAnimalHitReport;
struct SAnimalWound;
struct SAnimalDataRecord;
class CResourceStreamer;
class CVector3f;
class CPopulationAnimal;
class IAnimalSoundPlayer;
struct SAnimalCallState;
struct SClue;
struct SPopulationGroup;
class CMatrix4f;
namespace NScenario
{
class CScnAnimalSpawn;
}
struct SBitmap;
namespace NPaperDoll
{
struct SPaperDollVariant;
}
namespace NGameSoundLibrary
{
struct SSoundDescription;
}

// The tuning every part of the population system reads.
struct SPopulationSettings
{
    float defaultDotTime = 1.0f;
    int32_t spawnTargetLimit = 6;
    // Normalised units squared.
    float pushbackRadiusSquared = 400.0f * 400.0f / 1073741824.0f;
    bool weightUseNormalDistribution = true;
    float weightMean = 0.0f;
    float weightSigma = 2.0f;
    float minDistBetweenClues = 5.0f;
    // Metres squared.
    float minClueIndicatorDistanceSquared = 9.0f;
    float animalSpawnDist = 200.0f;
    float animalDespawnDist = 220.0f;
};

// A density image as cells of four floats, row 0 the top image row.
struct SDensityGrid
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> cells;

    float Weight(int32_t row, int32_t column) const
    {
        return cells[(size_t(row) * size_t(width) + size_t(column)) * 4];
    }
    // Empty for sizes and depths other than 8, 24 and 32 bits, or short data.
    static SDensityGrid FromBitmap(const SBitmap& bitmap);
};

// Simulates the animal populations: every animal of the reserve as an
// abstract record, built from the animal types and the populations file.
// Main thread only.
class CAnimalPopulationManager : public IAppSystem,
                                 public CSingle<CAnimalPopulationManager>,
                                 public NEvent::CEventHandler
{
public:
    static constexpr const char* kAnimalTypesFile = "settings\\animal_types.bin";
    static constexpr const char* kPaperDollVariantsFile = "settings\\paperdoll_specifications.bin";
    static constexpr const char* kAnimalFeaturesFile = "settings\\animal_features.bin";
    static constexpr const char* kPopulationsFile = "settings\\populations.bin";
    static constexpr int32_t kReserveCount = 4;

    // streamer: the animals' navigation patches stream through it; null for
    // the global one. world and spawner (not owned): null for the game's.
    // clueServices (not owned): null for the game's.
    explicit CAnimalPopulationManager(CResourceStreamer* streamer = nullptr,
                                      IPopulationWorld* world = nullptr,
                                      IAnimalCharacterSpawner* spawner = nullptr,
                                      IClueServices* clueServices = nullptr);
    ~CAnimalPopulationManager() override;
    CAnimalPopulationManager(const CAnimalPopulationManager&) = delete;
    CAnimalPopulationManager& operator=(const CAnimalPopulationManager&) = delete;

    const char* GetName() const override { return "CAnimalPopulationManager"; }
    // False without "settings_file"; else reads the settings' reserve, the
    // animal types and the paper dolls.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // At the end of INIT: builds the reserve's populations, then reads the
    // population settings.
    void LoadSettings();
    // Every frame with the player's position: the navigation patches around it.
    void Update(const CVector3f& playerPosition);
    CAIPatchManager* GetPatchManager() const { return m_patches.get(); }
    // Reads "animal_population_settings" of a parsed settings file.
    void ReadPopulationSettings(const CPropertyContainer& root);
    void ShutdownSystem() override;
    // Once per RUN frame.
    void UpdateSpawning(float dt);
    // The update's steps in their order.
    struct SUpdateStep
    {
        const char* name;
        void (CAnimalPopulationManager::*run)(float dt);
    };
    static const std::vector<SUpdateStep>& GetUpdateSteps();
    void OnPopulationsRebuilt();
    void HandleEvent(CEventChannel* channel, void* data) override;
    // Places the population's animals; without a name the stored one is used.
    void InitAnimalPositions(CAnimalPopulation& population, const std::string* densityMapName);
    // A cell drawn in proportion to its weight, as (map row, column).
    void PickDensityCell(const SDensityGrid& grid, float totalWeight, int32_t& row, int32_t& column);

    int32_t CountAnimals() const;
    void RemoveSpawnedAnimal(CPopulationAnimal& animal);
    void SetInterestPoint(const CVector3f& position, int32_t id, int32_t animalTypeId, bool attracts,
                          float initialRadius, float maximumRadius, float radiusIncrease, float minimumRadius,
                          float probability, float lifetime);
    void NotifyGunshot(const CVector3f& position, float strength);
    void RaiseThreatNear(const CVector3f& position, float radius, float amount);
    bool RequestAnswerCall(int32_t typeId);
    // The population whose animals call next, and whether that call answers
    // the player's.
    const CAnimalPopulation* GetCallingPopulation() const { return m_callingPopulation; }
    bool IsCallAnswer() const { return m_callIsAnswer; }
    // The population of that index, or null.
    CAnimalPopulation* FindPopulation(int32_t index);
    // Requests by population index; each returns the population count when no
    // population has that index.
    int32_t EnableGroup(int32_t population, int32_t group);
    int32_t DisableGroup(int32_t population, int32_t group);
    int32_t FindPopulationIndex(int32_t index) const;

    // An animal's life as far as the population needs it.
    void StepAnimal(CPopulationAnimal& animal);
    void RestoreHealth(CPopulationAnimal& animal);
    // Gives the animal a character; false when none could be had.
    bool SpawnAnimal(CPopulationAnimal& animal);
    void UpdateSpawned(CPopulationAnimal& animal, const CVector3f& camera, float step);
    void Despawn(CPopulationAnimal& animal);
    // The character's running action into the abstract state.
    void CaptureAgentState(CPopulationAnimal& animal);
    void ResetForRespawn(CPopulationAnimal& animal);
    void WoundAtStart(CPopulationAnimal& animal);
    // The abstract record's start values: direction, sleep window, timers.
    void InitAbstractState(CPopulationAnimal& animal);
    // The abstract record of a new life: state 0 and its start timers.
    void ResetAbstractState(CPopulationAnimal& animal);
    // Whether the animal heads away from the player at its next segment.
    bool ShouldKeepAway(const CPopulationAnimal& animal) const;
    // 0 no interest, 1 at it, 2 drawn to it; out gets the record when there is one.
    int32_t UpdateInterest(CPopulationAnimal& animal, float step, SInterestRecord& out);
    // This frame's camera position (the player's when there is no camera).
    const CVector3f& GetCameraPosition() const { return m_camera; }
    void SetCameraPosition(const CVector3f& camera) { m_camera = camera; }
    void SetElapsedTime(float seconds) { m_elapsedTime = seconds; }
    void SetPlayerUV(float u, float v)
    {
        m_playerU = u;
        m_playerV = v;
    }
    IPopulationWorld& GetWorld() const { return *m_world; }
    // Null until the settings are loaded.
    CAnimalCorpseManager* GetCorpseManager() const { return m_corpses.get(); }
    // Tools and tests that build no populations from files hand in their own.
    void SetCorpseManager(std::unique_ptr<CAnimalCorpseManager> corpses);
    void AdoptPopulation(std::unique_ptr<CAnimalPopulation> population);
    // Places a clue; false while the clue table has none to place.
    bool AddClue(CPopulationAnimal& animal, int32_t clueType, float u, float v, float directionU,
                 float directionV, float age, bool spacingCheck, bool creator);
    // The damage still to come from the wounds that end.
    float PendingDamageOverTime(const CPopulationAnimal& animal) const;
    void DieAbstract(CPopulationAnimal& animal);
    // How long the round robin may take each frame.
    void SetAbstractBudget(int64_t microseconds) { m_abstractBudget = microseconds; }

    const SPopulationSettings& GetSettings() const { return m_settings; }
    SPopulationSettings& EditSettings() { return m_settings; }
    // A sample of the weight draw's own normal generator.
    float NormalSample(float mean, float sigma);
    std::string DataFilePath(const std::string& relative) const;
    const std::vector<CPopulationAnimal*>& GetSpawnedAnimals() const { return m_spawned; }
    CVector3f GetPlayerUV() const { return {m_playerU, 0.0f, m_playerV}; }

    // Reads the types, paper dolls and, when given, the features from parsed
    // files, as start-up does.
    void LoadAnimalTypeFiles(const CPropertyContainer& types, const CPropertyContainer& paperDolls,
                             const CPropertyContainer* features = nullptr);
    // The animal types the features file describes.
    void LoadAnimalFeatures(const CPropertyContainer& features);
    size_t GetDescribedFeatureTypeCount() const { return m_describedFeatureTypes; }
    // The antler variants, point models and built antler pairs.
    CAnimalFeatureSets& GetFeatureSets() const { return *m_featureSets; }
    // The feature models and scale features of a record onto its new character.
    void AttachFeatureModels(CPopulationAnimal& animal);
    // The online expedition's reserve replaces the settings' one when it is
    // one of the reserves; otherwise the settings' reserve stays.
    void TakeExpeditionReserve(int32_t reserve);
    void SetupPopulations(int32_t reserve, bool releaseTypesFirst);
    // Builds every definition with a known type and a group; a population of
    // more than kMaxPopulationAnimals animals is refused with a diagnostic.
    void BuildPopulations(const std::vector<SPopulationDefinition>& definitions, int32_t reserve);
    static constexpr int32_t kMaxPopulationAnimals = 10000;
    // The frame's share for the abstract animals.
    static constexpr int64_t kAbstractBudgetMicroseconds = 2000;
    // No animal gets a character in the first seconds of a run.
    static constexpr float kSpawnGraceSeconds = 5.0f;

    float RandomFloat(float low, float high);
    // Uniform in 0..n - 1; 0 when n is below 2.
    int32_t RandomIndex(int32_t n);

    // --- The groups a scenario spawns ---
    // Null for an unknown population id or a group index outside its groups
    // (downloaded scenarios name both).
    SPopulationGroup* GetScenarioGroup(int32_t populationId, int32_t group);
    // A group not yet spawned: its animals roam from the transform's place
    // and heading, linked to the spawn; the group counts as spawned.
    void SpawnScenarioGroup(int32_t populationId, int32_t group, const CMatrix4f& transform,
                            const std::weak_ptr<NScenario::CScnAnimalSpawn>& link);
    // A spawned group: its animals despawn and lose their scenario data.
    void DespawnScenarioGroup(int32_t populationId, int32_t group);
    // A new life for the record: state, position and path data.
    void ResetAnimal(CPopulationAnimal& animal) { ResetForRespawn(animal); }
    // Places a clue and answers it; null when none was placed.
    const SClue* PlaceClue(CPopulationAnimal& animal, int32_t clueType, float u, float v, float directionU,
                           float directionV, float parameter, bool creator);
    void RemoveAnimalClues(const CPopulationAnimal& animal);
    bool IsClueInView(const SClue& clue) const;

    int32_t FindAnimalTypeIndex(int32_t quilmId) const;
    int32_t FindAnimalTypeByName(const std::string& name) const;
    int32_t FindPaperDollVariant(const std::string& name) const;
    // The clue table's type of that name; -1 while the clue table has none.
    int32_t FindClueType(const std::string& name) const;

    std::vector<std::unique_ptr<CAnimalType>>& EditAnimalTypes() { return m_types; }
    const std::vector<std::unique_ptr<CAnimalType>>& GetAnimalTypes() const { return m_types; }
    std::vector<std::unique_ptr<NPaperDoll::SPaperDollVariant>>& EditPaperDollVariants()
    {
        return m_paperDolls;
    }
    const std::vector<std::unique_ptr<NPaperDoll::SPaperDollVariant>>& GetPaperDollVariants() const
    {
        return m_paperDolls;
    }
    const std::vector<std::unique_ptr<CAnimalPopulation>>& GetPopulations() const { return m_populations; }
    // The names interned, without the empty one.
    int32_t GetAnimalTypeCount() const { return m_typeCount; }
    void SetAnimalTypeCount(int32_t count) { m_typeCount = count; }
    int32_t GetReserve() const { return m_reserve; }
    void SetReserve(int32_t reserve) { m_reserve = reserve; }
    const std::string& GetPopulationsFile() const { return m_populationsFile; }
    void SetPopulationsFile(std::string path) { m_populationsFile = std::move(path); }
    bool ArePopulationsRebuilt() const { return m_populationsRebuilt; }
    float GetElapsedTime() const { return m_elapsedTime; }
    CRandomMT& GetRandom() { return m_random; }

    // --- The animal bodies' calls: hits and the one current caller ---
    // The population side of a projectile hit; the manager keeps the count.
    void OnAnimalHit(CPopulationAnimal& animal, const SAnimalHitReport& report);
    int32_t GetAnimalHitCount() const { return m_animalHits; }
    // Makes the animal the current caller and asks its body to call; when
    // the body refuses the slot is emptied and the answer is false.
    bool StartAnimalCall(CPopulationAnimal& animal, const std::function<bool()>& bodyCall);
    // The animal's body has left its call state: marked here, from any
    // thread; when the animal holds the slot, the next UpdateAnimalCalls
    // empties it.
    void ReleaseAnimalCall(CPopulationAnimal& animal);
    const CPopulationAnimal* GetCurrentCaller() const;
    // How long a damage-over-time wound of a hit runs.
    float GetWoundDuration() const { return m_settings.defaultDotTime; }
    // Clues, their indicators and spotting.
    static constexpr const char* kClueTypesFile = "settings\\clue_types.bin";
    CClueManager& GetClueManager() const { return *m_clues; }
    CClueIndicatorPool& GetIndicatorPool() const { return *m_indicators; }
    IClueServices& GetClueServices() const { return *m_clueServices; }
    // The clue table's decals; null places none.
    void SetDecalManager(CDecalManager* decals);
    // Reads the decal and clue types of a parsed clue types file.
    void LoadClueTypes(const CPropertyContainer& root);
    // The animal the GPS device tracks; null: none.
    const CPopulationAnimal* GetTrackedAnimal() const { return m_trackedAnimal; }
    void SetTrackedAnimal(const CPopulationAnimal* animal) { m_trackedAnimal = animal; }
    // The index of the type among the manager's, -1 when it is not one of them.
    int32_t FindAnimalTypeIndexOf(const CAnimalType& type) const;
    // The steps of a spawned animal, in their order.
    void UpdateVisibility(CPopulationAnimal& animal, float distanceSquared);
    bool UpdateSpottingProgress(const CVector3f& camera, const CVector3f& characterPosition,
                                CPopulationAnimal& animal, float distanceSquared, float step);
    void DecaySpotting(float step, CPopulationAnimal& animal);
    void UpdateHighlight(CPopulationAnimal& animal, const CVector3f& camera,
                         const CVector3f& characterPosition, float step);
    // From each abstract step.
    void UpdateIndicator(CPopulationAnimal& animal, float distanceSquared, float step);
    // The animal's data record, once.
    void ReportKilledAnimal(CPopulationAnimal& animal);
    CPopulationAnimal* GetLookedAtAnimal() const { return m_lookedAt; }
    const std::vector<CPopulationAnimal*>& GetNearAnimals() const { return m_near; }
    void SetSpottingEnabled(bool enabled) { m_spottingEnabled = enabled; }
    bool IsSpottingInfoShown() const { return m_spottingInfoShown; }
    // The spotting steps of UpdateSpawned for a spawned animal at its position.
    void SpotAnimal(CPopulationAnimal& animal, const CVector3f& position, const CVector3f& camera,
                    float step);
    void RunSpottingStep() { UpdateSpotting(0.0f); }
    void RunNearAnimalsStep() { UpdateNearAnimals(0.0f); }

    // --- Hits, wounds, damage over time and death reports ---
    // A hit: the body part's damage, then once per hit id the reports and 8 s
    // without moving.
    void AddBodyPartDamage(const SAnimalHitReport& report, CPopulationAnimal& animal);
    // Nothing once the health is gone; else the wound, weakened by factor for
    // each wound of its kind the animal has, and a blood clue.
    void AddDamageOverTime(CPopulationAnimal& animal, const SAnimalWound& wound, float factor);
    // The wounds that end will take at least the type's critical health.
    bool IsDotCritical(const CPopulationAnimal& animal) const;
    // Once per animal: bleeds a seventh of the current health a second.
    void StartBleedingOut(CPopulationAnimal& animal);
    // The damage of this step, which the caller takes from the health.
    float StepDamageOverTime(CPopulationAnimal& animal, const CAnimalType& type);
    // A blood clue where the animal is, when it moved 10 m since the last.
    void DropDotClue(CPopulationAnimal& animal);
    // The animal's data record, as the online service gets it.
    SAnimalDataRecord BuildAnimalData(CPopulationAnimal& animal);
    static int32_t ComputeFeatureValue(const CPopulationAnimal& animal);
    int32_t GetDotKey(CPopulationAnimal& animal);
    const SDamageOverTimeTable& GetDamageOverTimeTable() const { return m_dot; }
    // The paper doll's first material texture of the animal; empty when unknown.
    using TextureLookup = std::function<std::string(const CPopulationAnimal&)>;
    void SetTextureLookup(TextureLookup lookup) { m_textureLookup = std::move(lookup); }
    static constexpr float kImmobilizedAfterHit = 8.0f;
    static constexpr float kBleedOutSeconds = 1000.0f;

private:
    void StartPatches();
    void ReportResidentPatches();
    void BuildPopulation(const SPopulationDefinition& definition, int32_t reserve);
    void RegisterTypesWithSpawner(bool add);
    void LinkThreatPopulations();
    void PlaceFirstPass(CAnimalPopulation& population, const SDensityGrid& grid, float totalWeight);
    void PlaceMembers(CAnimalPopulation& population);
    float RandomUnit();

    void UpdatePlayer(float dt);
    void UpdateRebuilt(float dt);
    void UpdateFeatureModels(float dt);
    void UpdateAbstractAnimals(float dt);
    void UpdateClues(float dt);
    void DrawIndicators(float dt);
    void UpdateDamageOverTime(float dt);
    void UpdateCalls(float dt);
    void UpdateNearAnimals(float dt);
    void UpdateSpotting(float dt);
    void UpdateCorpses(float dt);
    void UpdatePatches(float dt);
    void UpdateCamera();
    // Once, when the round robin has taken as many steps as there are animals.
    void ReportFirstRound();
    void UpdateFading(CPopulationAnimal& animal, float step);
    // The interest answer of the spawned step, kept on the record.
    void AnswerInterest(CPopulationAnimal& animal, float step);
    void SpreadAlarm(CPopulationAnimal& animal, float threatLevel);

    // Holds the type-name table for the manager's life, so that a later
    // manager interns its names afresh.
    AnimalTypeId m_noType;
    CRandomMT m_random;
    std::mt19937 m_normalRandom;
    std::normal_distribution<float> m_normal;
    SPopulationSettings m_settings;
    std::vector<CPopulationAnimal*> m_spawned;
    std::vector<CPopulationAnimal*> m_near;
    CSendEvent m_playCallSound;
    std::array<CSendEvent, 3> m_zoneEvents;
    CAnimalPopulation* m_callingPopulation = nullptr;
    float m_nextCallTime = 0.0f;
    bool m_callIsAnswer = false;
    float m_playerU = 0.5f;
    float m_playerV = 0.5f;
    int32_t m_interestCalls = 0;
    std::vector<std::unique_ptr<NPaperDoll::SPaperDollVariant>> m_paperDolls;
    std::vector<std::unique_ptr<CAnimalType>> m_types;
    std::vector<std::unique_ptr<CAnimalPopulation>> m_populations;
    std::string m_settingsFile;
    std::string m_populationsFile;
    float m_elapsedTime = 0.0f;
    int32_t m_roundRobinCursor = 0;
    int32_t m_reserve = 0;
    size_t m_describedFeatureTypes = 0;
    int32_t m_typeCount = 0;
    int32_t m_nextSerial = 0;
    bool m_populationsRebuilt = false;
    CResourceStreamer* m_streamer;
    std::unique_ptr<CAIPatchManager> m_patches;
    bool m_patchesReported = false;
    IPopulationWorld* m_world;
    std::unique_ptr<IAnimalCharacterSpawner> m_ownSpawner;
    IAnimalCharacterSpawner* m_spawner;
    std::unique_ptr<CAnimalCorpseManager> m_corpses;
    std::unique_ptr<CAnimalFeatureSets> m_featureSets;
    CVector3f m_camera;
    int64_t m_abstractBudget = kAbstractBudgetMicroseconds;
    int32_t m_firstRoundSteps = 0;
    int32_t m_firstRoundFrames = 0;
    bool m_firstRoundReported = false;
    bool m_spawnFailureReported = false;
    int32_t m_animalHits = 0;
    std::unique_ptr<CClueIndicatorPool> m_indicators;
    IClueServices* m_clueServices = nullptr;
    std::unique_ptr<CClueManager> m_clues;
    const CPopulationAnimal* m_trackedAnimal = nullptr;
    CPopulationAnimal* m_lookedAt = nullptr;
    CPopulationAnimal* m_previousLookedAt = nullptr;
    bool m_spottingInfoShown = false;
    bool m_spottingEnabled = true;
    int32_t m_nearFrame = 0;
    float m_clueReportTime = 0.0f;
    int32_t m_lastActiveClues = 0;
    void ReportClueCounts();

    // --- Ambient calls: one caller at a time for the whole reserve ---
public:
    // The index of a population whose type has a usable call and that may
    // report, drawn when there are several; 0 when none has.
    int32_t PickCallingPopulation();
    // The picked population; null without populations.
    CAnimalPopulation* PickCallingPopulationRecord();
    // A calm animal with a body of the calling population, or null.
    CPopulationAnimal* PickCallingAnimal(float playerU, float playerV);
    // Makes the animal the caller; with a body, true when the body plays its
    // call. Without one the sound plays on the next frame.
    bool StartAnimalCall(CPopulationAnimal& animal);
    void UpdateAnimalCalls(float dt, float playerU, float playerV);
    // Only in the roaming, eating, avoiding and stuck states.
    bool PlayCallSound(CPopulationAnimal& animal);
    bool PlayDeathSound(CPopulationAnimal& animal);
    bool PlayAnimalSound(CPopulationAnimal& animal, const NGameSoundLibrary::SSoundDescription& description,
                         const CVector3f& position);
    // "play_call_sound" from a body: the caller's voices the call now.
    void OnCallVoiced(const void* sender);
    const SAnimalCallState& GetCallState() const { return *m_calls; }
    float GetNextCallTime() const { return m_nextCallTime; }
    // Null: the game's sound layer. Not owned.
    void SetAnimalSoundPlayer(IAnimalSoundPlayer* player) { m_soundPlayer = player; }

private:
    void EndAnimalCall();
    void ClearAnimalCall();
    IAnimalSoundPlayer& SoundPlayer() const;
    std::unique_ptr<SAnimalCallState> m_calls;
    IAnimalSoundPlayer* m_soundPlayer = nullptr;

    // --- Hits, wounds, damage over time and death reports ---
    SDamageOverTimeTable m_dot;
    int32_t m_nextDotKey = 1;
    bool m_dotClueThresholdReported = false;
    TextureLookup m_textureLookup;
};

// The one generator the animal code of the population and of the animal AI
// draw from in turn: seed 0, never reseeded, 15-bit draws.
class CAtomicLcg;
CAtomicLcg& SharedAnimalRandom();
