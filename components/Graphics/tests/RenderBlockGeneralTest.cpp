/*
 * Takes the General render block from file bytes to pixels. Models are written in memory from
 * parameters and a cube mesh, read back through the model loader, and checked without a device for
 * their fields, flags and failures. The drawing tests then load the same kind of model with a
 * texture, add an instance to the default pass and inspect the image or the recorded device calls.
 * Both fixtures install a factory with the built-in kinds before a model is read, and uninstall it
 * before it is destroyed.
 */
#include "Graphics/RenderBlockGeneral.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TestSupport/Diagnostics.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace NGraphicsEngine;
using namespace NModelTool;

namespace
{

// Wraps one block body in a model file, keyed by the hash of its kind's name. The byte order goes
// to both the body and the file around it, so the two cannot disagree.
std::vector<uint8_t> GeneralModel(const SGeneralParameters& parameters, const SMeshBody& mesh,
                                  bool bigEndian = false)
{
    SModelHeader header;
    return WriteModelFile(
        header, {{MakeKeyFromString(std::string("General")), WriteGeneralBody(parameters, mesh, bigEndian)}},
        bigEndian);
}

SMeshBody CubeMesh(float half, const char* texture = "")
{
    SGenericBlockDesc cube = MakeGenericCube(half);
    cube.textures[0] = texture;
    return MakeGeneralMesh(cube);
}

// A block that lost its index buffer.
class CListedGeneral : public CRenderBlockGeneral
{
public:
    // The pointer is cleared after the release so that the block sees no index buffer and cannot
    // touch the released one again.
    void DropIndices()
    {
        ReleaseGpuResource(m_indexBuffer);
        m_indexBuffer = nullptr;
    }
};

// Counts calls where the kind and both arguments match. For a state change a is the state and b
// its value; for a draw a is the primitive type and b the primitive count.
uint32_t CountCalls(const std::vector<NPlatform::SDeviceCall>& calls, NPlatform::EDeviceCall kind, uint32_t a,
                    uint32_t b)
{
    uint32_t count = 0;
    for (const NPlatform::SDeviceCall& call : calls)
        count += call.call == kind && call.a == a && call.b == b ? 1 : 0;
    return count;
}
} // namespace

// Without a device: reading and building.
struct GeneralBlockTest : ::testing::Test
{
    void SetUp() override
    {
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
    }
    // The factory is a member of the fixture, so the global pointer must go before the member
    // does.
    void TearDown() override { CRenderBlockFactory::SetInstance(nullptr); }

    // Returns the loader's result, 1 for success and 0 for failure; the caller's model receives
    // the blocks.
    int Read(const std::vector<uint8_t>& bytes, NModelSystem::CMeshModel& model)
    {
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "models\\general.rbm");
        return NModelSystem::CModel::ReadLod(model, stream);
    }

    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

TEST_F(GeneralBlockTest, ReadsParametersInEitherOrderAndAnswersItsQuestions)
{
    SGeneralParameters parameters;
    parameters.specularPower = 8.0f;
    parameters.depthOffset = 0.25f;
    parameters.channelAOMask[2] = 0.5f;
    struct SCase
    {
        uint32_t flags;
        bool opaque;
    };
    // Bit 0x02 is what ends opacity: 0x40 is opaque, while 0x42 and 0x46 both carry the bit and
    // are not.
    for (const SCase& c : {SCase{0x40, true}, SCase{0x42, false}, SCase{0x46, false}})
        for (bool bigEndian : {false, true})
        {
            parameters.flags = c.flags;
            NLibrary::g_readBigEndian = bigEndian;
            NModelSystem::CMeshModel model;
            const int read = Read(GeneralModel(parameters, CubeMesh(1.0f), bigEndian), model);
            // The byte order is a global switch, so it is put back before the first assertion. A
            // failing assertion would leave the function and hand the setting to later tests.
            NLibrary::g_readBigEndian = false;
            ASSERT_EQ(read, 1) << diagnostics.Text();
            ASSERT_EQ(model.blocks.size(), 1u);
            auto* block = dynamic_cast<CRenderBlockGeneral*>(model.blocks[0]);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->flags, c.flags);
            EXPECT_EQ(block->IsOpaque(), c.opaque);
            EXPECT_EQ(block->specularPower, 8.0f);
            EXPECT_EQ(block->depthOffset, 0.25f);
            EXPECT_EQ(block->channelAOMask[2], 0.5f);
            // Six faces with 4 vertices and 6 indices each. The faces do not share corners, which
            // is why there are 24 vertices and not 8.
            EXPECT_EQ(block->GetVertexCount(), 24u);
            EXPECT_EQ(block->GetIndexCount(), 36u);
            SVertexBufferResource* buffer = nullptr;
            uint32_t stride = 0, offset = 0;
            ASSERT_TRUE(block->GetStream(1, buffer, stride, offset));
            // The second stream begins 28 bytes into a 40-byte vertex, which leaves it 12 bytes of
            // each.
            EXPECT_EQ(stride, 40u);
            EXPECT_EQ(offset, 28u);
            EXPECT_FALSE(block->GetStream(2, buffer, stride, offset));
        }
}

