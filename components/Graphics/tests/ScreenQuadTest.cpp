// The screen-quad and text kinds, and the GUI pass that draws them.
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlock2DTex1.h"
#include "Graphics/RenderBlock2DTex2.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/Texture.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace NGraphicsEngine;

namespace NScreenQuadTest
{
// For a Draw call a is the primitive type and b the number of primitives, not of vertices. Indexed
// draws are not counted here.
uint32_t CountDraws(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t type, uint32_t primitives)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == NPlatform::EDeviceCall::Draw && call.a == type && call.b == primitives ? 1 : 0;
    return count;
}

// Takes in indexed draws as well, so a result of zero proves that nothing at all was drawn.
uint32_t CountAnyDraw(const std::vector<NPlatform::SDeviceCall>& calls)
{
    return uint32_t(std::count_if(calls.begin(), calls.end(), [](const NPlatform::SDeviceCall& call) {
        return call.call == NPlatform::EDeviceCall::Draw || call.call == NPlatform::EDeviceCall::DrawIndexed;
    }));
}

// The last value a render state was given before the first draw.
uint32_t StateBeforeDraw(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t state)
{
    // Returned when the state was not set before the first draw. It differs from every value the
    // tests expect, so a missing set is not mistaken for a state of zero.
    uint32_t value = 0xDEADu;
    for (const NPlatform::SDeviceCall& call : calls)
    {
        // States set after the first draw cannot have affected it, so the search ends here. Before
        // that point later values overwrite earlier ones.
        if (call.call == NPlatform::EDeviceCall::Draw)
            break;
        if (call.call == NPlatform::EDeviceCall::RenderState && call.a == state)
            value = call.b;
    }
    return value;
}
} // namespace NScreenQuadTest

using namespace NScreenQuadTest;

