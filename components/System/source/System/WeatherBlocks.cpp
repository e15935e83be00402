/*
 * Draws the sky's translucent quads through four render block kinds built on one base type.
 * Vertices are written on the CPU, clipped to the buffer's capacity, copied into a dynamic vertex
 * buffer and drawn as indexed triangles through one helper. A type's Bind sets the state its
 * blocks share, then a block adds its textures and constants and draws. Buffers must be made by
 * Allocate, Reserve or Init before vertices are sent, and a block with no vertices or no buffer
 * draws nothing. The live types are held in file-wide pointers, and a flag shared by the cirrus
 * blocks asks for a respawn.
 */
#include "System/WeatherBlocks.h"

#include "Base/Clock.h"
#include "Base/VertexPacking.h"
#include "Graphics/Camera.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace NGraphicsEngine
{
namespace NWeatherBlocksDetail
{
// One pointer per kind, written only by the types' constructors and destructors. Blocks find their
// type through these, so GetType and the getters return null while no type of that kind is alive.
CRenderBlockClouds::CRenderBlockTypeClouds* g_cloudsType = nullptr;
CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds* g_cirrusType = nullptr;
CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds* g_softCloudsType = nullptr;
CRenderBlockWeather::CRenderBlockTypeWeather* g_weatherType = nullptr;
// Set at start, so that the first cirrus update brings every cloud out.
bool g_cirrusReset = true;

// The first type built keeps the slot. A second one of the same kind built while it is held leaves
// it alone, so existing blocks keep drawing with the first type's declaration and stride.
template <class T> void Claim(T*& slot, T* type)
{
    if (!slot)
        slot = type;
}

// Clears the slot only for the type that holds it. Destroying a duplicate that never got the slot
// must not cut the blocks off from the registered type.
template <class T> void Unclaim(T*& slot, const T* type)
{
    if (slot == type)
        slot = nullptr;
}

// 1 when the texture exists and is gamma corrected, otherwise 0. The Setup methods hand it on with
// the sampler's address modes, and a missing texture reads as not corrected.
uint32_t GammaOf(const std::shared_ptr<ITextureBase>& texture)
{
    return texture && texture->IsGammaCorrected() ? 1u : 0u;
}

// The dynamic buffer of a kind: replaced when it is too small.
void MakeDynamicBuffer(SVertexBufferResource*& slot, uint32_t pool, uint32_t stride, int32_t count)
{
    // Nothing is carried over from the old buffer, so vertices have to be written again before the
    // next draw.
    ReleaseGpuResource(slot);
    slot = CreateVertexBuffer(pool, int32_t(stride), count,
                              NPlatform::D3DUSAGE_DYNAMIC | NPlatform::D3DUSAGE_WRITEONLY, nullptr);
}

// Copies staged vertices into the block's own locked buffer. The `buffer` argument serves for the
// null test and the size limit only, so it must be the buffer that LockVertexBuffer locks. A
// failed lock skips the copy and leaves the old contents.
void WriteVertices(CRenderBlock& block, SVertexBufferResource* buffer, const void* staged, uint32_t count,
                   uint32_t stride)
{
    if (!buffer || !count)
        return;
    // Limits the copy to what the buffer holds, with a negative vertexCount taken as 0: 400
    // vertices sent to a buffer of 256 write 256.
    const uint32_t fit = std::min<uint32_t>(count, uint32_t(std::max(buffer->vertexCount, 0)));
    if (void* data = block.LockVertexBuffer())
    {
        std::memcpy(data, staged, size_t(fit) * stride);
        block.UnlockVertexBuffer();
    }
}

// The last step of each block's Draw. A missing device, buffer, index list or type means no draw
// rather than an error, which covers blocks whose buffers were not made yet.
void DrawCloudList(SPassContext& context, SVertexBufferResource* vertices, SIndexBufferResource* indices,
                   const CCloudBlockType* type, int32_t primitives)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device || !vertices || !indices || !type || primitives <= 0 || !vertices->Buffer())
        return;
    // Three indices make a triangle, so the index buffer sets the upper limit: with 600 indices, a
    // request for 250 triangles draws 200.
    const int32_t fit = std::min(primitives, indices->indexCount / 3);
    BindCloudStream(context, vertices, type);
    DrawIndexed(dc, indices, NPlatform::D3DPT_TRIANGLELIST, 0, fit, vertices);
}
} // namespace NWeatherBlocksDetail

