/*
 * Builds model files, vertex records and index data as bytes in memory, reads them back through
 * the graphics library and checks the results, return codes and diagnostic text. The file tests
 * share a fixture that installs a block factory with one mesh kind; a mesh record passes through
 * the writer, a memory stream and the LOD reader into a model. Byte order and the factory and
 * manager instances are global state, so tests that change them put them back. Later tests cover
 * light selection and the LOD container, the latter with shared and with weak holding.
 */
#include "Graphics/Model.h"
#include "Base/Stream.h"
#include "Graphics/LodModel.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "MeshKind.h"
#include "ModelWriter.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace NModelSystem;
using namespace NModelTool;
using NGraphicsEngine::CRenderBlockFactory;
using NGraphicsEngine::IRenderBlock;

namespace
{
// Big-endian reading for one scope.
struct SBigEndianRead
{
    // The flag is global and a failing ASSERT_ returns early from the test, so the destructor does
    // the reset. It writes false instead of the earlier value, so an inner scope would switch off
    // an outer one.
    SBigEndianRead() { NLibrary::g_readBigEndian = true; }
    ~SBigEndianRead() { NLibrary::g_readBigEndian = false; }
};
} // namespace

// Outside the anonymous namespace: the tests derive from it.

struct ModelFileTest : ::testing::Test
{
    void SetUp() override
    {
        CRenderBlockFactory::SetInstance(&factory);
        ASSERT_TRUE(factory.RegisterType(std::make_unique<CMeshKindType>()));
    }
    void TearDown() override { CRenderBlockFactory::SetInstance(nullptr); }

    // The body is encoded here, while WriteModelFile encodes the rest, so a big-endian file needs
    // the flag in both calls.
    static SBlockRecord Mesh(uint32_t vertices, uint32_t sortKey = 1, bool bigEndian = false)
    {
        SMeshBody body = MakeMeshBody(vertices);
        body.sortKey = sortKey;
        return {MeshKindHash(), WriteMeshBody(body, bigEndian)};
    }
    // Returns the reader's own code: in these tests 1 for a loaded model and 0 for a failure. The
    // stream name matters because the version messages start with it.
    int Read(const std::vector<uint8_t>& bytes, CMeshModel& model)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "models\\test.rbm");
        return CModel::ReadLod(model, stream);
    }

    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

TEST_F(ModelFileTest, HeaderVariantsLoadOrFailWithTheirMessages)
{
    struct SCase
    {
        const char* tag;
        uint32_t major, minor, revision;
        int result;
        const char* message;
    };
    // Major and minor must both match 1.13. The revision takes no part: 0, 7 and 0xFFFFFFFF all
    // load.
    const SCase cases[] = {
        {"RBMDX", 1, 13, 0, 0, "Wrong model format: RBMDX\n"},
        {"RBMDL", 1, 12, 4, 0, "models\\test.rbm: Wrong model version: (1.12.4) engine uses (1.13.0)\n"},
        {"RBMDL", 2, 13, 0, 0, "models\\test.rbm: Wrong model version: (2.13.0) engine uses (1.13.0)\n"},
        {"RBMDL", 1, 13, 0, 1, nullptr},
        {"RBMDL", 1, 13, 7, 1, nullptr},
        {"RBMDL", 1, 13, 0xFFFFFFFF, 1, nullptr},
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        SModelHeader header;
        header.tag = c.tag;
        header.major = c.major;
        header.minor = c.minor;
        header.revision = c.revision;
        CMeshModel model;
        EXPECT_EQ(Read(WriteModelFile(header, {Mesh(3)}), model), c.result) << c.tag << c.minor;
        // Each file holds one mesh, so the result code doubles as the expected block count: 1 when
        // loaded, 0 when the header is refused.
        EXPECT_EQ(model.blocks.size(), size_t(c.result)) << c.tag << c.minor;
        if (c.message)
        {
            EXPECT_EQ(diagnostics.Count(c.message), 1u) << diagnostics.Text();
        }
    }
    EXPECT_EQ(diagnostics.CountContaining("models\\test.rbm: "), 0u); // the last cases load quietly
}

