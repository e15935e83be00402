/*
 * Builds small models and decals in memory, draws them on a recording device and checks both the
 * calls sent and the pixels that come out. A block is either loaded from bytes by Load or built
 * directly, then goes one of two ways: Record drives a single bind, set-up and draw and returns
 * the device calls, while Frame queues instances in passes, draws a whole frame and lets At read a
 * pixel back. Decal tests first lock a source block, fit vertices into the decal's own buffer,
 * unlock both and set the triangle count before drawing. The derived fixtures add a deformable
 * pane and a skinned source with a fitted decal.
 */
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "Graphics/DecalUtils.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockBox.h"
#include "Graphics/RenderBlockBullet.h"
#include "Graphics/RenderBlockDecalDeformable.h"
#include "Graphics/RenderBlockDecalSimple.h"
#include "Graphics/RenderBlockDecalSkinned.h"
#include "Graphics/RenderBlockDeformableWindow.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockSkinnedGeneral.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "SkinnedWriter.h"
#include "TextureTestSupport.h"
#include "TextureTool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace DecalKindsTests
{
// Read as alpha, red, green, blue: the decal is (32, 224, 224) and the trail (255, 32, 32), far
// enough apart for the two predicates below to tell them from each other and from the blue clear
// colour.
constexpr uint32_t kDecalColour = 0xFF20E0E0;
constexpr uint32_t kTrailColour = 0xFFFF2020;

// The margin of 80 leaves room for shading and filtering. The decal passes with 224 > 32 + 80 in
// green and blue; the clear colour (0, 0, 255) fails because it has no green.
bool IsDecalColour(const std::array<uint8_t, 3>& p) { return p[1] > p[0] + 80 && p[2] > p[0] + 80; }
bool IsTrailColour(const std::array<uint8_t, 3>& p) { return p[0] > p[1] + 80 && p[0] > p[2] + 80; }

// The kinds on the device over a clear pass (id 0), the default pass (7) and
// a later pass (50) for what must draw over the scene.
class DecalKindsTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so it has to be asked for
        // here before the folders and the engine are used.
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        WriteData("Textures/white_dummy.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/crate.dds", NTextureTool::BuildFlatDds(8, 8, kCrateColour));
        WriteData("Textures/skin.dds", NTextureTool::BuildFlatDds(8, 8, kSkinColour));
        WriteData("Textures/decal.dds", NTextureTool::BuildFlatDds(8, 8, kDecalColour));
        WriteData("Textures/outline.dds", NTextureTool::BuildFlatDds(8, 8, 0xFF000000));
        WriteData("Textures/trail.dds", NTextureTool::BuildFlatDds(8, 8, kTrailColour));
        Start();
        // The fixture's own factory becomes the global instance and gets the built-in types, which
        // Load needs to turn a kind's key into a block. TearDown clears the global pointer before
        // this member is destroyed.
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        // Blue is chosen against the checks: it is neither the decal's nor the trail's colour, and
        // it fails the test for crate pixels, which wants more red than blue.
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
        over = RenderEngine().CreateRenderPass(50, true);
    }
    void TearDown() override
    {
        // Instances were made from pointers to blocks, so they go before the models that keep the
        // loaded blocks alive, and both go before the base fixture takes the engine down.
        instances.reset();
        models.clear();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Writes a model file with a single block of the given kind, reads it back through the normal
    // loader and returns that block. The result is null when the body is refused, which the tests
    // for bad data rely on. The pointer stays good until TearDown, because the model is kept in
    // models and later loads move just the unique_ptr, not the model.
    IRenderBlock* Load(const char* kind, const std::vector<uint8_t>& body)
    {
        const std::vector<uint8_t> bytes = WriteModelFile(SModelHeader(), {{MakeKeyFromString(kind), body}});
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "kind.rbm");
        auto model = std::make_unique<NModelSystem::CMeshModel>();
        if (NModelSystem::CModel::ReadLod(*model, stream) != 1)
            return nullptr;
        models.push_back(std::move(model));
        return models.back()->blocks.at(0);
    }
    std::shared_ptr<ITextureBase> Texture(const char* name) { return textures->GetTexture(name); }

    // One bind, set-up and draw in the given pass, recorded.
    std::vector<NPlatform::SDeviceCall> Record(IRenderBlock& block, int32_t passId = 7,
                                               SRenderInstanceData* data = nullptr)
    {
        SPassContext pass;
        pass.deviceContext = context;
        pass.passId = passId;
        pass.frameNumber = 1;
        // Each recording gets a new instance. Without data it keeps the render data that Make gave
        // it; with data the test's own structure replaces that, and has to live until the draw
        // below is done.
        CRenderBlockInstance* instance = instances->Make(&block);
        if (data)
            instance->SetRenderData(data);
        // Recording starts after the textures and buffers are made, so the record holds bind,
        // set-up and draw alone. Device state is left as the draw set it, which lets tests read
        // constants, textures and render states afterwards.
        device->SetRecording(true);
        device->ClearRecord();
        block.GetType()->Bind(pass);
        block.Setup(pass);
        block.Draw(pass, *instance);
        device->SetRecording(false);
        return device->GetRecord();
    }
    // Filters a record by kind of call and, when a is not negative, by the call's first argument.
    // For a render state that argument is the state's number and b the value; for a draw, b is the
    // number of primitives.
    static std::vector<NPlatform::SDeviceCall> Calls(const std::vector<NPlatform::SDeviceCall>& calls,
                                                     NPlatform::EDeviceCall kind, int32_t a = -1)
    {
        std::vector<NPlatform::SDeviceCall> out;
        for (const NPlatform::SDeviceCall& call : calls)
            if (call.call == kind && (a < 0 || call.a == uint32_t(a)))
                out.push_back(call);
        return out;
    }
    // Gives the values written to one render state in the order they were sent. An empty result
    // means the state was not touched, which differs from its being set to 0.
    static std::vector<uint32_t> States(const std::vector<NPlatform::SDeviceCall>& calls, uint32_t state)
    {
        std::vector<uint32_t> values;
        for (const NPlatform::SDeviceCall& call :
             Calls(calls, NPlatform::EDeviceCall::RenderState, int32_t(state)))
            values.push_back(call.b);
        return values;
    }

    // The camera 5 units along +z looking at the origin; the instances go
    // to their passes and one frame is drawn.
    void Frame(std::initializer_list<std::pair<CRenderPass*, CRenderBlockInstance*>> adds)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0, 0, 5));
        cameras->GetActiveCamera().SetWorld(world);
        // The camera is updated after its move and before drawing, as At projects with the same
        // view-projection matrix that the frame should have used.
        cameras->Update();
        for (const auto& [pass, instance] : adds)
            pass->AddInstance(instance, false, false);
        engine->EndFrame();
    }
    // Finds the pixel that shows a world point: transform to clip space, divide by w, then map
    // -1..1 to the back buffer with y turned over. A point on the view axis gives 0, so it lands
    // at half the width and height. Points outside the view are clamped to the border and read an
    // edge pixel instead of memory past the buffer. Depth is not compared, so the colour is that
    // of whatever is in front.
    std::array<uint8_t, 3> At(const CVector3f& p)
    {
        const CVector4f clip =
            CVector4f::Transform(CVector4f(p.x, p.y, p.z, 1.0f), cameras->GetActiveCamera().viewProjection);
        const int x = std::clamp(int((clip.x / clip.w * 0.5f + 0.5f) * float(kWidth)), 0, kWidth - 1);
        const int y = std::clamp(int((0.5f - clip.y / clip.w * 0.5f) * float(kHeight)), 0, kHeight - 1);
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* pixel = Pixel(rgba, x, y);
        return {pixel[0], pixel[1], pixel[2]};
    }
    CRenderBlock& Crate()
    {
        // The argument is half the edge length, which puts the front face at z = 0.5, where the
        // decal test places its box.
        SGenericBlockDesc cube = MakeGenericCube(0.5f);
        cube.textures[0] = "crate.dds";
        return *static_cast<CRenderBlock*>(Load("General", WriteGeneralBody({}, MakeGeneralMesh(cube))));
    }

    CRenderBlockFactory factory;
    CRenderPass* clear = nullptr;
    CRenderPass* over = nullptr;
    // Owns what Load has read; the tests hold plain pointers into these models.
    std::vector<std::unique_ptr<NModelSystem::CMeshModel>> models;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

