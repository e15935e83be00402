/*
 * Runs scripted and direct calls against a stream over a caller's memory block and checks status,
 * byte count, position and end flag after them. Typed readers built on that stream are then
 * checked for byte order, short data and corrupt lengths. They consult the global g_readBigEndian,
 * so tests that set it use a fixture that clears it again. Byte counts returned by the readers are
 * what arrived, which lets a caller tell a whole value from a partial one.
 */
#include "Base/Stream.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace NLibrary;

namespace
{
// One call on the stream and the state expected right after it. Reads and writes use an element
// size of 1, so amount is a byte count there; for the moves it is an offset.
struct SRamStep
{
    // A name other than the first four runs as SeekFromEnd.
    const char* op; // "read", "write", "seek", "skip", "end"
    int64_t amount;
    // Moves report neither bytes nor status, so their rows hold 0 in both.
    size_t expectedBytes;
    int expectedStatus;
    int64_t expectedPosition;
    bool expectedEof;
};

struct SRamCase
{
    const char* name;
    std::vector<SRamStep> steps;
};

// Byte-swapped record of the 40-byte kind.
struct SSwapRecord
{
    uint32_t words[10];
};
// Leaves a marker instead of swapping, so a test can tell which records reached this routine. It
// shares a namespace with SSwapRecord, where argument-dependent lookup finds it.
void SwapBytes(SSwapRecord& record) { record.words[0] = 0xabcd; }
} // namespace

class StreamFlags : public ::testing::Test
{
protected:
    // The flag is global and would otherwise leak into later tests that expect little-endian
    // reads.
    void TearDown() override { g_readBigEndian = false; }
};

TEST(RamStream, StatusTable)
{
    // The block holds 10 bytes. A read that reaches the end gives READ_END even when it got all it
    // asked for, while a write cut short still gives 0. Seeking to 50 is kept as the position, not
    // clamped. After a skip to 15 the end flag follows that mark: position 12 is not the end, yet
    // a read there gets 0 bytes.
    const std::vector<SRamCase> cases = {
        {"whole block at once", {{"read", 10, 10, READ_END, 10, true}}},
        {"reads up to the end",
         {{"read", 4, 4, READ_OK, 4, false},
          {"read", 4, 4, READ_OK, 8, false},
          {"read", 4, 2, READ_END, 10, true}}},
        {"read at the end", {{"seek", 10, 0, 0, 10, true}, {"read", 1, 0, READ_END, 10, true}}},
        {"write is cut at the end", {{"seek", 6, 0, 0, 6, false}, {"write", 8, 4, 0, 10, true}}},
        {"seek past the end reads nothing",
         {{"seek", 50, 0, 0, 50, true}, {"read", 4, 0, READ_END, 50, true}}},
        {"write past the end moves nothing", {{"seek", 50, 0, 0, 50, true}, {"write", 4, 0, 0, 50, true}}},
        {"negative seek is refused", {{"seek", 3, 0, 0, 3, false}, {"seek", -5, 0, 0, 3, false}}},
        {"skip before the start is refused", {{"skip", 4, 0, 0, 4, false}, {"skip", -20, 0, 0, 4, false}}},
        {"skip past the end raises the mark",
         {{"skip", 15, 0, 0, 15, true}, {"seek", 12, 0, 0, 12, false}, {"read", 4, 0, READ_END, 12, false}}},
        {"from the end counts back", {{"end", 4, 0, 0, 6, false}, {"read", 8, 4, READ_END, 10, true}}},
        {"from the end beyond the start is refused", {{"end", 11, 0, 0, 0, false}}},
    };
    for (const SRamCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, 10> block{};
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i + 1);
        // A new stream for each case, so position and end mark carry over between steps but not
        // between cases.
        CRamStream stream(block.data(), block.size());
        std::array<uint8_t, 64> scratch{};
        for (const SRamStep& step : c.steps)
        {
            SCOPED_TRACE(step.op);
            // Reset for each step, otherwise a seek after a read would be compared with the read's
            // results.
            size_t bytes = 0;
            int status = 0;
            const std::string op = step.op;
            if (op == "read")
                status = stream.Read(scratch.data(), 1, static_cast<size_t>(step.amount), &bytes);
            else if (op == "write")
                status = stream.Write(scratch.data(), 1, static_cast<size_t>(step.amount), &bytes);
            else if (op == "seek")
                stream.Seek(step.amount);
            else if (op == "skip")
                stream.Skip(step.amount);
            else
                stream.SeekFromEnd(step.amount);
            EXPECT_EQ(bytes, step.expectedBytes);
            EXPECT_EQ(status, step.expectedStatus);
            EXPECT_EQ(stream.Tell(), step.expectedPosition);
            EXPECT_EQ(stream.IsEof(), step.expectedEof);
        }
    }
}

