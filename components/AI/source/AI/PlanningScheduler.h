#pragma once
#include <cstdint>
#include <deque>

namespace NVumAI
{
// What the scheduler needs of one agent's plan search.
class IPlanSearch
{
public:
    virtual ~IPlanSearch() = default;
    virtual bool IsSearching() const = 0;
    virtual void SetCallIterationLimit(int limit) = 0;
    // One search step; the iterations it ran.
    virtual int RunSearchStep() = 0;
    virtual void SetCompletionStamp(int stamp) = 0;
};

// The pending plan searches of all agents, worked first come, first served
// within one budget per AI update: a long search holds the front until it
// ends, so planning cost per frame stays bounded however many agents plan.
class CPlanningScheduler
{
public:
    enum EMode
    {
        kIterationBudget = 0,
        kTimeBudget = 1,
    };

    // A search already queued stays where it is.
    void Enqueue(IPlanSearch* search);
    // Out of the queue wherever it stands, without a stamp.
    void Remove(IPlanSearch* search);
    void Work();

    void SetMode(int mode) { m_mode = mode; }
    void SetIterationBudget(uint32_t iterations) { m_iterationBudget = iterations; }
    void SetTimeBudget(uint32_t microseconds) { m_timeBudget = microseconds; }
    int GetMode() const { return m_mode; }
    int GetCompletionCount() const { return m_completions; }
    const std::deque<IPlanSearch*>& GetQueue() const { return m_queue; }

private:
    void WorkIterations();
    void WorkTime();
    // Stamps and drops the front search once it stopped searching.
    void RetireFrontIfEnded();

    std::deque<IPlanSearch*> m_queue;
    int m_mode = kIterationBudget;
    uint32_t m_iterationBudget = 0;
    uint32_t m_timeBudget = 0;
    int m_completions = 0;
};
} // namespace NVumAI
