/*
 * Runs a CRenderDevice through its Direct3D-style calls and checks the results against the pixels
 * it reads back, the HRESULTs, the counters, the record of calls and the lines it logs. The
 * fixture makes a 64x64 device, a pair of shaders and a vertex layout and sets them, so a test
 * only adds buffers, textures and states before it draws and reads back. Tests own their objects
 * through unique_ptr and hand the device raw pointers, so an object must outlive the draws that
 * use it. Several tests delete and remake objects, or repeat a draw with nothing changed, to see
 * that state the device keeps between draws does not go stale.
 */
#include "platform/Render/RenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

using namespace NPlatform;

namespace
{
// The log callback receives nothing but the text, so the lines collect in a global. It outlives
// each fixture, which is why SetUp empties it: otherwise a test could find a line logged by the
// test before.
std::vector<std::string> g_renderLines;
void CaptureRenderLine(const char* line) { g_renderLines.emplace_back(line); }

// Matches any part of any line since the last clear, so a test names only the fragment it cares
// about and does not depend on the order of the lines.
bool RenderLinesContain(const char* text)
{
    for (const std::string& line : g_renderLines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The whole file is streamed into a string. A file that cannot be opened gives an empty string
// rather than an error, so a wrong TERVOK_TEST_SHADERS path shows up only later, when SetUp makes
// the shaders.
std::string ReadTestShader(const char* name)
{
    std::ifstream file(std::string(TERVOK_TEST_SHADERS) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The layout must match the declaration built in SetUp: four floats of position at byte 0, two of
// texture coordinates at byte 16, 24 bytes in all. The size is also the stream's stride and the
// unit of the upload counts checked below.
struct SQuadVertex
{
    float x, y, z, w;
    float u, v;
};
} // namespace

// gtest builds a new fixture for every TEST_F, so states, shaders and counters set in one test do
// not reach the next.
class RenderDeviceTest : public ::testing::Test
{
protected:
    // Pixel positions in the tests derive from this size: clip x -0.5, 0 and 0.5 fall at columns
    // 16, 32 and 48. It also has to stay within 256, as one test stores x and y in a byte each.
    static constexpr uint32_t kSize = 64;

    void SetUp() override
    {
        // Mesa reads this variable when it picks its driver, so it has to be set before Create
        // makes the context.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        g_renderLines.clear();
        SPresentParameters parameters;
        parameters.backBufferWidth = kSize;
        parameters.backBufferHeight = kSize;
        std::string error;
        device = CRenderDevice::Create(parameters, &CaptureRenderLine, &error);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // device, shaders and declaration without checking them again.
        ASSERT_TRUE(device) << error;
        const std::string vertex = ReadTestShader("Test.vb");
        const std::string pixel = ReadTestShader("Test.fb");
        std::string log;
        ASSERT_EQ(device->CreateVertexShader(vertex.data(), vertex.size(), vs, &log), D3D_OK) << log;
        ASSERT_EQ(device->CreatePixelShader(pixel.data(), pixel.size(), ps, &log), D3D_OK) << log;
        // The second element starts at 16 because the FLOAT4 before it takes 4 * 4 bytes. kDeclEnd
        // closes the list, as the call is given no count.
        const SVertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           kDeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration), D3D_OK);
        // From here on a draw needs only a stream. Tests that set another pixel shader, or none,
        // change it for their own device alone.
        device->SetVertexShader(vs.get());
        device->SetPixelShader(ps.get());
        device->SetVertexDeclaration(declaration.get());
    }

    void SetColour(float r, float g, float b, float a)
    {
        // One register is four floats. The vertex shader's colour comes from c8, so this decides
        // what a draw paints until the next call.
        const float colour[4] = {r, g, b, a};
        device->SetVertexShaderConstantF(8, colour, 1);
    }

    // Besides filling the buffer this sets it as stream 0, so the last buffer made is the one
    // drawn. The caller must keep the returned pointer while it draws, even where the variable
    // looks unused.
    std::unique_ptr<CBuffer> MakeVertices(const std::vector<SQuadVertex>& vertices)
    {
        std::unique_ptr<CBuffer> buffer;
        const uint32_t bytes = uint32_t(vertices.size() * sizeof(SQuadVertex));
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(device->CreateVertexBuffer(bytes, 0, D3DPOOL_MANAGED, buffer), D3D_OK);
        void* data = nullptr;
        // Offset and size 0 lock the whole buffer, which the copy below relies on: three vertices
        // are 72 bytes.
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        device->SetStreamSource(0, buffer.get(), 0, sizeof(SQuadVertex));
        return buffer;
    }

    // A clockwise (on screen) triangle around the centre.
    std::unique_ptr<CBuffer> CentreTriangle()
    {
        // In pixels this spans columns 16 to 48 and rows 16 to 48, so the centre (32, 32) lies
        // well inside and the corners stay outside.
        return MakeVertices(
            {{-0.5f, -0.5f, 0.5f, 1, 0, 1}, {0.0f, 0.5f, 0.5f, 1, 0.5f, 0}, {0.5f, -0.5f, 0.5f, 1, 1, 1}});
    }

    std::unique_ptr<CBuffer> ScreenQuad()
    {
        // The order is top left, top right, bottom left, bottom right, to be drawn as a strip of
        // two triangles. Drawn as a list, only the first three vertices would make a triangle.
        return MakeVertices(
            {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}});
    }

    std::vector<uint8_t> Pixels()
    {
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(device->ReadBackBuffer(rgba));
        return rgba;
    }

    // Four bytes a pixel in the order red, green, blue, alpha; (32, 32) is at byte (32 * 64 + 32)
    // * 4 = 8320. The result points into the vector, so with a temporary from Pixels() the channel
    // must be read in the same expression. The row length is fixed at kSize and does not fit a
    // back buffer of another width.
    static const uint8_t* At(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y)
    {
        return rgba.data() + (size_t(y) * kSize + x) * 4;
    }

    // Members are destroyed in reverse order, so the declaration and shaders go before the device
    // that made them. Keep the device first.
    std::unique_ptr<CRenderDevice> device;
    std::unique_ptr<CShader> vs;
    std::unique_ptr<CShader> ps;
    std::unique_ptr<CVertexDeclaration> declaration;
};

TEST_F(RenderDeviceTest, TriangleReadsBackItsColourAtTheCentreAndTheClearColourAtACorner)
{
    EXPECT_FALSE(device->GetGlVersion().empty());
    auto vertices = CentreTriangle();
    SetColour(1.0f, 0.0f, 0.0f, 1.0f);
    // Clear colours are packed as alpha, red, green, blue, so 0xFF0000FF is opaque blue and reads
    // back as 255 in byte 2.
    ASSERT_EQ(device->Clear(D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    const std::vector<uint8_t> rgba = Pixels();
    const uint8_t* centre = At(rgba, kSize / 2, kSize / 2);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 0);
    const uint8_t* corner = At(rgba, 0, 0);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[2], 255);
    // The apex points up: the first row is the top.
    EXPECT_EQ(At(rgba, kSize / 2, kSize / 4 + 2)[0], 255);
    EXPECT_EQ(At(rgba, kSize / 2, kSize - kSize / 4 + 2)[0], 0);
}

// A draw sets only the states and targets that changed since the draw
// before; a clear or a copy sets driver state of its own (here the colour
// mask, and the copy its own target), which the next draw must set back.
TEST_F(RenderDeviceTest, ADrawAfterAClearOrACopyKeepsItsOwnStates)
{
    auto vertices = CentreTriangle();
    SetColour(1.0f, 0.0f, 0.0f, 1.0f);
    std::unique_ptr<CSurface> target;
    ASSERT_EQ(device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, 0, false, target), D3D_OK);
    // With no channel enabled a draw must leave the target as it is. Any red at the centre then
    // means that the mask in the driver was not the one set here.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    for (const bool copy : {false, true})
    {
        ASSERT_EQ(device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        // This draw brings the driver's mask to 0. The next one asks for the same mask, so only
        // the clear or copy between them gives the device a reason to set it again.
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        if (copy)
        {
            // The back buffer is the copy's source and the local surface its destination, so the
            // copy itself leaves the pixels checked below unchanged.
            CSurface* back = device->GetRenderTarget(0);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(device->StretchRect(*back, nullptr, *target, nullptr, D3DTEXF_NONE), D3D_OK);
        }
        else
        {
            ASSERT_EQ(device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        }
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        EXPECT_EQ(At(Pixels(), kSize / 2, kSize / 2)[0], 0) << (copy ? "after a copy" : "after a clear");
    }
    // The counterpart: the same triangle with all four channels enabled does show red, so the
    // zeros above came from the mask and not from a draw that could not be seen.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(At(Pixels(), kSize / 2, kSize / 2)[0], 255);
}

// The cull mode names the winding that is dropped: D3DCULL_CCW keeps clockwise triangles, as seen
// on screen.
TEST_F(RenderDeviceTest, CullingKeepsClockwiseTrianglesAndDropsCounterClockwiseOnes)
{
    SetColour(0.0f, 1.0f, 0.0f, 1.0f);
    struct SCase
    {
        uint32_t cull;
        bool clockwise;
        bool drawn;
    } cases[] = {{D3DCULL_CCW, true, true},
                 {D3DCULL_CCW, false, false},
                 {D3DCULL_CW, true, false},
                 {D3DCULL_CW, false, true},
                 {D3DCULL_NONE, false, true}};
    for (const SCase& test : cases)
    {
        std::vector<SQuadVertex> triangle = {
            {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {0.0f, 0.5f, 0.5f, 1, 0, 0}, {0.5f, -0.5f, 0.5f, 1, 0, 0}};
        // Swapping two vertices reverses the winding but covers the same pixels, so the centre
        // tells drawn from culled in each case.
        if (!test.clockwise)
            std::swap(triangle[1], triangle[2]);
        auto vertices = MakeVertices(triangle);
        device->SetRenderState(D3DRS_CULLMODE, test.cull);
        device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        // Both sides are bools, so a triangle missing where it should show and one showing where
        // it should be culled fail alike.
        EXPECT_EQ(At(Pixels(), kSize / 2, kSize / 2)[1] == 255, test.drawn)
            << test.cull << " " << test.clockwise;
    }
}

// Draws keep the vertex array's attributes from the draw before when the
// streams are the same; a buffer deleted and another made in its place (the
// driver may hand out its name again) must still be read, not the old one.
TEST_F(RenderDeviceTest, EachDrawReadsTheBufferItsStreamHoldsNow)
{
    SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    // The buffer lives for one round and is deleted while it is still set as stream 0; the next
    // round's MakeVertices replaces it before anything is drawn.
    for (int round = 0; round < 6; ++round)
    {
        const bool left = round % 2 == 0;
        // The triangle moves between the halves, centred on column 16 or 48. A draw that read the
        // previous round's buffer would light the wrong side.
        const float x = left ? -0.5f : 0.5f;
        std::unique_ptr<CBuffer> vertices = MakeVertices(
            {{x - 0.4f, -0.4f, 0.5f, 1, 0, 0}, {x, 0.4f, 0.5f, 1, 0, 0}, {x + 0.4f, -0.4f, 0.5f, 1, 0, 0}});
        device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        // Drawn twice without a change between, so the second draw goes through whatever the
        // device kept from the first.
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        const std::vector<uint8_t> rgba = Pixels();
        EXPECT_EQ(At(rgba, kSize / 4, kSize / 2)[0], left ? 255 : 0) << round;
        EXPECT_EQ(At(rgba, 3 * kSize / 4, kSize / 2)[0], left ? 0 : 255) << round;
    }
}

// Index buffers are bound inside vertex arrays, one per buffer, declaration
// and offset, and buffers come and go: each draw still reads the indices and
// vertices set now, whichever streams it draws from.
TEST_F(RenderDeviceTest, EachIndexedDrawReadsTheIndicesSetNowWhicheverStreamsItDraws)
{
    SetColour(1.0f, 1.0f, 1.0f, 1.0f);
    // Vertices 0 to 2 form a triangle in the left half and 3 to 5 one in the right, so the indices
    // alone decide which side lights up.
    const std::vector<SQuadVertex> both = {{-0.9f, -0.4f, 0.5f, 1, 0, 0}, {-0.5f, 0.4f, 0.5f, 1, 0, 0},
                                           {-0.1f, -0.4f, 0.5f, 1, 0, 0}, {0.1f, -0.4f, 0.5f, 1, 0, 0},
                                           {0.5f, 0.4f, 0.5f, 1, 0, 0},   {0.9f, -0.4f, 0.5f, 1, 0, 0}};
    std::unique_ptr<CBuffer> first = MakeVertices(both);
    std::unique_ptr<CBuffer> second = MakeVertices(both);
    const auto makeIndices = [&](bool left) {
        std::unique_ptr<CBuffer> indices;
        // Six bytes hold three 16-bit indices, one triangle.
        EXPECT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices), D3D_OK);
        void* data = nullptr;
        indices->Lock(0, 0, &data, 0);
        const uint16_t values[3] = {uint16_t(left ? 0 : 3), uint16_t(left ? 1 : 4), uint16_t(left ? 2 : 5)};
        std::memcpy(data, values, sizeof values);
        indices->Unlock();
        return indices;
    };
    // Sets both buffers, draws one triangle and tells whether it landed on the left.
    const auto drawsLeft = [&](CBuffer* vertices, CBuffer* indices) {
        device->SetStreamSource(0, vertices, 0, sizeof(SQuadVertex));
        device->SetIndices(indices);
        device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 1), D3D_OK);
        const std::vector<uint8_t> rgba = Pixels();
        // Exactly one side must be lit. Without this check an empty or doubled picture would pass
        // as a plain left or right.
        EXPECT_NE(At(rgba, kSize / 4, kSize / 2)[0] == 255, At(rgba, 3 * kSize / 4, kSize / 2)[0] == 255);
        return At(rgba, kSize / 4, kSize / 2)[0] == 255;
    };
    std::unique_ptr<CBuffer> left = makeIndices(true);
    std::unique_ptr<CBuffer> right = makeIndices(false);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // The four calls take every pairing of the two vertex buffers with the two index buffers,
        // changing one or both between draws, so an index buffer left over from an earlier pairing
        // shows as the wrong side.
        EXPECT_TRUE(drawsLeft(first.get(), left.get()));
        EXPECT_FALSE(drawsLeft(second.get(), right.get()));
        EXPECT_FALSE(drawsLeft(first.get(), right.get()));
        EXPECT_TRUE(drawsLeft(second.get(), left.get()));
        // The left indices go; new right ones likely take their name.
        left.reset();
        // Until the reset below, left holds the right-hand indices, so both vertex buffers must
        // now draw on the right.
        left = makeIndices(false);
        EXPECT_FALSE(drawsLeft(first.get(), left.get()));
        EXPECT_FALSE(drawsLeft(second.get(), left.get()));
        left.reset();
        // Put back so that the next round starts with the same contents in a newly made buffer.
        left = makeIndices(true);
    }
    // A vertex buffer that goes takes its array along; the same streams
    // again with a new buffer draw what it holds.
    second.reset();
    // The halves are swapped in the new buffer: indices 0 to 2 now select the right-hand triangle.
    // The same indices with the first buffer still draw on the left.
    second = MakeVertices({both[3], both[4], both[5], both[0], both[1], both[2]});
    EXPECT_FALSE(drawsLeft(second.get(), left.get()));
    EXPECT_TRUE(drawsLeft(first.get(), left.get()));

    // One buffer drawn at more offsets than it keeps arrays for, twice over.
    std::vector<SQuadVertex> strip;
    // Twenty triangles in a row, left for even k and right for odd k, 60 vertices in all.
    for (int k = 0; k < 20; ++k)
        strip.insert(strip.end(), both.begin() + (k % 2 ? 3 : 0), both.begin() + (k % 2 ? 6 : 3));
    std::unique_ptr<CBuffer> many = MakeVertices(strip);
    // The second pass comes back to offsets that later ones may have pushed out, so their arrays
    // have to be right when built again too.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t k = 0; k < 20; ++k)
        {
            SCOPED_TRACE(k);
            // The offset is in bytes and skips k whole triangles. For k = 5 it is 5 * 3 * 24 =
            // 360, so indices 0 to 2 reach vertices 15 to 17, a right-hand triangle.
            device->SetStreamSource(0, many.get(), k * 3 * sizeof(SQuadVertex), sizeof(SQuadVertex));
            device->SetIndices(left.get());
            device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
            const std::vector<uint8_t> rgba = Pixels();
            EXPECT_EQ(At(rgba, kSize / 4, kSize / 2)[0], k % 2 ? 0 : 255);
            EXPECT_EQ(At(rgba, 3 * kSize / 4, kSize / 2)[0], k % 2 ? 255 : 0);
        }
}