TEST(RamStream, WritesOnlyInsideTheBlockAndReadsBackWhatWasWritten)
{
    std::array<uint8_t, 12> block{};
    block.fill(0xee);
    // The stream covers the middle ten bytes; block[0] and block[11] stay outside as guards.
    CRamStream stream(block.data() + 1, 10);
    const char text[] = "0123456789ABCDEF";
    size_t bytes = 0;
    stream.Seek(6);
    // Eight bytes are asked for at position 6 of 10, so four fit. The count comes back in bytes,
    // 4, not as two elements.
    EXPECT_EQ(stream.Write(text, 2, 4, &bytes), 0);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(block[0], 0xee);
    EXPECT_EQ(block[11], 0xee);
    // Stream position 6 is block index 7, because the stream starts one byte in.
    EXPECT_EQ(std::memcmp(block.data() + 7, "0123", 4), 0);
}

TEST(RamStream, ClosedAndReadOnlyStreamsRefuse)
{
    // The cast picks the non-const pointer overload. A null block leaves the stream closed
    // whatever size is given.
    CRamStream closed(static_cast<void*>(nullptr), 10);
    uint8_t byte = 0;
    // Starts nonzero so that the 0 below proves the failed read wrote the count.
    size_t bytes = 7;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.Read(&byte, 1, 1, &bytes), READ_ERROR);
    EXPECT_EQ(bytes, 0u);

    const uint8_t constant[4] = {1, 2, 3, 4};
    // Passing a const pointer is what makes the stream refuse writes, here with status 1.
    CRamStream readOnly(static_cast<const void*>(constant), sizeof constant, "constant");
    EXPECT_EQ(readOnly.Write(&byte, 1, 1, &bytes), 1);
    EXPECT_EQ(readOnly.GetName(), "constant");

    // A count whose byte size overflows is an error, not a wrapped small read.
    uint8_t block[8] = {};
    CRamStream stream(block, sizeof block);
    EXPECT_EQ(stream.Read(block, SIZE_MAX / 2, 4, &bytes), READ_ERROR);
    EXPECT_EQ(stream.Tell(), 0);
}

TEST_F(StreamFlags, Int32FollowsTheReadSideFlag)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    int32_t value = 0;
    CRamStream little(bytes, sizeof bytes);
    EXPECT_EQ(ReadInt32(little, value), 4u);
    EXPECT_EQ(value, 0x04030201);

    g_readBigEndian = true;
    CRamStream big(bytes, sizeof bytes);
    EXPECT_EQ(ReadInt32(big, value), 4u);
    EXPECT_EQ(value, 0x01020304);

    // A value that did not arrive whole is left alone.
    CRamStream shortStream(bytes, 3);
    value = 77;
    EXPECT_EQ(ReadInt32(shortStream, value), 3u);
    EXPECT_EQ(value, 77);
}