// Fixture for the quad and text kinds. Tests check a block in three ways: by the corner values in
// its vertex buffer, by the device calls from RecordGuiDraw, or by the pixels of a finished frame.
class ScreenQuadTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // Failed assertions in the base set-up do not leave this function by themselves.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        // Instances are released here and not with the fixture's other members, since those
        // outlive the engine that the base class takes down.
        instances.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Views the device's copy of the buffer as floats, four to a vertex: x, y, u, v. The memory
    // belongs to the buffer, so the tests fetch the pointer again after changing the quad and copy
    // the values they want to keep.
    static const float* QuadVertices(const CRenderBlock2DTex1& block)
    {
        return reinterpret_cast<const float*>(block.GetVertexBuffer(0)->Buffer()->GetCopy());
    }

    // Turns two pixel corners into the centre and half extents that a quad is described by: 8, 8,
    // 24, 16 becomes centre 16, 12 with half extents 8 and 4.
    std::unique_ptr<CRenderBlock2DTex1> MakeQuad(uint32_t colour, float x0, float y0, float x1, float y1)
    {
        auto block = std::make_unique<CRenderBlock2DTex1>();
        // Has to come before SetQuad, which changes nothing on a block without a buffer.
        block->CreateQuadBuffer();
        block->GetMaterial().SetTexture(0, textures->CreateSolidTexture("gui", colour));
        S2DTex1Quad quad;
        quad.x = (x0 + x1) * 0.5f;
        quad.y = (y0 + y1) * 0.5f;
        quad.halfWidth = (x1 - x0) * 0.5f;
        quad.halfHeight = (y1 - y0) * 0.5f;
        block->SetQuad(quad);
        return block;
    }

    // One draw of the block in a GUI pass, its device calls recorded.
    std::vector<NPlatform::SDeviceCall> RecordGuiDraw(IRenderBlock& block)
    {
        CGuiPass pass;
        pass.SetClearDepth(false);
        // This pass is drawn by hand and not through the engine's frame, so it needs the device
        // context put in before Draw.
        pass.GetContext()->deviceContext = context;
        pass.AddEntry(0, instances->Make(&block));
        device->SetRecording(true);
        device->ClearRecord();
        // Direct3D 9 accepts draws only between BeginScene and EndScene. The engine's frame is not
        // running here, so the pair is called directly.
        device->BeginScene();
        pass.Draw();
        device->EndScene();
        device->SetRecording(false);
        return device->GetRecord();
    }

    CRenderBlockFactory factory;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(ScreenQuadTest, QuadCornersFollowTheRotation)
{
    // The expected positions below are divided by a screen of 64 by 48 pixels; with another width
    // they would be wrong, so the test stops here.
    ASSERT_EQ(kWidth, 64);
    CRenderBlock2DTex1 block;
    block.CreateQuadBuffer();
    // A buffer alone is not enough: the block becomes valid when SetQuad has written corners into
    // it.
    EXPECT_FALSE(block.IsQuadValid());

    S2DTex1Quad quad;
    quad.x = 32;
    quad.y = 24;
    quad.halfWidth = 8;
    quad.halfHeight = 4;
    quad.uLeft = 0.1f;
    quad.vTop = 0.2f;
    quad.uRight = 0.9f;
    quad.vBottom = 0.8f;
    block.SetQuad(quad);
    ASSERT_TRUE(block.IsQuadValid());
    // Left bottom (larger y) first, right top last; strip order in between.
    const float expected[4][4] = {{24.0f / 64, 28.0f / 48, 0.1f, 0.8f},
                                  {24.0f / 64, 20.0f / 48, 0.1f, 0.2f},
                                  {40.0f / 64, 28.0f / 48, 0.9f, 0.8f},
                                  {40.0f / 64, 20.0f / 48, 0.9f, 0.2f}};
    // Positions are stored as fractions of the screen: the left edge is (32 - 8) / 64 = 0.375 and
    // the bottom edge (24 + 4) / 48 = 0.583. In the loop i / 4 is the vertex and i % 4 its
    // component.
    const float* v = QuadVertices(block);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(v[i], expected[i / 4][i % 4]) << i;

    // A quarter turn swaps the extents: 10 pixels wide, 20 tall.
    quad.halfWidth = 10;
    // The rotation has to happen in pixels, before the division by the screen size. Turned as
    // fractions, the long side of 20 pixels would come out as 15 on this 64 by 48 screen.
    quad.halfHeight = 5;
    quad.angle = float(M_PI / 2);
    block.SetQuad(quad);
    v = QuadVertices(block);
    // After a turn no fixed vertex is the leftmost or topmost one, so the extents come from the
    // lowest and highest value over all four.
    float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
    for (int i = 0; i < 4; ++i)
        for (int axis = 0; axis < 2; ++axis)
        {
            low[axis] = std::min(low[axis], v[i * 4 + axis]);
            high[axis] = std::max(high[axis], v[i * 4 + axis]);
        }
    // Compared with a tolerance because the cosine of a float quarter turn is not exactly zero.
    EXPECT_NEAR((high[0] - low[0]) * 64, 10.0f, 1e-4);
    EXPECT_NEAR((high[1] - low[1]) * 48, 20.0f, 1e-4);
}

TEST_F(ScreenQuadTest, AspectSqueezesTowardsTheCentreByTheScale)
{
    CRenderBlock2DTex1 block;
    block.CreateQuadBuffer();
    S2DTex1Quad quad;
    quad.x = 20;
    quad.y = 10;
    quad.halfWidth = 6;
    quad.halfHeight = 3;
    // A slanted quad shows that the squeeze acts on the rotated corners: x moves towards the
    // centre while y keeps its rotated value.
    quad.angle = 0.3f;
    block.SetQuad(quad);
    // Copied out, because the SetQuad calls below write over the same buffer.
    const std::vector<float> plain(QuadVertices(block), QuadVertices(block) + 16);

    quad.aspect = true;
    struct SCase
    {
        float scale;
        bool collapsed;
    };
    for (const SCase& c : {SCase{1.0f, false}, SCase{0.0f, true}})
    {
        // Set before SetQuad, which works out the corners. At scale 1 they match the plain quad;
        // at scale 0 all four x values fall on the centre, 20 / 64 = 0.3125.
        block.horizontalScale = c.scale;
        block.SetQuad(quad);
        EXPECT_TRUE(block.aspect);
        const float* v = QuadVertices(block);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(v[i * 4], c.collapsed ? 20.0f / 64 : plain[size_t(i) * 4]) << c.scale;
            EXPECT_FLOAT_EQ(v[i * 4 + 1], plain[size_t(i) * 4 + 1]) << c.scale;
        }
    }
}

