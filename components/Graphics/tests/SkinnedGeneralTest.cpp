/*
 * Builds skinned block files in memory, reads them back, and draws them on a device to check what
 * reaches the screen. SkinnedReadTest needs no device: it hands the bytes to ReadLod and looks at
 * the resulting blocks or the logged messages. SkinnedDrawTest loads the same kind of bytes,
 * queues an instance of the block in the default render pass, ends the frame, and counts
 * back-buffer pixels or recorded device calls. Both fixtures publish their own factory through a
 * static pointer, which must be set before a load and cleared before the fixture goes.
 */
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/MetaPaperDoll.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderPass.h"
#include "Graphics/Texture.h"
#include "MeshKind.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "SkinnedWriter.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace
{
const uint32_t kSkinnedHash = MakeKeyFromString(std::string("SkinnedGeneral"));

std::vector<uint8_t> SkinnedModel(const std::vector<SSkinnedBody>& bodies)
{
    std::vector<SBlockRecord> records;
    for (const SSkinnedBody& body : bodies)
        records.push_back({kSkinnedHash, WriteSkinnedGeneralBody(body)});
    return WriteModelFile(SModelHeader(), records);
}

// Two quads of four vertices with one batch per quad: vertices 0 to 3 follow bone 0, and 4 to 7
// follow bone 1. The tests change single fields of this good body.
SSkinnedBody TwoQuads()
{
    SSkinnedBody body = MakeSkinnedQuads(2, kSkinnedQuadLeft, kSkinnedQuadStep, kSkinnedQuadSize);
    body.textures[0] = "skin.dds";
    return body;
}

// Matches the call kind and both of its arguments. For a draw these are the primitive type and
// count, for a render state the state and its value.
uint32_t CountSkinnedCalls(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind,
                           uint32_t a, uint32_t b)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind && call.a == a && call.b == b ? 1 : 0;
    return count;
}

// Green must exceed 100 and beat both red and blue. The blue clear colour and the red replacement
// texture have next to no green, so neither counts.
bool IsSkin(const uint8_t* p) { return p[1] > 100 && p[1] > p[2] && p[1] > p[0]; }
} // namespace

// Reading, without a device.
struct SkinnedReadTest : ::testing::Test
{
    void SetUp() override
    {
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // Registered as well because one test mixes a record of this type into the file.
        ASSERT_TRUE(factory.RegisterType(std::make_unique<CMeshKindType>()));
    }
    void TearDown() override { CRenderBlockFactory::SetInstance(nullptr); }
    int Read(const std::vector<uint8_t>& bytes, NModelSystem::CMeshModel& model)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "skinned.rbm");
        return NModelSystem::CModel::ReadLod(model, stream);
    }
    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

// A record that is read but found invalid is dropped without failing the model. Of the two records
// one block is left, and its modelIndex is still 1, its place in the file.
TEST_F(SkinnedReadTest, ABlockReadsItsStreamsBatchesAndItsRecordNumber)
{
    SSkinnedBody body = TwoQuads();
    body.flags = 0x4;
    body.values[1] = 0.5f;
    SMeshBody invalid = MakeMeshBody(3);
    invalid.sortKey = 0xDEAD; // reads, but is not valid
    const std::vector<uint8_t> bytes =
        WriteModelFile(SModelHeader(), {{MeshKindHash(), WriteMeshBody(invalid)},
                                        {kSkinnedHash, WriteSkinnedGeneralBody(body)}});
    NModelSystem::CMeshModel model;
    ASSERT_EQ(Read(bytes, model), 1) << diagnostics.Text();
    ASSERT_EQ(model.blocks.size(), 1u);
    auto* block = dynamic_cast<CRenderBlockSkinnedGeneral*>(model.blocks[0]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->modelIndex, 1u) << "the record number counts the dropped record";
    EXPECT_FALSE(block->IsOpaque());
    EXPECT_EQ(block->valueB, 0.5f);
    ASSERT_EQ(block->skinBatches.size(), 2u);
    EXPECT_EQ(block->skinBatches[1].firstVertex, 4u);
    EXPECT_EQ(block->skinBatches[1].bones[0], 1u);
    EXPECT_EQ(block->GetVertexCount(), 8u);
    EXPECT_EQ(block->GetIndexCount(), 6u);
    SVertexBufferResource* buffer = nullptr;
    // The offset starts at 1 so that the later check for 0 proves GetStream wrote it.
    uint32_t stride = 0, offset = 1;
    ASSERT_TRUE(block->GetStream(1, buffer, stride, offset));
    EXPECT_EQ(buffer, block->GetVertexBuffer(1));
    EXPECT_NE(buffer, block->GetVertexBuffer(0));
    EXPECT_EQ(stride, 20u);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(block->GetStream(2, buffer, stride, offset));
    EXPECT_EQ(block->GetVertexBuffer(2), nullptr);
    EXPECT_EQ(block->GetType()->GetFlags(), 0x20u);
}

