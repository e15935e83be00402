// The road, spline road and water-surface kinds.
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockRoad.h"
#include "Graphics/RenderBlockSplineRoad.h"
#include "Graphics/RenderPass.h"
#include "Graphics/Texture.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NGraphicsEngine;

namespace NRoadKindsTest
{
// Matches the call kind and its first argument a, and ignores the rest. Asked for Draw, a is the
// primitive type, so strips of any length count; asked for RenderState, a is the state, whatever
// value it was given.
uint32_t CountRoadCalls(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind,
                        uint32_t a)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind && call.a == a ? 1 : 0;
    return count;
}

// A quad strip in the plane z = 0 from (-1, -1) to (1, 1).
std::vector<SSplineRoadVertex> RoadQuad(uint8_t alpha)
{
    std::vector<SSplineRoadVertex> vertices(4);
    // The corners zigzag from left to right, bottom before top, so the four vertices in this order
    // form a strip of two triangles covering the whole square.
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        SSplineRoadVertex& v = vertices[size_t(i)];
        // The x and y of the corner are used a second time as the pair after the position, so that
        // pair runs from -1 to 1 too. The empty braces zero the two remaining members.
        v = SSplineRoadVertex{{corners[i][0], corners[i][1], 0}, {corners[i][0], corners[i][1]}, {}, {}};
        // Fills all four bytes of the colour, so the alpha has to be stored after it; the other
        // way round every quad would come out opaque.
        std::memset(v.colour0, 255, 4);
        v.colour0[3] = alpha;
    }
    return vertices;
}
} // namespace NRoadKindsTest

using namespace NRoadKindsTest;

// Fixture that draws road blocks with real shaders. RecordPass looks at the device calls of one
// pass, DrawFrame at the pixels of a whole frame; both make their instances through the shared
// instances member.
class RoadKindsTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so without this
        // test the code below would go on with an engine that never came up.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // The spline road kind is registered separately from the built-in ones. The engine takes
        // ownership through the unique_ptr, which is why type below is a plain borrowed pointer,
        // fetched after the registration.
        ASSERT_TRUE(RenderEngine().RegisterRenderBlockType(
            std::make_unique<CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad>()));
        type = GetSplineRoadRenderBlockType();
        ASSERT_NE(type, nullptr);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, which would be too late here: the
        // instances have to go while the engine that the base class shuts down is still running.
        instances.reset();
        // The global pointer refers to a member of this fixture, so it is cleared before that
        // member dies with the test.
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Bind, set-up and draw of the block in a pass of that id.
    std::vector<NPlatform::SDeviceCall> RecordPass(CRenderBlockSplineRoad& block, int32_t passId)
    {
        SPassContext pass;
        pass.deviceContext = context;
        pass.passId = passId;
        // The instance is made before recording starts, so device calls caused by making it cannot
        // slip into the counts.
        CRenderBlockInstance* instance = instances->Make(&block);
        device->SetRecording(true);
        // Drops what earlier passes recorded. Tests call this function several times on one device
        // and expect counts for a single pass.
        device->ClearRecord();
        type->Bind(pass);
        block.Setup(pass);
        block.Draw(pass, *instance);
        device->SetRecording(false);
        // Returned by value, so the caller's list survives the next ClearRecord. Render states are
        // not put back, which lets a test read them from the device afterwards.
        return device->GetRecord();
    }

    // One frame of the block alone in the default pass, the camera at z = 2.
    std::vector<uint8_t> DrawFrame(CRenderBlockSplineRoad& block)
    {
        // The matrix has no rotation, so the camera looks down the negative z axis, straight at
        // the quad in the plane z = 0.
        CMatrix4f world;
        world.SetTranslation(CVector3f(0, 0, 2));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        // Clearing matters when a test draws several frames: without it a quad from the previous
        // frame would still show where the new one draws nothing.
        RenderEngine().GetDefaultRenderPass()->SetClearColour(true);
        RenderEngine().GetDefaultRenderPass()->AddInstance(instances->Make(&block), false, false);
        engine->EndFrame();
        return BackBuffer();
    }

    CRenderBlockFactory factory;
    // Borrowed from the engine and null until SetUp has registered the kind.
    CRenderBlockSplineRoad::CRenderBlockTypeSplineRoad* type = nullptr;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

