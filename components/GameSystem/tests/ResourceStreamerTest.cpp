/*
 * Drives the streamer frame by frame and checks which items arrive, in what order and with which
 * bytes. Items are put into numbered queues, Step runs one update and then lets finished reads
 * complete, and Pump repeats this until the expected number of events is in and the streamer
 * rests. Handlers write every outcome to one log together with the frame it came in. Where timing
 * matters, tests land a read by hand, hold reads back or replace the clock, so results do not
 * depend on the speed of the disk.
 */
#include "GameSystem/Resources/ResourceStreamer.h"

#include "StreamTestSupport.h"
#include "TestSupport/FakeTime.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using NLibrary::CAsyncFile;
using NLibrary::IAsyncFile;

// One call to a handler: who was called, the outcome, the bytes received and the frame.
struct SStreamEvent
{
    std::string label;
    std::string what; // "created", "refused", "canceled", "failed"
    std::string data;
    int update = 0;

    // The frame number is left out, since it depends on how fast reads finish. Tests that care
    // about frames compare it directly.
    bool operator==(const SStreamEvent& other) const
    {
        return label == other.label && what == other.what && data == other.data;
    }
};

// GoogleTest finds this function by its name and uses it in failure messages. Printing the size
// instead of the data keeps items of several megabytes out of the output.
void PrintTo(const SStreamEvent& e, std::ostream* out)
{
    *out << e.label << ":" << e.what << "(" << e.data.size() << " bytes)";
}

class CTestHandler final : public IResourceHandler
{
public:
    // Log and frame counter are held by reference, so each event gets the frame current at its
    // arrival, not the one in which the handler was made.
    CTestHandler(std::vector<SStreamEvent>& log, const int& update, std::string label, int refusals)
        : m_log(log), m_update(update), m_label(std::move(label)), m_refusals(refusals)
    {
    }
    bool ResourceCreated(const std::string&, const void* data, uint32_t size) override
    {
        // Counts down on each offer: with 2 refusals the first two offers see 2 and 1 and are
        // refused, and the third sees 0 and is accepted.
        const bool refuse = m_refusals-- > 0;
        m_log.push_back({m_label, refuse ? "refused" : "created",
                         std::string(static_cast<const char*>(data), size), m_update});
        return !refuse;
    }
    void ResourceCanceled() override { m_log.push_back({m_label, "canceled", "", m_update}); }
    void ResourceFailed() override { m_log.push_back({m_label, "failed", "", m_update}); }

private:
    std::vector<SStreamEvent>& m_log;
    const int& m_update;
    std::string m_label;
    int m_refusals;
};

class ResourceStreamerTest : public ::testing::Test
{
protected:
    // A generous budget by default, so that the time limit plays no part except in the test that
    // sets its own.
    ResourceStreamerTest() { m_streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs); }
    // Holding reads is a setting of the platform layer, not of the streamer. Releasing it here
    // keeps a test that ends early from blocking the next.
    ~ResourceStreamerTest() override { NPlatform::SetAsyncReadsHeld(false); }

    IResourceHandler* Handler(const std::string& label, int refusals = 0)
    {
        // Queue items keep this pointer. A deque leaves existing elements in place when it grows
        // at the end, whereas a vector could move them.
        return &m_handlers.emplace_back(m_log, m_update, label, refusals);
    }
    std::shared_ptr<IAsyncFile> Open(const std::string& name, const std::string& bytes)
    {
        return std::make_shared<CAsyncFile>(m_folder.Write(name, bytes));
    }
    StreamItemPtr Range(const std::shared_ptr<IAsyncFile>& file, uint32_t offset, uint32_t size,
                        const std::string& label, int refusals = 0)
    {
        return std::make_shared<CStreamQueueItem>(label, file, offset, size, Handler(label, refusals));
    }
    StreamItemPtr Whole(const std::string& path, const std::string& label, bool compressed)
    {
        return std::make_shared<CStreamQueueItem>(label, path, Handler(label), compressed);
    }
    void Step()
    {
        // Counted before the update, so events of the first frame carry 1.
        ++m_update;
        m_streamer.Update();
        NPlatform::SleepEx(1, true); // where the main loop lets reads complete
    }
    // Steps until `count` handler events have arrived and the streamer rests.
    void Pump(size_t count)
    {
        EXPECT_TRUE(NTest::WaitUntil([this] { Step(); },
                                     [&] { return m_log.size() >= count && m_streamer.IsIdle(); },
                                     std::to_string(count) + " handler events and an idle streamer"));
        EXPECT_EQ(m_log.size(), count);
    }
    // The read in flight has landed (its completion has run).
    void LandRead()
    {
        // Waits for the read and then runs its completion, but does not update the streamer. The
        // data is thus ready and still undelivered, the state that tests of delivery start from.
        NPlatform::WaitForAsyncReads();
        NPlatform::SleepEx(0, true);
    }
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> labels;
        for (const SStreamEvent& e : m_log)
            labels.push_back(e.label + ":" + e.what);
        return labels;
    }

    CStreamTempFolder m_folder;
    CStreamDiagnostics m_diagnostics;
    CResourceStreamer m_streamer;
    std::vector<SStreamEvent> m_log;
    std::deque<CTestHandler> m_handlers;
    int m_update = 0;
};

