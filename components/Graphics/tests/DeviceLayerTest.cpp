/*
 * Exercises the thin layer between the engine and the Direct3D 9 style device: texture sizes,
 * vertex declarations, sampler and alpha states, constant uploads, resource bookkeeping and a
 * complete triangle. Most checks call a layer function and then read the device's state, or its
 * record of calls when it matters that nothing, or nothing more, was sent. Resources are created
 * by hand and given back by the test that made them. The size table is tested without the engine
 * fixture, as it needs no device.
 */
#include "GraphicsTestSupport.h"

#include <cstring>

using namespace NGraphicsEngine;
using namespace NPlatform;

using DeviceLayerTest = GraphicsEngineFixture;

TEST(DeviceLayerTables, TextureLevelSizeFollowsTheFormatTable)
{
    struct SCase
    {
        int width, height;
        uint32_t format;
        // The expected bytes cover all levels together. DXT1 takes 8 bytes per 4x4 block and never
        // less than one block, so 4x4, 2x2 and 1x1 cost 8 each. At four bytes a pixel, 256x256
        // gives 262144 and the next level, 128x128, adds 65536.
        int levels;
        uint32_t bytes;
    } cases[] = {
        {4, 4, D3DFMT_DXT1, 3, 8 + 8 + 8},    {256, 256, D3DFMT_A8R8G8B8, 2, 262144 + 65536},
        {8, 8, D3DFMT_DXT5, 2, 64 + 16},      {16, 16, D3DFMT_R5G6B5, 1, 512},
        {16, 16, D3DFMT_L8, 1, 256},          {4, 4, D3DFMT_A16B16G16R16F, 1, 128},
        {4, 4, D3DFMT_A32B32G32R32F, 1, 256},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(TextureLevelSize(test.width, test.height, test.format, test.levels), test.bytes)
            << test.format;
}

TEST_F(DeviceLayerTest, DeclarationOffsetsRunPerStreamAndUnknownElementsAreRefused)
{
    // The fields are stream, number of components, component type, usage and usage index. Three
    // floats take 12 bytes, so the colour starts at 12 and stream 0 has a stride of 16; stream 1
    // starts again at 0 with two floats, a stride of 8.
    const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 4, 4, D3DDECLUSAGE_COLOR, 0},
                                              {1, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    SVertexDeclarationResource* declaration = CreateVertexDeclaration(elements, 3);
    ASSERT_TRUE(declaration && declaration->Declaration());
    const auto& list = declaration->Declaration()->GetElements();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].offset, 0);
    EXPECT_EQ(list[1].offset, 12);
    EXPECT_EQ(list[2].offset, 0);
    EXPECT_EQ(list[1].type, D3DDECLTYPE_UBYTE4N);
    const int32_t strides[4] = {16, 8, 0, 0};
    EXPECT_TRUE(std::equal(strides, strides + 4, declaration->strides));
    FreeGpuResource(declaration);

    // Three components of type 4 match no row of the element table, while four do. One such
    // element makes the whole declaration fail with null.
    const SVertexElementCompact odd[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                         {0, 3, 4, D3DDECLUSAGE_COLOR, 0}};
    EXPECT_EQ(CreateVertexDeclaration(odd, 2), nullptr);
    EXPECT_TRUE(GraphicsDiagnosticsContain("not in the element table"));
}