// Reads the same box in both byte orders and expects the same geometry, then damages the body in
// two ways and expects the loader to refuse it.
TEST_F(DecalKindsTest, BoxesReadFromModelFilesAndDrawTheirIndexedTriangles)
{
    const float centre[3] = {0, 0, 0};
    const float half[3] = {0.5f, 0.5f, 0.5f};
    SBoxBody body = MakeBoxBody(centre, half);
    for (bool bigEndian : {false, true})
    {
        const std::vector<uint8_t> bytes = WriteModelFile(
            SModelHeader(), {{MakeKeyFromString("Box"), WriteBoxBody(body, bigEndian)}}, bigEndian);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "box.rbm");
        NModelSystem::CMeshModel model;
        // The byte order is a global switch of the reader. It is put back right after the read
        // because the later Load calls write their files without asking for big-endian.
        NLibrary::g_readBigEndian = bigEndian;
        ASSERT_EQ(NModelSystem::CModel::ReadLod(model, stream), 1);
        NLibrary::g_readBigEndian = false;
        auto* box = dynamic_cast<CRenderBlockBox*>(model.blocks.at(0));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetVertexCount(), 8u);
        const std::vector<NPlatform::SDeviceCall> draws =
            Calls(Record(*box), NPlatform::EDeviceCall::DrawIndexed);
        ASSERT_EQ(draws.size(), 1u) << bigEndian;
        // 36 indices at three per triangle make the 12 triangles of a box, two for each of six
        // sides.
        EXPECT_EQ(draws[0].b, 12u) << "36 indices";
    }
    SBoxBody wrong = body;
    wrong.version = 1;
    EXPECT_EQ(Load("Box", WriteBoxBody(wrong)), nullptr);
    EXPECT_TRUE(
        GraphicsDiagnosticsContain("Wrong version number when reading an object of type RenderBlockBox."));
    SBoxBody pastTheEnd = body;
    // Eight vertices allow indices 0 to 7, so 8 is the smallest value that must be refused.
    pastTheEnd.indices[5] = 8;
    EXPECT_EQ(Load("Box", WriteBoxBody(pastTheEnd)), nullptr) << "an index past the vertices";
}

