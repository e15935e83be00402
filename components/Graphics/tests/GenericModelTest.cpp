/*
 * Follows generic models from file bytes to blocks that can be drawn. The writer tool produces the
 * bytes, ReadGeneric loads them into a generic model, and Init turns its blocks into a mesh model
 * with bounds. The fixture installs a factory that knows one kind, on which the success and
 * failure of Init depend. The last tests leave files aside and convert vertices directly into the
 * layouts the kinds use.
 */
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "MeshKind.h"
#include "ModelWriter.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace
{
// Fills in the fields a plain cube leaves at their defaults, so that the read test can tell a
// restored value from an untouched one.
SGenericBlockDesc MeshKindCube(float half)
{
    SGenericBlockDesc block = MakeGenericCube(half);
    block.kindName = kMeshKindName;
    block.sortKey = 7;
    block.extra[1] = 9;
    block.deformTable[3] = 0x21;
    block.skinBatches.push_back({36, 0, {1, 2, 0xFFFF}});
    return block;
}

// The byte order is a global switch that the stream code reads, so it is set around this one read
// and put back to false for whatever reads next.
bool ReadGeneric(const std::vector<uint8_t>& bytes, NModelSystem::CGenericModel& model,
                 bool bigEndian = false)
{
    NLibrary::g_readBigEndian = bigEndian;
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "models\\generic.gen");
    const bool ok = model.ReadObject(stream);
    NLibrary::g_readBigEndian = false;
    return ok;
}
} // namespace

struct GenericModelTest : ::testing::Test
{
    void SetUp() override
    {
        CRenderBlockFactory::SetInstance(&factory);
        ASSERT_TRUE(factory.RegisterType(std::make_unique<CMeshKindType>()));
    }
    void TearDown() override { CRenderBlockFactory::SetInstance(nullptr); }

    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

TEST_F(GenericModelTest, GenericFilesReadEveryFieldInEitherByteOrder)
{
    const std::vector<SGenericBlockDesc> blocks = {MeshKindCube(1.0f), MeshKindCube(2.0f)};
    for (bool bigEndian : {false, true})
    {
        NModelSystem::CGenericModel model;
        ASSERT_TRUE(ReadGeneric(WriteGenericModelFile(blocks, bigEndian), model, bigEndian));
        ASSERT_EQ(model.blocks.size(), 2u);
        // The second block comes out right only if the first one consumed exactly its own bytes.
        const CGenericRenderBlock& second = *model.blocks[1];
        EXPECT_EQ(second.kindName, kMeshKindName);
        EXPECT_EQ(second.sortKey, 7u);
        EXPECT_EQ(second.extra[1], 9);
        ASSERT_EQ(second.vertices.size(), 24u);
        EXPECT_EQ(0, std::memcmp(&second.vertices[5], &blocks[1].vertices[5], sizeof(SGenericVertex)));
        EXPECT_EQ(second.indices, blocks[1].indices);
        ASSERT_EQ(second.skinBatches.size(), 1u);
        EXPECT_EQ(second.skinBatches[0].bones, (std::vector<uint16_t>{1, 2, 0xFFFF}));
        EXPECT_EQ(second.deformTable[3], 0x21);
        // The entry next to the one that was set still has its 0xFF, so the table was not shifted
        // on the way.
        EXPECT_EQ(second.deformTable[4], 0xFF);
    }
    NModelSystem::CGenericModel wrongTag;
    EXPECT_FALSE(ReadGeneric(WriteGenericModelFile(blocks, false, "RBMDL"), wrongTag));
}

TEST_F(GenericModelTest, CutOrHugeGenericFilesFail)
{
    const std::vector<uint8_t> bytes = WriteGenericModelFile({MeshKindCube(1.0f)});
    // The lengths start at zero and stay below the full size, so each file is truly short. Steps
    // of seven also let the cuts fall at different places within the four-byte fields.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        NModelSystem::CGenericModel model;
        EXPECT_FALSE(ReadGeneric(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), model)) << cut;
    }
    // The vertex count sits after the name, eight empty texture names, the
    // sort key and the two bytes.
    std::vector<uint8_t> huge = bytes;
    // A string is stored as a four-byte length and its characters, so an empty texture name costs
    // four bytes and the kind's name four more than its length.
    const size_t countAt = 4 + 6 + 4 + 4 + std::strlen(kMeshKindName) + 8 * 4 + 4 + 2;
    // The count now asks for 4294967295 vertices, which the reader must refuse with a message.
    std::memset(huge.data() + countAt, 0xFF, 4);
    NModelSystem::CGenericModel model;
    EXPECT_FALSE(ReadGeneric(huge, model));
    EXPECT_NE(diagnostics.Text().find("do not fit"), std::string::npos);
}

