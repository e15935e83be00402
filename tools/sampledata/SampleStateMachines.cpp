#include "SampleStateMachines.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace
{
using NSampleData::CStateMachineWriter;
using NSampleData::SFlag;

// Stances, their changes and their navigations; death from anywhere.
void FillFullBody(CStateMachineWriter& machine)
{
    struct SStep
    {
        const char* from;
        const char* act;
        const char* to;
    };
    const SStep steps[] = {
        {"S_STAND_IDLE", "ACT_NAVIGATE", "S_STAND_NAVIGATION"},
        {"S_STAND_IDLE", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_IDLE", "ACT_PRONE", "S_STAND_TO_CROUCH"},
        {"S_STAND_NAVIGATION", "ACT_NONE", "S_STAND_IDLE"},
        {"S_STAND_NAVIGATION", "ACT_CROUCH", "S_STAND_TO_CROUCH"},
        {"S_STAND_NAVIGATION", "ACT_FALL", "S_FALL"},
        {"S_FALL", "ACT_UPDATE", "S_STAND_IDLE"},
        {"S_STAND_TO_CROUCH", "ACT_UPDATE", "S_CROUCH_IDLE"},
        {"S_CROUCH_IDLE", "ACT_NAVIGATE", "S_CROUCH_START_NAVIGATION"},
        {"S_CROUCH_START_NAVIGATION", "ACT_UPDATE", "S_CROUCH_NAVIGATION"},
        {"S_CROUCH_START_NAVIGATION", "ACT_NONE", "S_CROUCH_STOP_NAVIGATION"},
        {"S_CROUCH_IDLE", "ACT_STAND", "S_CROUCH_TO_STAND"},
        {"S_CROUCH_IDLE", "ACT_PRONE", "S_CROUCH_TO_PRONE"},
        {"S_CROUCH_NAVIGATION", "ACT_NONE", "S_CROUCH_STOP_NAVIGATION"},
        {"S_CROUCH_STOP_NAVIGATION", "ACT_UPDATE", "S_CROUCH_IDLE"},
        {"S_CROUCH_STOP_NAVIGATION", "ACT_NAVIGATE", "S_CROUCH_NAVIGATION"},
        {"S_CROUCH_NAVIGATION", "ACT_STAND", "S_CROUCH_TO_STAND"},
        {"S_CROUCH_TO_STAND", "ACT_UPDATE", "S_STAND_IDLE"},
        {"S_CROUCH_TO_PRONE", "ACT_UPDATE", "S_PRONE_IDLE"},
        {"S_PRONE_IDLE", "ACT_NAVIGATE", "S_PRONE_NAVIGATION"},
        {"S_PRONE_IDLE", "ACT_CROUCH", "S_PRONE_TO_CROUCH"},
        {"S_PRONE_IDLE", "ACT_STAND", "S_PRONE_TO_CROUCH"},
        {"S_PRONE_NAVIGATION", "ACT_NONE", "S_PRONE_IDLE"},
        {"S_PRONE_TO_CROUCH", "ACT_UPDATE", "S_CROUCH_IDLE"},
    };
    const char* states[] = {"S_STAND_IDLE",
                            "S_STAND_NAVIGATION",
                            "S_STAND_TO_CROUCH",
                            "S_CROUCH_IDLE",
                            "S_CROUCH_START_NAVIGATION",
                            "S_CROUCH_NAVIGATION",
                            "S_CROUCH_STOP_NAVIGATION",
                            "S_CROUCH_TO_STAND",
                            "S_CROUCH_TO_PRONE",
                            "S_PRONE_IDLE",
                            "S_PRONE_NAVIGATION",
                            "S_PRONE_TO_CROUCH",
                            "S_FALL"};
    // Locomotion blends by the movement input; the crouched walk eases in
    // and out through the start and stop blends.
    struct SStateClass
    {
        const char* state;
        const char* className;
        float walkSpeed, runSpeed, topSpeed;
    };
    const SStateClass classes[] = {
        {"S_STAND_NAVIGATION", "CBasicNavigationState", 1.0f, 2.0f, 3.0f},
        {"S_CROUCH_START_NAVIGATION", "CStartBlendState", 0.6f, 1.2f, 1.5f},
        {"S_CROUCH_NAVIGATION", "CBasicNavigationState", 0.6f, 1.2f, 1.5f},
        {"S_CROUCH_STOP_NAVIGATION", "CStopBlendState", 0.0f, 0.0f, 0.0f},
        {"S_PRONE_NAVIGATION", "CBasicNavigationState", 0.3f, 0.5f, 0.6f},
        {"S_FALL", "CFallState", 0.0f, 0.0f, 0.0f},
    };
    for (const char* state : states)
    {
        const SStateClass* special = nullptr;
        for (const SStateClass& entry : classes)
            if (std::string(entry.state) == state)
                special = &entry;
        std::vector<std::string> list;
        for (const SStep& step : steps)
            if (std::string(step.from) == state)
                list.push_back(std::string(step.from) + "_ON_" + step.act);
        const bool changing = std::string(state).find("_TO_") != std::string::npos;
        // Stance changes take the whole body: no aiming, firing or further change.
        std::vector<SFlag> flags;
        if (changing)
            flags = {{"CanAimInState", 0}, {"CanFire", 0}, {"CanChangeStanceInState", 0}};
        if (!special)
        {
            machine.State(state, list, flags);
            continue;
        }
        CPropertyContainerIdString& written = machine.State(state, list, flags, special->className);
        if (special->topSpeed > 0.0f)
        {
            written.SetFloat(CPropertyContainerIdString::MakeKey("WalkSpeed"), special->walkSpeed);
            written.SetFloat(CPropertyContainerIdString::MakeKey("RunSpeed"), special->runSpeed);
            written.SetFloat(CPropertyContainerIdString::MakeKey("TopSpeed"), special->topSpeed);
        }
    }
    machine.State("S_DEAD", {},
                  {{"CanRotateInState", 0},
                   {"CanAimInState", 0},
                   {"CanWieldInState", 0},
                   {"CanUseInventory", 0},
                   {"CanChangeStanceInState", 0},
                   {"AutoCockOnReloadInState", 0},
                   {"CanMoveInState", 0},
                   {"CanFire", 0}});
    // A fall ends once the body touches ground or the forward fan finds it
    // within half a metre.
    for (const SStep& step : steps)
    {
        if (std::string(step.from) == "S_FALL")
        {
            machine.Transition(std::string(step.from) + "_ON_" + step.act, step.to, step.act,
                               {{"GROUND_CONTACT", 1}, {"GROUND_BELOW", 1}}, "OR");
            continue;
        }
        machine.Transition(std::string(step.from) + "_ON_" + step.act, step.to, step.act);
    }
    machine.Condition("GROUND_CONTACT", "CGroundContactCondition", 1);
    CPropertyContainerIdString& ground = machine.Condition("GROUND_BELOW", "CForwardRayCastFanCondition", 1);
    ground.SetFloat(CPropertyContainerIdString::MakeKey("Distance"), 0.5f);
    ground.SetInt(CPropertyContainerIdString::MakeKey("IsCloser"), 1);
    ground.SetInt(CPropertyContainerIdString::MakeKey("Rays"), 2);
    machine.Transition("ANY_ON_ACT_DEATH", "S_DEAD", "ACT_DEATH");
    machine.GlobalTransitions({"ANY_ON_ACT_DEATH"});
    machine.SetInitialState("S_STAND_IDLE");
}

// Wield, aim and use poses standing, with a shot from the aim pose; the
// use pose holds optics and the camera to the eye.
void FillUpperBody(CStateMachineWriter& machine)
{
    machine.State("UB_S_WIELDPOSE_STAND_IDLE",
                  {"WIELD_TO_AIM", "WIELD_TO_USE", "UB_WIELD_TO_CROUCH", "UB_WIELD_TO_STAND"});
    machine.State("UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND", {"USE_RAISED"}, {{"CanFire", 0}});
    machine.State("UB_S_USEPOSE_STAND_IDLE", {"USE_TO_WIELD"}, {{"CanFire", 0}});
    machine.State("UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND", {"USE_LOWERED"}, {{"CanFire", 0}});
    machine.Transition("WIELD_TO_USE", "UB_S_WIELDPOSE_STAND_TO_USEPOSE_STAND", "UB_ACT_RAISE_ITEM");
    machine.Transition("USE_RAISED", "UB_S_USEPOSE_STAND_IDLE", "UB_ACT_UPDATE");
    machine.Transition("USE_TO_WIELD", "UB_S_USEPOSE_STAND_TO_WIELDPOSE_STAND", "UB_ACT_LOWER_ITEM");
    machine.Transition("USE_LOWERED", "UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_UPDATE");
    machine.State("UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", {"RAISED"}, {{"CanFire", 0}});
    machine.State("UB_S_AIMPOSE_STAND_IDLE", {"AIM_TO_WIELD", "SHOOT"});
    machine.State("UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", {"LOWERED"}, {{"CanFire", 0}});
    machine.State("UB_S_AIMPOSE_STAND_SHOOT", {"SHOT"}, {{"CanFire", 0}});
    machine.Transition("WIELD_TO_AIM", "UB_S_WIELDPOSE_STAND_TO_AIMPOSE_STAND", "UB_ACT_AIM");
    machine.Transition("RAISED", "UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_UPDATE");
    machine.Transition("AIM_TO_WIELD", "UB_S_AIMPOSE_STAND_TO_WIELDPOSE_STAND", "UB_ACT_UNAIM");
    machine.Transition("LOWERED", "UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_UPDATE");
    machine.Transition("SHOOT", "UB_S_AIMPOSE_STAND_SHOOT", "UB_ACT_FIRE");
    machine.Transition("SHOT", "UB_S_AIMPOSE_STAND_IDLE", "UB_ACT_UPDATE");
    machine.SetInitialState("UB_S_WIELDPOSE_STAND_IDLE");
    // The body crouches and stands only when the upper body follows: from
    // the wield pose through a short change back to it.
    machine.State("UB_S_WIELDPOSE_STAND_TO_CROUCH", {"UB_STANCE_CHANGED"}, {{"CanFire", 0}});
    machine.State("UB_S_WIELDPOSE_CROUCH_TO_STAND", {"UB_STANCE_CHANGED"}, {{"CanFire", 0}});
    machine.Transition("UB_WIELD_TO_CROUCH", "UB_S_WIELDPOSE_STAND_TO_CROUCH", "ACT_CROUCH");
    machine.Transition("UB_WIELD_TO_STAND", "UB_S_WIELDPOSE_CROUCH_TO_STAND", "ACT_STAND");
    machine.Transition("UB_STANCE_CHANGED", "UB_S_WIELDPOSE_STAND_IDLE", "UB_ACT_UPDATE");
}

void FillRightArm(CStateMachineWriter& machine) { machine.State("S_UPRIGHT_BASIC_NAVIGATION", {}); }

// The reel act comes from no code; its transition still loads.
void FillLeftArm(CStateMachineWriter& machine)
{
    machine.State("LA_S_IDLE", {"LA_REEL"});
    machine.Transition("LA_REEL", "LA_S_IDLE", "LA_ACT_REEL");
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
// death acts, and the dying states end in S_DEAD.
void FillDeer(CStateMachineWriter& machine)
{
    struct SStep
    {
        const char* from;
        const char* act;
        const char* to;
        bool whenFinished;
    };
    const SStep steps[] = {
        {"S_STD_IDLE", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_STD_IDLE", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", false},
        {"S_STD_IDLE", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN", false},
        {"S_STD_IDLE", "ACT_CHARGE", "S_CHARGE", false},
        {"S_STD_IDLE", "ACT_IDLE_EAT", "S_IDLE_EAT", false},
        {"S_STD_IDLE", "ACT_LOOK_AT", "S_LOOK_AT", false},
        {"S_STD_IDLE", "ACT_LAY_DOWN", "S_LAY_DOWN", false},
        {"S_STD_IDLE", "ACT_CALL", "S_CALL", false},
        {"S_NAVIGATE", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_NAVIGATE", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", false},
        {"S_NAVIGATE", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN", false},
        {"S_NAVIGATE", "ACT_CHARGE", "S_CHARGE", false},
        {"S_NAVIGATE", "ACT_NONE", "S_STD_IDLE", false},
        // A walking, grazing or watching deer stops to call.
        {"S_NAVIGATE", "ACT_CALL", "S_CALL", false},
        {"S_IDLE_EAT", "ACT_CALL", "S_CALL", false},
        {"S_LOOK_AT", "ACT_CALL", "S_CALL", false},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", false},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_NAVIGATE_TROT", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN", false},
        {"S_NAVIGATE_TROT", "ACT_CHARGE", "S_CHARGE", false},
        {"S_NAVIGATE_TROT", "ACT_NONE", "S_STD_IDLE", false},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE_RUN", "S_NAVIGATE_RUN", false},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_NAVIGATE_RUN", "ACT_NAVIGATE_TROT", "S_NAVIGATE_TROT", false},
        {"S_NAVIGATE_RUN", "ACT_NONE", "S_STD_IDLE", false},
        {"S_CHARGE", "ACT_CHARGE", "S_CHARGE", false},
        {"S_CHARGE", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_CHARGE", "ACT_NONE", "S_STD_IDLE", false},
        {"S_IDLE_EAT", "ACT_IDLE_EAT", "S_IDLE_EAT", false},
        {"S_IDLE_EAT", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_IDLE_EAT", "ACT_NONE", "S_STD_IDLE", false},
        {"S_LOOK_AT", "ACT_LOOK_AT", "S_LOOK_AT", false},
        {"S_LOOK_AT", "ACT_NAVIGATE", "S_NAVIGATE", false},
        {"S_LOOK_AT", "ACT_NONE", "S_STD_IDLE", false},
        {"S_CALL", "ACT_UPDATE", "S_STD_IDLE", true},
        {"S_LAY_DOWN", "ACT_UPDATE", "S_LYING_DOWN_AWAKE", true},
        {"S_LYING_DOWN_AWAKE", "ACT_SLEEP", "S_LYING_DOWN_SLEEPING", false},
        {"S_LYING_DOWN_AWAKE", "ACT_GET_UP", "S_GET_UP", false},
        {"S_LYING_DOWN_AWAKE", "ACT_LAY_TO_RUN", "S_GET_UP", false},
        {"S_LYING_DOWN_SLEEPING", "ACT_WAKE_UP", "S_LYING_DOWN_AWAKE", false},
        {"S_LYING_DOWN_SLEEPING", "ACT_LAY_TO_RUN", "S_GET_UP", false},
        {"S_GET_UP", "ACT_UPDATE", "S_STD_IDLE", true},
    };
    const char* living[] = {"S_STD_IDLE", "S_NAVIGATE", "S_NAVIGATE_TROT", "S_NAVIGATE_RUN",
                            "S_CHARGE",   "S_IDLE_EAT", "S_LOOK_AT",       "S_CALL",
                            "S_LAY_DOWN", "S_GET_UP",   "S_LYING_DOWN_AWAKE", "S_LYING_DOWN_SLEEPING"};
    const std::pair<const char*, const char*> deaths[] = {{"ACT_DIE_LEFT", "S_DIE_LEFT"},
                                                          {"ACT_DIE_RIGHT", "S_DIE_RIGHT"},
                                                          {"ACT_DIE_RUNNING", "S_DIE_RUNNING"},
                                                          {"ACT_DIE_LYING_DOWN", "S_DIE_LYING_DOWN"}};
    for (const char* state : living)
    {
        std::vector<std::string> list;
        for (const SStep& step : steps)
            if (std::string(step.from) == state)
                list.push_back(std::string(step.from) + "_ON_" + step.act);
        for (const auto& [act, dying] : deaths)
            list.push_back(std::string(state) + "_ON_" + act);
        machine.State(state, list);
    }
    for (const SStep& step : steps)
    {
        const std::string name = std::string(step.from) + "_ON_" + step.act;
        if (step.whenFinished)
            machine.Transition(name, step.to, step.act, {{"DEER_CLIP_FINISHED", 1}});
        else
            machine.Transition(name, step.to, step.act);
    }
    for (const char* state : living)
        for (const auto& [act, dying] : deaths)
            machine.Transition(std::string(state) + "_ON_" + act, dying, act);
    for (const auto& [act, dying] : deaths)
    {
        machine.State(dying, {std::string(dying) + "_ON_ACT_UPDATE"});
        machine.Transition(std::string(dying) + "_ON_ACT_UPDATE", "S_DEAD", "ACT_UPDATE",
                           {{"DEER_CLIP_FINISHED", 1}});
    }
    // The corpse stays out of the way of the living.
    machine.State("S_DEAD", {}, {{"GhostMode", 1}, {"CanMoveInState", 0}, {"CanRotateInState", 0}});
    machine.Condition("DEER_CLIP_FINISHED", "CAnimationFinishCondition", 1);
    machine.SetInitialState("S_STD_IDLE");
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
