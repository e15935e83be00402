#pragma once
#include "Base/TimeBudget.h"
#include "Base/Vector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>

namespace NVumAI
{
class IRaycastScheduler;

// What every queued ray carries. The owner keeps the record alive until it is
// done; a record destroyed while still queued takes itself out first.
struct SRaycastRequestBase
{
    enum EStatus : int32_t
    {
        kPending = 0,
        kDone = 1,
        kCancelled = 2,
    };

    SRaycastRequestBase() = default;
    SRaycastRequestBase(const SRaycastRequestBase&) = delete;
    SRaycastRequestBase& operator=(const SRaycastRequestBase&) = delete;
    ~SRaycastRequestBase();

    int32_t status = kPending;
    bool hit = false;
    // Resets the closest hit first and asks for the detailed cast.
    bool detailed = false;
    bool filterFlag = false;
    CVector3f from{0.0f, 0.0f, 0.0f};
    CVector3f to{0.0f, 0.0f, 0.0f};
    // The scheduler whose queue holds the record, while it does.
    std::atomic<IRaycastScheduler*> queuedIn{nullptr};
};

// Time-sliced physics ray casts for the agents; the game installs its own.
class IRaycastScheduler
{
public:
    virtual ~IRaycastScheduler() = default;
    virtual void Update(float dt) = 0;
    virtual int32_t GetQueueSize() const = 0;
    // Takes a still queued record out; nothing for one that is not queued.
    virtual void Cancel(SRaycastRequestBase& request) = 0;
};

inline SRaycastRequestBase::~SRaycastRequestBase()
{
    if (IRaycastScheduler* scheduler = queuedIn.load(std::memory_order_acquire))
        scheduler->Cancel(*this);
}

// The queue, its lock and the per-update budget; the subclass casts. Queuing
// and the processing step take the same lock, so any thread may queue.
template <class TInfo, class TFilter> class TRaycastScheduler : public IRaycastScheduler
{
public:
    static constexpr int32_t kDefaultBudgetUs = 500;
    // Shorter segments are answered without a cast.
    static constexpr float kMinimumLength = 0.001f;

    TRaycastScheduler() = default;
    TRaycastScheduler(const TRaycastScheduler&) = delete;
    TRaycastScheduler& operator=(const TRaycastScheduler&) = delete;
    ~TRaycastScheduler() override
    {
        std::lock_guard lock(m_lock);
        for (TInfo* request : m_queue)
        {
            request->status = SRaycastRequestBase::kCancelled;
            request->queuedIn.store(nullptr, std::memory_order_release);
        }
        m_queue.clear();
    }

    int32_t GetQueueSize() const override
    {
        std::lock_guard lock(m_lock);
        return int32_t(m_queue.size());
    }
    void SetTimeBudget(int32_t microseconds) { m_budgetUs = microseconds; }
    int32_t GetTimeBudget() const { return m_budgetUs; }

    // Pending from now on; a record already queued stays where it is.
    void Queue(TInfo& request)
    {
        std::lock_guard lock(m_lock);
        if (request.queuedIn.load(std::memory_order_acquire))
            return;
        request.status = SRaycastRequestBase::kPending;
        request.queuedIn.store(this, std::memory_order_release);
        m_queue.push_back(&request);
    }
    void Cancel(SRaycastRequestBase& request) override
    {
        std::lock_guard lock(m_lock);
        if (request.queuedIn.load(std::memory_order_acquire) != this)
            return;
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), static_cast<TInfo*>(&request)),
                      m_queue.end());
        request.queuedIn.store(nullptr, std::memory_order_release);
    }

protected:
    // Oldest first until the queue is empty or the budget is spent; at least
    // one request per call. cast(request, direction, length) answers hit.
    template <class TCast> void ProcessQueue(TCast&& cast)
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty())
            return;
        CTimeBudget budget;
        budget.Start(m_budgetUs);
        do
        {
            TInfo& request = *m_queue.front();
            const CVector3f delta(request.to.x - request.from.x, request.to.y - request.from.y,
                                  request.to.z - request.from.z);
            const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
            if (length > kMinimumLength)
                request.hit =
                    cast(request, CVector3f(delta.x / length, delta.y / length, delta.z / length), length);
            else
                request.hit = false;
            request.status = SRaycastRequestBase::kDone;
            request.queuedIn.store(nullptr, std::memory_order_release);
            m_queue.pop_front();
        } while (!m_queue.empty() && !budget.IsExhausted());
    }

private:
    int32_t m_budgetUs = kDefaultBudgetUs;
    std::deque<TInfo*> m_queue;
    mutable std::mutex m_lock;
};
} // namespace NVumAI
