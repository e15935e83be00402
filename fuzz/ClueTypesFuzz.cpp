// The clue types file: decal and clue types read as start-up reads them, then
// clues of every type added to a fresh table.
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationFiles.h"

// Turns the bytes into a property tree, lets a new population manager build its types from it,
// then checks the tables against each other. The result of the parse is not tested, so
// LoadClueTypes also meets whatever a failed parse leaves in root.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer root;
    NPopulationFiles::ParseBytes(data, size, "clue_types.bin", root);
    CAnimalPopulationManager manager;
    manager.LoadClueTypes(root);
    const CClueManager& clues = manager.GetClueManager();
    for (const auto& type : clues.GetClueTypes())
    {
        // Checked ahead of the loop because decalCount bounds the index into decals.
        if (type->decalCount < 0 || type->decalCount > SClueType::kMaxDecals)
            NFuzz::Fail("decal count outside the table", __FILE__, __LINE__);
        for (int32_t i = 0; i < type->decalCount; ++i)
        {
            const SDecalType* decal = type->decals[size_t(i)].decalType;
            // An empty slot passes. Otherwise the pointer itself must be one the table owns; an
            // equal copy elsewhere would fail.
            bool known = decal == nullptr;
            for (const auto& own : clues.GetDecalTypes())
                known = known || own.get() == decal;
            if (!known)
                NFuzz::Fail("decal type not the table's", __FILE__, __LINE__);
        }
        if (manager.FindClueType(type->name) < 0)
            NFuzz::Fail("clue type not found by its name", __FILE__, __LINE__);
    }
    return 0;
}
