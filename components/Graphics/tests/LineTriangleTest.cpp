// The line and triangle kinds.
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockLine.h"
#include "Graphics/RenderPass.h"
#include "GraphicsTestSupport.h"
#include "RenderTestKind.h"

#include <gtest/gtest.h>

using namespace NGraphicsEngine;

namespace NLineTriangleTest
{
// A channel is scaled by 255, cut to an integer and masked to eight bits, without clamping. So
// 0.999 gives 254.7 and then 254, while 2.0 gives 510, or 0x1FE, whose low byte is 254.
TEST(LineColourTest, ChannelsTruncateToTheirLowByte)
{
    struct SCase
    {
        float channel;
        uint32_t byte;
    };
    const SCase cases[] = {{1.0f, 255}, {0.999f, 254}, {0.5f, 127}, {0.0f, 0}, {2.0f, 254}};
    for (const SCase& c : cases)
    {
        // The tested value fills the first and third channel. For 0.5 the packed colour is
        // 0xFF7F007F.
        const float colour[4] = {c.channel, 0.0f, c.channel, 1.0f};
        EXPECT_EQ(PackLineColour(colour), c.byte | c.byte << 16 | 255u << 24) << c.channel;
    }
}

SGenericVertex ColouredVertex(float x, float y, float z, const float colour[4])
{
    // The braces zero the fields that are not set below.
    SGenericVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    for (int i = 0; i < 4; ++i)
        v.colour[i] = colour[i];
    return v;
}

class LineKindTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        // Without this check the registration would go on after the engine failed to start.
        if (HasFatalFailure())
            return;
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        // The instances are released first, while the factory is still registered and the engine
        // still exists.
        instances.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    // Draws one frame holding just this block's instance and returns a copy of the device calls.
    // AddInstance only queues the block; the drawing happens in EndFrame, so recording has to stay
    // on until that returns.
    std::vector<NPlatform::SDeviceCall> RecordFrame(IRenderBlock& block)
    {
        device->SetRecording(true);
        // Drops calls recorded for an earlier block, since a test may record several frames.
        device->ClearRecord();
        RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(&block), false, false);
        engine->EndFrame();
        device->SetRecording(false);
        return device->GetRecord();
    }

    static CGenericRenderBlock Vertices(size_t count)
    {
        CGenericRenderBlock generic;
        const float white[4] = {1, 1, 1, 1};
        // Positions cycle through the corners (0,0), (1,0), (0,1) and (1,1), all at z = -1, so
        // vertex 4 is back at the first corner.
        for (size_t i = 0; i < count; ++i)
            generic.vertices.push_back(ColouredVertex(float(i % 2), float(i / 2 % 2), -1, white));
        return generic;
    }

    CRenderBlockFactory factory;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

// Collects the primitive count of each draw of one primitive type, in call order. For a draw,
// field a holds the type and field b the count; draws of other types in the frame are left out.
std::vector<uint32_t> DrawCounts(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t type)
{
    std::vector<uint32_t> counts;
    for (const NPlatform::SDeviceCall& call : calls)
        if (call.call == NPlatform::EDeviceCall::Draw && call.a == type)
            counts.push_back(call.b);
    return counts;
}

TEST_F(LineKindTest, BuffersGrowToTheExactCountAndNeverShrink)
{
    using namespace NPlatform;
    CRenderBlockLine line;
    CRenderBlockTriangle triangle;
    // Going through the common base runs the same steps on both kinds; only the primitive type and
    // the expected counts differ.
    for (CRenderBlockColoured* block :
         {static_cast<CRenderBlockColoured*>(&line), static_cast<CRenderBlockColoured*>(&triangle)})
    {
        block->screenSpace = 1;
        const bool isLine = block == &line;
        const uint32_t type = isLine ? D3DPT_LINELIST : D3DPT_TRIANGLELIST;
        ASSERT_TRUE(block->CreateFromGeneric(Vertices(8)));
        EXPECT_EQ(block->GetVertexCount(), 8u);
        // Kept just to compare identity: an equal pointer later means the buffer was reused and
        // not created anew.
        SVertexBufferResource* eight = block->GetVertexBuffer(0);
        EXPECT_EQ(eight->usage, int32_t(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));

        ASSERT_TRUE(block->CreateFromGeneric(Vertices(5)));
        EXPECT_EQ(block->GetVertexBuffer(0), eight);
        // Only whole primitives are drawn: five vertices make 5 / 2 = 2 lines or 5 / 3 = 1
        // triangle, and the rest are left over.
        EXPECT_EQ(DrawCounts(RecordFrame(*block), type), std::vector<uint32_t>{isLine ? 2u : 1u});

        // An empty block keeps its buffer, but its used count drops to 0 and it issues no draw.
        ASSERT_TRUE(block->CreateFromGeneric(Vertices(0)));
        EXPECT_EQ(block->GetVertexBuffer(0), eight);
        EXPECT_EQ(block->GetUsedVertexCount(), 0u);
        EXPECT_TRUE(DrawCounts(RecordFrame(*block), type).empty());

        // One more than the eight that fit forces a new buffer, sized to exactly nine with no
        // spare room.
        ASSERT_TRUE(block->CreateFromGeneric(Vertices(9)));
        EXPECT_EQ(block->GetVertexCount(), 9u);
    }
}