// Uploads and copies borrow the last stage's unit, and deleted textures give
// their names back to the driver: each draw still samples what its stages hold.
TEST_F(RenderDeviceTest, EachDrawSamplesTheTextureItsStageHoldsNow)
{
    // The shader samples s15 while the test sets stage kSamplerCount - 1. The two match only while
    // kSamplerCount is 16.
    const std::string pixel = "uniform sampler2D s15;\nin vec2 texCoord;\nin vec4 colour;\n"
                              "void main() { oC0 = colour * texture(s15, texCoord); }\n";
    std::unique_ptr<CShader> lastStage;
    std::string log;
    ASSERT_EQ(device->CreatePixelShader(pixel.data(), pixel.size(), lastStage, &log), D3D_OK) << log;
    device->SetPixelShader(lastStage.get());
    SetColour(1, 1, 1, 1);
    auto vertices = ScreenQuad();
    // Makes a one-texel texture, so every pixel of the quad gets the same colour. On a
    // little-endian machine 0xFFFF0000 lies in memory as blue 0, green 0, red 255, alpha 255, the
    // byte order of A8R8G8B8.
    const auto make = [&](uint32_t bgra) {
        std::unique_ptr<CTexture> texture;
        EXPECT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture), D3D_OK);
        void* bits = nullptr;
        int32_t pitch = 0;
        EXPECT_EQ(texture->LockRect(0, 0, &bits, pitch, 0), D3D_OK);
        std::memcpy(bits, &bgra, 4);
        texture->UnlockRect(0, 0);
        return texture;
    };
    // Draws and packs one pixel as 0xRRGGBB, leaving alpha out. No clear is needed between calls,
    // as the quad covers the whole target.
    const auto drawn = [&] {
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        const std::vector<uint8_t> rgba = Pixels();
        const uint8_t* at = At(rgba, 5, 5);
        return (uint32_t(at[0]) << 16) | (uint32_t(at[1]) << 8) | at[2];
    };
    std::unique_ptr<CTexture> red = make(0xFFFF0000u);
    device->SetTexture(kSamplerCount - 1, red.get());
    EXPECT_EQ(drawn(), 0xFF0000u);
    // Written again: uploaded on its own unit.
    void* bits = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(red->LockRect(0, 0, &bits, pitch, 0), D3D_OK);
    const uint32_t green = 0xFF00FF00u;
    std::memcpy(bits, &green, 4);
    // The texture stays set on its stage throughout: new contents must show without another
    // SetTexture.
    red->UnlockRect(0, 0);
    EXPECT_EQ(drawn(), 0x00FF00u);
    // Another stage's upload borrows the unit.
    std::unique_ptr<CTexture> blue = make(0xFF0000FFu);
    // The shader does not read stage 0, so the blue texture must not show. The draw is still green
    // only if the last stage's own texture is bound again.
    device->SetTexture(0, blue.get());
    EXPECT_EQ(drawn(), 0x00FF00u);
    // A texture made after one is deleted may be given its name.
    device->SetTexture(kSamplerCount - 1, nullptr);
    // The stage is emptied first, so the device is not left holding a pointer to a deleted
    // texture.
    red.reset();
    std::unique_ptr<CTexture> white = make(0xFFFFFFFFu);
    device->SetTexture(kSamplerCount - 1, white.get());
    EXPECT_EQ(drawn(), 0xFFFFFFu);
    device->SetTexture(kSamplerCount - 1, nullptr);
    // A stage without a texture samples as black, not as the texture it held last.
    EXPECT_EQ(drawn(), 0u);
}

