#pragma once
#include <string>

namespace NSampleData
{
// The AI settings under the data folder: "AI\aisystem.bin" declares two
// world-state keys, a goal and a team-communication entry; "AI\aiparams.bin"
// is empty.
inline constexpr const char* kAISystemFile = "AI/aisystem.bin";
inline constexpr const char* kAIParamsFile = "AI/aiparams.bin";

// The AI sound events: "AI\sound\aisoundevents.bin" describes the six calls
// ("ENGAGE_ENEMY" is raised by the smart-object action "UseFeeder");
// "AI\sound\soundeventmap.bin" maps their sounds for three groups.
inline constexpr const char* kAISoundEventsFile = "AI/sound/aisoundevents.bin";
inline constexpr const char* kAISoundEventMapFile = "AI/sound/soundeventmap.bin";

bool WriteSampleAISettings(const std::string& dataFolder, std::string& error);

// The animal team file ("animal.aiteam", binary form with names): the agent
// types "deer", "pheasant" and "coyote" with their custom data and their
// senses, goals and actions.
inline constexpr const char* kAnimalTeamFile = "animal.aiteam";
// The coyote turns on a player nearer than this (metres) and stays
// defensive at least this long (seconds).
inline constexpr float kCoyoteAgressiveDistance = 15.0f;
inline constexpr float kCoyoteMinDefensiveTime = 5.0f;
std::string SampleAnimalTeamFile();
} // namespace NSampleData
