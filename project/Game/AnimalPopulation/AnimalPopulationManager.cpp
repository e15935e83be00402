/*
 * Loads the animal, clue and feature data, builds a reserve's animal populations from their
 * definitions, places the animals and steps them frame by frame. InitializeSystem has to run
 * first, since it fills the type list that definitions index; LoadSettings then makes the first
 * build and subscribes to the call and zone events. SetupPopulations is the hub: it drops whatever
 * points into the old animals, destroys them, reads the definitions, builds anew and raises a flag
 * that the next frame's step list answers by placing the animals again. UpdateSpawning runs that
 * list in a fixed order, and the abstract animals share a time budget within it. The populations
 * own their animals, while the spawned, near, tracked and looked-at entries are plain pointers
 * that must be cleared before the populations go.
 */
#include "Game/AnimalPopulation/AnimalPopulationManager.h"

#include "Base/Bitmap.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/MainThread.h"
#include "Base/Matrix.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Base/TimeBudget.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/AnimalCalls.h"
#include "Game/AnimalPopulation/AnimalCorpseManager.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/PopulationSpawnTarget.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Character/CharacterManager.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Graphics/PaperDollVariant.h"
#include "Online/QuilmClient.h"
#include "platform/System/Random.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace
{
uint32_t ManagerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Loads a file of the data folder; empty, with the diagnostic, when it fails.
void LoadOrReport(const std::string& path, CPropertyContainer& root, const char* what)
{
    // The failure goes no further than the log: the caller gets no result and carries on reading
    // from the container as it is.
    if (!NPopulationFiles::LoadFile(path, root))
        DebugPrintf("ERROR: Failed to load %s (%s)\n", what, path.c_str());
}

// The mask clears the top bit, so the seed lies in 0..2147483647 whatever the counter's width.
uint32_t CounterSeed() { return static_cast<uint32_t>(NPlatform::QueryPerformanceCounter()) & 0x7fffffffu; }

CAnimalSpawner* GameAnimalSpawner()
{
    // Without a spawn system there is no spawner either, so callers must test for null.
    CSpawnSystem* spawn = CSpawnSystem::GetInstance();
    return spawn ? &spawn->GetAnimalSpawner() : nullptr;
}
} // namespace

// A null world or clue service selects the game's own, so the two pointers are set from here on.
// The clue manager is given m_clueServices within this list; members are initialised in the order
// the class declares them, so m_clueServices must be declared before m_clues.
CAnimalPopulationManager::CAnimalPopulationManager(CResourceStreamer* streamer, IPopulationWorld* world,
                                                   IAnimalCharacterSpawner* spawner,
                                                   IClueServices* clueServices)
    : m_random(static_cast<uint32_t>(std::time(nullptr))), m_normalRandom(CounterSeed()),
      m_populationsFile(NPopulationFiles::DataPath(kPopulationsFile)), m_streamer(streamer),
      m_world(world ? world : &GetGamePopulationWorld()), m_spawner(spawner),
      m_indicators(std::make_unique<CClueIndicatorPool>()),
      m_clueServices(clueServices ? clueServices : &GetGameClueServices()),
      m_clues(std::make_unique<CClueManager>(*this, m_clueServices)),
      m_calls(std::make_unique<SAnimalCallState>())
{
    m_clues->SetIndicatorPool(m_indicators.get());
    m_featureSets = std::make_unique<CAnimalFeatureSets>();
    // Starts the sequence again from the performance counter, replacing the clock seed of the
    // initialiser list.
    m_random.Seed(CounterSeed());
    // A spawner passed in stays the caller's and is not deleted here. Only the game's own is held
    // by m_ownSpawner, and m_spawner is the plain pointer used in both cases.
    if (!m_spawner)
    {
        m_ownSpawner = MakeGameAnimalCharacterSpawner(*this);
        m_spawner = m_ownSpawner.get();
    }
}

// Clearing the populations by hand destroys the animals while the manager's other members still
// exist. Left to the implicit destruction, the moment would depend on the order in which the class
// declares its members.
CAnimalPopulationManager::~CAnimalPopulationManager()
{
    // Populations hand their spawned animals back through this manager.
    m_populations.clear();
    m_featureSets->Reset();
}

// Returns false only when the settings are null or name no settings file; a data file that fails
// to load is logged and the result is still true. No population is built here, that is left to
// LoadSettings.
bool CAnimalPopulationManager::InitializeSystem(const CPropertyContainer* settings)
{
    if (!settings || !settings->GetString(ManagerKey("settings_file"), m_settingsFile))
        return false;
    CPropertyContainer root;
    LoadOrReport(NPopulationFiles::DataPath(m_settingsFile), root, "PopulationManagerSettings");
    const CPropertyContainer* startup = nullptr;
    if (root.FindByPath("animal_population_settings/startup_settings", startup) == 0 && startup)
        startup->GetInt(ManagerKey("reserve"), m_reserve);
    // A settings file may bring its own populations (a scenario's still wins).
    const CPropertyContainer* node = nullptr;
    std::string populations;
    // An absent or empty name leaves the default path that the constructor set.
    if (root.FindByPath("animal_population_settings", node) == 0 && node &&
        node->GetString(ManagerKey("populations_file"), populations) && !populations.empty())
        m_populationsFile = NPopulationFiles::DataPath(populations);
    // Asked after the settings file, so the expedition's reserve replaces the file's, and before
    // StartPatches, which hands m_reserve on to the patch manager.
    if (const CQuilmClient* client = CQuilmClient::GetInstance())
    {
        int32_t expeditionReserve = 0;
        if (client->GetReserveIndex(expeditionReserve))
            TakeExpeditionReserve(expeditionReserve);
    }
    StartPatches();
    // Animal types name their clue types: those come first.
    CPropertyContainer clues;
    LoadOrReport(NPopulationFiles::DataPath(kClueTypesFile), clues, "ClueTypeSettings");
    LoadClueTypes(clues);
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    CPropertyContainer features;
    LoadOrReport(NPopulationFiles::DataPath(kAnimalTypesFile), types, "AnimalTypes");
    LoadOrReport(NPopulationFiles::DataPath(kPaperDollVariantsFile), paperDolls, "PaperDolls");
    LoadOrReport(NPopulationFiles::DataPath(kAnimalFeaturesFile), features, "AnimalFeatures");
    LoadAnimalTypeFiles(types, paperDolls, &features);
    std::string names;
    for (const auto& type : m_types)
        names += (names.empty() ? "" : ", ") + std::string(type->GetName());
    DebugPrintf("CAnimalPopulationManager: reserve %d, %zu animal types (%s), %zu paper dolls, %zu with "
                "features\n",
                m_reserve, m_types.size(), names.c_str(), m_paperDolls.size(), m_describedFeatureTypes);
    return true;
}