TEST_F(RenderDeviceTest, ScreenQuadWithHalfTexelOffsetsCoversEveryPixelAndHitsTexelCentres)
{
    // A 64x64 texture whose texel (x, y) holds x in red and y in green.
    std::unique_ptr<CTexture> texture;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture), D3D_OK);
    void* bits = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(texture->LockRect(0, 0, &bits, pitch, 0), D3D_OK);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // Rows are stepped by the pitch the lock returned, which may be more than 64 * 4
            // bytes.
            uint8_t* texel = static_cast<uint8_t*>(bits) + y * uint32_t(pitch) + x * 4;
            texel[0] = 0;          // blue
            texel[1] = uint8_t(y); // green
            texel[2] = uint8_t(x); // red
            texel[3] = 255;
        }
    texture->UnlockRect(0, 0);
    device->SetTexture(0, texture.get());
    // The tests that expect texture values from the fixture's own shader set b0 first.
    const int32_t on = 1;
    device->SetPixelShaderConstantB(0, &on, 1);
    SetColour(1, 1, 1, 1);
    // The engine's screen quads: texture coordinates 0..1 with no offset land
    // on texel centres once positions shift by half a pixel.
    auto vertices = ScreenQuad();
    // Blue marks pixels that were not drawn: each texel has blue 0, so any blue left over is a gap
    // in the quad.
    device->Clear(D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const std::vector<uint8_t> rgba = Pixels();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const uint8_t* pixel = At(rgba, x, y);
            ASSERT_EQ(pixel[2], 0) << "uncovered pixel " << x << "," << y;
            // The match is exact. Pixel 10 has to read texel 10, which holds 10; a neighbour or a
            // blend of two texels would in general give another value.
            ASSERT_EQ(pixel[0], x) << x << "," << y;
            ASSERT_EQ(pixel[1], y) << x << "," << y;
        }
}

