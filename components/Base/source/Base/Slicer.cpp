/*
 * Runs registered clients when their due time arrives, within a time budget per update. The
 * entries form a heap with the earliest due time in front; Update takes due entries off it and
 * RunClient puts each back with a new time. A running client is therefore absent from the heap,
 * and changes it makes to the list are tracked by flags.
 */
#include "Base/Slicer.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"

#include <algorithm>

namespace
{
// std heaps keep the largest on top; the slicer wants the earliest.
constexpr auto kLaterDue = [](const auto& a, const auto& b) { return a.dueTime > b.dueTime; };
} // namespace

CSlicer::CSlicer() { m_entries.reserve(100); }

void CSlicer::AddClient(ISliceClient& client, int64_t dueTime)
{
    m_entries.push_back({&client, dueTime});
    std::push_heap(m_entries.begin(), m_entries.end(), kLaterDue);
    m_listChanged = true;
}

void CSlicer::RemoveClient(ISliceClient& client)
{
    m_listChanged = true;
    // The running client has no entry to erase, so the flag keeps RunClient from putting it back.
    if (m_running == &client)
        m_runningRemoved = true;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const SEntry& entry) { return entry.client == &client; });
    if (it == m_entries.end())
        return;
    m_entries.erase(it);
    std::make_heap(m_entries.begin(), m_entries.end(), kLaterDue);
}

int64_t CSlicer::GetDueTime(const ISliceClient& client) const
{
    for (const SEntry& entry : m_entries)
        if (entry.client == &client)
            return entry.dueTime;
    // Also the answer for a client asked about during its own slice.
    return -1;
}

void CSlicer::Update(int64_t elapsed)
{
    PROFILE_SCOPE("CSlicer::Update", "GAME");
    m_budget.Start(kBudgetMicroseconds);
    m_currentTime += elapsed;
    if (m_updateCount++ % kTraceInterval == 0)
        DebugPrintf("CSlicer: update %u, %zu clients, time %lld us\n", m_updateCount, m_entries.size(),
                    static_cast<long long>(m_currentTime));
    if (m_entries.empty())
        return;
    Rebase();

    m_listChanged = false;
    while (!m_entries.empty() && m_entries.front().dueTime <= m_currentTime)
    {
        std::pop_heap(m_entries.begin(), m_entries.end(), kLaterDue);
        const SEntry entry = m_entries.back();
        m_entries.pop_back();
        RunClient(entry);
        // Tested after the run, so at least one due client gets its turn in each update.
        if (m_budget.IsExhausted())
            break;
    }
}

// Keeps the times small: both the clock and the earliest due time move down
// by the smaller of the two, which leaves every distance as it was.
void CSlicer::Rebase()
{
    // Needs a non-empty heap. With the earliest at 1500 and the clock at 1200, they become 300 and
    // 0; an equal shift keeps the heap order.
    const int64_t earliest = m_entries.front().dueTime;
    if (earliest <= kRebaseThreshold && m_currentTime <= kRebaseThreshold)
        return;
    const int64_t shift = std::min(earliest, m_currentTime);
    m_currentTime -= shift;
    for (SEntry& entry : m_entries)
        entry.dueTime -= shift;
}

void CSlicer::RunClient(SEntry entry)
{
    m_running = entry.client;
    m_runningRemoved = false;
    int64_t delay = entry.client->DoSlice();
    while (delay <= 0 && !m_listChanged && !m_budget.IsExhausted())
        delay = entry.client->DoSlice();
    m_running = nullptr;
    if (m_runningRemoved)
        return;

    // With due time 1000 and delay 500, a clock of 1200 gives 1500, but a clock of 5000 gives
    // 5001. Being later than the clock, the client cannot run again in this update, so the loop
    // ends.
    entry.dueTime = std::max(entry.dueTime + std::min(delay, kMaxDelay), m_currentTime + 1);
    m_entries.push_back(entry);
    // A client that changed the list may have left the heap in any order.
    if (m_listChanged)
        std::make_heap(m_entries.begin(), m_entries.end(), kLaterDue);
    else
        std::push_heap(m_entries.begin(), m_entries.end(), kLaterDue);
}