using namespace NWeatherBlocksDetail;

// Two triangles over four corners per quad, the corners given in order around its edge. Quad 1
// gives 4, 5, 6, 4, 6, 7. The indices are 16 bits wide, so up to 16384 quads can be addressed
// before they wrap.
std::vector<uint16_t> MakeQuadIndices(uint32_t quads)
{
    static constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    std::vector<uint16_t> out(size_t(quads) * 6);
    for (uint32_t q = 0; q < quads; ++q)
        for (int k = 0; k < 6; ++k)
            out[size_t(q) * 6 + k] = uint16_t(4 * q + kQuad[k]);
    return out;
}

// Hands a type to the engine when both the engine and the block factory exist, otherwise parks it
// in `own`. The result is null when the engine refuses the type, and callers must then not use it.
// `own` is left untouched on the engine's path, which is how ReleaseWeatherKind tells the two
// cases apart.
IRenderBlockType* AdoptWeatherKind(std::unique_ptr<IRenderBlockType> type, std::unique_ptr<IRenderBlockType>& own)
{
    // Read before the move, since `type` is empty afterwards.
    IRenderBlockType* raw = type.get();
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (engine && CRenderBlockFactory::GetInstance())
        return engine->RegisterRenderBlockType(std::move(type)) ? raw : nullptr;
    own = std::move(type);
    return raw;
}

void ReleaseWeatherKind(IRenderBlockType* type, const std::unique_ptr<IRenderBlockType>& own)
{
    // A type still held by `own` is destroyed with that pointer, so only types handed to the
    // engine are unregistered here.
    if (!type || type == own.get())
        return;
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->UnregisterRenderBlockType(type);
}

CRenderBlockClouds::CRenderBlockTypeClouds* GetCloudsRenderBlockType() { return g_cloudsType; }
CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds* GetCirrusCloudsRenderBlockType() { return g_cirrusType; }
CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds* GetSoftCloudsRenderBlockType() { return g_softCloudsType; }
CRenderBlockWeather::CRenderBlockTypeWeather* GetWeatherRenderBlockType() { return g_weatherType; }

// ---------------------------------------------------------------- shared type

