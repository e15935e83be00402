/*
 * Checks the render engine's bookkeeping by reading its state back: which slot a shader constant
 * register gets and what value lands there, which engine the instance pointer returns, how many
 * frame ends or flushes a queued object survives, and the order of uploads and passes. The first
 * tests build an engine on the stack, the pool tests call free functions, and the last two use the
 * fixture's device. The display mode, the engine and clock pointers, the instance pool and the
 * delayed GPU queue are shared by the whole process, so tests restore or drain what they touch.
 */
#include "GraphicsTestSupport.h"

#include "Base/Clock.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderPass.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"

#include <cmath>

using namespace NGraphicsEngine;
using namespace NPlatform;

namespace
{
// Reports its own destruction through a bool of the test. The destructor writes through the
// reference, so the bool must be declared before the block and outlive it.
class CTrackedBlock : public IRenderBlock
{
public:
    explicit CTrackedBlock(bool& destroyed) : m_destroyed(destroyed) {}
    ~CTrackedBlock() override { m_destroyed = true; }
    IRenderBlockType* GetType() const override { return nullptr; }
    void Setup(SPassContext&) override {}
    void Draw(SPassContext&, CRenderBlockInstance&) override {}

private:
    bool& m_destroyed;
};

// The register goes through the slot map first, and the slot is used as an index without a check.
// Pass only registers that belong to a group; the others map to 255. The four floats are copied,
// so the result stays valid after the next write.
std::vector<float> Vertex(IRenderEngine& engine, int reg)
{
    const float* v = engine.GetVertexConstants().data[engine.GetVertexSlot(reg)];
    return {v[0], v[1], v[2], v[3]};
}

std::vector<float> PixelValue(IRenderEngine& engine, int reg)
{
    const float* v = engine.GetPixelConstants().data[engine.GetPixelSlot(reg)];
    return {v[0], v[1], v[2], v[3]};
}

// The tolerance is 1e-6 for values up to 1 and grows with larger ones: for 50000 it is 0.05, since
// a float cannot hold that number to six decimals. A size mismatch leaves this helper before the
// loop, but the calling test goes on.
void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-6f * std::max(1.0f, std::fabs(expected[k]))) << k;
}
} // namespace

TEST(GlobalConstants, RegisterMapsFollowTheGroupOrder)
{
    CRenderEngine engine;
    engine.InitGlobalConstants();
    // Slots follow the order of the groups, not the register numbers: the two registers from 202
    // come first as slots 0 and 1, so 200 starts at 2.
    EXPECT_EQ(engine.GetVertexSlot(200), 2);
    EXPECT_EQ(engine.GetVertexSlot(202), 0);
    // The groups before 242 hold 2 + 2 + 8 + 2 + 12 + 12 = 38 registers, so it gets slot 38. The
    // last group starts at register 244 in slot 40, which puts 247 in slot 43.
    EXPECT_EQ(engine.GetVertexSlot(242), 38);
    EXPECT_EQ(engine.GetVertexSlot(247), 43);
    // Register 212 lies between the group 204 to 211 and the one that starts at 216, so it has no
    // slot.
    EXPECT_EQ(engine.GetVertexSlot(212), 255);
    EXPECT_EQ(engine.GetPixelSlot(36), 11);
    EXPECT_EQ(engine.GetPixelSlot(63), 33);
    EXPECT_EQ(engine.GetPixelSlot(38), 255);
}