TEST_F(GenericModelTest, InitBuildsBlocksAndBoundsOrFailsOnABlock)
{
    NModelSystem::CGenericModel generic;
    ASSERT_TRUE(ReadGeneric(WriteGenericModelFile({MeshKindCube(1.0f), MeshKindCube(2.0f)}), generic));
    NModelSystem::CMeshModel model;
    ASSERT_TRUE(NModelSystem::CModel::Init(model, generic.GetBlocks()));
    ASSERT_EQ(model.blocks.size(), 2u);
    // The bounds enclose both cubes, so the one of half size 2 decides them. The radius reaches
    // its corner at 2 * sqrt(3), about 3.46.
    EXPECT_EQ(model.boundsMin[0], -2.0f);
    EXPECT_EQ(model.boundsMax[1], 2.0f);
    EXPECT_FLOAT_EQ(model.radius, 2.0f * std::sqrt(3.0f));

    struct SCase
    {
        const char* kind;
        uint16_t badIndex;
    };
    // The first case fails on a kind this factory has not registered, with a valid index. The
    // second has a known kind but index 24, one past the last of the cube's 24 vertices.
    for (const SCase& c : {SCase{"Diffuse", 0}, SCase{kMeshKindName, 24}})
    {
        // Each case changes a copy, so the model's own block stays intact for the next one.
        CGenericRenderBlock block = *generic.blocks[0];
        block.kindName = c.kind;
        block.indices[4] = c.badIndex;
        NModelSystem::CMeshModel failed;
        EXPECT_FALSE(NModelSystem::CModel::Init(failed, {&block})) << c.kind;
        EXPECT_TRUE(failed.blocks.empty());
    }
}

TEST(GenericVertexTest, ConversionsWriteTheKindsVertices)
{
    SGenericVertex v{};
    const float position[3] = {1, 2, 3};
    std::memcpy(v.position, position, 12);
    v.uv0[0] = 0.25f;
    v.uv0[1] = 0.75f;
    v.colour[3] = 1.0f;
    uint8_t out[40];

    // The position fills bytes 0 to 11 and the UV pair bytes 16 to 23, which end the 24-byte
    // vertex.
    ConvertGenericVertex(v, EGenericVertexForm::PointColourUv24, out);
    EXPECT_EQ(0, std::memcmp(out, position, 12));
    EXPECT_EQ(0, std::memcmp(out + 16, v.uv0, 8));

    // Normal components -1, 0, 1 pack to bytes 0, 127 and 255.
    v.normal[0] = -1.0f;
    v.normal[1] = 0.0f;
    v.normal[2] = 1.0f;
    ConvertGenericVertex(v, EGenericVertexForm::UvNormal12, out);
    EXPECT_EQ(0, std::memcmp(out, v.uv0, 8));
    EXPECT_EQ(out[8], 0);
    // Zero lies at the middle of the range, 127.5, and the fraction is dropped.
    EXPECT_EQ(out[9], 127);
    EXPECT_EQ(out[10], 255);
    EXPECT_EQ(out[11], 0);

    // The tangent's sign carries the frame's handedness.
    v.normal[0] = 0.0f;
    v.normal[1] = 1.0f;
    v.normal[2] = 0.0f;
    v.tangent[0] = 1.0f;
    float words[10];
    for (float side : {1.0f, -1.0f})
    {
        // For side 1 the binormal equals normal x tangent and the packed tangent stays positive.
        // For side -1 it points the other way and the packed value is negated.
        v.binormal[2] = -side; // (0,1,0) x (1,0,0) = (0,0,-1)
        ConvertGenericVertex(v, EGenericVertexForm::General40, words);
        EXPECT_EQ(words[7], PackNormalToFloat(0, 1, 0));
        EXPECT_EQ(words[8], side * PackNormalToFloat(1, 0, 0));
        EXPECT_EQ(words[9], PackUnitFloatsTo6Bit(0, 0, 0, 1));
    }
}

TEST(GenericVertexTest, BuffersFromGenericBlocksReplaceTheSlot)
{
    CGenericRenderBlock generic;
    // The slot starts out occupied, so the calls below must deal with an old buffer of another
    // stride.
    SVertexBufferResource* slot = CreateVertexBuffer(1, 40, 1, 0, nullptr);
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::Billboard36, slot);
    // A block without vertices leaves the slot null instead of keeping the old buffer, so users of
    // the slot have to expect null.
    EXPECT_EQ(slot, nullptr);
    generic.vertices.resize(3);
    BuildVertexBufferFromGeneric(generic, EGenericVertexForm::Billboard36, slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->vertexCount, 3);
    EXPECT_EQ(slot->stride, 36);
    // The buffer belongs to whoever holds the slot, here the test.
    ReleaseGpuResource(slot);
}
