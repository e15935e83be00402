// The primitive renderer and the debug renderer.
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/DebugRenderer.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderPass.h"
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace NGraphicsEngine;

namespace NPrimitiveRendererTest
{
using EBatch = PrimitiveRendererImpl::EBatch;

CVector3f PositionOf(const SGenericVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// A renderer on an engine without a device: what the batches gather.
class PrimitiveBatchTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the renderer built on this engine goes before it.
    IRenderEngine engine;
    PrimitiveRendererImpl renderer{engine};
};

// The composites gather plain line lists, two vertices per line, so the expected sizes are twice
// the number of lines. Single indexes are checked too, which makes the order of lines inside a
// composite part of what is tested.
TEST_F(PrimitiveBatchTest, CompositesAddTheirLines)
{
    const CColor4f white{1, 1, 1, 1};
    renderer.AddCross({10, 20, 30}, 1.0f, white);
    const std::vector<SGenericVertex> cross = renderer.GetVertices(PrimitiveRendererImpl::E_LINES);
    // Nine lines: the three axis lines fill vertices 0 to 5 and six diagonals fill 6 to 17. Vertex
    // 0 is the low x end, 10 - 1 = 9.
    ASSERT_EQ(cross.size(), 18u);
    EXPECT_EQ(PositionOf(cross[0]), CVector3f(9, 20, 30));
    // The first diagonal runs in the y-z plane, 0.707 out along both axes.
    EXPECT_FLOAT_EQ(cross[6].position[0], 10.0f);
    EXPECT_FLOAT_EQ(cross[6].position[1], 20.0f - 0.707f);
    EXPECT_FLOAT_EQ(cross[6].position[2], 30.0f - 0.707f);
    EXPECT_FLOAT_EQ(cross[17].position[0], 10.0f + 0.707f);
    EXPECT_FLOAT_EQ(cross[17].position[1], 20.0f - 0.707f);

    CMatrix4f moved;
    moved.SetTranslation(CVector3f(5, 0, 0));
    renderer.AddOverlayCircle(moved, 2.0f, white);
    std::vector<SGenericVertex> overlay = renderer.GetVertices(PrimitiveRendererImpl::E_OVERLAY);
    // Sixteen segments of two vertices. The circle starts at its top, (0, 2, 0), which the matrix
    // moves to (5, 2, 0), and the last segment ends there again so that the ring has no gap.
    ASSERT_EQ(overlay.size(), 32u);
    EXPECT_EQ(PositionOf(overlay[0]), CVector3f(5, 2, 0));
    EXPECT_EQ(PositionOf(overlay[31]), PositionOf(overlay[0]));
    for (const SGenericVertex& v : overlay)
        EXPECT_NEAR(std::hypot(v.position[0] - 5.0f, v.position[1]), 2.0f, 1e-5);

    // Without this the 32 circle vertices would still be in the overlay batch and the rectangle's
    // 8 could not be counted alone. It also empties the line batch, which held the cross.
    renderer.Clear();
    // The rectangle lies flat at the height of its first corner; the second corner's y of 99 must
    // leave no trace. Vertex 3 ends the second edge, at the corner opposite the start.
    renderer.AddOverlayGroundRect({0, 3, 0}, {4, 99, 6}, white);
    overlay = renderer.GetVertices(PrimitiveRendererImpl::E_OVERLAY);
    ASSERT_EQ(overlay.size(), 8u);
    for (const SGenericVertex& v : overlay)
        EXPECT_EQ(v.position[1], 3.0f);
    EXPECT_EQ(PositionOf(overlay[3]), CVector3f(4, 3, 6));
    EXPECT_TRUE(renderer.GetVertices(PrimitiveRendererImpl::E_LINES).empty());

    renderer.AddBox({0, 0, 0}, {1, 2, 3}, white);
    renderer.AddAxes(moved, 2.0f);
    const std::vector<SGenericVertex> lines = renderer.GetVertices(PrimitiveRendererImpl::E_LINES);
    // Twelve box edges give 24 vertices and three axes give 6 more. Vertex 29 is the tip of the z
    // axis: 2 along z from the moved origin (5, 0, 0), coloured blue.
    ASSERT_EQ(lines.size(), 24u + 6u);
    EXPECT_EQ(PositionOf(lines[29]), CVector3f(5, 0, 2));
    EXPECT_EQ(lines[29].colour[2], 1.0f);
    EXPECT_EQ(lines[29].colour[0], 0.0f);
}

TEST_F(PrimitiveBatchTest, ScreenPrimitivesSitOnTheNearPlane)
{
    renderer.AddTriangle2D({0, 0}, {1, 0}, {0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1});
    renderer.AddRect2D({0.25f, 0.25f}, {0.75f, 0.5f}, {0.5f, 0.5f, 0.5f, 1});
    renderer.AddRectOutline2D({0, 0}, {1, 1}, {1, 1, 1, 1});
    renderer.AddLineNoDepth({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
    const std::vector<SGenericVertex> triangles =
        renderer.GetVertices(PrimitiveRendererImpl::E_SCREEN_TRIANGLES);
    // Three vertices from the triangle and six from the rectangle, which is split into two
    // triangles. Both go to one batch in the order of the calls, so indexes 3 to 8 are the
    // rectangle's.
    ASSERT_EQ(triangles.size(), 9u);
    EXPECT_EQ(triangles[1].colour[1], 1.0f);
    for (size_t i = 3; i < 9; ++i)
        EXPECT_EQ(triangles[i].colour[0], 0.5f) << i;
    EXPECT_EQ(PositionOf(triangles[4]), CVector3f(0.75f, 0.25f, -1));
    const std::vector<SGenericVertex> lines = renderer.GetVertices(PrimitiveRendererImpl::E_SCREEN_LINES);
    // The four edges of the outline. The line without depth has a batch of its own and is not
    // counted here.
    ASSERT_EQ(lines.size(), 8u);
    for (const SGenericVertex& v : lines)
        EXPECT_EQ(v.position[2], -1.0f);
    EXPECT_EQ(renderer.GetVertices(PrimitiveRendererImpl::E_ON_TOP_LINES).size(), 2u);
}

TEST_F(PrimitiveBatchTest, TheDebugRendererForwardsWhileTheRendererLives)
{
    CDebugRenderer& debug = GetDebugRenderer();
    // Constructing the fixture's renderer was enough to make it the target; the test sets nothing
    // itself.
    EXPECT_EQ(debug.GetPrimitiveTarget(), &renderer);
    debug.AddLine({1, 2, 3}, {4, 5, 6}, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 0, 1, 0});
    renderer.AddLine({1, 2, 3}, {4, 5, 6}, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 0, 1, 0});
    const std::vector<SGenericVertex> lines = renderer.GetVertices(PrimitiveRendererImpl::E_LINES);
    ASSERT_EQ(lines.size(), 4u);
    // Vertices 0 and 1 came through the debug renderer, 2 and 3 directly. Comparing bytes covers
    // the colours as well as the positions.
    EXPECT_EQ(std::memcmp(&lines[0], &lines[2], 2 * sizeof(SGenericVertex)), 0);
    // The text calls are accepted but add no line vertices, so the count stays at 4.
    debug.AddText(1, 2, 3, 4, 5.0f);
    debug.AddText2(1, 2, 3, 4, 5.0f);
    EXPECT_EQ(renderer.GetVertices(PrimitiveRendererImpl::E_LINES).size(), 4u);
}

TEST(DebugRendererTest, WithoutARendererNothingHappens)
{
    CDebugRenderer& debug = GetDebugRenderer();
    // The target without a renderer is a real object that takes the calls, not a null pointer, so
    // callers need no check.
    IPrimitiveRenderer* null = &NDebugRendererStatic::GetNullRenderer();
    EXPECT_EQ(debug.GetPrimitiveTarget(), null);
    {
        // The inner scope ends the renderer's life before the next check, which expects its
        // destruction to have put the null renderer back.
        IRenderEngine engine;
        PrimitiveRendererImpl renderer(engine);
        EXPECT_EQ(debug.GetPrimitiveTarget(), &renderer);
    }
    EXPECT_EQ(debug.GetPrimitiveTarget(), null);
    // There is no result to compare: the calls pass by returning without a renderer behind them.
    debug.AddLine({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1});
    debug.AddOverlayCircle(CMatrix4f(), 1.0f, {1, 1, 1, 1});
    debug.AddText(0, 0, 0, 0, 0.0f);
}

TEST_F(PrimitiveBatchTest, AdditionsFromManyThreadsAllArrive)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // The thread number is captured by value, since the loop variable changes while the
            // threads run. The start point carries it in x, and the end point is the origin.
            for (int i = 0; i < 500; ++i)
                GetDebugRenderer().AddLine({float(t), float(i), 0}, {0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1});
        });
    // The batch is read after the joins, so no addition can still be under way: 4 threads x 500
    // lines x 2 vertices = 4000.
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<SGenericVertex> lines = renderer.GetVertices(PrimitiveRendererImpl::E_LINES);
    ASSERT_EQ(lines.size(), 4000u);
    for (size_t i = 0; i < lines.size(); i += 2)
        EXPECT_EQ(lines[i + 1].position[0], 0.0f); // both ends of a line stay together
}

