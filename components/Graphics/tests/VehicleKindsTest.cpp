// The car-paint, facade and window kinds read from model files and drawn on
// the device: their constants and states in the call record, and pixels.
#include "Base/HalfFloat.h"
#include "Base/Key.h"
#include "Base/Stream.h"
#include "BuildingWriter.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/Model.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockCarPaint.h"
#include "Graphics/RenderBlockFacade.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderBlockMerged.h"
#include "Graphics/RenderBlockWindow.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "ModelWriter.h"
#include "RenderTestKind.h"
#include "TextureTestSupport.h"
#include "TextureTool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace NGraphicsEngine;
using namespace NModelTool;
using NPlatform::EDeviceCall;
using NPlatform::SDeviceCall;

namespace VehicleKindsTests
{
// Loads single blocks of a kind and draws them either by hand, through Record, or as whole frames,
// through Frame. Loaded models are kept until TearDown, so block pointers stay valid for the whole
// test. Record leaves its constants and states on the device, and the checks read them right after
// it.
class VehicleKindsTest : public TextureManagerFixture
{
protected:
    void SetUp() override
    {
        TextureManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::copy(folder / "Shaders", data() / "Shaders");
        CShaderFactory::GetInstance()->SetRoot("");
        // Flat colours keep the pixel checks simple: the white body and glass leave the tint to
        // the block, and the crate is pure red. The DXT1 and DXT5 files serve the window test,
        // where the texture's format decides about depth writes.
        WriteData("Textures/white_dummy.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/car_dirt.dds", NTextureTool::BuildFlatDds(4, 4, 0xFF604020));
        WriteData("Textures/windowref.dds", NTextureTool::BuildFlatDds(4, 4, 0xFF8090A0));
        WriteData("Textures/car_body.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/facade.dds", NTextureTool::BuildFlatDds(4, 4, kFacadeColour));
        WriteData("Textures/glass.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFFFFFF));
        WriteData("Textures/crate.dds", NTextureTool::BuildFlatDds(4, 4, 0xFFFF0000));
        WriteData("Textures/dxt1.dds", NTextureTool::BuildSolidDds(4, 4, NPlatform::D3DFMT_DXT1, 1, false));
        WriteData("Textures/dxt5.dds", NTextureTool::BuildSolidDds(4, 4, NPlatform::D3DFMT_DXT5, 1, false));
        Start();
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        clear = RenderEngine().CreateRenderPass(0, true);
        clear->SetClearColour(true);
        clear->SetClearDepth(true);
        // The stencil is cleared along with the rest because paint masks write to it, and their
        // marks would otherwise carry over into the next frame.
        clear->SetClearStencil(true);
        clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        // Instances refer to blocks inside the models, so they are released first, and both go
        // before the factory and the device.
        instances.reset();
        models.clear();
        CRenderBlockFactory::SetInstance(nullptr);
        TextureManagerFixture::TearDown();
    }

    // Wraps one body in a model file of a single block and reads it back. A refused file gives
    // null. On success the model moves into models, which owns the block, so the caller must not
    // free it.
    IRenderBlock* Load(const char* kind, const std::vector<uint8_t>& body, bool bigEndian = false)
    {
        const std::vector<uint8_t> bytes =
            WriteModelFile(SModelHeader(), {{MakeKeyFromString(kind), body}}, bigEndian);
        NLibrary::CRamStream stream(bytes.data(), bytes.size(), "kind.rbm");
        auto model = std::make_unique<NModelSystem::CMeshModel>();
        // The global byte order has to match the one the file was written in, and it is reset at
        // once so that the next load starts from little-endian again.
        NLibrary::g_readBigEndian = bigEndian;
        const int read = NModelSystem::CModel::ReadLod(*model, stream);
        NLibrary::g_readBigEndian = false;
        if (read != 1)
            return nullptr;
        models.push_back(std::move(model));
        return models.back()->blocks.at(0);
    }

    // One bind, set-up and draw (or their depth forms), recorded.
    std::vector<SDeviceCall> Record(IRenderBlock& block, SRenderInstanceData& data, uint32_t flags = 0,
                                    bool depth = false)
    {
        SPassContext pass;
        pass.deviceContext = context;
        pass.passId = depth ? 1 : 7;
        // Each record a frame of its own: deformation entries are evaluated
        // once per frame.
        pass.frameNumber = ++frame;
        pass.flags = flags;
        CRenderBlockInstance* instance = instances->Make(&block);
        // The instance is given the address of data, so data has to outlive the draw. Tests change
        // its fields between records to vary a single input.
        instance->SetRenderData(&data);
        device->SetRecording(true);
        device->ClearRecord();
        if (depth)
        {
            block.GetType()->BindDepth(pass);
            block.SetupDepth(pass);
            block.DrawDepth(pass, *instance);
        }
        else
        {
            block.GetType()->Bind(pass);
            block.Setup(pass);
            block.Draw(pass, *instance);
        }
        device->SetRecording(false);
        return device->GetRecord();
    }
    // Filters a recording by kind and, unless a is negative, by the call's first argument. For
    // constants that is the first register of the upload, so 20 finds uploads that start at c20.
    static std::vector<SDeviceCall> Calls(const std::vector<SDeviceCall>& calls, EDeviceCall kind,
                                          int32_t a = -1)
    {
        std::vector<SDeviceCall> out;
        for (const SDeviceCall& call : calls)
            if (call.call == kind && (a < 0 || call.a == uint32_t(a)))
                out.push_back(call);
        return out;
    }
    // Lists the values a state was given, in order. A full list shows a change and its undoing,
    // while back() gives the value in force at the end and needs the draw to have set the state at
    // least once.
    static std::vector<uint32_t> States(const std::vector<SDeviceCall>& calls, uint32_t state)
    {
        std::vector<uint32_t> values;
        for (const SDeviceCall& call : Calls(calls, EDeviceCall::RenderState, int32_t(state)))
            values.push_back(call.b);
        return values;
    }
    // Reads the device's present contents, not the recording: a register that the latest draw did
    // not send still shows what an earlier one put there.
    std::array<float, 4> PixelConstant(int reg) const
    {
        std::array<float, 4> out;
        std::memcpy(out.data(), device->GetPixelConstants() + reg * 4, sizeof(out));
        return out;
    }
    // Passes a null record on as a null shader, so a comparison can be written without checking
    // the record first.
    static NPlatform::CShader* ShaderOf(SShaderResource* record) { return record ? record->Shader() : nullptr; }

    // The camera 6 units along +z looking at the origin; one frame drawn.
    void Frame(std::initializer_list<CRenderBlockInstance*> adds)
    {
        CMatrix4f world;
        world.SetTranslation(CVector3f(0, 0.5f, 6));
        cameras->GetActiveCamera().SetWorld(world);
        cameras->Update();
        // The instances' data must stay alive up to EndFrame, which does the drawing.
        for (CRenderBlockInstance* instance : adds)
            RenderEngine().GetDefaultRenderPass()->AddInstance(instance, false, false);
        engine->EndFrame();
    }
    std::array<uint8_t, 3> Middle()
    {
        // The pixel pointer refers to this local copy of the frame, so the three channels are
        // copied out before returning.
        const std::vector<uint8_t> rgba = BackBuffer();
        const uint8_t* pixel = Pixel(rgba, kWidth / 2, kHeight / 2);
        return {pixel[0], pixel[1], pixel[2]};
    }

    CRenderBlockCarPaint& Body(uint32_t flags = 0, const char* texture = "car_body.dds")
    {
        const float centre[3] = {0, 0.5f, 0};
        const float half[3] = {1.0f, 1.0f, 1.0f};
        // The box is centred at y = 0.5, the height of the camera in Frame, so it covers the pixel
        // that Middle reads.
        SCarPaintBody body = MakeCarPaintBox(centre, half, 0.2f);
        body.textures[0] = texture;
        body.paint.flags = flags;
        body.paint.colour1[0] = body.paint.colour2[0] = 0.1f; // the block's colours: blue-green
        body.table[7] = 0x1FF;                                // only the low byte counts
        auto* block = dynamic_cast<CRenderBlockCarPaint*>(Load("CarPaint", WriteCarPaintBody(body)));
        EXPECT_NE(block, nullptr);
        return *block;
    }

    CRenderBlockFactory factory;
    CRenderPass* clear = nullptr;
    std::vector<std::unique_ptr<NModelSystem::CMeshModel>> models;
    std::unique_ptr<STestInstances> instances = std::make_unique<STestInstances>();
    // Metadata with both paint settings and deformation weights. It is handed over by address, so
    // a test can alter it between two records and see the change in the next one.
    NModelSystem::CMetaDataDeformLight paint;
    int32_t frame = 0;
};

TEST_F(VehicleKindsTest, CarPaintReadsItsRecordAndTableAndRefusesWrongVersionsAndShortFiles)
{
    CRenderBlockCarPaint& body = Body(0x02);
    EXPECT_FLOAT_EQ(body.colour1[0], 0.1f);
    EXPECT_FLOAT_EQ(body.paintValueZ, 64.0f);
    EXPECT_FALSE(body.IsOpaque()) << "flag 0x02";
    // Entry 5 keeps its own number and entry 8 has none, which is stored as 0xFF. Entry 7 was
    // written as 0x1FF, of which the low byte 0xFF remains, so it too counts as having no group.
    EXPECT_EQ(body.GetDeformTable()->entries[5], 5);
    EXPECT_EQ(body.GetDeformTable()->entries[7], 0xFF);
    EXPECT_EQ(body.GetDeformTable()->entries[8], 0xFF);
    // Both bodies carry the same deformation table, and their keys must differ all the same.
    EXPECT_NE(Body().GetDeformationKey(), body.GetDeformationKey());
    SVertexBufferResource* buffer = nullptr;
    uint32_t stride = 0, offset = 0;
    EXPECT_TRUE(body.GetStream(1, buffer, stride, offset));
    // The two streams share one buffer with 52 bytes per vertex, and stream 1 begins 12 bytes into
    // each. Index 2 is refused because there is no third.
    EXPECT_EQ(stride, 52u);
    EXPECT_EQ(offset, 12u);
    EXPECT_FALSE(body.GetStream(2, buffer, stride, offset));

    const float centre[3] = {0, 0, 0};
    const float half[3] = {1, 1, 1};
    SCarPaintBody swapped = MakeCarPaintBox(centre, half, 0.1f);
    // Read without swapping, these flags would come out as 0x81000000, so the check tells whether
    // the byte order was followed.
    swapped.paint.flags = 0x81;
    auto* big = dynamic_cast<CRenderBlockCarPaint*>(Load("CarPaint", WriteCarPaintBody(swapped, true), true));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->flags, 0x81u);
    EXPECT_FLOAT_EQ(big->paintValueY, 0.5f);