TEST_F(ScreenQuadTest, SetQuadWithoutBufferOrLockKeepsTheBlockInvalid)
{
    S2DTex1Quad quad;
    // Serves as a marker: whether additive arrives in the block tells how far SetQuad got before
    // it gave up.
    quad.additive = true;
    CRenderBlock2DTex1 unbuffered;
    unbuffered.SetQuad(quad);
    EXPECT_FALSE(unbuffered.additive); // nothing changes without a buffer
    EXPECT_FALSE(unbuffered.IsQuadValid());

    CRenderBlock2DTex1 block;
    block.CreateQuadBuffer();
    block.SetQuad(S2DTex1Quad{});
    ASSERT_TRUE(block.IsQuadValid());
    // Holding this lock makes the one inside SetQuad fail. The block was valid before, and the
    // failed attempt has to take that away, as the new corners were never written.
    ASSERT_NE(block.LockVertexBuffer(), nullptr); // a second lock fails
    block.SetQuad(quad);
    block.UnlockVertexBuffer();
    EXPECT_FALSE(block.IsQuadValid());
    // The settings are copied before the lock is tried, so they change even though the corners do
    // not.
    EXPECT_TRUE(block.additive);
    // A new buffer holds no corners yet, so the block stays invalid until the next successful
    // SetQuad.
    block.CreateQuadBuffer();
    EXPECT_FALSE(block.IsQuadValid());
    EXPECT_EQ(block.GetVertexBuffer(0)->usage, int32_t(NPlatform::D3DUSAGE_DYNAMIC));
}

TEST_F(ScreenQuadTest, AQuadShowsItsTextureOverItsPixelRectangle)
{
    // Two quads of one key over the same place: the later address draws last.
    std::unique_ptr<CRenderBlock2DTex1> red = MakeQuad(0xFFFF0000, 8, 8, 24, 16);
    std::unique_ptr<CRenderBlock2DTex1> green = MakeQuad(0xFF00FF00, 8, 8, 24, 16);
    CGuiPass pass;
    pass.SetClearColour(true);
    RenderEngine().AddOverlayPass(&pass);
    CRenderBlockInstance* first = instances->Make(red.get());
    CRenderBlockInstance* second = instances->Make(green.get());
    // The entry with the larger address is added first, so order of insertion would give the
    // opposite picture from the one expected.
    pass.AddEntry(5, std::max(first, second));
    pass.AddEntry(5, std::min(first, second));
    engine->EndFrame();
    // The engine keeps a pointer to this local pass, so it has to be taken out before the function
    // ends.
    RenderEngine().RemoveOverlayPass(&pass);
    const std::vector<uint8_t> rgba = BackBuffer();
    const bool greenOnTop = second > first;
    // Points just inside the corners. The rectangle covers columns 8 to 23 and rows 8 to 15; its
    // right and bottom edges, 24 and 16, are already outside, as the next loop checks.
    for (auto [x, y] : {std::pair{9, 9}, std::pair{16, 12}, std::pair{23, 15}})
    {
        const uint8_t* p = Pixel(rgba, x, y);
        EXPECT_EQ(p[0], greenOnTop ? 0 : 255) << x << ", " << y;
        EXPECT_EQ(p[1], greenOnTop ? 255 : 0) << x << ", " << y;
    }
    for (auto [x, y] :
         {std::pair{7, 12}, std::pair{16, 7}, std::pair{24, 12}, std::pair{16, 16}, std::pair{50, 40}})
    {
        const uint8_t* p = Pixel(rgba, x, y);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << ", " << y;
    }
}