// A value out of range is refused, not clamped: m_reserve stays as the settings left it.
void CAnimalPopulationManager::TakeExpeditionReserve(int32_t reserve)
{
    // The reserve indexes tables of kReserveCount entries.
    if (reserve < 0 || reserve >= kReserveCount)
    {
        DebugPrintf("CAnimalPopulationManager: the expedition's reserve %d is not one of 0..%d; reserve %d "
                    "kept\n",
                    reserve, kReserveCount - 1, m_reserve);
        return;
    }
    m_reserve = reserve;
}

// The types container is walked twice, with the paper dolls loaded in between, so ReadAnimalType
// runs after both loaders have finished. Null features skip the descriptions, the antlers and the
// point models; the damage tables are sized either way.
void CAnimalPopulationManager::LoadAnimalTypeFiles(const CPropertyContainer& types,
                                                   const CPropertyContainer& paperDolls,
                                                   const CPropertyContainer* features)
{
    NAnimalTypes::LoadAnimalTypes(types, *this);
    NAnimalTypes::LoadPaperDollVariants(paperDolls, *this);
    NAnimalTypes::ReadAnimalType(types, *this);
    if (features)
    {
        LoadAnimalFeatures(*features);
        m_featureSets->Reseed(CounterSeed());
        // The names are collected in the order of m_types, so entry i belongs to type i.
        std::vector<std::string> names;
        for (const auto& type : m_types)
            names.emplace_back(type->GetName());
        m_featureSets->LoadAntlers(*features, names);
        m_featureSets->LoadPointModels();
    }
    // Every animal type is named now: the character damage tables can be sized.
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->LoadAnimalTypes();
}

// Looks each type up in the file by the key made from its name. A type without a child entry is no
// error; it is just left out of the count that InitializeSystem logs.
void CAnimalPopulationManager::LoadAnimalFeatures(const CPropertyContainer& features)
{
    size_t described = 0;
    for (const auto& type : m_types)
    {
        const uint32_t key = MakeKeyFromString(type->GetName());
        // Reset before the lookup, so that a type missing from this file ends with the defaults
        // and not with the values of an earlier load.
        type->features = SFeatureDescription();
        if (features.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            continue;
        type->features.Read(features.GetChild(key), type->GetName());
        ++described;
    }
    m_describedFeatureTypes = described;
}

// Needs InitializeSystem first, for the settings file's name and for the animal types the
// definitions refer to. The settings file is read a second time here, because InitializeSystem
// keeps only the reserve and the populations path from it.
void CAnimalPopulationManager::LoadSettings()
{
    assert(IsMainThread());
    CPropertyContainer root;
    LoadOrReport(NPopulationFiles::DataPath(m_settingsFile), root, "PopulationManagerSettings");
    // Made before the first build, so that SetupPopulations finds it and resets it like on any
    // later build.
    m_corpses = std::make_unique<CAnimalCorpseManager>(*this);
    // The first build draws with the settings in force before the file is read.
    SetupPopulations(m_reserve, true);
    ReadPopulationSettings(root);
    // Both values hold only until the next UpdateSpawning: SetupPopulations has raised
    // m_populationsRebuilt, and OnPopulationsRebuilt then draws the time and the population again.
    m_nextCallTime = RandomFloat(10.0f, 30.0f);
    m_callingPopulation = PickCallingPopulationRecord();
    // Recording: the call animation's track event claims the channel with
    // its own label, whoever looks the name up first.
    m_playCallSound.Parse("play_call_sound", "", true);
    m_playCallSound.Subscribe(this);
    // The position in this table is the reserve number that HandleEvent passes to
    // SetupPopulations, so animal_population_zone_2 builds reserve 2. The names must stay in that
    // order, and there must be at least as many as m_zoneEvents has entries.
    static constexpr const char* kZoneEvents[] = {"animal_population_zone_0", "animal_population_zone_1",
                                                  "animal_population_zone_2"};
    for (size_t i = 0; i < m_zoneEvents.size(); ++i)
    {
        m_zoneEvents[i].Parse(kZoneEvents[i]);
        m_zoneEvents[i].Subscribe(this);
    }
}

// Copies the file's values over m_settings. Without the animal_population_settings node it returns
// at once and nothing changes, the scenario distances at the end included.
void CAnimalPopulationManager::ReadPopulationSettings(const CPropertyContainer& root)
{
    const CPropertyContainer* node = nullptr;
    if (root.FindByPath("animal_population_settings", node) != 0 || !node)
        return;
    SPopulationSettings& settings = m_settings;
    const CPropertyContainer* dot = nullptr;
    if (node->FindByPath("damage_over_time_settings", dot) == 0 && dot)
        dot->GetFloat(ManagerKey("default_dot_time"), settings.defaultDotTime);
    node->GetInt(ManagerKey("spawn_target_limit"), settings.spawnTargetLimit);
    float pushback = 400.0f;
    node->GetFloat(ManagerKey("spawn_limit_pushback_radius"), pushback);
    // 1073741824 is 32768 squared, so this equals squaring radius / 32768. The starting 400 gives
    // about 0.0122 squared, or 0.000149. Code that compares with it needs a squared distance on
    // the same scale.
    settings.pushbackRadiusSquared = pushback * pushback * (1.0f / 1073741824.0f);
    node->GetBool(ManagerKey("spawn_weight_use_normal_distribution"), settings.weightUseNormalDistribution);
    node->GetFloat(ManagerKey("spawn_weight_mean"), settings.weightMean);
    node->GetFloat(ManagerKey("spawn_weight_sigma"), settings.weightSigma);
    node->GetFloat(ManagerKey("min_dist_between_clues"), settings.minDistBetweenClues);
    float indicatorDistance = 3.0f;
    node->GetFloat(ManagerKey("min_clue_indicator_distance"), indicatorDistance);
    // Squared without any scaling, unlike the pushback radius: 3 becomes 9.
    settings.minClueIndicatorDistanceSquared = indicatorDistance * indicatorDistance;
    const CPropertyContainer* indicators = nullptr;
    if (node->FindByPath("indicator_settings", indicators) == 0 && indicators)
        m_indicators->ReadSettings(*indicators);
    const CPropertyContainer* animal = nullptr;
    if (node->FindByPath("animal_settings", animal) == 0 && animal)
    {
        animal->GetFloat(ManagerKey("animal_spawn_dist"), settings.animalSpawnDist);
        animal->GetFloat(ManagerKey("animal_despawn_dist"), settings.animalDespawnDist);
    }
    // Comes after the file's distances so that an active scenario wins over them. Whether one is
    // active is asked at this moment only; the despawn distance stays 20 beyond the spawn
    // distance.
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (scenarios && scenarios->IsScenarioActive())
    {
        settings.animalSpawnDist = 1000.0f;
        settings.animalDespawnDist = 1020.0f;
    }
}

// Undoes LoadSettings and InitializeSystem in an order that matters. The events go first, so that
// none can start a rebuild halfway through; then the users of the animals, then the pointers to
// them, then the populations.
void CAnimalPopulationManager::ShutdownSystem()
{
    m_playCallSound.Unsubscribe(this);
    for (CSendEvent& zone : m_zoneEvents)
        zone.Unsubscribe(this);
    m_corpses.reset();
    m_clues->Clear();
    m_indicators->Release();
    m_indicators->ReleaseDrawing();
    ClearAnimalCall();
    m_trackedAnimal = nullptr;
    m_lookedAt = m_previousLookedAt = nullptr;
    m_populations.clear();
    m_featureSets->Reset();
    m_spawned.clear();
    m_near.clear();
    m_callingPopulation = nullptr;
    // The types go after the populations, because each population holds a reference to its type.
    // The pointers to populations in the types' threat lists go with them.
    m_types.clear();
    m_paperDolls.clear();
}

std::string CAnimalPopulationManager::DataFilePath(const std::string& relative) const
{
    return NPopulationFiles::DataPath(relative);
}

// Draws from its own engine, so normal samples do not move the sequence of m_random.
float CAnimalPopulationManager::NormalSample(float mean, float sigma)
{
    // std::normal_distribution requires a sigma above 0. Written as a negated test so that a NaN
    // sigma also returns the mean.
    if (!(sigma > 0.0f))
        return mean;
    return m_normal(m_normalRandom, std::normal_distribution<float>::param_type(mean, sigma));
}

// Replaces an earlier patch manager, so m_reserve must be settled before the call. Clearing the
// flag lets the new manager's patches be reported once too.
void CAnimalPopulationManager::StartPatches()
{
    m_patches = std::make_unique<CAIPatchManager>(nullptr, m_streamer);
    m_patches->SetReserve(m_reserve);
    m_patchesReported = false;
}

// The patches follow the position given by the caller here, apart from the step list that
// UpdateSpawning runs. Before StartPatches the call does nothing.
void CAnimalPopulationManager::Update(const CVector3f& playerPosition)
{
    if (!m_patches)
        return;
    m_patches->Update(playerPosition);
    ReportResidentPatches();
}

// Called after each patch update, but prints once per StartPatches: it waits until nothing is
// loading or pending and the centre patch exists, then counts the centre and its eight neighbours.
void CAnimalPopulationManager::ReportResidentPatches()
{
    if (m_patchesReported || m_patches->IsLoading() || m_patches->GetPendingCount() != 0)
        return;
    const CAIPatchManager::SPatchSlot* centre = m_patches->GetNeighbour(0, 0);
    if (!centre)
        return;
    int loaded = 0;
    int failed = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (const CAIPatchManager::SPatchSlot* slot = m_patches->GetNeighbour(dx, dz))
            {
                // The comparisons add 0 or 1. A slot in some other state counts in neither sum, so
                // the two need not add up to nine.
                loaded += slot->state == CAIPatchManager::E_LOADED;
                failed += slot->state == CAIPatchManager::E_FAILED;
            }
    m_patchesReported = true;
    // The count of unreadable patches only when there are some: a clean run
    // prints no failure word.
    char failures[48] = "";
    if (failed > 0)
        std::snprintf(failures, sizeof(failures), ", %d failed", failed);
    DebugPrintf("CAnimalPopulationManager: navigation patches %d..%d x %d..%d of reserve %d: %d loaded%s\n",
                centre->x - 1, centre->x + 1, centre->z - 1, centre->z + 1, m_reserve, loaded, failures);
}

// Takes ownership and destroys the manager held before. Null is allowed: SetupPopulations and
// UpdateCorpses test for it.
void CAnimalPopulationManager::SetCorpseManager(std::unique_ptr<CAnimalCorpseManager> corpses)
{
    m_corpses = std::move(corpses);
}

// Takes a population ready made. It gets no start positions, serial numbers, spawner registration
// or threat links here, all of which SetupPopulations arranges for those it builds, and the next
// SetupPopulations destroys it with the rest.
void CAnimalPopulationManager::AdoptPopulation(std::unique_ptr<CAnimalPopulation> population)
{
    m_populations.push_back(std::move(population));
}

// Scales a 32-bit draw to 0..1 and then to the range: RandomFloat(10, 30) with a draw of
// 2147483648 gives 20. The largest draws round up to 1.0 when the double becomes a float, so high
// itself can come back.
float CAnimalPopulationManager::RandomFloat(float low, float high)
{
    const double r = double(m_random.Next()) * (1.0 / 4294967296.0);
    return low + (high - low) * float(r);
}

int32_t CAnimalPopulationManager::RandomIndex(int32_t n)
{
    // Gives 0 without a draw, and keeps n - 1 from wrapping to a huge unsigned number when n is 0.
    // An empty list therefore also yields index 0, so the caller must test for emptiness before
    // using it.
    if (n < 2)
        return 0;
    return static_cast<int32_t>(m_random.NextInRange(static_cast<uint32_t>(n - 1)));
}

int32_t CAnimalPopulationManager::FindAnimalTypeIndex(int32_t quilmId) const
{
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i]->quilmId == quilmId)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t CAnimalPopulationManager::FindAnimalTypeByName(const std::string& name) const
{
    // An empty name is refused up front, so it cannot match a type whose id text is empty.
    if (name.empty())
        return -1;
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i]->typeId.GetText() == name)
            return static_cast<int32_t>(i);
    return -1;
}