CCloudBlockType::CCloudBlockType(const char* name, int layout) : CRenderBlockType(name)
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader(name);
        pixelShader = shaders->GetFragmentShader(name);
    }
    using namespace NPlatform;
    if (layout == 0)
    {
        const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                                  {0, 2, 1, D3DDECLUSAGE_TEXCOORD, 0}};
        declaration = CreateVertexDeclaration(elements, 2);
        stride = sizeof(SCloudVertex);
    }
    else
    {
        const SVertexElementCompact elements[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                                  {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                                  {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
        declaration = CreateVertexDeclaration(elements, 3);
        stride = CRenderBlockWeather::kStride;
    }
}

// Only the declaration was created by this type; the shaders were looked up in the factory and are
// not released here.
CCloudBlockType::~CCloudBlockType() { FreeGpuResource(declaration); }

// State common to the four kinds. False means there is no device, and a Bind must then stop, since
// what follows uses the device without testing it again.
bool CCloudBlockType::BindCommon(SPassContext& context) const
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return false;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Blended quads test depth but do not write it; otherwise a nearly transparent quad would hide
    // what is drawn behind it later. Culling is off because the quads can be seen from either
    // side.
    dc->device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    return true;
}

// Tests nothing itself: the context, the device, the buffer and the type must be valid, as
// DrawCloudList makes sure before calling.
void BindCloudStream(SPassContext& context, SVertexBufferResource* buffer, const CCloudBlockType* type)
{
    SDeviceContext* dc = context.deviceContext;
    SetVertexDeclaration(dc, type->declaration);
    dc->device->SetStreamSource(0, buffer->Buffer(), 0, type->stride);
    // The stream was set on the device directly, so the context's record of the base vertex is
    // brought in line with the offset of 0.
    dc->stream0BaseVertex = 0;
}

// ---------------------------------------------------------------- clouds

CRenderBlockClouds::CRenderBlockTypeClouds::CRenderBlockTypeClouds() : CCloudBlockType("Clouds", 0)
{
    Claim(g_cloudsType, this);
}

CRenderBlockClouds::CRenderBlockTypeClouds::~CRenderBlockTypeClouds() { Unclaim(g_cloudsType, this); }

IRenderBlock* CRenderBlockClouds::CRenderBlockTypeClouds::CreateRenderBlock() { return new CRenderBlockClouds(); }

void CRenderBlockClouds::CRenderBlockTypeClouds::Bind(SPassContext& context)
{
    if (!BindCommon(context))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    SetSamplerFilter(dc, 0, 0.0f, 4, 2);
    // c0 to c3 hold the transform. The block's Draw fills c4 to c12 and relies on these staying in
    // place between Bind and Draw.
    dc->device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
}

CRenderBlockClouds::CRenderBlockClouds()
{
    const float zero[4] = {};
    for (int i = 0; i < 3; ++i)
        SetColourSlot(i, zero, zero);
}

IRenderBlockType* CRenderBlockClouds::GetType() const { return g_cloudsType; }

// Sizes the block for `quads` billboards of 8 vertices and 12 indices each. The 16-bit indices
// reach 8192 billboards, the last vertex being 65535. Returns false when memory runs out, before
// the capacity and the vertex buffer are changed.
bool CRenderBlockClouds::Allocate(uint32_t quads)
{
    try
    {
        vertices.assign(size_t(quads) * 8, SCloudVertex{});
        std::vector<uint16_t> list(size_t(quads) * 12);
        // Two quads per billboard: the upright one and the flat one.
        static constexpr uint16_t kPattern[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        // Billboard 1 starts at vertex 8: its upright quad uses 8, 9, 10, 8, 10, 11 and its flat
        // one 12, 13, 14, 12, 14, 15.
        for (uint32_t i = 0; i < quads; ++i)
            for (int k = 0; k < 12; ++k)
                list[size_t(i) * 12 + k] = uint16_t(8 * i + kPattern[k]);
        ReleaseGpuResource(m_indexBuffer);
        m_indexBuffer = list.empty() ? nullptr : NGraphicsEngine::CreateIndexBuffer(int32_t(list.size()), list.data());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Counted in vertices, not billboards, as Upload compares it with a vertex count.
    capacity = quads * 8;
    MakeDynamicBuffer(m_vertexBuffer, NPlatform::D3DPOOL_DEFAULT, sizeof(SCloudVertex), int32_t(capacity));
    return true;
}

// Keeps a CPU copy beside the one in the vertex buffer. `staged` must hold `count` vertices laid
// out as SCloudVertex; those beyond the capacity are dropped. With a count of 0 the buffer and
// vertexCount stay as they were, and only primitiveCount goes to 0, which is enough to stop Draw.
void CRenderBlockClouds::Upload(const void* staged, uint32_t count)
{
    const uint32_t fit = std::min(count, capacity);
    if (fit)
    {
        std::memcpy(vertices.data(), staged, size_t(fit) * sizeof(SCloudVertex));
        WriteVertices(*this, m_vertexBuffer, staged, fit, sizeof(SCloudVertex));
        vertexCount = int32_t(fit);
    }
    // Four vertices make two triangles, so triangles are half the vertices: 3 billboards are 24
    // vertices and 12 triangles.
    primitiveCount = int32_t(fit / 2);
}

// Slots outside 0 to 2 are ignored. The fourth component of `a` is dropped and stored as 0, while
// all four of `b` are kept.
void CRenderBlockClouds::SetColourSlot(int slot, const float a[4], const float b[4])
{
    if (slot < 0 || slot > 2)
        return;
    cloudColourA[slot][0] = a[0];
    cloudColourA[slot][1] = a[1];
    cloudColourA[slot][2] = a[2];
    cloudColourA[slot][3] = 0.0f;
    std::copy(b, b + 4, cloudColourB[slot]);
}

void CRenderBlockClouds::Setup(SPassContext& context)
{
    using namespace NPlatform;
    SetSamplerAddress(context.deviceContext, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                      int32_t(GammaOf(m_material.GetTexture(0))));
    m_material.BindTexture(context.deviceContext, 0, 0);
}

void CRenderBlockClouds::Draw(SPassContext& context, CRenderBlockInstance&)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || primitiveCount <= 0)
        return;
    // The registers follow on from the transform in c0 to c3: three A colours in c4 to c6, three B
    // colours in c7 to c9, the scalar in c10 and two vectors in c11 and c12. A change to one count
    // shifts the rest and has to be matched in the shader.
    device->SetVertexShaderConstantF(4, &cloudColourA[0][0], 3);
    device->SetVertexShaderConstantF(7, &cloudColourB[0][0], 3);
    const float scalar[4] = {cloudScalar, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(10, scalar, 1);
    device->SetVertexShaderConstantF(11, &cloudVectors[0][0], 2);
    DrawCloudList(context, m_vertexBuffer, m_indexBuffer, g_cloudsType, primitiveCount);
}

// ---------------------------------------------------------------- cirrus

CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds::CRenderBlockTypeCirrusClouds()
    : CCloudBlockType("CirrusClouds", 0)
{
    Claim(g_cirrusType, this);
}

CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds::~CRenderBlockTypeCirrusClouds()
{
    Unclaim(g_cirrusType, this);
}

IRenderBlock* CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds::CreateRenderBlock()
{
    return new CRenderBlockCirrusClouds();
}

void CRenderBlockCirrusClouds::CRenderBlockTypeCirrusClouds::Bind(SPassContext& context)
{
    if (!BindCommon(context))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    SetSamplerFilter(dc, 0, 0.0f, 4, 2);
    // The colours go to c0..c1 at the draw, so the transform sits above them.
    dc->device->SetVertexShaderConstantF(4, &context.viewProjection.m[0][0], 4);
}

IRenderBlockType* CRenderBlockCirrusClouds::GetType() const { return g_cirrusType; }

// The request is one flag for all cirrus blocks: the next Update of a block that has its clouds
// takes it and clears it.
void CRenderBlockCirrusClouds::RequestReset() { g_cirrusReset = true; }

bool CRenderBlockCirrusClouds::IsResetRequested() { return g_cirrusReset; }

// Allocates first, so that running out of memory leaves a block without clouds, which Update and
// Draw pass over. `seed` is the caller's random state and moves on with each draw made here. The
// clouds get positions only; size, opacity and speed come from Respawn in the first updates.
bool CRenderBlockCirrusClouds::Init(float extent, float lowest, float highest, uint32_t& seed)
{
    halfExtent = extent * 0.5f;
    cloudCount = kCloudCount;
    lowestHeight = lowest;
    highestHeight = highest;
    visibleCount = 0;
    refreshIndex = 0;
    try
    {
        clouds = std::make_unique<CCirrusCloud[]>(kCloudCount);
        drawList = std::make_unique<CCirrusCloud*[]>(kCloudCount);
        vertices.assign(size_t(kCloudCount) * 4, SCloudVertex{});
    }
    catch (const std::bad_alloc&)
    {
        clouds.reset();
        drawList.reset();
        cloudCount = 0;
        return false;
    }
    if (CTextureManager* textures = CTextureManager::GetInstance())
        texture = textures->GetTexture(kTextureName);
    m_material.SetTexture(0, texture);
    MakeDynamicBuffer(m_vertexBuffer, NPlatform::D3DPOOL_DEFAULT, sizeof(SCloudVertex), kCloudCount * 4);
    const std::vector<uint16_t> indices = MakeQuadIndices(kCloudCount);
    ReleaseGpuResource(m_indexBuffer);
    m_indexBuffer = NGraphicsEngine::CreateIndexBuffer(int32_t(indices.size()), indices.data());
    for (uint16_t i = 0; i < kCloudCount; ++i)
        clouds[i].id = i;
    PlaceOnGrid(seed, 8, extent, lowest, highest);
    return true;
}

// Scatters clouds over an n by n grid, one per cell, each moved from its grid point by up to half
// a cell. With an extent of 8000 and n = 8 a cell is 1000; row 2 with u1 = 0.5 and u2 = 0.25 gives
// z = 250 + 2000 - 125 = 2125. The grid starts at the origin, and the wrapping in Update later
// brings the clouds around the camera.
void CRenderBlockCirrusClouds::PlaceOnGrid(uint32_t& seed, int n, float extent, float lowest, float highest)
{
    if (!clouds || n <= 0)
        return;
    const float cell = extent / float(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            const int id = n * r + c;
            // Drawn before the test on `id`, so a cell without a cloud uses up its five numbers
            // too and the seed ends the same whatever the cloud count.
            const float u1 = NextSkyFraction(seed), u2 = NextSkyFraction(seed), u3 = NextSkyFraction(seed);
            const float u4 = NextSkyFraction(seed), u5 = NextSkyFraction(seed);
            if (id >= cloudCount)
                continue;
            CCirrusCloud& cloud = clouds[id];
            cloud.id = id;
            cloud.z = u1 * cell * 0.5f + float(r) * cell - u2 * cell * 0.5f;
            cloud.y = u3 * (highest - lowest) + lowest;
            cloud.x = u4 * cell * 0.5f + float(c) * cell - u5 * cell * 0.5f;
        }
}

// Starts a new fade towards the targets. A forced respawn, or one of an inactive cloud, also picks
// a new height, speed and picture and starts from opacity 0. An active cloud that is merely
// refreshed goes on from its present opacity and size, so nothing jumps.
void CRenderBlockCirrusClouds::Respawn(CCirrusCloud& cloud, uint32_t& seed, bool respawn)
{
    // The density sampled 3000 m lower can never pull the target under 1.
    cloud.alphaTarget = 1.0f;
    // The size depends on the id alone, so a cloud keeps it through each respawn: id 0 gives 5000,
    // id 1 gives 67 / 255 * 8000 + 5000, about 7102, and the largest possible is 13000. It is half
    // the quad's width.
    cloud.sizeTarget = float((cloud.id * 0x59243) % 256) / 255.0f * 8000.0f + 5000.0f;
    cloud.progress = 0.0f;
    if (respawn || !cloud.active)
    {
        cloud.active = true;
        cloud.alpha = 0.0f;
        cloud.size = cloud.sizeTarget;
        cloud.speed = 20.0f + 10.0f * NextSkyFraction(seed);
        cloud.y = lowestHeight + (highestHeight - lowestHeight) * NextSkyFraction(seed);
        cloud.quadrant = uint8_t(LcgDraw(seed) & 3);
        // Picture 2 is drawn again once, which makes it rarer than the others; a second 2 stands.
        if (cloud.quadrant == 2)
            cloud.quadrant = uint8_t(LcgDraw(seed) & 3);
    }
    // Taken last, so that a new cloud starts its fade from the values just set above.
    cloud.alphaStart = cloud.alpha;
    cloud.sizeStart = cloud.size;
}

// Moves, fades, culls and sorts the clouds, then writes a quad for each visible one. `wind` holds
// the x and z parts, so wind.y moves along z. Without `view` every active cloud counts as visible;
// `secondView` is asked only about clouds the first view misses.
void CRenderBlockCirrusClouds::Update(const CVector2f& wind, uint32_t& seed, const CVector3f& camera,
                                      const CCamera* view, const CCamera* secondView, float step,
                                      float acceleration)
{
    // Cleared ahead of the early returns, so that Draw does not repeat the previous frame's
    // clouds.
    visibleCount = 0;
    lastRefreshes = 0;
    if (!clouds)
        return;
    if (g_cirrusReset)
    {
        g_cirrusReset = false;
        for (uint16_t i = 0; i < cloudCount; ++i)
            Respawn(clouds[i], seed, true);
    }
    // Faster weather refreshes more clouds per call: 0.5 still gives 1, 3.7 gives 3 and 100 gives
    // 20. The clouds take turns, and the index carries over between calls.
    const int refreshes = int(std::clamp(acceleration, 1.0f, 20.0f));
    for (int k = 0; k < refreshes; ++k)
    {
        refreshIndex = uint16_t((refreshIndex + 1) % cloudCount);
        Respawn(clouds[refreshIndex], seed, false);
        ++lastRefreshes;
    }
    const float s = step * acceleration;
    const float h = halfExtent;
    for (uint16_t i = 0; i < cloudCount; ++i)
    {
        CCirrusCloud& cloud = clouds[i];
        cloud.x += s * cloud.speed * wind.x;
        cloud.z += s * cloud.speed * wind.y;
        // Keeps a cloud within the square around the camera by moving it one full extent: with h =
        // 20000 and the camera at 0, -20100 becomes 19900. The respawn sets its opacity to 0, so
        // it does not pop up on the far side but fades in there.
        auto wrap = [&](float& v, float centre) {
            if (v < centre - h)
            {
                v += 2.0f * h;
                Respawn(cloud, seed, true);
            }
            else if (v > centre + h)
            {
                v -= 2.0f * h;
                Respawn(cloud, seed, true);
            }
        };
        wrap(cloud.x, camera.x);
        wrap(cloud.z, camera.z);
    }
    for (uint16_t i = 0; i < cloudCount; ++i)
    {
        CCirrusCloud& cloud = clouds[i];
        if (!cloud.active)
            continue;
        // A fade is complete after `s` adds up to 10, if no refresh restarts it first.
        cloud.progress = std::min(cloud.progress + s * 0.1f, 1.0f);
        cloud.size = cloud.sizeStart + (cloud.sizeTarget - cloud.sizeStart) * cloud.progress;
        cloud.alpha = cloud.alphaStart + (cloud.alphaTarget - cloud.alphaStart) * cloud.progress;
        // Kept for a target that can reach 0; with the target at 1 it never does.
        if (cloud.alpha <= 0.05f && cloud.alphaTarget <= 0.0f)
        {
            cloud.active = false;
            continue;
        }
        // The quads lie flat, so the box has no height and reaches `size` to each side.
        const CVector3f lo(cloud.x - cloud.size, cloud.y, cloud.z - cloud.size);
        const CVector3f hi(cloud.x + cloud.size, cloud.y, cloud.z + cloud.size);
        const bool seen = !view || view->IsAABBVisible(lo, hi) || (secondView && secondView->IsAABBVisible(lo, hi));
        if (!seen)
            continue;
        // The vertical distance to the camera, used twice below: as the sort key and to fade
        // clouds the camera is passing through.
        cloud.heightGap = std::fabs(camera.y - cloud.y);
        drawList[visibleCount++] = &cloud;
    }
    if (!visibleCount)
        return;
    std::sort(drawList.get(), drawList.get() + visibleCount,
              [](const CCirrusCloud* a, const CCirrusCloud* b) { return a->heightGap < b->heightGap; });
    static constexpr int16_t kCorner[4][2] = {{0, 0}, {0x3FFF, 0}, {0, 0x3FFF}, {0x3FFF, 0x3FFF}};
    for (uint16_t k = 0; k < visibleCount; ++k)
    {
        const CCirrusCloud& cloud = *drawList[k];
        float a = cloud.alpha;
        const float near = cloud.size * 0.1f;
        // Fades a flat cloud out as the camera nears its height, where it would show as a thin
        // line. For a size of 8000 the band is 800, and a gap of 200 leaves a quarter of the
        // opacity. Respawn gives at least 5000 as the size, so the division is by no less than
        // 500.
        if (cloud.heightGap < near)
            a *= 1.0f - (near - cloud.heightGap) / near;
        const float packed = PackUnitFloatsTo6Bit(0.5f, 0.5f, 0.5f, std::clamp(a, 0.0f, 1.0f));
        const int16_t cu = kCorner[cloud.quadrant & 3][0];
        const int16_t cv = kCorner[cloud.quadrant & 3][1];
        const float x[4] = {cloud.x - cloud.size, cloud.x + cloud.size, cloud.x + cloud.size, cloud.x - cloud.size};
        const float z[4] = {cloud.z - cloud.size, cloud.z - cloud.size, cloud.z + cloud.size, cloud.z + cloud.size};
        // Each picture covers a quarter of the texture. Picture 3 runs from 0x3FFF to 0x7FFE on
        // both axes, which still fits a signed 16-bit value.
        const int16_t u[4] = {cu, int16_t(cu + 0x3FFF), int16_t(cu + 0x3FFF), cu};
        const int16_t v[4] = {cv, cv, int16_t(cv + 0x3FFF), int16_t(cv + 0x3FFF)};
        for (int c = 0; c < 4; ++c)
            vertices[size_t(k) * 4 + c] = SCloudVertex{{x[c], cloud.y, z[c], packed}, {u[c], v[c]}};
    }
    WriteVertices(*this, m_vertexBuffer, vertices.data(), uint32_t(visibleCount) * 4, sizeof(SCloudVertex));
}

void CRenderBlockCirrusClouds::Setup(SPassContext& context)
{
    using namespace NPlatform;
    SetSamplerAddress(context.deviceContext, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP,
                      int32_t(GammaOf(texture)));
    m_material.BindTexture(context.deviceContext, 0, 0);
}

void CRenderBlockCirrusClouds::Draw(SPassContext& context, CRenderBlockInstance&)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !visibleCount)
        return;
    // The colours take c0 and c1, below the transform that Bind put in c4 to c7.
    device->SetVertexShaderConstantF(0, &cirrusColours[0][0], 2);
    DrawCloudList(context, m_vertexBuffer, m_indexBuffer, g_cirrusType, 2 * int32_t(visibleCount));
}