// The same texel is drawn with the state off, on and off again, so a change has to reach a texture
// that is already set and has been drawn.
TEST_F(RenderDeviceTest, SamplerDecodesSrgbOnlyWhenAsked)
{
    std::unique_ptr<CTexture> texture;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture), D3D_OK);
    void* bits = nullptr;
    int32_t pitch = 0;
    texture->LockRect(0, 0, &bits, pitch, 0);
    // All channels get 128. Read as it is, red comes back as 128; decoded first, (128 / 255 +
    // 0.055) / 1.055 raised to 2.4 gives about 0.216, and 0.216 * 255 is about 55.
    std::memset(bits, 128, 4);
    texture->UnlockRect(0, 0);
    device->SetTexture(0, texture.get());
    const int32_t on = 1;
    device->SetPixelShaderConstantB(0, &on, 1);
    SetColour(1, 1, 1, 1);
    auto vertices = ScreenQuad();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    EXPECT_EQ(At(Pixels(), 5, 5)[0], 128);
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    EXPECT_NEAR(At(Pixels(), 5, 5)[0], 55, 1); // sRGB 128 is linear 0.216
    // Another stage's change leaves this one as it is; its own change back is seen.
    device->SetSamplerState(1, D3DSAMP_SRGBTEXTURE, 0);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    EXPECT_NEAR(At(Pixels(), 5, 5)[0], 55, 1);
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    EXPECT_EQ(At(Pixels(), 5, 5)[0], 128);
}