// Returns -1 for an unknown name; BuildPopulation then leaves that sex without a paper doll share.
int32_t CAnimalPopulationManager::FindPaperDollVariant(const std::string& name) const
{
    for (size_t i = 0; i < m_paperDolls.size(); ++i)
        if (m_paperDolls[i]->name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t CAnimalPopulationManager::FindClueType(const std::string& name) const
{
    return m_clues->FindClueType(name);
}

// Compares addresses, not ids: a copy of a type gives -1 even when its fields are equal.
int32_t CAnimalPopulationManager::FindAnimalTypeIndexOf(const CAnimalType& type) const
{
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].get() == &type)
            return int32_t(i);
    return -1;
}

void CAnimalPopulationManager::SetDecalManager(CDecalManager* decals) { m_clues->SetDecalManager(decals); }

void CAnimalPopulationManager::LoadClueTypes(const CPropertyContainer& root)
{
    m_clues->ReadDecalTypes(root);
    m_clues->ReadClueTypes(root);
    DebugPrintf("CClueManager: %zu decal types, %zu clue types\n", m_clues->GetDecalTypes().size(),
                m_clues->GetClueTypes().size());
}

// Goes by the populations in existence, not by the list of types. Removal must therefore run while
// the old populations are still there, and adding once the new ones are built. Two populations of
// one type make two calls for it.
void CAnimalPopulationManager::RegisterTypesWithSpawner(bool add)
{
    CAnimalSpawner* spawner = GameAnimalSpawner();
    if (!spawner)
        return;
    for (const auto& population : m_populations)
    {
        const CAnimalType& type = population->GetType();
        if (add)
            spawner->AddAnimalType(type.GetName(), type.entityFile);
        else
            spawner->RemoveAnimalType(type.GetName());
    }
}

