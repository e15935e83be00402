#include "Game/AnimalPopulation/AnimalPopulationManager.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalBehaviour/AIPatchManager.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/AnimalPopulation/PopulationSpawnTarget.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Graphics/PaperDollSpecification.h"
#include "Online/QuilmClient.h"
#include "platform/System/Random.h"

#include <cstdio>
#include <ctime>

namespace
{
uint32_t ManagerKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string DataPath(const std::string& relative)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relative) : relative;
}

// Loads a file of the data folder; empty, with the diagnostic, when it fails.
void LoadOrReport(const std::string& path, CPropertyContainer& root, const char* what)
{
    if (!NPopulationFiles::LoadFile(path, root))
        DebugPrintf("ERROR: Failed to load %s (%s)\n", what, path.c_str());
}

CAnimalSpawner* GameAnimalSpawner()
{
    CSpawnSystem* spawn = CSpawnSystem::GetInstance();
    return spawn ? &spawn->GetAnimalSpawner() : nullptr;
}
} // namespace

CAnimalPopulationManager::CAnimalPopulationManager(CResourceStreamer* streamer)
    : m_random(static_cast<uint32_t>(std::time(nullptr))), m_populationsFile(DataPath(kPopulationsFile)),
      m_streamer(streamer)
{
}

CAnimalPopulationManager::~CAnimalPopulationManager() = default;

bool CAnimalPopulationManager::InitializeSystem(const CPropertyContainer* settings)
{
    if (!settings || !settings->GetString(ManagerKey("settings_file"), m_settingsFile))
        return false;
    CPropertyContainer root;
    LoadOrReport(DataPath(m_settingsFile), root, "PopulationManagerSettings");
    const CPropertyContainer* startup = nullptr;
    if (root.FindByPath("animal_population_settings/startup_settings", startup) == 0 && startup)
        startup->GetInt(ManagerKey("reserve"), m_reserve);
    StartPatches();
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    LoadOrReport(DataPath(kAnimalTypesFile), types, "AnimalTypes");
    LoadOrReport(DataPath(kPaperDollSpecificationsFile), paperDolls, "PaperdollSpecifications");
    LoadAnimalTypeFiles(types, paperDolls);
    std::string names;
    for (const auto& type : m_types)
        names += (names.empty() ? "" : ", ") + std::string(type->GetName());
    DebugPrintf(
        "CAnimalPopulationManager: reserve %d, %zu animal types (%s), %zu paper-doll specifications\n",
        m_reserve, m_types.size(), names.c_str(), m_paperDolls.size());
    return true;
}

void CAnimalPopulationManager::LoadAnimalTypeFiles(const CPropertyContainer& types,
                                                   const CPropertyContainer& paperDolls)
{
    NAnimalTypes::LoadAnimalTypes(types, *this);
    NAnimalTypes::LoadPaperDollSpecifications(paperDolls, *this);
    NAnimalTypes::ReadAnimalType(types, *this);
}

void CAnimalPopulationManager::LoadSettings() { SetupPopulations(m_reserve, true); }

void CAnimalPopulationManager::StartPatches()
{
    m_patches = std::make_unique<CAIPatchManager>(nullptr, m_streamer);
    m_patches->SetReserve(m_reserve);
    m_patchesReported = false;
}

void CAnimalPopulationManager::Update(const CVector3f& playerPosition)
{
    if (!m_patches)
        return;
    m_patches->Update(playerPosition);
    ReportResidentPatches();
}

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
                loaded += slot->state == CAIPatchManager::E_LOADED;
                failed += slot->state == CAIPatchManager::E_FAILED;
            }
    m_patchesReported = true;
    DebugPrintf("CAnimalPopulationManager: navigation patches %d..%d x %d..%d of reserve %d: %d loaded, %d "
                "failed\n",
                centre->x - 1, centre->x + 1, centre->z - 1, centre->z + 1, m_reserve, loaded, failed);
}

float CAnimalPopulationManager::RandomFloat(float low, float high)
{
    const double r = double(m_random.Next()) * (1.0 / 4294967296.0);
    return low + (high - low) * float(r);
}

