#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/SymbolTableTags.h"

#include <memory>
#include <string>
#include <vector>

class CIDStringHash;
using CPropertyContainerIdString =
    TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;

// The sample animation state machines (".afsm", the XML property form).
namespace NSampleData
{
struct SFlag
{
    const char* key;
    int value;
};

struct SCondition
{
    std::string name;
    int validOn; // the value the condition must have
};

// One machine file as it is put together: "Version", "States",
// "Transitions", "Conditions", optionally "GlobalTransitions" and
// "InitialState". Lists are keyed "Transition0", "Transition1", ...
class CStateMachineWriter
{
public:
    CStateMachineWriter();
    ~CStateMachineWriter();
    CStateMachineWriter(const CStateMachineWriter&) = delete;
    CStateMachineWriter& operator=(const CStateMachineWriter&) = delete;

    void SetInitialState(const std::string& name);
    // className null: no "Class" key.
    CPropertyContainerIdString& State(const std::string& name, const std::vector<std::string>& transitions,
                                      const std::vector<SFlag>& flags = {},
                                      const char* className = "CAnimationState");
    // Conditions are keyed "Condition0", ... in both "Conditions" and
    // "ConditionsValidOn"; method null: no "EvaluationMethod".
    CPropertyContainerIdString& Transition(const std::string& name, const std::string& dest,
                                           const std::string& event,
                                           const std::vector<SCondition>& conditions = {},
                                           const char* method = nullptr);
    // With the integer "Value".
    CPropertyContainerIdString& Condition(const std::string& name, const char* className, int value);
    void GlobalTransitions(const std::vector<std::string>& transitions);

    // The file's root, holding "StateMachine".
    CPropertyContainerIdString& GetRoot() { return *m_root; }
    CPropertyContainerIdString& GetMachine() { return m_machine; }
    bool Save(const std::string& path, std::string& error) const;
    // The file's text.
    std::string GetText() const;

private:
    static void WriteList(CPropertyContainerIdString& owner, const std::vector<std::string>& transitions);

    std::unique_ptr<CPropertyContainerIdString> m_root;
    CPropertyContainerIdString& m_machine;
    CPropertyContainerIdString* m_states;
    CPropertyContainerIdString* m_transitions;
    CPropertyContainerIdString* m_conditions;
};

// Paths relative to the data folder, "/" separated: the player's full-body,
// upper-body, right-arm and left-arm machines, a machine for tests with an
// AND/OR pair of transitions and a global transition, then the deer's.
std::vector<std::string> GetSampleStateMachinePaths();
// Writes every sample machine under folder; false with error when one is
// not written.
bool WriteSampleStateMachines(const std::string& folder, std::string& error);
} // namespace NSampleData
