#pragma once
#include <gmock/gmock.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace NTest
{
// All of a long output's checks at once. A death test prints the matcher's
// description and then the whole output, which for a whole-game run is far
// too long to read; once a match has failed, the description names only
// the checks that failed.
class CEveryCheck
{
public:
    using is_gtest_matcher = void;

    explicit CEveryCheck(std::vector<::testing::Matcher<const std::string&>> checks)
        : m_checks(std::move(checks)), m_failed(std::make_shared<std::vector<size_t>>())
    {
    }

    bool MatchAndExplain(const std::string& output, std::ostream* explanation) const
    {
        m_failed->clear();
        for (size_t i = 0; i < m_checks.size(); ++i)
            if (!m_checks[i].Matches(output))
                m_failed->push_back(i);
        if (explanation && !m_failed->empty())
            DescribeFailed(explanation);
        return m_failed->empty();
    }

    void DescribeTo(std::ostream* os) const
    {
        if (!m_failed->empty())
            return DescribeFailed(os);
        *os << "all of " << m_checks.size() << " checks";
        for (const auto& check : m_checks)
        {
            *os << "\n    ";
            check.DescribeTo(os);
        }
    }

    void DescribeNegationTo(std::ostream* os) const
    {
        *os << "not ";
        DescribeTo(os);
    }

private:
    void DescribeFailed(std::ostream* os) const
    {
        *os << m_failed->size() << " of " << m_checks.size() << " checks failed:";
        for (size_t i : *m_failed)
        {
            *os << "\n    check " << (i + 1) << ": ";
            m_checks[i].DescribeTo(os);
        }
    }

    std::vector<::testing::Matcher<const std::string&>> m_checks;
    // Shared by the copies gtest makes, so the one that matched can tell the one that describes.
    std::shared_ptr<std::vector<size_t>> m_failed;
};

template <class... TChecks>
CEveryCheck EveryCheck(TChecks&&... checks)
{
    return CEveryCheck({::testing::Matcher<const std::string&>(std::forward<TChecks>(checks))...});
}
} // namespace NTest