TEST_F(SkinnedReadTest, BadBodiesFailTheModel)
{
    SSkinnedBody noSecond = TwoQuads();
    noSecond.secondCount = 0;
    SSkinnedBody wrongVersion = TwoQuads();
    wrongVersion.version = 1;
    SSkinnedBody pastTheEnd = TwoQuads();
    pastTheEnd.indices[2] = 8;
    SSkinnedBody manyBatches = TwoQuads();
    std::vector<uint8_t> hugeBatchCount = SkinnedModel({manyBatches});
    // The batch count sits after the header, the hash, the body's fixed part
    // and the two streams: find it by its value 2 followed by the first batch.
    const std::vector<uint8_t> body = WriteSkinnedGeneralBody(manyBatches);
    // The first six terms are the 53 bytes ahead of the body. Counted from the body's end, 16
    // bytes follow the batches, and the count with its two 14-byte batches takes 4 + 28 = 32, so
    // the count starts at 53 + body.size() - 48.
    const size_t batchCountAt = 4 + 5 + 12 + 24 + 4 + 4 + (body.size() - (4 + 2 * (12 + 2)) - (4 + 12));
    ASSERT_EQ(hugeBatchCount[batchCountAt], 2);
    // Sets the top byte of the little-endian count, turning 2 into 0x40000002 batches, far more
    // than the file holds.
    hugeBatchCount[batchCountAt + 3] = 0x40;
    struct SCase
    {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> cut = SkinnedModel({TwoQuads()});
    cut.resize(cut.size() - 7);
    const SCase cases[] = {
        {SkinnedModel({noSecond}), "ReadObject failed"},
        {SkinnedModel({wrongVersion}), "Wrong version number when reading an object of type SkinnedGeneral"},
        {SkinnedModel({pastTheEnd}), "names vertex 8 of 8"},
        {hugeBatchCount, "ReadObject failed"},
        {cut, "ReadObject failed"},
    };
    for (const SCase& c : cases)
    {
        // Three cases expect the same text, so a message left from an earlier case would hide a
        // missing one.
        diagnostics.Clear();
        NModelSystem::CMeshModel model;
        EXPECT_EQ(Read(c.bytes, model), 0) << c.message;
        EXPECT_TRUE(diagnostics.Saw(c.message)) << diagnostics.Text();
    }
}

// On the device: the sample quads through the default pass, the camera on +z.
class SkinnedDrawTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for before going on.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        WriteData("Textures/skin.dds", NTextureTool::BuildFlatDds(8, 8, kSkinColour));
        WriteData("Textures/other.dds", NTextureTool::BuildFlatDds(8, 8, 0xFFFF0000));
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // Clears to pure blue, which IsSkin rejects, so the pixel counts see the quads alone.
        // Depth is cleared too, because the tests draw several frames and old depth values could
        // reject new pixels.
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        // The order matters: instances point at blocks owned by the model, and both go before the
        // base class tears its part down.
        instances.reset();
        model.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // The block belongs to the model member, so the reference must not be used after the next
    // Load().
    CRenderBlockSkinnedGeneral& Load(const SSkinnedBody& body)
    {
        const std::vector<uint8_t> bytes = SkinnedModel({body});
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "skinned.rbm");
        model = std::make_shared<NModelSystem::CMeshModel>();
        EXPECT_EQ(NModelSystem::CModel::ReadLod(*model, stream), 1);
        return *dynamic_cast<CRenderBlockSkinnedGeneral*>(model->blocks.at(0));
    }
    void Frame(CRenderBlockInstance* instance, float distance = 5.0f)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0, 0, distance));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        RenderEngine().GetDefaultRenderPass()->AddInstance(instance, false, false);
        engine->EndFrame();
    }
    // Skin pixels of the middle row left and right of the centre, and of the
    // right half anywhere.
    struct SCounts
    {
        int middleLeft = 0;
        int middleRight = 0;
        int right = 0;
    };
    SCounts Count()
    {
        const std::vector<uint8_t> rgba = BackBuffer();
        SCounts counts;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                if (!IsSkin(Pixel(rgba, x, y)))
                    continue;
                // The centre column is left out here, yet the middle-row count below takes it as
                // right.
                counts.right += x > kWidth / 2 ? 1 : 0;
                if (y == kHeight / 2)
                    (x < kWidth / 2 ? counts.middleLeft : counts.middleRight) += 1;
            }
        return counts;
    }
    // A quad is two triangles, so a batch shows up as a triangle-list draw with a count of 2.
    // Draws of another size are not counted.
    uint32_t DrawCalls()
    {
        return CountSkinnedCalls(device->GetRecord(), NPlatform::EDeviceCall::DrawIndexed,
                                 NPlatform::D3DPT_TRIANGLELIST, 2);
    }

    CRenderBlockFactory factory;
    CRenderPass* clear = nullptr;
    std::shared_ptr<NModelSystem::CMeshModel> model;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(SkinnedDrawTest, TheBindPoseDrawsBothQuadsAndAMovedBoneMovesItsQuad)
{
    CRenderBlockSkinnedGeneral& block = Load(TwoQuads());
    CRenderBlockInstance* instance = instances->Make(&block);
    device->SetRecording(true);
    Frame(instance);
    device->SetRecording(false);
    EXPECT_EQ(DrawCalls(), 2u) << "one draw per batch";
    const SCounts bind = Count();
    EXPECT_GT(bind.middleLeft, 0);
    EXPECT_GT(bind.middleRight, 0);
    const std::vector<uint8_t> rgba = BackBuffer();
    EXPECT_FALSE(IsSkin(Pixel(rgba, kWidth / 2, kHeight / 2))) << "the gap between the quads";

    auto palette = std::make_shared<CSkinningPaletteData>();
    palette->Initialise(2);
    // Element [1][3] is the y part of the translation. Bone 0 stays as Initialise() set it, and
    // the same palette goes into both slots below.
    for (auto& bones : palette->bones)
        bones[1].m[1][3] = 0.7f; // bone 1 lifts its quad
    instances->data.textureSlots[0] = palette;
    instances->data.textureSlots[1] = palette;
    Frame(instances->Make(&block));
    const SCounts moved = Count();
    EXPECT_EQ(moved.middleLeft, bind.middleLeft) << "bone 0 stays";
    EXPECT_EQ(moved.middleRight, 0) << "the right quad left the middle row";
    // This count takes in any row, which tells a quad that moved up from one that was not drawn at
    // all.
    EXPECT_GT(moved.right, 0) << "and is drawn higher";

    // A palette too short for bone 1 draws the quad in its bind pose.
    palette->boneCount = 1;
    // With a count of 1 the valid bone is 0. The batch that names bone 1 is still drawn, unmoved,
    // so its pixels are back in the middle row.
    Frame(instances->Make(&block));
    EXPECT_GT(Count().middleRight, 0);
}