// Relies on BuildPopulations having checked the type index, the counts and that there is at least
// one group. The groups are built before the features and positions, as placement depends on who
// leads which group.
void CAnimalPopulationManager::BuildPopulation(const SPopulationDefinition& definition, int32_t reserve)
{
    CAnimalType& type = *m_types[size_t(definition.animal)];
    // At most one entry with share 1 for each sex, so the animals of a sex have a single paper
    // doll to draw on. The list stays empty when the type's variant is not found.
    std::vector<SPaperDollShare> maleDolls;
    std::vector<SPaperDollShare> femaleDolls;
    const int32_t male = FindPaperDollVariant(type.malePaperDollVariant);
    const int32_t female = FindPaperDollVariant(type.femalePaperDollVariant);
    if (male >= 0)
        maleDolls.push_back({1, male});
    if (female >= 0)
        femaleDolls.push_back({1, female});
    char path[192];
    // For reserve 1 and a type named x this gives ai/forbiddenmaps/reserve_1/x_reserve_1.apm.
    // snprintf cuts a longer path off at 191 characters.
    std::snprintf(path, sizeof(path), "ai/forbiddenmaps/reserve_%d/%s_reserve_%d.apm", reserve,
                  type.GetName(), reserve);
    auto population =
        std::make_unique<CAnimalPopulation>(*this, definition.index, type, definition.malesTotal,
                                            definition.femalesTotal, path, maleDolls, femaleDolls);
    // The first definition only adds to the totals.
    if (definition.groups.size() >= 2)
    {
        // Definition group i becomes runtime group i - 1: a definition with four entries gives the
        // three groups 0, 1 and 2. A single entry leaves the population without groups.
        population->ResetGroups(static_cast<int32_t>(definition.groups.size()) - 1);
        for (size_t i = 1; i < definition.groups.size(); ++i)
            population->BuildGroup(static_cast<int32_t>(i) - 1, definition.groups[i]);
    }
    population->SetMayReport(definition.spawnLicense == 1);
    const bool hasDensityType =
        definition.densityType >= 0 && size_t(definition.densityType) < m_types.size();
    const std::string densityMap =
        hasDensityType ? m_types[size_t(definition.densityType)]->GetDensityMap(reserve) : "";
    population->SetDefensiveInfluenceDist(type.defensiveInfluenceDist);
    population->AssignFeatures();
    // Passing the name, even an empty one, stores it in the population, which is how
    // OnPopulationsRebuilt can place the animals again without the definition.
    InitAnimalPositions(*population, &densityMap);
    // Serials run on from one population to the next: if the first has 30 animals numbered from 0,
    // the second starts at 30. SetupPopulations sets the counter back to 0.
    m_nextSerial = population->AssignSerials(m_nextSerial);
    // Counts the animals that placement gave up on; Freeze marks them with this state.
    int32_t frozen = 0;
    for (const auto& animal : population->GetAnimals())
        frozen += animal->stateRecord.state == SAbstractAnimalState::kStateStuck ? 1 : 0;
    DebugPrintf("CAnimalPopulationManager: population %d (%s): %d males, %d females, %zu groups, %d frozen\n",
                definition.index, type.GetName(), definition.malesTotal, definition.femalesTotal,
                population->GetGroups().size(), frozen);
    m_populations.push_back(std::move(population));
}

// Checks each definition before it is built and skips a bad one without stopping the others. An
// unknown type or an empty group list is passed over silently, while bad counts are logged.
// Skipping means that a population's position in m_populations can differ from its index.
void CAnimalPopulationManager::BuildPopulations(const std::vector<SPopulationDefinition>& definitions,
                                                int32_t reserve)
{
    m_populations.reserve(m_populations.size() + definitions.size());
    for (const SPopulationDefinition& definition : definitions)
    {
        if (definition.animal < 0 || size_t(definition.animal) >= m_types.size() || definition.groups.empty())
            continue;
        // Added in 64 bits, because two large int32 counts would overflow before the comparison
        // with the limit.
        const int64_t animals = int64_t(definition.malesTotal) + int64_t(definition.femalesTotal);
        if (definition.malesTotal < 0 || definition.femalesTotal < 0 || animals > kMaxPopulationAnimals)
        {
            DebugPrintf(
                "CAnimalPopulationManager: population %d asks for %d males and %d females, not built.\n",
                definition.index, definition.malesTotal, definition.femalesTotal);
            continue;
        }
        BuildPopulation(definition, reserve);
    }
}

// Appends to the types' lists, so SetupPopulations has to empty them first. Runs once the
// populations are all built, since a threat may come from one built later. Two populations of the
// same threatening type give two entries, each with the distances for males and females.
void CAnimalPopulationManager::LinkThreatPopulations()
{
    for (const auto& type : m_types)
        for (const auto& [typeId, distance] : type->threatDistances)
            for (const auto& population : m_populations)
                if (population->GetType().typeId.GetId() == typeId)
                    type->threatPopulations.push_back({population.get(), distance.male, distance.female});
}

// Main thread only. The old populations are taken apart from the outside in: spawner registration,
// threat links, corpse places, calls, pointers and characters, and last the animals themselves.
// The reserve applies to this build and is not stored in m_reserve.
void CAnimalPopulationManager::SetupPopulations(int32_t reserve, bool releaseTypesFirst)
{
    assert(IsMainThread());
    if (releaseTypesFirst)
        RegisterTypesWithSpawner(false);
    // Seeds the run-time generator that AssignFeatures draws from; m_random is separate and keeps
    // its sequence.
    NPlatform::SRand(static_cast<unsigned int>(std::time(nullptr)) ^ 0xBB40E64Eu);
    // These lists hold plain pointers to the populations destroyed below, and
    // LinkThreatPopulations appends to them after the build.
    for (const auto& type : m_types)
        type->threatPopulations.clear();
    // Corpse places name groups of the populations about to go.
    if (m_corpses)
        m_corpses->Reset();
    ClearAnimalCall();
    // Nothing may point into the animals about to go: their characters go
    // back to the spawner, and the indicators of their clues and markers
    // are free again.
    m_trackedAnimal = nullptr;
    m_lookedAt = m_previousLookedAt = nullptr;
    // The reference is taken before Despawn, which may already drop the animal from the list. The
    // erase afterwards does nothing in that case, and otherwise makes sure that the list shrinks
    // and the loop ends.
    while (!m_spawned.empty())
    {
        CPopulationAnimal& animal = *m_spawned.back();
        Despawn(animal);
        std::erase(m_spawned, &animal);
    }
    m_near.clear();
    m_indicators->Release();
    // The cached antler pairs are keyed by the animals about to go.
    m_featureSets->Reset();
    m_populations.clear();
    // Makes the next UpdateSpawning run OnPopulationsRebuilt, once, ahead of the steps that move
    // or draw animals.
    m_populationsRebuilt = true;
    m_world->ResetPlayerDevices();
    m_roundRobinCursor = 0;
    m_clues->AllocateClues();
    m_callingPopulation = nullptr;
    m_nextSerial = 0;
    // The lock is lifted for the reads below and put back after the build. A return added in
    // between would leave it cleared. InitAnimalPositions does the same within this stretch and
    // restores the value it found.
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "SetupPopulations");
    // A scenario's file wins over the one from the settings file, which in turn wins over the
    // default.
    std::string path = m_populationsFile;
    std::string scenarioFile;
    if (const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance())
        if (scenarios->GetPopulationsFile(scenarioFile))
            // The scenario's folder is a whole path already.
            path = !scenarioFile.empty() && scenarioFile[0] == '/' ? scenarioFile : NPopulationFiles::DataPath(scenarioFile);
    std::vector<SPopulationDefinition> definitions;
    CPropertyContainer root;
    // When the file cannot be loaded the list stays empty and the setup goes on; the number of
    // populations in the closing log line shows the outcome.
    if (NPopulationFiles::LoadFile(path, root))
        NPopulationDefinitions::ReadPopulation(definitions, root, *this, reserve);
    // The client works on the definitions before anything is built, so its changes pass through
    // the same checks in BuildPopulations as the file's values.
    if (const CQuilmClient* client = CQuilmClient::GetInstance())
    {
        CPopulationSpawnTarget target(definitions, *this);
        client->ApplySpawnData(target, reserve);
    }
    BuildPopulations(definitions, reserve);
    RegisterTypesWithSpawner(true);
    LinkThreatPopulations();
    NLibrary::g_syncLoadLock = syncLoadLock;
    size_t animals = 0;
    for (const auto& population : m_populations)
        animals += population->GetAnimals().size();
    DebugPrintf("CAnimalPopulationManager: reserve %d, %zu populations built, %zu animals\n", reserve,
                m_populations.size(), animals);
}