TEST_F(RenderDeviceTest, AlphaTestDiscardsByTheReference)
{
    auto vertices = ScreenQuad();
    // An alpha of exactly 100 in eight bits sits between the two cases: 100 > 99 passes and 100 >
    // 100 does not, so the boundary itself is tested.
    SetColour(1, 1, 1, 100.0f / 255.0f);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    for (uint32_t reference : {99u, 100u})
    {
        device->SetRenderState(D3DRS_ALPHAREF, reference);
        // Black again before each case, so a discarded quad reads 0 and not what the case before
        // left.
        device->Clear(D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        EXPECT_EQ(At(Pixels(), 3, 3)[0], reference == 99u ? 255 : 0);
    }
}

TEST_F(RenderDeviceTest, DrawsPastTheirBuffersOrWithoutAStageAreRefused)
{
    auto vertices = CentreTriangle();
    // Recording runs from the start, so the count at the end covers every draw here, accepted or
    // refused.
    device->SetRecording(true);
    // Starting at vertex 1 a triangle needs vertices 1 to 3, but the buffer holds only 0 to 2.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_TRUE(RenderLinesContain("reads past stream 0"));

    std::unique_ptr<CBuffer> indices;
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices), D3D_OK);
    void* data = nullptr;
    indices->Lock(0, 0, &data, 0);
    const uint16_t inside[3] = {0, 1, 2};
    std::memcpy(data, inside, sizeof inside);
    indices->Unlock();
    device->SetIndices(indices.get());
    // This draw has to succeed first: it gives the device an accepted range, which the rewrite
    // below makes wrong.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    // The same range rewritten to reach past the vertices is checked again.
    indices->Lock(0, 0, &data, 0);
    const uint16_t values[3] = {0, 1, 7};
    std::memcpy(data, values, sizeof values);
    indices->Unlock();
    // The call still claims three vertices. It is the index 7 in the buffer that must get it
    // refused.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // Starting at index 1 needs indices 1 to 3 of a buffer that holds three, so this fails on the
    // index buffer's length.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 1, 1), D3DERR_INVALIDCALL);
    EXPECT_TRUE(RenderLinesContain("past the index buffer"));

    // A buffer that holds a high index still draws the ranges that stay inside.
    std::unique_ptr<CBuffer> mixed;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, mixed), D3D_OK);
    mixed->Lock(0, 0, &data, 0);
    // The first three indices stay within the three vertices and the last three do not. The check
    // must therefore look at the range drawn and not at the highest index of the buffer.
    const uint16_t both[6] = {0, 1, 2, 0, 1, 7};
    std::memcpy(data, both, sizeof both);
    mixed->Unlock();
    device->SetIndices(mixed.get());
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3DERR_INVALIDCALL);
    // The stream moved on by a vertex holds one vertex fewer: the same draw is refused.
    device->SetStreamSource(0, vertices.get(), sizeof(SQuadVertex), sizeof(SQuadVertex));
    // 72 bytes less the offset of 24 leave room for two vertices, so index 2 is now one too far.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
    // Put back so that the draw below can fail only for its missing pixel shader.
    device->SetStreamSource(0, vertices.get(), 0, sizeof(SQuadVertex));

    device->SetPixelShader(nullptr);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_TRUE(RenderLinesContain("no pixel shader"));
    // Only the two draws that stayed inside their buffers were recorded.
    EXPECT_EQ(device->GetRecord().size(), 2u);
}