TEST_F(GeneralBlockTest, BadBodiesFailTheBlock)
{
    SGeneralParameters parameters;
    std::vector<uint8_t> wrongVersion = GeneralModel(parameters, CubeMesh(1.0f));
    // The sum comes to byte 53 and follows the layout of the written header, so it has to change
    // whenever that layout does.
    wrongVersion[4 + 5 + 12 + 24 + 4 + 4] = 1; // the version byte after the kind's hash
    SMeshBody noVertices = CubeMesh(1.0f);
    noVertices.vertexWords.clear();
    // The indices go too, so that this case fails for its missing vertices and not for an index
    // out of range.
    noVertices.indices.clear();
    SMeshBody noIndices = CubeMesh(1.0f);
    noIndices.indices.clear();
    SMeshBody pastTheEnd = CubeMesh(1.0f);
    // With 24 vertices the highest valid index is 23, so 24 is the first one past the end.
    pastTheEnd.indices[7] = 24;
    struct SCase
    {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const SCase cases[] = {
        {wrongVersion, "Error: Wrong version number when reading an object of type RenderBlockGeneral.\n"},
        {GeneralModel(parameters, noVertices), "ReadObject failed\n"},
        {GeneralModel(parameters, noIndices), "ReadObject failed\n"},
        {GeneralModel(parameters, pastTheEnd), "names vertex 24 of 24"},
    };
    for (const SCase& c : cases)
    {
        // Messages of the previous case would otherwise satisfy the check, as three cases here
        // share the start of their failure path.
        diagnostics.Clear();
        NModelSystem::CMeshModel model;
        EXPECT_EQ(Read(c.bytes, model), 0);
        EXPECT_TRUE(model.blocks.empty());
        EXPECT_TRUE(diagnostics.Saw(c.message)) << diagnostics.Text();
    }
}

TEST_F(GeneralBlockTest, GenericMaterialTypesAndParametersSetTheFlags)
{
    CGenericRenderBlock generic;
    SGenericBlockDesc cube = MakeGenericCube(1.0f);
    generic.vertices = cube.vertices;
    generic.indices = cube.indices;
    struct SCase
    {
        const char* type;
        std::vector<SGenericParameter> parameters;
        uint32_t flags;
    };
    SGenericParameter noSnow{"UseSnow", 0, {}};
    SGenericParameter alphaTest{"AlphaTest", 1, {}};
    // The type sets the base flags: 0x40 by default, plus 0x02 for alpha, 0x04 more for additive
    // and 0x01 for no culling, so the last named type gives 0x47. Parameters then change single
    // bits: UseSnow 0 removes 0x40 and leaves 0x07, and AlphaTest 1 adds 0x100. An unknown type
    // gets the default.
    const SCase cases[] = {
        {"Default", {}, 0x40},
        {"WithAlpha", {}, 0x42},
        {"WithAdditiveAlpha", {}, 0x46},
        {"NoCulling", {}, 0x41},
        {"NoCullingWithAdditiveAlpha", {}, 0x47},
        {"NoCullingWithAdditiveAlpha", {noSnow}, 0x07},
        {"Unknown", {alphaTest}, 0x140},
    };
    for (const SCase& c : cases)
    {
        generic.materialType = c.type;
        generic.parameters = c.parameters;
        CRenderBlockGeneral block;
        ASSERT_TRUE(block.CreateFromGeneric(generic)) << c.type;
        EXPECT_EQ(block.flags, c.flags) << c.type;
    }
    // The depth offset is an integer scaled by 1/100000, so 100 becomes 0.001. The specular power
    // comes from the float list, not from its integer 0. UseChannelAO sets both the field and flag
    // 0x200, giving 0x240 with the default 0x40.
    generic.parameters = {{"DepthOffset", 100, {}}, {"SpecularPower", 0, {4.0f}}, {"UseChannelAO", 1, {}}};
    CRenderBlockGeneral block;
    ASSERT_TRUE(block.CreateFromGeneric(generic));
    EXPECT_FLOAT_EQ(block.depthOffset, 0.001f);
    EXPECT_EQ(block.specularPower, 4.0f);
    EXPECT_EQ(block.useChannelAO, 1.0f);
    EXPECT_EQ(block.flags, 0x240u);
    generic.indices.clear();
    // The block held a cube from the call before; a failed rebuild must leave it empty instead of
    // keeping the old vertices.
    EXPECT_FALSE(block.CreateFromGeneric(generic)) << "no index buffer, no block";
    EXPECT_EQ(block.GetVertexCount(), 0u);
}

// On the device: a textured cube through the default pass.
class GeneralDrawTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Shaders from the data folder, as the game finds them.
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        NGraphicsEngine::CShaderFactory::GetInstance()->SetRoot("");
        // The textures and shaders are in place before the start, so they can be found from then
        // on.
        WriteData("Textures/white_dummy.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/crate.dds", NTextureTool::BuildFlatDds(8, 8, kCrateColour));
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        clear->SetClearStencil(true);
        // Blue has no red or green in it, so a pixel of the clear cannot be mistaken for the
        // crate.
        clear->SetClearColourValue(0.0f, 0.0f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        // Taken down from user to used: the instances refer to blocks of the model, so they go
        // first, and the device behind both goes last with the base fixture.
        instances.reset();
        model.reset();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // The returned block belongs to the model member. Another call replaces that model and
    // destroys the earlier block, so the old reference must not be used afterwards.
    CRenderBlockGeneral& LoadCube(uint32_t flags = 0x40)
    {
        SGeneralParameters parameters;
        parameters.flags = flags;
        const std::vector<uint8_t> bytes = GeneralModel(parameters, CubeMesh(1.0f, "crate.dds"));
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "crate.rbm");
        model = std::make_unique<NModelSystem::CMeshModel>();
        // A fatal assertion needs a function returning void, so this one is not fatal; without a
        // block, at() throws instead.
        EXPECT_EQ(NModelSystem::CModel::ReadLod(*model, stream), 1);
        return *dynamic_cast<CRenderBlockGeneral*>(model->blocks.at(0));
    }
    // The camera 5 units along +z looking at the origin (or away from it).
    void Frame(CRenderBlockInstance* instance, bool away = false)
    {
        CMatrix4f world;
        // The camera looks along -z, towards the origin from z = 5. Half a turn about y points it
        // away while it stays in the same place.
        if (away)
            world.SetRotationY(3.14159265f);
        world.SetTranslation(CVector3f(0, 0, 5));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        // Both world matrices are set to the identity, so the cube stays at the origin.
        instances->data.world[0] = CMatrix4f();
        instances->data.world[1] = CMatrix4f();
        // The instance has to be in the pass before the frame ends, since that is when it is
        // drawn.
        RenderEngine().GetDefaultRenderPass()->AddInstance(instance, false, false);
        engine->EndFrame();
    }
    std::array<uint8_t, 3> At(int x, int y)
    {
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* p = Pixel(rgba, x, y);
        return {p[0], p[1], p[2]};
    }

    CRenderBlockFactory factory;
    CRenderPass* clear = nullptr;
    std::unique_ptr<NModelSystem::CMeshModel> model;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
};

