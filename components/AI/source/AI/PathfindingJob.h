#pragma once
#include <atomic>
#include <cstdint>

namespace NVumAI
{
// Unlimited budget for Execute.
inline constexpr int64_t kUnlimitedJobBudget = -1;

// Work for one of the two pathfinding queues. Queues hold plain pointers and
// never own jobs; the queued flag stops double queuing and tells the owner to
// take the job out of its queue before deleting it.
class CPathfindingJob
{
public:
    CPathfindingJob() = default;
    CPathfindingJob(const CPathfindingJob&) = delete;
    CPathfindingJob& operator=(const CPathfindingJob&) = delete;
    virtual ~CPathfindingJob() = default;

    // Main-thread queue only: the job reached the front, or a new pass starts
    // while it stays there.
    virtual void Begin() {}
    // budget: performance-counter ticks the job may use (kUnlimitedJobBudget).
    virtual void Execute(int64_t budget) = 0;
    virtual bool IsDone() const = 0;

    // Set and cleared only by the queues; the worker clears it while owners
    // on the main thread read it.
    bool IsQueued() const { return m_queued.load(std::memory_order_acquire); }
    void SetQueued(bool queued) { m_queued.store(queued, std::memory_order_release); }

private:
    std::atomic<bool> m_queued{false};
};
} // namespace NVumAI