// The renderer of a running graphics engine.
class PrimitiveDrawTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves just the function it stands in, so a failed base set-up has to
        // be noticed here before its engine is used.
        GraphicsEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        renderer = RenderEngine().GetPrimitiveRenderer();
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override
    {
        // The engine goes while the factory is still installed; the factory itself is a member and
        // outlives this function.
        engine.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    // The primitive counts of the frame's line and triangle list draws.
    std::vector<std::pair<uint32_t, uint32_t>> RecordFrame()
    {
        // Recording covers just the frame's end, and the old record is dropped first, so the
        // result belongs to one frame. Draws of other primitive types are left out; call.b is the
        // primitive count, 2 for a rectangle.
        device->SetRecording(true);
        device->ClearRecord();
        engine->EndFrame();
        device->SetRecording(false);
        std::vector<std::pair<uint32_t, uint32_t>> draws;
        for (const NPlatform::SDeviceCall& call : device->GetRecord())
            if (call.call == NPlatform::EDeviceCall::Draw &&
                (call.a == NPlatform::D3DPT_LINELIST || call.a == NPlatform::D3DPT_TRIANGLELIST))
                draws.emplace_back(call.a, call.b);
        return draws;
    }

    CRenderBlockFactory factory;
    PrimitiveRendererImpl* renderer = nullptr;
};