// One block goes through all the counts in turn, growing and shrinking, so a buffer or count left
// over from the previous case would show. A strip of n vertices has n - 2 triangles and never
// fewer than zero: 4 gives 2, 3 gives 1, and 2, 1 and 0 give none.
TEST_F(RoadKindsTest, SetVerticesMakesAFreshBufferOfExactlyTheCount)
{
    NTest::CDiagnostics diagnostics;
    CRenderBlockSplineRoad block;
    // Before SetTextures is called the detail slots hold the manager's missing texture and not
    // null.
    EXPECT_EQ(block.detailA, textures->GetMissingTexture());
    EXPECT_EQ(block.detailD, textures->GetMissingTexture());
    const std::vector<SSplineRoadVertex> quad = RoadQuad(255);
    struct SCase
    {
        uint32_t count;
        uint32_t primitives;
    };
    for (const SCase& c : {SCase{4, 2}, SCase{2, 0}, SCase{1, 0}, SCase{3, 1}, SCase{0, 0}})
    {
        ASSERT_TRUE(block.SetVertices(c.count, quad.data()));
        EXPECT_EQ(block.GetVertexCount(), c.count);
        EXPECT_EQ(block.GetPrimitiveCount(), c.primitives);
        // A count of zero is accepted, but it leaves the block with no buffer at all, so users of
        // GetVertexBuffer must expect null.
        EXPECT_EQ(block.GetVertexBuffer(0) == nullptr, c.count == 0);
        if (c.count)
        {
            // A vertex takes 28 bytes, so four of them compare 112 bytes. Fewer vertices compare
            // just the front part of the same quad.
            EXPECT_EQ(std::memcmp(block.GetVertexBuffer(0)->Buffer()->GetCopy(), quad.data(), c.count * 28),
                      0);
        }
        // Pass 7 is a colour pass for this kind. The set-up runs for every count, but the draw is
        // left out when there is no complete triangle.
        const std::vector<NPlatform::SDeviceCall> calls = RecordPass(block, 7);
        EXPECT_EQ(CountRoadCalls(calls, NPlatform::EDeviceCall::Draw, NPlatform::D3DPT_TRIANGLESTRIP),
                  c.primitives ? 1u : 0u)
            << c.count;
    }
    // The loop ended with an empty block, so a full quad is put back first; otherwise the refusal
    // below would have nothing to preserve.
    ASSERT_TRUE(block.SetVertices(4, quad.data()));
    EXPECT_FALSE(block.SetVertices(3, nullptr));
    EXPECT_EQ(block.GetVertexCount(), 4u); // refused without a change
    EXPECT_NE(diagnostics.Text().find("without data refused"), std::string::npos);
}

TEST_F(RoadKindsTest, TheStencilPassSetsItsStatesButDrawsNoRoad)
{
    using namespace NPlatform;
    for (const SShaderResource* program :
         {type->splineRoadVertex, type->splineRoadPixel, type->dirtRoadVertex, type->dirtRoadPixel,
          type->simpleVertex, type->simplePixel})
        EXPECT_NE(program, nullptr);
    CRenderBlockSplineRoad block;
    const std::vector<SSplineRoadVertex> quad = RoadQuad(255);
    block.SetVertices(4, quad.data());
    // Variant -1 selects the detailed road; variant 2, used further down, selects a dirt road.
    block.variant = -1;
    std::vector<SDeviceCall> calls = RecordPass(block, kRoadStencilPass);
    EXPECT_EQ(CountRoadCalls(calls, EDeviceCall::RenderState, D3DRS_STENCILENABLE), 1u);
    // Read from the device after the pass: the values are those the stencil set-up left behind,
    // since nothing resets them in between.
    EXPECT_EQ(device->GetRenderState(D3DRS_STENCILPASS), uint32_t(D3DSTENCILOP_REPLACE));
    EXPECT_EQ(device->GetRenderState(D3DRS_ALPHAFUNC), uint32_t(D3DCMP_EQUAL));
    // The buffer holds two drawable triangles at this point, so the missing draw is due to the
    // pass id and not to missing geometry.
    EXPECT_EQ(CountRoadCalls(calls, EDeviceCall::Draw, D3DPT_TRIANGLESTRIP), 0u);

    // In a colour pass the detailed road binds its details, a dirt road none.
    struct SCase
    {
        int32_t variant;
        uint32_t detailAddressing;
    };
    for (const SCase& c : {SCase{-1, 1}, SCase{2, 0}})
    {
        block.variant = c.variant;
        calls = RecordPass(block, 7);
        EXPECT_EQ(CountRoadCalls(calls, EDeviceCall::Draw, D3DPT_TRIANGLESTRIP), 1u);
        EXPECT_EQ(device->GetRenderState(D3DRS_ZWRITEENABLE), 0u);
        // The constants are a flat float array with four floats to a register, so index 16 is the
        // first component of register 4.
        EXPECT_EQ(device->GetPixelConstants()[16], 600.0f);
        // Counts how often the U addressing of sampler 4 is set. One set-up too many or too few
        // changes the number: the detailed road must give 2, the dirt road 1.
        uint32_t stageFour = 0;
        for (const SDeviceCall& call : calls)
            stageFour += call.call == EDeviceCall::SamplerState && call.a == 4 && call.b == D3DSAMP_ADDRESSU;
        // The kind's binding sets it once; the detailed set-up again.
        EXPECT_EQ(stageFour, 1u + c.detailAddressing) << c.variant;
    }
}