TEST(GlobalConstants, ScreenFogAndColourValues)
{
    CRenderEngine engine;
    engine.InitGlobalConstants();
    // The mode is global. It can go back before the checks because these read constants already
    // stored by the write.
    const SDisplayMode saved = g_displayMode;
    g_displayMode.width = 1280;
    g_displayMode.height = 720;
    SPassContext context;
    context.cameraWorld.m[3][1] = 10.0f;
    const float colourA[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    engine.SetColourA(colourA);
    engine.WriteDrawConstants(context);
    g_displayMode = saved;

    // The centre plus half a pixel: 0.5 + 0.5 / 1280 = 0.500390625 across, and the same with 720
    // down.
    ExpectNear(Vertex(engine, 242), {0.500390625f, 0.5f + 0.5f / 720.0f, 0, 0});
    ExpectNear(PixelValue(engine, 63), {0.00078125f, 1.0f / 720.0f, 0.000390625f, 0.5f / 720.0f});
    ExpectNear(Vertex(engine, 200), {4.0f, 50000.0f, 0.0001f, 10.0f});
    ExpectNear(Vertex(engine, 201), {-1.0f, 1.0f, 1.0f, 2.0f});
    ExpectNear(Vertex(engine, 216), {40000.0f, 50000.0f, 40000.0f, 10.0f});
    ExpectNear(Vertex(engine, 217), {-1.0f, 1.0f, 1.0f, 2.0f});
    // Each component comes out one above the colour that was set: 0.5 gives 1.5 and 1 gives 2.
    ExpectNear(PixelValue(engine, 39), {1.5f, 1.5f, 1.5f, 2.0f});
    ExpectNear(Vertex(engine, 222), {0.0f, 10.0f, 0.0f, 1.0f});
    ExpectNear(PixelValue(engine, 46), {0.3f, 0.3f, 0.8f, 0.0f});

    // A layer set by the sky changes the next write.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    engine.SetFogLayer(1, grey, 100.0f, 200.0f, 3.0f, 0.0f, 20.0f);
    engine.WriteFogConstants(context);
    ExpectNear(Vertex(engine, 216), {100.0f, 200.0f, 100.0f, 10.0f});
    // Camera height 10 is halfway through the layer's band from 0 to 20, which gives 0.5, and 1 /
    // 20 gives 0.05. The 3 is passed through.
    ExpectNear(Vertex(engine, 217), {0.0f, 0.5f, 0.05f, 3.0f});
    ExpectNear(PixelValue(engine, 60), {0.5f, 0.5f, 0.5f, 1.0f});
}

TEST(RenderEngineInstance, APlainEngineIsNeverHandedOutAsTheFullOne)
{
    IRenderEngine* const before = IRenderEngine::GetInstance();
    {
        IRenderEngine plain;
        IRenderEngine::SetInstance(&plain);
        EXPECT_EQ(IRenderEngine::GetInstance(), &plain);
        // The typed getter gives null when the installed engine is only the base kind, so a caller
        // that needs the full engine has to test the result.
        EXPECT_EQ(CRenderEngine::GetInstance(), nullptr);
        CRenderEngine full;
        IRenderEngine::SetInstance(&full);
        EXPECT_EQ(CRenderEngine::GetInstance(), &full);
        // Cleared while both engines are still alive, so the global pointer does not outlast the
        // locals it pointed to.
        IRenderEngine::SetInstance(nullptr);
        EXPECT_EQ(CRenderEngine::GetInstance(), nullptr);
    }
    IRenderEngine::SetInstance(before);
}

TEST(RenderEngineReleases, QueuedBlocksAndReferencesOutliveOneMoreFrame)
{
    CRenderEngine engine;
    bool destroyed = false;
    auto block = std::make_unique<CTrackedBlock>(destroyed);
    // The unique_ptr gives up the block here, so from now on only the queue can destroy it.
    engine.QueueRenderBlockRelease(block.release());
    engine.QueueRenderBlockRelease(nullptr);
    auto shared = std::make_shared<int>(7);
    std::weak_ptr<int> watch = shared;
    std::shared_ptr<void> handle = shared;
    // With this reference gone, handle is the last owner, and the weak pointer then shows exactly
    // when the queue lets go.
    shared.reset();
    engine.QueueSharedRelease(handle);
    // Queueing empties the caller's handle. If it kept a reference, the object would outlive the
    // second frame end.
    EXPECT_EQ(handle, nullptr);

    engine.FinishFrame(-1); // ends frame N's draw
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(watch.expired());
    engine.FinishFrame(-1); // ends frame N+1's draw
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(watch.expired());
}

TEST(RenderEngineShaderTime, WrapsEveryFiveMinutesOfClockTime)
{
    NTest::CFakeTime time;
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);
    CRenderEngine engine;
    clock.Update();
    // One millisecond before the wrap. New time has to pass through clock.Update before the engine
    // is asked to update, so the three calls keep this order.
    time.SetMs(299999);
    clock.Update();
    engine.UpdateShaderTime();
    EXPECT_NEAR(engine.GetShaderTime(), 299.999f, 1e-3f);
    time.SetMs(300000);
    clock.Update();
    engine.UpdateShaderTime();
    // 300000 ms is exactly one period, so the result is 0 and not 300.
    EXPECT_EQ(engine.GetShaderTime(), 0.0f);
    Base::CClock::SetInstance(nullptr);
}

TEST(RenderInstancePool, RecordsComeBackAfterTwoFlushesAndADoubleQueueIsRefused)
{
    NTest::CDiagnostics diagnostics;
    // Releases an earlier test queued go first: the counts below are this test's.
    FlushInstanceReleases();
    // One flush only ages a queued record and the next one frees it, so it takes two to empty the
    // queue.
    FlushInstanceReleases();
    CRenderBlockInstance* first = CRenderBlockInstance::Create();
    ASSERT_NE(first, nullptr);
    const int index = first->GetPoolIndex();
    EXPECT_EQ(first->GetFlags(), 0u);
    delete first;
    CRenderBlockInstance* again = CRenderBlockInstance::Create();
    // A plain delete skips the queue: the record is free at once, and the next Create gets the
    // same index.
    EXPECT_EQ(again->GetPoolIndex(), index);

    const int live = GetLiveInstanceCount();
    QueueInstanceRelease(again);
    QueueInstanceRelease(again);
    EXPECT_TRUE(diagnostics.Saw("already released"));
    FlushInstanceReleases();
    // After one flush the record still counts as live. The second frees it, and the count drops by
    // one, not two, because the repeated request was refused.
    EXPECT_EQ(GetLiveInstanceCount(), live);
    FlushInstanceReleases();
    EXPECT_EQ(GetLiveInstanceCount(), live - 1);
}

