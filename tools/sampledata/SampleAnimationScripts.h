#pragma once
#include <string>

// The sample animation scripts (constraint files, ".acsb") for the player's
// skeleton.
namespace NSampleData
{
// Relative to the data folder.
inline constexpr const char* kPlayerAimScript = "Animations/Player/player_look.acsb";
inline constexpr const char* kPlayerRelationScript = "Animations/Player/player_reach.acsb";

// The scripts in animscript's text form.
std::string GetPlayerAimScriptText();
std::string GetPlayerRelationScriptText();
bool WriteSampleAnimationScripts(const std::string& folder, std::string& error);
} // namespace NSampleData