TEST_F(DecalKindsTest, ADecalFittedOntoTheCrateShowsOnItsFaceThroughADecalSimpleBlock)
{
    CRenderBlock& crate = Crate();
    SDecalBlockSource source;
    // The lock gives the fitter access to the crate's vertices and indices: 6 faces of 4 vertices
    // make 24, and 6 faces of 2 triangles make 36 indices. It is paired with UnlockBlockSource
    // before the crate is drawn.
    ASSERT_TRUE(LockBlockSource(crate, nullptr, source));
    EXPECT_EQ(source.vertexCount, 24u);
    EXPECT_EQ(source.indexCount, 36u);
    EXPECT_TRUE(source.sharedBuffer) << "the General kind keeps both streams in one buffer";

    CRenderBlockDecalSimple decal;
    // The return value says whether a buffer was made by this call, not whether one exists, so the
    // second call answers false.
    EXPECT_TRUE(decal.EnsureVertexBuffer(kDecalVertexCapacity));
    EXPECT_FALSE(decal.EnsureVertexBuffer(kDecalVertexCapacity));
    decal.GetMaterial().SetTexture(0, Texture("decal.dds"));
    SDecalBox box;
    // The box sits on the front face and projects along z. A width and height of 0.5 reach 0.25 to
    // either side of the centre, and the depths of 0.1 cover z from 0.4 to 0.6, so the back face
    // at -0.5 and the sides at 0.5 stay outside.
    box.centre = CVector3f(0, 0, 0.5f);
    box.axisA = CVector3f(0, 0, 1);
    box.axisB = CVector3f(1, 0, 0);
    box.width = box.height = 0.5f;
    box.frontDepth = box.backDepth = 0.1f;
    auto* vertices = static_cast<SStaticDecalVertex*>(decal.LockVertexBuffer());
    ASSERT_NE(vertices, nullptr);
    // The output starts empty with the buffer's capacity as its limit; the fit writes through the
    // locked pointer and counts the vertices in count.
    TDecalOutput<SStaticDecalVertex> output{vertices, kDecalVertexCapacity, 0};
    SDecalProjector projector;
    const uint32_t fitted = FitStaticDecal(projector, CMatrix4f(), box, source, nullptr, output);
    // The square needs at least two triangles, so 6 vertices. Cutting to the box can split it into
    // more, hence a lower bound and a check for whole triangles instead of an exact count.
    EXPECT_GE(fitted, 6u);
    EXPECT_EQ(fitted % 3, 0u);
    for (uint32_t i = 0; i < output.count; ++i)
    {
        // Only the front face, cut to the box; the other faces look away.
        EXPECT_FLOAT_EQ(vertices[i].position[2], 0.5f) << i;
        EXPECT_LE(std::fabs(vertices[i].position[0]), 0.25f + 1e-5f) << i;
        EXPECT_LE(std::fabs(vertices[i].position[1]), 0.25f + 1e-5f) << i;
    }
    decal.UnlockVertexBuffer();
    UnlockBlockSource(source);
    // The block draws as many triangles as this field says, so the fitted vertices have to be
    // turned into a count by hand: 6 vertices give 2.
    decal.triangleCount = output.count / 3;

    // The decal lies in the same plane as the crate's face. Putting it in pass 50 has it drawn
    // after the crate from the default pass.
    Frame(
        {{RenderEngine().GetDefaultRenderPass(), instances->Make(&crate)}, {over, instances->Make(&decal)}});
    EXPECT_TRUE(IsDecalColour(At(CVector3f(0, 0, 0.5f)))) << "the decal in the face's middle";
    // The point (0.4, 0.4) is on the face, which ends at 0.5, but beyond the decal's edge at 0.25.
    // More red than blue then proves that the crate is there and not the blue background.
    const std::array<uint8_t, 3> beside = At(CVector3f(0.4f, 0.4f, 0.5f));
    EXPECT_FALSE(IsDecalColour(beside));
    EXPECT_GT(beside[0], beside[2] + 60) << "the crate around it";

    decal.triangleCount = 0;
    Frame(
        {{RenderEngine().GetDefaultRenderPass(), instances->Make(&crate)}, {over, instances->Make(&decal)}});
    EXPECT_FALSE(IsDecalColour(At(CVector3f(0, 0, 0.5f)))) << "a triangle count of 0 hides it";
}

