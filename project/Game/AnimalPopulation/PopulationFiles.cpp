/*
 * Loads binary property files into a container, either from a path or from bytes already in
 * memory. Both ways clear the container first and end in the same reader, so nothing of its
 * earlier content survives a failed load.
 */
#include "Game/AnimalPopulation/PopulationFiles.h"

#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"

namespace
{
using CPopulationPropertyFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

bool ReadWhole(NLibrary::CStream& stream, CPropertyContainer& root)
{
    CPopulationPropertyFile reader;
    if (reader.LoadBinary(stream, root))
        return true;
    // A read that fails midway may already have filled part of the tree, so it is emptied again.
    root.Clear();
    return false;
}
} // namespace

namespace NPopulationFiles
{
std::string DataPath(const std::string& relative)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relative) : relative;
}

bool LoadFile(const std::string& path, CPropertyContainer& root)
{
    root.Clear();
    NLibrary::CFile file;
    if (!file.Open(path))
        return false;
    return ReadWhole(file, root);
}

bool ParseBytes(const void* data, size_t size, const std::string& name, CPropertyContainer& root)
{
    root.Clear();
    NLibrary::CRamStream stream(data, size, name);
    return ReadWhole(stream, root);
}
} // namespace NPopulationFiles
