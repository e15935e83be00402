#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstddef>
#include <string>

// The population files are binary property files. A file that does not open
// or is damaged reads as empty.
namespace NPopulationFiles
{
bool LoadFile(const std::string& path, CPropertyContainer& root);
bool ParseBytes(const void* data, size_t size, const std::string& name, CPropertyContainer& root);
} // namespace NPopulationFiles
