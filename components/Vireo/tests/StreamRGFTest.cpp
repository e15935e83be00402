/*
 * Builds RGF files from little-endian words, writes them to a temporary folder and loads them
 * through CStreamRGF. The helpers give a valid layout by default, so a damaged case changes one
 * field or cuts the bytes short. The tests then check lookup by key in good files, and what Load
 * keeps and reports for bad ones.
 */
#include "VireoTestSupport.h"

#include "Framework/VRStreamRGF.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "VrPres.h"

#include <string>

using namespace Vireo;

namespace
{
// A 32-byte header and then the data: magic at offset 0, value at 8, size at 16, key at 24. The
// size comes from the data, so a false size has to be spliced in by the caller.
std::string Block(uint32_t key, uint32_t value, const std::string& data,
                  uint32_t magic = CStreamRGF::kBlockMagic)
{
    return NTest::Le32(magic) + NTest::Le32(0) + NTest::Le32(value) + NTest::Le32(0) +
           NTest::Le32(uint32_t(data.size())) + NTest::Le32(0) + NTest::Le32(key) + NTest::Le32(0) + data;
}

std::string Header(uint32_t count, uint32_t magic = CStreamRGF::kMagic, uint32_t version = 1)
{
    return NTest::Le32(magic) + NTest::Le32(version) + NTest::Le32(0) + NTest::Le32(32) + NTest::Le32(count) +
           std::string(12, '\0');
}
} // namespace

class StreamRGFTest : public VireoTest::CPoolChecked
{
protected:
    NTest::CTempFolder m_Folder;
    NTest::CDiagnostics m_Diagnostics;
};

TEST_F(StreamRGFTest, BlocksByKeyFirstMatchWins)
{
    const std::string bytes = NVrPres::WriteRGF({{7, 70, {1, 2, 3}}, {9, 90, {}}, {7, 71, {4}}});
    EXPECT_EQ(bytes.substr(0, 4), "OERV");
    CStreamRGF rgf;
    ASSERT_TRUE(rgf.Load(m_Folder.Write("a.rgf", bytes).c_str()));
    uint32_t value = 0;
    uint32_t size = 0;
    const uint8_t* data = rgf.GetBuffer(7, &value, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(value, 70u);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_NE(rgf.GetBuffer(9, &value, &size), nullptr) << "an empty block is valid";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rgf.GetBuffer(5, &value, &size), nullptr);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(size, 0u);

    // Loading again into the same object replaces its blocks: key 7 was found before and is gone
    // now.
    ASSERT_TRUE(rgf.Load(m_Folder.Write("empty.rgf", Header(0)).c_str()));
    EXPECT_EQ(rgf.GetBlockCount(), 0u);
    EXPECT_EQ(rgf.GetBuffer(7, &value, &size), nullptr);
}

TEST_F(StreamRGFTest, DamagedFilesAreRefused)
{
    // The truncated block should be 32 + 4 = 36 bytes; at 34 half of its data is missing, and the
    // block before it is kept. The two size cases keep 16 header bytes, put their own size in the
    // next word and fill up to 32, so no data follows.
    const struct
    {
        const char* name;
        std::string bytes;
        uint32_t kept; // blocks still held
    } cases[] = {
        {"short header", Header(0).substr(0, 20), 0},
        {"reversed magic", Header(0, 0x4F455256), 0},
        {"version 2", Header(0, CStreamRGF::kMagic, 2), 0},
        {"huge count", Header(0x7FFFFFFF) + Block(1, 0, "x"), 0},
        {"block magic", Header(1) + Block(1, 0, "x", 0x12345678), 0},
        {"truncated last block", Header(2) + Block(1, 0, "abc") + Block(2, 0, "defg").substr(0, 34), 1},
        {"block past the end",
         Header(1) + Block(1, 0, "").substr(0, 16) + NTest::Le32(1000) + std::string(12, '\0'), 0},
        {"block of 2^31",
         Header(1) + Block(1, 0, "").substr(0, 16) + NTest::Le32(0x80000000u) + std::string(12, '\0'), 0},
    };
    for (const auto& c : cases)
    {
        // Without this, a message from the case before could satisfy the check below.
        m_Diagnostics.Clear();
        CStreamRGF rgf;
        EXPECT_FALSE(rgf.Load(m_Folder.Write("bad.rgf", c.bytes).c_str())) << c.name;
        EXPECT_EQ(rgf.GetBlockCount(), c.kept) << c.name;
        EXPECT_TRUE(m_Diagnostics.Saw("RGF file")) << c.name;
    }
    CStreamRGF rgf;
    EXPECT_FALSE(rgf.Load((m_Folder.Path() + "/missing.rgf").c_str()));
}
