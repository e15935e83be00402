#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstddef>
#include <string>

// The population files are binary property files. A file that does not open
// or is damaged reads as empty.
namespace NPopulationFiles
{
// The full path of a file of the data folder; the name as given without a
// path manager.
std::string DataPath(const std::string& relative);
bool LoadFile(const std::string& path, CPropertyContainer& root);
bool ParseBytes(const void* data, size_t size, const std::string& name, CPropertyContainer& root);
} // namespace NPopulationFiles
