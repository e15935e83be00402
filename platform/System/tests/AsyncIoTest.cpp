/*
 * Checks asynchronous file reads whose completions are delivered to the issuing thread, and only
 * while it sleeps alertably. Each test reads from a temporary file of 5000 known bytes and passes
 * an SResult through the overlapped context, where the callback records what it was told. Holding
 * reads back, or waiting for them to finish, fixes the stage a read has reached before the test
 * closes or cancels it, so the outcome does not depend on timing.
 */
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace NPlatform
{
class AsyncIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkstemp replaces the X's in place, so the array must be writable and holds the real path
        // afterwards.
        char pattern[] = "/tmp/tervok_asyncio_XXXXXX";
        const int fd = ::mkstemp(pattern);
        ASSERT_GE(fd, 0);
        m_path = pattern;
        for (int i = 0; i < 5000; ++i)
            m_bytes.push_back(static_cast<char>(i * 7 + 3));
        ASSERT_EQ(::write(fd, m_bytes.data(), m_bytes.size()), ssize_t(m_bytes.size()));
        ::close(fd);
    }
    void TearDown() override
    {
        // Lifts the hold even when a test stopped early, so that the next one does not start with
        // its reads stuck.
        SetAsyncReadsHeld(false);
        std::remove(m_path.c_str());
    }

    // Must stay alive until the completion has run or the read was cancelled, because the callback
    // writes through the context pointer.
    struct SResult
    {
        int calls = 0;
        uint32_t error = 0;
        uint32_t bytes = 0;
        std::thread::id thread;
    };
    // Static so that it can serve as a plain function pointer. It runs on the thread that sleeps,
    // so the plain fields need no lock.
    static void OnDone(uint32_t error, uint32_t bytes, SOverlapped* overlapped)
    {
        auto* result = static_cast<SResult*>(overlapped->context);
        ++result->calls;
        result->error = error;
        result->bytes = bytes;
        result->thread = std::this_thread::get_id();
    }

    std::string m_path;
    std::vector<char> m_bytes;
};

TEST_F(AsyncIoTest, CompletionRunsOnlyInTheIssuersAlertableSleep)
{
    const AsyncHandle handle = OpenAsyncFile(m_path);
    ASSERT_NE(handle, kInvalidAsyncHandle);
    EXPECT_EQ(GetAsyncFileSize(handle), 5000u);

    std::vector<char> buffer(4096);
    SResult result;
    SOverlapped overlapped;
    overlapped.offset = 2048;
    overlapped.context = &result;
    ASSERT_TRUE(ReadFileEx(handle, buffer.data(), 2048, &overlapped, &AsyncIoTest::OnDone));
    // With the read known to be finished, a missing callback below can only mean that delivery is
    // waiting for the right kind of sleep.
    WaitForAsyncReads();

    // Done on the helper, yet nothing runs until this thread sleeps alertably.
    EXPECT_EQ(SleepEx(0, false), 0u);
    // Completions belong to the issuing thread: another thread's alertable sleep finds none and
    // returns 0.
    std::thread other([] { EXPECT_EQ(SleepEx(0, true), 0u); });
    other.join();
    EXPECT_EQ(result.calls, 0);

    EXPECT_EQ(SleepEx(0, true), kWaitIoCompletion);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.thread, std::this_thread::get_id());
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.bytes, 2048u);
    EXPECT_EQ(std::string(buffer.data(), 2048), std::string(m_bytes.data() + 2048, 2048));
    CloseAsyncFile(handle);
}

TEST_F(AsyncIoTest, ReadsAtTheEndReportWhatArrived)
{
    const AsyncHandle handle = OpenAsyncFile(m_path);
    std::vector<char> buffer(4096);
    struct SCase
    {
        uint32_t offset;
        uint32_t expected;
    };
    // The file ends at 5000, so a 2048-byte read at 4096 gets 5000 - 4096 = 904 bytes, and one at
    // 6144 gets none. Neither counts as an error.
    for (const SCase c : {SCase{4096, 904}, SCase{6144, 0}})
    {
        SResult result;
        SOverlapped overlapped;
        overlapped.offset = c.offset;
        overlapped.context = &result;
        ASSERT_TRUE(ReadFileEx(handle, buffer.data(), 2048, &overlapped, &AsyncIoTest::OnDone));
        // One sleep may time out before the read is done, so the loop goes on until the callback
        // has run.
        while (result.calls == 0)
            SleepEx(100, true);
        EXPECT_EQ(result.bytes, c.expected) << c.offset;
        EXPECT_EQ(result.error, 0u);
    }
    CloseAsyncFile(handle);
}

