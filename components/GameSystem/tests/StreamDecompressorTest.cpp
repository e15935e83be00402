/*
 * Tests a worker thread that inflates compressed data one job at a time. The caller opens a
 * stream, submits a job with its input and output ranges, waits until the worker is no longer busy
 * and fetches the result, whose pointers and remaining counts say where the next job goes on. The
 * stream outlives single jobs, so long data can be split over many, and it has to be ended
 * afterwards. Result codes are those of zlib: 0 for progress, 1 for the end of the stream,
 * negative for errors.
 */
#include "GameSystem/Resources/StreamDecompressor.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

class StreamDecompressorTest : public ::testing::Test
{
protected:
    // The job holds plain pointers, so both buffers have to stay alive until the worker is done;
    // waiting here before returning ensures that, even for a block on the caller's stack.
    SDecompressJob RunJob(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize)
    {
        SDecompressJob job;
        job.nextInput = input;
        job.inputLeft = inputSize;
        job.nextOutput = output;
        job.outputLeft = outputSize;
        EXPECT_TRUE(m_worker.Submit(job));
        return Wait();
    }
    SDecompressJob Wait()
    {
        // The result is fetched only after the busy state ends; yielding gives the worker a chance
        // to run meanwhile.
        while (m_worker.IsBusy())
            std::this_thread::yield();
        SDecompressJob result;
        m_worker.GetResult(result);
        return result;
    }
    static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

    // Declared before the worker, so it exists before the worker is built and is destroyed after
    // it.
    CStreamDiagnostics m_diagnostics;
    CStreamDecompressor m_worker;
};

TEST_F(StreamDecompressorTest, CompleteStreamInOneJob)
{
    const std::string original = StreamTestBytes(10000, 1);
    const std::string packed = Deflate(original);
    // Twice the size needed, so the job ends because the stream does and not because the output is
    // full; 10000 bytes stay unused.
    std::string out(20000, '\0');
    ASSERT_TRUE(m_worker.BeginStream());
    const SDecompressJob result = RunJob(Bytes(packed), uint32_t(packed.size()),
                                         reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size()));
    EXPECT_EQ(result.result, 1); // Z_STREAM_END
    EXPECT_EQ(result.inputLeft, 0u);
    EXPECT_EQ(result.outputLeft, 10000u);
    EXPECT_EQ(out.substr(0, 10000), original);
    EXPECT_TRUE(m_diagnostics.Lines().empty());
    EXPECT_TRUE(m_worker.EndStream());
}

TEST_F(StreamDecompressorTest, OneStreamOverSeveralJobs)
{
    const std::string original = StreamTestBytes(50000, 2);
    const std::string packed = Deflate(original);
    ASSERT_TRUE(m_worker.BeginStream());

    // The input arrives in three pieces and the output goes to 8 KiB blocks:
    // a job ends when its input is used up or its block is full.
    std::string inflated;
    // The last piece takes what the division leaves over: 100 bytes would split into 33, 33 and
    // 34.
    const size_t pieces[] = {packed.size() / 3, packed.size() / 3, packed.size() - 2 * (packed.size() / 3)};
    size_t consumed = 0;
    int fullBlocks = 0;
    SDecompressJob result;
    for (const size_t piece : pieces)
    {
        const uint8_t* input = Bytes(packed) + consumed;
        uint32_t inputLeft = uint32_t(piece);
        consumed += piece;
        do
        {
            uint8_t block[8192];
            result = RunJob(input, inputLeft, block, sizeof block);
            // Only the filled part counts: with 192 bytes left over, 8000 are appended.
            inflated.append(reinterpret_cast<char*>(block), sizeof block - result.outputLeft);
            if (result.outputLeft == 0)
                ++fullBlocks;
            // A job that stopped at a full block leaves input unread, so the next one starts
            // exactly there with an empty block. Starting over at the piece would feed the same
            // bytes twice.
            input = result.nextInput;
            inputLeft = result.inputLeft;
        } while (inputLeft > 0 && result.result == 0);
    }
    EXPECT_EQ(result.result, 1);
    // 50000 bytes fill at most six blocks of 8192. A piece that runs out leaves its block partly
    // filled, so the test asks for only five.
    EXPECT_GE(fullBlocks, 5);
    EXPECT_EQ(inflated, original);
    EXPECT_TRUE(m_worker.EndStream());
}

