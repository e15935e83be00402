/*
 * Runs a character's animation state machine without the game and writes one line per frame with
 * its states, track weights and root motion. Play sets up the global managers, loads the animation
 * set, state machine and skeleton, then steps an animation control at a fixed rate and triggers
 * the requested acts when their time comes. The managers are locals registered as global
 * instances, so they have to be unregistered before Play returns.
 */
#include "AnimPlay.h"

#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationDriverTransition.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSet.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Character/Conditions/AnimationConditions.h"
#include "Game/Character/Conditions/RayCastConditions.h"
#include "Game/Character/States/AnimationStateTypes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace NAnimPack
{
void UseDeer(SPlaySettings& settings)
{
    // The three paths have different bases: Play puts the animation directory in front of the
    // set's name, but hands over the skeleton and state machine names unchanged.
    settings.skeleton = "Characters\\Deer\\deer.skel";
    settings.animationSet = "Deer\\deer.asb";
    settings.stateMachine = "Animations\\Deer\\deer.afsm";
}

bool ParsePlayAct(const std::string& text, SPlayAct& out)
{
    const size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == text.size())
        return false;
    char* end = nullptr;
    const float time = std::strtof(text.c_str() + at + 1, &end);
    if (!end || *end != '\0' || time < 0.0f)
        return false;
    out.act = text.substr(0, at);
    out.time = time;
    return true;
}

bool Play(const SPlaySettings& settings, std::ostream& out, std::string& error)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    CPathManager paths;
    paths.SetMasterRoot(settings.dataFolder + "/");
    CPathManager::SetInstance(&paths);
    NAnimationSystem::IAnimationManager animations;
    NAnimationSystem::IAnimationManager::SetInstance(&animations);
    NAnimationSystem::CAnimationSetManager sets;
    NAnimationSystem::CAnimationSetManager::SetInstance(&sets);
    NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
    NAnimationSystem::RegisterAnimationStateTypes();
    NAnimationSystem::RegisterAnimationConditionTypes();
    NAnimationSystem::RegisterRayCastConditionTypes();
    // The returns below go through here, because the registered managers die with this function
    // and the global pointers would otherwise dangle. They are cleared in the reverse order of
    // their setting.
    const auto finish = [&](bool ok) {
        NAnimationSystem::CAnimationSetManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        return ok;
    };

    // The set manager opens the name it is given as it stands: the set is
    // named inside the data folder, wherever the tool runs from.
    const std::string directory = paths.GetDirectory(CPathManager::KeyOf("AnimationDirectory"));
    const std::shared_ptr<const NAnimationSystem::CAnimationSet> set =
        sets.GetAnimationSetFromFile(paths.GetFullPath(directory + settings.animationSet));
    const std::shared_ptr<NAnimationSystem::CStateMachine> machine =
        animations.GetStateMachine(settings.stateMachine);
    if (!set || set->IsEmpty() || !machine)
    {
        // Names the state machine only if the set was read and has content; otherwise the set is
        // reported, even when both failed.
        error = "cannot read " + (set && !set->IsEmpty() ? settings.stateMachine : settings.animationSet);
        return finish(false);
    }
    auto rules = std::make_shared<NCharacterSystem::CRuleSystem>(
        std::make_shared<NAnimationSystem::CStateMachineInstance>(machine));
    NCharacterSystem::CAnimationControl control;
    const std::shared_ptr<const NAnimationSystem::CAnimationSet> setList[] = {set};
    const std::shared_ptr<NCharacterSystem::CRuleSystem> ruleList[] = {rules};
    if (!control.Init(nullptr, settings.skeleton, 1, setList, ruleList))
    {
        error = "cannot read " + settings.skeleton;
        return finish(false);
    }

    CVector3f moved(0.0f, 0.0f, 0.0f);
    size_t nextAct = 0;
    std::vector<SPlayAct> acts = settings.acts;
    for (int frame = 0; frame < settings.frames; ++frame)
    {
        // Multiplied out instead of summed, so rounding errors do not build up over a long run.
        const float time = float(frame) * settings.step;
        // The cursor only moves forward and stops at the first act still to come, so acts should
        // be listed by rising time. With a step of 0.1, an act at 0.05 fires in frame 1. The small
        // tolerance absorbs rounding when an act falls on a frame's time.
        for (; nextAct < acts.size() && acts[nextAct].time <= time + 1e-6f; ++nextAct)
        {
            // A refused act is reported and passed over; it is not tried again in a later frame.
            const bool done = rules->DoAct(NAnimationSystem::EventIdString(acts[nextAct].act));
            out << "act " << acts[nextAct].act << (done ? " done" : " refused") << "\n";
        }
        // Acts come before this update, so a state change they cause can show in the same frame's
        // line.
        control.UpdateLayers(settings.step);
        control.ExtractRootMotion(settings.step);
        control.UpdatePose(settings.step);
        char line[96];
        // Prints the time at the end of the step, so frame 0 with a step of 0.1 shows t=0.100.
        std::snprintf(line, sizeof(line), "frame %d t=%.3f", frame, double(time + settings.step));
        out << line;
        for (size_t i = 0; i < control.GetLayerCount(); ++i)
        {
            const NCharacterSystem::SAnimationLayer& layer = control.GetLayer(i);
            // The instance and its current state may both be null; a dash is then printed for the
            // state's class.
            const NAnimationSystem::CState* state =
                layer.rules->GetInstance() ? layer.rules->GetInstance()->GetCurrentState() : nullptr;
            out << " | layer " << i << " " << layer.rules->GetCurrentStateName().GetText() << " ("
                << (state ? state->GetClassId()->c_str() : "-") << ") "
                << (layer.driver ? layer.driver->GetCurrentAnimation().GetText() : std::string("-"));
            out << " weights";
            for (size_t track = 0; track < control.GetBaseLayerAnimationCount(); ++track)
            {
                std::snprintf(line, sizeof(line), " %.3f", double(control.GetTrackWeight(track)));
                out << line;
            }
        }
        const CVector3f& root = control.GetRootTranslation();
        // The root translation covers one frame, so the sum gives the distance moved since the
        // start.
        moved = moved + root;
        std::snprintf(line, sizeof(line), " | root %.4f %.4f %.4f moved %.4f %.4f %.4f\n", double(root.x),
                      double(root.y), double(root.z), double(moved.x), double(moved.y), double(moved.z));
        out << line;
    }
    return finish(true);
}
} // namespace NAnimPack