TEST_F(RoadKindsTest, ADirtRoadShowsItsMaterialTexture)
{
    CRenderBlockSplineRoad block;
    const std::vector<SSplineRoadVertex> quad = RoadQuad(255);
    block.SetVertices(4, quad.data());
    block.variant = 2;
    const auto brown = textures->CreateSolidTexture("dirt", 0xFF804020);
    // The second argument is the texture a dirt road shows. Null arguments are stored as null and
    // do not fall back to the missing texture, as detailA shows.
    block.SetTextures(nullptr, brown, nullptr, nullptr, nullptr);
    EXPECT_EQ(block.detailA, nullptr);
    std::vector<uint8_t> rgba = DrawFrame(block);
    // Points into rgba, so it must not be used once the vector is assigned again for the second
    // frame.
    const uint8_t* centre = Pixel(rgba, kWidth / 2, kHeight / 2);
    // sRGB writes encode the texture's values.
    EXPECT_NEAR(centre[0], 187, 3);
    // The green byte 0x40 is 64, or 0.251 as a fraction; sRGB encoding turns that into about
    // 0.538, which is 137 of 255. Red 0x80 becomes 187 and blue 0x20 becomes 99 in the same way.
    EXPECT_NEAR(centre[1], 137, 3);
    EXPECT_NEAR(centre[2], 99, 3);
    EXPECT_EQ(Pixel(rgba, 0, 0)[0], 0);

    // Transparent road pixels fail the alpha test.
    const std::vector<SSplineRoadVertex> clear = RoadQuad(0);
    // Just the vertices change; the variant and the texture stay from before, so a black centre
    // can come from nothing but the alpha.
    block.SetVertices(4, clear.data());
    rgba = DrawFrame(block);
    EXPECT_EQ(Pixel(rgba, kWidth / 2, kHeight / 2)[0], 0);
}

// Buffers read back from the device's copies.
class RoadFileTest : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        GraphicsEngineFixture::SetUp();
        if (HasFatalFailure())
            return;
        // ReadLod is not given a factory, so the kinds must be registered in the global instance
        // before a model is read.
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    void TearDown() override
    {
        CRenderBlockFactory::SetInstance(nullptr);
        GraphicsEngineFixture::TearDown();
    }

    CRenderBlockFactory factory;
};