TEST_F(GeneralDrawTest, ATexturedCubeShowsItsTextureInTheMiddleAndTheClearAround)
{
    CRenderBlockGeneral& cube = LoadCube();
    Frame(instances->Make(&cube));
    const std::array<uint8_t, 3> middle = At(kWidth / 2, kHeight / 2);
    // The texture's colour under the face's light (sRGB in and out keeps the hue).
    const double crate[3] = {0xC0, 0x80, 0x40};
    for (int c = 0; c < 3; ++c)
    {
        // Lighting scales the three channels alike, so each channel's share of its texture value
        // should match red's. At a light of 0.9, for example, 192, 128 and 64 would become about
        // 173, 115 and 58, with equal ratios.
        EXPECT_NEAR(middle[size_t(c)] / crate[c], middle[0] / crate[0], 0.05) << c;
        EXPECT_GT(middle[size_t(c)], crate[c] * 0.8) << c;
    }
    EXPECT_EQ(At(1, 1), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(At(kWidth - 2, kHeight - 2), (std::array<uint8_t, 3>{0, 0, 255}));

    // Turned away, the same cube must vanish, which also shows that the middle was cleared and not
    // left from the frame before.
    Frame(instances->Make(&cube), true);
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), (std::array<uint8_t, 3>{0, 0, 255}));
}

