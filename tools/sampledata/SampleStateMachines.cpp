#include "SampleStateMachines.h"

#include "SampleAnimationSets.h"
#include "SampleStateClips.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Vector.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
using NSampleData::CStateMachineWriter;
using NSampleData::SCondition;
using NSampleData::SFlag;

PropertyIdString ParamKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// A condition with its parameters; integers also stand for flags.
struct SParam
{
    const char* key;
    enum EKind
    {
        E_FLOAT,
        E_INT,
        E_TEXT,
        E_VEC2,
        E_VEC3
    } kind;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const char* text = nullptr;
};
SParam Float(const char* key, float value) { return {key, SParam::E_FLOAT, value}; }
SParam Int(const char* key, int value) { return {key, SParam::E_INT, float(value)}; }
SParam Text(const char* key, const char* value) { return {key, SParam::E_TEXT, 0, 0, 0, value}; }
SParam Vec2(const char* key, float x, float y) { return {key, SParam::E_VEC2, x, y}; }
SParam Vec3(const char* key, float x, float y, float z) { return {key, SParam::E_VEC3, x, y, z}; }

void AddCondition(CStateMachineWriter& machine, const char* name, const char* className,
                  const std::vector<SParam>& params = {})
{
    CPropertyContainerIdString& condition = machine.Condition(name, className, 1);
    for (const SParam& param : params)
        switch (param.kind)
        {
        case SParam::E_FLOAT:
            condition.SetFloat(ParamKey(param.key), param.x);
            break;
        case SParam::E_INT:
            condition.SetInt(ParamKey(param.key), int(param.x));
            break;
        case SParam::E_TEXT:
            condition.SetString(ParamKey(param.key), param.text);
            break;
        case SParam::E_VEC2:
            condition.SetVec2(ParamKey(param.key), CVector2f(param.x, param.y));
            break;
        case SParam::E_VEC3:
            condition.SetVec3(ParamKey(param.key), CVector3f(param.x, param.y, param.z));
            break;
        }
}

// One transition of a state: its event, its target, and the conditions it
// tests (all of them, or any with "OR").
struct STransition
{
    const char* from;
    const char* act;
    const char* to;
    std::vector<SCondition> conditions = {};
    const char* method = nullptr;
    const char* suffix = "";
};

std::string TransitionName(const STransition& t) { return std::string(t.from) + "_ON_" + t.act + t.suffix; }

// The states in order, each with its transitions in table order, its flags
// and its class (the table's class of the set, unless given).
void WriteStates(CStateMachineWriter& machine, const char* set, const std::vector<std::string>& states,
                 const std::vector<STransition>& transitions,
                 const std::vector<std::pair<std::string, std::vector<SFlag>>>& flags = {})
{
    for (const std::string& state : states)
    {
        std::vector<std::string> list;
        for (const STransition& t : transitions)
            if (state == t.from)
                list.push_back(TransitionName(t));
        std::vector<SFlag> stateFlags;
        for (const auto& [name, values] : flags)
            if (name == state)
                stateFlags = values;
        const char* className = NSampleData::SampleStateClass(set, state);
        CPropertyContainerIdString& written =
            machine.State(state, list, stateFlags, className ? className : "CAnimationState");
        (void)written;
    }
    for (const STransition& t : transitions)
        machine.Transition(TransitionName(t), t.to, t.act, t.conditions, t.method);
}

void SetSpeeds(CStateMachineWriter& machine, const char* state, float walk, float run, float top)
{
    CPropertyContainerIdString& written =
        machine.GetMachine().GetChild(ParamKey("States")).GetChild(ParamKey(state));
    written.SetFloat(ParamKey("WalkSpeed"), walk);
    written.SetFloat(ParamKey("RunSpeed"), run);
    written.SetFloat(ParamKey("TopSpeed"), top);
}

CPropertyContainerIdString& StateNode(CStateMachineWriter& machine, const char* state)
{
    return machine.GetMachine().GetChild(ParamKey("States")).GetChild(ParamKey(state));
}