    SCarPaintBody wrong = swapped;
    wrong.version = 1;
    EXPECT_EQ(Load("CarPaint", WriteCarPaintBody(wrong)), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("Error: Wrong version number when reading an object of type CarPaint."));
    std::vector<uint8_t> cut = WriteCarPaintBody(swapped);
    // The deformation table stands last in the body and uses 4-byte words, so dropping 4 bytes
    // takes away exactly its final entry. A partly read table must fail the whole load.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(Load("CarPaint", cut), nullptr) << "a table one word short";
    SMeshBody roof = MakeCarPaintSimpleBox(centre, half);
    roof.version = 2;
    EXPECT_EQ(Load("CarPaintSimple", WriteCarPaintSimpleBody({}, roof)), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("type CarPaintSimple."));
}

TEST_F(VehicleKindsTest, CarPaintNeedsLitDeformationMetadataAndPicksItsShaderByLodDirtAndDeformation)
{
    CRenderBlockCarPaint& body = Body();
    auto* type = GetCarPaintRenderBlockType();
    ASSERT_NE(type, nullptr);
    SRenderInstanceData data;
    EXPECT_TRUE(Calls(Record(body, data), EDeviceCall::DrawIndexed).empty()) << "no metadata";
    // Deformation metadata alone is not enough: the block wants the kind that also carries paint,
    // and it draws nothing without it.
    NModelSystem::CMetaDataDeform plain;
    data.metadata = &plain;
    EXPECT_TRUE(Calls(Record(body, data), EDeviceCall::DrawIndexed).empty()) << "deformation without paint";

    paint.ResizeWeights(8);
    data.metadata = &paint;
    struct SCase
    {
        uint8_t lod;
        uint8_t dirtAlpha;
        float weight;
        uint32_t shader;
    };
    // The shader index is 4 * LOD + 2 * dirt + deformation. LOD 5 is capped at 2 and gives 8; LOD
    // 1 with dirt gives 4 + 2 = 6; LOD 2 with dirt and a weight gives 8 + 2 + 1 = 11. Dirt counts
    // for an alpha of 128 but not for 0 or 255, so {0, 255} stays at 0.
    const SCase cases[] = {
        {0, 0, 0.0f, 0},   {5, 0, 0.0f, 8},     {1, 128, 0.0f, 6},
        {0, 255, 0.0f, 0}, {2, 128, 0.5f, 11},  {0, 0, 0.5f, 1},
    };
    for (const SCase& c : cases)
    {
        paint.paintLod = c.lod;
        data.colour2[3] = c.dirtAlpha;
        // Set in each case, also to 0, because the weight from the case before would otherwise
        // remain and pick a deformed shader.
        paint.SetWeight(3, c.weight);
        const std::vector<SDeviceCall> calls = Record(body, data);
        ASSERT_EQ(Calls(calls, EDeviceCall::DrawIndexed).size(), 1u);
        EXPECT_EQ(device->GetPixelShader(), ShaderOf(type->paintShaders[c.shader]))
            << int(c.lod) << " " << int(c.dirtAlpha) << " " << c.weight;
        const bool weightsSent = !Calls(calls, EDeviceCall::VertexConstants, 20).empty();
        EXPECT_EQ(weightsSent, c.weight > 0.0f) << "the 64 weight registers go up only when bent";
    }
}

TEST_F(VehicleKindsTest, DeformedBodiesUploadEachGroupsWeightAndZeroForUnnamedGroups)
{
    CRenderBlockCarPaint& body = Body();
    // Weights 0 to 5 exist, and only the last is non-zero. Table entry 5 names group 5, so 0.75
    // must arrive at float 5 and nowhere near it.
    paint.ResizeWeights(6);
    paint.SetWeight(5, 0.75f);
    SRenderInstanceData data;
    data.metadata = &paint;
    const std::vector<SDeviceCall> calls = Record(body, data);
    ASSERT_EQ(Calls(calls, EDeviceCall::VertexConstants, 20).size(), 1u);
    EXPECT_EQ(Calls(calls, EDeviceCall::VertexConstants, 20)[0].b, 64u);
    // The 64 registers from c20 hold 256 floats, one for each possible table entry. An entry of
    // 0xFF must send 0 and not look up a weight that was never made.
    const float* weights = device->GetVertexConstants() + 20 * 4;
    EXPECT_FLOAT_EQ(weights[5], 0.75f);
    EXPECT_FLOAT_EQ(weights[4], 0.0f);
    EXPECT_FLOAT_EQ(weights[6], 0.0f) << "entry 0xFF: no weight";
    EXPECT_FLOAT_EQ(weights[255], 0.0f);

    // The depth pass bends the body the same way and draws.
    EXPECT_EQ(Calls(Record(body, data, 0, true), EDeviceCall::DrawIndexed).size(), 1u);
    // Every program the kinds load exists and compiles.
    for (const std::string& line : GraphicsDiagnostics())
        for (const char* name : {"carpaint", "CarPaint", "facade", "Facade", "window", "Window"})
            EXPECT_EQ(line.find(name), std::string::npos) << line;
}

TEST_F(VehicleKindsTest, PaintColoursComeFromTheMetadataUnlessFlag08OrTheMetadataSaysNo)
{
    paint.paintColours[0][0] = 1.0f;
    paint.paintColours[0][3] = 0.3f;
    // Two is exactly representable as a half float, so the value survives the conversion and can
    // be compared directly later on.
    paint.paintParameter = FloatToHalfFast(2.0f);
    SRenderInstanceData data;
    data.metadata = &paint;
    struct SCase
    {
        uint32_t flags;
        uint8_t use;
        float c6x;
    };
    // The metadata's red of 1 is used only when usePaintColours is set and the block lacks flag
    // 0x08. In the other two cases c6.x is the block's own 0.1.
    for (const SCase& c : {SCase{0, 1, 1.0f}, SCase{0x08, 1, 0.1f}, SCase{0, 0, 0.1f}})
    {
        paint.usePaintColours = c.use;
        Record(Body(c.flags), data);
        EXPECT_FLOAT_EQ(PixelConstant(6)[0], c.c6x) << c.flags << " " << int(c.use);
    }
    // The constants checked from here on belong to the last case, where the block's colours were
    // used, so c6.w is the brightness of the block's colour and not the 0.3 stored in the
    // metadata.
    const float blockColour[3] = {0.1f, 0.784f, 0.784f};
    EXPECT_FLOAT_EQ(PixelConstant(6)[3], NModelSystem::CMetaDataTwoTone::GetBrightness(blockColour));
    // The paint parameter still comes from the metadata although its colours were turned down in
    // this last case.
    EXPECT_FLOAT_EQ(PixelConstant(9)[0], 2.0f) << "the half float";
    EXPECT_FLOAT_EQ(PixelConstant(8)[1], 0.5f);
    EXPECT_FLOAT_EQ(PixelConstant(8)[2], 64.0f);
}

TEST_F(VehicleKindsTest, StencilMasksWriteTwoWithoutColourAndRestoreTheStates)
{
    CRenderBlockCarPaint& mask = Body(0x40);
    SRenderInstanceData data;
    data.metadata = &paint;
    // A mask is drawn for its stencil value alone. Colour writes go to 0 for the draw and back to
    // 0xF afterwards, for the blocks that follow would otherwise stay invisible. The reference of
    // 2 may remain, since the stencil test itself is off again.
    const std::vector<SDeviceCall> calls = Record(mask, data);
    EXPECT_EQ(Calls(calls, EDeviceCall::DrawIndexed).size(), 1u);
    EXPECT_EQ(States(calls, NPlatform::D3DRS_COLORWRITEENABLE), (std::vector<uint32_t>{0, 0xF}));
    EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_STENCILREF), 2u);
    EXPECT_EQ(device->GetRenderState(NPlatform::D3DRS_ZWRITEENABLE), 1u) << "an opaque block";
    EXPECT_TRUE(Calls(Record(mask, data, 0, true), EDeviceCall::DrawIndexed).empty()) << "no depth";
    // maskDraw switches the mask off from the metadata side, without touching the block's flag.
    paint.maskDraw = 0;
    EXPECT_TRUE(Calls(Record(mask, data), EDeviceCall::DrawIndexed).empty());

    // On screen: nothing shows where the mask is drawn.
    paint.maskDraw = 1;
    CRenderBlockInstance* instance = instances->Make(&mask);
    instance->SetRenderData(&data);
    Frame({instance});
    // The clear colour is black, so a channel sum near 0 shows that the mask left no colour
    // behind.
    const std::array<uint8_t, 3> middle = Middle();
    EXPECT_LT(middle[0] + middle[1] + middle[2], 10) << "the cleared frame";
}

