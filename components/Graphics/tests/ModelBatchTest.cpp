/*
 * Exercises merged render blocks and the batches that draw groups of models at three levels of
 * detail. The first tests pass block bodies through an in-memory model file and inspect the device
 * calls a draw records. The later ones write a batch file, create its resource, move the camera
 * and count the pass entries that an update adds. Both halves rest on one rule: a block that owns
 * buffers lends them to blocks that hold pieces, and a piece block without a lender draws nothing.
 * The resource owns the batch, so it has to stay alive while a test uses the reference.
 */
#include "Graphics/ModelBatch.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockMerged.h"
#include "ModelWorldTestSupport.h"
#include "RenderTestKind.h"

#include <gtest/gtest.h>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace ModelBatchTests
{
// Wraps the body as the single block of a model file and reads it back through ReadLod, in either
// byte order. Returns null when ReadLod does not report 1, so callers must check the result before
// using it.
std::unique_ptr<NModelSystem::CMeshModel> ReadMergedModel(const SMergedBody& body, bool bigEndian = false)
{
    SModelHeader header;
    const std::vector<uint8_t> bytes = WriteModelFile(
        header, {{MakeKeyFromString(std::string("Merged")), WriteMergedBody(body, bigEndian)}}, bigEndian);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "merged.rbm");
    auto model = std::make_unique<NModelSystem::CMeshModel>();
    // The byte order is a global that the readers share. It is set just for this read and put back
    // before the result is looked at, so a failed read cannot leave later reads swapped.
    NLibrary::g_readBigEndian = bigEndian;
    const int read = NModelSystem::CModel::ReadLod(*model, stream);
    NLibrary::g_readBigEndian = false;
    return read == 1 ? std::move(model) : nullptr;
}

// Gives null both when slot 0 is empty and when its first block is of another type. The pointer is
// borrowed from the model and must not be used once the model is gone.
CRenderBlockMerged* FirstMerged(const NModelSystem::CModel& model)
{
    IRenderBlock* const* blocks = nullptr;
    return model.GetRenderBlocksInSlot(0, blocks) > 0 ? dynamic_cast<CRenderBlockMerged*>(blocks[0])
                                                      : nullptr;
}

class MergedBlockTest : public ModelWorldFixture
{
protected:
    // Runs one block through the order a pass uses: bind the type's shared state, set up the
    // block, then draw the instance. The record is cleared after recording starts, so the returned
    // calls belong to this draw alone.
    std::vector<NPlatform::SDeviceCall> RecordDraw(CRenderBlockMerged& block, uint32_t flags = 0)
    {
        SPassContext pass;
        pass.deviceContext = context;
        pass.flags = flags;
        CRenderBlockInstance* instance = instances.Make(&block);
        device->SetRecording(true);
        device->ClearRecord();
        GetMergedRenderBlockType()->Bind(pass);
        block.Setup(pass);
        block.Draw(pass, *instance);
        device->SetRecording(false);
        return device->GetRecord();
    }

    // Keeps the indexed draws in their recorded order and drops state changes, which lets a test
    // match draw i with piece i.
    static std::vector<NPlatform::SDeviceCall> Draws(const std::vector<NPlatform::SDeviceCall>& calls)
    {
        std::vector<NPlatform::SDeviceCall> draws;
        for (const NPlatform::SDeviceCall& call : calls)
            if (call.call == NPlatform::EDeviceCall::DrawIndexed)
                draws.push_back(call);
        return draws;
    }

    STestInstances instances;
};