// Stances, their changes and their navigations; the jump, the fall and the
// landing; turning on the spot, walking while aiming, a stumble; death from
// anywhere. Moving states keep their own act, so that the idle act only
// comes once the movement has stopped.
void FillFullBody(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kPlayerAnimationSet;
    const std::vector<STransition> t = {
        // Standing still: a rise into the air is a jump, a drop a fall; a
        // stumble when hit hard enough; looking far down.
        {"S_STAND_IDLE", "ACT_UPDATE", "S_JUMP", {{"IN_AIR", 1}, {"RISING", 1}, {"ABOVE_GROUND", 1}}, "AND", "_JUMP"},
        {"S_STAND_IDLE", "ACT_UPDATE", "S_FALL", {{"IN_AIR", 1}, {"SINKING", 1}, {"HIGH_ABOVE_GROUND", 1}}, "AND",
         "_FALL"},
        {"S_STAND_IDLE", "ACT_UPDATE", "S_STUMBLE", {{"STUMBLE", 1}, {"HIT_FROM_FRONT", 1}}, "AND", "_STUMBLE"},
        {"S_STAND_IDLE", "ACT_UPDATE", "S_STAND_LOOK_DOWN", {{"LOOKING_DOWN", 1}}, nullptr, "_LOOK_DOWN"},
        {"S_STAND_IDLE", "ACT_NAVIGATE", "S_STAND_TURN", {{"TURNING_ROUND", 1}}, nullptr, "_TURN"},
        {"S_STAND_IDLE", "ACT_NAVIGATE", "S_STAND_NAVIGATION"},
        {"S_STAND_IDLE", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_IDLE", "ACT_PRONE", "S_STAND_TO_CROUCH"},
        {"S_STAND_LOOK_DOWN", "ACT_UPDATE", "S_STAND_IDLE", {{"LOOKING_DOWN", 0}}},
        {"S_STAND_LOOK_DOWN", "ACT_NAVIGATE", "S_STAND_NAVIGATION"},
        {"S_STAND_LOOK_DOWN", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_LOOK_DOWN", "ACT_PRONE", "S_STAND_TO_CROUCH"},
        // Walking: aiming, or the aim assistance holding a near target,
        // walks the aim blend; a dash sprints.
        {"S_STAND_NAVIGATION", "ACT_NAVIGATE", "S_STAND_AIM_NAVIGATION", {{"AIMING", 1}}, nullptr, "_AIM"},
        {"S_STAND_NAVIGATION", "ACT_NAVIGATE", "S_STAND_AIM_NAVIGATION", {{"AUTO_AIMING", 1}, {"TARGET_NEAR", 1}},
         "AND", "_AUTO_AIM"},
        {"S_STAND_NAVIGATION", "ACT_NAVIGATE", "S_STAND_SPRINT", {{"DASH", 1}}, nullptr, "_DASH"},
        {"S_STAND_NAVIGATION", "ACT_NAVIGATE", "S_STAND_NAVIGATION"},
        {"S_STAND_NAVIGATION", "ACT_NONE", "S_FALL", {{"IN_AIR", 1}, {"SINKING", 1}, {"HIGH_ABOVE_GROUND", 1}}, "AND",
         "_FALL"},
        {"S_STAND_NAVIGATION", "ACT_NONE", "S_STAND_IDLE"},
        {"S_STAND_NAVIGATION", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_NAVIGATION", "ACT_FALL", "S_FALL"},
        {"S_STAND_AIM_NAVIGATION", "ACT_NAVIGATE", "S_STAND_NAVIGATION", {{"AIMING", 0}, {"AUTO_AIMING", 0}}, "AND",
         "_UNAIM"},
        {"S_STAND_AIM_NAVIGATION", "ACT_NAVIGATE", "S_STAND_AIM_NAVIGATION"},
        {"S_STAND_AIM_NAVIGATION", "ACT_NONE", "S_STAND_IDLE"},
        {"S_STAND_AIM_NAVIGATION", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_SPRINT", "ACT_NAVIGATE", "S_STAND_NAVIGATION", {{"DASH", 0}}, nullptr, "_WALK"},
        // No sprinting backwards.
        {"S_STAND_SPRINT", "ACT_NAVIGATE", "S_STAND_NAVIGATION", {{"BACKING", 1}}, nullptr, "_BACK"},
        {"S_STAND_SPRINT", "ACT_NAVIGATE", "S_STAND_SPRINT"},
        {"S_STAND_SPRINT", "ACT_NONE", "S_STAND_IDLE"},
        {"S_STAND_SPRINT", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        // Turning on the spot until the input points ahead.
        {"S_STAND_TURN", "ACT_NAVIGATE", "S_STAND_NAVIGATION", {{"TURNING_ROUND", 0}}, nullptr, "_AHEAD"},
        {"S_STAND_TURN", "ACT_NAVIGATE", "S_STAND_TURN"},
        {"S_STAND_TURN", "ACT_NONE", "S_STAND_IDLE"},
        {"S_STAND_TURN", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        // In the air: the jump turns into a fall once it stops rising; any
        // touch of the ground lands, a long fall lands hard.
        {"S_JUMP", "ACT_UPDATE", "S_JUMP_TO_FALL", {{"RISING", 0}}},
        {"S_JUMP_TO_FALL", "ACT_UPDATE", "S_LAND_HARD", {{"GROUND_CONTACT", 1}, {"FALL_DAMAGE", 1}}, "AND", "_HARD"},
        {"S_JUMP_TO_FALL", "ACT_UPDATE", "S_LAND", {{"GROUND_CONTACT", 1}, {"GROUND_BELOW", 1}}, "OR"},
        {"S_FALL", "ACT_UPDATE", "S_LAND_HARD", {{"GROUND_CONTACT", 1}, {"FALL_DAMAGE", 1}}, "AND", "_HARD"},
        {"S_FALL", "ACT_UPDATE", "S_LAND", {{"GROUND_CONTACT", 1}, {"GROUND_BELOW", 1}}, "OR"},
        // Landed: walking on when moving, else back to the idle once the
        // landing has played or its blend has settled.
        {"S_LAND", "ACT_UPDATE", "S_STAND_NAVIGATION", {{"MOVING", 1}}, nullptr, "_MOVING"},
        {"S_LAND", "ACT_UPDATE", "S_STAND_IDLE", {{"REEL_LANDED", 1}, {"CLIP_FINISHED", 1}, {"BLEND_DONE", 1}},
         "OR"},
        // A hard landing throws the body off balance now and then.
        {"S_LAND_HARD", "ACT_UPDATE", "S_STUMBLE", {{"CLIP_FINISHED", 1}, {"OFF_BALANCE", 1}}, "AND", "_STUMBLE"},
        {"S_LAND_HARD", "ACT_UPDATE", "S_STAND_IDLE", {{"CLIP_FINISHED", 1}}},
        {"S_STUMBLE", "ACT_UPDATE", "S_STAND_IDLE", {{"RULE_FINISHED", 1}, {"CLIP_FINISHED", 1}}, "OR"},
        // Crouched and prone.
        {"S_STAND_TO_CROUCH", "ACT_UPDATE", "S_CROUCH_IDLE"},
        {"S_CROUCH_IDLE", "ACT_NAVIGATE", "S_CROUCH_START_NAVIGATION"},
        {"S_CROUCH_START_NAVIGATION", "ACT_UPDATE", "S_CROUCH_NAVIGATION", {{"REAL_INPUT", 1}}},
        {"S_CROUCH_START_NAVIGATION", "ACT_NAVIGATE", "S_CROUCH_START_NAVIGATION"},
        {"S_CROUCH_START_NAVIGATION", "ACT_NONE", "S_CROUCH_STOP_NAVIGATION"},
        {"S_CROUCH_IDLE", "ACT_STAND", "S_CROUCH_TO_STAND"},
        {"S_CROUCH_IDLE", "ACT_PRONE", "S_CROUCH_TO_PRONE"},
        {"S_CROUCH_NAVIGATION", "ACT_NAVIGATE", "S_CROUCH_NAVIGATION"},
        {"S_CROUCH_NAVIGATION", "ACT_NONE", "S_CROUCH_STOP_NAVIGATION"},
        {"S_CROUCH_STOP_NAVIGATION", "ACT_UPDATE", "S_CROUCH_IDLE"},
        {"S_CROUCH_STOP_NAVIGATION", "ACT_NAVIGATE", "S_CROUCH_NAVIGATION", {{"INPUT", 1}}},
        {"S_CROUCH_NAVIGATION", "ACT_STAND", "S_CROUCH_TO_STAND"},
        {"S_CROUCH_TO_STAND", "ACT_UPDATE", "S_STAND_IDLE"},
        {"S_CROUCH_TO_PRONE", "ACT_UPDATE", "S_PRONE_IDLE"},
        {"S_PRONE_IDLE", "ACT_NAVIGATE", "S_PRONE_NAVIGATION"},
        {"S_PRONE_IDLE", "ACT_CROUCH", "S_PRONE_TO_CROUCH"},
        {"S_PRONE_IDLE", "ACT_STAND", "S_PRONE_TO_CROUCH"},
        {"S_PRONE_NAVIGATION", "ACT_NAVIGATE", "S_PRONE_NAVIGATION"},
        {"S_PRONE_NAVIGATION", "ACT_NONE", "S_PRONE_IDLE"},
        {"S_PRONE_TO_CROUCH", "ACT_UPDATE", "S_CROUCH_IDLE"},
        // A dead body comes to rest.
        {"S_DEAD", "ACT_UPDATE", "S_DEAD_AT_REST", {{"RAGDOLL_AT_REST", 1}}},
    };
    const std::vector<std::string> states = {
        "S_STAND_IDLE",      "S_STAND_LOOK_DOWN",  "S_STAND_NAVIGATION", "S_STAND_AIM_NAVIGATION",
        "S_STAND_SPRINT",    "S_STAND_TURN",       "S_JUMP",             "S_JUMP_TO_FALL",
        "S_FALL",            "S_LAND",             "S_LAND_HARD",        "S_STUMBLE",
        "S_STAND_TO_CROUCH", "S_CROUCH_IDLE",      "S_CROUCH_START_NAVIGATION", "S_CROUCH_NAVIGATION",
        "S_CROUCH_STOP_NAVIGATION", "S_CROUCH_TO_STAND", "S_CROUCH_TO_PRONE", "S_PRONE_IDLE",
        "S_PRONE_NAVIGATION", "S_PRONE_TO_CROUCH", "S_DEAD_AT_REST"};
    // Stance changes take the whole body: no aiming, firing or further change.
    const std::vector<SFlag> changing = {{"CanAimInState", 0}, {"CanFire", 0}, {"CanChangeStanceInState", 0}};
    const std::vector<SFlag> inAir = {{"CanAimInState", 0}, {"CanFire", 0}, {"CanChangeStanceInState", 0},
                                      {"CanUseInventory", 0}};
    WriteStates(machine, set, states, t,
                {{"S_STAND_TO_CROUCH", changing},
                 {"S_CROUCH_TO_STAND", changing},
                 {"S_CROUCH_TO_PRONE", changing},
                 {"S_PRONE_TO_CROUCH", changing},
                 {"S_JUMP", inAir},
                 {"S_JUMP_TO_FALL", inAir},
                 {"S_FALL", inAir}});
    SetSpeeds(machine, "S_CROUCH_START_NAVIGATION", 0.6f, 1.2f, 1.5f);
    SetSpeeds(machine, "S_CROUCH_NAVIGATION", 0.6f, 1.2f, 1.5f);
    SetSpeeds(machine, "S_PRONE_NAVIGATION", 0.3f, 0.5f, 0.6f);
    SetSpeeds(machine, "S_STAND_AIM_NAVIGATION", 1.0f, 2.0f, 2.0f);
    SetSpeeds(machine, "S_STAND_TURN", 1.0f, 2.0f, 1.0f);
    StateNode(machine, "S_PRONE_TO_CROUCH").SetString(ParamKey("RootName"), "Hips");
    StateNode(machine, "S_PRONE_TO_CROUCH").SetString(ParamKey("HeadName"), "Head");
    StateNode(machine, "S_PRONE_TO_CROUCH").SetString(ParamKey("RightShoulderName"), "RightShoulder");
    machine.State("S_DEAD", {"S_DEAD_ON_ACT_UPDATE"},
                  {{"CanRotateInState", 0},
                   {"CanAimInState", 0},
                   {"CanWieldInState", 0},
                   {"CanUseInventory", 0},
                   {"CanChangeStanceInState", 0},
                   {"AutoCockOnReloadInState", 0},
                   {"CanMoveInState", 0},
                   {"CanFire", 0}});
    // Ground and air.
    AddCondition(machine, "GROUND_CONTACT", "CGroundContactCondition");
    AddCondition(machine, "IN_AIR", "CInAirCondition");
    AddCondition(machine, "GROUND_BELOW", "CForwardRayCastFanCondition",
                 {Float("Distance", 0.5f), Int("IsCloser", 1), Int("Rays", 2)});
    AddCondition(machine, "RISING", "CVerticalSpeedCondition", {Float("SpeedLimit", 1.0f), Int("IsLowerLimit", 1)});
    AddCondition(machine, "SINKING", "CVerticalSpeedCondition",
                 {Float("SpeedLimit", -2.0f), Int("IsLowerLimit", 0)});
    AddCondition(machine, "ABOVE_GROUND", "CHeightOverGroundCondition",
                 {Float("HeightOverGround", 0.5f), Int("IsCloser", 0)});
    AddCondition(machine, "HIGH_ABOVE_GROUND", "CHeightOverGroundCondition",
                 {Float("HeightOverGround", 1.5f), Int("IsCloser", 0), Int("IncludeWater", 1)});
    AddCondition(machine, "FALL_DAMAGE", "CFallDamageCondition");
    AddCondition(machine, "REEL_LANDED", "CReelLandCondition");
    AddCondition(machine, "MOVING", "CHorizontalSpeedCondition",
                 {Float("SpeedLimit", 1.0f), Int("IsLowerLimit", 1)});
    // Animations.
    AddCondition(machine, "CLIP_FINISHED", "CAnimationFinishCondition");
    AddCondition(machine, "BLEND_DONE", "CLayerIsBlendFinished", {Int("Layer", 0)});
    AddCondition(machine, "RULE_FINISHED", "CAnimationRuleFinishCondition");
    // Input and view.
    AddCondition(machine, "INPUT", "CInputMagnitudeCondition", {Float("InputLimit", 0.1f), Int("IsLowerLimit", 1)});
    AddCondition(machine, "BACKING", "CMovementInputCondition",
                 {Float("InputLimit", 0.5f), Int("IsLowerLimit", 1), Vec2("Direction", 0.0f, -1.0f)});
    AddCondition(machine, "REAL_INPUT", "CRealInputMagnitudeCondition",
                 {Float("InputLimit", 0.2f), Int("IsLowerLimit", 1)});
    AddCondition(machine, "TURNING_ROUND", "CInputRotationDiff", {Float("RotationThreshold", 120.0f)});
    AddCondition(machine, "DASH", "CDashEnabledCondition", {Int("NOT", 0)});
    AddCondition(machine, "LOOKING_DOWN", "CViewPitchCondition",
                 {Float("AngleLimit", -70.0f), Int("IsLowerLimit", 0)});
    // Aiming: the upper body in its aim pose, or the aim assistance on a
    // target within 300 m.
    AddCondition(machine, "AIMING", "CLayerIsInStateCondition",
                 {Text("State", "UB_S_AIMPOSE_STAND_IDLE"), Int("Layer", 1)});
    AddCondition(machine, "AUTO_AIMING", "CPlayerIsAutoAimingCondition");
    AddCondition(machine, "TARGET_NEAR", "CDistanceToTargetCondition",
                 {Float("DistanceLimit", 300.0f), Int("IsLowerLimit", 0)});
    // Hits and death.
    AddCondition(machine, "STUMBLE", "CStumbleThresholdReached");
    AddCondition(machine, "OFF_BALANCE", "CRandomSuccessChance", {Float("SuccessChance", 30.0f)});
    AddCondition(machine, "HIT_FROM_FRONT", "CHitDirectionCondition",
                 {Float("Limit", 0.5f), Vec3("ReferenceDirection", 0.0f, 0.0f, 1.0f)});
    AddCondition(machine, "DEAD", "CCharacterIsAliveCondition", {Int("DeadCondition", 1)});
    AddCondition(machine, "RAGDOLL_AT_REST", "CRagdollVelocityCondition",
                 {Float("IsLowerLimit", 0.0f), Float("LinearVelocityLimit", 0.2f)});
    machine.Transition("ANY_ON_ACT_DEATH", "S_DEAD", "ACT_DEATH", {{"DEAD", 1}});
    machine.GlobalTransitions({"ANY_ON_ACT_DEATH"});
    machine.SetInitialState("S_STAND_IDLE");
}

// Wield, aim and use poses standing, with a shot from the aim pose; the
// use pose holds optics and the camera to the eye. The wielded arms walk in
// step with the legs; the rifle reloads from the wield and the aim pose.
void FillUpperBody(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kPlayerUpperAnimationSet;
    const std::vector<STransition> t = {
        {"UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_AIM", "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_RAISE_ITEM", "UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "ACT_CROUCH", "UB_S_WIELDPOSE_STAND_TO_CROUCH"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "ACT_STAND", "UB_S_WIELDPOSE_CROUCH_TO_STAND"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_RELOAD", "UB_S_WIELDPOSE_STAND_RELOAD"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_USE", "UB_S_WIELDPOSE_STAND_USE"},
        {"UB_S_WIELDPOSE_STAND_IDLE", "ACT_NAVIGATE", "UB_S_WIELDPOSE_STAND_NAVIGATION"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "ACT_NAVIGATE", "UB_S_WIELDPOSE_STAND_NAVIGATION"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_ACT_NONE", "UB_S_WIELDPOSE_STAND_IDLE"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_ACT_AIM", "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_ACT_RAISE_ITEM", "UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "ACT_CROUCH", "UB_S_WIELDPOSE_STAND_TO_CROUCH"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "ACT_STAND", "UB_S_WIELDPOSE_CROUCH_TO_STAND"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_ACT_RELOAD", "UB_S_WIELDPOSE_STAND_RELOAD"},
        {"UB_S_WIELDPOSE_STAND_NAVIGATION", "UB_ACT_USE", "UB_S_WIELDPOSE_STAND_USE"},
        // A held item's use: its clip raises "use_item" on the way, which
        // the item acts on, and ends back in the wield pose.
        {"UB_S_WIELDPOSE_STAND_USE", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE", {{"UB_CLIP_FINISHED", 1}}},
        {"UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND", "UB_ACT_UPDATE", "UB_S_USEPOSE_STAND_IDLE"},
        {"UB_S_USEPOSE_STAND_IDLE", "UB_ACT_LOWER_ITEM", "UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND"},
        {"UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE"},
        {"UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", "UB_ACT_UPDATE", "UB_S_AIMPOSE_STAND_IDLE"},
        {"UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_UNAIM", "UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND"},
        {"UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_FIRE", "UB_S_AIMPOSE_STAND_SHOOT"},
        {"UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_RELOAD", "UB_S_AIMPOSE_STAND_RELOAD"},
        {"UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE"},
        {"UB_S_AIMPOSE_STAND_SHOOT", "UB_ACT_UPDATE", "UB_S_AIMPOSE_STAND_IDLE"},
        // A reload ends when its clip has played out; a weapon that pumps
        // works its action first.
        {"UB_S_WIELDPOSE_STAND_RELOAD", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE", {{"UB_CLIP_FINISHED", 1}}},
        {"UB_S_AIMPOSE_STAND_RELOAD", "UB_ACT_UPDATE", "UB_S_AIMPOSE_STAND_COCKING",
         {{"UB_CLIP_FINISHED", 1}, {"NEEDS_PUMPING", 1}}, "AND", "_PUMP"},
        {"UB_S_AIMPOSE_STAND_RELOAD", "UB_ACT_UPDATE", "UB_S_AIMPOSE_STAND_IDLE", {{"UB_CLIP_FINISHED", 1}}},
        {"UB_S_AIMPOSE_STAND_COCKING", "UB_ACT_UPDATE", "UB_S_AIMPOSE_STAND_IDLE", {{"UB_CLIP_FINISHED", 1}}},
        // The body crouches and stands only when the upper body follows:
        // from the wield pose through a short change back to it.
        {"UB_S_WIELDPOSE_STAND_TO_CROUCH", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE"},
        {"UB_S_WIELDPOSE_CROUCH_TO_STAND", "UB_ACT_UPDATE", "UB_S_WIELDPOSE_STAND_IDLE"},
        // A caller raised to the mouth calls while the use is held.
        {"UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_CALL", "UB_S_AIMPOSE_STAND_CALL"},
        {"UB_S_AIMPOSE_STAND_CALL", "UB_ACT_UNCALL", "UB_S_AIMPOSE_STAND_IDLE"},
        {"UB_S_AIMPOSE_STAND_CALL", "UB_ACT_UNAIM", "UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND"},
    };
    const std::vector<std::string> states = {"UB_S_WIELDPOSE_STAND_IDLE",
                                             "UB_S_WIELDPOSE_STAND_NAVIGATION",
                                             "UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND",
                                             "UB_S_USEPOSE_STAND_IDLE",
                                             "UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND",
                                             "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND",
                                             "UB_S_AIMPOSE_STAND_IDLE",
                                             "UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND",
                                             "UB_S_AIMPOSE_STAND_SHOOT",
                                             "UB_S_WIELDPOSE_STAND_RELOAD",
                                             "UB_S_WIELDPOSE_STAND_USE",
                                             "UB_S_AIMPOSE_STAND_RELOAD",
                                             "UB_S_AIMPOSE_STAND_COCKING",
                                             "UB_S_WIELDPOSE_STAND_TO_CROUCH",
                                             "UB_S_WIELDPOSE_CROUCH_TO_STAND",
                                             "UB_S_AIMPOSE_STAND_CALL"};
    const std::vector<SFlag> noFire = {{"CanFire", 0}};
    WriteStates(machine, set, states, t,
                {{"UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND", noFire},
                 {"UB_S_USEPOSE_STAND_IDLE", noFire},
                 {"UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND", noFire},
                 {"UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", noFire},
                 {"UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", noFire},
                 {"UB_S_AIMPOSE_STAND_SHOOT", noFire},
                 {"UB_S_WIELDPOSE_STAND_RELOAD", noFire},
                 {"UB_S_WIELDPOSE_STAND_USE", noFire},
                 {"UB_S_AIMPOSE_STAND_RELOAD", noFire},
                 {"UB_S_AIMPOSE_STAND_COCKING", noFire},
                 {"UB_S_WIELDPOSE_STAND_TO_CROUCH", noFire},
                 {"UB_S_WIELDPOSE_CROUCH_TO_STAND", noFire},
                 {"UB_S_AIMPOSE_STAND_CALL", noFire}});
    AddCondition(machine, "UB_CLIP_FINISHED", "CUpperBodyAnimationFinished");
    AddCondition(machine, "NEEDS_PUMPING", "CEquipedWeaponRequiresPump");
    machine.SetInitialState("UB_S_WIELDPOSE_STAND_IDLE");
}

// The right arm follows the body; its own rules report when they are done.
void FillRightArm(CStateMachineWriter& machine)
{
    machine.State("S_UPRIGHT_BASIC_NAVIGATION", {"RA_RULES_DONE"});
    machine.Transition("RA_RULES_DONE", "S_UPRIGHT_BASIC_NAVIGATION", "ACT_UPDATE", {{"RA_FINISHED", 1}});
    AddCondition(machine, "RA_FINISHED", "CRightArmAnimationFinished");
}

// The reel act comes from no code; its transition still loads.
void FillLeftArm(CStateMachineWriter& machine)
{
    machine.State("LA_S_IDLE", {"LA_REEL"});
    machine.State("LA_S_REEL", {"LA_REELED"});
    machine.Transition("LA_REEL", "LA_S_REEL", "LA_ACT_REEL");
    machine.Transition("LA_REELED", "LA_S_IDLE", "LA_ACT_UPDATE", {{"LA_FINISHED", 1}});
    AddCondition(machine, "LA_FINISHED", "CLeftArmAnimationFinished");
    machine.SetInitialState("LA_S_IDLE");
}
// "TEST_START" goes to "TEST_AND" on "GO" when "TEST_TRUE" holds and
// "TEST_FALSE" does not, and to "TEST_OR" on "GO" when either holds; "RESET"
// leads anywhere to "TEST_START". The conditions' class is the tests' own.
void FillConditionTest(CStateMachineWriter& machine)
{
    machine.State("TEST_START", {"TEST_AND_PAIR", "TEST_OR_PAIR"});
    machine.State("TEST_AND", {});
    machine.State("TEST_OR", {});
    machine.Transition("TEST_AND_PAIR", "TEST_AND", "GO", {{"TEST_TRUE", 1}, {"TEST_FALSE", 0}}, "AND");
    machine.Transition("TEST_OR_PAIR", "TEST_OR", "GO", {{"TEST_FALSE", 1}, {"TEST_TRUE", 1}}, "OR");
    machine.Transition("TEST_RESET", "TEST_START", "RESET");
    machine.Condition("TEST_TRUE", "CTestValueCondition", 1);
    machine.Condition("TEST_FALSE", "CTestValueCondition", 0);
    machine.GlobalTransitions({"TEST_RESET"});
}

// The deer: what the animal controller's acts and the species' queries
// name. Moving states keep their own act (a loop onto themselves) and
// fall back to S_STD_IDLE on ACT_NONE; poses that play once move on with
// ACT_UPDATE when their clip ends; every living state dies on the four
// death acts, and the dying states end in S_DEAD once the clip has played
// or the body has come to rest. Walk, trot and run blend their turning
// clips; the trot starts through a short blend that keeps the walk's time
// and slows down through one that hands the speed back; grazing starts into
// its clip and then loops it; a wounded deer limps.
void FillDeer(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kDeerAnimationSet;
    const std::vector<STransition> steps = {
        {"S_STD_IDLE", "ACT_NAVIGATE", "S_TURN", {{"DEER_TURNING_ROUND", 1}}, nullptr, "_TURN"},
        {"S_STD_IDLE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_STD_IDLE", "ACT_NAVIGATE_TROT", "S_START_RUN"},
        {"S_STD_IDLE", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN"},
        {"S_STD_IDLE", "ACT_CHARGE", "S_CHARGE"},
        {"S_STD_IDLE", "ACT_IDLE_EAT", "S_IDLE_EAT_START"},
        {"S_STD_IDLE", "ACT_LOOK_AT", "S_LOOK_AT", {{"DEER_LOOKS_ABOUT", 1}}, nullptr, "_CHANCE"},
        {"S_STD_IDLE", "ACT_LOOK_AT", "S_LOOK_AT"},
        {"S_STD_IDLE", "ACT_LAY_DOWN", "S_LAY_DOWN", {{"DEER_ON_GROUND", 1}}},
        {"S_STD_IDLE", "ACT_CALL", "S_CALL"},
        {"S_TURN", "ACT_NAVIGATE", "S_NAVIGATE", {{"DEER_TURNING_ROUND", 0}}, nullptr, "_AHEAD"},
        {"S_TURN", "ACT_NAVIGATE", "S_TURN"},
        {"S_TURN", "ACT_NONE", "S_STD_IDLE"},
        {"S_NAVIGATE", "ACT_NAVIGATE", "S_WADE", {{"DEER_IN_WATER", 1}}, nullptr, "_WADE"},
        {"S_NAVIGATE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_NAVIGATE", "ACT_NAVIGATE_TROT", "S_START_RUN"},
        {"S_NAVIGATE", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN"},
        {"S_NAVIGATE", "ACT_CHARGE", "S_CHARGE"},
        {"S_NAVIGATE", "ACT_WOUNDED", "S_WOUNDED", {{"DEER_WOUNDED", 1}}},
        {"S_NAVIGATE", "ACT_NONE", "S_STD_IDLE"},
        // A walking, grazing or watching deer stops to call.
        {"S_NAVIGATE", "ACT_CALL", "S_CALL"},
        {"S_IDLE_EAT", "ACT_CALL", "S_CALL"},
        {"S_LOOK_AT", "ACT_CALL", "S_CALL"},
        {"S_WADE", "ACT_NAVIGATE", "S_NAVIGATE", {{"DEER_IN_WATER", 0}}, nullptr, "_ASHORE"},
        {"S_WADE", "ACT_NAVIGATE", "S_WADE"},
        {"S_WADE", "ACT_NONE", "S_STD_IDLE"},
        {"S_START_RUN", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", {{"DEER_INTO_STRIDE", 1}}},
        {"S_START_RUN", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_START_RUN", "ACT_NONE", "S_STD_IDLE"},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE_TROT", "S_STOP_RUN", {{"DEER_BLOCKED", 1}, {"DEER_GROUND_AHEAD", 0}},
         "OR", "_BLOCKED"},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT"},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE", "S_STOP_RUN", {{"DEER_SLOW_INPUT", 1}}, nullptr, "_SLOW"},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN"},
        {"S_NAVIGATE_TROT", "ACT_CHARGE", "S_CHARGE"},
        {"S_NAVIGATE_TROT", "ACT_WOUNDED", "S_WOUNDED", {{"DEER_WOUNDED", 1}}},
        {"S_NAVIGATE_TROT", "ACT_NONE", "S_STD_IDLE"},
        {"S_STOP_RUN", "ACT_NAVIGATE", "S_NAVIGATE", {{"DEER_INTO_STRIDE", 1}}},
        {"S_STOP_RUN", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT"},
        {"S_STOP_RUN", "ACT_NONE", "S_STD_IDLE"},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN"},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT"},
        {"S_NAVIGATE_RUN", "ACT_NONE", "S_STD_IDLE"},
        {"S_CHARGE", "ACT_CHARGE", "S_CHARGE"},
        {"S_CHARGE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_CHARGE", "ACT_NONE", "S_STD_IDLE"},
        {"S_WOUNDED", "ACT_NOT_WOUNDED", "S_NAVIGATE"},
        {"S_WOUNDED", "ACT_WOUNDED", "S_WOUNDED"},
        {"S_WOUNDED", "ACT_NAVIGATE", "S_WOUNDED"},
        {"S_WOUNDED", "ACT_NAVIGATE_TROT", "S_WOUNDED"},
        {"S_WOUNDED", "ACT_NONE", "S_STD_IDLE"},
        // Grazing: into the clip part-way (at once at a feeder), then over
        // and over.
        {"S_IDLE_EAT_START", "ACT_IDLE_EAT", "S_IDLE_EAT", {{"DEER_CLIP_DONE", 1}, {"DEER_AT_FEEDER", 1}}, "OR"},
        {"S_IDLE_EAT_START", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_IDLE_EAT_START", "ACT_NONE", "S_STD_IDLE"},
        {"S_IDLE_EAT", "ACT_IDLE_EAT", "S_IDLE_EAT"},
        {"S_IDLE_EAT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_IDLE_EAT", "ACT_NONE", "S_STD_IDLE"},
        {"S_LOOK_AT", "ACT_LOOK_AT", "S_LOOK_AT"},
        {"S_LOOK_AT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_LOOK_AT", "ACT_NONE", "S_STD_IDLE"},
        {"S_CALL", "ACT_UPDATE", "S_STD_IDLE", {{"DEER_CLIP_FINISHED", 1}, {"DEER_HEAD_FINISHED", 1}}, "OR"},
        {"S_LAY_DOWN", "ACT_UPDATE", "S_LYING_DOWN_AWAKE", {{"DEER_CLIP_FINISHED", 1}}},
        {"S_LYING_DOWN_AWAKE", "ACT_SLEEP", "S_LYING_DOWN_SLEEPING"},
        {"S_LYING_DOWN_AWAKE", "ACT_GET_UP", "S_GET_UP", {{"DEER_ROOM_ABOVE", 1}}},
        {"S_LYING_DOWN_AWAKE", "ACT_LAY_TO_RUN", "S_GET_UP"},
        {"S_LYING_DOWN_SLEEPING", "ACT_WAKE_UP", "S_LYING_DOWN_AWAKE"},
        {"S_LYING_DOWN_SLEEPING", "ACT_LAY_TO_RUN", "S_GET_UP"},
        {"S_GET_UP", "ACT_UPDATE", "S_STD_IDLE", {{"DEER_CLIP_FINISHED", 1}}},
    };
    const char* living[] = {"S_STD_IDLE",    "S_TURN",       "S_NAVIGATE",         "S_WADE",
                            "S_START_RUN",   "S_NAVIGATE_TROT", "S_STOP_RUN",       "S_NAVIGATE_RUN",
                            "S_CHARGE",      "S_WOUNDED",    "S_IDLE_EAT_START",   "S_IDLE_EAT",
                            "S_LOOK_AT",     "S_CALL",       "S_LAY_DOWN",         "S_GET_UP",
                            "S_LYING_DOWN_AWAKE", "S_LYING_DOWN_SLEEPING"};
    const std::pair<const char*, const char*> deaths[] = {{"ACT_DIE_LEFT", "S_DIE_LEFT"},
                                                          {"ACT_DIE_RIGHT", "S_DIE_RIGHT"},
                                                          {"ACT_DIE_RUNNING", "S_DIE_RUNNING"},
                                                          {"ACT_DIE_LYING_DOWN", "S_DIE_LYING_DOWN"}};
    std::vector<STransition> transitions = steps;
    for (const char* state : living)
        for (const auto& [act, dying] : deaths)
            transitions.push_back({state, act, dying});
    for (const auto& [act, dying] : deaths)
        transitions.push_back(
            {dying, "ACT_UPDATE", "S_DEAD", {{"DEER_CLIP_FINISHED", 1}, {"DEER_AT_REST", 1}}, "OR"});
    std::vector<std::string> states(std::begin(living), std::end(living));
    for (const auto& [act, dying] : deaths)
        states.emplace_back(dying);
    WriteStates(machine, set, states, transitions);
    CPropertyContainerIdString& grazing = StateNode(machine, "S_IDLE_EAT_START");
    grazing.SetFloat(ParamKey("StartTime"), 0.5f);
    StateNode(machine, "S_LOOK_AT").SetInt(ParamKey("ShouldRestart"), 1);
    StateNode(machine, "S_STOP_RUN").SetString(ParamKey("Variable"), "stop_time");
    StateNode(machine, "S_CHARGE").SetFloat(ParamKey("WalkSpeedWeight"), 0.5f);
    // The corpse stays out of the way of the living.
    machine.State("S_DEAD", {}, {{"GhostMode", 1}, {"CanMoveInState", 0}, {"CanRotateInState", 0}});
    AddCondition(machine, "DEER_CLIP_FINISHED", "CAnimationFinishCondition");
    AddCondition(machine, "DEER_CLIP_DONE", "CAnimationFinishConditionAC", {Int("Layer", 0)});
    AddCondition(machine, "DEER_HEAD_FINISHED", "CHeadAnimationFinishedAC");
    AddCondition(machine, "DEER_TURNING_ROUND", "CInputRotationDiffAC", {Float("RotationThreshold", 120.0f)});
    AddCondition(machine, "DEER_SLOW_INPUT", "CRealInputMagnitudeConditionAC",
                 {Float("InputLimit", 0.3f), Int("IsLowerLimit", 0)});
    AddCondition(machine, "DEER_LOOKS_ABOUT", "CRandomSuccessChanceAC", {Float("SuccessChance", 50.0f)});
    AddCondition(machine, "DEER_INTO_STRIDE", "CRandomTimeAC", {Float("StartTime", 0.2f), Float("EndTime", 0.4f)});
    AddCondition(machine, "DEER_ON_GROUND", "CHeightOverGroundConditionAC", {Float("HeightOverGround", 0.3f)});
    AddCondition(machine, "DEER_WOUNDED", "CAnimalIsWoundedAC");
    AddCondition(machine, "DEER_AT_REST", "CRagdollVelocityConditionAC",
                 {Float("IsLowerLimit", 0.0f), Float("LinearVelocityLimit", 0.3f), Float("Timeout", 5.0f)});
    // The shore: a deer more than half a metre below the water's surface wades.
    AddCondition(machine, "DEER_IN_WATER", "CAtSeaLevelCondition",
                 {Float("DistanceLimit", -0.5f), Int("IsLowerLimit", 0)});
    AddCondition(machine, "DEER_AT_FEEDER", "CAttachedToSmartObjectCondition");
    // Something within 0.8 m ahead, a fan of rays ahead and
    // down finding the ground, a ray up finding room to stand.
    AddCondition(machine, "DEER_BLOCKED", "CObjectInFrontCondition", {Float("DistanceLimit", 0.8f)});
    AddCondition(machine, "DEER_ROOM_ABOVE", "CRayCastCondition",
                 {Vec3("Direction", 0.0f, 1.0f, 0.0f), Vec3("Offset", 0.0f, 0.5f, 0.0f), Float("Distance", 1.5f),
                  Int("IsCloser", 0)});
    AddCondition(machine, "DEER_GROUND_AHEAD", "CRayCastFanCondition",
                 {Float("StartPitchAngleFromUpVector", 120.0f), Float("StopPitchAngleFromUpVector", 170.0f),
                  Float("Distance", 3.0f), Vec3("Offset", 0.0f, 1.0f, 0.0f), Int("IsCloser", 1), Int("Rays", 3)});
    machine.SetInitialState("S_STD_IDLE");
}

// The rifle's own machine: idle, and the reload from either pose, whose
// clip loops while rounds remain and hands back to the idle once played.
void FillRifle(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kRifleAnimationSet;
    const std::vector<STransition> t = {
        {"S_IDLE", "WPN_ACT_WIELDPOSE_RELOAD", "S_WIELDPOSE_RELOAD"},
        {"S_IDLE", "WPN_ACT_AIMPOSE_RELOAD", "S_AIMPOSE_RELOAD"},
        {"S_WIELDPOSE_RELOAD", "WPN_ACT_UPDATE", "S_IDLE", {{"WEAPON_CLIP_FINISHED", 1}}},
        {"S_AIMPOSE_RELOAD", "WPN_ACT_UPDATE", "S_IDLE", {{"WEAPON_CLIP_FINISHED", 1}}},
    };
    WriteStates(machine, set, {"S_IDLE", "S_WIELDPOSE_RELOAD", "S_AIMPOSE_RELOAD"}, t);
    AddCondition(machine, "WEAPON_CLIP_FINISHED", "CWeaponAnimationFinishCondition");
    machine.SetInitialState("S_IDLE");
}

// The ground bird: it walks, shakes its feathers standing, and takes off
// from a stand or a walk; in cover it crouches until it is flushed, then
// beats its wings in place and bursts up. It lands by gliding down until
// its feet are on the ground. It dies to the side it was hit from (or in a
// spin) and lies once the clip has played. Animated models of the world
// that play a bird's clip end it the same way.
void FillBird(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kBirdAnimationSet;
    std::vector<STransition> t = {
        {"S_STD_IDLE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_STD_IDLE", "ACT_FLY", "S_IDLE_START_FLY"},
        {"S_STD_IDLE", "ACT_FEATHERS_IDLE", "S_FEATHERS"},
        {"S_NAVIGATE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_NAVIGATE", "ACT_FLY", "S_RUN_START_FLY"},
        {"S_NAVIGATE", "ACT_NONE", "S_STD_IDLE"},
        {"S_FEATHERS", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_FEATHERS", "ACT_FLY", "S_IDLE_START_FLY"},
        {"S_FEATHERS", "ACT_UPDATE", "S_STD_IDLE", {{"FEATHERS_DONE", 1}, {"MODEL_CLIP_DONE", 1}}, "OR"},
        // Off the ground once the wings have beaten; a landing asked for
        // before that glides straight down.
        {"S_IDLE_START_FLY", "ACT_FLY", "S_NAVIGATE_FLY", {{"BIRD_CLIP_FINISHED", 1}}},
        {"S_IDLE_START_FLY", "ACT_START_LANDING", "S_NAVIGATE_LANDING"},
        {"S_RUN_START_FLY", "ACT_FLY", "S_NAVIGATE_FLY", {{"BIRD_CLIP_FINISHED", 1}}},
        {"S_RUN_START_FLY", "ACT_START_LANDING", "S_NAVIGATE_LANDING"},
        {"S_NAVIGATE_FLY", "ACT_FLY", "S_NAVIGATE_FLY"},
        {"S_NAVIGATE_FLY", "ACT_START_LANDING", "S_NAVIGATE_LANDING"},
        {"S_NAVIGATE_LANDING", "ACT_FLY", "S_NAVIGATE_FLY"},
        {"S_NAVIGATE_LANDING", "ACT_UPDATE", "S_STD_IDLE", {{"BIRD_ON_GROUND", 1}}},
        // Cover: crouched until flushed; the flush beats the wings in place
        // until the bird is let fly, and the climb hands over to the flight.
        {"S_STD_IDLE", "ACT_LAY_DOWN_SCARED", "S_LAY_IDLE"},
        {"S_NAVIGATE", "ACT_LAY_DOWN_SCARED", "S_LAY_IDLE"},
        {"S_LAY_IDLE", "ACT_LAY_DOWN_SCARED", "S_LAY_IDLE"},
        {"S_LAY_IDLE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_STD_IDLE", "ACT_FLUSH", "S_FLUSH_LOOP"},
        {"S_NAVIGATE", "ACT_FLUSH", "S_FLUSH_LOOP"},
        {"S_LAY_IDLE", "ACT_FLUSH", "S_FLUSH_LOOP"},
        {"S_FLUSH_LOOP", "ACT_FLUSH", "S_FLUSH_LOOP"},
        {"S_FLUSH_LOOP", "ACT_FLY", "S_FLUSH_LOOP_TO_FLYING"},
        {"S_FLUSH_LOOP_TO_FLYING", "ACT_FLUSH_TO_FLY", "S_NAVIGATE_FLY"},
    };
    const char* living[] = {"S_STD_IDLE",      "S_NAVIGATE",      "S_FEATHERS",     "S_IDLE_START_FLY",
                            "S_RUN_START_FLY", "S_NAVIGATE_FLY",  "S_NAVIGATE_LANDING", "S_LAY_IDLE",
                            "S_FLUSH_LOOP",    "S_FLUSH_LOOP_TO_FLYING"};
    const std::pair<const char*, const char*> deaths[] = {
        {"ACT_DIE_LEFT", "S_DIE_LEFT"}, {"ACT_DIE_RIGHT", "S_DIE_RIGHT"}, {"ACT_DIE_SPINN", "S_DIE_SPINN"}};
    for (const char* state : living)
        for (const auto& [act, dying] : deaths)
            t.push_back({state, act, dying});
    // The death act comes every frame (a fatal wound may ask for the spin
    // at any of them): the clip plays out in the state first chosen.
    for (const auto& [act, dying] : deaths)
        t.push_back({dying, "ACT_UPDATE", "S_REALLY_DEAD", {{"BIRD_CLIP_FINISHED", 1}}});
    std::vector<std::string> states(std::begin(living), std::end(living));
    for (const auto& [act, dying] : deaths)
        states.emplace_back(dying);
    states.emplace_back("S_REALLY_DEAD");
    // The body lies out of the way of the living.
    WriteStates(machine, set, states, t,
                {{"S_REALLY_DEAD", {{"GhostMode", 1}, {"CanMoveInState", 0}, {"CanRotateInState", 0}}}});
    AddCondition(machine, "FEATHERS_DONE", "CFeathersAnimationFinishedAC");
    AddCondition(machine, "MODEL_CLIP_DONE", "CAnimatedModelAnimationFinishCondition");
    AddCondition(machine, "BIRD_CLIP_FINISHED", "CAnimationFinishCondition");
    AddCondition(machine, "BIRD_ON_GROUND", "CHeightOverGroundConditionAC", {Float("HeightOverGround", 0.1f)});
    machine.SetInitialState("S_STD_IDLE");
}

// The coyote: it walks, trots and runs as the deer does and charges; facing
// a player it crouches threatening, lunges in bluffs, and turns on the spot
// to keep the player ahead; it feeds at a carcass. It dies to the side it
// was hit from, or running, and lies once the clip has played: its death act
// comes afresh every frame, so the dying states take no other act.
void FillCoyote(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kCoyoteAnimationSet;
    std::vector<STransition> t;
    const char* moving[] = {"S_STD_IDLE", "S_NAVIGATE", "S_NAVIGATE_TROT", "S_NAVIGATE_RUN", "S_START_RUN",
                            "S_CHARGE"};
    for (const char* state : moving)
    {
        if (std::string(state) != "S_NAVIGATE")
            t.push_back({state, "ACT_NAVIGATE", "S_NAVIGATE"});
        if (std::string(state) == "S_START_RUN")
            t.push_back({state, "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", {{"COYOTE_INTO_STRIDE", 1}}});
        else if (std::string(state) == "S_STD_IDLE" || std::string(state) == "S_NAVIGATE")
            t.push_back({state, "ACT_NAVIGATE_TROT", "S_START_RUN"});
        else
            t.push_back({state, "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT"});
        t.push_back({state, "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN"});
        t.push_back({state, "ACT_CHARGE", "S_CHARGE"});
        t.push_back({state, "ACT_THREATENED", "S_THREATENED"});
        t.push_back({state, "ACT_BLUFF_CHARGE", "S_BLUFF_CHARGE"});
        if (std::string(state) != "S_STD_IDLE")
            t.push_back({state, "ACT_NONE", "S_STD_IDLE"});
    }
    // Moving states keep their own act.
    t.push_back({"S_NAVIGATE", "ACT_NAVIGATE", "S_NAVIGATE"});
    const std::vector<STransition> still = {
        {"S_STD_IDLE", "ACT_IDLE_EAT", "S_IDLE_EAT"},
        {"S_STD_IDLE", "ACT_LOOK_AT", "S_LOOK_AT"},
        {"S_STD_IDLE", "ACT_TURN_LEFT", "S_TURN_LEFT"},
        {"S_STD_IDLE", "ACT_TURN_RIGHT", "S_TURN_RIGHT"},
        {"S_IDLE_EAT", "ACT_IDLE_EAT", "S_IDLE_EAT"},
        {"S_IDLE_EAT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_IDLE_EAT", "ACT_THREATENED", "S_THREATENED"},
        {"S_IDLE_EAT", "ACT_NONE", "S_STD_IDLE"},
        {"S_LOOK_AT", "ACT_LOOK_AT", "S_LOOK_AT"},
        {"S_LOOK_AT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_LOOK_AT", "ACT_THREATENED", "S_THREATENED"},
        {"S_LOOK_AT", "ACT_NONE", "S_STD_IDLE"},
        // The display: threatening, a lunge and back, turning to keep the
        // player ahead, then the charge or the walk away.
        {"S_THREATENED", "ACT_THREATENED", "S_THREATENED"},
        {"S_THREATENED", "ACT_BLUFF_CHARGE", "S_BLUFF_CHARGE"},
        {"S_THREATENED", "ACT_TURN_LEFT", "S_TURN_LEFT"},
        {"S_THREATENED", "ACT_TURN_RIGHT", "S_TURN_RIGHT"},
        {"S_THREATENED", "ACT_CHARGE", "S_CHARGE"},
        {"S_THREATENED", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_THREATENED", "ACT_NONE", "S_STD_IDLE"},
        {"S_BLUFF_CHARGE", "ACT_BLUFF_CHARGE", "S_BLUFF_CHARGE"},
        {"S_BLUFF_CHARGE", "ACT_THREATENED", "S_THREATENED"},
        {"S_BLUFF_CHARGE", "ACT_CHARGE", "S_CHARGE"},
        {"S_BLUFF_CHARGE", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_BLUFF_CHARGE", "ACT_NONE", "S_STD_IDLE"},
        {"S_TURN_LEFT", "ACT_TURN_LEFT", "S_TURN_LEFT"},
        {"S_TURN_LEFT", "ACT_TURN_RIGHT", "S_TURN_RIGHT"},
        {"S_TURN_LEFT", "ACT_THREATENED", "S_THREATENED"},
        {"S_TURN_LEFT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_TURN_LEFT", "ACT_NONE", "S_STD_IDLE"},
        {"S_TURN_RIGHT", "ACT_TURN_RIGHT", "S_TURN_RIGHT"},
        {"S_TURN_RIGHT", "ACT_TURN_LEFT", "S_TURN_LEFT"},
        {"S_TURN_RIGHT", "ACT_THREATENED", "S_THREATENED"},
        {"S_TURN_RIGHT", "ACT_NAVIGATE", "S_NAVIGATE"},
        {"S_TURN_RIGHT", "ACT_NONE", "S_STD_IDLE"},
    };
    t.insert(t.end(), still.begin(), still.end());
    std::vector<std::string> states(std::begin(moving), std::end(moving));
    for (const char* state : {"S_IDLE_EAT", "S_LOOK_AT", "S_THREATENED", "S_BLUFF_CHARGE", "S_TURN_LEFT",
                              "S_TURN_RIGHT"})
        states.emplace_back(state);
    const std::vector<std::string> living = states;
    const std::pair<const char*, const char*> deaths[] = {{"ACT_DIE_LEFT", "S_DIE_LEFT"},
                                                          {"ACT_DIE_RIGHT", "S_DIE_RIGHT"},
                                                          {"ACT_DIE_RUNNING", "S_DIE_RUNNING"}};
    for (const std::string& state : living)
        for (const auto& [act, dying] : deaths)
            t.push_back({state.c_str(), act, dying});
    for (const auto& [act, dying] : deaths)
    {
        t.push_back({dying, "ACT_UPDATE", "S_DEAD", {{"COYOTE_CLIP_FINISHED", 1}}});
        states.emplace_back(dying);
    }
    states.emplace_back("S_DEAD");
    WriteStates(machine, set, states, t,
                {{"S_DEAD", {{"GhostMode", 1}, {"CanMoveInState", 0}, {"CanRotateInState", 0}}}});
    StateNode(machine, "S_LOOK_AT").SetInt(ParamKey("ShouldRestart"), 1);
    StateNode(machine, "S_CHARGE").SetFloat(ParamKey("WalkSpeedWeight"), 0.5f);
    AddCondition(machine, "COYOTE_CLIP_FINISHED", "CAnimationFinishCondition");
    AddCondition(machine, "COYOTE_INTO_STRIDE", "CRandomTimeAC", {Float("StartTime", 0.2f), Float("EndTime", 0.4f)});
    machine.SetInitialState("S_STD_IDLE");
}

// The deer caller in the hand: raised to call-ready, a call and back; the
// call's clip hands back to call-ready once played.
void FillCaller(CStateMachineWriter& machine)
{
    const char* set = NSampleData::kCallerAnimationSet;
    const std::vector<STransition> t = {
        {"S_STAND_WIELD", "CLR_ACT_CALLREADY", "S_STAND_CALLREADY"},
        {"S_STAND_CALLREADY", "CLR_ACT_CALL", "S_STAND_CALL"},
        {"S_STAND_CALLREADY", "CLR_ACT_BACKTOWIELD", "S_STAND_WIELD"},
        {"S_STAND_CALL", "CLR_ACT_UNCALL", "S_STAND_CALLREADY"},
        {"S_STAND_CALL", "CLR_ACT_BACKTOWIELD", "S_STAND_WIELD"},
        {"S_STAND_CALL", "AM_ACT_UPDATE", "S_STAND_CALLREADY", {{"MODEL_CLIP_DONE", 1}}},
        {"S_STAND_CALLREADY", "AM_ACT_NONE", "S_STAND_CALLREADY"},
    };
    WriteStates(machine, set, {"S_STAND_WIELD", "S_STAND_CALLREADY", "S_STAND_CALL"}, t);
    AddCondition(machine, "MODEL_CLIP_DONE", "CAnimatedModelAnimationFinishCondition");
    machine.SetInitialState("S_STAND_WIELD");
}

using MachineFiller = void (*)(CStateMachineWriter&);

const std::vector<std::pair<std::string, MachineFiller>>& SampleMachines()
{
    static const std::vector<std::pair<std::string, MachineFiller>> machines = {
        {"Animations/Player/player_full_body.afsm", &FillFullBody},
        {"Animations/Player/player_upper_body.afsm", &FillUpperBody},
        {"Animations/Player/player_right_arm.afsm", &FillRightArm},
        {"Animations/Player/player_left_arm.afsm", &FillLeftArm},
        {"Animations/Test/condition_test.afsm", &FillConditionTest},
        {"Animations/Deer/deer.afsm", &FillDeer},
        {NSampleData::kRifleStateMachine, &FillRifle},
        {NSampleData::kBirdStateMachine, &FillBird},
        {NSampleData::kCallerStateMachine, &FillCaller},
        {NSampleData::kCoyoteStateMachine, &FillCoyote},
    };
    return machines;
}
} // namespace

namespace NSampleData
{
namespace
{
using CMachineFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

PropertyIdString MachineKey(const std::string& name)
{
    return CPropertyContainerIdString::MakeKey(name.c_str());
}
} // namespace

CStateMachineWriter::CStateMachineWriter()
    : m_root(std::make_unique<CPropertyContainerIdString>()),
      m_machine(m_root->CreateChild(MachineKey("StateMachine")))
{
    m_machine.SetInt(MachineKey("Version"), 1);
    m_states = &m_machine.CreateChild(MachineKey("States"));
    m_transitions = &m_machine.CreateChild(MachineKey("Transitions"));
    m_conditions = &m_machine.CreateChild(MachineKey("Conditions"));
}

CStateMachineWriter::~CStateMachineWriter() = default;

void CStateMachineWriter::SetInitialState(const std::string& name)
{
    m_machine.SetString(MachineKey("InitialState"), name.c_str());
}

CPropertyContainerIdString& CStateMachineWriter::State(const std::string& name,
                                                       const std::vector<std::string>& transitions,
                                                       const std::vector<SFlag>& flags, const char* className)
{
    CPropertyContainerIdString& state = m_states->CreateChild(MachineKey(name));
    if (className)
        state.SetString(MachineKey("Class"), className);
    WriteList(state, transitions);
    for (const SFlag& flag : flags)
        state.SetInt(MachineKey(flag.key), flag.value);
    return state;
}

CPropertyContainerIdString& CStateMachineWriter::Transition(const std::string& name, const std::string& dest,
                                                            const std::string& event,
                                                            const std::vector<SCondition>& conditions,
                                                            const char* method)
{
    CPropertyContainerIdString& transition = m_transitions->CreateChild(MachineKey(name));
    transition.SetString(MachineKey("Dest"), dest.c_str());
    transition.SetString(MachineKey("Event"), event.c_str());
    if (method)
        transition.SetString(MachineKey("EvaluationMethod"), method);
    if (conditions.empty())
        return transition;
    CPropertyContainerIdString& names = transition.CreateChild(MachineKey("Conditions"));
    CPropertyContainerIdString& validOn = transition.CreateChild(MachineKey("ConditionsValidOn"));
    for (size_t i = 0; i < conditions.size(); ++i)
    {
        const PropertyIdString key = MachineKey("Condition" + std::to_string(i));
        names.SetString(key, conditions[i].name.c_str());
        validOn.SetInt(key, conditions[i].validOn);
    }
    return transition;
}

CPropertyContainerIdString& CStateMachineWriter::Condition(const std::string& name, const char* className,
                                                           int value)
{
    CPropertyContainerIdString& condition = m_conditions->CreateChild(MachineKey(name));
    if (className)
        condition.SetString(MachineKey("Class"), className);
    condition.SetInt(MachineKey("Value"), value);
    return condition;
}

void CStateMachineWriter::GlobalTransitions(const std::vector<std::string>& transitions)
{
    WriteList(m_machine.CreateChild(MachineKey("GlobalTransitions")), transitions);
}

void CStateMachineWriter::WriteList(CPropertyContainerIdString& owner,
                                    const std::vector<std::string>& transitions)
{
    CPropertyContainerIdString& list = owner.CreateChild(MachineKey("Transitions"));
    for (size_t i = 0; i < transitions.size(); ++i)
        list.SetString(MachineKey("Transition" + std::to_string(i)), transitions[i].c_str());
}

bool CStateMachineWriter::Save(const std::string& path, std::string& error) const
{
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
    CMachineFile file;
    if (file.Save(path, *m_root))
        return true;
    error = "cannot write " + path;
    return false;
}

std::string CStateMachineWriter::GetText() const
{
    std::string text;
    CMachineFile file;
    file.WriteXml(*m_root, text, 0);
    return text;
}

std::vector<std::string> GetSampleStateMachinePaths()
{
    std::vector<std::string> paths;
    for (const auto& [path, fill] : SampleMachines())
        paths.push_back(path);
    return paths;
}

bool WriteSampleStateMachines(const std::string& folder, std::string& error)
{
    for (const auto& [path, fill] : SampleMachines())
    {
        CStateMachineWriter machine;
        fill(machine);
        if (!machine.Save((std::filesystem::path(folder) / path).string(), error))
            return false;
    }
    return true;
}
} // namespace NSampleData