TEST_F(ResourceStreamerTest, AdjacentItemsOfAFileShareOneReadAndArriveByteExact)
{
    const std::string bytes = StreamTestBytes(9000, 1);
    const auto file = Open("a.bin", bytes);
    // Ascending ranges of one file can share a batch, even with the gap between 150 and 4000.
    m_streamer.Enqueue(3, Range(file, 0, 100, "0"));
    m_streamer.Enqueue(3, Range(file, 100, 50, "100"));
    m_streamer.Enqueue(3, Range(file, 4000, 10, "4000"));
    m_streamer.Enqueue(3, Range(file, 50, 20, "50"));     // behind the others: a batch of its own
    m_streamer.Enqueue(3, Range(file, 100, 50, "again")); // the same range twice is read twice
    Pump(5);

    const std::vector<SStreamEvent> expected = {{"0", "created", bytes.substr(0, 100)},
                                                {"100", "created", bytes.substr(100, 50)},
                                                {"4000", "created", bytes.substr(4000, 10)},
                                                {"50", "created", bytes.substr(50, 20)},
                                                {"again", "created", bytes.substr(100, 50)}};
    EXPECT_EQ(m_log, expected);
    // One read serves the first three: they arrive in the same frame.
    EXPECT_EQ(m_log[0].update, m_log[2].update);
    // An offset behind the last one queued cannot join the batch, so it needs its own read and
    // comes in a later frame.
    EXPECT_GT(m_log[3].update, m_log[2].update);
}

TEST_F(ResourceStreamerTest, PrioritiesAndTheCurrentFileChooseTheNextRead)
{
    const auto a = Open("a.bin", StreamTestBytes(6000, 2));
    const auto b = Open("b.bin", StreamTestBytes(6000, 3));
    const auto c = Open("c.bin", StreamTestBytes(6000, 4));
    const auto d = Open("d.bin", StreamTestBytes(6000, 5));

    m_streamer.Enqueue(3, Range(a, 0, 10, "a-first"));
    // Without this step no file would be current yet and b's item in queue 1 would go first.
    Step(); // a is now the current file
    // Item reads beyond 4000 start new batches, since they go behind a-first's batch.
    m_streamer.Enqueue(1, Range(b, 0, 10, "b-q1"));
    m_streamer.Enqueue(3, Range(a, 3000, 10, "a-q3"));
    m_streamer.Enqueue(2, Range(a, 2000, 10, "a-q2"));
    Pump(4);
    // Staying with the open file outranks queue 1, and within the file queue 2 goes before queue
    // 3. So b is read last and becomes the current file for the second half.
    EXPECT_EQ(Labels(),
              (std::vector<std::string>{"a-first:created", "a-q2:created", "a-q3:created", "b-q1:created"}));

    m_log.clear();
    m_streamer.Enqueue(3, Range(c, 0, 10, "c-q3"));
    m_streamer.Enqueue(1, Range(d, 0, 10, "d-q1"));
    m_streamer.Enqueue(3, Range(b, 100, 10, "b-q3"));
    // Queue 0 is the exception: it makes the streamer leave b although b-q3 is waiting there.
    m_streamer.Enqueue(0, Range(c, 100, 10, "c-q0"));
    Pump(4);
    // Queue 0 first; then c stays current and is finished before d opens.
    EXPECT_EQ(Labels(),
              (std::vector<std::string>{"c-q0:created", "c-q3:created", "d-q1:created", "b-q3:created"}));
}