TEST_F(DeviceLayerTest, SamplerOperationsSendTheTableRowsAndRefuseUnknownQualities)
{
    device->SetRecording(true);
    // An anisotropy of 0 is raised to 1, the lowest value the device state takes.
    SetSamplerMaxAnisotropy(context, 2, 0);
    EXPECT_EQ(device->GetSamplerState(2, D3DSAMP_MAXANISOTROPY), 1u);
    SetSamplerFilter(context, 1, 0.5f, 4, 6);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MINFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MIPFILTER), D3DTEXF_POINT);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MAGFILTER), D3DTEXF_POINT);
    float bias = 0.0f;
    // The device takes sampler states as 32-bit integers, so the bias travels as the bit pattern
    // of a float and is copied back the same way.
    const uint32_t bits = device->GetSamplerState(1, D3DSAMP_MIPMAPLODBIAS);
    std::memcpy(&bias, &bits, sizeof bias);
    EXPECT_EQ(bias, 0.5f);
    // The software rasteriser filters anisotropically, not by Gaussian quads.
    SetSamplerFilter(context, 1, 0.0f, 9, 9);
    EXPECT_EQ(device->GetSamplerState(1, D3DSAMP_MINFILTER), D3DTEXF_LINEAR);
    // The two calls below have one quality just outside the range at either end, 10 and -1. The
    // record must not grow, so a refused call sends no part of its states.
    const size_t sent = device->GetRecord().size();
    SetSamplerFilter(context, 1, 0.0f, 10, 3);
    SetSamplerFilter(context, 1, 0.0f, 3, -1);
    EXPECT_EQ(device->GetRecord().size(), sent);
    EXPECT_TRUE(GraphicsDiagnosticsContain("outside 0..9"));
    // The last argument is 7, yet the sRGB state must read 1.
    SetSamplerAddress(context, 3, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, 7);
    EXPECT_EQ(device->GetSamplerState(3, D3DSAMP_SRGBTEXTURE), 1u);
}

TEST_F(DeviceLayerTest, NvidiaAlphaToCoverageHoldsTheAlphaTestUntilSwitchedOff)
{
    device->ScriptVendorId(kVendorNvidia);
    // On NVIDIA the feature is switched by writing the code ATOC to an otherwise unrelated render
    // state.
    SetAlphaToCoverage(context, true);
    EXPECT_EQ(device->GetRenderState(D3DRS_ADAPTIVETESS_Y), MakeFourCC('A', 'T', 'O', 'C'));
    device->SetRecording(true);
    // While coverage is on, the alpha test belongs to it. The enable and the compare function are
    // remembered but not sent, so the reference value 77 is the one call recorded; switching
    // coverage off sends the two held values.
    SetAlphaTestEnable(context, false);
    SetAlphaTest(context, D3DCMP_LESS, 77);
    ASSERT_EQ(device->GetRecord().size(), 1u);
    EXPECT_EQ(device->GetRecord()[0].a, D3DRS_ALPHAREF);
    EXPECT_EQ(device->GetRecord()[0].b, 77u);
    SetAlphaToCoverage(context, false);
    EXPECT_EQ(device->GetRenderState(D3DRS_ADAPTIVETESS_Y), 0u);
    EXPECT_EQ(device->GetRenderState(D3DRS_ALPHAFUNC), D3DCMP_LESS);
    EXPECT_EQ(device->GetRenderState(D3DRS_ALPHATESTENABLE), 0u);

    // ATI uses another state and another code for the same feature, so the vendor decides which
    // pair is written.
    device->ScriptVendorId(kVendorAti);
    SetAlphaToCoverage(context, true);
    EXPECT_EQ(device->GetRenderState(D3DRS_POINTSIZE), MakeFourCC('A', '2', 'M', '1'));
    // For a vendor with neither method nothing is sent, but the context's own flag is still
    // cleared from the value the previous call left.
    device->ScriptVendorId(0x8086);
    device->ClearRecord();
    SetAlphaToCoverage(context, false);
    EXPECT_TRUE(device->GetRecord().empty());
    EXPECT_EQ(context->alphaToCoverage, 0);
}