TEST_F(GeneralDrawTest, StatesFollowTheFlagsAndTheInstanceAndAreRestored)
{
    using namespace NPlatform;
    struct SCase
    {
        uint32_t flags;
        uint32_t instanceBits;
        uint32_t destBlend;
        uint32_t cullDuringDraw;
        uint32_t cullAfter;
        bool stencil;
    };
    // Additive flags (0x46) ask for a destination blend of ONE. The mirrored instance expects the
    // opposite winding, CCW, during the frame and no culling afterwards, because its flags hold
    // 0x01. The last case differs from the others in its stencil mark.
    const SCase cases[] = {
        {0x42, 0, D3DBLEND_INVSRCALPHA, D3DCULL_CW, D3DCULL_CW, false},
        {0x46, 0, D3DBLEND_ONE, D3DCULL_CW, D3DCULL_CW, false},
        {0x41, CRenderBlockInstance::kMirroredBit, D3DBLEND_INVSRCALPHA, D3DCULL_CCW, D3DCULL_NONE, false},
        {0x40, CRenderBlockInstance::kStencilMarkBit, D3DBLEND_INVSRCALPHA, D3DCULL_CW, D3DCULL_CW, true},
    };
    for (const SCase& c : cases)
    {
        CRenderBlockGeneral& cube = LoadCube(c.flags);
        CRenderBlockInstance* instance = instances->Make(&cube);
        instance->SetDrawFlags(c.instanceBits, true);
        device->SetRecording(true);
        device->ClearRecord();
        Frame(instance);
        // Recording stops before the record is read, as the reference below points into the
        // device's own list.
        device->SetRecording(false);
        const std::vector<SDeviceCall>& calls = device->GetRecord();
        // State changes are counted as at least one, since other parts of the frame may set the
        // same value. The indexed draw must occur exactly once, with 36 / 3 = 12 triangles.
        EXPECT_GE(CountCalls(calls, EDeviceCall::RenderState, D3DRS_DESTBLEND, c.destBlend), 1u) << c.flags;
        EXPECT_GE(CountCalls(calls, EDeviceCall::RenderState, D3DRS_CULLMODE, c.cullDuringDraw), 1u)
            << c.flags;
        EXPECT_EQ(device->GetRenderState(D3DRS_CULLMODE), c.cullAfter) << c.flags;
        EXPECT_EQ(CountCalls(calls, EDeviceCall::RenderState, D3DRS_STENCILREF, 4) > 0, c.stencil) << c.flags;
        EXPECT_EQ(device->GetRenderState(D3DRS_STENCILENABLE), 0u);
        EXPECT_EQ(CountCalls(calls, EDeviceCall::DrawIndexed, D3DPT_TRIANGLELIST, 12), 1u) << c.flags;
    }
}

TEST_F(GeneralDrawTest, TheWhiteTextureStandsInOnStageThreeAndNoIndicesDrawsAList)
{
    auto* type = GetGeneralRenderBlockType();
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->whiteTexture, nullptr);
    EXPECT_EQ(type->whiteTexture->GetWidth(), 4u);

    CGenericRenderBlock listed;
    const SGenericBlockDesc cube = MakeGenericCube(1.0f);
    // Unrolls the cube to 36 vertices with indices 0 to 35 in order, so the triangles remain the
    // same when the vertices are read without an index buffer.
    for (uint16_t index : cube.indices)
    {
        listed.indices.push_back(uint16_t(listed.vertices.size()));
        listed.vertices.push_back(cube.vertices[index]);
    }
    CListedGeneral block;
    ASSERT_TRUE(block.CreateFromGeneric(listed));
    // Creation refuses input without indices, so the buffer is dropped after the block has been
    // built.
    block.DropIndices();
    device->SetRecording(true);
    device->ClearRecord();
    Frame(instances->Make(&block));
    device->SetRecording(false);
    // The call expected is the plain draw, not the indexed one, and it still covers all 12
    // triangles.
    EXPECT_EQ(
        CountCalls(device->GetRecord(), NPlatform::EDeviceCall::Draw, NPlatform::D3DPT_TRIANGLELIST, 12), 1u);
}