TEST_F(MergedBlockTest, OwnersHoldTheBuffersAndSharersDrawTheirPiecesFromThem)
{
    // The same checks run for both byte orders, since the body holds floats and integers that must
    // be swapped alike.
    for (bool bigEndian : {false, true})
    {
        std::unique_ptr<NModelSystem::CMeshModel> owner =
            ReadMergedModel(MakeMergedSquares(3, 7, ""), bigEndian);
        ASSERT_NE(owner, nullptr) << DiagnosticText();
        CRenderBlockMerged* owning = FirstMerged(*owner);
        ASSERT_NE(owning, nullptr);
        EXPECT_TRUE(owning->OwnsBuffers());
        EXPECT_EQ(owning->mergeIndex, 7u);
        // Three squares of 4 vertices and 6 indices each give 12 and 18. The owner has buffers but
        // no piece to place, so it draws nothing itself.
        EXPECT_EQ(owning->GetVertexCount(), 12u);
        EXPECT_EQ(owning->GetIndexCount(), 18u);
        EXPECT_TRUE(Draws(RecordDraw(*owning)).empty());

        SMergedBody sharing;
        sharing.mergeIndex = 7;
        // A piece is a 3 by 4 matrix by rows, with the translation in the fourth column, then a
        // start index and a triangle count. At 6 indices a square, start 12 is the third square
        // and start 6 the second, of which just one triangle is drawn.
        sharing.pieces = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, 2},
                          {{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0}, 12, 2},
                          {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5}, 6, 1}};
        std::unique_ptr<NModelSystem::CMeshModel> user = ReadMergedModel(sharing, bigEndian);
        ASSERT_NE(user, nullptr);
        CRenderBlockMerged* block = FirstMerged(*user);
        ASSERT_EQ(block->pieces.size(), 3u);
        EXPECT_FLOAT_EQ(block->pieces[1].rows[0][3], 3.0f);
        EXPECT_FALSE(block->OwnsBuffers());
        // Before the batch hands it the buffers it draws nothing.
        EXPECT_TRUE(Draws(RecordDraw(*block)).empty());
        block->ShareBuffers(owning);
        // The shadow pass must issue the same draws as the plain one, so both flag values go
        // through the same expectations.
        for (uint32_t flags : {0u, kContextShadow})
        {
            const std::vector<NPlatform::SDeviceCall> draws = Draws(RecordDraw(*block, flags));
            ASSERT_EQ(draws.size(), 3u) << DiagnosticText();
            const uint32_t starts[] = {0, 12, 6};
            const uint32_t counts[] = {2, 2, 1};
            for (size_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(draws[i].c, starts[i]);
                EXPECT_EQ(draws[i].b, counts[i]);
            }
        }
        // The sharer goes first and leaves the owner's buffers alone.
        user.reset();
        EXPECT_EQ(owning->GetVertexCount(), 12u);
    }
}

// A wrong version and a short body must both make the read fail, the first also with a diagnostic
// that names the block type.
TEST_F(MergedBlockTest, DamagedBodiesFail)
{
    SMergedBody wrongVersion = MakeMergedSquares(1, 0, "");
    wrongVersion.version = 1;
    EXPECT_EQ(ReadMergedModel(wrongVersion), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("RenderBlockMerged")) << DiagnosticText();
    SMergedBody pieces;
    pieces.pieces.resize(2);
    SModelHeader header;
    // The body is shortened before the model file is written around it, so it is the block's own
    // data that runs out. ReadMergedModel takes a whole body and cannot build this case.
    std::vector<uint8_t> body = WriteMergedBody(pieces);
    body.resize(body.size() - 10); // the last piece cut short
    const std::vector<uint8_t> bytes =
        WriteModelFile(header, {{MakeKeyFromString(std::string("Merged")), body}});
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "cut.rbm");
    NModelSystem::CMeshModel model;
    EXPECT_EQ(NModelSystem::CModel::ReadLod(model, stream), 0);
}

// The sample batch's models at a place of the test's choosing.
class ModelBatchTest : public ModelWorldFixture
{
protected:
    // The whole and one part at the origin, three crate children on the squares.
    static SBatchFile BatchAtOrigin()
    {
        SBatchFile file;
        file.whole = {TranslationWords(0, 0, 0), kBatchWholeModel};
        SBatchPartDesc part;
        part.self = {TranslationWords(0, 0, 0), kBatchPartModel};
        // The crates stand at x 0, 2 and 4. A crate reaches 0.5 from its centre, so y 0.5 rests it
        // on the ground.
        for (int i = 0; i < 3; ++i)
            part.children.push_back({TranslationWords(2.0f * float(i), 0.5f, 0), kCrateModel});
        file.parts.push_back(part);
        file.merged.push_back(kBatchMergedModel);
        file.extra = kCrateModel;
        return file;
    }

    // Writes the description to bytes, creates the resource from them and keeps it in the
    // resources list. The returned reference is valid until that list is cleared.
    CModelBatch& Create(const SBatchFile& file)
    {
        const std::vector<uint8_t> bytes = WriteBatchFile(file);
        resources.push_back(
            CModelBatchResource::CreateResource("test.batchlod", bytes.data(), uint32_t(bytes.size())));
        return *static_cast<CModelBatchResource&>(*resources.back()).batch;
    }

