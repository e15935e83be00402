/*
 * Keeps registry texts in one process-wide map, in memory only. Key path and value name are joined
 * in lower case, so reads and writes meet on the same entry whatever their case.
 */
#include "platform/Input/Registry.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace NPlatform
{
namespace
{
std::map<std::string, std::string>& RegistryValues()
{
    static std::map<std::string, std::string> values;
    return values;
}

std::string RegistryPath(const std::string& key, const std::string& value)
{
    // The line break keeps the parts apart: "ab" with "c" differs from "a" with "bc".
    std::string path = key + '\n' + value;
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}
} // namespace

bool ReadUserRegistryString(const std::string& key, const std::string& value, std::string& text)
{
    const auto found = RegistryValues().find(RegistryPath(key, value));
    if (found == RegistryValues().end())
        return false;
    text = found->second;
    return true;
}

void SetUserRegistryString(const std::string& key, const std::string& value, const std::string& text)
{
    RegistryValues()[RegistryPath(key, value)] = text;
}

void ResetUserRegistry() { RegistryValues().clear(); }
} // namespace NPlatform
