// Box building, skin batches, the bone palette upload and extruded meshes.
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/RenderBlockInstance.h"
#include "GraphicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NGraphicsEngine;

namespace NGenericBlockTest
{
// Lays out a batch as three little-endian 32-bit words followed by 16-bit bones, so three bones
// make 12 + 6 = 18 bytes. The word at byte 8 is the bone count, which the oversized case below
// overwrites.
std::vector<uint8_t> BatchBytes(uint32_t indexCount, uint32_t firstVertex, const std::vector<uint16_t>& bones)
{
    std::vector<uint8_t> bytes;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    word(indexCount);
    word(firstVertex);
    word(uint32_t(bones.size()));
    for (uint16_t b : bones)
    {
        bytes.push_back(uint8_t(b));
        bytes.push_back(uint8_t(b >> 8));
    }
    return bytes;
}

// Reads into the batch it is given without resetting it first, which lets a test see what a second
// read keeps from the first.
bool ReadBatch(CSkinBatch& batch, const std::vector<uint8_t>& bytes)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "batch");
    return batch.Read(stream);
}

// The General vertex's position, UV pair and packed normal.
struct SGeneralWords
{
    // Ten floats are the 40 bytes of one vertex. The tests read the position from words 0 to 2 and
    // the UV pair from words 3 and 4.
    float w[10];
};
// The index is not checked, so it must be below the mesh's vertex count.
SGeneralWords VertexAt(const SExtrudedMesh& mesh, uint32_t i)
{
    SGeneralWords v;
    std::memcpy(v.w, mesh.vertices.data() + size_t(i) * 40, 40);
    return v;
}

TEST(GenericBlockTest, MakeBoxPlacesCornersBySignBits)
{
    CGenericRenderBlock block;
    block.MakeBox(1, 2, 3, 0.5f);
    EXPECT_EQ(block.sortKey, 3u);
    ASSERT_EQ(block.vertices.size(), 8u);
    ASSERT_EQ(block.indices.size(), 36u);
    // Five is binary 101: bits 0 and 2 are set and make x and z negative, while bit 1 is clear and
    // leaves y positive.
    const SGenericVertex& v = block.vertices[5];
    EXPECT_EQ(v.position[0], -1.0f);
    EXPECT_EQ(v.position[1], 2.0f);
    EXPECT_EQ(v.position[2], -3.0f);
    // The normal has the signs of the corner but not its proportions: each component is 1 /
    // sqrt(3) in size although the box measures 1, 2 and 3 from its centre.
    EXPECT_FLOAT_EQ(v.normal[0], -0.57735f);
    EXPECT_FLOAT_EQ(v.normal[1], 0.57735f);
    EXPECT_FLOAT_EQ(v.normal[2], -0.57735f);
    EXPECT_EQ(v.uv0[0], -1.0f);
    EXPECT_EQ(v.uv0[1], 1.0f);
    EXPECT_EQ(v.colour[0], 0.5f);
    EXPECT_EQ(v.colour[3], 1.0f);
    EXPECT_EQ(block.indices[2], 3);
    EXPECT_EQ(block.indices[35], 3);
    block.Clear();
    EXPECT_TRUE(block.vertices.empty());
    EXPECT_TRUE(block.indices.empty());
}