TEST_F(DecalKindsTest, DecalSimpleBindsTheOutlineInItsPassAndBlendsElsewhere)
{
    using namespace NPlatform;
    CRenderBlockDecalSimple decal;
    decal.EnsureVertexBuffer(kDecalVertexCapacity);
    decal.GetMaterial().SetTexture(0, Texture("decal.dds"));
    decal.GetMaterial().SetTexture(3, Texture("outline.dds"));
    decal.triangleCount = 2;
    // In the outline pass the block puts texture 3 on sampler 0 and leaves blending and depth
    // writes to the pass. Elsewhere texture 0 takes that sampler, blending goes on and depth
    // writes go off.
    const std::vector<SDeviceCall> outline = Record(decal, kPassModelsOutlineTransparent);
    EXPECT_EQ(device->GetTexture(0), decal.GetMaterial().GetTexture(3)->GetGpuResource()->Texture());
    EXPECT_TRUE(States(outline, D3DRS_ALPHABLENDENABLE).empty()) << "no blend state in the outline pass";
    EXPECT_TRUE(States(outline, D3DRS_ZWRITEENABLE).empty());
    EXPECT_EQ(Calls(outline, EDeviceCall::Draw).size(), 1u) << "the outline shaders link";

    const std::vector<SDeviceCall> plain = Record(decal, 7);
    EXPECT_EQ(device->GetTexture(0), decal.GetMaterial().GetTexture(0)->GetGpuResource()->Texture());
    EXPECT_EQ(States(plain, D3DRS_ALPHABLENDENABLE), std::vector<uint32_t>{1u});
    EXPECT_EQ(States(plain, D3DRS_ZWRITEENABLE), std::vector<uint32_t>{0u});
    const std::vector<SDeviceCall> draws = Calls(plain, EDeviceCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].b, 2u);

    // With nothing to draw the block stops before sending constants, so a hidden decal costs
    // neither a draw nor an upload.
    decal.triangleCount = 0;
    const std::vector<SDeviceCall> hidden = Record(decal, 7);
    EXPECT_TRUE(Calls(hidden, EDeviceCall::Draw).empty());
    EXPECT_TRUE(Calls(hidden, EDeviceCall::VertexConstants).empty()) << "no constant either";
}