// --- frame ---------------------------------------------------------------

const std::vector<CAnimalPopulationManager::SUpdateStep>& CAnimalPopulationManager::GetUpdateSteps()
{
    // The order is part of the behaviour. The player position comes first because later steps use
    // it; a rebuild is finished before the animals are stepped; indicators are drawn after the
    // clues have been updated. The table is made on the first call and shared from then on.
    static const std::vector<SUpdateStep> steps = {
        {"player_position", &CAnimalPopulationManager::UpdatePlayer},
        {"populations_rebuilt", &CAnimalPopulationManager::UpdateRebuilt},
        {"feature_models", &CAnimalPopulationManager::UpdateFeatureModels},
        {"abstract_animals", &CAnimalPopulationManager::UpdateAbstractAnimals},
        {"clues", &CAnimalPopulationManager::UpdateClues},
        {"indicators", &CAnimalPopulationManager::DrawIndicators},
        {"damage_over_time", &CAnimalPopulationManager::UpdateDamageOverTime},
        {"calls", &CAnimalPopulationManager::UpdateCalls},
        {"near_animals", &CAnimalPopulationManager::UpdateNearAnimals},
        {"spotting", &CAnimalPopulationManager::UpdateSpotting},
        {"corpses", &CAnimalPopulationManager::UpdateCorpses},
        {"navigation_patches", &CAnimalPopulationManager::UpdatePatches},
    };
    return steps;
}

// Moves the clock first, as the call times and clue reports are measured against m_elapsedTime,
// and then the camera, which the feature model and clue steps read.
void CAnimalPopulationManager::UpdateSpawning(float dt)
{
    assert(IsMainThread());
    m_elapsedTime += dt;
    UpdateCamera();
    // Every indicator written this frame goes to the parity being built.
    m_indicators->SetRenderFrame(m_clueServices->GetRenderFrame());
    for (const SUpdateStep& step : GetUpdateSteps())
        (this->*step.run)(dt);
}

void CAnimalPopulationManager::UpdatePlayer(float)
{
    CVector3f position;
    // With no player position the last known one stays in force for the steps that follow.
    if (!m_world->GetPlayerPosition(position))
        return;
    m_playerU = NWorldGrid::ToU(position.x);
    m_playerV = NWorldGrid::ToV(position.z);
}

void CAnimalPopulationManager::UpdateRebuilt(float)
{
    if (m_populationsRebuilt)
        OnPopulationsRebuilt();
}

// The feature sets, clues, indicators, damage over time, calls, spotting
// and navigation patches join these steps as they are built.
void CAnimalPopulationManager::UpdateFeatureModels(float dt)
{
    m_featureSets->Update(dt, m_camera, m_settings.animalDespawnDist);
}
void CAnimalPopulationManager::UpdateClues(float dt)
{
    // Looking along +z is the starting value handed to GetCamera.
    CVector3f look(0.0f, 0.0f, 1.0f);
    CVector3f camera;
    m_clueServices->GetCamera(camera, look);
    // The point passed on is put together from two sources: x and z come from the player's last
    // known position, the height from the camera.
    const CVector3f player(NWorldGrid::ToX(m_playerU), m_camera.y, NWorldGrid::ToZ(m_playerV));
    m_clues->Update(dt, player, look, m_playerU, m_playerV);
    ReportClueCounts();
}

// Prints at most once a second of elapsed time. Clues that come and go in equal number still show:
// 2 placed and 2 removed are printed although the active count is the same.
void CAnimalPopulationManager::ReportClueCounts()
{
    if (m_elapsedTime - m_clueReportTime < 1.0f)
        return;
    m_clueReportTime = m_elapsedTime;
    int32_t placed = 0;
    int32_t removed = 0;
    m_clues->TakeCounts(placed, removed);
    int32_t active = 0;
    for (int32_t i = 0; i < m_clues->GetCount(); ++i)
        active += m_clues->GetClue(i).active;
    // Quiet while nothing changes.
    if (placed == 0 && removed == 0 && active == m_lastActiveClues)
        return;
    m_lastActiveClues = active;
    DebugPrintf("CClueManager: %d placed, %d removed in the last second; %d active, %zu in view range\n",
                placed, removed, active, m_clues->GetPlacedClues().size());
}

void CAnimalPopulationManager::DrawIndicators(float)
{
    m_indicators->SetRenderFrame(m_clueServices->GetRenderFrame());
    m_indicators->Draw(m_clueServices->IsScopeOverlayShown(), m_clueServices->AreWorldMarkersHidden());
}
void CAnimalPopulationManager::UpdateDamageOverTime(float dt) { m_dot.Update(dt); }
void CAnimalPopulationManager::UpdateCorpses(float dt)
{
    if (m_corpses)
        m_corpses->Update(dt);
}
void CAnimalPopulationManager::UpdatePatches(float) {}