TEST_F(ModelFileTest, ZeroBlocksGiveBoundsAndRadius)
{
    struct SCase
    {
        float min[3], max[3], radius;
    };
    // The radius runs from the model's origin to the farthest corner and is not half the box's
    // size: the second box spans only 2 to 3 on x, yet its radius is 3.
    const SCase cases[] = {{{-1, -1, -1}, {1, 1, 1}, std::sqrt(3.0f)}, {{2, 0, 0}, {3, 0, 0}, 3.0f}};
    for (const SCase& c : cases)
    {
        SModelHeader header;
        std::memcpy(header.boundsMin, c.min, 12);
        std::memcpy(header.boundsMax, c.max, 12);
        CMeshModel model;
        ASSERT_EQ(Read(WriteModelFile(header, {}), model), 1);
        EXPECT_TRUE(model.blocks.empty());
        EXPECT_FLOAT_EQ(model.radius, c.radius);
        EXPECT_EQ(model.boundsMax[0], c.max[0]);
        // A non-null marker address that is only compared, never dereferenced. Starting from null,
        // a call that wrote null could not be told from one that left the pointer alone.
        IRenderBlock* const* untouched = reinterpret_cast<IRenderBlock* const*>(&model);
        IRenderBlock* const* out = untouched;
        EXPECT_EQ(model.GetRenderBlocks(0, out), 0);
        EXPECT_EQ(out, untouched);
    }
}

TEST_F(ModelFileTest, BadCheckWordKeepsEarlierBlocksAndInvalidBlocksAreSkipped)
{
    // A wrong check word ends the read: the result is 0, the two blocks read before it stay in the
    // model, and the good fourth record is never reached.
    SBlockRecord broken = Mesh(3);
    broken.check = 0x89ABCDEE;
    CMeshModel model;
    EXPECT_EQ(Read(WriteModelFile({}, {Mesh(3), Mesh(6), broken, Mesh(3)}), model), 0);
    EXPECT_EQ(model.blocks.size(), 2u);
    EXPECT_EQ(diagnostics.CountContaining("is corrupted."), 1u);

    CMeshModel skipping;
    // A mesh with sort key 0xDEAD is left out without failing the file. The one block kept has 6
    // vertices, so reading went on correctly at the next record.
    ASSERT_EQ(Read(WriteModelFile({}, {Mesh(3, 0xDEAD), Mesh(6)}), skipping), 1);
    ASSERT_EQ(skipping.blocks.size(), 1u);
    EXPECT_EQ(static_cast<CMeshKindBlock*>(skipping.blocks[0])->GetVertexCount(), 6u);
    EXPECT_EQ(skipping.GetRenderBlockCountInSlot(3), 1);
}

TEST_F(ModelFileTest, BigEndianFileReadsTheSameModel)
{
    // The test values change when their bytes are reversed, so a missed swap shows: sort key 77 is
    // 0x4D and would come back as 0x4D000000.
    SModelHeader header;
    header.boundsMax[1] = 5.0f;
    CMeshModel little, big;
    ASSERT_EQ(Read(WriteModelFile(header, {Mesh(6, 77)}), little), 1);
    {
        SBigEndianRead swap;
        ASSERT_EQ(Read(WriteModelFile(header, {Mesh(6, 77, true)}, true), big), 1);
    }
    ASSERT_EQ(big.blocks.size(), 1u);
    auto* a = static_cast<CMeshKindBlock*>(little.blocks[0]);
    auto* b = static_cast<CMeshKindBlock*>(big.blocks[0]);
    EXPECT_EQ(b->GetSortKey(), 77u);
    EXPECT_EQ(a->GetVertexCount(), b->GetVertexCount());
    EXPECT_EQ(a->GetIndexCount(), b->GetIndexCount());
    EXPECT_EQ(big.boundsMax[1], 5.0f);
    EXPECT_EQ(big.radius, little.radius);
}

