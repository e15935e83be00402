#pragma once
#include "Base/AppSystem.h"
#include "Game/World/RuleSystem/RuleSystemInfo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace NRuleSystem
{
// One cell of a value stack.
struct SStackCell
{
    float value = 0.0f;
    SStackCell* next = nullptr;
    bool free = true;
};

// The evaluator's stack: 10 fixed cells; a push onto a full stack is lost,
// a pop of an empty one gives 0.
class CValueStack
{
public:
    static constexpr int kCellCount = 10;
    void Clear();
    void Push(float value);
    float Pop();

private:
    std::array<SStackCell, kCellCount> m_cells{};
    SStackCell* m_top = nullptr;
};

struct SOperand
{
    static constexpr int16_t kVariable = 1;
    int16_t kind = 0; // anything but a variable pops the stack
    int16_t index = 0;
};

struct SInstruction
{
    int16_t opcode = 0;
    SOperand left;
    SOperand right;
};

// What happens with a fired rule's result.
class IRuleOutput
{
public:
    virtual ~IRuleOutput() = default;
    virtual void Apply(float result) = 0;
};

struct SCompiledRule
{
    bool dirty = false;
    std::vector<SInstruction> instructions;
    std::vector<std::unique_ptr<IRuleOutput>> outputs;
    std::vector<CVariableDef*> variables;
};

// The operator table's result for opcodes 0 to 13.
float ApplyOperator(int opcode, float left, float right);
// The rule's result, applied to every output; clears its dirty flag.
float EvaluateRule(SCompiledRule& rule, CValueStack& stack);

// The mission rules: a description loaded from the rule files and the cells
// and compiled rules that a sliced step refreshes and evaluates.
class CRuleSystem : public IAppSystem, public CSingle<CRuleSystem>
{
public:
    static constexpr int kVariablesPerFrame = 400;
    static constexpr int kRulesPerFrame = 100;
    static constexpr int kPoolSize = 10000;
    enum EPhase : int32_t
    {
        E_PHASE_REFRESH = 0,
        E_PHASE_CLEAR = 1,
        E_PHASE_EVALUATE = 2,
    };

    CRuleSystem();
    ~CRuleSystem() override;
    CRuleSystem(const CRuleSystem&) = delete;
    CRuleSystem& operator=(const CRuleSystem&) = delete;

    const char* GetName() const override { return "CRuleSystem"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void AddModule(const void* block);
    void Load(const CPropertyContainer& container);
    // Reads the ".brfc" index under the data root and every rule file it names.
    void LoadRuleFiles(const std::string& folder);

    // One slice, every RUN frame.
    void Update();
    // From the loading state: no cells, every pool cell free.
    void Reset();
    void ApplySavedState() { Reset(); }

    // The run-time arrays; nothing in the game fills them.
    void AddVariable(CVariableDef& variable) { m_variables.push_back(&variable); }
    void AddCompiledRule(SCompiledRule rule) { m_rules.push_back(std::move(rule)); }

    CRuleSystemInfo& GetInfo() { return *m_info; }
    int32_t GetPhase() const { return m_phase; }
    size_t GetVariableCount() const { return m_variables.size(); }
    const CVariableInfo* FindVariable(const std::string& name) const { return m_info->FindVariable(name); }

private:
    void RefreshVariables();
    void EvaluateRules();
    void ClearChanges();
    bool AdvanceCursor(int step, size_t count);

    int32_t m_phase = E_PHASE_REFRESH;
    int32_t m_cursor = 0;
    const uint8_t* m_constants = nullptr;
    std::vector<CVariableDef*> m_variables;
    std::vector<SCompiledRule> m_rules;
    std::vector<SStackCell> m_pool;
    std::unique_ptr<CRuleSystemInfo> m_info;
    std::array<uint8_t, 2> m_constantBlock = {1, 0};
    CValueStack m_stack;
};
} // namespace NRuleSystem
