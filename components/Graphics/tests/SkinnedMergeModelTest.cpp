/*
 * Writes skinned merge files to memory, registers them by name and looks them up again.
 * CreateMerge() gives no result, so a test learns the outcome from FindSkinnedMergeModel() and
 * from the diagnostics text. The registry and the byte-order flag are global and outlive a test,
 * so the fixture resets both when a test ends.
 */
#include "Graphics/SkinnedMergeModel.h"
#include "Base/Stream.h"
#include "SkinnedWriter.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace
{
SMergeModelDesc TwoPieces()
{
    SMergeModelDesc model;
    model.value = 0.25f;
    model.boundsMin[1] = -2.0f;
    model.pieces = {MakeMergePiece(6, ""), MakeMergePiece(3, "")};
    model.listA = {{"ms_point_2", 2}};
    model.listB = {{"head", 1}, {"neck", 0}};
    return model;
}

void CreateMerge(const std::string& name, const std::vector<uint8_t>& bytes)
{
    CSkinnedMergeModelResource::CreateResource(name, bytes.data(), uint32_t(bytes.size()));
}
} // namespace

struct SkinnedMergeModelTest : ::testing::Test
{
    void TearDown() override
    {
        ClearSkinnedMergeModels();
        NLibrary::g_readBigEndian = false;
    }
    NTest::CDiagnostics diagnostics;
};

TEST_F(SkinnedMergeModelTest, AFileRegistersItsPiecesAndListsInEitherByteOrder)
{
    for (bool bigEndian : {false, true})
    {
        NLibrary::g_readBigEndian = bigEndian;
        CreateMerge("ms_point_2_lod1-a.smm", WriteSkinnedMergeFile(TwoPieces(), bigEndian));
        NLibrary::g_readBigEndian = false;
        const CSkinnedMergeModelResource* model = FindSkinnedMergeModel("ms_point_2_lod1-a.smm");
        ASSERT_NE(model, nullptr) << diagnostics.Text();
        EXPECT_EQ(model->value, 0.25f);
        EXPECT_EQ(model->boundsMin[1], -2.0f);
        EXPECT_EQ(model->boundsMax[2], 1.0f);
        ASSERT_EQ(model->pieces.size(), 2u);
        const SSkinnedMergePiece& first = model->pieces[0];
        EXPECT_EQ(first.vertexCount, 6u);
        EXPECT_EQ(first.indexCount, 6u);
        // A vertex has 10 floats in stream A and 8 values in stream B. Element 53 is vertex 5,
        // component 3, written as 5.3; element 47 of stream B is the last one of vertex 5 and
        // holds its own position.
        EXPECT_FLOAT_EQ(first.streamA[5 * 10 + 3], 5.3f);
        EXPECT_EQ(first.streamB[5 * 8 + 7], 47u);
        EXPECT_EQ(first.indices[4], 4u);
        ASSERT_EQ(model->listA.size(), 1u);
        EXPECT_EQ(model->listA[0].first, "ms_point_2");
        ASSERT_EQ(model->listB.size(), 2u);
        EXPECT_EQ(model->listB[1], (std::pair<std::string, uint32_t>{"neck", 0}));
        // Case matters: the key is the name's hash as given.
        EXPECT_EQ(FindSkinnedMergeModel("MS_POINT_2_LOD1-A.smm"), nullptr);
        // The first file registered under a name is kept, so without this the second pass would
        // find the model of the first and leave the other byte order unchecked.
        ClearSkinnedMergeModels();
        EXPECT_EQ(FindSkinnedMergeModel("ms_point_2_lod1-a.smm"), nullptr);
    }
}

