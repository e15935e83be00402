/*
 * Checks how an archive split into fixed-size blocks is built and how its table of names, offsets
 * and sizes is read. Helpers assemble header and records byte by byte, so a test can hand
 * CSarcTable a table that CSarcWriter would refuse to make. One test goes the whole way round: it
 * builds content with the writer and reads it back. The byte order of the record fields hangs on a
 * global switch, which the test that sets it must put back.
 */
#include "GameSystem/Resources/SarcFile.h"

#include "Base/Stream.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Puts the low byte first on any host: 0xfffffff0 becomes f0 ff ff ff.
void PutSarcWord(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// A record takes 12 bytes plus the name, so 17 for "a.dds". The tests cut and pad their tables by
// this size.
std::string SarcRecord(const std::string& name, uint32_t offset, uint32_t size)
{
    std::string record;
    PutSarcWord(record, static_cast<uint32_t>(name.size()));
    record += name;
    PutSarcWord(record, offset);
    PutSarcWord(record, size);
    return record;
}

// The table length is passed apart from the table so that a header can claim more bytes than
// follow it. The header is 16 bytes long, and magic must point to at least four characters because
// append copies exactly four.
std::string SarcContent(const std::string& table, uint32_t tableLength, uint32_t version = 4,
                        const char* magic = "SARC")
{
    std::string content;
    PutSarcWord(content, version);
    content.append(magic, 4);
    PutSarcWord(content, 0);
    PutSarcWord(content, tableLength);
    return content + table;
}

std::string SarcContent(const std::string& table)
{
    return SarcContent(table, static_cast<uint32_t>(table.size()));
}

bool ReadSarc(CSarcTable& table, const std::string& content)
{
    return table.Read(reinterpret_cast<const uint8_t*>(content.data()), content.size(), "test.sarcz");
}
} // namespace

TEST(SarcFile, WriterLaysEntriesOutInNameOrderWithinBlocks)
{
    std::string error;
    CSarcWriter writer;
    // Added out of name order on purpose. Once sorted, a.dds takes 50 bytes behind the table and
    // b.dds follows it; c.dds would then end at the table end + 50 + kSarcBlockSize, so it moves
    // to the start of block 1.
    ASSERT_TRUE(writer.Add("b.dds", std::string(kSarcBlockSize - 200, 'b'), error));
    ASSERT_TRUE(writer.Add("a.dds", std::string(50, 'a'), error));
    ASSERT_TRUE(writer.Add("c.dds", std::string(200, 'c'), error)); // no room left in block 0
    ASSERT_TRUE(writer.Add("d.dds", "", error));
    std::string content;
    ASSERT_TRUE(writer.Build(content, error)) << error;

    CSarcTable table;
    ASSERT_TRUE(ReadSarc(table, content));
    const SarcTable& entries = table.GetEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.at("a.dds").offset, table.GetTableEnd());
    EXPECT_EQ(entries.at("b.dds").offset, table.GetTableEnd() + 50);
    EXPECT_EQ(entries.at("c.dds").offset, kSarcBlockSize);
    EXPECT_EQ(entries.at("d.dds").offset, kSarcBlockSize + 200);
    EXPECT_EQ(content.size(), kSarcBlockSize + 200);
    // d.dds starts exactly where the content ends. substr accepts a position equal to the length
    // and throws only beyond it.
    for (const auto& [name, entry] : entries)
        EXPECT_EQ(content.substr(entry.offset, entry.size), std::string(entry.size, name[0])) << name;
}

TEST(SarcFile, WriterRefusesWhatTheLoaderCannotRead)
{
    std::string error;
    CSarcWriter writer;
    EXPECT_FALSE(writer.Add("", "x", error));
    EXPECT_FALSE(writer.Add(std::string(kSarcMaxNameLength + 1, 'n'), "x", error));
    EXPECT_TRUE(writer.Add(std::string(kSarcMaxNameLength, 'n'), "x", error));
    EXPECT_FALSE(writer.Add("big.dds", std::string(kSarcBlockSize + 1, 'x'), error));
    EXPECT_TRUE(writer.Add("a.dds", "x", error));
    EXPECT_FALSE(writer.Add("a.dds", "y", error));
    EXPECT_NE(error.find("twice"), std::string::npos);

    std::string out;
    EXPECT_FALSE(CSarcWriter::Deflate("abc", 10, out, error));
}