TEST_F(DeviceLayerTest, ConstantsGoUpInRegisterRunsAndStopAtAnEmptyRun)
{
    auto mirror = std::make_unique<SVertexConstantMirror>();
    // Runs are indexed by their place in the packed data, not by a running number. The first run
    // takes 4 registers, so the next is looked up at index 4 and its data starts at data[4], going
    // to register 200. After its 40 registers the walk reaches index 44, finds an empty run and
    // stops.
    mirror->runs[0] = {0, 4};
    mirror->runs[4] = {200, 40};
    mirror->data[4][0] = 3.0f;
    device->SetRecording(true);
    UploadVertexConstants(context, *mirror);
    ASSERT_EQ(device->GetRecord().size(), 2u);
    EXPECT_EQ(device->GetRecord()[1].a, 200u);
    EXPECT_EQ(device->GetRecord()[1].b, 40u);
    EXPECT_EQ(device->GetVertexConstants()[200 * 4], 3.0f);

    // A mirror nobody set up ends at once.
    device->ClearRecord();
    UploadPixelConstants(context, SPixelConstantMirror());
    EXPECT_TRUE(device->GetRecord().empty());
}

// Removal fills the gap with the last entry instead of shifting the rest. After record 0 is taken
// out, record 2 sits in slot 0 and its tableSlot must say so, or a later removal would hit the
// wrong entry. The saved description has to move along with it.
TEST_F(DeviceLayerTest, UnregisteringMovesTheLastEntryAndItsSavedDescription)
{
    SGpuResourceTable table;
    SGpuResource* records[3];
    for (SGpuResource*& record : records)
    {
        record = CreateGpuResource(E_GPU_SURFACE);
        RegisterGpuResource(table, record, nullptr, 0, 0);
    }
    EXPECT_EQ(CreateGpuResource(E_GPU_NONE), nullptr);
    // While released, each entry has its saved description beside it.
    ReleaseDefaultPoolResources(table);
    ASSERT_EQ(table.saved.size(), 3u);
    UnregisterGpuResource(table, records[0]);
    EXPECT_EQ(records[2]->tableSlot, 0);
    EXPECT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.saved.size(), 2u);
    EXPECT_EQ(table.entries[0].record, records[2]);
    for (SGpuResource* record : records)
        FreeGpuResource(record);
}