    // Pass entries counted after one update: the whole model, the parts and the children.
    struct SDrawn
    {
        int batch;
        int parts;
        int children;
    };
    SDrawn Update(CModelBatch& batch)
    {
        // Entries from an earlier update would add to the counts, so the passes are emptied first.
        ClearPasses({CModelBatch::GetBatchPass(), CModelBatch::GetPartPass()});
        ClearModelPasses();
        batch.Update();
        return {CountPasses({CModelBatch::GetBatchPass()}), CountPasses({CModelBatch::GetPartPass()}),
                CountModelPasses()};
    }

    void TearDown() override
    {
        // Members outlive TearDown, so the batches are dropped here, before the base fixture is
        // taken down.
        resources.clear();
        ModelWorldFixture::TearDown();
    }

    std::vector<std::shared_ptr<IResource>> resources;
};

TEST_F(ModelBatchTest, TheWholeDrawsFromThreeHundredAndFiftyAndChildrenWithinOneHundredAndTwenty)
{
    CModelBatch& batch = Create(BatchAtOrigin());
    ASSERT_NE(CModelBatch::GetBatchPass(), nullptr);
    ASSERT_EQ(batch.parts.size(), 1u);
    ASSERT_EQ(batch.parts[0].children.size(), 3u);
    EXPECT_FLOAT_EQ(batch.whole.worldMax[2], 0.5f);
    // The bounds' nearest point is 0.5 in z; the camera looks along -z.
    struct SCase
    {
        float z;
        SDrawn drawn;
    };
    // Taking 0.5 from the camera's z gives distances of 350, 349, 120 and 119. Exactly 350
    // therefore already draws the whole, and exactly 120 still draws the part. The order matters
    // too: the first case hides the extra model and the last leaves the children showing for the
    // checks after the loop.
    const SCase cases[] = {
        {350.5f, {1, 0, 0}},
        {349.5f, {0, 1, 0}},
        {120.5f, {0, 1, 0}},
        {119.5f, {0, 0, 3}},
    };
    for (const SCase& c : cases)
    {
        LookFrom(2, c.z);
        const SDrawn drawn = Update(batch);
        EXPECT_EQ(drawn.batch, c.drawn.batch) << c.z;
        EXPECT_EQ(drawn.parts, c.drawn.parts) << c.z;
        EXPECT_EQ(drawn.children, c.drawn.children) << c.z;
    }
    // Seen from afar once, the extra model is hidden for good.
    EXPECT_EQ(batch.extra->flags & NModelSystem::CModelInstance::kVisible, 0);
    const auto visible = [](const SPlacedInstance& p) {
        return (p.instance->flags & NModelSystem::CModelInstance::kVisible) != 0;
    };
    EXPECT_FALSE(visible(batch.whole));
    EXPECT_FALSE(visible(batch.parts[0].self));
    EXPECT_TRUE(visible(batch.parts[0].children[2]));
}

// Creating the batch is enough to hand out the buffers, with no update needed. The whole and the
// part must hold the same buffer pointers as the owner, not copies.
TEST_F(ModelBatchTest, MergedModelsLendTheirBuffersByMergeIndex)
{
    CModelBatch& batch = Create(BatchAtOrigin());
    ASSERT_EQ(batch.mergedBlocks.size(), 1u);
    ASSERT_NE(batch.mergedBlocks[0], nullptr);
    for (const SPlacedInstance* placed : {&batch.whole, &batch.parts[0].self})
    {
        CRenderBlockMerged* block = FirstMerged(*placed->instance->model);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetVertexBuffer(0), batch.mergedBlocks[0]->GetVertexBuffer(0));
        EXPECT_EQ(block->GetIndexBuffer(), batch.mergedBlocks[0]->GetIndexBuffer());
    }
    // No update has seen the batch from afar yet, so the extra model still shows.
    EXPECT_TRUE(batch.extra->flags & NModelSystem::CModelInstance::kVisible);
}