TEST_F(ScreenQuadTest, AdditiveChangesOnlyTheDestinationFactor)
{
    using namespace NPlatform;
    // The two runs differ in the additive flag alone: the destination factor turns from inverse
    // source alpha to one, while the source factor and the other states must stay equal.
    for (bool additive : {false, true})
    {
        std::unique_ptr<CRenderBlock2DTex1> block = MakeQuad(0xFFFFFFFF, 0, 0, 10, 10);
        block->additive = additive;
        const std::vector<SDeviceCall> calls = RecordGuiDraw(*block);
        EXPECT_EQ(CountDraws(calls, D3DPT_TRIANGLESTRIP, 2), 1u);
        EXPECT_EQ(StateBeforeDraw(calls, D3DRS_DESTBLEND),
                  uint32_t(additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA));
        EXPECT_EQ(StateBeforeDraw(calls, D3DRS_SRCBLEND), uint32_t(D3DBLEND_SRCALPHA));
        EXPECT_EQ(StateBeforeDraw(calls, D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(StateBeforeDraw(calls, D3DRS_SRGBWRITEENABLE), 0u);
    }
}

TEST_F(ScreenQuadTest, BlocksWithoutGeometryDrawNothing)
{
    // Four different reasons to draw nothing: no buffer, a buffer without corners, text with
    // vertices but no glyph count, and a strip that was never given vertices.
    CRenderBlock2DTex1 unbuffered;
    CRenderBlock2DTex1 unplaced;
    unplaced.CreateQuadBuffer();
    CRenderBlock3DText empty;
    const float glyph[6][4] = {};
    empty.SetVertexBuffer(CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, 16, 6, 0, glyph));
    CRenderBlock2DTex2 strip;
    for (IRenderBlock* block : std::initializer_list<IRenderBlock*>{&unbuffered, &unplaced, &empty, &strip})
        EXPECT_EQ(CountAnyDraw(RecordGuiDraw(*block)), 0u) << block->GetType()->GetName();
}

TEST_F(ScreenQuadTest, TextDrawsTwoTrianglesPerGlyphInsideItsBuffer)
{
    using namespace NPlatform;
    for (const SShaderResource* program :
         {Get3DTextRenderBlockType()->vertexShader, Get3DTextRenderBlockType()->pixelShader,
          Get2DTex2RenderBlockType()->vertexShader, Get2DTex2RenderBlockType()->pixelShader})
        EXPECT_NE(program, nullptr);
    CRenderBlock3DText text;
    const float glyphs[12][4] = {};
    // A glyph takes six vertices, so these twelve hold two glyphs. Asked for nine, the block must
    // stop at 12 / 6 = 2 glyphs, or 4 triangles, and not read past the buffer.
    text.SetVertexBuffer(CreateVertexBuffer(D3DPOOL_MANAGED, 16, 12, 0, glyphs));
    // Reaches the shader as 51 / 255 = 0.2, which the pixel constant left by the last draw
    // confirms.
    text.colour[0] = 51;
    struct SCase
    {
        int16_t glyphs;
        uint32_t triangles;
    };
    // A count past the buffer draws only the glyphs it holds.
    for (const SCase& c : {SCase{1, 2}, SCase{2, 4}, SCase{9, 4}})
    {
        text.glyphCount = c.glyphs;
        const std::vector<SDeviceCall> calls = RecordGuiDraw(text);
        EXPECT_EQ(CountDraws(calls, D3DPT_TRIANGLELIST, c.triangles), 1u) << c.glyphs;
        EXPECT_EQ(StateBeforeDraw(calls, D3DRS_ALPHAREF), 4u);
    }
    EXPECT_FLOAT_EQ(device->GetPixelConstants()[0], 0.2f);
    EXPECT_STREQ(text.GetType()->GetName(), "Text");
    EXPECT_EQ(text.GetType(), GetBuiltInRenderBlockType(E_RB_TEXT));

    // 2DTex2 strips: n - 2 triangles over the owner's vertices.
    CRenderBlock2DTex2 strip;
    const float vertices[5][6] = {};
    // Five vertices of 24 bytes and no indices, so the strip goes out as a plain draw of 5 - 2 = 3
    // triangles.
    strip.ReplaceBuffers(vertices, 24, 5, nullptr, 0);
    EXPECT_EQ(CountDraws(RecordGuiDraw(strip), D3DPT_TRIANGLESTRIP, 3), 1u);
}
