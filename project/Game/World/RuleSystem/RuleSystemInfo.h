#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NRuleSystem
{
// The run-time cell of a game variable: the last value seen and whether the
// latest refresh saw it change.
struct CVariableDef
{
    enum EType : int32_t
    {
        E_INT = 1,
        E_BOOL = 2,
        E_FLOAT = 3,
    };
    float value = 0.0f;
    const void* source = nullptr;
    bool changed = false;
    int32_t type = E_BOOL;

    // The value in the game's storage, by type.
    float ReadSource() const;
    void Refresh()
    {
        value = ReadSource();
        changed = false;
    }
};

struct CVariableInfo
{
    std::string name;
    int32_t type = CVariableDef::E_BOOL;
    std::unique_ptr<CVariableDef> definition;
    bool flag = false;
};

struct CModuleInfo
{
    std::string name;
    const void* key = nullptr; // the module's data block
    std::vector<std::unique_ptr<CVariableInfo>> variables;
};

class CRuleInfo;

struct CRuleNodeInfo
{
    int32_t type = 0;
    std::string text;
    std::unique_ptr<CRuleNodeInfo> left;
    std::unique_ptr<CRuleNodeInfo> right;

    void Load(const CPropertyContainer& node, CRuleInfo& rule);
};

struct COutputInfo
{
    int32_t type = -1;
    int32_t opcode = -1;
    std::string var;
    std::string val;
    bool eval_if_true = true;

    void Load(const CPropertyContainer& output);
};

class CRuleInfo
{
public:
    void Load(const CPropertyContainer& rule);
    // Issues the load error and marks the rule failed.
    void Fail(const char* reason);

    std::string name;
    int32_t inputs = 0;
    int32_t prio = 0;
    std::unique_ptr<CRuleNodeInfo> operation;
    std::vector<std::unique_ptr<COutputInfo>> outputs;
    bool failed = false;
};

class CRuleSystemInfo
{
public:
    void AddRule(std::unique_ptr<CRuleInfo> rule) { m_rules.push_back(std::move(rule)); }
    void AddModule(std::unique_ptr<CModuleInfo> module);
    // Appends to the module keyed by key; nothing when none is.
    void AddVariable(const void* key, std::unique_ptr<CVariableInfo> variable);
    const CVariableInfo* FindVariable(const std::string& name) const;

    const std::vector<std::unique_ptr<CRuleInfo>>& GetRules() const { return m_rules; }
    const std::vector<std::unique_ptr<CModuleInfo>>& GetModules() const { return m_modules; }

private:
    std::vector<std::unique_ptr<CRuleInfo>> m_rules;
    std::vector<std::unique_ptr<CModuleInfo>> m_modules;
    std::vector<CModuleInfo*> m_moduleIndex;
};

// The names of the tables, matched without regard to case; -1 when absent.
int32_t RuleTypeIndex(const std::string& name);
int32_t AssignmentIndex(const std::string& name);
int32_t OperatorIndex(const std::string& name);
} // namespace NRuleSystem