TEST_F(DecalKindsTest, BulletTrailsDrawTheirTrianglesWithTheOwnersParameterOverTheFrame)
{
    using namespace NPlatform;
    // The type is a local object handed to the blocks, so it is declared first and outlives them.
    CRenderBlockBullet::CRenderBlockTypeBullet type;
    CRenderBlockBullet trail(type);
    EXPECT_TRUE(trail.PrepareTrailBuffer());
    EXPECT_FALSE(trail.PrepareTrailBuffer()) << "once prepared the buffer stays";
    EXPECT_EQ(trail.GetVertexCount(), CRenderBlockBullet::kTrailCapacity);
    trail.GetMaterial().SetTexture(0, Texture("trail.dds"));
    trail.GetMaterial().SetTexture(1, Texture("white_dummy.dds"));
    trail.shaderParameter = 0.25f;
    // Four unit values are packed into one float, which keeps a trail vertex at six floats:
    // position, packed value and texture coordinates.
    const float packed = PackUnitFloatsTo6Bit(1.0f, 0.0f, 0.0f, 1.0f);
    const float corners[4][6] = {{-1, -1, 0, packed, 0, 0},
                                 {1, -1, 0, packed, 1, 0},
                                 {1, 1, 0, packed, 1, 1},
                                 {-1, 1, 0, packed, 0, 1}};
    std::vector<std::array<float, 6>> vertices;
    // Each triangle takes three corners in a row, starting one further on each time: (0,1,2),
    // (1,2,3), (2,3,0), (3,0,1) and (0,1,2) again. That makes 15 vertices, and FillTrailBuffer
    // sets the triangle count to 5 from them.
    for (int triangle = 0; triangle < 5; ++triangle)
        for (int corner : {0, 1, 2})
            vertices.push_back(std::to_array(corners[(corner + triangle) % 4]));
    ASSERT_TRUE(trail.FillTrailBuffer(vertices.data(), uint32_t(vertices.size())));
    EXPECT_EQ(trail.triangleCount, 5u);
    const std::vector<SDeviceCall> calls = Record(trail);
    const std::vector<SDeviceCall> draws = Calls(calls, EDeviceCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].a, uint32_t(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draws[0].b, 5u);
    // A register holds four floats, so register 8 starts at index 32. The block's shaderParameter
    // arrives in its x component.
    EXPECT_FLOAT_EQ(device->GetVertexConstants()[8 * 4], 0.25f) << "c8.x";
    EXPECT_EQ(States(calls, D3DRS_ALPHABLENDENABLE), std::vector<uint32_t>{1u});

    // The whole quad in front of the camera shows the trail's texture.
    ASSERT_TRUE(trail.FillTrailBuffer(vertices.data(), 6));
    // The six vertices left are triangles (0,1,2) and (1,2,3). The point (0.2, 0.2) lies within
    // the second; (2.0, 1.5) is outside the corners at 1 and must show the background.
    Frame({{RenderEngine().GetDefaultRenderPass(), instances->Make(&trail)}});
    EXPECT_TRUE(IsTrailColour(At(CVector3f(0.2f, 0.2f, 0)))) << "over the cleared frame";
    EXPECT_FALSE(IsTrailColour(At(CVector3f(2.0f, 1.5f, 0))));

    CRenderBlockBullet empty(type);
    CGenericRenderBlock generic;
    EXPECT_TRUE(empty.CreateFromGeneric(generic));
    // The count is set on purpose although no vertices were given: a missing buffer has to stop
    // the draw even when triangles are asked for.
    empty.triangleCount = 5;
    EXPECT_TRUE(Calls(Record(empty), EDeviceCall::Draw).empty()) << "no vertices, no buffer, nothing drawn";
}