TEST_F(DeviceLayerTest, RenderTargetTexturesLiveInTheDefaultPoolAndTheStandardSetsAnswerByIdentifier)
{
    // The managed pool is asked for, but Direct3D 9 allows render targets and dynamic buffers in
    // the default pool alone, so the layer changes the pool itself. The target is also entered in
    // the resource table, and locking it yields null.
    STextureResource* target =
        CreateTexture(16, 16, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_MANAGED, 1, nullptr);
    EXPECT_EQ(target->pool, int32_t(D3DPOOL_DEFAULT));
    EXPECT_GE(target->tableSlot, 0);
    int32_t pitch = 0;
    EXPECT_EQ(LockTextureLevel(target, 0, pitch), nullptr);
    ReleaseGpuResourceAlt(target);

    SVertexBufferResource* dynamic = CreateVertexBuffer(D3DPOOL_MANAGED, 16, 4, D3DUSAGE_DYNAMIC, nullptr);
    EXPECT_EQ(dynamic->pool, int32_t(D3DPOOL_DEFAULT));
    // Write-only is added to the dynamic usage by the layer; the caller did not ask for it.
    EXPECT_EQ(dynamic->usage, int32_t(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    ReleaseGpuResource(dynamic);

    SRenderDevice* renderDevice = engine->GetRenderDevice();
    EXPECT_EQ(GetStandardTargetSet(7), renderDevice->backBufferSet);
    EXPECT_EQ(GetStandardTargetSet(2), renderDevice->backBufferNoDepthSet);
    EXPECT_EQ(GetStandardTargetSet(4), renderDevice->depthOnlySet);
    EXPECT_EQ(GetStandardTargetSet(5), renderDevice->sceneSet);
    EXPECT_EQ(renderDevice->sceneSet->width, kWidth);
}

TEST_F(DeviceLayerTest, TriangleFromFactoryShadersReadsBackItsColourAndTheClearColour)
{
    CShaderFactory& factory = *CShaderFactory::GetInstance();
    // One name has a folder, an extension and a capital letter, the other is bare; the factory
    // must find a shader for both.
    SShaderResource* vs = factory.GetVertexShader("folder\\Test.vb");
    SShaderResource* ps = factory.GetFragmentShader("test");
    ASSERT_TRUE(vs && ps);
    struct SVertex
    {
        float position[4];
        float uv[2];
    } vertices[3] = {
        {{-0.5f, -0.5f, 0.5f, 1}, {0, 0}}, {{0, 0.5f, 0.5f, 1}, {0, 0}}, {{0.5f, -0.5f, 0.5f, 1}, {0, 0}}};
    SVertexBufferResource* buffer = CreateVertexBuffer(D3DPOOL_MANAGED, sizeof(SVertex), 3, 0, vertices);
    const uint16_t indices[3] = {0, 1, 2};
    SIndexBufferResource* indexBuffer = CreateIndexBuffer(3, indices);
    const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                              {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    SVertexDeclarationResource* declaration = CreateVertexDeclaration(elements, 2);

    // The clear colour is opaque blue, so the corner outside the triangle must read red 0 and blue
    // 255.
    SetRenderTargets(context, GetStandardTargetSet(1));
    device->Clear(D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    SetVertexDeclaration(context, declaration);
    SetVertexShader(context, vs);
    SetPixelShader(context, ps);
    const float yellow[4] = {1, 1, 0, 1};
    // The triangle's colour comes from constant 8 and not from the vertices, which is why yellow
    // is expected in the middle.
    device->SetVertexShaderConstantF(8, yellow, 1);
    device->SetStreamSource(0, buffer->Buffer(), 0, sizeof(SVertex));
    DrawIndexed(context, indexBuffer, D3DPT_TRIANGLELIST, 0, 1, buffer);

    const std::vector<uint8_t> rgba = BackBuffer();
    const uint8_t* centre = Pixel(rgba, kWidth / 2, kHeight / 2);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 0);
    const uint8_t* corner = Pixel(rgba, kWidth - 1, kHeight - 1);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[2], 255);

    // Past the end of the vertices: refused with a diagnostic.
    const uint16_t far[3] = {0, 1, 3};
    SIndexBufferResource* farIndices = CreateIndexBuffer(3, far);
    DrawIndexed(context, farIndices, D3DPT_TRIANGLELIST, 0, 1, buffer);
    EXPECT_TRUE(GraphicsDiagnosticsContain("reads past stream 0"));
    ReleaseGpuResource(farIndices);
    // The context remembers the index buffer it last used, so the pointer is cleared before that
    // buffer is released.
    context->currentIndexBuffer = nullptr;
    ReleaseGpuResource(indexBuffer);
    ReleaseGpuResource(buffer);
    FreeGpuResource(declaration);
}

TEST_F(DeviceLayerTest, ResizedTextureKeepsItsPixelsAndItsSurfacesFollow)
{
    STextureResource* texture = CreateTexture(8, 8, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, 1, nullptr);
    int32_t pitch = 0;
    uint8_t* bits = static_cast<uint8_t*>(LockTextureLevel(texture, 0, pitch));
    ASSERT_TRUE(bits);
    // The 64 pixels are written as one run, which matches rows of 8 * 4 = 32 bytes. One flat
    // colour is used so that shrinking to 4x4 cannot change it, whatever the filter.
    for (int i = 0; i < 8 * 8; ++i)
        std::memcpy(bits + i * 4, "\x10\x20\x30\xFF", 4);
    UnlockTextureLevel(texture, 0);
    ASSERT_TRUE(ResizeTexture(texture, 4, 4, 1, nullptr, nullptr));
    STextureInfo info;
    ASSERT_TRUE(GetTextureInfo(texture, info));
    EXPECT_EQ(info.width, 4);
    // The texture is locked again because the earlier pointer and pitch belong to the 8x8 level.
    bits = static_cast<uint8_t*>(LockTextureLevel(texture, 0, pitch));
    EXPECT_EQ(bits[0], 0x10);
    EXPECT_EQ(bits[2], 0x30);
    UnlockTextureLevel(texture, 0);
    ReleaseGpuResourceAlt(texture);
}
