/*
 * Tests asynchronous reads from loose files and from archive entries. CAsyncFile supplies a
 * handle, a base offset and a size; CAsyncFileReader reads whole 2048-byte blocks into the
 * fixture's buffer and reports through the callbacks the fixture itself implements. A started read
 * completes only when the main thread waits alertably, which WaitUntilIdle does, so each test
 * calls it before looking at the counters or the buffer.
 */
#include "Base/AsyncFile.h"

#include "Base/Archive.h"
#include "FileTestSupport.h"
#include "TestSupport/FakeTime.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace NLibrary;

namespace
{
// Neighbouring bytes differ by 16 or 17 (modulo 256), so data shifted by one byte cannot pass a
// comparison. The seed gives each test its own contents.
std::string AsyncPattern(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
}
} // namespace

class AsyncFileFixture : public ::testing::Test, public IAsyncFileReaderCallbacks
{
protected:
    // The buffer is aligned to the block size, as the block-wise reads need; aligned_alloc also
    // wants a size that is a multiple of the alignment, which 64 KiB is.
    AsyncFileFixture() : m_buffer(static_cast<char*>(std::aligned_alloc(kAsyncBlockSize, kBufferSize)))
    {
        m_reader.SetReadBuffer(m_buffer, kBufferSize);
    }
    ~AsyncFileFixture() override
    {
        // Held reads are released first, or the wait could not see them finish. Only once the
        // reader is idle may the archive and the buffer go, since a pending read still uses both
        // the handle and the memory.
        NPlatform::SetAsyncReadsHeld(false);
        m_reader.WaitUntilIdle();
        CArchive::SetInstance(nullptr);
        m_archive.reset();
        std::free(m_buffer);
    }

    void OnReadFinished(IAsyncFileReader*, uint32_t bytes) override
    {
        ++m_finished;
        m_bytes = bytes;
        // Kept so that a test can check which thread ran the callback.
        m_thread = std::this_thread::get_id();
    }
    void OnReadFailed(IAsyncFileReader*, uint32_t code) override
    {
        ++m_failed;
        m_code = code;
    }

    void BuildArchive(std::vector<STestEntry> entries)
    {
        WriteTestArchive(m_root, "archives/data", std::move(entries));
        m_archive = std::make_unique<CArchive>(m_root / "archives", m_root / "updates",
                                               m_root / "downloaded_content");
        // Must be installed before a CAsyncFile is created by entry name, because the name is
        // looked up in the current instance.
        CArchive::SetInstance(m_archive.get());
    }

    // The buffer starts at a block boundary; the lead is the distance from there to the requested
    // offset, so the wanted bytes begin after it.
    std::string Delivered(uint32_t size) const { return std::string(m_buffer + m_reader.GetLead(), size); }

    static constexpr uint32_t kBufferSize = 64 * 1024;
    CTempFolder m_root;
    std::unique_ptr<CArchive> m_archive;
    char* m_buffer;
    CAsyncFileReader m_reader;
    int m_finished = 0;
    int m_failed = 0;
    uint32_t m_bytes = 0;
    uint32_t m_code = 0;
    std::thread::id m_thread;
};

TEST_F(AsyncFileFixture, ReadsStartOnBlocksAndReportBytesFromTheRequestedOffset)
{
    const std::string data = AsyncPattern(16384, 1);
    m_root.Write("disk.bin", data);
    auto file = std::make_shared<CAsyncFile>(m_root / "disk.bin");
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(file->GetBaseOffset(), 0u);
    EXPECT_EQ(file->GetFileSize(), 16384u);

    struct SCase
    {
        uint32_t offset, size, lead, reported;
    };
    // The start is rounded down and the end up to a block, and the reported count runs from the
    // requested offset. For offset 100 and size 4000 that is 3 x 2048 - 100 = 6044; for 15000 the
    // block starts at 14336, giving lead 664, and the file ends 1384 bytes after the offset.
    const SCase cases[] = {
        {0, 100, 0, 2048},        // aligned: one block
        {2048, 2048, 0, 2048},    // exactly a block
        {2047, 2, 2047, 2049},    // straddles a boundary: two blocks
        {100, 4000, 100, 6044},   // 4100 bytes from the boundary need three blocks
        {15000, 5000, 664, 1384}, // runs past the end: only what is there
    };
    for (const SCase& c : cases)
    {
        m_finished = 0;
        ASSERT_TRUE(m_reader.Read(file, c.offset, c.size, nullptr, this)) << c.offset;
        m_reader.WaitUntilIdle();
        ASSERT_EQ(m_finished, 1) << c.offset;
        EXPECT_EQ(m_reader.GetLead(), c.lead) << c.offset;
        EXPECT_EQ(m_bytes, c.reported) << c.offset;
        // The report may exceed the request, by the rest of the last block, or fall short at the
        // end of the file, so only the smaller count is compared.
        const uint32_t got = std::min(c.size, m_bytes);
        EXPECT_EQ(Delivered(got), data.substr(c.offset, got)) << c.offset;
    }
}