TEST(RenderInstancePool, ExhaustedPoolReturnsNullWithTheMessage)
{
    NTest::CDiagnostics diagnostics;
    std::vector<CRenderBlockInstance*> taken;
    while (CRenderBlockInstance* record = CRenderBlockInstance::Create())
        taken.push_back(record);
    EXPECT_EQ(GetLiveInstanceCount(), CRenderBlockInstance::kPoolSize);
    EXPECT_TRUE(diagnostics.Saw(
        "CRenderBlockInstance::operator new failed to return valid memory. Zero pointer returned"));
    QueueInstanceRelease(taken.back());
    FlushInstanceReleases();
    FlushInstanceReleases();
    // The queued record went back to the pool, so its old pointer is replaced before the loop
    // below. That way each record is deleted once.
    taken.back() = CRenderBlockInstance::Create();
    EXPECT_NE(taken.back(), nullptr);
    for (CRenderBlockInstance* record : taken)
        delete record;
    // Zero also needs every other test to have handed its records back.
    EXPECT_EQ(GetLiveInstanceCount(), 0);
}

TEST(RenderInstancePool, InstanceDataStartsWhiteAndPalettesStartAsIdentity)
{
    SRenderInstanceData data;
    EXPECT_EQ(data.lod[0], 255);
    EXPECT_EQ(data.colour0[3], 255);
    EXPECT_EQ(data.colour2[0], 0);

    CSkinningPaletteData palette;
    // With no bones nothing is allocated and the pointer stays null. The second call, with 2,
    // fills the same object.
    palette.Initialise(0);
    EXPECT_EQ(palette.bones[0], nullptr);
    palette.Initialise(2);
    EXPECT_EQ(palette.bones[1][1].m[2][2], 1.0f);
    EXPECT_EQ(palette.bones[1][1].m[0][1], 0.0f);
}

TEST(RenderInstancePool, DelayedGpuResourceDiesAtTheFifthDrawEnd)
{
    for (int draw = 0; draw < 5; ++draw) // whatever earlier tests left
        ReleaseDelayedGpuResources();
    // Five draw ends have just emptied the queue, so this is 0 and the final check can ask for 0
    // outright.
    const size_t before = GetDelayedGpuReleaseCount();
    QueueDelayedGpuRelease(CreateGpuResource(E_GPU_SURFACE));
    for (int draw = 0; draw < 4; ++draw)
        ReleaseDelayedGpuResources();
    EXPECT_EQ(GetDelayedGpuReleaseCount(), before + 1);
    ReleaseDelayedGpuResources();
    EXPECT_EQ(GetDelayedGpuReleaseCount(), 0u);
}

class RenderEngineFrameTest : public GraphicsEngineFixture
{
};

TEST_F(RenderEngineFrameTest, FirstUploadSendsTheNineVertexGroups)
{
    device->SetRecording(true);
    device->ClearRecord();
    RenderEngine().UploadConstants(context);
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    // For these calls a is the first register and b the number of registers. The nine groups add
    // up to 44, matching slots 0 to 43.
    for (const SDeviceCall& call : device->GetRecord())
        if (call.call == EDeviceCall::VertexConstants)
            calls.emplace_back(call.a, call.b);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {202, 2}, {200, 2}, {204, 8}, {216, 2}, {218, 12}, {230, 12}, {242, 1}, {243, 1}, {244, 4}};
    EXPECT_EQ(calls, expected);
}

TEST_F(RenderEngineFrameTest, SceneGroupsDrawInAscendingIdAndInsertionOrder)
{
    std::vector<int32_t> order;
    struct CProbePass : CRenderPass
    {
        CProbePass(int32_t id, std::vector<int32_t>& log) : CRenderPass(id), m_log(log) {}
        // One number holds both the pass and its place in the log: -94 drawn first gives -940, and
        // 9 drawn second gives 91.
        void Draw() override { m_log.push_back(GetId() * 10 + int32_t(m_log.size())); }
        std::vector<int32_t>& m_log;
    };
    auto nine = std::make_unique<CProbePass>(9, order);
    auto terrain = std::make_unique<CProbePass>(-94, order);
    auto nineAgain = std::make_unique<CProbePass>(9, order);
    for (CRenderPass* pass : {static_cast<CRenderPass*>(nine.get()), static_cast<CRenderPass*>(terrain.get()),
                              static_cast<CRenderPass*>(nineAgain.get())})
        RenderEngine().AddScenePass(pass);
    RenderEngine().RemoveRenderPass(nine.get()); // not in the ordered list: nothing happens
    RenderEngine().DrawScenePasses();
    EXPECT_EQ(order, (std::vector<int32_t>{-940, 91, 92}));
    // One past 74, the highest id with a name, so after the scene no named pass counts as current.
    EXPECT_EQ(RenderEngine().GetCurrentPassId(), 75);
    // DestroyScenePass deletes the pass, so the unique_ptr has to give it up first or it would be
    // deleted twice.
    RenderEngine().DestroyScenePass(nine.release());
    RenderEngine().DestroyScenePass(terrain.release());
    RenderEngine().DestroyScenePass(nineAgain.release());
}