// ---------------------------------------------------------------- soft clouds

CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds::CRenderBlockTypeSoftClouds() : CCloudBlockType("SoftClouds", 0)
{
    Claim(g_softCloudsType, this);
}

CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds::~CRenderBlockTypeSoftClouds()
{
    Unclaim(g_softCloudsType, this);
}

IRenderBlock* CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds::CreateRenderBlock()
{
    return new CRenderBlockSoftClouds();
}

void CRenderBlockSoftClouds::CRenderBlockTypeSoftClouds::Bind(SPassContext& context)
{
    if (!BindCommon(context))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    // The pass chose the colour blend; the sprites only need blending on.
    SetAlphaTestEnable(dc, true);
    // Drops pixels with an alpha of 0, which would add nothing to the picture.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    SetSamplerFilter(dc, 0, 0.5f, 2, 2);
    SetSamplerAddress(dc, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    SetSamplerFilter(dc, 1, 0.0f, 1, 1);
    SetSamplerMaxAnisotropy(dc, 1, 1);
    // The sprites' light comes from the sun's side: c0 = -L. c1..c4 the transform.
    const float light[4] = {-context.sunVector[0], -context.sunVector[1], -context.sunVector[2], 0.0f};
    dc->device->SetVertexShaderConstantF(0, light, 1);
    dc->device->SetVertexShaderConstantF(1, &context.viewProjection.m[0][0], 4);
}

IRenderBlockType* CRenderBlockSoftClouds::GetType() const { return g_softCloudsType; }

// Only grows. True tells the caller that the buffer was replaced and holds no vertices yet.
bool CRenderBlockSoftClouds::Reserve(int32_t n)
{
    if (n <= capacity)
        return false;
    MakeDynamicBuffer(m_vertexBuffer, NPlatform::D3DPOOL_DEFAULT, sizeof(SCloudVertex), n);
    capacity = n;
    return true;
}

void CRenderBlockSoftClouds::Upload(const SCloudVertex* staged, uint32_t count)
{
    const uint32_t fit = std::min<uint32_t>(count, uint32_t(std::max(capacity, 0)));
    WriteVertices(*this, m_vertexBuffer, staged, fit, sizeof(SCloudVertex));
    verticesWritten = int32_t(fit);
    primitiveCount = int32_t(fit / 2);
}

CRenderBlockSoftClouds::~CRenderBlockSoftClouds() { ReleaseGpuResourceAlt(m_sceneDepth); }

// Copies the bound depth target into a texture the sprites can read while depth testing goes on.
// The texture is kept between calls and made anew only when the target's size or format changes.
// False means there is no copy to use, and Setup falls back.
bool CRenderBlockSoftClouds::CopySceneDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const NPlatform::CSurface* depth = device ? device->GetDepthStencilSurface() : nullptr;
    if (!depth)
        return false;
    const NPlatform::SSurfaceDesc& desc = depth->GetDesc();
    NPlatform::SSurfaceDesc held;
    if (m_sceneDepth && m_sceneDepth->Texture() && m_sceneDepth->Texture()->GetLevelDesc(0, held) == NPlatform::D3D_OK)
    {
        if (held.width != desc.width || held.height != desc.height || held.format != desc.format)
        {
            ReleaseGpuResourceAlt(m_sceneDepth);
            m_sceneDepth = nullptr;
        }
    }
    if (!m_sceneDepth)
        m_sceneDepth = CreateTexture(int32_t(desc.width), int32_t(desc.height), desc.format,
                                     NPlatform::D3DUSAGE_DEPTHSTENCIL, NPlatform::D3DPOOL_DEFAULT, 1, nullptr);
    return m_sceneDepth && CopyDepthTarget(context.deviceContext, m_sceneDepth);
}

