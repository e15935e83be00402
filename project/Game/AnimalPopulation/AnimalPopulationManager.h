#pragma once
#include "Base/AppSystem.h"
#include "Base/Random.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationDefinition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAIPatchManager;
class CAnimalPopulation;
class CResourceStreamer;
class CVector3f;
namespace NPaperDoll
{
struct SPaperDollSpecification;
}

// Simulates the animal populations: every animal of the reserve as an
// abstract record, built from the animal types and the populations file.
// Main thread only.
class CAnimalPopulationManager : public IAppSystem, public CSingle<CAnimalPopulationManager>
{
public:
    static constexpr const char* kAnimalTypesFile = "settings\\animal_types.bin";
    static constexpr const char* kPaperDollSpecificationsFile = "settings\\paperdoll_specifications.bin";
    static constexpr const char* kPopulationsFile = "settings\\populations.bin";
    static constexpr int32_t kReserveCount = 4;

    // streamer: the animals' navigation patches stream through it; null for
    // the global one.
    explicit CAnimalPopulationManager(CResourceStreamer* streamer = nullptr);
    ~CAnimalPopulationManager() override;
    CAnimalPopulationManager(const CAnimalPopulationManager&) = delete;
    CAnimalPopulationManager& operator=(const CAnimalPopulationManager&) = delete;

    const char* GetName() const override { return "CAnimalPopulationManager"; }
    // False without "settings_file"; else reads the settings' reserve, the
    // animal types and the paper-doll specifications.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // At the end of INIT: builds the reserve's populations.
    void LoadSettings();
    // Every frame with the player's position: the navigation patches around it.
    void Update(const CVector3f& playerPosition);
    CAIPatchManager* GetPatchManager() const { return m_patches.get(); }

    // Reads the types and specifications from parsed files, as start-up does.
    void LoadAnimalTypeFiles(const CPropertyContainer& types, const CPropertyContainer& paperDolls);
    void SetupPopulations(int32_t reserve, bool releaseTypesFirst);
    // Builds every definition with a known type and a group; a population of
    // more than kMaxPopulationAnimals animals is refused with a diagnostic.
    void BuildPopulations(const std::vector<SPopulationDefinition>& definitions, int32_t reserve);
    static constexpr int32_t kMaxPopulationAnimals = 10000;

    float RandomFloat(float low, float high);
    // Uniform in 0..n - 1; 0 when n is below 2.
    int32_t RandomIndex(int32_t n);

    int32_t FindAnimalTypeIndex(int32_t quilmId) const;
    int32_t FindAnimalTypeByName(const std::string& name) const;
    int32_t FindPaperDollSpecification(const std::string& name) const;
    // The clue table's type of that name; -1 while the clue table has none.
    int32_t FindClueType(const std::string& name) const;

    std::vector<std::unique_ptr<CAnimalType>>& EditAnimalTypes() { return m_types; }
    const std::vector<std::unique_ptr<CAnimalType>>& GetAnimalTypes() const { return m_types; }
    std::vector<std::unique_ptr<NPaperDoll::SPaperDollSpecification>>& EditPaperDollSpecifications()
    {
        return m_paperDolls;
    }
    const std::vector<std::unique_ptr<NPaperDoll::SPaperDollSpecification>>&
    GetPaperDollSpecifications() const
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

private:
    void StartPatches();
    void ReportResidentPatches();
    void BuildPopulation(const SPopulationDefinition& definition, int32_t reserve);
    void RegisterTypesWithSpawner(bool add);
    void LinkThreatPopulations();

    // Holds the type-name table for the manager's life, so that a later
    // manager interns its names afresh.
    AnimalTypeId m_noType;
    CRandomMT m_random;
    std::vector<std::unique_ptr<NPaperDoll::SPaperDollSpecification>> m_paperDolls;
    std::vector<std::unique_ptr<CAnimalType>> m_types;
    std::vector<std::unique_ptr<CAnimalPopulation>> m_populations;
    std::string m_settingsFile;
    std::string m_populationsFile;
    float m_elapsedTime = 0.0f;
    int32_t m_roundRobinCursor = 0;
    CAnimalPopulation* m_callingPopulation = nullptr;
    int32_t m_reserve = 0;
    int32_t m_typeCount = 0;
    int32_t m_nextSerial = 0;
    bool m_populationsRebuilt = false;
    CResourceStreamer* m_streamer;
    std::unique_ptr<CAIPatchManager> m_patches;
    bool m_patchesReported = false;
};