TEST_F(ResourceStreamerTest, CompressedAndPlainFilesArriveInOrder)
{
    std::vector<std::string> originals;
    for (int i = 0; i < 4; ++i)
    {
        // Sizes run from 20000 to 41000 bytes, each with its own seed, so that mixed-up items
        // would not compare equal.
        originals.push_back(StreamTestBytes(20000 + 7000 * i, 10 + i));
        const bool compressed = i % 2 == 0;
        const std::string name = "f" + std::to_string(i);
        const std::string path =
            m_folder.Write(name, compressed ? Deflate(originals.back()) : originals.back());
        // f3 is queued last but in queue 0, and no step has run yet, so it has to arrive first.
        m_streamer.Enqueue(i == 3 ? 0 : 2, Whole(path, name, compressed));
    }
    Pump(4);
    const std::vector<SStreamEvent> expected = {{"f3", "created", originals[3]},
                                                {"f0", "created", originals[0]},
                                                {"f1", "created", originals[1]},
                                                {"f2", "created", originals[2]}};
    EXPECT_EQ(m_log, expected);
    EXPECT_FALSE(m_streamer.GetDecompressor().HasStream());
}

TEST_F(ResourceStreamerTest, CompressedItemWaitsForAnOpenStream)
{
    const std::string original = StreamTestBytes(5000, 20);
    m_streamer.Enqueue(1, Whole(m_folder.Write("z", Deflate(original)), "z", true));
    // A loader holds the worker's one stream.
    ASSERT_TRUE(m_streamer.GetDecompressor().BeginStream());
    // Twenty frames are ample for the read itself, so an empty log shows that the item is waiting
    // for the decompressor.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_TRUE(m_log.empty());
    ASSERT_TRUE(m_streamer.GetDecompressor().EndStream());
    // The item was kept rather than failed, and arrives without being queued again.
    Pump(1);
    EXPECT_EQ(m_log, (std::vector<SStreamEvent>{{"z", "created", original}}));
}

TEST_F(ResourceStreamerTest, BadCompressedDataFailsItsItemOnly)
{
    std::string damaged = Deflate(StreamTestBytes(8000, 30));
    // The first byte after the zlib header. Its low three bits are all set, which selects a block
    // type that deflate does not allow.
    damaged[2] = char(0xff);
    const std::string truncated = Deflate(StreamTestBytes(8000, 31)).substr(0, 100);
    // Inflates beyond the largest item.
    const std::string oversized = Deflate(std::string(CResourceStreamer::kMaxItemSize + 1, 'x'));
    const std::string good = StreamTestBytes(3000, 32);

    m_streamer.Enqueue(2, Whole(m_folder.Write("damaged", damaged), "damaged", true));
    m_streamer.Enqueue(2, Whole(m_folder.Write("truncated", truncated), "truncated", true));
    m_streamer.Enqueue(2, Whole(m_folder.Write("oversized", oversized), "oversized", true));
    m_streamer.Enqueue(2, Whole(m_folder.Write("good", Deflate(good)), "good", true));
    Pump(4);
    // Each bad item reports a failure in its turn, and the decompressor is still usable for the
    // good one behind them.
    EXPECT_EQ(m_log, (std::vector<SStreamEvent>{{"damaged", "failed", ""},
                                                {"truncated", "failed", ""},
                                                {"oversized", "failed", ""},
                                                {"good", "created", good}}));
}

