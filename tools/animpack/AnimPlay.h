#pragma once
// "animpack play": the player's full-body animation (or the deer's) over the
// sample files, frame by frame, with acts sent at their times.
#include <ostream>
#include <string>
#include <vector>

namespace NAnimPack
{
struct SPlayAct
{
    float time = 0.0f;
    std::string act;
};

struct SPlaySettings
{
    std::string dataFolder;
    std::string skeleton = "Characters\\Player\\player.skel";
    std::string animationSet = "Player\\player.asb";
    std::string stateMachine = "Animations\\Player\\player_full_body.afsm";
    int frames = 30;
    float step = 1.0f / 30.0f;
    std::vector<SPlayAct> acts;
};

// The sample deer's skeleton, set and machine instead of the player's.
void UseDeer(SPlaySettings& settings);
// "ACT_NAVIGATE@0.2" -> {0.2, "ACT_NAVIGATE"}; false for any other form.
bool ParsePlayAct(const std::string& text, SPlayAct& out);
// One line per frame: time, then per layer its state, its animation, the
// weights of its tracks, and the root translation. False with a message
// when the files cannot be had.
bool Play(const SPlaySettings& settings, std::ostream& out, std::string& error);
} // namespace NAnimPack