TEST_F(ModelFileTest, BlockFailuresReportTheirMessages)
{
    struct SCase
    {
        const char* what;
        SBlockRecord record;
        const char* message;
    };
    SMeshBody wrongVersion = MakeMeshBody(3);
    wrongVersion.version = 1;
    SMeshBody pastTheVertices = MakeMeshBody(3);
    pastTheVertices.indices[2] = 3;
    SBlockRecord hugeVertices = Mesh(0);
    // The vertex count sits after the version byte, eight empty names and the sort key.
    const size_t countAt = 1 + 8 * 4 + 4;
    // Bytes FF FF FF 0F make 0x0FFFFFFF vertices. At this mesh's 40 bytes each that is 10737418200
    // bytes, more than 32 bits can hold, so a size check on a wrapped product could miss it.
    std::memset(hugeVertices.body.data() + countAt, 0xFF, 3);
    hugeVertices.body[countAt + 3] = 0x0F;
    SBlockRecord topBitVertices = Mesh(0);
    // All four bytes set gives 0xFFFFFFFF, which is -1 when taken as a signed number and would
    // slip under an upper limit.
    std::memset(topBitVertices.body.data() + countAt, 0xFF, 4);
    SBlockRecord hugeIndices = Mesh(0);
    // With no vertices the index count follows the vertex count directly, at countAt + 4.
    std::memset(hugeIndices.body.data() + countAt + 4, 0xFF, 4);
    const SCase cases[] = {
        {"unknown kind", {0x12345678, {}}, "Error creating renderblock with hash: 305419896\n"},
        {"version",
         {MeshKindHash(), WriteMeshBody(wrongVersion)},
         "Error: Wrong version number when reading an object of type TestMesh.\n"},
        {"indices past the vertices",
         {MeshKindHash(), WriteMeshBody(pastTheVertices)},
         "ReadObject failed\n"},
        {"huge vertex count", hugeVertices, "ReadObject failed\n"},
        {"vertex count with the top bit", topBitVertices, "ReadObject failed\n"},
        {"huge index count", hugeIndices, "ReadObject failed\n"},
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        CMeshModel model;
        // A good mesh comes first, so each case also shows that a failing block leaves the one
        // before it in place.
        EXPECT_EQ(Read(WriteModelFile({}, {Mesh(3), c.record}), model), 0) << c.what;
        EXPECT_EQ(model.blocks.size(), 1u) << c.what;
        EXPECT_EQ(diagnostics.Count(c.message), 1u) << c.what << ": " << diagnostics.Text();
    }
}

TEST_F(ModelFileTest, AFileCutAnywhereFailsWithoutReadingPastIt)
{
    const std::vector<uint8_t> whole = WriteModelFile({}, {Mesh(3), Mesh(6)});
    for (size_t size = 0; size < whole.size(); ++size)
    {
        // A copy of exactly that size, so that a read past it shows under the sanitizers.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        CMeshModel model;
        EXPECT_EQ(Read(cut, model), 0) << size;
    }
    CMeshModel model;
    EXPECT_EQ(Read(whole, model), 1);
}

TEST(ModelTest, InflateBoundsOnceAndPlatformFileNames)
{
    CMeshModel model;
    // The box's diagonal is 5, from sides 3 and 4, and a factor of 1 moves each side out by half
    // of it: 0 - 2.5 = -2.5 and 4 + 2.5 = 6.5. The second call must change nothing, or the values
    // would have grown again.
    const float min[3] = {0, 0, 0}, max[3] = {3, 4, 0};
    std::memcpy(model.boundsMin, min, 12);
    std::memcpy(model.boundsMax, max, 12);
    const float factor[3] = {1, 1, 1};
    model.InflateBounds(factor);
    model.InflateBounds(factor);
    EXPECT_FLOAT_EQ(model.boundsMin[0], -2.5f);
    EXPECT_FLOAT_EQ(model.boundsMax[1], 6.5f);

    struct SCase
    {
        const char* name;
        uint32_t flags;
        const char* expected;
    };
    // Flag 4 wins over 8, so 12, which holds both, gives the .rbx360 name. The .lod names pass
    // through unchanged.
    const SCase cases[] = {
        {"models\\deer.rbm", 4, "models\\deer.rbx360"},  {"models\\deer.rbm", 8, "models\\deer.rb3"},
        {"models\\deer.rbm", 12, "models\\deer.rbx360"}, {"models\\deer.rbm", 0, "models\\deer.rbm"},
        {"models\\deer.lod", 4, "models\\deer.lod"},     {"models\\deer.lod", 8, "models\\deer.lod"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(GetPlatformFileName(c.name, c.flags), c.expected) << c.name << " " << c.flags;
}

TEST_F(ModelFileTest, TheModelManagerReadsAndKeepsModelsWeakly)
{
    CModelManager manager;
    CModelManager::SetInstance(&manager);
    const std::vector<uint8_t> bytes = WriteModelFile({}, {Mesh(3)});
    // Creating the resource also enters it in the current manager, and the lookup below finds it
    // although the case of the name differs. With null data that lookup can only return a model
    // that already exists.
    std::shared_ptr<IResource> first =
        CModel::CreateResource("Models\\Deer.rbm", bytes.data(), uint32_t(bytes.size()), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.GetModel("models\\deer.rbm", nullptr, 0, 0), first);
    const std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_EQ(manager.GetModel("junk.rbm", junk.data(), 3, 0), nullptr);
    // This was the last strong reference. The manager's entry does not keep the model alive, so
    // the same lookup now gives null.
    first.reset();
    EXPECT_EQ(manager.GetModel("models\\deer.rbm", nullptr, 0, 0), nullptr);
    // Clears the pointer before the local manager goes. With no manager, creation gives null even
    // for bytes that loaded above.
    CModelManager::SetInstance(nullptr);
    EXPECT_EQ(CModel::CreateResource("models\\deer.rbm", bytes.data(), uint32_t(bytes.size()), 0), nullptr);
}

// ---------------------------------------------------------------- vertex records

TEST(VertexStreamTest, SwapRoutinesFollowTheFieldWidths)
{
    using namespace NGraphicsEngine;
    // Each byte will hold its own position, so the expected arrays below list the source offset of
    // each byte.
    std::vector<uint8_t> record(52);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = uint8_t(i);
    {
        std::vector<uint8_t> carPaint = record;
        SwapVertex52(carPaint.data());
        // Four 4-byte fields, then four 2-byte fields, then 27 as the first byte of another 4-byte
        // field at offset 24.
        const uint8_t expected[] = {3,  2,  1,  0,  7,  6,  5,  4,  11, 10, 9,  8, 15,
                                    14, 13, 12, 17, 16, 19, 18, 21, 20, 23, 22, 27};
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), carPaint.begin()));
    }
    {
        std::vector<uint8_t> road = record;
        SwapVertex12Road(road.data());
        const uint8_t expected[] = {3, 2, 1, 0, 7, 6, 5, 4, 8, 9, 10, 11};
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), road.begin()));
    }

    SBigEndianRead swap;
    // 3F 80 00 00 is 1.0 as a big-endian float. The 12 34 at offset 16 is a 2-byte field, so its
    // low byte 34 comes first after the swap.
    const uint8_t bigOne[24] = {0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    float first = 0;
    uint8_t out[24];
    NLibrary::CRamStream stream(bigOne, sizeof(bigOne));
    ASSERT_EQ(ReadVertexArray(stream, kVertex24, out, 1), 24u);
    std::memcpy(&first, out, 4);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(out[16], 0x34);
    // The raw layout is copied as it is, even though big-endian reading is still on.
    NLibrary::CRamStream raw(bigOne, sizeof(bigOne));
    ASSERT_EQ(ReadVertexArray(raw, kVertex24Raw, out, 1), 24u);
    EXPECT_EQ(0, std::memcmp(out, bigOne, 24));
}