TEST_F(StreamDecompressorTest, DamagedInputIsReportedAndEndsTheJob)
{
    std::string packed = Deflate(StreamTestBytes(4000, 3));
    packed[packed.size() / 2] ^= 0x55;
    packed[packed.size() / 2 + 1] ^= 0x3c;
    // In zlib format this is the first byte after the two-byte header. Its low bits now name block
    // type 3, which deflate reserves, so inflating fails right at the start, whatever the changes
    // in the middle do.
    packed[2] = char(0xff);
    std::string out(8000, '\0');
    ASSERT_TRUE(m_worker.BeginStream());
    const SDecompressJob result = RunJob(Bytes(packed), uint32_t(packed.size()),
                                         reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size()));
    EXPECT_EQ(result.result, -3); // Z_DATA_ERROR
    EXPECT_FALSE(m_worker.IsBusy());
    ASSERT_FALSE(m_diagnostics.Lines().empty());
    EXPECT_EQ(m_diagnostics.Lines()[0], "inflate Z_DATA_ERROR  \n");
    // A data error ends the job but not the stream, which the caller still has to end.
    EXPECT_TRUE(m_worker.EndStream());
}

TEST_F(StreamDecompressorTest, StreamsAndTheSlotRefuseMisuse)
{
    EXPECT_FALSE(m_worker.EndStream());
    ASSERT_TRUE(m_worker.BeginStream());
    // The refused second call leaves the first stream open, as HasStream shows.
    EXPECT_FALSE(m_worker.BeginStream());
    EXPECT_TRUE(m_worker.HasStream());
    EXPECT_TRUE(m_worker.EndStream());
    EXPECT_FALSE(m_worker.HasStream());

    // A job without a stream fails instead of touching one.
    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[4];
    // The code is -2 for the missing stream and not -3 for bad data: the four bytes are never
    // judged as input.
    EXPECT_EQ(RunJob(in, 4, out, 4).result, -2); // Z_STREAM_ERROR
    EXPECT_TRUE(m_diagnostics.Contains("inflate Z_STREAM_ERROR \n"));
}

TEST(StreamDecompressorSlot, SecondJobIsRefusedWhileTheFirstWaits)
{
    CStreamDiagnostics diagnostics;
    // With the thread not yet running, the first job is certain to be still waiting when the
    // second arrives, so the refusal does not depend on timing.
    CStreamDecompressor worker(false); // jobs wait until the worker starts
    const std::string original = StreamTestBytes(3000, 4);
    const std::string packed = Deflate(original);
    std::string out(3000, '\0');
    ASSERT_TRUE(worker.BeginStream());
    SDecompressJob job;
    job.nextInput = reinterpret_cast<const uint8_t*>(packed.data());
    job.inputLeft = uint32_t(packed.size());
    job.nextOutput = reinterpret_cast<uint8_t*>(out.data());
    job.outputLeft = uint32_t(out.size());
    ASSERT_TRUE(worker.Submit(job));
    EXPECT_TRUE(worker.IsBusy());
    EXPECT_FALSE(worker.Submit(job));
    EXPECT_EQ(diagnostics.Lines(), std::vector<std::string>{"Extreaming Already Working!\n"});
    // The stream belongs to the posted job until it has run.
    EXPECT_FALSE(worker.EndStream());
    EXPECT_TRUE(worker.HasStream());

    // The thread picks up the job that was posted before it started.
    ASSERT_TRUE(worker.StartThread());
    while (worker.IsBusy())
        std::this_thread::yield();
    SDecompressJob result;
    worker.GetResult(result);
    // The output has exactly the original size, so a complete result leaves no room. It also shows
    // that the refused job did not disturb the first one.
    EXPECT_EQ(result.outputLeft, 0u);
    EXPECT_EQ(out, original);
    EXPECT_TRUE(worker.EndStream());
}