// Adds a pane that bends by weights: its table maps shader slots to entries of the deform
// metadata, which the tests supply through the instance's render data.
class DeformableWindowTest : public DecalKindsTest
{
protected:
    CRenderBlockDeformableWindow& Pane()
    {
        SWindowBody body = MakeWindowPane(kPaneCells, kPaneSize, kPaneDentDepth);
        body.textures[0] = "decal.dds";
        // Just the low byte of a table word is kept, so 0x105 is read as weight 5; the test below
        // checks for 0x05.
        body.table[0] = 0x00000105;
        auto* pane = dynamic_cast<CRenderBlockDeformableWindow*>(
            Load("DeformableWindow", WriteDeformableWindowBody(body)));
        EXPECT_NE(pane, nullptr);
        return *pane;
    }
    std::unique_ptr<NModelSystem::CMetaDataDeform> weights =
        std::make_unique<NModelSystem::CMetaDataDeform>();
};

TEST_F(DeformableWindowTest, ATableIsReadAndItsWeightsReachTheShaderByGroup)
{
    CRenderBlockDeformableWindow& pane = Pane();
    ASSERT_NE(pane.GetDeformTable(), nullptr);
    EXPECT_EQ(pane.GetDeformTable()->entries[0], 0x05);
    EXPECT_EQ(pane.GetDeformTable()->entries[24], 24);
    EXPECT_EQ(pane.GetDeformTable()->entries[25], 0xFF);
    // Loading a second pane leaves the first one valid, so their keys can be compared directly.
    EXPECT_NE(Pane().GetDeformationKey(), pane.GetDeformationKey()) << "every block its own key";

    SRenderInstanceData data;
    EXPECT_TRUE(Calls(Record(pane, 7, &data), NPlatform::EDeviceCall::DrawIndexed).empty()) << "no metadata";
    NModelSystem::CMetaDataTwoTone paint;
    // Metadata of another class is treated like none at all: the pane must check the type before
    // using it as weights.
    data.metadata = &paint;
    EXPECT_TRUE(Calls(Record(pane, 7, &data), NPlatform::EDeviceCall::DrawIndexed).empty())
        << "metadata of another kind";

    // Weight i is 0.01 * i, so a value read from the constants tells which weight it came from.
    // Slot 0 holds 5 and gives 0.05, slot 7 holds 7 and gives 0.07.
    weights->ResizeWeights(25);
    for (uint32_t i = 0; i < 25; ++i)
        weights->SetWeight(i, 0.01f * float(i));
    data.metadata = weights.get();
    ASSERT_EQ(Calls(Record(pane, 7, &data), NPlatform::EDeviceCall::DrawIndexed).size(), 1u);
    const float* constants = device->GetVertexConstants();
    // Weights are packed four to a register, so slot 7 is the w component of the second weight
    // register.
    const float* values = constants + CRenderBlockDeformableWindow::kWeightRegister * 4;
    EXPECT_FLOAT_EQ(values[0], 0.05f) << "slot 0 names weight 5";
    EXPECT_FLOAT_EQ(values[7], 0.07f);
    EXPECT_FLOAT_EQ(values[30], 0.0f) << "an entry 0xFF names no weight";
    EXPECT_EQ(weights->GetEntryCount(), 1u);
    // Drawing also makes the metadata's deformed entry: the largest weight, 24 * 0.01 = 0.24, is
    // over the limit of 0.05.
    EXPECT_TRUE(weights->IsDeformed(0)) << "weight 24 is past 0.05";
}

