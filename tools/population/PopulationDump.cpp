/*
 * Turns a data folder or a map file into plain text for the population tool. DumpPopulationData
 * loads the property files, lets the game's own manager and definition reader interpret them, and
 * prints the result through DumpTypes and DumpDefinition. Types must be loaded before definitions,
 * because a definition names its animal by an index into the manager's type list. DumpMap stands
 * apart and counts the set bits of each layer. On failure both put the reason in the output string
 * in place of the dump.
 */
#include "PopulationDump.h"
#include "Game/AnimalPopulation/BinaryMap.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/BinaryMap.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Graphics/PaperDollVariant.h"
#include "PopulationTool.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace NPopulationDump
{
namespace
{
// The attribute makes the compiler check the arguments: the format is parameter 2 and its values
// start at 3.
void Print(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(std::string& out, const char* format, ...)
{
    // One call adds at most 511 characters; longer text is cut. Lines of open length are therefore
    // put together from several calls.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    out += line;
}

std::string Below(const std::string& folder, std::string relative)
{
    // The data's relative paths may use backslashes; the folder is left as the user gave it.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return folder + "/" + relative;
}

const char* TypeName(const CAnimalPopulationManager& manager, int32_t index)
{
    const auto& types = manager.GetAnimalTypes();
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    return index >= 0 && size_t(index) < types.size() ? types[size_t(index)]->GetName() : "(none)";
}

void DumpTypes(const CAnimalPopulationManager& manager, std::string& out)
{
    for (const auto& type : manager.GetAnimalTypes())
        Print(out, "type %s %d quilm %d class %d health %g roam %g\n", type->GetName(), type->typeId.GetId(),
              type->quilmId, type->animalClass, double(type->health), double(type->roamSpeed));
    for (const auto& doll : manager.GetPaperDollVariants())
    {
        // The line stays open while each layer adds its part, and a variant without base materials
        // prints just its name.
        Print(out, "paper-doll variant %s", doll->name.c_str());
        for (const auto& [texture, layers] : doll->baseMaterials)
            for (const auto& layer : layers)
                Print(out, ", %s on %s (quilm %d)", layer.materialLayerName.c_str(), texture.c_str(), layer.quilmId);
        Print(out, "\n");
    }
}

void DumpDefinition(const CAnimalPopulationManager& manager, const SPopulationDefinition& definition,
                    std::string& out)
{
    Print(out, "population %d %s licence %d males %d females %d", definition.index,
          TypeName(manager, definition.animal), definition.spawnLicense, definition.malesTotal,
          definition.femalesTotal);
    if (definition.groups.empty())
    {
        Print(out, " groups none\n");
        return;
    }
    Print(out, " groups %zu\n", definition.groups.size());
    for (size_t n = 0; n < definition.groups.size(); ++n)
    {
        const SGroupDefinition& group = definition.groups[n];
        Print(out, "  group %zu males %d females %d radius %d at %d %d\n", n, group.males, group.females,
              group.radius, group.positionX, group.positionZ);
    }
}
} // namespace

bool DumpPopulationData(const std::string& folder, int32_t reserve, std::string& out)
{
    CPropertyContainer types;
    CPropertyContainer paperDolls;
    CPropertyContainer populations;
    const std::string typesPath = Below(folder, NPopulationTool::kAnimalTypesFile);
    if (!NPopulationFiles::LoadFile(typesPath, types))
    {
        out = "cannot read " + typesPath;
        return false;
    }
    // Only the types file is required. The results of these two loads are not checked, so the dump
    // goes on without their content.
    NPopulationFiles::LoadFile(Below(folder, NPopulationTool::kPaperDollVariantsFile), paperDolls);
    NPopulationFiles::LoadFile(Below(folder, NPopulationTool::kPopulationsFile), populations);
    CAnimalPopulationManager manager;
    manager.LoadAnimalTypeFiles(types, paperDolls);
    std::vector<SPopulationDefinition> definitions;
    NPopulationDefinitions::ReadPopulation(definitions, populations, manager, reserve);
    DumpTypes(manager, out);
    for (const SPopulationDefinition& definition : definitions)
        DumpDefinition(manager, definition, out);
    return true;
}
bool DumpMap(const std::string& path, std::string& out)
{
    CBinaryMap2D map;
    if (!map.Load(path))
    {
        out = "cannot read the map " + path;
        return false;
    }
    char line[160];
    std::snprintf(line, sizeof(line), "%u columns x %u rows, %u layers\n", map.GetColumns(), map.GetRows(),
                  map.GetHeight());
    out = line;
    for (uint32_t layer = 0; layer < map.GetHeight(); ++layer)
    {
        uint64_t set = 0;
        // TestBit takes the row first, then the column. Each cell is asked singly, so the count
        // follows the game's own reading of the bits.
        for (uint32_t row = 0; row < map.GetRows(); ++row)
            for (uint32_t column = 0; column < map.GetColumns(); ++column)
                set += uint64_t(map.TestBit(row, column, layer));
        // The cast fits %llu on platforms where uint64_t is unsigned long.
        std::snprintf(line, sizeof(line), "layer %u: %llu bits set\n", layer,
                      static_cast<unsigned long long>(set));
        out += line;
    }
    return true;
}
} // namespace NPopulationDump