// Round robin over every animal once at most, within the frame's budget;
// the next frame goes on where this one stopped.
void CAnimalPopulationManager::UpdateAbstractAnimals(float dt)
{
    // Timers advance for every population each frame, outside the budget. The steps below take no
    // dt, as an animal may wait several frames for its turn.
    for (const auto& population : m_populations)
        population->UpdateInterestTimers(dt);
    if (m_populations.empty())
        return;
    CTimeBudget budget;
    budget.Start(m_abstractBudget);
    const int32_t count = int32_t(m_populations.size());
    // Keeps the cursor valid even if there are fewer populations than when it was last moved.
    m_roundRobinCursor %= count;
    // The round ends on return to this pair of population and animal. With populations of 3 and 2
    // animals, starting at animal 1 of the first, it steps 1 and 2, then 0 and 1 of the second,
    // then 0 of the first, and stops after five. The first flag keeps the loop from ending before
    // it has begun.
    const int32_t startPopulation = m_roundRobinCursor;
    const int32_t startCursor = m_populations[size_t(startPopulation)]->GetRoundRobinCursor();
    bool first = true;
    while (true)
    {
        CAnimalPopulation& population = *m_populations[size_t(m_roundRobinCursor)];
        // Tested ahead of the empty case, so that the loop also ends when none of the populations
        // has an animal.
        if (!first && m_roundRobinCursor == startPopulation &&
            population.GetRoundRobinCursor() == startCursor)
            break;
        first = false;
        // The budget is for animals: an empty population costs no test.
        if (population.GetAnimalCount() == 0)
        {
            // Moves on by hand, because AdvanceCursor counts modulo the number of animals, which
            // is 0 here.
            m_roundRobinCursor = (m_roundRobinCursor + 1) % count;
            continue;
        }
        // Asked before the step, so the cursor still names the animal that was not reached and the
        // next frame starts with it.
        if (budget.IsExhausted())
            break;
        population.Step();
        ++m_firstRoundSteps;
        if (population.AdvanceCursor())
            m_roundRobinCursor = (m_roundRobinCursor + 1) % count;
    }
    ReportFirstRound();
}

// Prints once, when the number of steps has reached the number of animals, and shows over how many
// frames the budget spread that first round. While there are no animals the frames are counted but
// nothing is printed.
void CAnimalPopulationManager::ReportFirstRound()
{
    if (m_firstRoundReported)
        return;
    ++m_firstRoundFrames;
    const int32_t animals = CountAnimals();
    if (animals == 0 || m_firstRoundSteps < animals)
        return;
    m_firstRoundReported = true;
    int32_t roaming = 0;
    for (const auto& population : m_populations)
        for (const auto& animal : population->GetAnimals())
            roaming += animal->stateRecord.state != SAbstractAnimalState::kStateInitialising;
    DebugPrintf(
        "CAnimalPopulationManager: %d abstract steps in %d frames, %d of %d animals past initialising\n",
        m_firstRoundSteps, m_firstRoundFrames, roaming, animals);
}

// Answers the flag set by SetupPopulations. The null name makes InitAnimalPositions use the stored
// density map, so the positions drawn during the build are replaced by new ones. The next call
// falls 30 to 60 seconds ahead: a draw of 0.5 gives 45.
void CAnimalPopulationManager::OnPopulationsRebuilt()
{
    m_populationsRebuilt = false;
    for (const auto& population : m_populations)
    {
        population->ResetAfterRebuild();
        InitAnimalPositions(*population, nullptr);
    }
    m_nextCallTime = m_elapsedTime + 30.0f + 30.0f * RandomUnit();
    m_callingPopulation = PickCallingPopulationRecord();
    m_featureSets->Reset();
}

// The call sound is tested first and ends the handling even when its data names no caller.
// Otherwise the matching zone event's position is the reserve to build, and the whole
// SetupPopulations runs inside the event.
void CAnimalPopulationManager::HandleEvent(CEventChannel* channel, void* data)
{
    assert(IsMainThread());
    if (m_playCallSound.Contains(channel))
    {
        if (const void* caller = GetCallSoundCaller(data))
            OnCallVoiced(caller);
        return;
    }
    for (size_t i = 0; i < m_zoneEvents.size(); ++i)
        if (m_zoneEvents[i].Contains(channel))
        {
            SetupPopulations(int32_t(i), true);
            return;
        }
}

// --- animals -------------------------------------------------------------

int32_t CAnimalPopulationManager::CountAnimals() const
{
    int32_t count = 0;
    for (const auto& population : m_populations)
        count += population->GetAnimalCount();
    return count;
}

// Takes the animal off both lists and does no more: it stays owned by its population. An animal
// that is on neither list does no harm. As it erases, it must not be called from a loop over one
// of these lists, such as the one in RaiseThreatNear.
void CAnimalPopulationManager::RemoveSpawnedAnimal(CPopulationAnimal& animal)
{
    std::erase(m_near, &animal);
    std::erase(m_spawned, &animal);
}

// Gives each population of the type its own record, with position and lengths converted from
// metres to the normalised grid; probability and lifetime are kept as given. A type without a
// population leaves no record.
void CAnimalPopulationManager::SetInterestPoint(const CVector3f& position, int32_t id, int32_t animalTypeId,
                                                bool attracts, float initialRadius, float maximumRadius,
                                                float radiusIncrease, float minimumRadius, float probability,
                                                float lifetime)
{
    assert(IsMainThread());
    // Shared by the records of one call, and used up even when no population matches.
    const int32_t callNumber = m_interestCalls++;
    for (const auto& population : m_populations)
    {
        if (population->GetType().typeId.GetId() != animalTypeId)
            continue;
        SInterestRecord record;
        record.id = id;
        record.u = NWorldGrid::ToU(position.x);
        record.v = NWorldGrid::ToV(position.z);
        record.radius = NWorldGrid::ToNormalised(initialRadius);
        record.maximumRadius = NWorldGrid::ToNormalised(maximumRadius);
        record.minimumRadius = NWorldGrid::ToNormalised(minimumRadius);
        record.probability = probability;
        record.radiusIncrease = NWorldGrid::ToNormalised(radiusIncrease);
        record.lifetime = lifetime;
        record.attracts = attracts;
        record.callNumber = callNumber;
        population->EditInterests().push_back(record);
    }
}

// Raises the alarm in every population whatever its distance; the position goes along in grid
// coordinates, and Step hands the alarm on to single animals.
void CAnimalPopulationManager::NotifyGunshot(const CVector3f& position, float strength)
{
    assert(IsMainThread());
    for (const auto& population : m_populations)
        population->RaiseAlarm(strength, NWorldGrid::ToU(position.x), NWorldGrid::ToV(position.z));
}

// Spawned animals' agents carry their threat once the spawning is built; the
// record stands in until then.
void CAnimalPopulationManager::RaiseThreatNear(const CVector3f& position, float radius, float amount)
{
    assert(IsMainThread());
    // Stops a radius of 0, below 0 or NaN before the division further down.
    if (!(radius > 0.0f))
        return;
    for (CPopulationAnimal* animal : m_spawned)
    {
        const CVector3f at = animal->GetWorldPosition(true);
        const float dx = at.x - position.x;
        const float dy = at.y - position.y;
        const float dz = at.z - position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance >= radius)
            continue;
        // Falls off evenly with distance: radius 100, amount 0.5 and an animal 25 away give 75 /
        // 100 * 0.5 = 0.375. At the radius itself it would be 0, which is why those animals are
        // skipped above.
        const float raise = (radius - distance) / radius * amount;
        // The agent's own value: the next spawned step copies it to the record.
        if (IPopulationCharacter* character = animal->character.get())
            character->SetThreat(character->GetThreatLevel() + raise, character->GetThreatState());
        else
            animal->stateRecord.threatLevel += raise;
    }
}

