#pragma once
#include <string>

// The sample animation scripts (constraint files, ".acsb") for the player's
// skeleton.
namespace NSampleData
{
// Relative to the data folder.
inline constexpr const char* kPlayerAimScript = "Animations/Player/player_look.acsb";
inline constexpr const char* kPlayerRelationScript = "Animations/Player/player_reach.acsb";
// The walk's track events: steps at 0, 0.5 and 1.0 s, the middle one on two events.
inline constexpr const char* kPlayerWalkTrackEvents = "Animations/Player/walk.event_trackb";
// The crouch and stand transitions: a breath half-way, which the expression
// table turns into the character's breath.
inline constexpr const char* kPlayerStanceTrackEvents = "Animations/Player/stance.event_trackb";
// The arms' reload, from the wield and from the aim pose: a tenth of a
// second in, the held weapon starts its own reload.
inline constexpr const char* kPlayerWieldReloadTrackEvents = "Animations/Player/reload_wieldpose.event_trackb";
inline constexpr const char* kPlayerAimReloadTrackEvents = "Animations/Player/reload_aimpose.event_trackb";
// A held item's use: a third of a second in, "use_item" tells the item.
inline constexpr const char* kPlayerUseTrackEvents = "Animations/Player/use_item.event_trackb";
inline constexpr const char* kDeerWalkTrackEvents = "Animations/Deer/deer_walk.event_trackb";
inline constexpr const char* kDeerRunTrackEvents = "Animations/Deer/deer_run.event_trackb";
// The call voices itself half a second in: the population and the scenario
// hear "play_call_sound" from the calling body.
inline constexpr const char* kDeerCallTrackEvents = "Animations/Deer/deer_call.event_trackb";
// The pheasant cackles as it bursts up: its wings' first beat.
inline constexpr const char* kBirdTakeOffTrackEvents = "Animations/Bird/bird_take_off.event_trackb";

// The scripts in animscript's text form.
std::string GetPlayerAimScriptText();
std::string GetPlayerRelationScriptText();
// Writes the scripts and the track events.
bool WriteSampleAnimationScripts(const std::string& folder, std::string& error);
} // namespace NSampleData