TEST(VertexStreamTest, BuffersFromCountsAndSwappedIndexWrites)
{
    using namespace NGraphicsEngine;
    const uint8_t zero[4] = {};
    SVertexBufferResource* slot = CreateVertexBuffer(1, 40, 1, 0, nullptr);
    NLibrary::CRamStream empty(zero, 4);
    EXPECT_EQ(ReadVertexBuffer(empty, kVertex40, slot), 0);
    EXPECT_EQ(slot, nullptr); // the old buffer was released

    NTest::CMemoryWriteStream out;
    const uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    NLibrary::g_writeBigEndian = true;
    // Returns the bytes written, 6, not the 3 values. High bytes come first, so 0x0102 lands as 1,
    // 2.
    EXPECT_EQ(NLibrary::WriteUInt16Array(out, values, 3), 6u);
    NLibrary::g_writeBigEndian = false;
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(RenderBlockBaseTest, LightSelectionKeepsFourInListOrder)
{
    using namespace NGraphicsEngine;
    SPointLight lights[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        lights[i].position[0] = float(i);
        lights[i].radius = 2.0f;
        lights[i].colour[0] = 0.5f;
    }
    const float centre[3] = {0, 0, 0};
    float records[32];
    // All six lights reach the sphere, but there is room for four records of eight floats. The
    // first four in list order stay, so record 3 holds the light at x = 3.
    EXPECT_EQ(SelectLightsForSphere(lights, 6, centre, 10.0f, records), 4);
    EXPECT_EQ(records[3 * 8], 3.0f);
    EXPECT_EQ(records[3], 0.25f);
    EXPECT_EQ(SelectLightsForSphere(lights, 6, centre, 0.5f, records), 3); // 0, 1 and 2 within 2.5
    // The first call filled this fourth record, so the zeros show that a call clears the records
    // it does not use.
    EXPECT_TRUE(std::all_of(records + 24, records + 32, [](float v) { return v == 0.0f; }));
    const float half[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(SelectLightsForBox(lights + 3, 3, centre, half, records), 0); // 2.5 away, radius 2
    EXPECT_EQ(SelectLightsForBox(lights, 3, centre, half, records), 3);
}

TEST(RenderBlockBaseTest, ReadStepsStopAtAWrongVersionAndLeaveNoIndexBufferForNoIndices)
{
    NTest::CDiagnostics diagnostics;
    CMeshKindType type;
    SMeshBody wrong = MakeMeshBody(3);
    wrong.version = 2;
    const std::vector<uint8_t> bytes = WriteMeshBody(wrong);
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    CMeshKindBlock refused(type);
    EXPECT_FALSE(refused.Read(stream));
    // Only the version byte has been taken from the stream when the read gives up.
    EXPECT_EQ(stream.Tell(), 1);

    // Two vertices make no triangle, so this body has no indices and the read succeeds with a null
    // index buffer. The 80 bytes are 2 vertices of 40.
    const std::vector<uint8_t> plain = WriteMeshBody(MakeMeshBody(2));
    NLibrary::CRamStream second(plain.data(), plain.size());
    CMeshKindBlock block(type);
    ASSERT_TRUE(block.Read(second));
    EXPECT_EQ(block.GetIndexBuffer(), nullptr);
    EXPECT_EQ(block.GetIndexCount(), 0u);
    EXPECT_EQ(block.GetVertexCount(), 2u);
    EXPECT_EQ(block.GetVertexBytes(), 80u);
}

// ---------------------------------------------------------------- LOD models

template <class TPolicy> struct LodModelTest : ::testing::Test
{
};
using LodPolicies = ::testing::Types<CSharedLodModelPolicy, CWeakLodModelPolicy>;
TYPED_TEST_SUITE(LodModelTest, LodPolicies);

TYPED_TEST(LodModelTest, PresentSlotsAreCompactedAndOnlyMeshModelsTaken)
{
    TLodModel<TypeParam> lod;
    lod.UpdateBounds();
    EXPECT_EQ(lod.boundsMin[0], 0.0f);
    EXPECT_EQ(lod.radius, 0.0f);

    // The local pointers keep both steps alive; under the weak policy the container alone would
    // not.
    auto nearStep = std::make_shared<CMeshModel>();
    auto farStep = std::make_shared<CMeshModel>();
    farStep->blocks.push_back(nullptr); // counted, never drawn here
    for (int axis = 0; axis < 3; ++axis)
    {
        nearStep->boundsMin[axis] = -1.0f;
        nearStep->boundsMax[axis] = 1.0f;
        farStep->boundsMin[axis] = -1.0f;
        farStep->boundsMax[axis] = 3.0f;
    }
    nearStep->boundsMin[0] = -2.0f;
    lod.SetLod(0, nearStep);
    lod.SetLod(3, farStep);
    lod.SetLod(1, std::make_shared<TLodModel<TypeParam>>()); // not a mesh model
    lod.SetLod(2, std::make_shared<CModel>());
    EXPECT_EQ(lod.GetLodCount(), 2);
    IRenderBlock* const* blocks = nullptr;
    EXPECT_EQ(lod.GetRenderBlocks(1, blocks), 1) << "LOD 1 is slot 3";
    EXPECT_EQ(lod.GetRenderBlocks(0, blocks), 0) << "an empty step draws nothing";
    // The same variable went into the LOD 1 call above, so an empty step must leave null and not
    // the earlier step's blocks.
    EXPECT_EQ(blocks, nullptr);
    EXPECT_EQ(lod.GetRenderBlocks(2, blocks), 0);
    // This call takes the slot number, 3, where GetRenderBlocks takes the position among the
    // filled slots, 1.
    EXPECT_EQ(lod.GetRenderBlockCountInSlot(3), 1);
    EXPECT_EQ(lod.GetRenderBlockCountInSlot(1), 0);
    lod.UpdateBounds();
    EXPECT_EQ(lod.boundsMin[0], -2.0f);
    EXPECT_EQ(lod.boundsMax[1], 3.0f);
    farStep->blocks.clear();
}

TEST(LodModelWeakTest, AStepGoesWithItsLastHolderButTheCountWaitsForSetLod)
{
    TLodModel<CWeakLodModelPolicy> lod;
    auto first = std::make_shared<CMeshModel>();
    auto second = std::make_shared<CMeshModel>();
    lod.SetLod(0, first);
    lod.SetLod(1, second);
    second.reset();
    // The weak entry has already expired, but the count is only worked out again in SetLod, so it
    // still says 2 while the block queries for that step give nothing.
    EXPECT_EQ(lod.GetLodCount(), 2);
    IRenderBlock* const* blocks = nullptr;
    EXPECT_EQ(lod.GetRenderBlockCountInSlot(1), 0);
    EXPECT_EQ(lod.GetRenderBlocks(1, blocks), 0);
    lod.SetLod(0, first);
    EXPECT_EQ(lod.GetLodCount(), 1);
}
