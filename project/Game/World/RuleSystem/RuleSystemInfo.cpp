/*
 * Turns rule descriptions held in property containers into an object tree, and keeps the lists of
 * rules, modules and variables. CRuleInfo::Load reads a rule's own fields, then hands its
 * operation to CRuleNodeInfo::Load, which recurses through left and right, and each output to
 * COutputInfo::Load. Nodes get the owning rule passed down so that a fault at any depth can mark
 * the whole rule through Fail. Loading carries on after a failure, so the failed flag has to be
 * checked once Load returns. CVariableDef::ReadSource is the separate run-time side, converting a
 * game variable in memory to a float.
 */
#include "Game/World/RuleSystem/RuleSystemInfo.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace NRuleSystem
{
namespace
{
// Keys known by their hash only.
constexpr uint32_t kRuleOperatorNameKey = 0x9520c110u;
constexpr uint32_t kRuleVariableNameKey = 0x6d3999c5u;
constexpr uint32_t kRuleOutputValueKey = 0x1af67d6au;

// A name's position in its table is the number the index functions return, so reordering a table
// changes stored types and opcodes. "operation" gives 2, "-=" gives 1.
constexpr std::array<const char*, 3> kRuleTypeNames = {"EVENT", "INPUT", "OPERATION"};
constexpr std::array<const char*, 5> kAssignmentNames = {"+=", "-=", "*=", "/=", "="};
constexpr std::array<const char*, 14> kOperatorNames = {"GREATER", "GREATER_OR_EQUAL",
                                                        "LESSER",  "LESSER_OR_EQUAL",
                                                        "EQUAL",   "NEQUAL",
                                                        "+",       "-",
                                                        "*",       "/",
                                                        "MIN",     "MAX",
                                                        "AND",     "OR"};
// Must stay the position of "OPERATION" in kRuleTypeNames, since both Load methods below compare a
// RuleTypeIndex result with it.
constexpr int32_t kOperationType = 2;

bool RuleNameEquals(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    // The length test comes first because std::equal reads a.size() characters from b without
    // looking for its end.
    if (a.size() != length)
        return false;
    return std::equal(a.begin(), a.end(), b, [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, which a signed char above
        // 127 would give; hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

template <size_t N> int32_t RuleTableIndex(const std::array<const char*, N>& table, const std::string& name)
{
    for (size_t i = 0; i < N; ++i)
        if (RuleNameEquals(name, table[i]))
            return static_cast<int32_t>(i);
    return -1;
}

uint32_t RuleKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::string ReadRuleText(const CPropertyContainer& container, uint32_t key)
{
    std::string text;
    container.GetString(key, text);
    return text;
}
} // namespace

int32_t RuleTypeIndex(const std::string& name) { return RuleTableIndex(kRuleTypeNames, name); }
int32_t AssignmentIndex(const std::string& name) { return RuleTableIndex(kAssignmentNames, name); }
int32_t OperatorIndex(const std::string& name) { return RuleTableIndex(kOperatorNames, name); }

float CVariableDef::ReadSource() const
{
    // Without a source the cached value is the answer, so Refresh then leaves value as it was and
    // only clears changed.
    if (!source)
        return value;
    // A bool is read as a single byte and any non-zero byte counts as 1.0, so a stored 255 still
    // gives 1.0.
    if (type == E_BOOL)
        return *static_cast<const uint8_t*>(source) != 0 ? 1.0f : 0.0f;
    if (type == E_INT)
    {
        int32_t number = 0;
        // memcpy avoids alignment and aliasing trouble with the untyped pointer. Integers beyond
        // 2^24 may be rounded by the conversion: 16777217 becomes 16777216.
        std::memcpy(&number, source, sizeof(number));
        return static_cast<float>(number);
    }
    // Any type other than E_BOOL and E_INT ends up here and is read as a four-byte float.
    float number = 0.0f;
    std::memcpy(&number, source, sizeof(number));
    return number;
}

void CRuleInfo::Fail(const char* reason)
{
    DebugPrintf("RuleInfo::%s - Failed to load (%s)\n", name.c_str(), reason);
    failed = true;
}

void CRuleInfo::Load(const CPropertyContainer& rule)
{
    // A non-null operation marks the object as already loaded. A second Load keeps the first
    // contents and sets failed.
    if (operation)
    {
        Fail("");
        return;
    }
    rule.GetString(RuleKey("name"), name);
    rule.GetInt(RuleKey("prio"), prio);
    rule.GetInt(RuleKey("inputs"), inputs);
    operation = std::make_unique<CRuleNodeInfo>();
    operation->Load(rule.GetChild(RuleKey("operation")), *this);
    const CPropertyContainer& list = rule.GetChild(RuleKey("outputs"));
    for (auto it = list.FirstChild(); it != list.End(); it = list.NextChild(it))
    {
        auto output = std::make_unique<COutputInfo>();
        output->Load(list.ChildAt(it));
        outputs.push_back(std::move(output));
    }
    if (outputs.empty())
        Fail("no outputs are present");
}

void CRuleNodeInfo::Load(const CPropertyContainer& node, CRuleInfo& rule)
{
    type = RuleTypeIndex(ReadRuleText(node, RuleKey("type")));
    // An unknown type name gives -1 and is handled like EVENT and INPUT: a leaf that names a
    // variable and has null children.
    if (type != kOperationType)
    {
        text = ReadRuleText(node, kRuleVariableNameKey);
        if (text.empty())
            rule.Fail("variable could not be found");
        return;
    }
    // Only an empty operator fails the rule here. The name is kept as text and is not looked up in
    // kOperatorNames.
    text = ReadRuleText(node, kRuleOperatorNameKey);
    if (text.empty())
    {
        rule.Fail("operation could not be found");
        return;
    }
    // Operands are loaded depth first, left before right. Both pointers stay null in a leaf or
    // when the operator is missing, so a tree walk must test them.
    left = std::make_unique<CRuleNodeInfo>();
    left->Load(node.GetChild(RuleKey("left")), rule);
    right = std::make_unique<CRuleNodeInfo>();
    right->Load(node.GetChild(RuleKey("right")), rule);
}

void COutputInfo::Load(const CPropertyContainer& output)
{
    type = RuleTypeIndex(ReadRuleText(output, RuleKey("type")));
    if (type == kOperationType)
    {
        // The opcode is a position in kAssignmentNames, or -1 for an unknown assignment, which
        // does not fail the rule. For outputs of other types it keeps its initial -1.
        opcode = AssignmentIndex(ReadRuleText(output, kRuleOperatorNameKey));
        var = ReadRuleText(output, kRuleVariableNameKey);
        val = ReadRuleText(output, kRuleOutputValueKey);
        return;
    }
    var = ReadRuleText(output, RuleKey("event"));
    output.GetBool(RuleKey("eval_if_true"), eval_if_true);
}

void CRuleSystemInfo::AddModule(std::unique_ptr<CModuleInfo> module)
{
    // The raw pointer is taken before the move empties the argument. It stays valid while
    // m_modules grows, because only the owning pointers are relocated, not the modules.
    m_moduleIndex.push_back(module.get());
    m_modules.push_back(std::move(module));
}

void CRuleSystemInfo::AddVariable(const void* key, std::unique_ptr<CVariableInfo> variable)
{
    for (CModuleInfo* module : m_moduleIndex)
    {
        if (module->key != key)
            continue;
        // The first module with this key takes the variable. If the loop finds none, the variable
        // is destroyed with the parameter.
        module->variables.push_back(std::move(variable));
        return;
    }
}

// Searches modules in the order they were added and returns the first exact match, case included,
// unlike the table lookups. The result belongs to its module.
const CVariableInfo* CRuleSystemInfo::FindVariable(const std::string& name) const
{
    for (const auto& module : m_modules)
        for (const auto& variable : module->variables)
            if (variable->name == name)
                return variable.get();
    return nullptr;
}
} // namespace NRuleSystem