void CRenderBlockSoftClouds::Setup(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    m_material.BindTexture(dc, 0, 0);
    const bool soft = CopySceneDepth(context);
    if (soft)
        SetTexture(dc, 1, m_sceneDepth);
    else
        m_material.BindTexture(dc, 1, 1);
    if (NPlatform::CRenderDevice* device = PassDevice(context))
    {
        // With w = m23 z the clip w, the device's depth is m22 / m23 + m32 / w.
        const CMatrix4f& p = context.projection;
        // With m22 = 1.001, m23 = 1 and m32 = -1.001, a w of 2 gives 1.001 - 0.5005 = 0.5005. A
        // projection with m23 = 0 has no such division, so m22 is used as it is.
        const float constant = p.m[2][3] != 0.0f ? p.m[2][2] / p.m[2][3] : p.m[2][2];
        const float edge[4] = {constant, p.m[3][2], kSoftEdge, soft ? 1.0f : 0.0f};
        device->SetPixelShaderConstantF(0, edge, 1);
    }
}

void CRenderBlockSoftClouds::Draw(SPassContext& context, CRenderBlockInstance&)
{
    DrawCloudList(context, m_vertexBuffer, m_indexBuffer, g_softCloudsType, primitiveCount);
}

// ---------------------------------------------------------------- weather