// The limits follow from the pairs of calls: the last vertex register is c255, the last pixel
// register c223 and the last boolean b15. Start and count are checked together, so a range that
// begins inside and ends outside is refused.
TEST_F(RenderDeviceTest, RegistersPastTheFileAreRefused)
{
    // Two registers' worth of zeros, enough for the call that asks for two.
    float values[8] = {};
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 1), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, values, 1), D3D_OK);
    EXPECT_EQ(device->SetPixelShaderConstantF(224, values, 1), D3DERR_INVALIDCALL);
    const int32_t flags[2] = {1, 1};
    EXPECT_EQ(device->SetPixelShaderConstantB(15, flags, 2), D3DERR_INVALIDCALL);
    EXPECT_TRUE(RenderLinesContain("past c223"));
}

TEST_F(RenderDeviceTest, EventVertexStatisticsAndOcclusionQueriesAreAvailableOthersAreNot)
{
    for (uint32_t type : {D3DQUERYTYPE_EVENT, D3DQUERYTYPE_VERTEXSTATS})
    {
        std::unique_ptr<CQuery> query;
        EXPECT_EQ(device->CreateQuery(type, query), D3D_OK) << type;
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    }
    std::unique_ptr<CQuery> other;
    // A type the device does not offer leaves the caller's pointer null, and the call says so by
    // its result.
    EXPECT_EQ(device->CreateQuery(4, other), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(other, nullptr);

    // Nothing drawn between begin and end: no samples, once the answer is in.
    std::unique_ptr<CQuery> occlusion;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, occlusion), D3D_OK);
    // 99 cannot be the right answer, so a zero afterwards shows that GetData wrote the value and
    // did not just return success.
    uint32_t samples = 99;
    EXPECT_EQ(occlusion->GetData(&samples, sizeof samples, 0), D3D_OK) << "never issued";
    EXPECT_EQ(samples, 0u);
    EXPECT_EQ(occlusion->Issue(D3DISSUE_BEGIN), D3D_OK);
    EXPECT_EQ(occlusion->Issue(D3DISSUE_END), D3D_OK);
    samples = 99;
    // S_FALSE is the result for an answer that is not in yet, so the loop below runs at least
    // once.
    HRESULT answer = S_FALSE;
    // The answer arrives when the GPU gets there: a bounded wait for it.
    for (int i = 0; i < 10000 && answer != D3D_OK; ++i)
    {
        // The flush flag pushes pending commands to the GPU; without it the end of the query might
        // stay queued. With a millisecond between tries the wait gives up after some ten seconds
        // instead of hanging.
        answer = occlusion->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH);
        if (answer != D3D_OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answer, D3D_OK);
    EXPECT_EQ(samples, 0u);
}