int32_t CAnimalPopulationManager::RandomIndex(int32_t n)
{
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
    if (name.empty())
        return -1;
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i]->typeId.GetText() == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t CAnimalPopulationManager::FindPaperDollSpecification(const std::string& name) const
{
    for (size_t i = 0; i < m_paperDolls.size(); ++i)
        if (m_paperDolls[i]->name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t CAnimalPopulationManager::FindClueType(const std::string& name) const
{
    (void)name;
    return -1;
}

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

void CAnimalPopulationManager::BuildPopulation(const SPopulationDefinition& definition, int32_t reserve)
{
    CAnimalType& type = *m_types[size_t(definition.animal)];
    std::vector<SPaperDollShare> maleDolls;
    std::vector<SPaperDollShare> femaleDolls;
    const int32_t male = FindPaperDollSpecification(type.malePaperDollSpecification);
    const int32_t female = FindPaperDollSpecification(type.femalePaperDollSpecification);
    if (male >= 0)
        maleDolls.push_back({1, male});
    if (female >= 0)
        femaleDolls.push_back({1, female});
    char path[192];
    std::snprintf(path, sizeof(path), "ai/forbiddenmaps/reserve_%d/%s_reserve_%d.apm", reserve,
                  type.GetName(), reserve);
    auto population =
        std::make_unique<CAnimalPopulation>(*this, definition.index, type, definition.malesTotal,
                                            definition.femalesTotal, path, maleDolls, femaleDolls);
    // The first definition only adds to the totals.
    if (definition.groups.size() >= 2)
    {
        population->ResetGroups(static_cast<int32_t>(definition.groups.size()) - 1);
        for (size_t i = 1; i < definition.groups.size(); ++i)
            population->BuildGroup(static_cast<int32_t>(i) - 1, definition.groups[i]);
    }
    population->SetMayReport(definition.spawnLicense == 1);
    const bool hasDensityType =
        definition.densityType >= 0 && size_t(definition.densityType) < m_types.size();
    population->SetDensityMapName(
        hasDensityType ? m_types[size_t(definition.densityType)]->GetDensityMap(reserve) : "");
    population->SetDefensiveInfluenceDist(type.defensiveInfluenceDist);
    m_nextSerial = population->AssignSerials(m_nextSerial);
    m_populations.push_back(std::move(population));
}

void CAnimalPopulationManager::BuildPopulations(const std::vector<SPopulationDefinition>& definitions,
                                                int32_t reserve)
{
    m_populations.reserve(m_populations.size() + definitions.size());
    for (const SPopulationDefinition& definition : definitions)
    {
        if (definition.animal < 0 || size_t(definition.animal) >= m_types.size() || definition.groups.empty())
            continue;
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

void CAnimalPopulationManager::LinkThreatPopulations()
{
    for (const auto& type : m_types)
        for (const auto& [typeId, distance] : type->threatDistances)
            for (const auto& population : m_populations)
                if (population->GetType().typeId.GetId() == typeId)
                    type->threatPopulations.push_back({population.get(), distance.male, distance.female});
}

void CAnimalPopulationManager::SetupPopulations(int32_t reserve, bool releaseTypesFirst)
{
    if (releaseTypesFirst)
        RegisterTypesWithSpawner(false);
    NPlatform::SRand(static_cast<unsigned int>(std::time(nullptr)) ^ 0xBB40E64Eu);
    for (const auto& type : m_types)
        type->threatPopulations.clear();
    m_populations.clear();
    m_populationsRebuilt = true;
    m_roundRobinCursor = 0;
    m_callingPopulation = nullptr;
    m_nextSerial = 0;
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", __LINE__,
                __FILE__, "SetupPopulations");
    std::string path = m_populationsFile;
    std::string scenarioFile;
    if (const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance())
        if (scenarios->GetPopulationsFile(scenarioFile))
            path = DataPath(scenarioFile);
    std::vector<SPopulationDefinition> definitions;
    CPropertyContainer root;
    if (NPopulationFiles::LoadFile(path, root))
        NPopulationDefinitions::ReadPopulation(definitions, root, *this, reserve);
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
