/*
 * Tests a rule system in which rules compute over numeric variables and pass each result to their
 * outputs. The evaluator tests build compiled rules by hand and call EvaluateRule directly, so
 * they need neither files nor a running system. The system tests go through CRuleSystem: variables
 * are refreshed from their sources by repeated Update calls, and a changed variable causes its
 * rule to be evaluated. The loading tests build property containers with the same helpers and hand
 * them over in memory or by way of files on disk. The recorded results and the diagnostics are
 * what the tests judge by.
 */
#include "Game/World/RuleSystem/RuleSystem.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace NRuleSystem;

namespace
{
// These two keys are used as raw numbers, while the other keys are made from their names by
// MissionKey. The operator's name goes under the first, a variable's name under the second.
constexpr uint32_t kMissionOperatorKey = 0x9520c110u;
constexpr uint32_t kMissionVariableKey = 0x6d3999c5u;

uint32_t MissionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Appends each applied result to the caller's vector, so its size also tells how often the outputs
// were applied. Only a reference is kept: the vector must outlive the rule that owns this output.
class CMissionRecordingOutput final : public IRuleOutput
{
public:
    explicit CMissionRecordingOutput(std::vector<float>& results) : m_results(results) {}
    void Apply(float result) override { m_results.push_back(result); }

private:
    std::vector<float>& m_results;
};

// (op, left variable, right variable), compiled by hand.
SCompiledRule MissionBinaryRule(int opcode, CVariableDef& left, CVariableDef& right,
                                std::vector<float>& results)
{
    SCompiledRule rule;
    // The rule keeps pointers to the caller's variables, so these must outlive it and must not
    // move. The operands below are indices into this list: 0 is left, 1 is right.
    rule.variables = {&left, &right};
    rule.instructions.push_back({int16_t(opcode), {SOperand::kVariable, 0}, {SOperand::kVariable, 1}});
    rule.outputs.push_back(std::make_unique<CMissionRecordingOutput>(results));
    return rule;
}

void AddMissionVariableNode(CPropertyContainer& parent, const char* key, const char* name)
{
    CPropertyContainer& node = parent.CreateChild(MissionKey(key));
    node.SetString(MissionKey("type"), "INPUT");
    node.SetString(kMissionVariableKey, name);
}

// A rule "name" comparing two constants; outputs and operator on request.
void AddMissionRule(CPropertyContainer& list, const char* name, bool withOutputs, bool withOperator)
{
    CPropertyContainer& rule = list.CreateChild(MissionKey(name));
    rule.SetString(MissionKey("name"), name);
    CPropertyContainer& operation = rule.CreateChild(MissionKey("operation"));
    operation.SetString(MissionKey("type"), "operation");
    // Without the operator the operation node still has its type and both operands, so the missing
    // operator alone decides whether the rule is dropped.
    if (withOperator)
        operation.SetString(kMissionOperatorKey, "EQUAL");
    AddMissionVariableNode(operation, "left", "TRUE");
    AddMissionVariableNode(operation, "right", "FALSE");
    if (!withOutputs)
        return;
    CPropertyContainer& output = rule.CreateChild(MissionKey("outputs")).CreateChild(MissionKey("0"));
    output.SetString(MissionKey("type"), "EVENT");
    output.SetString(MissionKey("event"), "mission_done");
    output.SetInt(MissionKey("eval_if_true"), 0);
}
} // namespace

// The left operand comes first; comparisons and logic give 0 or 1.
TEST(MissionRuleEvaluator, OperatorsTakeTheLeftOperandFirst)
{
    const struct
    {
        const char* name;
        float left, right, result;
    } cases[] = {{"-", 10, 3, 7},     {"/", 12, 4, 3},      {"AND", 2, 0, 0},
                 {"OR", 0, -1, 1},    {"GREATER", 2, 1, 1}, {"LESSER_OR_EQUAL", 2, 1, 0},
                 {"NEQUAL", 1, 1, 0}, {"MIN", 4, -2, -2},   {"max", 4, -2, 4}};
    // The non-commutative rows catch swapped operands: 10 - 3 is 7, the other way round it would
    // be -7. OR of 0 and -1 gives 1, so a negative value counts as true and the result is not the
    // operand itself. "max" shows that a lower-case name is found too.
    for (const auto& c : cases)
    {
        CVariableDef left;
        CVariableDef right;
        left.value = c.left;
        right.value = c.right;
        std::vector<float> results;
        SCompiledRule rule = MissionBinaryRule(OperatorIndex(c.name), left, right, results);
        // Set by hand because no system runs here to mark the rule; the evaluation has to clear it
        // again.
        rule.dirty = true;
        CValueStack stack;
        EXPECT_FLOAT_EQ(EvaluateRule(rule, stack), c.result) << c.name;
        EXPECT_EQ(results, std::vector<float>{c.result}) << c.name;
        EXPECT_FALSE(rule.dirty);
    }
}

