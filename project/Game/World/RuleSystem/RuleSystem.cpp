/*
 * Loads rule descriptions from files and runs compiled rules in slices over many frames.
 * InitializeSystem sets up the two constants and then reads the index and the rule files into
 * m_info. Update works on separate run-time arrays in a cycle: it compares variables with their
 * sources, evaluates the rules whose variables changed, then clears the change flags. The three
 * phases share one cursor, which goes back to 0 at each change of phase. A rule runs as a list of
 * instructions on a small value stack, and its final value goes to its outputs.
 */
#include "Game/World/RuleSystem/RuleSystem.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"

#include <algorithm>

namespace NRuleSystem
{
namespace
{
using CRuleFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
// Must match the cases of ApplyOperator, 0 to 13; RunRuleInstructions gives up on an opcode
// outside this range.
constexpr int kRuleOperatorCount = 14;

bool LoadRuleContainer(const std::string& name, CPropertyContainer& root)
{
    const CPathManager* paths = CPathManager::GetInstance();
    // Without a path manager the name is used as the path unchanged.
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CRuleFile file;
    if (file.Load(path, root, 2))
        return true;
    DebugPrintf("CRuleSystem: cannot read \"%s\"\n", name.c_str());
    return false;
}
} // namespace

void CValueStack::Clear()
{
    for (SStackCell& cell : m_cells)
        cell = SStackCell{};
    m_top = nullptr;
}

// Takes the first free cell of the array, wherever it lies. The order of the stack is held by the
// next links, not by the cells' positions.
void CValueStack::Push(float value)
{
    for (SStackCell& cell : m_cells)
    {
        if (!cell.free)
            continue;
        cell.value = value;
        cell.free = false;
        cell.next = m_top;
        m_top = &cell;
        return;
    }
}

float CValueStack::Pop()
{
    if (!m_top)
        return 0.0f;
    SStackCell* cell = m_top;
    m_top = cell->next;
    cell->free = true;
    cell->next = nullptr;
    // Freeing a cell leaves its value in place, so it can still be read here.
    return cell->value;
}

// Comparisons and logic give 1 or 0, and any operand other than 0 counts as true: opcode 12 on 2
// and 0.5 gives 1.
float ApplyOperator(int opcode, float l, float r)
{
    switch (opcode)
    {
    case 0:
        return l > r ? 1.0f : 0.0f;
    case 1:
        return l >= r ? 1.0f : 0.0f;
    case 2:
        return l < r ? 1.0f : 0.0f;
    case 3:
        return l <= r ? 1.0f : 0.0f;
    case 4:
        return l == r ? 1.0f : 0.0f;
    case 5:
        return l != r ? 1.0f : 0.0f;
    case 6:
        return l + r;
    case 7:
        return l - r;
    case 8:
        return l * r;
    case 9:
        return l / r;
    case 10:
        return std::min(l, r);
    case 11:
        return std::max(l, r);
    case 12:
        return (l != 0.0f && r != 0.0f) ? 1.0f : 0.0f;
    case 13:
        return (l != 0.0f || r != 0.0f) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

namespace
{
float ReadRuleOperand(const SOperand& operand, const SCompiledRule& rule, CValueStack& stack)
{
    // A variable operand with an index out of range or a null entry falls through to the stack and
    // so uses up a value there.
    if (operand.kind == SOperand::kVariable && operand.index >= 0 &&
        size_t(operand.index) < rule.variables.size() && rule.variables[size_t(operand.index)])
        return rule.variables[size_t(operand.index)]->value;
    return stack.Pop();
}

float RunRuleInstructions(const SCompiledRule& rule, CValueStack& stack)
{
    for (const SInstruction& instruction : rule.instructions)
    {
        // The right operand is read first because it was pushed last: after pushes of 5 and 3,
        // opcode 7 gives 5 - 3 = 2.
        const float right = ReadRuleOperand(instruction.right, rule, stack);
        const float left = ReadRuleOperand(instruction.left, rule, stack);
        // An unknown opcode ends the whole rule with 0. Values left on the stack are wiped by the
        // Clear of the next evaluation.
        if (instruction.opcode < 0 || instruction.opcode >= kRuleOperatorCount)
            return 0.0f;
        stack.Push(ApplyOperator(instruction.opcode, left, right));
    }
    // A rule without instructions ends here with an empty stack and gives 0.
    return stack.Pop();
}
} // namespace

float EvaluateRule(SCompiledRule& rule, CValueStack& stack)
{
    stack.Clear();
    const float result = RunRuleInstructions(rule, stack);
    // Outputs get the result whatever it is, 0 included; null entries are skipped.
    for (const auto& output : rule.outputs)
        if (output)
            output->Apply(result);
    rule.dirty = false;
    return result;
}

CRuleSystem::CRuleSystem() : m_pool(kPoolSize), m_info(std::make_unique<CRuleSystemInfo>()) {}

CRuleSystem::~CRuleSystem() = default;

// The block's address serves as the module's key; InitializeSystem passes the same pointer when it
// adds variables.
void CRuleSystem::AddModule(const void* block)
{
    auto module = std::make_unique<CModuleInfo>();
    module->name = "CONSTANTS";
    module->key = block;
    m_info->AddModule(std::move(module));
}

bool CRuleSystem::InitializeSystem(const CPropertyContainer* settings)
{
    // Points into this object's own array, so the variables' sources stay valid only as long as
    // the system lives.
    m_constants = m_constantBlock.data();
    AddModule(m_constants);
    const char* const names[] = {"TRUE", "FALSE"};
    for (int i = 0; i < 2; ++i)
    {
        auto variable = std::make_unique<CVariableInfo>();
        variable->name = names[i];
        variable->type = CVariableDef::E_BOOL;
        variable->definition = std::make_unique<CVariableDef>();
        // One byte per constant: TRUE reads byte 0, which is 1, and FALSE reads byte 1, which is
        // 0.
        variable->definition->source = m_constants + i;
        variable->definition->type = CVariableDef::E_BOOL;
        variable->definition->value = float(m_constants[i]);
        m_info->AddVariable(m_constants, std::move(variable));
    }
    std::string folder;
    if (settings)
        settings->GetString(CPropertyContainer::MakeKey("rules"), folder);
    LoadRuleFiles(folder.empty() ? "rules" : folder);
    // Succeeds even if no rule file could be read; LoadRuleContainer only logs that.
    return true;
}

void CRuleSystem::LoadRuleFiles(const std::string& folder)
{
    CPropertyContainer index;
    if (!LoadRuleContainer(folder + ".brfc", index))
        return;
    for (auto it = index.FirstValue(); it != index.End(); it = index.NextValue(it))
    {
        std::string name;
        // Index values that are not strings, or are empty, are passed over. A file that cannot be
        // read does not stop the ones after it.
        if (!index.ValueAt(it).GetString(name) || name.empty())
            continue;
        CPropertyContainer rules;
        if (LoadRuleContainer(name, rules))
            Load(rules);
    }
    DebugPrintf("CRuleSystem: %zu rules loaded from \"%s.brfc\"\n", m_info->GetRules().size(),
                folder.c_str());
}

void CRuleSystem::Load(const CPropertyContainer& container)
{
    const CPropertyContainer& list = container.GetChild(CPropertyContainer::MakeKey("rules"));
    for (auto it = list.FirstChild(); it != list.End(); it = list.NextChild(it))
    {
        auto rule = std::make_unique<CRuleInfo>();
        rule->Load(list.ChildAt(it));
        // A rule that failed to load is dropped here, while the rest of its file is still taken.
        if (!rule->failed)
            m_info->AddRule(std::move(rule));
    }
}

// A phase ends once the cursor has passed the end: floor(n / step) + 1 frames.
bool CRuleSystem::AdvanceCursor(int step, size_t count)
{
    // With 1000 entries and a step of 400 the cursor goes 400, 800, 1200, so the phase takes 3
    // frames. Exactly 800 entries also take 3, the last with nothing to do, and an empty list
    // takes one.
    m_cursor += step;
    if (size_t(m_cursor) <= count)
        return false;
    m_cursor = 0;
    return true;
}

void CRuleSystem::RefreshVariables()
{
    const size_t end = std::min(m_variables.size(), size_t(m_cursor) + kVariablesPerFrame);
    for (size_t i = size_t(m_cursor); i < end; ++i)
    {
        CVariableDef& variable = *m_variables[i];
        const float current = variable.ReadSource();
        // The flag has to last through the whole evaluate phase, so that rules in later slices see
        // it too.
        variable.changed = current != variable.value;
        variable.value = current;
    }
    // Evaluation comes next although its enum value is the highest; the order lies in these
    // assignments, not in the numbers.
    if (AdvanceCursor(kVariablesPerFrame, m_variables.size()))
        m_phase = E_PHASE_EVALUATE;
}

void CRuleSystem::EvaluateRules()
{
    const size_t end = std::min(m_rules.size(), size_t(m_cursor) + kRulesPerFrame);
    for (size_t i = size_t(m_cursor); i < end; ++i)
    {
        SCompiledRule& rule = m_rules[i];
        // One changed variable is enough. A rule without variables never becomes dirty here and so
        // is not evaluated.
        rule.dirty = std::any_of(rule.variables.begin(), rule.variables.end(),
                                 [](const CVariableDef* variable) { return variable && variable->changed; });
        if (rule.dirty)
            EvaluateRule(rule, m_stack);
    }
    if (AdvanceCursor(kRulesPerFrame, m_rules.size()))
        m_phase = E_PHASE_CLEAR;
}

// Runs only after all rules have been checked; clearing earlier would hide changes from rules not
// yet reached.
void CRuleSystem::ClearChanges()
{
    const size_t end = std::min(m_variables.size(), size_t(m_cursor) + kVariablesPerFrame);
    for (size_t i = size_t(m_cursor); i < end; ++i)
        m_variables[i]->changed = false;
    if (AdvanceCursor(kVariablesPerFrame, m_variables.size()))
        m_phase = E_PHASE_REFRESH;
}

// A full cycle over 1000 variables and 250 rules takes 3 + 3 + 3 = 9 calls, so a change may wait
// several frames before its rules run.
void CRuleSystem::Update()
{
    switch (m_phase)
    {
    case E_PHASE_REFRESH:
        RefreshVariables();
        break;
    case E_PHASE_EVALUATE:
        EvaluateRules();
        break;
    case E_PHASE_CLEAR:
        ClearChanges();
        break;
    default:
        // An unknown phase value restarts the cycle at the next call.
        m_phase = E_PHASE_REFRESH;
        break;
    }
}

// The variables are plain pointers, so clearing the list destroys none of them. The compiled
// rules, the phase and the cursor stay as they are.
void CRuleSystem::Reset()
{
    m_variables.clear();
    for (SStackCell& cell : m_pool)
        cell = SStackCell{};
}
} // namespace NRuleSystem