TEST_F(VehicleKindsTest, TheBodyShowsThePaintTheMetadataOrTheBlockAsks)
{
    // Both tones are red, so the result does not depend on which of the two the middle of the box
    // shows.
    paint.paintColours[0][0] = paint.paintColours[1][0] = 1.0f; // red
    paint.paintColours[0][3] = paint.paintColours[1][3] = 1.0f;
    paint.usePaintColours = 1;
    SRenderInstanceData& data = instances->data;
    data.metadata = &paint;
    CMatrix4f world;
    // Both world entries are the same, so it does not matter which one the frame's number selects.
    data.world[0] = data.world[1] = world;
    // Flags 0 must show the metadata's red. Flag 0x08 turns to the block's own colour, where red
    // is 0.1 against 0.784 for green and blue, so both of those must exceed red clearly.
    for (uint32_t flags : {0u, 0x08u})
    {
        Frame({instances->Make(&Body(flags))});
        const std::array<uint8_t, 3> middle = Middle();
        if (flags == 0)
            EXPECT_TRUE(middle[0] > middle[1] + 60 && middle[0] > middle[2] + 60)
                << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
        else
            EXPECT_TRUE(middle[1] > middle[0] + 60 && middle[2] > middle[0] + 60)
                << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
    }
}

TEST_F(VehicleKindsTest, CarPaintSimpleTakesEitherPaintMetadataAndDrawsWithoutAny)
{
    const float centre[3] = {0, 0.5f, 0};
    const float half[3] = {1, 1, 1};
    SMeshBody roof = MakeCarPaintSimpleBox(centre, half);
    roof.textures[0] = "car_body.dds";
    auto* block = dynamic_cast<CRenderBlockCarPaintSimple*>(Load("CarPaintSimple", WriteCarPaintSimpleBody({}, roof)));
    ASSERT_NE(block, nullptr);
    // The simple kind has no deformed shaders, so its index is 2 * LOD + dirt, half of CarPaint's.
    // Slot 5 is LOD 2 with dirt, which CarPaint keeps at 4 * 2 + 2 = 10.
    auto* type = GetCarPaintSimpleRenderBlockType();
    // ".vp" names CarPaint's programs.
    EXPECT_EQ(type->paintShaders[5], GetCarPaintRenderBlockType()->paintShaders[10]);
    SRenderInstanceData data;
    EXPECT_EQ(Calls(Record(*block, data), EDeviceCall::DrawIndexed).size(), 1u) << "no metadata";
    NModelSystem::CMetaDataTwoTone tone;
    tone.SetColour1(0, 1, 0);
    tone.usePaintColours = 1;
    // A LOD of 9 is capped at 2, and with a dirt alpha of 100 the index becomes 2 * 2 + 1 = 5.
    tone.paintLod = 9;
    data.metadata = &tone;
    data.colour2[3] = 100;
    EXPECT_EQ(Calls(Record(*block, data), EDeviceCall::DrawIndexed).size(), 1u);
    EXPECT_FLOAT_EQ(PixelConstant(6)[1], 1.0f);
    EXPECT_EQ(device->GetPixelShader(), ShaderOf(type->paintShaders[5])) << "LOD 2 with dirt";
    // The lit deformation metadata is accepted as well, for its paint: LOD 1 without dirt gives 2
    // * 1 + 0 = 2. Its weights are ignored, so nothing is uploaded at c20.
    data.metadata = &paint;
    paint.paintLod = 1;
    data.colour2[3] = 0;
    Record(*block, data);
    EXPECT_EQ(device->GetPixelShader(), ShaderOf(type->paintShaders[2]));
    EXPECT_TRUE(Calls(Record(*block, data), EDeviceCall::VertexConstants, 20).empty());
}