TEST_F(SkinnedDrawTest, EyeGlossFadesWithDistanceAndFlagsChooseTheCulling)
{
    SSkinnedBody eye = MakeSkinnedQuads(1, -0.5f, 0.0f, 1.0f);
    eye.textures[0] = "skin.dds";
    eye.flags = 0x4;
    struct SGloss
    {
        float distance;
        uint32_t draws;
    };
    // At distance 5 the quad takes one draw. At 10 the fade has run out and the draw is left out
    // altogether, not issued as a transparent one.
    for (const SGloss& c : {SGloss{5.0f, 1}, SGloss{10.0f, 0}})
    {
        CRenderBlockSkinnedGeneral& block = Load(eye);
        device->SetRecording(true);
        device->ClearRecord();
        Frame(instances->Make(&block), c.distance);
        device->SetRecording(false);
        EXPECT_EQ(DrawCalls(), c.draws) << c.distance;
    }

    using namespace NPlatform;
    struct SCull
    {
        uint32_t flags;
        uint32_t cull;
    };
    for (const SCull& c :
         {SCull{0x00010000, D3DCULL_NONE}, SCull{0x00000101, D3DCULL_NONE}, SCull{0x00000003, D3DCULL_CW}})
    {
        SSkinnedBody body = TwoQuads();
        body.flags = c.flags;
        CRenderBlockSkinnedGeneral& block = Load(body);
        device->SetRecording(true);
        device->ClearRecord();
        Frame(instances->Make(&block));
        device->SetRecording(false);
        EXPECT_GE(CountSkinnedCalls(device->GetRecord(), EDeviceCall::RenderState, D3DRS_CULLMODE, c.cull),
                  1u)
            << std::hex << c.flags;
    }
}

