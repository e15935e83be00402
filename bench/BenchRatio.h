#pragma once

// Runs the registered benchmarks and, after the usual table, prints
// "ratio OURS / REFERENCE: x" for each pair whose two runs both ran (a filter
// can leave one out).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NBench
{
using RatioPairs = std::vector<std::pair<std::string, std::string>>;

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit CRatioReporter(RatioPairs pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [ours, reference] : m_pairs)
        {
            const auto a = m_times.find(ours);
            const auto b = m_times.find(reference);
            if (a != m_times.end() && b != m_times.end() && b->second > 0.0)
                std::printf("ratio %s / %s: %.2f\n", ours.c_str(), reference.c_str(), a->second / b->second);
        }
    }

private:
    RatioPairs m_pairs;
    std::map<std::string, double> m_times;
};

inline int RunWithRatios(int argc, char** argv, RatioPairs pairs)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
} // namespace NBench
