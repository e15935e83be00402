/*
 * Shares a per-call planning budget among queued searches, first come, first served. Only the
 * front search runs, and it keeps its place until it stops searching. The queue holds plain
 * pointers and deletes nothing, so a search must be removed before it is destroyed.
 */
#include "AI/PlanningScheduler.h"

#include "Base/TimeBudget.h"

#include <algorithm>
#include <climits>

namespace NVumAI
{
void CPlanningScheduler::Enqueue(IPlanSearch* search)
{
    if (!search || std::find(m_queue.begin(), m_queue.end(), search) != m_queue.end())
        return;
    m_queue.push_back(search);
}

void CPlanningScheduler::Remove(IPlanSearch* search)
{
    auto found = std::find(m_queue.begin(), m_queue.end(), search);
    if (found != m_queue.end())
        m_queue.erase(found);
}

void CPlanningScheduler::Work()
{
    if (m_mode == kTimeBudget)
        WorkTime();
    else
        WorkIterations();
}

// Needs a non-empty queue. Stamps rise with each retirement, so they give the order in which
// searches ended.
void CPlanningScheduler::RetireFrontIfEnded()
{
    IPlanSearch* front = m_queue.front();
    if (front->IsSearching())
        return;
    front->SetCompletionStamp(++m_completions);
    m_queue.pop_front();
}

// The limit is per search: with a budget of 100, a front that ends after 60 lets the next one run
// up to 100 more.
void CPlanningScheduler::WorkIterations()
{
    if (m_iterationBudget == 0)
        return;
    uint32_t total = 0;
    while (!m_queue.empty())
    {
        IPlanSearch* front = m_queue.front();
        front->SetCallIterationLimit(int(std::min<uint32_t>(m_iterationBudget, INT32_MAX)));
        const int iterations = front->RunSearchStep();
        total += uint32_t(std::max(iterations, 0));
        RetireFrontIfEnded();
        // A search that stays without doing anything would spin forever.
        if (total >= m_iterationBudget || (iterations <= 0 && !m_queue.empty() && m_queue.front() == front))
            return;
    }
}

void CPlanningScheduler::WorkTime()
{
    CTimeBudget budget;
    budget.Start(int64_t(m_timeBudget));
    while (!m_queue.empty() && !budget.IsExhausted())
    {
        IPlanSearch* front = m_queue.front();
        // One iteration per step lets the clock be checked between iterations.
        front->SetCallIterationLimit(1);
        front->RunSearchStep();
        RetireFrontIfEnded();
    }
}
} // namespace NVumAI
