#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace NTest
{
// Runs step until condition holds, at most limit of real time; the failure
// names the stage that was waited for, so a hang shows where it hung. The
// limit is generous: a loaded two-core test machine running four test
// programs at once can take many seconds over a TLS round trip.
template <class TStep, class TCondition>
::testing::AssertionResult WaitUntil(TStep&& step, TCondition&& condition, const std::string& what,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return ::testing::AssertionFailure()
                   << "gave up waiting for " << what << " after " << limit.count() << " ms";
        step();
    }
    return ::testing::AssertionSuccess();
}
} // namespace NTest