TEST_F(StreamFlags, ArraysSwapEachElement)
{
    // Two big-endian shorts, then 1.0f in little-endian order, hence the flag change halfway.
    const uint8_t bytes[] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x80, 0x3f};
    g_readBigEndian = true;
    uint16_t shorts[2] = {};
    CRamStream a(bytes, 4);
    EXPECT_EQ(ReadUInt16Array(a, shorts, 2), 4u);
    EXPECT_EQ(shorts[0], 1);
    EXPECT_EQ(shorts[1], 2);

    g_readBigEndian = false;
    float value = 0;
    CRamStream b(bytes + 4, 4);
    EXPECT_EQ(ReadFloat(b, value), 4u);
    EXPECT_EQ(value, 1.0f);

    g_readBigEndian = true;
    struct SVec
    {
        float x, y, z;
    };
    // Big-endian 0x3f800000, 0x40000000 and 0xc0400000, which are 1, 2 and -3.
    const uint8_t vector[] = {0x3f, 0x80, 0, 0, 0x40, 0, 0, 0, 0xc0, 0x40, 0, 0};
    SVec v{};
    CRamStream c(vector, sizeof vector);
    EXPECT_EQ(ReadVector3(c, v), 12u);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, -3.0f);
}

TEST_F(StreamFlags, RecordsSwapByTheirOwnRoutine)
{
    // All zero, so a nonzero word in a record can come only from SwapBytes.
    std::vector<uint8_t> bytes(80, 0);
    SSwapRecord records[2] = {};
    CRamStream plain(bytes.data(), bytes.size());
    EXPECT_EQ(ReadRecord40Array(plain, records, 2), 80u);
    EXPECT_EQ(records[1].words[0], 0u);

    g_readBigEndian = true;
    CRamStream swapped(bytes.data(), 60); // one whole record and a half
    // Record 0 arrives whole and is swapped. Record 1 gets 20 of its 40 bytes and is left
    // unswapped, though those bytes still count in the 60.
    EXPECT_EQ(ReadRecord40Array(swapped, records, 2), 60u);
    EXPECT_EQ(records[0].words[0], 0xabcdu);
    EXPECT_EQ(records[1].words[0], 0u);
}

TEST(ReadString, LengthLimits)
{
    CDiagnostics diagnostics;
    std::string stored = Le32(1024) + std::string(1024, 'x');
    std::string text = "old";
    CRamStream ok(stored.data(), stored.size());
    // The result excludes the four-byte length prefix; 1024 is the longest length accepted.
    EXPECT_EQ(ReadString(ok, text), 1024u);
    EXPECT_EQ(text, std::string(1024, 'x'));

    for (const uint32_t length : {1025u, 0xffffffffu})
    {
        stored = Le32(length) + "abcd";
        text = "old";
        CRamStream corrupt(stored.data(), stored.size());
        // A refused length returns 1, keeps the old text and consumes just the prefix, so the
        // position is 4.
        EXPECT_EQ(ReadString(corrupt, text), 1u);
        EXPECT_EQ(text, "old");
        EXPECT_EQ(corrupt.Tell(), 4);
    }
    EXPECT_TRUE(diagnostics.Saw("file contains possible corrupt string with strlen(1025)"));

    stored = Le32(0);
    CRamStream empty(stored.data(), stored.size());
    // Zero length is treated like a refused one: result 1 and text untouched, still "old" from the
    // loop above.
    EXPECT_EQ(ReadString(empty, text), 1u);
    EXPECT_EQ(text, "old");

    // A length longer than the data: only what is there.
    stored = Le32(10) + "abc";
    CRamStream truncated(stored.data(), stored.size());
    EXPECT_EQ(ReadString(truncated, text), 3u);
    EXPECT_EQ(text, "abc");
}

TEST(NextByte, StopsAtTheEnd)
{
    const uint8_t bytes[] = {'a', 0xff, 'c'};
    SByteCursor cursor{bytes, bytes, sizeof bytes};
    // The cursor steps before it reads, so 'a', the byte it starts on, is not returned. 0xff comes
    // back as 255, distinct from the -1 that marks the end.
    EXPECT_EQ(NextByte(cursor), 0xff);
    EXPECT_EQ(NextByte(cursor), 'c');
    EXPECT_EQ(NextByte(cursor), -1);
    EXPECT_EQ(cursor.current, bytes + 3);
    EXPECT_EQ(NextByte(cursor), -1);
    EXPECT_EQ(cursor.current, bytes + 3);
}
