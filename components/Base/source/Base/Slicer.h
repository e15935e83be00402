#pragma once
#include "Base/AppSystem.h"
#include "Base/TimeBudget.h"

#include <cstdint>
#include <vector>

// Something that works in slices spread over frames.
class ISliceClient
{
public:
    virtual ~ISliceClient() = default;
    // Does one slice; returns the microseconds until the next one (0 or less:
    // again at once, while the frame's budget lasts).
    virtual int64_t DoSlice() = 0;
};

// Runs the clients that are due, earliest first, within 10 ms per update.
class CSlicer : public CSingle<CSlicer>
{
public:
    static constexpr int64_t kBudgetMicroseconds = 10000;
    static constexpr int64_t kRebaseThreshold = 1 << 29;
    static constexpr int64_t kMaxDelay = 1 << 28;
    // Updates between two lines of the diagnostic trace.
    static constexpr uint32_t kTraceInterval = 100;

    CSlicer();

    // `elapsed`: game time since the last update, in microseconds.
    void Update(int64_t elapsed);

    void AddClient(ISliceClient& client, int64_t dueTime);
    void RemoveClient(ISliceClient& client);

    int64_t GetCurrentTime() const { return m_currentTime; }
    uint32_t GetUpdateCount() const { return m_updateCount; }
    // -1 when the client is not registered.
    int64_t GetDueTime(const ISliceClient& client) const;

private:
    struct SEntry
    {
        ISliceClient* client;
        int64_t dueTime;
    };

    void Rebase();
    void RunClient(SEntry entry);

    std::vector<SEntry> m_entries; // a heap, earliest due time on top
    CTimeBudget m_budget;
    int64_t m_currentTime = 0;
    uint32_t m_updateCount = 0;
    bool m_listChanged = false;
    // The client being run is out of the heap; RemoveClient marks it here.
    ISliceClient* m_running = nullptr;
    bool m_runningRemoved = false;
};