// Makes the first population of the type the next caller, due at once, and so replaces the call
// that was scheduled. Returns false and changes nothing when there is no such population.
bool CAnimalPopulationManager::RequestAnswerCall(int32_t typeId)
{
    for (const auto& population : m_populations)
        if (population->GetType().typeId.GetId() == typeId)
        {
            m_callingPopulation = population.get();
            m_nextCallTime = m_elapsedTime;
            m_callIsAnswer = true;
            return true;
        }
    return false;
}

// Searches by the definition's index, not by position: if definitions 0, 1 and 2 are given and 1
// is skipped, index 2 sits at position 1.
CAnimalPopulation* CAnimalPopulationManager::FindPopulation(int32_t index)
{
    for (const auto& population : m_populations)
        if (population->GetIndex() == index)
            return population.get();
    return nullptr;
}

// A miss returns the number of populations, not -1, so callers compare the result with the size
// before using it.
int32_t CAnimalPopulationManager::FindPopulationIndex(int32_t index) const
{
    for (size_t i = 0; i < m_populations.size(); ++i)
        if (m_populations[i]->GetIndex() == index)
            return int32_t(i);
    return int32_t(m_populations.size());
}

// Returns the position found, or the number of populations when there is no such index, in which
// case nothing was enabled. DisableGroup follows the same rule.
int32_t CAnimalPopulationManager::EnableGroup(int32_t population, int32_t group)
{
    const int32_t found = FindPopulationIndex(population);
    if (size_t(found) < m_populations.size())
        m_populations[size_t(found)]->EnableGroup(group);
    return found;
}

int32_t CAnimalPopulationManager::DisableGroup(int32_t population, int32_t group)
{
    const int32_t found = FindPopulationIndex(population);
    if (size_t(found) < m_populations.size())
        m_populations[size_t(found)]->DisableGroup(group);
    return found;
}

// The start wound comes with the hit handling.

// --- start positions -----------------------------------------------------

SDensityGrid SDensityGrid::FromBitmap(const SBitmap& bitmap)
{
    // A bitmap that cannot be used returns this grid with no cells, which is what
    // InitAnimalPositions tests for.
    SDensityGrid grid;
    const SBitmap::SInfoHeader& info = bitmap.infoHeader;
    const int32_t bytesPerPixel = info.bitsPerPixel / 8;
    // Only whole-byte formats of 1, 3 or 4 bytes are read. INT32_MIN is refused because its
    // absolute value does not fit the int32 height of the grid.
    if ((info.bitsPerPixel != 8 && info.bitsPerPixel != 24 && info.bitsPerPixel != 32) || info.width <= 0 ||
        info.height == 0 || info.height == INT32_MIN)
        return grid;
    const int64_t width = info.width;
    const int64_t height = std::abs(int64_t(info.height));
    // Rows may be padded, so the row length comes from the image size when there is one: 24 bits,
    // 5 wide, 2 high and 32 bytes give 16 per row, where the pixels take 15. With an image size of
    // 0 the rows count as unpadded.
    const int64_t stride = info.imageSize != 0 ? int64_t(info.imageSize) / height : width * bytesPerPixel;
    // Rejects rows too short for their pixels and pixel data shorter than the header claims,
    // either of which would make the loops read past the end.
    if (stride < width * bytesPerPixel || stride * height > int64_t(bitmap.pixels.size()))
        return grid;
    grid.width = int32_t(width);
    grid.height = int32_t(height);
    // Four floats for each cell, whatever the source format. A byte is divided by 256, so 255
    // becomes about 0.996 and a value read from the image stays below 1.
    grid.cells.resize(size_t(width * height * 4));
    for (int64_t i = 0; i < height; ++i)
    {
        // Grid row 0 is the last stored row: the top of a bottom-up image.
        const uint8_t* row = bitmap.pixels.data() + (height - 1 - i) * stride;
        for (int64_t j = 0; j < width; ++j)
        {
            const uint8_t* pixel = row + j * bytesPerPixel;
            float* cell = &grid.cells[size_t((i * width + j) * 4)];
            if (bytesPerPixel == 1)
                cell[0] = cell[1] = cell[2] = float(pixel[0]) / 256.0f, cell[3] = 1.0f;
            else if (bytesPerPixel == 3)
            {
                // Stored blue, green, red.
                cell[0] = float(pixel[2]) / 256.0f;
                cell[1] = float(pixel[1]) / 256.0f;
                cell[2] = float(pixel[0]) / 256.0f;
                cell[3] = 1.0f;
            }
            else
                for (int k = 0; k < 4; ++k)
                    cell[k] = float(pixel[k]) / 256.0f;
        }
    }
    return grid;
}

// Divides by 4294967295, so both 0 and 1 can come out, where RandomFloat scales by 4294967296.
float CAnimalPopulationManager::RandomUnit() { return float(double(m_random.Next()) / 4294967295.0); }

// Picks a cell with a chance in proportion to its weight, by adding up weights until they pass a
// random share of the total. With weights 0.25, 0 and 0.75 and a target of 0.3, the sums 0.25,
// 0.25 and 1.0 choose the third cell. totalWeight must be the sum of the same weights.
void CAnimalPopulationManager::PickDensityCell(const SDensityGrid& grid, float totalWeight, int32_t& row,
                                               int32_t& column)
{
    // Stays the answer when no sum passes the target: for an empty grid, a total of 0, or a target
    // that rounding has brought up to the total.
    row = 0;
    column = 0;
    const float target = RandomFloat(0.0f, 1.0f) * totalWeight;
    float sum = 0.0f;
    for (int32_t i = 0; i < grid.height; ++i)
        for (int32_t j = 0; j < grid.width; ++j)
        {
            sum += grid.Weight(i, j);
            // Strictly greater, so a cell of weight 0 is not chosen by the sum.
            if (sum > target)
            {
                // Turns the grid's row order round for the forbidden map: in a grid of 512 rows,
                // row 0 becomes map row 511.
                row = grid.height - 1 - i;
                column = j;
                return;
            }
        }
}