// Writes a model of three blocks in both byte orders and reads it back. The empty water body lies
// between two roads, so the last road must still parse after a block that has no data of its own.
TEST_F(RoadFileTest, RoadBodiesReadBothStreamsAndWaterSurfacesReadNothing)
{
    NModelTool::SRoadBody road = NModelTool::MakeRoadStrip(2, 4.0f, 8.0f);
    // Copied before its second stream is cleared, so road keeps both streams and the two bodies
    // differ in that alone.
    NModelTool::SRoadBody positionsOnly = road;
    positionsOnly.second.clear();
    for (bool bigEndian : {false, true})
    {
        const std::vector<uint8_t> file = NModelTool::WriteModelFile(
            {},
            {{MakeKeyFromString(std::string("Road")), NModelTool::WriteRoadBody(road, bigEndian)},
             {MakeKeyFromString(std::string("WaterSurface")), {}},
             {MakeKeyFromString(std::string("Road")), NModelTool::WriteRoadBody(positionsOnly, bigEndian)}},
            bigEndian);
        NLibrary::CRamStream stream(file.data(), file.size(), "road.rbm");
        NLibrary::g_readBigEndian = bigEndian;
        // A shared_ptr runs its deleter even when it holds null, which a unique_ptr would not. The
        // global byte order is thus reset at the end of each round, also when an ASSERT leaves the
        // test early.
        const std::shared_ptr<void> restore(nullptr, [](void*) { NLibrary::g_readBigEndian = false; });
        NModelSystem::CMeshModel model;
        std::vector<std::string> kinds;
        ASSERT_EQ(NModelSystem::CModel::ReadLod(model, stream, &kinds), 1);
        EXPECT_EQ(kinds, (std::vector<std::string>{"Road", "WaterSurface", "Road"}));
        ASSERT_EQ(model.blocks.size(), 3u);
        // A block of the wrong kind turns into null here, and the assertion below stops the test
        // before such a pointer is used.
        auto* first = dynamic_cast<CRenderBlockRoad*>(model.blocks[0]);
        auto* water = dynamic_cast<CRenderBlockWater*>(model.blocks[1]);
        auto* last = dynamic_cast<CRenderBlockRoad*>(model.blocks[2]);
        ASSERT_TRUE(first && water && last);
        ASSERT_NE(first->GetSecondBuffer(), nullptr);
        EXPECT_TRUE(first->HasSecondStream());
        // The numbers fit a strip of two quads: three pairs of vertices make 6, and two quads of
        // two triangles make 12 indices.
        EXPECT_EQ(first->GetVertexCount(), 6u);
        EXPECT_EQ(first->GetIndexCount(), 12u);
        // An entry of the second stream is 12 bytes: u and v as floats, then four packed bytes.
        // Vertex 3 therefore starts at float 9, with its v at float 10 and its bytes at float 11.
        const auto* second = reinterpret_cast<const float*>(first->GetSecondBuffer()->Buffer()->GetCopy());
        EXPECT_EQ(second[3 * 3 + 1], road.second[3].v); // u, v swapped back, the bytes not
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(second + 3 * 3 + 2)[1], 255);
        EXPECT_FALSE(water->HasExtraResource());
        EXPECT_FALSE(water->IsOpaque());
        EXPECT_FALSE(last->HasSecondStream());
        // Without a second stream, slot 1 answers with the buffer of slot 0 instead of null.
        EXPECT_EQ(last->GetVertexBuffer(1), last->GetVertexBuffer(0));
    }
    // Changed after the loop, because the files above need the version the reader accepts. Reading
    // the body directly shows the refusal as a false return plus a diagnostic.
    road.version = 1;
    const std::vector<uint8_t> bytes = NModelTool::WriteRoadBody(road);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "road");
    CRenderBlockRoad block;
    EXPECT_FALSE(block.Read(stream));
    EXPECT_TRUE(
        GraphicsDiagnosticsContain("Error: Wrong version number when reading an object of type Road."));
}

TEST_F(RoadFileTest, RoadsFromGenericBlocksPackUvAndNormals)
{
    CGenericRenderBlock generic;
    generic.MakeBox(1, 1, 1, 1);
    generic.sortKey = 9;
    // The three components cover both ends and the middle of the packing. Mapping -1..1 to 0..255
    // gives 255 for 1, 0 for -1, and 127.5 for 0, which is cut to 127.
    generic.vertices[0].normal[0] = 1.0f;
    generic.vertices[0].normal[1] = 0.0f;
    generic.vertices[0].normal[2] = -1.0f;
    generic.vertices[0].uv0[0] = 0.25f;
    CRenderBlockRoad block;
    ASSERT_TRUE(block.CreateFromGeneric(generic));
    EXPECT_EQ(block.GetSortKey(), 9u);
    EXPECT_EQ(block.GetVertexCount(), 8u);
    EXPECT_TRUE(block.HasSecondStream());
    // The packed entry starts with u at byte 0 and v at byte 4; the normal's bytes begin at 8, and
    // the fourth byte there stays 0.
    const uint8_t* second = block.GetSecondBuffer()->Buffer()->GetCopy();
    float u = 0;
    std::memcpy(&u, second, 4);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(second[8], 255);
    EXPECT_EQ(second[9], 127);
    EXPECT_EQ(second[10], 0);
    EXPECT_EQ(second[11], 0);
    // Nothing draws a road block itself; water surfaces refuse generic blocks.
    EXPECT_FALSE(CRenderBlockWater().CreateFromGeneric(generic));
    EXPECT_EQ(block.GetType(), GetBuiltInRenderBlockType(E_RB_ROAD));
}
