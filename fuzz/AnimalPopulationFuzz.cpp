// Animal population files (the animal types, the paper dolls and the
// populations, in three parts): the types and paper dolls read as
// start-up reads them, then the populations of two reserves built from them.
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationFiles.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data, size, 3);
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    CPropertyContainer populations;
    // The outcome of each parse is not tested here, so one unreadable part does not keep the other
    // two from being used.
    NPopulationFiles::ParseBytes(parts[0].data(), parts[0].size(), "animal_types.bin", types);
    NPopulationFiles::ParseBytes(parts[1].data(), parts[1].size(), "paperdoll_specifications.bin", paperDolls);
    NPopulationFiles::ParseBytes(parts[2].data(), parts[2].size(), "populations.bin", populations);
    CAnimalPopulationManager manager;
    // Has to come before the populations, which are read and built against this manager's types.
    manager.LoadAnimalTypeFiles(types, paperDolls);
    if (manager.GetAnimalTypes().size() > size_t(manager.GetAnimalTypeCount()))
        NFuzz::Fail("more records than type names", __FILE__, __LINE__);
    for (const auto& type : manager.GetAnimalTypes())
    {
        // Ids count from 1, so the highest valid id equals the number of types.
        if (type->typeId.GetId() < 1 || type->typeId.GetId() > manager.GetAnimalTypeCount())
            NFuzz::Fail("type id outside the names", __FILE__, __LINE__);
        // The length must stay below the size, which leaves room for the closing zero however long
        // the name in the file is.
        for (int32_t r = 0; r < CAnimalType::kReserveCount; ++r)
            if (std::strlen(type->GetDensityMap(r)) >= CAnimalType::kMapNameSize)
                NFuzz::Fail("map name not cut", __FILE__, __LINE__);
    }
    // Both reserves read the same container, each into its own empty list.
    for (int32_t reserve = 1; reserve <= 2; ++reserve)
    {
        std::vector<SPopulationDefinition> definitions;
        NPopulationDefinitions::ReadPopulation(definitions, populations, manager, reserve);
        for (const SPopulationDefinition& definition : definitions)
            if (definition.index / 100 != reserve)
                NFuzz::Fail("definition of another reserve", __FILE__, __LINE__);
        manager.BuildPopulations(definitions, reserve);
    }
    // Runs after both reserves are built; an animal must have the full number of body parts
    // whatever the input held.
    for (const auto& population : manager.GetPopulations())
        for (const auto& animal : population->GetAnimals())
            if (animal->GetBodyParts().size() != size_t(CPopulationAnimal::kBodyPartCount))
                NFuzz::Fail("body parts not reset", __FILE__, __LINE__);
    return 0;
}
