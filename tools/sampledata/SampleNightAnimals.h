#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// "night_animals.script" beside the demo's: the animals' night run.
bool WriteNightAnimalsScript(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