TEST_F(DeformableWindowTest, OnlyFullyOpaqueInstancesWriteDepthAndColourTwoMarksThem)
{
    CRenderBlockDeformableWindow& pane = Pane();
    weights->ResizeWeights(25);
    struct SCase
    {
        uint8_t alpha;
        std::vector<uint32_t> depthWrites; // bind, draw, after the draw
        float c10w;
    };
    // At alpha 255 depth writes stay on for the draw and c10.w gets the marker -10. One step
    // lower, at 254, they are switched off before the draw and c10.w carries the plain alpha, 254
    // / 255. Both cases end with depth writes off.
    const SCase cases[] = {{255, {1, 1, 0}, -10.0f}, {254, {1, 0, 0}, 254.0f / 255.0f}};
    for (const SCase& c : cases)
    {
        SRenderInstanceData data;
        // The weights are left unset, but the metadata has to be there, since the pane draws
        // nothing without it.
        data.metadata = weights.get();
        data.colour0[3] = c.alpha;
        data.colour2[3] = c.alpha;
        const std::vector<NPlatform::SDeviceCall> calls = Record(pane, 7, &data);
        EXPECT_EQ(States(calls, NPlatform::D3DRS_ZWRITEENABLE), c.depthWrites) << int(c.alpha);
        EXPECT_FLOAT_EQ(device->GetPixelConstants()[10 * 4 + 3], c.c10w) << int(c.alpha);
        EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_ZWRITEENABLE), 0u);
    }
}

TEST_F(DecalKindsTest, DeformableDecalsNeedATableAndTheirOwnType)
{
    // The block finds this type by itself, so the type has to exist before the block is made and
    // until it is gone.
    CRenderBlockDecalDeformable::CRenderBlockTypeDecalDeformable type;
    CRenderBlockDecalDeformable decal;
    EXPECT_EQ(decal.GetType(), &type);
    EXPECT_FALSE(factory.FindType(MakeKeyFromString("DecalDeformable"))) << "not registered";
    EXPECT_TRUE(decal.EnsureDecalVertexBuffer());
    EXPECT_FALSE(decal.EnsureDecalVertexBuffer());
    CDeformTable table;
    table.entries[0] = 1;
    decal.deformTable = &table;
    decal.triangleCount = 1;
    SRenderInstanceData data;
    // Without metadata the decal still draws, with its weights at zero. The deformable window
    // differs here: it draws nothing in that case.
    ASSERT_EQ(Calls(Record(decal, 7, &data), NPlatform::EDeviceCall::Draw).size(), 1u) << "a rigid model's decal";
    EXPECT_FLOAT_EQ(device->GetVertexConstants()[CRenderBlockDecalDeformable::kWeightRegister * 4], 0.0f);
    decal.deformTable = nullptr;
    EXPECT_TRUE(Calls(Record(decal, 7, &data), NPlatform::EDeviceCall::Draw).empty()) << "no table";
    decal.deformTable = &table;
    NModelSystem::CMetaDataDeform weights;
    // Slot 0 of the table names weight 1, so the 0.5 set there must appear in the first weight
    // constant.
    weights.ResizeWeights(2);
    weights.SetWeight(1, 0.5f);
    data.metadata = &weights;
    ASSERT_EQ(Calls(Record(decal, 7, &data), NPlatform::EDeviceCall::Draw).size(), 1u);
    EXPECT_FLOAT_EQ(device->GetVertexConstants()[CRenderBlockDecalDeformable::kWeightRegister * 4], 0.5f);
    EXPECT_FLOAT_EQ(device->GetPixelConstants()[0], 0.0f) << "no extra texture";
}