TEST_F(AsyncIoTest, BadHandlesAndMissingFiles)
{
    EXPECT_EQ(OpenAsyncFile(m_path + ".missing"), kInvalidAsyncHandle);
    // A folder is refused just like a missing file.
    EXPECT_EQ(OpenAsyncFile("/tmp"), kInvalidAsyncHandle);
    EXPECT_EQ(GetAsyncFileSize(kInvalidAsyncHandle), kInvalidFileSize);
    char buffer[16];
    SOverlapped overlapped;
    EXPECT_FALSE(ReadFileEx(kInvalidAsyncHandle, buffer, sizeof buffer, &overlapped, &AsyncIoTest::OnDone));
    const AsyncHandle handle = OpenAsyncFile(m_path);
    EXPECT_FALSE(ReadFileEx(handle, nullptr, 16, &overlapped, &AsyncIoTest::OnDone));
    CloseAsyncFile(handle);
    // A closed handle is refused in the same way as one that was never valid.
    EXPECT_FALSE(ReadFileEx(handle, buffer, sizeof buffer, &overlapped, &AsyncIoTest::OnDone));
}

TEST_F(AsyncIoTest, ClosingDuringAReadLetsItFinish)
{
    // Held before the read is issued, so the read is certain to be pending when the handle is
    // closed.
    SetAsyncReadsHeld(true);
    const AsyncHandle handle = OpenAsyncFile(m_path);
    std::vector<char> buffer(100);
    SResult result;
    SOverlapped overlapped;
    overlapped.context = &result;
    ASSERT_TRUE(ReadFileEx(handle, buffer.data(), 100, &overlapped, &AsyncIoTest::OnDone));
    CloseAsyncFile(handle);
    SetAsyncReadsHeld(false);
    while (result.calls == 0)
        SleepEx(100, true);
    EXPECT_EQ(result.bytes, 100u);
    EXPECT_EQ(std::string(buffer.data(), 100), std::string(m_bytes.data(), 100));
}

// Cancels the same read at two stages: first while it is held in the queue, then after it has
// finished but before its completion was delivered. In both cases the callback must not run.
TEST_F(AsyncIoTest, CancelWithdrawsQueuedAndCompletedReads)
{
    const AsyncHandle handle = OpenAsyncFile(m_path);
    std::vector<char> buffer(100, 'x');
    SResult result;
    SOverlapped overlapped;
    overlapped.context = &result;

    SetAsyncReadsHeld(true);
    ASSERT_TRUE(ReadFileEx(handle, buffer.data(), 100, &overlapped, &AsyncIoTest::OnDone));
    EXPECT_TRUE(CancelAsyncRead(&overlapped));
    SetAsyncReadsHeld(false);
    WaitForAsyncReads();
    // The file's first byte is 3, so a surviving 'x' shows that the withdrawn read never wrote to
    // the buffer.
    EXPECT_EQ(buffer[0], 'x');

    ASSERT_TRUE(ReadFileEx(handle, buffer.data(), 100, &overlapped, &AsyncIoTest::OnDone));
    WaitForAsyncReads();
    EXPECT_TRUE(CancelAsyncRead(&overlapped));
    EXPECT_EQ(SleepEx(0, true), 0u);
    EXPECT_EQ(result.calls, 0);
    // The read is already withdrawn, so there is nothing left to cancel.
    EXPECT_FALSE(CancelAsyncRead(&overlapped));
    CloseAsyncFile(handle);
}
// A static owner made before the service's first use is destroyed after the
// service at exit: its cancel and close find nothing (the sanitizers saw a
// read of the destroyed service here).
TEST_F(AsyncIoTest, AnOwnerDestroyedAfterTheServiceAtExitFindsNothingLeft)
{
    // This style runs the test program anew for the child, so no earlier test has used the service
    // there and the static owner is constructed first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = m_path;
    EXPECT_EXIT(
        {
            static struct SLateOwner
            {
                AsyncHandle handle = kInvalidAsyncHandle;
                SOverlapped overlapped{};
                // Runs during exit. Status 3 means the cancel claimed to find a read, 1 that the
                // file did not open, and 0 that both calls passed quietly.
                ~SLateOwner()
                {
                    if (CancelAsyncRead(&overlapped))
                        std::_Exit(3);
                    CloseAsyncFile(handle);
                }
            } owner;
            owner.handle = OpenAsyncFile(path);
            std::exit(owner.handle != kInvalidAsyncHandle ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace NPlatform