// Ten cells: an 11th push is lost and an empty stack pops 0; an opcode past
// the table ends the rule with 0, its outputs still applied.
TEST(MissionRuleEvaluator, TheStackHoldsTenValues)
{
    CValueStack stack;
    for (int i = 1; i <= 11; ++i)
        stack.Push(float(i));
    // Values come back as 10 down to 1: the push of 11 neither replaced the top nor pushed out the
    // oldest value.
    for (int i = 10; i >= 1; --i)
        EXPECT_EQ(stack.Pop(), float(i));
    EXPECT_EQ(stack.Pop(), 0.0f);

    CVariableDef a;
    a.value = 5.0f;
    std::vector<float> results;
    SCompiledRule rule = MissionBinaryRule(6, a, a, results);
    // This second instruction follows a complete first one, yet the outputs receive a single 0:
    // they are applied once for the rule, not once for each instruction.
    rule.instructions.push_back({14, {}, {}});
    EXPECT_EQ(EvaluateRule(rule, stack), 0.0f);
    EXPECT_EQ(results, std::vector<float>{0.0f});
}

// The sliced step refreshes, evaluates only rules whose variables changed,
// then clears; a cycle over N cells and M rules takes
// 2 (N / 400 + 1) + M / 100 + 1 frames.
TEST(MissionRuleSystem, TheStepEvaluatesChangedRulesOncePerCycle)
{
    CRuleSystem rules;
    // With 401 cells and one rule the formula gives 2 * (401 / 400 + 1) + 1 / 100 + 1 = 5 frames
    // in integer division. Both vectors get their full size at once, because the cells point into
    // storage and the rule points into cells; growing either later would leave those pointers
    // dangling.
    std::vector<int32_t> storage(401, 0);
    std::vector<CVariableDef> cells(storage.size());
    for (size_t i = 0; i < cells.size(); ++i)
    {
        cells[i].type = CVariableDef::E_INT;
        cells[i].source = &storage[i];
        rules.AddVariable(cells[i]);
    }
    std::vector<float> results;
    // Cell 400 lies beyond the first 400, so a refresh that stopped after one slice would miss its
    // change.
    rules.AddCompiledRule(MissionBinaryRule(OperatorIndex("+"), cells[0], cells[400], results));
    auto cycle = [&rules] {
        int frames = 0;
        bool left = false;
        do
        {
            rules.Update();
            ++frames;
            // The refresh itself can take several frames, so being in that phase does not yet mean
            // that a cycle has ended. The loop waits until the phase was left and then entered
            // again; it has to start at the beginning of a cycle for the count to be right.
            left = left || rules.GetPhase() != CRuleSystem::E_PHASE_REFRESH;
        } while (!left || rules.GetPhase() != CRuleSystem::E_PHASE_REFRESH);
        return frames;
    };
    EXPECT_EQ(cycle(), 5);
    // The sources still hold the zeros the cells started with, so nothing changed and the rule did
    // not run.
    EXPECT_TRUE(results.empty());
    storage[400] = 3;
    EXPECT_EQ(cycle(), 5);
    // Cell 0 stays 0 and cell 400 is now 3, so the sum is 3, recorded once.
    EXPECT_EQ(results, std::vector<float>{3.0f});
    // The flag must be gone by the end of the cycle, or the next one would evaluate the rule again
    // without a new change.
    EXPECT_FALSE(cells[400].changed);
    // Changed and changed back before its refresh: nothing seen.
    storage[400] = 9;
    storage[400] = 3;
    cycle();
    EXPECT_EQ(results.size(), 1u);

    rules.Reset();
    EXPECT_EQ(rules.GetVariableCount(), 0u);
}