CRenderBlockWeather::CRenderBlockTypeWeather::CRenderBlockTypeWeather() : CCloudBlockType("Weather", 1)
{
    Claim(g_weatherType, this);
}

CRenderBlockWeather::CRenderBlockTypeWeather::~CRenderBlockTypeWeather() { Unclaim(g_weatherType, this); }

IRenderBlock* CRenderBlockWeather::CRenderBlockTypeWeather::CreateRenderBlock() { return new CRenderBlockWeather(); }

void CRenderBlockWeather::CRenderBlockTypeWeather::Bind(SPassContext& context)
{
    if (!BindCommon(context))
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    SetSamplerFilter(dc, 0, 0.5f, 3, 2);
    dc->device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    // The first Bind has no earlier camera, so it uses the current one and the shader sees no
    // movement.
    if (!m_drawn)
        std::copy(context.cameraPosition, context.cameraPosition + 3, m_previousCamera);
    const float previous[4] = {m_previousCamera[0], m_previousCamera[1], m_previousCamera[2], 1.0f};
    dc->device->SetVertexShaderConstantF(8, previous, 1);
    // Stored only after the old position went to c8. What c8 holds is the camera of the previous
    // Bind, so a second Bind in one frame would see no movement.
    std::copy(context.cameraPosition, context.cameraPosition + 3, m_previousCamera);
    m_drawn = true;
}

