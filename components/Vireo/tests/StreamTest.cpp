/*
 * Reads small known byte sequences through the file, buffered and memory streams and checks
 * values, returned counts and positions. The calls in a test share one stream, so an expected
 * value depends on where the calls before it left the position. A short read returns the number of
 * bytes that were left, and a refused seek returns -1.
 */
#include "VireoTestSupport.h"

#include "Framework/VRBufferedInputStream.h"
#include "TestSupport/TempFolder.h"

#include <string>

using namespace Vireo;

class StreamTest : public VireoTest::CPoolChecked
{
protected:
    NTest::CTempFolder m_Folder;
};

TEST_F(StreamTest, ValuesFollowTheDataByteOrder)
{
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    const std::string path =
        m_Folder.Write("values.bin", std::string("\x00\x00\x00\x01\x01\x02\x03\x04\x05\x06", 10));
    CInputFileStream stream(path.c_str());
    ASSERT_NE(stream.GetHandle(), nullptr);
    uint32_t value = 0;
    // With 1 the first byte is the highest, so 00 00 00 01 reads as 1. With 0, further down, the
    // same bytes read as 0x01000000, which is 16777216.
    stream.SetByteOrder(1);
    EXPECT_EQ(stream.ReadValue(&value, 4), 4);
    EXPECT_EQ(value, 1u);
    uint16_t shorts[3] = {};
    EXPECT_EQ(stream.ReadValues(shorts, 2, 3), 6);
    EXPECT_EQ(shorts[0], 0x0102) << "each element reversed by itself";
    EXPECT_EQ(shorts[2], 0x0506);

    stream.SetByteOrder(0);
    ASSERT_EQ(stream.Seek(IStream::SEEK_ORIGIN_START, 0), 0);
    EXPECT_EQ(stream.ReadValue(&value, 4), 4);
    EXPECT_EQ(value, 16777216u);
    EXPECT_EQ(stream.ReadValue(&value, 4), 4);
    EXPECT_EQ(stream.ReadValue(&value, 4), 2) << "a short read returns what arrived";
    EXPECT_EQ(stream.Write("x", 1), 0);
}

TEST_F(StreamTest, OpenModeTextAndSeparators)
{
    // Bits 1, 2, 4 and 8 add r, w, a and b in that order, so 9 gives rb and 15 gives all four
    // letters.
    const struct
    {
        uint32_t flags;
        const char* mode;
    } cases[] = {{1, "r"}, {9, "rb"}, {2 | 8, "wb"}, {4, "a"}, {15, "rwab"}, {0, ""}};
    for (const auto& c : cases)
    {
        char mode[10];
        CFileStream::ModeText(c.flags, mode);
        EXPECT_STREQ(mode, c.mode) << c.flags;
    }
    m_Folder.Write("sub/file.bin", "abc");
    CInputFileStream stream((m_Folder.Path() + "\\sub\\file.bin").c_str());
    EXPECT_NE(stream.GetHandle(), nullptr) << "backslashes are separators";
}

TEST_F(StreamTest, BufferedReadsRefillAndSeekDiscards)
{
    std::string bytes;
    // The pattern repeats after 251 bytes and not after 64, so a buffer delivered twice or skipped
    // would show.
    for (int i = 0; i < 1000; ++i)
        bytes += char(i % 251);
    const std::string path = m_Folder.Write("big.bin", bytes);
    CBufferedInputStream stream(path.c_str(), 64);
    ASSERT_TRUE(stream.IsOpen());
    std::string read(300, '\0');
    EXPECT_EQ(stream.Read(read.data(), 300), 300) << "larger than the buffer, across refills";
    EXPECT_EQ(read, bytes.substr(0, 300));
    // Tell counts what Read delivered, not the bytes already taken into the buffer.
    EXPECT_EQ(stream.Tell(), 300);

    ASSERT_EQ(stream.Seek(IStream::SEEK_ORIGIN_START, 10), 0);
    char one = 0;
    EXPECT_EQ(stream.Read(&one, 1), 1);
    EXPECT_EQ(one, bytes[10]) << "a seek drops what was buffered";
    // Origin 0 is relative: one byte was read at 10, so the position is 11, and 11 + 5 = 16.
    ASSERT_EQ(stream.Seek(0, 5), 0);
    EXPECT_EQ(stream.Read(&one, 1), 1);
    EXPECT_EQ(one, bytes[16]) << "relative to the next byte Read delivers";

    ASSERT_EQ(stream.Seek(IStream::SEEK_ORIGIN_END, -2), 0);
    std::string tail(10, '\0');
    EXPECT_EQ(stream.Read(tail.data(), 10), 2);
    EXPECT_EQ(stream.Read(tail.data(), 0), 0);

    CBufferedInputStream capped(path.c_str(), 1 << 20);
    EXPECT_EQ(capped.GetBufferSize(), 524288);
    CBufferedInputStream missing((m_Folder.Path() + "/none.bin").c_str(), 16);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(&one, 1), 0);
}

TEST(MemoryInputStream, ReadsValuesInOrderAndRefusesSeeksOutsideItsBytes)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    CMemoryInputStream stream(bytes, sizeof(bytes));
    stream.SetByteOrder(1);
    uint32_t value = 0;
    EXPECT_EQ(stream.ReadValue(&value, 4), 4);
    EXPECT_EQ(value, 0x12345678u);
    uint8_t rest[4] = {};
    EXPECT_EQ(stream.Read(rest, 4), 1) << "only the bytes that are there";
    EXPECT_EQ(stream.Read(rest, 1), 0);

    EXPECT_EQ(stream.Seek(IStream::SEEK_ORIGIN_END, 1), -1);
    EXPECT_EQ(stream.Seek(IStream::SEEK_ORIGIN_START, -1), -1);
    EXPECT_EQ(stream.Tell(), 5) << "a refused seek leaves the position";
    ASSERT_EQ(stream.Seek(IStream::SEEK_ORIGIN_END, -2), 0);
    // The end is 5, so -2 leads to 3 and the relative -1 to 2.
    ASSERT_EQ(stream.Seek(0, -1), 0);
    EXPECT_EQ(stream.Tell(), 2);
    EXPECT_EQ(stream.Write(bytes, 1), 0);
}