TEST_F(PrimitiveDrawTest, EachFrameDrawsWhatWasAddedBeforeItsSubmission)
{
    using Draws = std::vector<std::pair<uint32_t, uint32_t>>;
    const CColor4f white{1, 1, 1, 1};
    // An empty frame makes no list draws, yet it still counts as a flush and uses up set 0.
    EXPECT_EQ(RecordFrame(), Draws{});
    int32_t scene = 0, ordered = 0, overlayGroups = 0;
    RenderEngine().GetPassCounts(scene, ordered, overlayGroups);
    EXPECT_EQ(overlayGroups, 1);

    renderer->AddLine({0, 0, 0}, {1, 0, 0}, white, white);
    renderer->AddRect2D({0, 0}, {1, 1}, white);
    renderer->AddOverlayLine({0, 0, 0}, {1, 0, 0}, white, white); // no overlay pass: dropped
    EXPECT_EQ(RecordFrame(), (Draws{{NPlatform::D3DPT_LINELIST, 1}, {NPlatform::D3DPT_TRIANGLELIST, 2}}));
    EXPECT_TRUE(renderer->GetVertices(PrimitiveRendererImpl::E_OVERLAY).empty());
    // The second frame's primitives were consumed by it and are not drawn again.
    EXPECT_EQ(RecordFrame(), Draws{});

    renderer->AddLine2D({0, 0}, {1, 1}, white, white);
    renderer->AddLine2D({0, 1}, {1, 0}, white, white);
    EXPECT_EQ(RecordFrame(), (Draws{{NPlatform::D3DPT_LINELIST, 2}}));
    // Four flushes took sets 0, 1, 2 and 0 again.
    const auto* second = dynamic_cast<const CRenderBlockLine*>(
        renderer->GetRenderObject(1, PrimitiveRendererImpl::E_LINES).block);
    // The fourth flush reuses set 0, which the empty first frame had taken. Its two screen lines
    // leave 4 used vertices, against 2 for the single world line in set 1.
    const auto* fourth = dynamic_cast<const CRenderBlockLine*>(
        renderer->GetRenderObject(0, PrimitiveRendererImpl::E_SCREEN_LINES).block);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(second->GetUsedVertexCount(), 2u);
    EXPECT_EQ(fourth->GetUsedVertexCount(), 4u);
}