TEST_F(RenderDeviceTest, BrokenShaderGivesTheCompilerLogAndAFailingPairIsReportedOnce)
{
    const char broken[] = "void main() { gl_Position = undefinedThing; }";
    std::unique_ptr<CShader> shader;
    std::string log;
    // The length leaves out the terminating zero that sizeof counts in a char array.
    EXPECT_NE(device->CreateVertexShader(broken, sizeof broken - 1, shader, &log), D3D_OK);
    EXPECT_FALSE(shader);
    EXPECT_NE(log.find("undefinedThing"), std::string::npos) << log;

    // A pixel shader whose input disagrees with the vertex shader's output.
    const char lonely[] = "in vec4 texCoord; void main() { oC0 = texCoord; }";
    std::unique_ptr<CShader> pixel;
    ASSERT_EQ(device->CreatePixelShader(lonely, sizeof lonely - 1, pixel, &log), D3D_OK) << log;
    device->SetPixelShader(pixel.get());
    auto vertices = CentreTriangle();
    // Cleared here so that the count below takes in nothing but what the two draws log.
    g_renderLines.clear();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // Both draws are refused but only the first logs, so a bad pair drawn every frame does not
    // flood the log.
    EXPECT_EQ(g_renderLines.size(), 1u);
}

TEST_F(RenderDeviceTest, CallsFromAnotherThreadAreRefusedButCpuCopiesLock)
{
    std::unique_ptr<CBuffer> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, buffer), D3D_OK);
    // Each result starts as the opposite of what is expected, so a worker that never stored its
    // value would fail the test.
    HRESULT stateResult = D3D_OK;
    HRESULT lockResult = E_FAIL;
    std::thread worker([&] {
        stateResult = device->SetRenderState(D3DRS_ZENABLE, 1);
        void* data = nullptr;
        // Locking needs no GL context, so it works on this thread, while the state change just
        // before is refused.
        lockResult = buffer->Lock(0, 16, &data, 0);
        buffer->Unlock();
    });
    // The join must come before the results are read: it ends the worker's writes to them and to
    // the log lines.
    worker.join();
    EXPECT_EQ(stateResult, D3DERR_INVALIDCALL);
    EXPECT_EQ(lockResult, D3D_OK);
    EXPECT_TRUE(RenderLinesContain("does not own the GL context"));
}