TEST(SarcFile, TrailingBytesShorterThanARecordAreIgnored)
{
    const std::string records = SarcRecord("a.dds", 100, 1);
    CSarcTable plain;
    CSarcTable padded;
    ASSERT_TRUE(ReadSarc(plain, SarcContent(records)));
    // Parsed as a record, these bytes would give a name length of 0x7f7f7f7f. They are skipped
    // instead, yet still count towards the table end.
    ASSERT_TRUE(ReadSarc(padded, SarcContent(records + std::string(15, '\x7f'))));
    EXPECT_EQ(padded.GetEntries().size(), 1u);
    EXPECT_EQ(padded.GetEntries().at("a.dds").offset, plain.GetEntries().at("a.dds").offset);
    EXPECT_EQ(padded.GetTableEnd(), plain.GetTableEnd() + 15);
}

TEST(SarcFile, RecordFieldsFollowTheByteOrderSwitch)
{
    std::string swapped;
    for (uint32_t word : {5u})
        swapped += std::string{0, 0, 0, static_cast<char>(word)};
    swapped += "a.dds";
    // A braced list keeps the zero bytes, where a string literal would end at the first one.
    swapped += std::string{0, 0, 0, 40}; // offset 40
    swapped += std::string{0, 0, 0, 2};  // size 2
    CSarcTable table;
    // The header stays low byte first; only the record words are swapped. The switch goes back
    // before ASSERT_TRUE, which leaves the test on failure and would let later tests read swapped
    // words.
    NLibrary::g_readBigEndian = true;
    const bool read = ReadSarc(table, SarcContent(swapped) + std::string(30, 'x'));
    NLibrary::g_readBigEndian = false;
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetEntries().at("a.dds").offset, 40u);
    EXPECT_EQ(table.GetEntries().at("a.dds").size, 2u);
}

TEST(SarcFile, HostileTablesAreRefusedWithADiagnostic)
{
    const std::string good = SarcRecord("a.dds", 64, 4);
    std::string lengthOnly;
    PutSarcWord(lengthOnly, 0xfffffff0u);
    // In "record past table" the 17-byte record is cut to 16, one more than the 15 bytes that pass
    // as trailing, so it is parsed and refused. In "entry crosses a block" the entry ends at
    // kSarcBlockSize + 2.
    const struct
    {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"short header", SarcContent("").substr(0, 15)},
        {"wrong magic", SarcContent(good, static_cast<uint32_t>(good.size()), 4, "SARK")},
        {"wrong first word", SarcContent(good, static_cast<uint32_t>(good.size()), 5)},
        {"table past the data", SarcContent(good, static_cast<uint32_t>(good.size()) + 1)},
        {"table past block 0", SarcContent(good, 0xffffffffu)},
        {"name length zero", SarcContent(SarcRecord("", 64, 4) + "padding")},
        {"name too long", SarcContent(SarcRecord(std::string(kSarcMaxNameLength + 1, 'n'), 64, 4))},
        {"huge name length", SarcContent(lengthOnly + std::string(16, 'x'))},
        {"record past table", SarcContent(good.substr(0, good.size() - 1))},
        {"name twice", SarcContent(good + good)},
        {"entry crosses a block", SarcContent(SarcRecord("a.dds", kSarcBlockSize - 2, 4))},
        {"entry larger than a block", SarcContent(SarcRecord("a.dds", 64, kSarcBlockSize))},
        {"later name in an earlier block",
         SarcContent(SarcRecord("a.dds", kSarcBlockSize, 4) + SarcRecord("b.dds", 64, 4))},
    };
    for (const auto& c : cases)
    {
        CStreamDiagnostics diagnostics;
        CSarcTable table;
        EXPECT_FALSE(ReadSarc(table, c.content)) << c.what;
        EXPECT_TRUE(table.GetEntries().empty()) << c.what;
        EXPECT_EQ(diagnostics.Lines().size(), 1u) << c.what;
    }
}

TEST(SarcFile, EntriesOfOneBlockMayLieInAnyOrder)
{
    CSarcTable table;
    // Offsets 500 and 100 lie beyond these 67 bytes of content, so Read does not demand that the
    // entry data be present. Stepping back is accepted within a block, but not from block 1 to
    // block 0.
    EXPECT_TRUE(ReadSarc(table, SarcContent(SarcRecord("a.dds", 500, 4) + SarcRecord("b.dds", 100, 4) +
                                            SarcRecord("c.dds", kSarcBlockSize, 0))));
    EXPECT_EQ(table.GetEntries().size(), 3u);
}