TEST_F(SkinnedMergeModelTest, TheFirstOfTwoIsKeptAndAnEmptyPieceStillReadsItsMaterial)
{
    SMergeModelDesc first = TwoPieces();
    SMergeModelDesc second = TwoPieces();
    // 9 marks the second file: reading 0.25 back shows that the first one stayed.
    second.value = 9.0f;
    // A piece of no vertices and no indices, its material followed by the lists.
    first.pieces.insert(first.pieces.begin(), SMergePieceDesc{});
    // A reader that skipped the empty piece's material would take what follows from the wrong
    // offset, which the checks on pieces[1] and listB would catch.
    first.pieces.front().textures[3] = "unused.dds";
    CreateMerge("a.smm", WriteSkinnedMergeFile(first));
    CreateMerge("a.smm", WriteSkinnedMergeFile(second));
    const CSkinnedMergeModelResource* model = FindSkinnedMergeModel("a.smm");
    ASSERT_NE(model, nullptr) << diagnostics.Text();
    EXPECT_EQ(model->value, 0.25f);
    EXPECT_EQ(GetSkinnedMergeModelCount(), 1u);
    ASSERT_EQ(model->pieces.size(), 3u);
    EXPECT_EQ(model->pieces[0].vertexCount, 0u);
    EXPECT_EQ(model->pieces[1].vertexCount, 6u);
    EXPECT_EQ(model->listB.size(), 2u);

    // Negative list counts read nothing, as zero does.
    std::vector<uint8_t> bytes = WriteSkinnedMergeFile(SMergeModelDesc{});
    // With no pieces and empty lists the file ends in the two 4-byte list counts, so these 8 bytes
    // make both of them -1.
    for (size_t i = bytes.size() - 8; i < bytes.size(); ++i)
        bytes[i] = 0xFF;
    CreateMerge("negative.smm", bytes);
    ASSERT_NE(FindSkinnedMergeModel("negative.smm"), nullptr) << diagnostics.Text();
    EXPECT_TRUE(FindSkinnedMergeModel("negative.smm")->listA.empty());
}

TEST_F(SkinnedMergeModelTest, WrongHeadersAndDamagedFilesAreReportedAndNotRegistered)
{
    SMergeModelDesc version2 = TwoPieces();
    version2.version = 2;
    SMergeModelDesc wrongMagic = TwoPieces();
    wrongMagic.magic = 0x12345678;
    std::vector<uint8_t> hugePieces = WriteSkinnedMergeFile(TwoPieces());
    // Top byte of the little-endian piece count at offset 8: 2 becomes 0x7F000002.
    hugePieces[11] = 0x7F;
    std::vector<uint8_t> hugeVertices = WriteSkinnedMergeFile(TwoPieces());
    // The first piece starts at offset 40 with its vertex count, so 6 becomes 0x40000006.
    hugeVertices[40 + 3] = 0x40;
    std::vector<uint8_t> hugeList = WriteSkinnedMergeFile(TwoPieces());
    // List B holds two entries of 12 bytes, a 4-byte length, four letters and a 4-byte number, so
    // its count ends 24 bytes before the end of the file.
    hugeList[hugeList.size() - 2 * 12 - 1] = 0x40; // the top byte of list B's count
    struct SCase
    {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const SCase cases[] = {
        {WriteSkinnedMergeFile(version2), "not a skinned merge model (version 2"},
        {WriteSkinnedMergeFile(wrongMagic), "magic 0x12345678"},
        {hugePieces, "cut short or damaged"},
        {hugeVertices, "cut short or damaged"},
        {hugeList, "cut short or damaged"},
        {{1, 0, 0}, "header cut short"},
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        ClearSkinnedMergeModels();
        CreateMerge("bad.smm", c.bytes);
        EXPECT_EQ(FindSkinnedMergeModel("bad.smm"), nullptr) << c.message;
        EXPECT_TRUE(diagnostics.Saw(c.message)) << diagnostics.Text();
        EXPECT_TRUE(diagnostics.Saw("Skinned merge model bad.smm is not registered"));
    }
    // Every cut of a good file is refused.
    const std::vector<uint8_t> good = WriteSkinnedMergeFile(TwoPieces());
    for (size_t size = 0; size < good.size(); ++size)
    {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        CreateMerge("cut.smm", cut);
        // Stops at the first cut that is accepted, since that entry would stay under the name for
        // the later sizes.
        ASSERT_EQ(FindSkinnedMergeModel("cut.smm"), nullptr) << size;
    }
    // The whole file is accepted under the same name, so the refused cuts left nothing behind.
    CreateMerge("cut.smm", good);
    EXPECT_NE(FindSkinnedMergeModel("cut.smm"), nullptr);
}