TEST_F(VehicleKindsTest, FacadeConstantsFollowTheFlagsAndSnowPicksThePixelShader)
{
    SMeshBody wall = MakeFacadeWall(4.0f, 3.0f);
    wall.textures[0] = "facade.dds";
    // Each call loads a fresh block with its own flags but the same wall. The colour component of
    // 0.25 is there to be recognised in c6.
    auto load = [&](uint32_t flags) {
        SFacadeRecord record;
        record.flags = flags;
        record.colourA[0] = 0.25f;
        return dynamic_cast<CRenderBlockFacade*>(Load("Facade", WriteFacadeBody(record, wall)));
    };
    auto* type = GetFacadeRenderBlockType();
    ASSERT_NE(type, nullptr);
    SRenderInstanceData data;
    CRenderBlockFacade* plain = load(0);
    ASSERT_NE(plain, nullptr);
    // With no flags set the switches in c5 are all 0, and the optional registers c3 and c6 are not
    // uploaded at all. The recording is searched for those two, since the device could not tell a
    // missing upload from an old value.
    std::vector<SDeviceCall> calls = Record(*plain, data);
    EXPECT_EQ(PixelConstant(5), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(PixelConstant(2), (std::array<float, 4>{1.8f, 1.8f, 1.6f, 0}));
    EXPECT_TRUE(Calls(calls, EDeviceCall::PixelConstants, 3).empty());
    EXPECT_TRUE(Calls(calls, EDeviceCall::PixelConstants, 6).empty());
    EXPECT_EQ(device->GetPixelShader(), ShaderOf(type->pixelShader));

    // Bits 0x10 and 0x20 together turn on the second and third switch in c5, and colourA is now
    // sent in c6.
    Record(*load(0x30), data);
    EXPECT_EQ(PixelConstant(5), (std::array<float, 4>{0, 1, 1, 0}));
    EXPECT_FLOAT_EQ(PixelConstant(6)[0], 0.25f);

    // Flag 0x40 only allows snow. The amount comes from the instance's colour1[0], and at 0 the
    // block falls back to the plain shader, so one wall serves for both.
    CRenderBlockFacade* snowy = load(0x40);
    for (uint8_t snow : {uint8_t(0), uint8_t(255)})
    {
        data.colour1[0] = snow;
        Record(*snowy, data);
        EXPECT_EQ(device->GetPixelShader(), ShaderOf(snow ? type->snowPixelShader : type->pixelShader));
        EXPECT_FLOAT_EQ(PixelConstant(5)[0], snow / 255.0f);
    }

    // Flag 0x01 makes the wall two-sided. The depth form has to cull the same way as the colour
    // form, or the two would cover different pixels.
    CRenderBlockFacade* open = load(0x01);
    EXPECT_EQ(States(Record(*open, data), NPlatform::D3DRS_CULLMODE).back(), uint32_t(NPlatform::D3DCULL_NONE));
    EXPECT_EQ(States(Record(*open, data, 0, true), NPlatform::D3DRS_CULLMODE).back(),
              uint32_t(NPlatform::D3DCULL_NONE));
    EXPECT_EQ(States(Record(*plain, data, 0, true), NPlatform::D3DRS_CULLMODE).back(),
              uint32_t(NPlatform::D3DCULL_CW));

    SMeshBody wrong = wall;
    wrong.version = 3;
    EXPECT_EQ(Load("Facade", WriteFacadeBody({}, wrong)), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("type Facade."));
}

TEST_F(VehicleKindsTest, MergedBlocksBindTheFacadeWindowReflectionOnStageTen)
{
    auto* merged = GetMergedRenderBlockType();
    ASSERT_NE(merged, nullptr);
    SPassContext pass;
    pass.deviceContext = context;
    // Nothing but the merged kind is bound on this context, so the texture on stage 10 cannot come
    // from a facade draw in this test.
    merged->Bind(pass);
    ASSERT_NE(GetFacadeRenderBlockType()->windowReflectionTexture, nullptr);
    EXPECT_NE(device->GetTexture(10), nullptr);
    EXPECT_EQ(textures->GetTexture("windowref.dds"), GetFacadeRenderBlockType()->windowReflectionTexture);
}

TEST_F(VehicleKindsTest, WindowAlphaDecidesDrawingAndDepthWrites)
{
    SMeshBody glass = MakeWindowGlass(1.0f, 1.0f, 0.5f);
    auto load = [&](const char* texture, uint32_t flags) {
        SMeshBody mesh = glass;
        mesh.textures[0] = texture;
        return dynamic_cast<CRenderBlockWindow*>(Load("Window", WriteWindowBody(10.0f, flags, mesh)));
    };
    CRenderBlockWindow* pane = load("dxt1.dds", 0);
    ASSERT_NE(pane, nullptr);
    SRenderInstanceData data;
    // Alpha 0 means an invisible pane, and the block skips the draw instead of blending nothing.
    data.colour0[3] = 0;
    EXPECT_TRUE(Calls(Record(*pane, data), EDeviceCall::DrawIndexed).empty());
    data.colour0[3] = 128;
    std::vector<SDeviceCall> calls = Record(*pane, data);
    EXPECT_EQ(Calls(calls, EDeviceCall::DrawIndexed).size(), 1u);
    // c1 holds the window's own value of 10 from the file, then the instance's alpha as 128 / 255
    // = 0.50196.
    EXPECT_NEAR(PixelConstant(1)[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(PixelConstant(1)[0], 10.0f);
    EXPECT_EQ(States(calls, NPlatform::D3DRS_ZWRITEENABLE).back(), 0u);
    // Depth may be written only when nothing behind the pane can show through. That takes full
    // instance alpha and a texture format without blended alpha, so DXT1 writes depth at 255 and
    // DXT5 does not.
    data.colour0[3] = 255;
    EXPECT_EQ(States(Record(*pane, data), NPlatform::D3DRS_ZWRITEENABLE).back(), 1u) << "DXT1";
    EXPECT_EQ(States(Record(*load("dxt5.dds", 0), data), NPlatform::D3DRS_ZWRITEENABLE).back(), 0u) << "DXT5";
    // Panes are two-sided by default, and flag 2 brings culling back.
    EXPECT_EQ(States(Record(*pane, data), NPlatform::D3DRS_CULLMODE).back(), uint32_t(NPlatform::D3DCULL_NONE));
    EXPECT_EQ(States(Record(*load("dxt1.dds", 2), data), NPlatform::D3DRS_CULLMODE).back(),
              uint32_t(NPlatform::D3DCULL_CW));
    // The alpha is still 255 here, so it is the shadow flag alone that keeps the pane from being
    // drawn.
    EXPECT_TRUE(Calls(Record(*pane, data, kContextShadow), EDeviceCall::DrawIndexed).empty());

    // An animated pane without metadata keeps the identity rows and binds
    // the white texture where the material has no fourth.
    CRenderBlockWindow* animated = load("dxt1.dds", 1);
    // Registers c8 to c10 are zeroed first, so the identity rows found afterwards must have been
    // sent by this draw and cannot be left over from an earlier one.
    device->SetVertexShaderConstantF(8, std::array<float, 12>{}.data(), 3);
    Record(*animated, data);
    const float* rows = device->GetVertexConstants() + 8 * 4;
    EXPECT_EQ(std::vector<float>(rows, rows + 12), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_NE(device->GetTexture(3), nullptr);

    SMeshBody wrong = glass;
    wrong.version = 1;
    EXPECT_EQ(Load("Window", WriteWindowBody(10.0f, 0, wrong)), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("type Window."));
}

TEST_F(VehicleKindsTest, AHalfSeeThroughPaneLetsTheCrateBehindShow)
{
    SGenericBlockDesc cube = MakeGenericCube(0.5f);
    cube.textures[0] = "crate.dds";
    IRenderBlock* crate = Load("General", WriteGeneralBody({}, MakeGeneralMesh(cube)));
    SMeshBody glass = MakeWindowGlass(3.0f, 3.0f, 0.5f);
    glass.textures[0] = "glass.dds";
    IRenderBlock* pane = Load("Window", WriteWindowBody(10.0f, 0, glass));
    ASSERT_TRUE(crate && pane);
    // Each instance gets data of its own, because the record shared through instances would put
    // crate and pane in the same place.
    SRenderInstanceData crateData;
    crateData.world[0].SetTranslation(CVector3f(0, 0.5f, -1.0f));
    crateData.world[1] = crateData.world[0];
    // The camera stands at z = 6 and looks along -z, so the pane at z = 1 lies in front of the
    // crate at z = -1.
    SRenderInstanceData paneData;
    paneData.world[0].SetTranslation(CVector3f(0, 0, 1.0f));
    paneData.world[1] = paneData.world[0];
    paneData.colour0[3] = 128;
    CRenderBlockInstance* crateInstance = instances->Make(crate);
    crateInstance->SetRenderData(&crateData);
    CRenderBlockInstance* paneInstance = instances->Make(pane);
    paneInstance->SetRenderData(&paneData);
    // Blending mixes the pane with what is already in the frame, so the crate has to be drawn
    // before it.
    Frame({crateInstance, paneInstance});
    const std::array<uint8_t, 3> middle = Middle();
    EXPECT_GT(middle[0], middle[2] + 20) << "the red crate through the pale glass: " << int(middle[0]) << " "
                                         << int(middle[1]) << " " << int(middle[2]);
    // The crate is pure red and the background black, so any blue in this pixel can only come from
    // the glass.
    EXPECT_GT(middle[2], 40) << "the glass over it";
}
} // namespace VehicleKindsTests
