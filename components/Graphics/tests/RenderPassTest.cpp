/*
 * Tests how render instances travel through lists and passes to the device: adding from several
 * threads, growth at a flush, drawing order, sorting, release and picture capture. The list tests
 * fill a CRBIList directly with made-up pointers that are stored and compared but not followed.
 * The pass tests wrap a quad block in a pooled instance, add it to a pass, let EndFrame flush and
 * draw it, and then judge block counters, device calls or back-buffer pixels. A frame empties the
 * lists it drew, so instances are added again for each one.
 */
#include "GraphicsTestSupport.h"
#include "RenderTestKind.h"

#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderPass.h"
#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace NGraphicsEngine;
using namespace NPlatform;

namespace
{
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kYellow[4] = {1, 1, 0, 1};

// Instances of a type in a list, counting those still in the overflow.
int Pending(const CRBIList& list, int t)
{
    // Until the flush an instance may sit in the shared overflow, which mixes all types, so both
    // places are counted.
    int count = list.counts[t].load();
    for (int k = 0; k < list.overflowCount; ++k)
        count += list.overflow[k].typeIndex == t;
    return count;
}

struct SPassNameCase
{
    int32_t id;
    const char* name;
};
} // namespace

TEST(RenderPassNames, TableNamesAndGaps)
{
    // The cases sit on both sides of each edge: -87 has a name and -86 none, 74 has one and 75
    // none, and 66 is a hole between two named ids. An unknown id gives the text RP_NONE and not
    // null, so the result can be printed directly.
    const SPassNameCase cases[] = {{-100, "PRE_RP_TERRAINMATERIAL"},
                                   {-87, "RP_DEBUG_GFX"},
                                   {-86, "RP_NONE"},
                                   {-50, "RP_NONE"},
                                   {0, "RP_CLEAR"},
                                   {38, "RP_TERVOKMATE_GUI"},
                                   {65, "RP_BULLETS"},
                                   {66, "RP_NONE"},
                                   {67, "RP_SUNBEAM"},
                                   {74, "RP_GUI"},
                                   {75, "RP_NONE"},
                                   {-101, "RP_NONE"},
                                   {500, "RP_NONE"}};
    for (const SPassNameCase& c : cases)
        EXPECT_STREQ(GetRenderPassName(c.id), c.name) << c.id;
}

TEST(RenderInstanceList, OverflowKeeps127AndGrowsByTenAtTheFlush)
{
    auto list = std::make_unique<CRBIList>();
    std::vector<CRenderBlockInstance*> fake(200);
    // A new list has no room for any type, so all three go to the overflow and stay there until
    // the flush.
    for (int k = 0; k < 3; ++k)
        list->Add(5, fake[size_t(k)]);
    list->FlushOverflow();
    // The flush grows the array in steps of ten: three waiting instances turn a capacity of 0 into
    // 10.
    EXPECT_EQ(list->capacities[5], 10);
    EXPECT_EQ(list->counts[5].load(), 3);
    EXPECT_EQ(list->arrays[5][2], fake[2]);

    // A fresh list: 128 overflow, 127 are kept and all of them land.
    auto fresh = std::make_unique<CRBIList>();
    // k + 1 makes each pointer distinct and not null, so a slot's content tells which add filled
    // it.
    for (size_t k = 0; k < 128; ++k)
        fresh->Add(0, reinterpret_cast<CRenderBlockInstance*>(k + 1));
    // The overflow holds 127, so the 128th add is lost at once, before any flush.
    EXPECT_EQ(fresh->overflowCount, 127);
    fresh->FlushOverflow();
    EXPECT_EQ(fresh->counts[0].load(), 127);
    EXPECT_GE(fresh->capacities[0], 127);
    // Index 126 holds the 127th pointer: the last one kept, still in the order of adding.
    EXPECT_EQ(fresh->arrays[0][126], reinterpret_cast<CRenderBlockInstance*>(127));
}

TEST(RenderInstanceList, CapacityStopsAtSixteenBitsWithADiagnostic)
{
    NTest::CDiagnostics diagnostics;
    auto list = std::make_unique<CRBIList>();
    // The list is made exactly full by hand, so each of the ten adds below overflows.
    list->IncreaseSize(1, 65530);
    list->counts[1] = 65530;
    for (size_t k = 0; k < 10; ++k)
        list->Add(1, reinterpret_cast<CRenderBlockInstance*>(k + 1));
    list->FlushOverflow();
    // Ten more would need 65540, which does not fit in sixteen bits. The capacity stops at 65535,
    // so five of the ten land and the other five are dropped with the message.
    EXPECT_EQ(list->capacities[1], 65535);
    EXPECT_EQ(list->counts[1].load(), 65535);
    EXPECT_TRUE(diagnostics.Saw("dropped"));
}

