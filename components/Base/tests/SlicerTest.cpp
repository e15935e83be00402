/*
 * Drives CSlicer with clients whose answers are scripted, and checks which of them run, in what
 * order and when they are due next. Update() moves the slicer's clock forward by its argument and
 * runs the clients that are due, earliest first; the value a client returns is the delay to its
 * next slice. The clients write their names to one shared log, which gives the order across
 * clients. Fake time stands behind the fixture, so the budget test can make time pass per counter
 * read.
 */
#include "Base/Slicer.h"

#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Answers with the delays it was given, then with `then`.
class CScriptedClient : public ISliceClient
{
public:
    CScriptedClient(std::string name, std::vector<std::string>& log, std::vector<int64_t> delays,
                    int64_t then)
        : m_name(std::move(name)), m_log(log), m_delays(std::move(delays)), m_then(then)
    {
    }

    int64_t DoSlice() override
    {
        m_log.push_back(m_name);
        // Counted before the hook runs, so a hook sees 1 during the first slice. The hook in turn
        // runs before the answer is chosen, which lets it change the slicer's list while the slice
        // is still in progress.
        ++calls;
        if (onSlice)
            onSlice();
        if (m_next < m_delays.size())
            return m_delays[m_next++];
        return m_then;
    }

    int calls = 0;
    std::function<void()> onSlice;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::vector<int64_t> m_delays;
    size_t m_next = 0;
    int64_t m_then;
};
} // namespace

class SlicerTest : public ::testing::Test
{
protected:
    // Declared first, so it is constructed before the slicer and destroyed after it.
    NTest::CFakeTime m_time;
    CSlicer m_slicer;
    std::vector<std::string> m_log;
};

TEST_F(SlicerTest, RunsDueClientsEarliestFirstAndSchedulesTheirNextSlice)
{
    CScriptedClient a("a", m_log, {}, 50);
    CScriptedClient b("b", m_log, {}, 1000);
    CScriptedClient late("late", m_log, {}, 100);
    m_slicer.AddClient(a, 100);
    m_slicer.AddClient(b, 10);
    m_slicer.AddClient(late, 101);

    m_slicer.Update(100);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b", "a"}));
    // The delay counts from the old due time, not from the clock: a was due at 100 and returns 50,
    // which gives 150; b was due at 10 and returns 1000, which gives 1010.
    EXPECT_EQ(m_slicer.GetDueTime(a), 150);
    EXPECT_EQ(m_slicer.GetDueTime(b), 1010);
    EXPECT_EQ(m_slicer.GetDueTime(late), 101);

    m_log.clear();
    // The clock is now 149: late, due at 101, runs, while a waits for 150, which the next
    // Update(1) reaches.
    m_slicer.Update(49);
    EXPECT_EQ(m_log, (std::vector<std::string>{"late"}));
    m_slicer.Update(1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"late", "a"}));
}

TEST_F(SlicerTest, ImmediateDelaysRepeatAndNewDueTimeIsBounded)
{
    struct SCase
    {
        std::vector<int64_t> delays;
        int64_t then;
        int expectedCalls;
        int64_t expectedDue; // client added due at 0, clock at 1000
    };
    // A delay of zero or less asks for another slice at once. The first case therefore runs three
    // times on 0, -5 and 0 and a fourth time on 500. A due time that would not lie ahead of the
    // clock becomes clock + 1.
    const SCase cases[] = {
        {{0, -5, 0}, 500, 4, 1001},                    // 0 + 500 is behind the clock
        {{}, 5000, 1, 5000},                           // plain delay
        {{}, int64_t{1} << 40, 1, CSlicer::kMaxDelay}, // capped
    };
    for (const SCase& c : cases)
    {
        CSlicer slicer;
        std::vector<std::string> log;
        CScriptedClient client("c", log, c.delays, c.then);
        slicer.AddClient(client, 0);
        slicer.Update(1000);
        EXPECT_EQ(client.calls, c.expectedCalls);
        EXPECT_EQ(slicer.GetDueTime(client), c.expectedDue);
    }
}

