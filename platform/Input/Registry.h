#pragma once
#include <string>

namespace NPlatform
{
// Text values of the current user's settings registry, by key path and value
// name (both compared without regard to case). Nothing is read from this
// machine: tests and installers of simulated software set the values.
bool ReadUserRegistryString(const std::string& key, const std::string& value, std::string& text);
void SetUserRegistryString(const std::string& key, const std::string& value, const std::string& text);
void ResetUserRegistry();
} // namespace NPlatform