TEST(GenericBlockTest, SkinBatchesGrowTheirBonesAndCopyTheCount)
{
    CSkinBatch batch;
    EXPECT_EQ(batch.boneCount, 42u);
    EXPECT_EQ(batch.bones.size(), 42u);
    EXPECT_EQ(batch.bones[41], 0xFFFF);

    std::vector<uint16_t> fifty(50);
    for (uint16_t i = 0; i < 50; ++i)
        fifty[i] = i;
    ASSERT_TRUE(ReadBatch(batch, BatchBytes(36, 4, fifty)));
    EXPECT_EQ(batch.boneCount, 50u);
    EXPECT_EQ(batch.bones[49], 49);
    EXPECT_EQ(batch.firstVertex, 4u);

    // Reading ten bones over fifty lowers the count but leaves the vector at fifty, so loops over
    // a batch must go by boneCount and not by bones.size().
    ASSERT_TRUE(ReadBatch(batch, BatchBytes(6, 0, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16})));
    EXPECT_EQ(batch.boneCount, 10u);
    EXPECT_EQ(batch.bones.size(), 50u);
    EXPECT_EQ(batch.bones[0], 7);
    EXPECT_EQ(batch.bones[49], 49); // storage kept

    // A copy takes just the bones in use, so its vector has ten entries where the source still
    // holds fifty.
    const CSkinBatch copy = batch;
    EXPECT_EQ(copy.boneCount, 10u);
    EXPECT_EQ(copy.bones.size(), 10u);
    EXPECT_EQ(copy.bones[9], 16);

    NTest::CMemoryWriteStream out;
    ASSERT_TRUE(copy.Write(out));
    EXPECT_EQ(out.bytes, BatchBytes(6, 0, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    NTest::CDiagnostics diagnostics;
    std::vector<uint8_t> cut = BatchBytes(6, 0, {1, 2, 3});
    // The last bone now has one byte of its two, which must fail the read.
    cut.pop_back();
    CSkinBatch shortBatch;
    EXPECT_FALSE(ReadBatch(shortBatch, cut));
    std::vector<uint8_t> huge = BatchBytes(6, 0, {1});
    // Three of the count's four bytes become 0xFF, so the batch claims 0x00FFFFFF bones while two
    // bytes of bone data follow.
    huge[8] = huge[9] = huge[10] = 0xFF;
    EXPECT_FALSE(ReadBatch(shortBatch, huge));
}

class BonePaletteTest : public GraphicsEngineFixture
{
};

TEST_F(BonePaletteTest, PaletteSlotsAndIdentityFillTheirRegisters)
{
    const float* vc = device->GetVertexConstants();
    const float marker[4] = {7, 7, 7, 7};
    // Registers 10 to 139 start with a marker, so that one the upload leaves alone can be told
    // from one it writes.
    for (uint32_t reg = 10; reg < 140; ++reg)
        device->SetVertexShaderConstantF(reg, marker, 1);

    std::vector<SBoneMatrix> palette(4);
    // Every entry spells out where it came from: 323 is bone 3, row 2, column 3.
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                palette[size_t(b)].m[r][c] = float(b * 100 + r * 10 + c);
    // Each slot takes three registers from register 10 on: bone 3 goes to 10 to 12, the empty slot
    // covers 13 to 15, and bone 1 goes to 16 to 18.
    const CSkinBatch batch(6, 0, {3, 0xFFFF, 1});
    UploadBonePalette(context, batch, palette.data(), 4);
    EXPECT_EQ(vc[10 * 4], 300.0f);
    EXPECT_EQ(vc[12 * 4 + 3], 323.0f);
    EXPECT_EQ(vc[13 * 4], 7.0f); // the empty slot is left alone
    EXPECT_EQ(vc[16 * 4 + 1], 101.0f);

    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Bone 3 of a two-bone palette is not read: the identity stands in.
    UploadBonePalette(context, batch, palette.data(), 2);
    EXPECT_EQ(0, std::memcmp(vc + 10 * 4, identity, sizeof(identity)));
    EXPECT_EQ(vc[16 * 4 + 1], 101.0f);

    // Without a palette even the 0xFFFF slot gets the identity, although the upload with a palette
    // left its registers untouched.
    UploadBonePalette(context, batch, nullptr, 0);
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(0, std::memcmp(vc + (10 + 3 * slot) * 4, identity, sizeof(identity))) << slot;

    // A batch of 50 bones writes 42 slots and stops below register 136.
    CSkinBatch big(6, 0, std::vector<uint16_t>(50, 0));
    // Forty-two slots of three registers are 126, so the upload covers 10 to 135, and the last
    // slot starts at 10 + 41 * 3 = 133.
    UploadBonePalette(context, big, nullptr, 0);
    EXPECT_EQ(vc[133 * 4], 1.0f);
    EXPECT_EQ(vc[136 * 4], 7.0f);
    EXPECT_TRUE(GraphicsDiagnosticsContain("only the first 42"));
}

TEST(ExtrudedMeshTest, RingsAndTrianglesFollowThePath)
{
    const float path[3 * 3] = {0, 0, 0, 0, 0, 2, 0, 0, 5};
    const float section[4 * 3] = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0};
    SExtrudedMesh mesh;
    // Each ring repeats its first section point to close the seam, so four points give five
    // vertices on each of three rings. The two segments between the rings have four quads of six
    // indices each.
    ASSERT_TRUE(BuildExtrudedMesh(path, 3, section, 4, 3.0f, 1.0f, mesh));
    ASSERT_EQ(mesh.VertexCount(), 3u * 5u);
    ASSERT_EQ(mesh.indices.size(), 2u * 4u * 6u);
    // Along +z: side = up x d = (1, 0, 0), ring up = d x side = (0, 1, 0).
    const SGeneralWords first = VertexAt(mesh, 5);
    // Vertex 5 opens the second ring, which stands at path point (0, 0, 2) and starts with section
    // point (1, 0, 0).
    EXPECT_FLOAT_EQ(first.w[0], 1.0f);
    EXPECT_FLOAT_EQ(first.w[2], 2.0f);
    EXPECT_FLOAT_EQ(first.w[3], 2.0f * 3.0f); // length so far x u scale
    EXPECT_FLOAT_EQ(first.w[4], 1.0f);
    // Vertex 9 ends the same ring. It lies on vertex 5 but has v = 2 instead of 1, which one
    // shared vertex could not hold.
    const SGeneralWords closing = VertexAt(mesh, 9);
    EXPECT_FLOAT_EQ(closing.w[0], first.w[0]);
    EXPECT_FLOAT_EQ(closing.w[1], first.w[1]);
    EXPECT_FLOAT_EQ(closing.w[4], 2.0f);
    // The quad joins vertices 5 and 6 of the second ring to 0 and 1 of the first, as the triangles
    // (5, 0, 6) and (6, 0, 1).
    const uint16_t firstQuad[6] = {5, 0, 6, 6, 0, 1};
    EXPECT_TRUE(std::equal(firstQuad, firstQuad + 6, mesh.indices.begin()));
    for (uint16_t index : mesh.indices)
        EXPECT_LT(index, mesh.VertexCount());

    // Straight up: (1, 0, 0) serves as up, so side = up x d = (0, 0, 1).
    const float vertical[2 * 3] = {0, 0, 0, 0, 3, 0};
    const float one[3] = {1, 0, 0};
    // The mesh is reused from above, so a build must replace the old vertices and not append to
    // them. A section of a single point is accepted, while one of none is refused below.
    ASSERT_TRUE(BuildExtrudedMesh(vertical, 2, one, 1, 3.0f, 1.0f, mesh));
    const SGeneralWords up = VertexAt(mesh, 0);
    EXPECT_NEAR(up.w[0], 0.0f, 1e-6);
    EXPECT_NEAR(up.w[2], 1.0f, 1e-6);

    // One path point gives no direction to extrude along, and an empty section gives no ring.
    EXPECT_FALSE(BuildExtrudedMesh(path, 1, section, 4, 3.0f, 1.0f, mesh));
    EXPECT_FALSE(BuildExtrudedMesh(path, 3, section, 0, 3.0f, 1.0f, mesh));
}