TEST_F(ModelBatchTest, BadFilesDrawNothingOrRefuseTheBadMergeIndex)
{
    SBatchFile version = BatchAtOrigin();
    version.version = 2;
    CModelBatch& old = Create(version);
    // At z 400 a good batch would draw its whole, so a count of zero comes from the refused
    // version and not from the distance.
    LookFrom(2, 400);
    const SDrawn none = Update(old);
    EXPECT_EQ(none.batch + none.parts + none.children, 0);
    EXPECT_TRUE(GraphicsDiagnosticsContain("version 2"));

    // A merged model whose merge index is past the list, and one that is no Merged model.
    std::string error;
    SMergedBody far = MakeMergedSquares(3, 4, "batch.dds");
    const float low[3] = {-0.5f, 0, -0.5f};
    const float high[3] = {4.5f, 0, 0.5f};
    WriteData("Models/Sample/far_merged.rbm", WriteMergedModel(far, low, high));
    SBatchFile bad = BatchAtOrigin();
    bad.merged = {"Models\\Sample\\far_merged.rbm", kCrateModel};
    CModelBatch& batch = Create(bad);
    EXPECT_TRUE(GraphicsDiagnosticsContain("merge index 4 of 2")) << DiagnosticText();
    EXPECT_TRUE(GraphicsDiagnosticsContain("does not start with a Merged block"));
    CRenderBlockMerged* block = FirstMerged(*batch.whole.instance->model);
    ASSERT_NE(block, nullptr);
    // The refused model lends nothing, which leaves the whole's block without a vertex buffer.
    EXPECT_EQ(block->GetVertexBuffer(0), nullptr);

    // Every cut of a good file stops the read without a crash.
    const std::vector<uint8_t> bytes = WriteBatchFile(BatchAtOrigin());
    // Lengths go up by 7 from zero, which moves the cut through different offsets inside four-byte
    // fields. Creation still returns a resource for cut data, so the pointer alone does not tell
    // that a batch was read.
    for (size_t size = 0; size < bytes.size(); size += 7)
        EXPECT_NE(CModelBatchResource::CreateResource("cut.batchlod", bytes.data(), uint32_t(size)), nullptr);
}

TEST_F(ModelBatchTest, DestroyingTheResourceQueuesEveryInstance)
{
    const int before = NModelSystem::CModelInstance::GetLiveCount();
    Create(BatchAtOrigin());
    // Whole, part, three children, one merged, the extra.
    EXPECT_EQ(NModelSystem::CModelInstance::GetLiveCount() - before, 7);
    EXPECT_EQ(CModelBatch::GetCount(), 1);
    resources.clear();
    EXPECT_EQ(CModelBatch::GetCount(), 0);
    // The batch count drops at once, but its instances wait in the delete queue. Three rounds of
    // processing and flipping are enough to bring the live count back to where it began.
    for (int i = 0; i < 3; ++i)
    {
        NModelSystem::CModelInstance::ProcessDeleteQueue();
        NModelSystem::CModelInstance::FlipFrame();
    }
    EXPECT_EQ(NModelSystem::CModelInstance::GetLiveCount(), before);
}
TEST_F(ModelBatchTest, AFrameShowsTheMergedPartFromAfar)
{
    // A part of one merged square drawn forty times its size.
    SMergedBody big;
    big.textures[0] = "batch.dds";
    // The 40 on the diagonal scales a unit square to 40 by 40, which is why the bounds run from
    // -20 to 20.
    big.pieces.push_back({{40, 0, 0, 0, 0, 40, 0, 0, 0, 0, 40, 0}, 0, 2});
    const float low[3] = {-20, 0, -20};
    const float high[3] = {20, 0, 20};
    WriteData("Models/Sample/big_part.rbm", WriteMergedModel(big, low, high));
    SBatchFile file = BatchAtOrigin();
    file.parts[0].self.name = "Models\\Sample\\big_part.rbm";
    file.parts[0].children.clear();
    CModelBatch& batch = Create(file);
    for (int i = 0; i < 2; ++i)
        Frame(CVector3f(0, 110, 110), CVector3f(0, 0, 0), [&] { batch.Update(); });
    const std::array<int, 3> square = At(CVector3f(0, 0, 0));
    EXPECT_GT(square[2], square[1] + 40) << square[0] << " " << square[1] << " " << square[2];
    EXPECT_GT(square[2], square[0] + 40) << DiagnosticText();
    // At x 30 the point is past the square's edge at 20, so the green around it must show.
    const std::array<int, 3> beside = At(CVector3f(30, 0, 0));
    EXPECT_GT(beside[1], 200);
}
} // namespace ModelBatchTests