// A skinned decal over the left one of two skinned quads (bones 0 and 1;
// both batches index the same four vertices from their own first vertex).
class DecalSkinnedTest : public DecalKindsTest
{
protected:
    void SetUp() override
    {
        DecalKindsTest::SetUp();
        SSkinnedBody body = MakeSkinnedQuads(2, kSkinnedQuadLeft, kSkinnedQuadStep, kSkinnedQuadSize);
        body.textures[0] = "skin.dds";
        source =
            dynamic_cast<CRenderBlockSkinnedGeneral*>(Load("SkinnedGeneral", WriteSkinnedGeneralBody(body)));
        ASSERT_NE(source, nullptr);
        // The decal has vertices of its own but takes the skin batches from this block, so the
        // source must stay loaded while the decal is drawn.
        decal.sourceBlock = source;
        decal.GetMaterial().SetTexture(0, Texture("decal.dds"));
        EXPECT_TRUE(decal.EnsureDecalVertexBuffer());
        EXPECT_FALSE(decal.EnsureDecalVertexBuffer()) << "768 vertices are kept";
        // The left quad's middle, projected towards the camera.
        const float left = kSkinnedQuadLeft + kSkinnedQuadSize * 0.5f;
        SDecalBox box;
        box.centre = CVector3f(left, 0, 0);
        box.axisA = CVector3f(0, 0, 1);
        box.axisB = CVector3f(1, 0, 0);
        // Half the quad's size, centred on its middle, keeps the box inside the left quad.
        box.width = box.height = kSkinnedQuadSize * 0.5f;
        SDecalBlockSource blockSource;
        ASSERT_TRUE(LockBlockSource(*source, nullptr, blockSource));
        auto* vertices = static_cast<SSkinnedDecalVertex*>(decal.LockVertexBuffer());
        ASSERT_NE(vertices, nullptr);
        TDecalOutput<SSkinnedDecalVertex> output{vertices, kDecalVertexCapacity, 0};
        SDecalProjector projector;
        EXPECT_TRUE(FitSkinnedDecal(projector, box, blockSource, nullptr, output));
        decal.UnlockVertexBuffer();
        UnlockBlockSource(blockSource);
        decal.triangleCount = output.count / 3;
        left_ = left;
    }

    CRenderBlockSkinnedGeneral* source = nullptr;
    CRenderBlockDecalSkinned decal;
    float left_ = 0.0f;
};

TEST_F(DecalSkinnedTest, EachSkinBatchDrawsTheDecalWithItsPaletteAndTheDecalFollowsItsBone)
{
    EXPECT_EQ(decal.triangleCount, 2u) << "the left quad's two triangles";
    SRenderInstanceData data;
    EXPECT_EQ(Calls(Record(decal, 7, &data), NPlatform::EDeviceCall::Draw).size(), 1u)
        << "without a palette: one draw with identity bones";
    auto palette = std::make_shared<CSkinningPaletteData>();
    palette->Initialise(2);
    // Both batches share one palette, one slot for each. With palettes present the decal is drawn
    // once for each batch of the source.
    data.textureSlots[0] = data.textureSlots[1] = palette;
    const std::vector<NPlatform::SDeviceCall> draws =
        Calls(Record(decal, 7, &data), NPlatform::EDeviceCall::Draw);
    ASSERT_EQ(draws.size(), 2u) << "one per skin batch";
    for (const NPlatform::SDeviceCall& draw : draws)
        EXPECT_EQ(draw.b, 2u) << "all of the decal's triangles each time";

    // The decal lies on the left quad in its bind pose, and goes up with bone 0.
    Frame(
        {{RenderEngine().GetDefaultRenderPass(), instances->Make(source)}, {over, instances->Make(&decal)}});
    EXPECT_TRUE(IsDecalColour(At(CVector3f(left_, 0, 0))));
    // The spot 0.7 higher has to be free of the decal first, so that finding it there later can be
    // put down to the bone.
    EXPECT_FALSE(IsDecalColour(At(CVector3f(left_, 0.7f, 0))));
    // Row 1, column 3 is the translation along y. Bone 0 is raised in every array of the palette,
    // so the result does not depend on which one the draw reads.
    for (auto& bones : palette->bones)
        bones[0].m[1][3] = 0.7f;
    // Frame takes no render data, so the palette goes into the data shared by the instances; the
    // quad and its decal then move together.
    instances->data.textureSlots[0] = instances->data.textureSlots[1] = palette;
    Frame(
        {{RenderEngine().GetDefaultRenderPass(), instances->Make(source)}, {over, instances->Make(&decal)}});
    EXPECT_TRUE(IsDecalColour(At(CVector3f(left_, 0.7f, 0)))) << "batch 0 draws it where bone 0 went";
}
} // namespace DecalKindsTests