TEST(ExtrudedMeshTest, UploadReplacesTheGeneralBlocksBuffers)
{
    const float path[2 * 3] = {0, 0, 0, 1, 0, 0};
    const float section[3 * 3] = {0, 1, 0, 1, 0, 0, 0, -1, 0};
    SExtrudedMesh mesh;
    ASSERT_TRUE(BuildExtrudedMesh(path, 2, section, 3, 3.0f, 1.0f, mesh));
    CRenderBlockGeneral general;
    // The upload takes a pointer to the block interface. Here it already names a General block, so
    // that block's buffers are filled and no factory is needed.
    IRenderBlock* block = &general;
    ASSERT_TRUE(UploadExtrudedMesh(mesh, block));
    // Two rings of 3 + 1 vertices make eight, and one segment of three quads makes 18 indices.
    EXPECT_EQ(general.GetVertexCount(), 8u);
    EXPECT_EQ(general.GetIndexCount(), 18u);
    EXPECT_EQ(general.GetVertexBytes(), 8u * 40u);
    // Without a factory there is no General kind to make a block of.
    IRenderBlock* none = nullptr;
    EXPECT_FALSE(UploadExtrudedMesh(mesh, none));
    EXPECT_EQ(none, nullptr);
}
} // namespace NGenericBlockTest