TEST_F(ResourceStreamerTest, ShortAndFailedReadsReachTheirHandlers)
{
    const std::string bytes = StreamTestBytes(3000, 40);
    const auto file = Open("short.bin", bytes);
    // Creating the object for an absent file does not fail here; the error comes with the read.
    const auto missing = std::make_shared<CAsyncFile>(m_folder / "missing.bin");
    m_streamer.Enqueue(2, Range(file, 5000, 10, "beyond")); // nothing of it exists
    // One batch: the first item is whole, the second runs past the end.
    m_streamer.Enqueue(2, Range(file, 2000, 500, "whole"));
    // The range ends at 3100 in a file of 3000 bytes. A partly read item fails as a whole, while
    // its neighbour in the batch is delivered.
    m_streamer.Enqueue(2, Range(file, 2900, 200, "short"));
    m_streamer.Enqueue(2, Range(missing, 0, 10, "missing"));
    // Reads from the same file again, to show that the earlier errors did not spoil it.
    m_streamer.Enqueue(2, Range(file, 0, 10, "after"));
    Pump(5);
    EXPECT_EQ(m_log, (std::vector<SStreamEvent>{{"beyond", "failed", ""},
                                                {"whole", "created", bytes.substr(2000, 500)},
                                                {"short", "failed", ""},
                                                {"missing", "failed", ""},
                                                {"after", "created", bytes.substr(0, 10)}}));
    EXPECT_TRUE(m_diagnostics.Contains("Error in CResourceStreamer: ASYNC_INCOMPLETE_FILE\n"));
    EXPECT_TRUE(m_diagnostics.Contains("Error in CResourceStreamer: ASYNC_INVALID_FILE\n"));
}

TEST_F(ResourceStreamerTest, RefusedItemsFailOnTheNextUpdate)
{
    const uint32_t max = CResourceStreamer::kMaxItemSize;
    // Exactly the limit is still allowed, one byte more is refused.
    const std::string largest = StreamTestBytes(max, 50);
    const auto file = Open("large.bin", largest);
    m_streamer.Enqueue(3, Range(file, 0, max + 1, "too-big"));
    // The size of a file that cannot be opened is reported as -1, and the item is refused with the
    // same message as one that is too big.
    m_streamer.Enqueue(3, Whole(m_folder / "nowhere.bin", "unopened", false));
    m_streamer.Enqueue(3, Range(file, 0, max, "largest"));
    EXPECT_TRUE(m_diagnostics.Contains("Resource too big for streamer. too-big size 3145729, max 3145728\n"));
    EXPECT_TRUE(m_diagnostics.Contains("Resource too big for streamer. unopened size -1, max 3145728\n"));
    // Refusal is reported at once as a diagnostic, but the handler must not be called from within
    // Enqueue.
    EXPECT_TRUE(m_log.empty());
    Step();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"too-big:failed", "unopened:failed"}));
    Pump(3);
    EXPECT_EQ(m_log[2], (SStreamEvent{"largest", "created", largest}));
}

TEST_F(ResourceStreamerTest, RefusingHandlerGetsTheSameBytesAgain)
{
    const std::string bytes = StreamTestBytes(500, 60);
    const auto file = Open("r.bin", bytes);
    m_streamer.Enqueue(3, Range(file, 10, 20, "picky", 2));
    m_streamer.Enqueue(3, Range(file, 40, 20, "next"));
    // Two refusals and two creations make four events. "next" has to wait until "picky" has
    // accepted, so order is kept.
    Pump(4);
    const std::string picky = bytes.substr(10, 20);
    EXPECT_EQ(m_log, (std::vector<SStreamEvent>{{"picky", "refused", picky},
                                                {"picky", "refused", picky},
                                                {"picky", "created", picky},
                                                {"next", "created", bytes.substr(40, 20)}}));
}

