#pragma once
#include <string>

// The sample animation sets (".asb", the binary property form).
namespace NSampleData
{
// Relative to the data folder.
inline constexpr const char* kPlayerAnimationSet = "Animations/Player/player.asb";
inline constexpr const char* kDeerAnimationSet = "Animations/Deer/deer.asb";

bool WriteSampleAnimationSets(const std::string& folder, std::string& error);
} // namespace NSampleData
