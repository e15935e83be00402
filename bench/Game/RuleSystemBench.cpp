// Full step cycles of the rule system over 10,000 variables and 1,000
// compiled rules (63 frames a cycle), against one plain loop that refreshes
// the same cells and evaluates the same rules directly. The ratio is printed
// at the end.
#include "Game/World/RuleSystem/RuleSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace NRuleSystem;

// Measures what the rule system's spreading of work over frames costs. SFixture owns the integers,
// the cells that read them and the rules that point at the cells; each benchmark builds its own
// and calls Touch before every cycle. One hands the fixture to CRuleSystem and updates it frame by
// frame, the other refreshes, evaluates and clears in three passes. CRatioReporter remembers both
// times and divides them.
constexpr int kVariableCount = 10000;
constexpr int kRuleCount = 1000;

class CCountingOutput final : public IRuleOutput
{
public:
    void Apply(float result) override { m_sum += result; }
    float m_sum = 0.0f;
};

// Cells over int storage; every rule adds two cells and compares with a third.
struct SFixture
{
    // Cells hold raw pointers into this vector, and rules hold raw pointers into the cells, so
    // neither vector may grow or be reallocated after construction.
    std::vector<int32_t> storage = std::vector<int32_t>(kVariableCount, 0);
    std::vector<CVariableDef> cells = std::vector<CVariableDef>(kVariableCount);
    std::vector<SCompiledRule> rules;

    SFixture()
    {
        for (int i = 0; i < kVariableCount; ++i)
        {
            cells[size_t(i)].type = CVariableDef::E_INT;
            cells[size_t(i)].source = &storage[size_t(i)];
        }
        for (int r = 0; r < kRuleCount; ++r)
        {
            SCompiledRule rule;
            // Rule r reads three neighbouring cells from r * 10: rule 999 reads 9990 to 9992. No
            // two rules share a cell at these sizes.
            for (int v = 0; v < 3; ++v)
                rule.variables.push_back(&cells[size_t((r * 10 + v) % kVariableCount)]);
            rule.instructions.push_back({6, {SOperand::kVariable, 0}, {SOperand::kVariable, 1}});
            rule.instructions.push_back({0, {0, 0}, {SOperand::kVariable, 2}});
            rule.outputs.push_back(std::make_unique<CCountingOutput>());
            rules.push_back(std::move(rule));
        }
    }
    // A tenth of the cells change between cycles.
    void Touch(int cycle)
    {
        // Cycle 3 changes cells 3, 13, 23 and so on, 1,000 in all. Rules read cells ending in 0, 1
        // or 2, so three cycles in ten touch every rule and the other seven touch none.
        for (int i = cycle % 10; i < kVariableCount; i += 10)
            ++storage[size_t(i)];
    }
};

void BM_RuleSystemCycles(benchmark::State& state)
{
    SFixture fixture;
    // Declared after the fixture, so it is destroyed first, while the cells its rules point at
    // still exist.
    CRuleSystem system;
    for (CVariableDef& cell : fixture.cells)
        system.AddVariable(cell);
    for (SCompiledRule& rule : fixture.rules)
        system.AddCompiledRule(std::move(rule));
    int cycle = 0;
    for (auto _ : state)
    {
        fixture.Touch(cycle++);
        for (int frame = 0; frame < 63; ++frame)
            system.Update();
    }
    state.SetItemsProcessed(state.iterations() * kVariableCount);
}
BENCHMARK(BM_RuleSystemCycles);

void BM_PlainLoop(benchmark::State& state)
{
    SFixture fixture;
    CValueStack stack;
    int cycle = 0;
    for (auto _ : state)
    {
        fixture.Touch(cycle++);
        for (CVariableDef& cell : fixture.cells)
        {
            const float current = cell.ReadSource();
            // Must compare before the next line overwrites the old value.
            cell.changed = current != cell.value;
            cell.value = current;
        }
        for (SCompiledRule& rule : fixture.rules)
        {
            bool dirty = false;
            for (const CVariableDef* cell : rule.variables)
                dirty = dirty || cell->changed;
            if (dirty)
                EvaluateRule(rule, stack);
        }
        // Flags are cleared after the last rule has looked at them; clearing sooner would hide a
        // change from later rules.
        for (CVariableDef& cell : fixture.cells)
            cell.changed = false;
    }
    state.SetItemsProcessed(state.iterations() * kVariableCount);
}
BENCHMARK(BM_PlainLoop);

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ours = m_times.find("BM_RuleSystemCycles");
        const auto reference = m_times.find("BM_PlainLoop");
        // A command-line filter may leave one of the two out, and then no ratio is printed. Both
        // benchmarks must report in the same time unit for the division to mean anything.
        if (ours != m_times.end() && reference != m_times.end() && reference->second > 0.0)
            std::printf("ratio BM_RuleSystemCycles / BM_PlainLoop: %.2f\n", ours->second / reference->second);
    }

private:
    std::map<std::string, double> m_times;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