// Like the resource loader's reader: takes the item's bytes, locks the
// streamer and refuses the item until its own update opens the lock.
class CLockingHandler final : public IResourceHandler
{
public:
    explicit CLockingHandler(CResourceStreamer& streamer) : m_streamer(streamer) {}
    bool ResourceCreated(const std::string&, const void*, uint32_t) override
    {
        ++offers;
        if (m_released)
            return true;
        // The item is offered repeatedly, but the lock is taken once; a second one would need a
        // second Unlock.
        if (!m_locked)
            m_streamer.Lock("reader");
        m_locked = true;
        return false;
    }
    void ResourceFailed() override {}
    // Opens the lock and makes the next offer succeed, as the loader does when its parse has
    // ended.
    void Release()
    {
        m_streamer.Unlock();
        m_locked = false;
        m_released = true;
    }
    int offers = 0;

private:
    CResourceStreamer& m_streamer;
    bool m_locked = false;
    bool m_released = false;
};

// A refusal under a lock is offered again on the next update, not again and
// again until the budget is spent: only the lock's holder opens it, and not
// during the delivery.
TEST_F(ResourceStreamerTest, ARefusalUnderALockWaitsForTheNextUpdate)
{
    const auto file = Open("locked.bin", StreamTestBytes(100, 80));
    CLockingHandler reader(m_streamer);
    m_streamer.Enqueue(3, std::make_shared<CStreamQueueItem>("reader", file, 0, 10, &reader));
    Step(); // read starts
    LandRead();
    // Plain updates instead of Step, so the number of offers can be compared with the number of
    // updates exactly.
    for (int i = 0; i < 3; ++i)
        m_streamer.Update();
    EXPECT_EQ(reader.offers, 3) << "one offer an update while locked";
    reader.Release();
    m_streamer.Update();
    EXPECT_EQ(reader.offers, 4);
    // The reader is a local that the item points to, so the streamer is brought to rest before it
    // goes out of scope.
    EXPECT_TRUE(NTest::WaitUntil([this] { Step(); }, [this] { return m_streamer.IsIdle(); }, "an idle streamer"));
}

TEST_F(ResourceStreamerTest, DeliveryStopsWhenTheBudgetIsSpent)
{
    const auto file = Open("budget.bin", StreamTestBytes(1000, 70));
    // Five ascending ranges of one file, so a single landed read serves them all and delivery
    // alone decides the counts.
    for (int i = 0; i < 5; ++i)
        m_streamer.Enqueue(3, Range(file, 100 * i, 10, std::to_string(i)));
    Step(); // read starts
    LandRead();

    // Every look at the counter is 2 ms later: a 5 ms budget covers two items.
    std::vector<size_t> delivered;
    {
        NTest::CFakeTime time;
        time.SetTickStep(2000);
        m_streamer.SetDeliveryBudget(CResourceStreamer::kPlayDeliveryBudgetUs);
        for (int i = 0; i < 3; ++i)
        {
            m_streamer.Update();
            delivered.push_back(m_log.size());
        }
    }
    // Each update delivers two items before the budget is spent, and the rest stay ready for the
    // next: 2, then 4, then the fifth.
    EXPECT_EQ(delivered, (std::vector<size_t>{2, 4, 5}));
}