TEST_F(LineKindTest, FlagsSetDepthAndCulling)
{
    using namespace NPlatform;
    struct SCase
    {
        bool line;
        uint8_t depthTest;
        uint8_t cullFlag;
        uint32_t cullMode;
    };
    // The cull flag works in opposite ways: set, it turns culling off for lines but on for
    // triangles. The depth flag means the same for both.
    const SCase cases[] = {{true, 1, 0, D3DCULL_CW},
                           {true, 0, 1, D3DCULL_NONE},
                           {false, 1, 0, D3DCULL_NONE},
                           {false, 0, 1, D3DCULL_CW}};
    for (const SCase& c : cases)
    {
        CRenderBlockLine line;
        CRenderBlockTriangle triangle;
        CRenderBlockColoured& block = c.line ? static_cast<CRenderBlockColoured&>(line) : triangle;
        block.screenSpace = 1;
        block.depthTest = c.depthTest;
        block.cullFlag = c.cullFlag;
        // Six vertices divide evenly into three lines or two triangles.
        ASSERT_TRUE(block.CreateFromGeneric(Vertices(6)));
        // No case expects 99, so a state that is not set before the draw fails the comparison.
        uint32_t zEnable = 99, cull = 99;
        for (const SDeviceCall& call : RecordFrame(block))
        {
            // Stops at the first line or triangle draw, so the values kept are the last ones set
            // before it and later state changes do not count.
            if (call.call == EDeviceCall::Draw && (call.a == D3DPT_LINELIST || call.a == D3DPT_TRIANGLELIST))
                break;
            if (call.call == EDeviceCall::RenderState && call.a == D3DRS_ZENABLE)
                zEnable = call.b;
            if (call.call == EDeviceCall::RenderState && call.a == D3DRS_CULLMODE)
                cull = call.b;
        }
        EXPECT_EQ(zEnable, c.depthTest) << c.line;
        EXPECT_EQ(cull, c.cullMode) << c.line;
    }
}

TEST_F(LineKindTest, AScreenLineRunsFromTopLeftToBottomRight)
{
    CRenderBlockLine line;
    line.screenSpace = 1;
    CGenericRenderBlock generic;
    const float green[4] = {0, 1, 0, 1};
    // In screen space 0 to 1 spans the whole back buffer, so these two points are its opposite
    // corners.
    generic.vertices = {ColouredVertex(0, 0, -1, green), ColouredVertex(1, 1, -1, green)};
    ASSERT_TRUE(line.CreateFromGeneric(generic));
    RecordFrame(line);
    const std::vector<uint8_t> rgba = BackBuffer();
    ASSERT_EQ(rgba.size(), size_t(kWidth * kHeight * 4));
    auto greenNear = [&](int x, int y) {
        // Accepts the line one row above or below the computed one, because rounding may shift it.
        // The clamp keeps the rows inside the image at its edges.
        for (int dy = -1; dy <= 1; ++dy)
        {
            const int row = std::clamp(y + dy, 0, kHeight - 1);
            if (Pixel(rgba, x, row)[1] > 200)
                return true;
        }
        return false;
    };
    // Scales each column to its row on the diagonal: 32 gives 32 * 48 / 64 = 24, and 62 gives 46
    // after truncation.
    for (int x : {1, 16, 32, 48, 62})
        EXPECT_TRUE(greenNear(x, x * kHeight / kWidth)) << x;
    // The bottom left and top right corners must stay dark, which rules out the other diagonal and
    // a filled screen.
    EXPECT_LT(Pixel(rgba, 1, kHeight - 2)[1], 50);
    EXPECT_LT(Pixel(rgba, kWidth - 2, 1)[1], 50);
}
} // namespace NLineTriangleTest