TEST_F(PrimitiveDrawTest, ScreenPrimitivesLightTheirPixels)
{
    renderer->AddTriangle2D({0, 0}, {0.5f, 0}, {0, 0.5f}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1});
    renderer->AddRect2D({0.5f, 0.5f}, {1, 1}, {1, 1, 0, 1});
    renderer->AddLine2D({0, 1}, {0.5f, 0.5f}, {0, 1, 1, 1}, {0, 1, 1, 1});
    engine->EndFrame();
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_EQ(rgba.size(), size_t(kWidth * kHeight * 4));
    // Near each corner its own colour dominates; in between they mix.
    EXPECT_GT(Pixel(rgba, 1, 1)[0], 200);
    EXPECT_GT(Pixel(rgba, 29, 1)[1], 180);
    EXPECT_GT(Pixel(rgba, 1, 21)[2], 180);
    const uint8_t* middle = Pixel(rgba, 8, 6);
    EXPECT_GT(middle[0], 40);
    EXPECT_GT(middle[1], 40);
    EXPECT_GT(middle[2], 40);
    EXPECT_EQ(Pixel(rgba, 40, 2)[0], 0); // right of the triangle
    for (const auto& [x, y] : {std::pair{33, 25}, std::pair{62, 46}, std::pair{48, 36}})
    {
        const uint8_t* p = Pixel(rgba, x, y);
        EXPECT_GT(p[0], 240) << x << "," << y;
        EXPECT_GT(p[1], 240) << x << "," << y;
        EXPECT_LT(p[2], 15) << x << "," << y;
    }
    EXPECT_LT(Pixel(rgba, 30, 22)[0], 15); // just outside the rectangle
    bool cyan = false;
    // Column 16 is about halfway along the line, where it passes near row 36. The neighbouring
    // rows are searched too because the exact row depends on rasterisation.
    for (int y = 34; y <= 38; ++y)
        cyan = cyan ||
               (Pixel(rgba, 16, y)[1] > 200 && Pixel(rgba, 16, y)[2] > 200 && Pixel(rgba, 16, y)[0] < 50);
    EXPECT_TRUE(cyan);
}

TEST_F(PrimitiveDrawTest, AWorldLineCrossesTheView)
{
    CMatrix4f world;
    // The camera stands 5 units back on z, so a line along x through the origin runs across the
    // middle rows. At 100 units to either side it reaches past both edges, hence the samples near
    // the left, centre and right.
    world.SetTranslation(CVector3f(0, 0, 5));
    cameras->GetActiveCamera().SetWorld(world);
    cameras->Update();
    renderer->AddLine({-100, 0, 0}, {100, 0, 0}, {1, 0, 1, 1}, {1, 0, 1, 1});
    engine->EndFrame();
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_EQ(rgba.size(), size_t(kWidth * kHeight * 4));
    for (int x : {2, 32, 61})
    {
        bool lit = false;
        for (int y = kHeight / 2 - 2; y <= kHeight / 2 + 1; ++y)
            lit = lit || (Pixel(rgba, x, y)[0] > 200 && Pixel(rgba, x, y)[2] > 200);
        EXPECT_TRUE(lit) << x;
    }
    EXPECT_LT(Pixel(rgba, 32, 4)[0], 15);
}
} // namespace NPrimitiveRendererTest