void CAnimalPopulationManager::InitAnimalPositions(CAnimalPopulation& population,
                                                   const std::string* densityMapName)
{
    // A name passed in is stored and used, even if it is empty. Null means placing again with the
    // stored name, and an empty stored name then leaves the animals where they are.
    if (densityMapName)
        population.SetDensityMapName(*densityMapName);
    else if (population.GetDensityMapName().empty())
        return;
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "InitAnimalPositions");
    SBitmap bitmap;
    SDensityGrid grid;
    const std::string path = NPopulationFiles::DataPath(population.GetDensityMapName());
    if (LoadBitmap(bitmap, path))
        grid = SDensityGrid::FromBitmap(bitmap);
    // A picked grid cell is used directly as a cell of the forbidden map, so both must have the
    // same size. An unusable grid is emptied, not fatal: each pick then gives cell (0, 0), and the
    // search for a free cell starts from there.
    const CBinaryMap2D& map = population.GetForbiddenMap();
    if (grid.cells.empty())
        DebugPrintf("CAnimalPopulationManager: density map '%s' not loaded.\n", path.c_str());
    else if (uint32_t(grid.width) != map.GetColumns() || uint32_t(grid.height) != map.GetRows())
    {
        DebugPrintf("CAnimalPopulationManager: density map '%s' is %d x %d, the forbidden map %u x %u; not "
                    "used.\n",
                    path.c_str(), grid.width, grid.height, map.GetColumns(), map.GetRows());
        grid = SDensityGrid();
    }
    float total = 0.0f;
    // Steps by four to add up the first channel of each cell.
    for (size_t i = 0; i < grid.cells.size(); i += 4)
        total += grid.cells[i];
    // Leaders and animals without a group get their places first, because PlaceMembers scatters
    // the rest around their leaders.
    PlaceFirstPass(population, grid, total);
    PlaceMembers(population);
    NLibrary::g_syncLoadLock = syncLoadLock;
}

namespace
{
void SetStart(CPopulationAnimal& animal, float u, float v)
{
    animal.u = animal.homeU = u;
    animal.v = animal.homeV = v;
}

// Gives up on placing the animal. The state also tells PlaceMembers to leave the group alone if
// this was its leader.
void Freeze(CPopulationAnimal& animal)
{
    SetStart(animal, 0.0f, 0.0f);
    animal.stateRecord.state = SAbstractAnimalState::kStateStuck;
}

int64_t CellOf(float position, uint32_t cells)
{
    // Limits the upper end only: with 512 cells, position 1.0 gives 512 and is brought back to
    // 511, while -0.001 gives -1 and stays negative for the caller's test.
    return std::min<int64_t>(int64_t(std::floor(double(cells) * double(position))), int64_t(cells) - 1);
}
} // namespace

// Handles animals without a group and the leaders of groups. The members of a group that has no
// leader are passed over here and in PlaceMembers, so they keep the position they had.
void CAnimalPopulationManager::PlaceFirstPass(CAnimalPopulation& population, const SDensityGrid& grid,
                                              float totalWeight)
{
    const CBinaryMap2D& map = population.GetForbiddenMap();
    for (const auto& animal : population.GetAnimals())
    {
        const SPopulationGroup* group = animal->group;
        if (group && group->leader != animal.get())
            continue;
        // A fixed position is taken as it is, without a density draw or a look at the forbidden
        // map.
        if (group && group->HasFixedPosition())
        {
            SetStart(*animal, NWorldGrid::ToU(float(group->fixedX)), NWorldGrid::ToV(float(group->fixedZ)));
            animal->stateRecord.movesWhileInitialising = false;
            continue;
        }
        int32_t row = 0;
        int32_t column = 0;
        PickDensityCell(grid, totalWeight, row, column);
        // The search runs only when the picked cell is blocked; it starts from that cell and puts
        // the free one it finds into the same two variables.
        if (map.IsCellBlocked(row, column, 0) && !map.FindFreeCell(row, column, row, column))
        {
            DebugPrintf("COULDN'T SET ANIMAL START LOCATION: %d %d. Setting animal position to (0,0) and "
                        "freezing.\n",
                        row, column);
            Freeze(*animal);
            continue;
        }
        // Drawn in two statements because the order in which call arguments are evaluated is not
        // fixed. The formula below keeps the animal a tenth of a cell away from the edges: column
        // 100 of 512 with r1 = 0.5 gives 100.5 / 512, about 0.196.
        const float r1 = RandomUnit();
        const float r2 = RandomUnit();
        SetStart(*animal, (float(column) + 0.1f + 0.8f * r1) / float(map.GetColumns()),
                 (float(row) + 0.1f + 0.8f * r2) / float(map.GetRows()));
    }
}

// Places the members around leaders already placed by PlaceFirstPass. When the leader is stuck its
// members are skipped, neither moved nor frozen.
void CAnimalPopulationManager::PlaceMembers(CAnimalPopulation& population)
{
    const CBinaryMap2D& map = population.GetForbiddenMap();
    const uint32_t rows = map.GetRows();
    const uint32_t columns = map.GetColumns();
    for (const auto& animal : population.GetAnimals())
    {
        const SPopulationGroup* group = animal->group;
        if (!group || group->leader == animal.get() || !group->leader ||
            group->leader->stateRecord.state == SAbstractAnimalState::kStateStuck)
            continue;
        const CPopulationAnimal& leader = *group->leader;
        const CVector3f at = leader.GetWorldPosition(false);
        // The distance, not the area, is drawn evenly, so members gather more densely near the
        // leader. A group radius of 50 and a draw of 0.5 give 25 metres.
        const float radius = RandomUnit() * group->radius;
        const float angle = RandomUnit() * 6.2831855f;
        float u = NWorldGrid::ToU(at.x + radius * std::cos(angle));
        float v = NWorldGrid::ToV(at.z + radius * std::sin(angle));
        // Members of a fixed group are scattered too, but like their leader they are not checked
        // against the forbidden map.
        if (group->HasFixedPosition())
        {
            SetStart(*animal, u, v);
            animal->stateRecord.movesWhileInitialising = false;
            continue;
        }
        // Below 0 lies outside the world: a negative cell counts as forbidden.
        if (map.IsCellBlocked(CellOf(v, rows), CellOf(u, columns), 0))
        {
            // Pulls the member back to the leader's cell, one axis at a time, and leaves it just
            // inside the edge it came from. With the leader in column 100 of 512 and the member in
            // 103, u becomes 100.99 / 512. An axis on which the cells already agree keeps its
            // value.
            const int64_t row = CellOf(v, rows);
            const int64_t column = CellOf(u, columns);
            const int64_t leaderRow = CellOf(leader.v, rows);
            const int64_t leaderColumn = CellOf(leader.u, columns);
            if (column < leaderColumn)
                u = (float(leaderColumn) + 0.01f) / float(columns);
            else if (column > leaderColumn)
                u = (float(leaderColumn) + 0.99f) / float(columns);
            if (row < leaderRow)
                v = (float(leaderRow) + 0.01f) / float(rows);
            else if (row > leaderRow)
                v = (float(leaderRow) + 0.99f) / float(rows);
            // By now the member is in the leader's own cell, so this fails only if that cell is
            // itself blocked.
            if (map.IsCellBlocked(CellOf(v, rows), CellOf(u, columns), 0))
            {
                DebugPrintf("COULDN'T SET ANIMAL START LOCATION (group): %d %d. Setting animal position to "
                            "(0,0) and freezing.\n",
                            int32_t(CellOf(v, rows)), int32_t(CellOf(u, columns)));
                Freeze(*animal);
                continue;
            }
        }
        SetStart(*animal, u, v);
    }
}

// --- The animal bodies' calls ------------------------------------------------------