TEST_F(RenderDeviceTest, LossSkipsDrawsAndResetWaitsForDefaultPoolObjectsAndTheScript)
{
    // A render target in the default pool. While it lives Reset must refuse, as in Direct 3D 9,
    // where the application has to release such objects first.
    std::unique_ptr<CTexture> target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target),
              D3D_OK);
    device->ScriptDeviceLost();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(), D3DERR_DEVICELOST);
    // While the device is lost Reset reports the loss itself, before the living target comes into
    // question.
    EXPECT_EQ(device->Reset(device->GetPresentParameters()), D3DERR_DEVICELOST);
    device->ScriptDeviceRestorable();
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // The device may be reset now, but the target is still alive, so the error changes from lost
    // to an invalid call.
    EXPECT_EQ(device->Reset(device->GetPresentParameters()), D3DERR_INVALIDCALL);
    target.reset();
    SPresentParameters parameters = device->GetPresentParameters();
    // Only the width changes, which shows that Reset takes the new parameters: the read back below
    // is 32 * 64 * 4 = 8192 bytes.
    parameters.backBufferWidth = 32;
    EXPECT_EQ(device->Reset(parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Read directly and checked by size alone, since At() counts rows of 64 pixels and would not
    // fit the new width.
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(device->ReadBackBuffer(rgba));
    EXPECT_EQ(rgba.size(), 32u * kSize * 4);
}

TEST_F(RenderDeviceTest, PresentKeepsTheFrameForTheCaptureFile)
{
    // The process id keeps test runs that share a temporary directory from writing to the same
    // file.
    const std::string path = ::testing::TempDir() + "render_device_capture-" + std::to_string(getpid()) + ".png";
    device->SetCaptureFile(path);
    device->Clear(D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(device->Present(), D3D_OK);
    // Painted after the present and before the save: the file must hold the frame as presented,
    // not the back buffer as it is now.
    device->Clear(D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    ASSERT_TRUE(device->SaveCapture());
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(ReadImageFile(path, rgba, width, height));
    EXPECT_EQ(width, kSize);
    EXPECT_EQ(height, kSize);
    EXPECT_EQ(rgba[1], 255); // the presented green, not the later red
    EXPECT_EQ(rgba[0], 0);
}

// Without the rasteriser everything else runs: the calls are recorded and
// counted, the targets keep what they held, and drawing resumes afterwards.
TEST_F(RenderDeviceTest, RecordingCountsTheFrameButLeavesTheTargetsAlone)
{
    auto vertices = ScreenQuad();
    SetColour(1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(device->Clear(D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Taken after the setup and the first draw, so the differences below count only the frame that
    // is recorded without rasterising.
    const SDeviceCounters before = device->GetCounters();

    device->SetRecording(true);
    device->SetRasterising(false);
    // Static, so the lambda below can use it without capturing it.
    static const char kTag[] = "quads";
    device->SetDrawTag(kTag);
    SetColour(0.0f, 1.0f, 0.0f, 1.0f);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    EXPECT_EQ(device->Clear(D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Validation still refuses what it refused.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    // The draw refused just before started at vertex 2 and needed 2 to 4 of four vertices. It must
    // not show in the counts below.
    EXPECT_EQ(device->Present(), D3D_OK);
    device->SetDrawTag(nullptr);
    device->SetRecording(false);
    device->SetRasterising(true);

    const SDeviceCounters after = device->GetCounters();
    EXPECT_EQ(after.draws - before.draws, 2u);
    // Two strips of two triangles each.
    EXPECT_EQ(after.primitives - before.primitives, 4u);
    EXPECT_EQ(after.stateChanges - before.stateChanges, 1u); // the repeat is no change
    EXPECT_EQ(after.constantCalls - before.constantCalls, 1u);
    // Uploads go on with the rasteriser off, so their cost still shows in a recorded frame.
    EXPECT_GT(after.bytesUploaded, before.bytesUploaded); // the new colour went up
    const std::vector<SDrawTagCount>& tags = device->GetDrawsByTag();
    const auto quads =
        std::find_if(tags.begin(), tags.end(), [](const SDrawTagCount& entry) { return entry.tag == kTag; });
    ASSERT_NE(quads, tags.end());
    EXPECT_EQ(quads->draws, 2u);
    EXPECT_EQ(device->GetRecord().size(), 7u);
    // The quad drawn meanwhile was green, which would have put 0 in the red channel.
    EXPECT_EQ(At(Pixels(), 3, 3)[0], 255) << "a recorded frame rasterised";

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The colour is not set again: the green given while nothing was rasterised must be the one
    // used now.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(At(Pixels(), 3, 3)[1], 255);
}

// Only what changed goes up, and what goes up is what is drawn: a register
// set again to its value sends nothing, a buffer written in part sends that
// part, a discarding lock sends the whole buffer.
TEST_F(RenderDeviceTest, OnlyChangedRegistersAndWrittenBytesAreUploaded)
{
    auto vertices = ScreenQuad();
    SetColour(1.0f, 0.0f, 0.0f, 1.0f);
    // This draw sends the vertices and registers that are still waiting. Without it they would be
    // counted in the first comparison below.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(At(Pixels(), 3, 3)[0], 255);

    SDeviceCounters before = device->GetCounters();
    SetColour(1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->GetCounters().bytesUploaded, before.bytesUploaded);

    const float registers[3][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}};
    before = device->GetCounters();
    // The call covers c7 to c9, but c7 and c9 already hold zeros, so one register of four floats,
    // 16 bytes, goes up.
    device->SetVertexShaderConstantF(7, registers[0], 3); // only c8 changes
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->GetCounters().bytesUploaded - before.bytesUploaded, 16u);
    const std::vector<uint8_t> green = Pixels();
    EXPECT_EQ(At(green, 3, 3)[0], 0);
    EXPECT_EQ(At(green, 3, 3)[1], 255);

    // The quad's last vertex moves to the middle: the lower right corner
    // goes back to the clear colour.
    ASSERT_EQ(device->Clear(D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    // Taken after the clear, so the count covers only the lock and the draw.
    before = device->GetCounters();
    void* data = nullptr;
    // Locks just the fourth vertex: 24 bytes from byte 72.
    ASSERT_EQ(vertices->Lock(3 * sizeof(SQuadVertex), sizeof(SQuadVertex), &data, 0), D3D_OK);
    // The new point lies on the line from the top right to the bottom left corner, so the second
    // triangle has no area and only the upper left half is painted.
    const SQuadVertex middle{0, 0, 0.5f, 1, 1, 1};
    std::memcpy(data, &middle, sizeof middle);
    vertices->Unlock();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->GetCounters().bytesUploaded - before.bytesUploaded, sizeof(SQuadVertex));
    const std::vector<uint8_t> moved = Pixels();
    EXPECT_EQ(At(moved, 3, 3)[1], 255);
    // (61, 61) is in the half no longer covered and shows the clear's blue, while (3, 3) above is
    // still green.
    EXPECT_EQ(At(moved, kSize - 3, kSize - 3)[2], 255);
    EXPECT_EQ(At(moved, kSize - 3, kSize - 3)[1], 0);

    before = device->GetCounters();
    // One vertex is locked, but discarding gives up the old contents of the entire buffer, so all
    // four vertices, 96 bytes, go up.
    ASSERT_EQ(vertices->Lock(0, sizeof(SQuadVertex), &data, D3DLOCK_DISCARD), D3D_OK);
    vertices->Unlock();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->GetCounters().bytesUploaded - before.bytesUploaded, 4 * sizeof(SQuadVertex));
}