TEST_F(SlicerTest, RebasesTimesPastTwoToTheTwentyNinth)
{
    CScriptedClient client("c", m_log, {}, 10);
    m_slicer.Update(CSlicer::kRebaseThreshold + 50);
    EXPECT_EQ(m_slicer.GetCurrentTime(), CSlicer::kRebaseThreshold + 50); // no entries: no re-basing

    m_slicer.AddClient(client, CSlicer::kRebaseThreshold + 100);
    // Re-basing subtracts the smaller of the clock and the earliest due time from both. Here that
    // is the clock, threshold + 50, so the clock becomes 0 and the due time 50.
    m_slicer.Update(0);
    EXPECT_EQ(m_slicer.GetCurrentTime(), 0);
    EXPECT_EQ(m_slicer.GetDueTime(client), 50);
    EXPECT_EQ(client.calls, 0);

    // The earliest due time is the smaller one here.
    CSlicer slicer;
    CScriptedClient early("early", m_log, {}, 10);
    CScriptedClient later("later", m_log, {}, 10);
    slicer.AddClient(early, CSlicer::kRebaseThreshold + 10);
    slicer.AddClient(later, CSlicer::kRebaseThreshold + 5000);
    // The base is now the due time of early, threshold + 10, which leaves the clock at 10, early
    // at 0 and later at 4990.
    slicer.Update(CSlicer::kRebaseThreshold + 20);
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(slicer.GetCurrentTime(), 10);
    EXPECT_EQ(slicer.GetDueTime(early), 11); // re-based to 0, plus 10, but at least clock + 1
    EXPECT_EQ(slicer.GetDueTime(later), 4990);
}

TEST_F(SlicerTest, StopsWhenTheBudgetIsSpent)
{
    m_time.SetTickStep(3000); // 3 ms per counter read
    // Answers 0 forever, so nothing but the time budget ends its repeats.
    CScriptedClient busy("busy", m_log, {}, 0);
    CScriptedClient other("other", m_log, {}, 100);
    m_slicer.AddClient(busy, 0);
    m_slicer.AddClient(other, 1);
    m_slicer.Update(10);
    EXPECT_GE(busy.calls, 1);
    EXPECT_LE(busy.calls, 4);
    // Due at 1 with the clock at 10, yet not reached, because the budget ran out on the earlier
    // client.
    EXPECT_EQ(other.calls, 0);
    EXPECT_EQ(m_slicer.GetDueTime(busy), 11);
}

TEST_F(SlicerTest, ClientsChangingTheListDuringTheirSlice)
{
    CScriptedClient added("added", m_log, {}, 100);
    CScriptedClient adder("adder", m_log, {}, 0);
    CScriptedClient leaver("leaver", m_log, {}, 0);
    adder.onSlice = [&] {
        // Adds the client once; a second slice of the adder would otherwise add it again.
        if (adder.calls == 1)
            m_slicer.AddClient(added, 0);
    };
    leaver.onSlice = [&] { m_slicer.RemoveClient(leaver); };
    m_slicer.AddClient(adder, 0);
    m_slicer.AddClient(leaver, 5);
    m_slicer.Update(10);
    // The adder is not repeated once the list changed; the new client is due and runs.
    EXPECT_EQ(adder.calls, 1);
    EXPECT_EQ(added.calls, 1);
    EXPECT_EQ(leaver.calls, 1);
    // Its answer of 0 asked for a repeat, but after the list change it is put off to clock + 1.
    EXPECT_EQ(m_slicer.GetDueTime(adder), 11);
    EXPECT_EQ(m_slicer.GetDueTime(added), 100);
    // Removal during its own slice holds: the returned delay does not put the client back, and -1
    // is the answer for a client that is not in the list.
    EXPECT_EQ(m_slicer.GetDueTime(leaver), -1);
}