IRenderBlockType* CRenderBlockWeather::GetType() const { return g_weatherType; }

bool CRenderBlockWeather::Reserve(int32_t n)
{
    if (n <= capacity)
        return false;
    // This kind keeps its vertices in system memory, unlike the other three, which use the default
    // pool.
    MakeDynamicBuffer(m_vertexBuffer, NPlatform::D3DPOOL_SYSTEMMEM, kStride, n);
    capacity = n;
    return true;
}

void CRenderBlockWeather::CreateIndexBuffer(int32_t n, const uint16_t* indices)
{
    ReleaseGpuResource(m_indexBuffer);
    // Qualified because the method has the same name as the function it calls. A count of 0 or
    // less leaves no index buffer, and Draw then draws nothing.
    m_indexBuffer = n > 0 ? NGraphicsEngine::CreateIndexBuffer(n, indices) : nullptr;
}

// `staged` is read in steps of kStride bytes, not as SCloudVertex. Vertices past the reserved
// capacity are dropped, so Reserve has to come first.
void CRenderBlockWeather::Upload(const void* staged, uint32_t count)
{
    const uint32_t fit = std::min<uint32_t>(count, uint32_t(std::max(capacity, 0)));
    WriteVertices(*this, m_vertexBuffer, staged, fit, kStride);
    primitiveCount = int32_t(fit / 2);
}

void CRenderBlockWeather::Draw(SPassContext& context, CRenderBlockInstance&)
{
    if (!PassDevice(context) || primitiveCount <= 0)
        return;
    m_material.BindTexture(context.deviceContext, 0, 0);
    DrawCloudList(context, m_vertexBuffer, m_indexBuffer, g_weatherType, primitiveCount);
}
} // namespace NGraphicsEngine