// "TRUE" and "FALSE" start at their own values; a refresh never marks them.
TEST(MissionRuleSystem, TheConstantsReadOneAndZero)
{
    CRuleSystem rules;
    NTest::CDiagnostics diagnostics;
    ASSERT_TRUE(rules.InitializeSystem(nullptr));
    const CVariableInfo* yes = rules.FindVariable("TRUE");
    const CVariableInfo* no = rules.FindVariable("FALSE");
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(yes->definition->value, 1.0f);
    EXPECT_EQ(no->definition->value, 0.0f);
    yes->definition->Refresh();
    EXPECT_FALSE(yes->definition->changed);
    EXPECT_EQ(yes->definition->ReadSource(), 1.0f);
    EXPECT_EQ(no->definition->ReadSource(), 0.0f);
}

// A rule without outputs or without its operator is dropped with its
// diagnostic; the others load.
TEST(MissionRuleSystem, LoadingDropsBrokenRules)
{
    CPropertyContainer file;
    CPropertyContainer& list = file.CreateChild(MissionKey("rules"));
    AddMissionRule(list, "good", true, true);
    AddMissionRule(list, "silent", false, true);
    AddMissionRule(list, "nameless_op", true, false);
    CRuleSystem rules;
    NTest::CDiagnostics diagnostics;
    rules.Load(file);
    // Stops the test on a wrong count, since the checks below read the first rule.
    ASSERT_EQ(rules.GetInfo().GetRules().size(), 1u);
    const CRuleInfo& rule = *rules.GetInfo().GetRules()[0];
    EXPECT_EQ(rule.name, "good");
    EXPECT_EQ(rule.operation->type, 2);
    EXPECT_EQ(rule.operation->text, "EQUAL");
    EXPECT_EQ(rule.operation->left->text, "TRUE");
    EXPECT_FALSE(rule.outputs[0]->eval_if_true);
    // The output's "event" string ends up in var.
    EXPECT_EQ(rule.outputs[0]->var, "mission_done");
    EXPECT_TRUE(diagnostics.Saw("RuleInfo::silent - Failed to load (no outputs are present)"));
    EXPECT_TRUE(diagnostics.Saw("RuleInfo::nameless_op - Failed to load (operation could not be found)"));
}

// The index names rule files under the data root; a missing one loads
// nothing.
TEST(MissionRuleSystem, TheIndexNamesTheRuleFiles)
{
    using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    NTest::CTempFolder folder;
    CPropertyContainer rulesFile;
    AddMissionRule(rulesFile.CreateChild(MissionKey("rules")), "good", true, true);
    const std::string rulePath = (std::filesystem::path(folder.Path()) / "one.brf").string();
    // Writes a container in binary form to the given path and returns whether that worked, so a
    // failed save stops the test before anything is loaded.
    auto save = [](const std::string& path, const CPropertyContainer& root) {
        return NPropertyFileText::SaveReplacing(
            path, [&root](NLibrary::CStream& stream) { return CFile::WriteBinaryContainer(stream, root); });
    };
    ASSERT_TRUE(save(rulePath, rulesFile));
    CPropertyContainer index;
    index.SetString(MissionKey("a"), rulePath.c_str());
    // This file is never written. Its entry stands beside a good one to show that a missing file
    // is reported while the other file's rule still loads.
    index.SetString(MissionKey("b"), (std::filesystem::path(folder.Path()) / "missing.brf").string().c_str());
    // The base has no extension: the index is saved as "rules.brfc", but LoadRuleFiles is given
    // only the path ending in "rules" and adds the rest itself.
    const std::string base = (std::filesystem::path(folder.Path()) / "rules").string();
    ASSERT_TRUE(save(base + ".brfc", index));

    CRuleSystem rules;
    NTest::CDiagnostics diagnostics;
    rules.LoadRuleFiles(base);
    EXPECT_EQ(rules.GetInfo().GetRules().size(), 1u);
    EXPECT_TRUE(diagnostics.Saw("missing.brf"));
}