TEST_F(AsyncFileFixture, ArchiveEntriesShareTheArchiveHandle)
{
    const std::string entry = "0123456789";
    BuildArchive(
        {{"pad.bin", std::string(4090, 'p')}, {"Ten.bin", entry}, {"tail.bin", std::string(8000, 't')}});
    CDiagnostics diagnostics;
    // Lives outside the scope, so it can be compared after the first entry's file object has been
    // destroyed.
    NPlatform::AsyncHandle archiveHandle;
    {
        auto file = std::make_shared<CAsyncFile>("Some\\Folder\\ten.BIN");
        ASSERT_TRUE(file->IsOpen());
        // The entry borrows the archive's handle, so destroying the file object must not close it.
        EXPECT_FALSE(file->OwnsHandle());
        archiveHandle = file->GetHandle();
        EXPECT_EQ(file->GetBaseOffset(), 4090u);
        EXPECT_EQ(file->GetFileSize(), 10u);

        // 10 bytes at archive position 4090: 4096 bytes from 2048, lead 2042.
        ASSERT_TRUE(m_reader.Read(file, 0, 10, nullptr, this));
        m_reader.WaitUntilIdle();
        EXPECT_EQ(m_reader.GetLead(), 2042u);
        // The count includes bytes of the following entry: 2054 are reported for an entry of 10. A
        // caller has to limit itself to the entry's size.
        EXPECT_EQ(m_bytes, 4096u - 2042u);
        EXPECT_EQ(Delivered(10), entry);
    }
    // The entry is gone; the archive's handle still serves the next one.
    auto tail = std::make_shared<CAsyncFile>("tail.bin");
    EXPECT_EQ(tail->GetHandle(), archiveHandle);
    // The entry starts at 4100, so this is archive position 12090 with its block at 10240. The
    // archive ends at 12100, leaving exactly the 10 bytes asked for.
    ASSERT_TRUE(m_reader.Read(tail, 7990, 10, nullptr, this));
    m_reader.WaitUntilIdle();
    EXPECT_EQ(m_finished, 2);
    EXPECT_EQ(Delivered(10), std::string(10, 't'));
    EXPECT_TRUE(diagnostics.Lines().empty());

    // A data file outside the archives is still read, but reported.
    m_root.Write("loose.bin", "loose");
    EXPECT_TRUE(CAsyncFile(m_root / "loose.bin").IsOpen());
    ASSERT_EQ(diagnostics.Lines().size(), 1u);
    EXPECT_EQ(diagnostics.Lines()[0],
              "!!! WTF !!! ASYNC !!! file on disk but not in arc: " + (m_root / "loose.bin") + "\n");
}

TEST_F(AsyncFileFixture, FailuresReportTheirCodes)
{
    m_root.Write("small.bin", AsyncPattern(3000, 2));
    auto small = std::make_shared<CAsyncFile>(m_root / "small.bin");
    auto missing = std::make_shared<CAsyncFile>(m_root / "missing.bin");
    EXPECT_FALSE(missing->IsOpen());
    // The size of a file that failed to open is all ones, so IsOpen has to be checked before the
    // size is used.
    EXPECT_EQ(missing->GetFileSize(), 0xffffffffu);

    // Refused at once: Read returns false and the failure callback has already run with its code.
    EXPECT_FALSE(m_reader.Read(missing, 0, 10, nullptr, this));
    EXPECT_EQ(m_code, uint32_t(ASYNC_INVALID_FILE));

    // Past the end nothing arrives; at the very end the block arrives, but
    // none of it from the requested offset on.
    for (const uint32_t offset : {4096u, 3000u})
    {
        m_failed = 0;
        // Here Read succeeds in starting, and the failure comes only with the completion. At
        // offset 3000 the block from 2048 delivers 952 bytes, all of them lead.
        ASSERT_TRUE(m_reader.Read(small, offset, 10, nullptr, this));
        m_reader.WaitUntilIdle();
        EXPECT_EQ(m_failed, 1) << offset;
        EXPECT_EQ(m_code, uint32_t(ASYNC_INCOMPLETE_FILE)) << offset;
    }

    // Never given a read buffer, so its read is refused and a message is reported as well.
    CAsyncFileReader unbuffered;
    CDiagnostics diagnostics;
    m_failed = 0;
    EXPECT_FALSE(unbuffered.Read(small, 0, 10, nullptr, this));
    EXPECT_EQ(m_code, uint32_t(ASYNC_UNDEFINED));
    EXPECT_EQ(diagnostics.Lines(), std::vector<std::string>{"Obsolete function!\n"});

    // Longer than the read buffer can take.
    EXPECT_FALSE(m_reader.Read(small, 1, kBufferSize, nullptr, this)); // a block more than the buffer holds
    EXPECT_EQ(m_code, uint32_t(ASYNC_UNDEFINED));
    // A refused read leaves no request behind, so the reader can be used again.
    EXPECT_FALSE(m_reader.IsBusy());
}