// Follows one instance through its paper doll: no query result yet, seen, behind the camera,
// retextured, and at last hidden. The steps build on each other, since the doll keeps its state
// between them.
TEST_F(SkinnedDrawTest, APaperDollHidesOrRetexturesAndCountsVisiblePixels)
{
    CRenderBlockSkinnedGeneral& block = Load(TwoQuads());
    auto doll = std::make_unique<NModelSystem::CMetaPaperDoll>();
    auto ownerHolder = std::make_unique<NModelSystem::CModelInstance>(model, false);
    NModelSystem::CModelInstance& owner = *ownerHolder;
    // release() gives the doll to the instance, so the test keeps a plain pointer to it and does
    // not delete it.
    owner.SetMetaData(doll.release());
    auto* meta = static_cast<NModelSystem::CMetaPaperDoll*>(owner.GetMetaData());
    CMatrix4f identity;
    owner.SetTransformTeleport(&identity);
    owner.Submit(nullptr, nullptr, false, false);
    uint32_t pixels = 99;
    EXPECT_TRUE(owner.QueryOcclusion(&pixels)) << "no result yet counts as unseen";
    EXPECT_EQ(pixels, 0u);
    ASSERT_EQ(meta->GetQueryCount(), 1u);

    CRenderBlockInstance* record = instances->Make(&block);
    record->SetRenderData(&owner);
    // Seen: the query goes out, then its answer comes back in a later frame.
    for (int frame = 0; frame < 500 && (frame < 2 || meta->IsQueryInFlight(0)); ++frame)
        Frame(record);
    EXPECT_FALSE(owner.QueryOcclusion(&pixels));
    EXPECT_GT(pixels, 0u);

    // Turned away, nothing passes.
    CMatrix4f behind;
    // The camera stands at z = 5 and looks towards the origin, so z = 20 is 15 units behind it.
    behind.SetTranslation(CVector3f(0, 0, 20));
    owner.SetTransformTeleport(&behind);
    // At least two frames are drawn, so a query from the new position can go out before
    // IsQueryInFlight decides. The limit of 500 turns an answer that does not come into a failed
    // check instead of a hang.
    for (int frame = 0; frame < 500 && (frame < 2 || meta->IsQueryInFlight(0)); ++frame)
        Frame(record);
    EXPECT_TRUE(owner.QueryOcclusion(&pixels));
    EXPECT_EQ(pixels, 0u);

    // A replacement record tints and retextures; a hidden texture draws nothing.
    owner.SetTransformTeleport(&identity);
    NModelSystem::SPaperDollLayerRecord layer;
    layer.replaced = block.GetMaterial().GetTexture(0);
    ASSERT_NE(layer.replaced, nullptr);
    layer.diffuse1 = CTextureManager::GetInstance()->GetTexture("other.dds");
    meta->SetRecord(layer);
    Frame(record);
    Frame(record);
    const std::vector<uint8_t> rgba = BackBuffer();
    int red = 0;
    for (int x = 0; x < kWidth; ++x)
    {
        const uint8_t* p = Pixel(rgba, x, kHeight / 2);
        red += p[0] > 150 && p[1] < 80 ? 1 : 0;
    }
    EXPECT_GT(red, 0);
    // The value to hide is the identity of the block's own texture, not of the replacement. The
    // replacement record is still set, and hiding wins over it.
    const uintptr_t hidden = NModelSystem::TextureIdentity(layer.replaced.get());
    meta->AddValue(hidden);
    device->SetRecording(true);
    device->ClearRecord();
    Frame(record);
    SPassContext depth;
    depth.deviceContext = context;
    block.DrawDepth(depth, *record);
    device->SetRecording(false);
    EXPECT_EQ(DrawCalls(), 0u) << "hidden in colour and depth";
    // The metadata and its queries go while the device is still there.
    ownerHolder.reset();
    for (int i = 0; i < 3; ++i)
        NModelSystem::CModelInstance::FlipFrame();
}