TEST_F(ResourceStreamerTest, CancellationReachesEveryStage)
{
    const std::string bytes = StreamTestBytes(8000, 80);
    const auto file = Open("c.bin", bytes);
    const auto other = Open("o.bin", bytes);

    // Read and waiting for delivery: removing the batch's first item keeps
    // the others' bytes in place.
    m_streamer.Enqueue(3, Range(file, 100, 10, "first"));
    m_streamer.Enqueue(3, Range(file, 300, 10, "second"));
    m_streamer.Lock("test");
    m_streamer.Update();
    EXPECT_TRUE(m_log.empty()); // locked: no read
    m_streamer.Unlock();
    // Starts the read of both items; LandRead then completes it without a delivery.
    m_streamer.Update();
    LandRead();
    m_streamer.Lock("test");
    // The read starts at 100, so "second" lies 200 bytes into the buffer. That distance must still
    // be right when the item in front is gone.
    m_streamer.CancelRequestsByName("first");
    m_streamer.Unlock();
    Pump(2);

    // Still queued: by file; the other file goes on.
    m_streamer.Enqueue(3, Range(other, 0, 10, "other"));
    m_streamer.Enqueue(3, Range(file, 500, 10, "queued"));
    m_streamer.CancelRequests(file);
    Pump(4);
    // "queued" comes before "other" although it was enqueued later, because cancellation does not
    // wait for a frame.
    EXPECT_EQ(m_log, (std::vector<SStreamEvent>{{"first", "canceled", ""},
                                                {"second", "created", bytes.substr(300, 10)},
                                                {"queued", "canceled", ""},
                                                {"other", "created", bytes.substr(0, 10)}}));
}

TEST_F(ResourceStreamerTest, ClearQueuesDoesNotWaitForTheRead)
{
    const auto file = Open("clear.bin", StreamTestBytes(8000, 90));
    // Keeps the read from finishing, which makes certain that it is still out when the queues are
    // cleared.
    NPlatform::SetAsyncReadsHeld(true);
    m_streamer.Enqueue(1, Range(file, 0, 10, "reading"));
    m_streamer.Enqueue(3, Range(file, 4000, 10, "queued"));
    Step();
    m_streamer.ClearQueues();
    // Both handlers hear of the cancellation during the call, the item still queued before the one
    // being read.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"queued:canceled", "reading:canceled"}));
    EXPECT_FALSE(m_streamer.IsIdle()); // the read is still out
    NPlatform::SetAsyncReadsHeld(false);
    EXPECT_TRUE(NTest::WaitUntil([this] { Step(); }, [this] { return m_streamer.IsIdle(); },
                                 "the held read to land after the queues were cleared"));
    // Extra frames after the streamer has come to rest would reveal a delivery to the canceled
    // item.
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(m_log.size(), 2u); // the late read delivers nothing

    // A compressed item dropped mid-inflate leaves the worker ready for the next.
    const std::string original = StreamTestBytes(400000, 91);
    m_streamer.Enqueue(3, Whole(m_folder.Write("big.z", Deflate(original)), "dropped", true));
    // A small machine may inflate the whole item within one step; then there
    // is nothing left to drop and the item is simply delivered.
    EXPECT_TRUE(NTest::WaitUntil(
        [this] { Step(); }, [this] { return m_streamer.GetDecompressor().HasStream() || m_log.size() > 2; },
        "the inflate of the item to drop to start"));
    m_streamer.ClearQueues();
    m_streamer.Enqueue(3, Whole(m_folder.Write("next.z", Deflate(original)), "next", true));
    // Four events in either case: two from above, one for "dropped", canceled or delivered, and
    // one for "next".
    Pump(4);
    EXPECT_EQ(m_log.back(), (SStreamEvent{"next", "created", original}));
}

TEST_F(ResourceStreamerTest, LockHoldsReadsUntilEveryLockIsOpen)
{
    const auto file = Open("lock.bin", StreamTestBytes(100, 99));
    m_streamer.Lock("tiles");
    m_streamer.Lock("loader");
    // The message gives the number of locks now held and the name of the earlier holder, not of
    // the new one.
    EXPECT_TRUE(m_diagnostics.Contains("[STREAMER] Multiple lock, 2, last file were 'tiles'\n"));
    m_streamer.Enqueue(3, Range(file, 0, 10, "held"));
    for (int i = 0; i < 5; ++i)
        Step();
    // One of two locks is opened, so the item must still be held.
    m_streamer.Unlock();
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(m_log.empty());
    // A waiting item counts as work even though the lock prevents any progress.
    EXPECT_FALSE(m_streamer.IsIdle());
    m_streamer.Unlock();
    Pump(1);
    EXPECT_TRUE(m_streamer.IsIdle());
}