TEST_F(AsyncFileFixture, CompletionsRunOnlyInTheMainThreadsAlertableWaits)
{
    m_root.Write("a.bin", AsyncPattern(5000, 3));
    auto file = std::make_shared<CAsyncFile>(m_root / "a.bin");
    EXPECT_TRUE(m_reader.HasNoRequest());
    ASSERT_TRUE(m_reader.Read(file, 10, 100, nullptr, this));

    // Busy: the second read fails at once, the first goes on.
    EXPECT_FALSE(m_reader.Read(file, 0, 10, nullptr, this));
    EXPECT_EQ(m_code, uint32_t(ASYNC_ALREADY_IN_USE));

    // The data may have arrived by now, but neither this wait, an alertable sleep on another
    // thread nor a plain sleep on this one runs the callback. Until it runs, the reader counts as
    // busy with progress 0.
    NPlatform::WaitForAsyncReads();
    std::thread([] { NPlatform::SleepEx(0, true); }).join();
    NPlatform::SleepEx(0, false);
    EXPECT_EQ(m_finished, 0);
    EXPECT_TRUE(m_reader.IsBusy());
    EXPECT_EQ(m_reader.GetRequestProgress(), 0u);

    m_reader.WaitUntilIdle();
    EXPECT_EQ(m_finished, 1);
    EXPECT_EQ(m_thread, std::this_thread::get_id());
    EXPECT_EQ(m_reader.GetRequestProgress(), 100u);
    // Unlike IsBusy, this stays false after completion: it tells whether a request was ever made,
    // not whether one is running.
    EXPECT_FALSE(m_reader.HasNoRequest());
}

TEST_F(AsyncFileFixture, WaitUntilIdleGivesUpOnAReadThatNeverEnds)
{
    m_root.Write("b.bin", "bytes");
    auto file = std::make_shared<CAsyncFile>(m_root / "b.bin");
    // Holds the platform's reads back, so the request below cannot complete until they are
    // released.
    NPlatform::SetAsyncReadsHeld(true);
    ASSERT_TRUE(m_reader.Read(file, 0, 5, nullptr, this));
    {
        // Two seconds pass in a few reads of the timer.
        NTest::CFakeTime time;
        // Each look at the timer moves it on by 500 ms, so the wait reaches its limit without real
        // time passing.
        time.SetMsStep(500);
        m_reader.WaitUntilIdle();
        EXPECT_GE(time.NowMs(), CAsyncFileReader::kIdleWaitMs);
    }
    // Giving up does not cancel: the request stays pending and is completed after the release
    // further down.
    EXPECT_TRUE(m_reader.IsBusy());
    EXPECT_EQ(m_finished, 0);
    // Destroying a busy reader withdraws its read: nothing lands afterwards.
    {
        CAsyncFileReader other;
        // A separate part of the buffer, still on a block boundary, so the two pending reads do
        // not share memory.
        other.SetReadBuffer(m_buffer + 8192, 8192);
        ASSERT_TRUE(other.Read(file, 0, 5, nullptr, this));
    }
    NPlatform::SetAsyncReadsHeld(false);
    m_reader.WaitUntilIdle();
    EXPECT_EQ(m_finished, 1);
    // A last chance for the withdrawn read to call back. The counter staying at 1 shows that only
    // the first reader's completion was delivered.
    NPlatform::WaitForAsyncReads();
    NPlatform::SleepEx(0, true);
    EXPECT_EQ(m_finished, 1);
}