TEST(RenderInstanceList, EightThreadsLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    auto list = std::make_unique<CRBIList>();
    // Sized for all 16000 up front, so these adds take the direct path and do not touch the
    // overflow.
    list->IncreaseSize(3, kThreads * kEach);
    auto overflowing = std::make_unique<CRBIList>(); // every add overflows
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k)
                list->Add(3, reinterpret_cast<CRenderBlockInstance*>(uintptr_t(t * kEach + k + 1)));
            // Kept small on purpose: 8 threads times 15 is 120, below the 127 the overflow can
            // hold, so a missing instance means a race and not a full buffer.
            for (int k = 0; k < 15; ++k)
                overflowing->Add(2, reinterpret_cast<CRenderBlockInstance*>(uintptr_t(t * 15 + k + 1)));
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(list->counts[3].load(), kThreads * kEach);
    std::vector<CRenderBlockInstance*> seen(list->arrays[3].get(), list->arrays[3].get() + kThreads * kEach);
    std::sort(seen.begin(), seen.end());
    // The threads wrote the values 1 to 16000 between them. After sorting, a lost or doubled
    // pointer shifts the sequence and fails at the first wrong place.
    for (int k = 0; k < kThreads * kEach; ++k)
        ASSERT_EQ(seen[size_t(k)], reinterpret_cast<CRenderBlockInstance*>(uintptr_t(k + 1)));
    // The flush moves entries and may replace the arrays, so it runs after the threads have been
    // joined.
    overflowing->FlushOverflow();
    EXPECT_EQ(overflowing->counts[2].load(), kThreads * 15);
}

// ---------------------------------------------------------------- passes on the device

class RenderPassTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before anything builds on the engine.
        if (HasFatalFailure())
            return;
        type = std::make_unique<CTestQuadType>();
        ASSERT_TRUE(type->TakeIndex());
    }
    // The order matters. Instances point at blocks, so they go back to the pool first. Blocks
    // release their vertex buffers before the base class tears down, and they hold a reference to
    // the type, so the type goes last.
    void TearDown() override
    {
        instances.reset();
        blocks.clear();
        GraphicsEngineFixture::TearDown();
        type.reset();
    }

    // A quad of full height between two clip-space columns, where -1 is the left edge and 1 the
    // right. The fixture owns the block, and the pointer stays valid when the vector grows because
    // only the unique_ptr moves.
    CTestQuadBlock* Quad(float x0, float x1, const float colour[4])
    {
        blocks.push_back(std::make_unique<CTestQuadBlock>(*type, x0, -1.0f, x1, 1.0f, colour));
        return blocks.back().get();
    }
    CRenderBlockInstance* Instance(IRenderBlock* block) { return instances->Make(block); }

    // Colour of a pixel in the middle row.
    std::array<uint8_t, 3> At(int x)
    {
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* p = Pixel(rgba, x, kHeight / 2);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<CTestQuadType> type;
    std::vector<std::unique_ptr<CTestQuadBlock>> blocks;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(RenderPassTest, StandardPassesAfterStartUp)
{
    int32_t scene = 0, ordered = 0, overlayGroups = 0;
    RenderEngine().GetPassCounts(scene, ordered, overlayGroups);
    EXPECT_EQ(scene, 8);         // with the 3D debug pass
    EXPECT_EQ(ordered, 2);       // the two shadow buffers
    EXPECT_EQ(overlayGroups, 1); // the screen-space debug pass
    EXPECT_FALSE(RenderEngine().GetGradientPass()->IsEnabled());
    EXPECT_EQ(RenderEngine().GetGradientPass()->GetClearColourValue(), 0xFF999999u);
    EXPECT_EQ(RenderEngine().GetDefaultRenderPass()->GetId(), 7);
    EXPECT_NE(RenderEngine().GetFrameCopyTexture(), nullptr);

    // A scene pass destroyed through the ordered list's operation leaves its group too.
    CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
    pass->AddInstanceToPass(Instance(Quad(-1, 1, kRed)));
    // The pass still holds an instance here. If its scene group kept the pointer, the EndFrame
    // below would draw a destroyed pass.
    RenderEngine().DestroyRenderPass(pass);
    RenderEngine().GetPassCounts(scene, ordered, overlayGroups);
    EXPECT_EQ(scene, 8);
    engine->EndFrame();
    EXPECT_EQ(blocks[0]->draws, 0);
}

TEST_F(RenderPassTest, LaterPassesDrawOverEarlierOnesAndOverlaysLast)
{
    // Created out of order, 9 before -94, so the picture shows that the id decides and not the
    // order of creation.
    CRenderPass* models = RenderEngine().CreateRenderPass(9, true);
    CRenderPass* terrain = RenderEngine().CreateRenderPass(-94, true);
    CRenderPass* gui = RenderEngine().CreateRenderPassLast(74, true);
    terrain->AddInstance(Instance(Quad(-1, 1, kRed)), false, false);
    models->AddInstance(Instance(Quad(-1, 0, kGreen)), false, false);
    gui->AddInstance(Instance(Quad(-1, -0.5f, kBlue)), false, false);
    engine->EndFrame();
    // Red covers the whole width, green the left half and blue the left quarter. The three columns
    // fall into one band each, so each shows the last pass that covered it.
    EXPECT_EQ(At(4), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(At(24), (std::array<uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(At(56), (std::array<uint8_t, 3>{255, 0, 0}));

    // Two passes of one id draw in the order they were added.
    CRenderPass* second = RenderEngine().CreateRenderPass(9, true);
    models->AddInstance(Instance(Quad(-1, 1, kGreen)), false, false);
    second->AddInstance(Instance(Quad(-1, 1, kYellow)), false, false);
    engine->EndFrame();
    EXPECT_EQ(At(56), (std::array<uint8_t, 3>{255, 255, 0}));
}

TEST_F(RenderPassTest, SortedPassSetsUpEachBlockOnceUnsortedForEveryInstance)
{
    for (bool sorted : {true, false})
    {
        CTestQuadBlock* a = Quad(-1, 0, kRed);
        CTestQuadBlock* b = Quad(0, 1, kGreen);
        CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
        pass->SetSorted(sorted);
        for (CTestQuadBlock* block : {a, b, a})
            pass->AddInstance(Instance(block), false, false);
        engine->EndFrame();
        // Sorting brings both instances of a together, so one set-up serves the two draws and the
        // total is 2. Unsorted, the order a, b, a needs a set-up for each, 3 in total.
        EXPECT_EQ(a->setups + b->setups, sorted ? 2 : 3);
        EXPECT_EQ(a->draws + b->draws, 3);
        // Removed before the next round, so the sorted and the unsorted pass do not share a frame.
        RenderEngine().DestroyScenePass(pass);
    }
}

TEST_F(RenderPassTest, OverflowedInstancesDrawAfterTheFlushUpTo127)
{
    CTestQuadBlock* quad = Quad(-1, 1, kRed);
    CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
    pass->SetSorted(false);
    // The list has no room yet, so these all go to the overflow and the last one is lost.
    for (int k = 0; k < 128; ++k)
        pass->AddInstance(Instance(quad), false, false);
    engine->EndFrame();
    EXPECT_EQ(quad->draws, 127);
    // The list grew: the next frame fits them all.
    quad->draws = 0;
    // The same records may be added again in a later frame. This time they fit in the array that
    // the flush enlarged, and none depends on the overflow.
    for (int k = 0; k < 127; ++k)
        pass->AddInstance(instances->items[size_t(k)], false, false);
    engine->EndFrame();
    EXPECT_EQ(quad->draws, 127);
}

TEST_F(RenderPassTest, IdlePassesLeaveTheDeviceAloneAndColourWritesComeBackOn)
{
    CRenderPass* idle = RenderEngine().CreateRenderPass(9, false);
    // Draw is called by hand in this test, outside a frame, so the test has to supply the device
    // context itself.
    idle->GetContext()->deviceContext = context;
    device->SetRecording(true);
    device->ClearRecord();
    idle->Draw();
    // A pass with nothing to clear and nothing to draw must return before its first device call.
    EXPECT_TRUE(device->GetRecord().empty());

    // Disabled: its instances are not drawn.
    CTestQuadBlock* quad = Quad(-1, 1, kRed);
    idle->AddInstanceToDrawList(Instance(quad));
    idle->SetEnabled(false);
    idle->Draw();
    EXPECT_EQ(quad->draws, 0);
    EXPECT_TRUE(device->GetRecord().empty());
    RenderEngine().DestroyRenderPass(idle);

    for (int32_t id : {1, 8})
    {
        CRenderPass* pass = RenderEngine().CreateRenderPass(id, false);
        pass->GetContext()->deviceContext = context;
        // The stencil clear gives the pass work to do, so it does not return early as the idle one
        // did.
        pass->SetClearStencil(true);
        pass->Draw();
        // 15 is all four channels, 1 + 2 + 4 + 8. A mask left behind by one pass would silently
        // stop colour output in the passes after it.
        EXPECT_EQ(device->GetRenderState(D3DRS_COLORWRITEENABLE), 15u) << id;
        RenderEngine().DestroyRenderPass(pass);
    }
}

TEST_F(RenderPassTest, QueuedInstanceIsSkippedAtOnceAndFreedByTheSecondFlush)
{
    engine->EndFrame(); // the gradient backdrop makes its quad on its first draw
    CTestQuadBlock* quad = Quad(-1, 1, kRed);
    CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
    // Taken from the pool directly and not through Instance(): the queue will free this record,
    // and the fixture's holder would delete it a second time.
    CRenderBlockInstance* instance = CRenderBlockInstance::Create();
    instance->SetRenderBlock(quad);
    pass->AddInstance(instance, false, false);
    const int live = GetLiveInstanceCount();
    QueueInstanceRelease(instance);
    // The block pointer is cleared as soon as the record is queued. The pass still lists the
    // record, and the null block is what makes it skip the draw.
    EXPECT_EQ(instance->GetRenderBlock(), nullptr);
    engine->EndFrame(); // first flush
    EXPECT_EQ(quad->draws, 0);
    // The record itself stays live through the first flush, because lists filled before the
    // release may still point to it.
    EXPECT_EQ(GetLiveInstanceCount(), live);
    engine->EndFrame(); // second flush
    EXPECT_EQ(GetLiveInstanceCount(), live - 1);
}

TEST_F(RenderPassTest, DepthMembershipAndTypesWithoutIndex)
{
    CTestQuadType both(3);
    ASSERT_TRUE(both.TakeIndex());
    CTestQuadBlock block(both, -1, -1, 1, 1, kRed);
    CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
    pass->AddInstance(Instance(&block), true, true);
    EXPECT_EQ(Pending(pass->GetFillList(), both.GetIndex()), 1);
    // With both flags and a membership of 3 the instance joins the depth-and-velocity pass in
    // addition to its own, but not the plain depth pass as well, so its depth is drawn once.
    EXPECT_EQ(Pending(RenderEngine().GetZAndVelocityPass()->GetFillList(), both.GetIndex()), 1);
    EXPECT_EQ(Pending(RenderEngine().GetZPass()->GetFillList(), both.GetIndex()), 0);

    // Types take their index when built: with the table full one gets none.
    std::vector<std::unique_ptr<CTestQuadType>> filling;
    // Fills the table to its limit, so that the next type built finds no free index.
    while (GetLiveRenderBlockTypeCount() < kMaxRenderBlockTypes)
        filling.push_back(std::make_unique<CTestQuadType>());
    CTestQuadType orphan;
    ASSERT_EQ(orphan.GetIndex(), -1);
    CTestQuadBlock lost(orphan, -1, -1, 1, 1, kRed);
    pass->AddInstance(Instance(&lost), false, false);
    // The type index picks the array in the list. With -1 there is none, so the instance is
    // refused with a message and is not stored.
    EXPECT_TRUE(GraphicsDiagnosticsContain("has no index"));
    engine->EndFrame();
    EXPECT_EQ(block.draws, 2); // its pass and the depth-and-velocity pass
    EXPECT_EQ(lost.draws, 0);
}

// The settings' level reaches the blocks through the pass context, never
// above what the device filters: the settings step is masked, not bounded.
TEST_F(RenderPassTest, DrawnBlocksSeeTheSettingsAnisotropyWithinTheDeviceLimit)
{
    struct CLevelBlock : CTestQuadBlock
    {
        using CTestQuadBlock::CTestQuadBlock;
        // Replaces the counting Setup, so setups stays 0 for this block and the level seen by the
        // last set-up is kept instead.
        void Setup(SPassContext& context) override { seen = context.anisotropy; }
        uint32_t seen = 0;
    };
    auto owned = std::make_unique<CLevelBlock>(*type, -1.0f, -1.0f, 1.0f, 1.0f, kRed);
    CLevelBlock& block = *owned;
    blocks.push_back(std::move(owned));
    CRenderPass* pass = RenderEngine().CreateRenderPass(9, true);
    NPlatform::SCaps caps = device->GetCaps();
    caps.maxAnisotropy = 8;
    device->ScriptCaps(caps);
    // With a device limit of 8, a setting of 0 is raised to 1, values from 1 to 8 pass unchanged,
    // and 16 or 2^31 come down to 8.
    const struct
    {
        uint32_t settings;
        uint32_t seen;
    } cases[] = {{0, 1}, {1, 1}, {4, 4}, {8, 8}, {16, 8}, {1u << 31, 8}};
    for (const auto& c : cases)
    {
        g_anisotropyLevel = c.settings;
        pass->AddInstance(Instance(&block), false, false);
        engine->EndFrame();
        EXPECT_EQ(block.seen, c.seen) << c.settings;
    }
    // The level is global, so it is put back for the tests that follow.
    g_anisotropyLevel = 1;
    RenderEngine().DestroyScenePass(pass);
}

TEST_F(RenderPassTest, ClearColourIsStoredAsTruncatedBytes)
{
    CRenderPass* pass = RenderEngine().CreateRenderPass(0, false);
    pass->SetClearColourValue(1.0f, 0.5f, 0.0f, 1.0f);
    // Alpha is in the top byte, then red, green and blue. 0.5 * 255 = 127.5 is cut to 127, 0x7F;
    // rounding would give 0x80.
    EXPECT_EQ(pass->GetClearColourValue(), 0xFFFF7F00u);
    RenderEngine().DestroyRenderPass(pass);
}

// A frame captured pass by pass: one picture after each pass that drew, the
// later one showing what it added; a prefix that cannot be written says so
// once and the frame goes on.
TEST_F(RenderPassTest, PassCaptureWritesOnePictureAfterEachDrawingPass)
{
    NTest::CDiagnostics diagnostics;
    CRenderPass* terrain = RenderEngine().CreateRenderPass(-94, true);
    CRenderPass* models = RenderEngine().CreateRenderPass(9, true);
    terrain->AddInstance(Instance(Quad(-1, 1, kRed)), false, false);
    models->AddInstance(Instance(Quad(-1, 0, kGreen)), false, false);
    CPassCapture& capture = RenderEngine().GetPassCapture();
    capture.Request((folder / "pictures" / "frame").string());
    engine->EndFrame();
    // A request covers one frame and is used up when that frame ends.
    EXPECT_FALSE(capture.IsActive());
    // At least two and not exactly two, because the engine's standard passes may draw in the same
    // frame.
    EXPECT_GE(capture.GetWrittenCount(), 2);
    std::vector<std::filesystem::path> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "pictures"))
        written.push_back(entry.path().filename());
    // The directory iterator gives no fixed order. Sorting by name restores the drawing order,
    // since the names carry a number that grows with each picture.
    std::sort(written.begin(), written.end());
    ASSERT_EQ(int(written.size()), capture.GetWrittenCount());
    // The terrain's picture is red throughout; the models' one green on the left.
    auto find = [&written](const char* name) {
        for (const std::filesystem::path& file : written)
            if (file.string().find(name) != std::string::npos)
                return file;
        return std::filesystem::path();
    };
    const std::filesystem::path terrainFile = find(GetRenderPassName(-94));
    const std::filesystem::path modelFile = find(GetRenderPassName(9));
    ASSERT_FALSE(terrainFile.empty());
    ASSERT_FALSE(modelFile.empty());
    EXPECT_LT(terrainFile, modelFile) << "numbered in drawing order";
    for (const auto& [file, left] :
         {std::pair{terrainFile, std::array<uint8_t, 3>{255, 0, 0}}, {modelFile, {0, 255, 0}}})
    {
        std::vector<uint8_t> rgba;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(NPlatform::ReadImageFile((folder / "pictures" / file).string(), rgba, width, height));
        ASSERT_EQ(width, uint32_t(kWidth));
        // Four bytes a pixel: middle row, column 4, which lies in the left half that the models'
        // quad covers.
        const uint8_t* p = rgba.data() + (size_t(kHeight / 2) * kWidth + 4) * 4;
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), left) << file;
    }
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("pictures of the frame written as"));

    // A file in place of the folder: nothing can be written below it.
    std::ofstream(folder / "blocked").put('x');
    capture.Request((folder / "blocked" / "frame").string());
    engine->EndFrame();
    // The second frame shows that a failed capture is not tried again and does not repeat its
    // message.
    engine->EndFrame();
    // The count starts again with each request; the pictures of the first one are not carried
    // over.
    EXPECT_EQ(capture.GetWrittenCount(), 0);
    const std::string text = diagnostics.Text();
    const size_t first = text.find("CPassCapture: cannot write");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("CPassCapture: cannot write", first + 1), std::string::npos) << "said once";
}
