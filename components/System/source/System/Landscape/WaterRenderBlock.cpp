/*
 * Draws the sea in four parts: the mirrored image and its bump map, the surface patches, the light
 * shafts under water and the shore waves. Each block type registers itself in a global pointer,
 * which its blocks read back through GetType, and its Bind sets state that the Draw of its blocks
 * relies on. The reflection pass has to run before the surface, because the surface samples the
 * two textures it fills. The shafts are simulated inside their Draw, while the shore waves are
 * moved by Update and later drawn from one of two alternating copies. Without a device or a shader
 * factory the objects can still be made, and the draw code tests for what it lacks.
 */
#include "System/Landscape/WaterRenderBlock.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/VertexPacking.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Atmosphere.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Landscape/WaterTexture.h"
#include "System/Weather.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace NGraphicsEngine
{
// Three rows of quads over a 4 by 4 vertex grid, as one strip. The repeated indices 7, 7, 4, 4 and
// 11, 11, 8, 8 make triangles of no area that carry the strip to the start of the next row. 28
// indices give 26 triangles, 18 of them visible, hence the 26 in the draw calls.
const uint16_t kWaterStripIndices[28] = {0, 4, 1, 5, 2, 6, 3, 7, 7, 4, 4, 8, 5, 9,
                                         6, 10, 7, 11, 11, 8, 8, 12, 9, 13, 10, 14, 11, 15};

namespace NWaterDraw
{
using namespace NPlatform;
constexpr float kWaterPi = 3.14159265358979f;
constexpr float kWaterTwoPi = 6.28318530717959f;

// The first type object built of each kind sets its pointer and clears it again when destroyed.
// The pointers own nothing, and they are null before the types exist, so users test them.
CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType* g_surfaceType = nullptr;
CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType* g_godraysType = nullptr;
CWaterWavesRenderBlock::CWaterWavesRenderBlockType* g_wavesType = nullptr;

// Gives null when there is no shader factory; the callers keep the null and test it before
// drawing.
SShaderResource* WaterVertexShader(const char* name)
{
    CShaderFactory* shaders = CShaderFactory::GetInstance();
    return shaders ? shaders->GetVertexShader(name) : nullptr;
}

SShaderResource* WaterPixelShader(const char* name)
{
    CShaderFactory* shaders = CShaderFactory::GetInstance();
    return shaders ? shaders->GetFragmentShader(name) : nullptr;
}

// Gives null when there is no texture manager. mipSkip is handed on to the manager and stays 0
// unless the caller asks for a smaller texture.
std::shared_ptr<ITextureBase> WaterLoadTexture(const char* name, uint32_t mipSkip = 0)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    return textures ? textures->GetTexture(name, 0, mipSkip) : nullptr;
}

// The bias is written on every call, even when it is 0, so that a stage does not keep the -1 bias
// the shore waves set.
void WaterSampler(SDeviceContext* dc, int stage, uint32_t u, uint32_t v, uint32_t w, int srgb, int filter,
             float bias = 0.0f)
{
    SetSamplerAddress(dc, stage, u, v, w, srgb);
    SetSamplerFilter(dc, stage, bias, filter, filter);
    SetSamplerMaxAnisotropy(dc, stage, 1);
}

// Besides switching the test off, this puts the three operations back to KEEP, so no values set
// earlier for them linger in the device.
void WaterStencilOff(SDeviceContext* dc)
{
    CRenderDevice* device = dc->device;
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    SetStencilFunc(dc, D3DCMP_GREATER, 2, 255);
    SetStencilOps(dc, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
}

float WaterLength(const CVector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

CVector3f WaterCross(const CVector3f& a, const CVector3f& b)
{
    return CVector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The texture bias of the projective reflection lookup: x' = 0.5x + 0.5w,
// y' = 0.5y + 0.5w.
CMatrix4f WaterTextureBias()
{
    // Vectors are rows here, so the offsets sit in row 3 and are multiplied by w. After the
    // division by w, a clip coordinate of -w becomes 0, 0 becomes 0.5 and w becomes 1.
    CMatrix4f bias;
    bias.SetIdentity();
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = 0.5f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    return bias;
}

// A linear congruential step modulo 2^32. The low eight bits are dropped because in such a
// generator they repeat after very short cycles. The caller owns the seed, so the same seed gives
// the same sequence.
uint32_t WaterNextRandom(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}
} // namespace NWaterDraw

using namespace NWaterDraw;

// ---------------------------------------------------------------- reflection pass

CReflectionPass::CReflectionPass() : CRenderPass(kPassId)
{
    m_blurVertexShader = WaterVertexShader("Blur");
    m_blurPixelShader = WaterPixelShader("Blur");
    m_compositeVertexShader = WaterVertexShader("WaterBumpComposite");
    m_compositePixelShader = WaterPixelShader("WaterBumpComposite");
    // Four elements of four floats make the 64-byte vertex of BuildBlurQuad. The position element
    // holds the corner in its first two floats and the first lookup in the other two; the three
    // texture coordinates hold two lookups each.
    const SVertexElementCompact blur[] = {{0, 4, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 2}};
    const SVertexElementCompact composite[] = {{0, 2, 2, D3DDECLUSAGE_POSITION, 0},
                                               {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                               {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    // Without a device the declarations stay null, and Blur and Composite return early on that.
    if (!GetDeviceContext())
        return;
    m_blurDeclaration = CreateVertexDeclaration(blur, 4);
    m_compositeDeclaration = CreateVertexDeclaration(composite, 3);
    // One quad for each blur step: the first spreads its lookups by 1.3125 texels, the second by
    // 0.875.
    const float scales[2] = {1.3125f, 0.875f};
    for (int q = 0; q < 2; ++q)
    {
        float quad[4][16];
        BuildBlurQuad(scales[q], quad);
        m_blurQuads[q] = CreateVertexBuffer(D3DPOOL_MANAGED, 64, 4, 0, quad);
    }
    static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    float quad[4][10];
    for (int c = 0; c < 4; ++c)
    {
        const float x = kCorners[c][0], y = kCorners[c][1];
        // Ten floats: the corner, then four lookups, of which the second is mirrored in x and the
        // third in y. Corner (1, 0) gives 1, 0 | 1, 0 | 0, 0 | 1, 1 | 1, 0.
        const float v[10] = {x, y, x, y, 1.0f - x, y, x, 1.0f - y, x, y};
        std::copy(v, v + 10, quad[c]);
    }
    m_compositeQuad = CreateVertexBuffer(D3DPOOL_MANAGED, 40, 4, 0, quad);
}

CReflectionPass::~CReflectionPass()
{
    // The target sets go first, then the surfaces they were built from, then the scratch texture.
    // The reflection and bump textures are only borrowed, so just the surfaces taken from them are
    // released here.
    for (SRenderTargetSet*& set : m_blurSets)
        if (set)
            FreeRenderTargetSet(std::exchange(set, nullptr));
    for (SRenderTargetSet*& set : m_levelSets)
        if (set)
            FreeRenderTargetSet(std::exchange(set, nullptr));
    for (SSurfaceResource*& surface : m_blurSurfaces)
        ReleaseSurface(std::exchange(surface, nullptr));
    for (SSurfaceResource*& surface : m_levelSurfaces)
        ReleaseSurface(std::exchange(surface, nullptr));
    ReleaseGpuResourceAlt(std::exchange(m_scratch, nullptr));
    for (SGpuResource* resource :
         {static_cast<SGpuResource*>(m_blurQuads[0]), static_cast<SGpuResource*>(m_blurQuads[1]),
          static_cast<SGpuResource*>(m_compositeQuad), static_cast<SGpuResource*>(m_blurDeclaration),
          static_cast<SGpuResource*>(m_compositeDeclaration)})
        ReleaseGpuResource(resource);
}

// Fills one vertex per corner with its position and seven lookups: the centre, three at distance 1
// and three at distance 1.732, arranged as two opposed triangles. The offsets are the same at all
// four corners, so interpolation keeps the pattern constant over the whole target.
void CReflectionPass::BuildBlurQuad(float scale, float out[4][16])
{
    static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    static constexpr float kOffsets[7][2] = {{0.0f, 0.0f},   {1.0f, 0.0f},   {-0.5f, 0.866f}, {-0.5f, -0.866f},
                                             {1.5f, 0.866f}, {-1.5f, 0.866f}, {0.0f, -1.732f}};
    // Half a texel of a 256-wide texture, which Direct3D 9 needs to line texels up with pixels. At
    // corner (0, 0) with scale 1.3125, the second lookup has u = (0.5 + 1.3125) / 256, about
    // 0.00708.
    const float h = 0.001953125f;
    const float p = scale / 256.0f;
    for (int c = 0; c < 4; ++c)
    {
        out[c][0] = kCorners[c][0];
        out[c][1] = kCorners[c][1];
        for (int k = 0; k < 7; ++k)
        {
            out[c][2 + 2 * k] = kCorners[c][0] + h + kOffsets[k][0] * p;
            out[c][3 + 2 * k] = kCorners[c][1] + h + kOffsets[k][1] * p;
        }
    }
}

// Runs at 0.45 per unit of frame time and returns to 0 once it passes 10000, which keeps the float
// fine enough for small steps. The excess is dropped, not carried over.
float CReflectionPass::AdvanceCompositeTime(float time, float frameTime)
{
    time += 0.45f * frameTime;
    return time > 10000.0f ? 0.0f : time;
}

void CReflectionPass::AddListedPass(IRenderPass* pass)
{
    if (!pass)
        return;
    std::vector<IRenderPass*>& list = ChildPasses();
    // The binary search needs the list sorted by id, and inserting at this point keeps it so.
    // Equal ids stay in the order they were added: with 5, 7, 9 listed, another 7 goes just before
    // the 9.
    auto at = std::upper_bound(list.begin(), list.end(), pass,
                               [](const IRenderPass* a, const IRenderPass* b) { return a->GetId() < b->GetId(); });
    list.insert(at, pass);
}

void CReflectionPass::RemoveListedPass(IRenderPass* pass) { RemoveChildPass(pass); }

void CReflectionPass::Draw()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    // Reads the water pass's draw list, so the water blocks must have been submitted before this
    // pass draws. No instances means no mirror image, no blur and no composite this frame.
    const bool water = m_waterPass && m_waterPass->GetDrawList().CountInstances(GetRenderBlockTypeCount()) > 0;
    m_drewLastFrame = false;
    if (!water || !engine)
    {
        // The bump animation starts again from 0 when water next comes into view.
        m_compositeTime = 0.0f;
        return;
    }
    if (!m_reported)
    {
        // What the sea mirrors, said once.
        std::string names;
        for (const IRenderPass* listed : GetListedPasses())
            names += (names.empty() ? "" : ", ") + std::to_string(listed->GetId()) + " " +
                     GetRenderPassName(listed->GetId());
        DebugPrintf("CReflectionPass: the water mirrors %zu listed passes: %s\n", GetListedPasses().size(),
                    names.c_str());
        m_reported = true;
    }
    // Remembered before anything is drawn, because the blur and the composite below both switch
    // render targets.
    SRenderTargetSet* previous = GetRenderDevice() ? GetRenderDevice()->currentSet : nullptr;
    engine->SetReflectionFlag(true);
    // The listed passes are children: they draw with this pass's camera
    // and into its target.
    CRenderPass::Draw();
    // Lowered before AfterDraw, so the flag covers the listed passes alone and not the full-target
    // quads that follow.
    engine->SetReflectionFlag(false);
    m_drewLastFrame = true;
    AfterDraw();
    // The passes after this one draw into the frame again.
    if (SDeviceContext* dc = GetDeviceContext(); dc && previous)
        SetRenderTargets(dc, previous);
}

void CReflectionPass::AfterDraw()
{
    SDeviceContext* dc = GetDeviceContext();
    if (!dc || !dc->device)
        return;
    CRenderDevice* device = dc->device;
    // The blur and the composite overwrite whole targets with one quad, so blending, depth,
    // culling and alpha test all have to be off. Both rely on this state and do not set it
    // themselves.
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetAlphaTestEnable(dc, false);
    Blur(dc);
    Composite(dc);
    // Stage 0 still holds a texture from the last step. If the composite returned early that is
    // the scratch texture, which the next blur renders into.
    SetTexture(dc, 0, nullptr);
}

// Blurs the mirrored image in two steps: from the reflection target into the scratch texture, then
// back. The result therefore ends up in the texture the surface already samples.
void CReflectionPass::Blur(SDeviceContext* dc)
{
    if (!m_reflectionTarget || !m_blurVertexShader || !m_blurPixelShader || !m_blurDeclaration)
        return;
    // Made on first use and kept until the pass is destroyed. If creation fails, the image stays
    // unblurred and the next frame tries again.
    if (!m_scratch)
        m_scratch = CreateTexture(256, 256, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    if (!m_scratch)
        return;
    STextureResource* targets[2] = {m_scratch, m_reflectionTarget};
    // The sets are built once and then reused, so m_reflectionTarget must remain the same texture
    // after the first blur. If a surface can't be had, the whole blur is left out for this frame.
    for (int k = 0; k < 2; ++k)
        if (!m_blurSets[k])
        {
            m_blurSurfaces[k] = GetTextureSurface(targets[k], 0);
            if (!m_blurSurfaces[k])
                return;
            m_blurSets[k] = CreateRenderTargetSet(nullptr, m_blurSurfaces[k], nullptr, nullptr, nullptr, 0xF);
        }
    SetVertexDeclaration(dc, m_blurDeclaration);
    SetVertexShader(dc, m_blurVertexShader);
    SetPixelShader(dc, m_blurPixelShader);
    STextureResource* sources[2] = {m_reflectionTarget, m_scratch};
    for (int step = 0; step < 2; ++step)
    {
        // The second step renders into the texture that the first step had bound for reading.
        // Direct3D 9 does not allow one texture to be source and target at once, so it is unbound
        // before the targets change.
        SetTexture(dc, 0, nullptr);
        SetRenderTargets(dc, m_blurSets[step]);
        SetTexture(dc, 0, sources[step]);
        WaterSampler(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0, 2);
        dc->device->SetStreamSource(0, m_blurQuads[step] ? m_blurQuads[step]->Buffer() : nullptr, 0, 64);
        dc->stream0BaseVertex = 0;
        dc->device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
}

void CReflectionPass::Composite(SDeviceContext* dc)
{
    const float frameTime = Base::StepFrameTime(Base::kPausedFrameTime);
    // Advanced before the checks below, so the time runs on even when there is nothing to
    // composite into.
    m_compositeTime = AdvanceCompositeTime(m_compositeTime, frameTime);
    if (!m_bumpTarget || !m_compositeVertexShader || !m_compositePixelShader || !m_compositeDeclaration)
        return;
    SetVertexDeclaration(dc, m_compositeDeclaration);
    SetVertexShader(dc, m_compositeVertexShader);
    SetPixelShader(dc, m_compositePixelShader);
    BindOrClearTexture(dc, 0, m_bumpMap.get());
    WaterSampler(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 2);
    const float c0[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float p0[4] = {m_compositeTime, m_compositeTime, m_compositeTime, m_compositeTime};
    dc->device->SetVertexShaderConstantF(0, c0, 1);
    dc->device->SetPixelShaderConstantF(0, p0, 1);
    // Each mip level is rendered with the same quad instead of being reduced from the level above.
    // With the header's size of 512, the six levels are 512, 256, 128, 64, 32 and 16 wide. A level
    // whose surface is not available is passed over and tried again next frame.
    for (int level = 0; level < 6; ++level)
    {
        if (!m_levelSets[level])
        {
            m_levelSurfaces[level] = GetTextureSurface(m_bumpTarget, level);
            if (!m_levelSurfaces[level])
                continue;
            m_levelSets[level] =
                CreateRenderTargetSet(nullptr, m_levelSurfaces[level], nullptr, nullptr, nullptr, 0xF);
        }
        SetRenderTargets(dc, m_levelSets[level]);
        dc->device->SetStreamSource(0, m_compositeQuad ? m_compositeQuad->Buffer() : nullptr, 0, 40);
        dc->stream0BaseVertex = 0;
        dc->device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
}

// ---------------------------------------------------------------- water surface

CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType* GetWaterHighEndRenderBlockType() { return g_surfaceType; }

CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType::CWaterHighEndRenderBlockType()
    : CRenderBlockType("WaterHighEnd")
{
    vertexShader = WaterVertexShader("WaterHighEnd");
    pixelShader = WaterPixelShader("WaterShader_lod0");
    const char* const names[4] = {"Water\\global_water_mask.dds", "Water\\water_surface_dif.dds",
                                  "Water\\wave_foam_dif.dds", "Water\\water_properties.dds"};
    // The array follows the order of the names, which is not the order of the sampler stages; Bind
    // maps one to the other.
    for (int k = 0; k < 4; ++k)
        m_textures[k] = WaterLoadTexture(names[k]);
    if (GetDeviceContext())
    {
        const SVertexElementCompact element{0, 2, 1, D3DDECLUSAGE_POSITION, 0};
        declaration = CreateVertexDeclaration(&element, 1);
        int16_t grid[16][2];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                // The unit square as shorts, with thirds of the full range at 0, 10922, 21844 and
                // 32767. One mesh serves patches of every size, because Draw passes the corner and
                // size as constants.
                grid[4 * i + j][0] = int16_t(float(j) / 3.0f * 32767.0f);
                grid[4 * i + j][1] = int16_t(float(i) / 3.0f * 32767.0f);
            }
        mesh = CreateVertexBuffer(D3DPOOL_MANAGED, 4, 16, 0, grid);
        BuildIndexBufferFromList(kWaterStripIndices, 28, strip);
    }
    // A second type object leaves the registered one in place, and the destructor clears the
    // pointer only if it points to itself.
    if (!g_surfaceType)
        g_surfaceType = this;
}

CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType::~CWaterHighEndRenderBlockType()
{
    for (SGpuResource* resource : {static_cast<SGpuResource*>(declaration), static_cast<SGpuResource*>(mesh),
                                   static_cast<SGpuResource*>(strip)})
        ReleaseGpuResource(resource);
    if (g_surfaceType == this)
        g_surfaceType = nullptr;
}

IRenderBlock* CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType::CreateRenderBlock()
{
    return new CWaterHighEndRenderBlock();
}

// Works out the shader constants from its arguments alone, touching neither the device nor a
// manager. s is the sun vector and a the atmosphere's light direction; both are negated for the
// shader.
CWaterHighEndRenderBlock::SConstants CWaterHighEndRenderBlock::ComputeConstants(float cameraY, const float s[3],
                                                                                const CVector3f& a,
                                                                                const float colour[3],
                                                                                float weather, float slowWaveTime)
{
    SConstants k;
    // A camera exactly at 200 counts as above water.
    const bool above = cameraY >= NWaterSurface::kSeaLevel;
    const float c4[4] = {slowWaveTime, 0.0f, 1.0f, 0.0f};
    // The height of the negated sun vector is held at 0.3 or more, so a low sun still lights the
    // waves from above. With s[1] = -0.1 the result is 0.3, with -0.8 it is 0.8. The vector is not
    // brought back to unit length.
    const float c6[4] = {-s[0], std::max(-s[1], 0.3f), -s[2], 0.0f};
    const float c7[4] = {-a.x, -a.y, -a.z, 0.0f};
    const float c9[4] = {above ? 0.75f : 0.0f, above ? 0.003f : 0.0f, 0.0f, 0.0f};
    // Full light as soon as the direction's vertical part reaches 1/16; at 0.03 it is 0.48, and a
    // level direction gives 0.
    const float light = std::min(16.0f * std::fabs(a.y), 1.0f);
    // Falls by 0.003 per metre above the sea down to 0.6, reached about 133 m up, and stays at 1
    // under water. A camera at y = 300 gives 0.7, and with full light and weather 0.5 the colour
    // is scaled by 0.35.
    const float height = std::clamp(1.0f - (cameraY - NWaterSurface::kSeaLevel) * 0.003f, 0.6f, 1.0f);
    const float f = light * height * (1.0f - weather);
    const float p0[4] = {colour[0] * f, colour[1] * f, colour[2] * f, 256.0f};
    const float p1[4] = {above ? 0.1f : 1.0f, above ? 0.05f : 0.2f, 0.0f, 0.0f};
    const float p3[4] = {0.003f, 0.003f, 0.25f, 0.021271888f};
    std::copy(c4, c4 + 4, k.c4);
    std::copy(c6, c6 + 4, k.c6);
    std::copy(c7, c7 + 4, k.c7);
    std::copy(c9, c9 + 4, k.c9);
    std::copy(p0, p0 + 4, k.p0);
    std::copy(p1, p1 + 4, k.p1);
    std::copy(p3, p3 + 4, k.p3);
    return k;
}

namespace NWaterDraw
{
// The atmosphere's light direction and weather, the light manager's sun
// colour; a high noon sun under a clear sky without them.
void WaterSceneLight(CVector3f& atmosphereLight, float colour[3], float& weather)
{
    // The defaults are written first, so each source that is absent leaves its own value usable.
    // The sun colour does not depend on there being a landscape.
    atmosphereLight = CVector3f(0.0f, -1.0f, 0.0f);
    colour[0] = colour[1] = colour[2] = 1.0f;
    weather = 0.0f;
    if (const CLandscapeManager* landscape = CLandscapeManager::GetInstance())
        if (const CAtmosphere* atmosphere = landscape->GetAtmosphere())
        {
            atmosphereLight = atmosphere->GetLightDirection();
            // The clamp keeps the factor 1 - weather in ComputeConstants from going negative.
            if (const CWeather* sky = atmosphere->GetWeather())
                weather = std::clamp(sky->overcast, 0.0f, 1.0f);
        }
    if (const CLightManager* lights = CLightManager::GetInstance())
        std::copy(lights->GetSun().colour0, lights->GetSun().colour0 + 3, colour);
}
} // namespace NWaterDraw

void CWaterHighEndRenderBlock::CWaterHighEndRenderBlockType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    CRenderDevice* device = dc->device;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    // Blending is off, so anything seen through the water has to come from the frame copy on stage
    // 5. Depth is tested but not written.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetAlphaTestEnable(dc, false);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    WaterStencilOff(dc);
    // Stage: texture, addressing, sRGB read, filter setting.
    IRenderEngine* engine = IRenderEngine::GetInstance();
    STextureResource* frameCopy = engine ? engine->GetFrameCopyTexture() : nullptr;
    // This texture and the one on stage 1 are the targets that the reflection pass renders.
    SetTexture(dc, 0, m_bumpTarget);
    WaterSampler(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 3);
    SetTexture(dc, 1, m_reflectionTarget);
    WaterSampler(dc, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, 1, 2);
    BindOrClearTexture(dc, 2, m_textures[3].get());
    WaterSampler(dc, 2, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, 0, 2);
    // The global mask is only the starting choice for stage 3; Draw binds the mask that fits each
    // patch.
    BindOrClearTexture(dc, 3, m_textures[0].get());
    WaterSampler(dc, 3, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, 0, 2);
    BindOrClearTexture(dc, 4, m_textures[1].get());
    WaterSampler(dc, 4, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 3);
    SetTexture(dc, 5, frameCopy);
    WaterSampler(dc, 5, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 1, 2);
    BindOrClearTexture(dc, 6, m_textures[2].get());
    WaterSampler(dc, 6, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 3);

    CVector3f atmosphereLight;
    float colour[3];
    float weather = 0.0f;
    WaterSceneLight(atmosphereLight, colour, weather);
    // Without a water manager the slow wave time is 0 and the noise table stays all zero.
    const CWaterPatchManager* water = CWaterPatchManager::GetInstance();
    const SConstants k = ComputeConstants(context.cameraPosition[1], context.sunVector, atmosphereLight, colour,
                                          weather, water ? water->GetSlowWaveTime() : 0.0f);
    device->SetVertexShaderConstantF(4, k.c4, 1);
    device->SetVertexShaderConstantF(6, k.c6, 1);
    device->SetVertexShaderConstantF(7, k.c7, 1);
    device->SetVertexShaderConstantF(9, k.c9, 1);
    // Takes a world position straight to projective texture coordinates of the view being drawn;
    // the division by w is still to come.
    const CMatrix4f projected = context.viewProjection * WaterTextureBias();
    device->SetVertexShaderConstantF(10, &projected.m[0][0], 4);
    device->SetVertexShaderConstantF(14, &context.previousViewProjection.m[0][0], 4);
    // A local copy, because the table may be rebuilt while another thread reads it and
    // CopyNoiseTable holds the lock only for the copy. Its 34 rows fill registers 18 to 51, which
    // leaves 60 to 62 free for Draw.
    NWaterSurface::NoiseTable noise = {};
    if (water)
        water->CopyNoiseTable(noise);
    device->SetVertexShaderConstantF(18, &noise[0][0], NWaterSurface::kNoiseEntries);
    device->SetPixelShaderConstantF(0, k.p0, 1);
    device->SetPixelShaderConstantF(1, k.p1, 1);
    device->SetPixelShaderConstantF(3, k.p3, 1);
    SetPixelShader(dc, pixelShader);
}

// Finds the patch's low corner and where it lies in its mask texture. Patches up to 512 m use a
// 512 m mask tile; larger ones, or those with a corner off the map, use the mask of the whole
// 32768 m map.
CWaterHighEndRenderBlock::SPlacement CWaterHighEndRenderBlock::Place(float size, float centreX, float centreZ)
{
    SPlacement p;
    p.x0 = centreX - size / 2.0f;
    p.z0 = centreZ - size / 2.0f;
    // The map runs from -16384 up to, but not including, 16384 on both axes. Inside it, the sum
    // passed to fmod can't be negative, so the remainder lies in 0 to 512.
    const bool inside = p.x0 >= -16384.0f && p.x0 < 16384.0f && p.z0 >= -16384.0f && p.z0 < 16384.0f;
    if (size <= 512.0f && inside)
    {
        // The factor is 1/512. A 128 m patch centred at x = 192 has its corner at 128: 16512 mod
        // 512 is 128, so u is 0.25, and t is 0.25 as well.
        p.u = std::fmod(p.x0 + 16384.0f, 512.0f) * 0.001953125f;
        p.v = std::fmod(p.z0 + 16384.0f, 512.0f) * 0.001953125f;
        p.t = size / 512.0f;
        return p;
    }
    p.globalMask = true;
    // A 1024 m patch centred at x = 512 has its corner at 0, so u is 0.5 and t is 0.03125. Corners
    // off the map give coordinates outside 0 to 1, where the clamped stage 3 repeats the edge.
    p.u = (p.x0 + 16384.0f) / 32768.0f;
    p.v = (p.z0 + 16384.0f) / 32768.0f;
    p.t = size / 32768.0f;
    return p;
}

IRenderBlockType* CWaterHighEndRenderBlock::GetType() const { return g_surfaceType; }

void CWaterHighEndRenderBlock::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    CWaterHighEndRenderBlockType* type = g_surfaceType;
    // Needs the type's Bind to have run, since only the mask, the placement and the mesh are set
    // here. A block with no size has not been placed yet and draws nothing.
    if (!dc || !dc->device || !type || !type->mesh || !type->strip || m_size <= 0.0f)
        return;
    // Without both shaders the surface would draw with whatever is bound.
    if (!type->vertexShader || !type->pixelShader)
        return;
    const SPlacement p = Place(m_size, m_centreX, m_centreZ);
    if (p.globalMask)
        BindOrClearTexture(dc, 3, type->GetGlobalMask());
    else if (const CWaterTexture* streamed = CWaterTexture::GetInstance())
    {
        // The lookup demands these two outputs, but the coordinates sent to the shader are those
        // from Place.
        float u = 0.0f;
        float v = 0.0f;
        if (const auto& texture = streamed->GetTextureAt(p.x0, p.z0, u, v))
            texture->Bind(dc, 3);
    }
    const float c60[4] = {p.x0, NWaterSurface::kSeaLevel, p.z0, m_size};
    const float c61[4] = {p.u, p.v, 0.0f, 0.0f};
    const float c62[4] = {p.t, p.t, 1.0f, 0.0f};
    dc->device->SetVertexShaderConstantF(60, c60, 1);
    dc->device->SetVertexShaderConstantF(61, c61, 1);
    dc->device->SetVertexShaderConstantF(62, c62, 1);
    dc->device->SetStreamSource(0, type->mesh->Buffer(), 0, 4);
    dc->stream0BaseVertex = 0;
    DrawIndexed(dc, type->strip, D3DPT_TRIANGLESTRIP, 0, 26, type->mesh);
}

// ---------------------------------------------------------------- light shafts

CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType* GetWaterGodraysRenderBlockType() { return g_godraysType; }

CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType::CWaterGodraysRenderBlockType()
    : CRenderBlockType("WaterGodrays")
{
    vertexShader = WaterVertexShader("WaterGodraysShader");
    pixelShader = WaterPixelShader("WaterGodraysShader");
    if (GetDeviceContext())
    {
        // Ten floats in all, with the colour packed into a single one. The order has to match
        // SVertex, whose size is the stream stride in Draw.
        const SVertexElementCompact elements[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                                  {0, 1, 2, D3DDECLUSAGE_COLOR, 0},
                                                  {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                                  {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 1},
                                                  {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 2}};
        declaration = CreateVertexDeclaration(elements, 5);
    }
    if (!g_godraysType)
        g_godraysType = this;
}

CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType::~CWaterGodraysRenderBlockType()
{
    ReleaseGpuResource(declaration);
    if (g_godraysType == this)
        g_godraysType = nullptr;
}

void CWaterGodraysRenderBlock::CWaterGodraysRenderBlockType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    CRenderDevice* device = dc->device;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Adds the shaft's light, scaled by alpha, to the frame. The result does not depend on drawing
    // order, so the shafts need no sorting.
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    SetAlphaTestEnable(dc, true);
    // Drops pixels with alpha 0 or 1, which would add next to nothing.
    SetAlphaTest(dc, D3DCMP_GREATER, 1);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    for (int stage = 0; stage < 3; ++stage)
        WaterSampler(dc, stage, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 4);
}

CWaterGodraysRenderBlock::CWaterGodraysRenderBlock()
{
    for (SShaft& shaft : m_shafts)
        for (float& c : shaft.position)
            c = Random() * 4.0f * kRadius;
}

CWaterGodraysRenderBlock::~CWaterGodraysRenderBlock() = default;

// Maps 16 random bits onto -1 to 1 with both ends included: 0 gives -1 and 65535 gives 1.
float CWaterGodraysRenderBlock::Random() { return float(WaterNextRandom(m_seed) & 0xFFFF) / 32767.5f - 1.0f; }

void CWaterGodraysRenderBlock::SetUp()
{
    m_diffuse = WaterLoadTexture("Water\\water_godrays_dif.dds");
    m_mask = WaterLoadTexture("Water\\water_godrays_alphamask.dds");
    // Calling it again fetches the textures anew but keeps the buffers.
    if (!GetDeviceContext() || m_vertexBuffer)
        return;
    // Draw refills the buffer with a discarding lock, which Direct3D 9 allows only on dynamic
    // buffers. It has room for all the shafts at once.
    m_vertexBuffer = CreateVertexBuffer(D3DPOOL_DEFAULT, int32_t(sizeof(SVertex)), kShafts * 4,
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, nullptr);
    std::vector<uint16_t> indices(size_t(kShafts) * 6);
    for (int k = 0; k < kShafts; ++k)
    {
        const uint16_t b = uint16_t(4 * k);
        // Two triangles per quad, sharing the edge from corner 0 to corner 2. The indices are
        // 16-bit, so kShafts can't go beyond 16384.
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::copy(six, six + 6, indices.begin() + 6 * k);
    }
    BuildIndexBufferFromList(indices.data(), uint32_t(indices.size()), m_indexBuffer);
}

bool CWaterGodraysRenderBlock::DrawsAt(const CVector3f& camera, float timeOfDay)
{
    return camera.y <= NWaterSurface::kSeaLevel && timeOfDay >= 6.0f && timeOfDay <= 18.0f;
}

// Fades in from 6 to 7 and out from 17 to 18: 6.25 gives 0.25 and 17.5 gives 0.5. Outside those
// hours the result is 0.
float CWaterGodraysRenderBlock::DayFade(float timeOfDay)
{
    if (timeOfDay < 7.0f)
        return std::max(timeOfDay - 6.0f, 0.0f);
    if (timeOfDay > 17.0f)
        return 1.0f - std::min(timeOfDay - 17.0f, 1.0f);
    return 1.0f;
}

// Ages the shafts first, then writes four vertices for each visible one and returns how many were
// written. When DrawsAt says no, it returns before ageing, so the shafts stand still until the
// camera is back under water by day.
int CWaterGodraysRenderBlock::Simulate(const SFrame& frame, std::vector<SVertex>& out)
{
    out.clear();
    const CVector3f& c = frame.camera;
    if (!DrawsAt(c, frame.timeOfDay))
        return 0;
    const float t = frame.frameTime;
    for (SShaft& shaft : m_shafts)
    {
        // A shaft with both values at zero is dead and waits to be born again.
        if (shaft.fade <= 0.0f && shaft.fadeTarget <= 0.0f)
        {
            const float r = Random();
            // The absolute value is spread evenly over 0 to 1, so the chance of birth is about the
            // frame time. The average rate thus does not depend on the frame rate.
            if (std::fabs(r) >= t)
                continue;
            shaft.position[0] = c.x + r * kRadius;
            shaft.position[1] = NWaterSurface::kSeaLevel;
            shaft.position[2] = c.z + Random() * kRadius;
            shaft.fade = 0.0f;
            shaft.fadeTarget = 1.0f;
            shaft.width = 2.0f + 3.0f * std::fabs(Random());
            shaft.length = 12.0f + 24.0f * std::fabs(Random());
            shaft.offset1 = std::fabs(Random());
            shaft.offset2 = std::fabs(Random());
            shaft.scale1 = 0.3f + std::fabs(Random());
            shaft.scale2 = 0.3f + std::fabs(Random());
            // A newborn has fade 0, so it is neither aged nor drawn until the next frame.
            continue;
        }
        // Moves the fade towards its target by the frame time, without overshooting.
        if (shaft.fade < shaft.fadeTarget)
            shaft.fade = std::min({shaft.fade + t, shaft.fadeTarget, 1.0f});
        else
            shaft.fade = std::max(shaft.fade - t, shaft.fadeTarget);
        // The two texture layers slide in opposite directions, so the streaks shimmer instead of
        // drifting one way.
        shaft.offset1 += 0.2f * t;
        shaft.offset2 -= 0.2f * t;
        // Turns the shaft round once its fade reaches 0.9. With small steps it lives for about 1.8
        // units of frame time, rising and then falling, and is dead again at 0.
        if (shaft.fadeTarget == 1.0f && shaft.fade >= shaft.fadeTarget - 0.1f)
            shaft.fadeTarget = 0.0f;
    }
    const CVector3f& light = frame.light;
    // Where the light ray through the camera meets the surface. With the camera at y = 180 and
    // light (0.6, -0.8, 0), the factor is 20 / 0.8 = 25, so the point lies 15 back in x and 20 up,
    // at 200. The floor of 0.001 prevents a division by zero for level light.
    const CVector3f crossing =
        c - light * ((NWaterSurface::kSeaLevel - c.y) / std::max(std::fabs(light.y), 0.001f));
    const float day = DayFade(frame.timeOfDay);
    int written = 0;
    for (const SShaft& shaft : m_shafts)
    {
        if (shaft.fade <= 0.0f)
            continue;
        const CVector3f position(shaft.position[0], shaft.position[1], shaft.position[2]);
        const CVector3f l = light * shaft.length;
        const CVector3f toShaft = position - c;
        // At right angles to both the shaft and the line to the camera, so the quad turns about
        // its own axis to face the viewer. When the two are parallel there is no such direction,
        // and the x axis is used instead.
        CVector3f side = WaterCross(l, toShaft);
        const float sideLength = WaterLength(side);
        side = sideLength > 0.0f ? side * (shaft.width / sideLength) : CVector3f(shaft.width, 0.0f, 0.0f);
        // One top corner lies |side.y| higher than the middle; lowering the quad by that much
        // keeps both at or below the surface.
        const CVector3f q(position.x, position.y - std::fabs(side.y), position.z);
        // Measured to the shaft's midpoint: full strength up to 0.2 of the radius, gone at 1.2.
        float a = std::clamp(1.2f - WaterLength(c - (position + l * 0.5f)) / kRadius, 0.0f, 1.0f);
        const float toCrossing = WaterLength(position - crossing);
        // Dims shafts close to the crossing point, where the camera would look right along them.
        // For width 4 the limit is 6: a distance of 3 gives (0.5 - 0.1) * 1.11 = 0.444, and 0.6 or
        // less gives 0.
        if (toCrossing < 1.5f * shaft.width)
            a *= std::clamp((toCrossing / (1.5f * shaft.width) - 0.1f) * 1.11f, 0.0f, 1.0f);
        // A whole number of at most 150. With a = 1, fade 0.9 and full day it is 135.
        const float alpha = std::clamp(std::trunc(a * shaft.fade * 150.0f * day), 0.0f, 255.0f);
        // The sun colour may exceed 1, so it is capped to the unit range before packing.
        const float colour = PackUnitFloatsTo6Bit(std::min(frame.sunColour[0], 1.0f), std::min(frame.sunColour[1], 1.0f),
                                                  std::min(frame.sunColour[2], 1.0f), alpha / 255.0f);
        // The corners run round the quad, two at the surface and then two at the far end. The
        // index pattern and the three coordinate tables below depend on this order.
        const CVector3f corners[4] = {q - side, q + side, q + side + l, q - side + l};
        const float as[4][2] = {{shaft.offset1, 0.0f},
                                {shaft.offset1 + shaft.scale1, 0.0f},
                                {shaft.offset1 + shaft.scale1, 0.5f},
                                {shaft.offset1, 0.5f}};
        const float bs[4][2] = {{shaft.offset2, 0.0f},
                                {shaft.offset2 + shaft.scale2, 0.0f},
                                {shaft.offset2 + shaft.scale2, 0.5f},
                                {shaft.offset2, 0.5f}};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k)
            out.push_back({{corners[k].x, corners[k].y, corners[k].z},
                           colour,
                           {as[k][0], as[k][1]},
                           {bs[k][0], bs[k][1]},
                           {uv[k][0], uv[k][1]}});
        ++written;
    }
    return written;
}

IRenderBlockType* CWaterGodraysRenderBlock::GetType() const { return g_godraysType; }

void CWaterGodraysRenderBlock::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    m_lastWritten = 0;
    if (!dc || !dc->device || !m_vertexBuffer || !m_indexBuffer)
        return;
    SFrame frame;
    frame.frameTime = Base::StepFrameTime(frame.frameTime);
    frame.camera = CVector3f(context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2]);
    frame.light = CVector3f(context.sunVector[0], context.sunVector[1], context.sunVector[2]);
    if (const IRenderEngine* engine = IRenderEngine::GetInstance())
        frame.timeOfDay = engine->GetTimeOfDay();
    if (const CLightManager* lights = CLightManager::GetInstance())
        std::copy(lights->GetSun().colour0, lights->GetSun().colour0 + 3, frame.sunColour);
    // The simulation advances by one step per draw, so drawing the block twice in a frame would
    // age the shafts twice.
    m_lastWritten = Simulate(frame, m_vertices);
    if (m_lastWritten == 0)
        return;
    void* bytes = nullptr;
    NPlatform::CBuffer* buffer = m_vertexBuffer->Buffer();
    // Discarding hands back fresh memory, so there is no wait for the GPU to finish with last
    // frame's vertices. If the lock fails, this frame shows no shafts.
    if (!buffer || buffer->Lock(0, 0, &bytes, D3DLOCK_DISCARD) != D3D_OK || !bytes)
        return;
    std::copy(m_vertices.begin(), m_vertices.end(), static_cast<SVertex*>(bytes));
    buffer->Unlock();
    // The same texture goes on two stages, because the vertices carry a separate, oppositely
    // sliding coordinate pair for each.
    BindOrClearTexture(dc, 0, m_diffuse.get());
    BindOrClearTexture(dc, 1, m_diffuse.get());
    BindOrClearTexture(dc, 2, m_mask.get());
    dc->device->SetStreamSource(0, buffer, 0, sizeof(SVertex));
    dc->stream0BaseVertex = 0;
    // The visible shafts are packed at the front of the buffer, so the first indices fit whichever
    // shafts were written.
    DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLELIST, 0, 2 * m_lastWritten, m_vertexBuffer);
}

// ---------------------------------------------------------------- shore waves

CWaterWavesRenderBlock::CWaterWavesRenderBlockType* GetWaterWavesRenderBlockType() { return g_wavesType; }

CWaterWavesRenderBlock::CWaterWavesRenderBlockType::CWaterWavesRenderBlockType() : CRenderBlockType("WaterWaves")
{
    vertexShader = WaterVertexShader("Waves");
    pixelShader = WaterPixelShader("Waves");
    if (GetDeviceContext())
    {
        // Two floats and a four-byte colour. The height is not a position component; Place stores
        // it in the colour's red byte.
        const SVertexElementCompact elements[] = {{0, 2, 2, D3DDECLUSAGE_POSITION, 0},
                                                  {0, 4, 4, D3DDECLUSAGE_COLOR, 0}};
        declaration = CreateVertexDeclaration(elements, 2);
    }
    if (!g_wavesType)
        g_wavesType = this;
}

CWaterWavesRenderBlock::CWaterWavesRenderBlockType::~CWaterWavesRenderBlockType()
{
    ReleaseGpuResource(declaration);
    if (g_wavesType == this)
        g_wavesType = nullptr;
}

void CWaterWavesRenderBlock::CWaterWavesRenderBlockType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    CRenderDevice* device = dc->device;
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // The bias of -1 on the three stages picks a mip level one finer than normal, for a sharper
    // image.
    WaterSampler(dc, 0, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, 0, 2, -1.0f);
    WaterSampler(dc, 1, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0, 3, -1.0f);
    WaterSampler(dc, 2, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0, 2, -1.0f);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetAlphaTestEnable(dc, true);
    // Only pixels with alpha 0 are dropped.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 1);
    WaterStencilOff(dc);
}

CWaterWavesRenderBlock::CWaterWavesRenderBlock()
{
    // Both copies get their full size once, so the indices and vertex offsets stay valid from then
    // on.
    for (SCopy& copy : m_copies)
    {
        copy.waves.resize(kWaves);
        copy.vertices.assign(size_t(kWaves) * kVerticesPerWave, SVertex{0.0f, 0.0f, 0u});
    }
}

CWaterWavesRenderBlock::~CWaterWavesRenderBlock()
{
    for (SCopy& copy : m_copies)
        ReleaseGpuResource(std::exchange(copy.buffer, nullptr));
}

float CWaterWavesRenderBlock::Random() { return float(WaterNextRandom(m_seed) & 0xFFFF) / 32767.5f - 1.0f; }

// Lays the waves out on a jittered grid around the origin, all inactive, and gives both copies the
// same content. Update later moves them along with the camera.
void CWaterWavesRenderBlock::SetUp(float radius)
{
    m_radius = radius;
    const float r = radius;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
        {
            const int index = kGrid * i + j;
            CWaveObject& wave = m_copies[0].waves[size_t(index)];
            // Held in 16 bits, so the start of the last wave's vertices must not exceed 65535.
            wave.firstVertex = uint16_t(index * kVerticesPerWave);
            // With a radius of 150 the spacing is 4.69 m and the jitter at most 0.7 m either way,
            // enough to hide the grid without letting neighbours swap places.
            wave.position[0] = -r + 2.0f * r * float(j) / 64.0f + Random() * r / 64.0f * 0.3f;
            wave.position[2] = -r + 2.0f * r * float(i) / 64.0f + Random() * r / 64.0f * 0.3f;
            wave.position[1] = 0.0f;
            const float crest[3] = {1.0f, 0.0f, 0.0f};
            const float seaward[3] = {0.0f, 0.0f, 1.0f};
            std::copy(crest, crest + 3, wave.crest);
            std::copy(seaward, seaward + 3, wave.seaward);
            wave.phase = std::fabs(2.0f * Random());
            wave.active = false;
            m_copies[1].waves[size_t(index)] = wave;
        }
    for (SCopy& copy : m_copies)
    {
        copy.changed.clear();
        // Makes the next UploadCopy write everything, which matters when SetUp runs again and the
        // buffers already exist.
        copy.uploadAll = true;
        copy.pendingUpload.clear();
    }
    if (auto* textures = CTextureManager::GetInstance())
    {
        // A negative skip would turn into a huge number as unsigned, hence the floor of 0. The
        // mask is loaded without any skip.
        const uint32_t drop = uint32_t(std::max(textures->GetMipLevelSkip(), 0));
        m_textures[0] = WaterLoadTexture("Water\\wave_dif.dds", drop);
        m_textures[1] = WaterLoadTexture("Water\\wave_foam_dif.dds", drop);
        m_textures[2] = WaterLoadTexture("Water\\wave_mask.dds");
    }
    if (GetDeviceContext() && !m_indexBuffer)
    {
        // The four extra entries stay 0 and are not drawn, since 26 triangles use only the first
        // 28.
        uint16_t indices[32] = {};
        std::copy(kWaterStripIndices, kWaterStripIndices + 28, indices);
        BuildIndexBufferFromList(indices, 32, m_indexBuffer);
        for (SCopy& copy : m_copies)
            copy.buffer = CreateVertexBuffer(D3DPOOL_MANAGED, int32_t(sizeof(SVertex)), kWaves * kVerticesPerWave, 0,
                                             copy.vertices.data());
    }
}

// Wraps the terrain queries in functions, so Place and Update can work on any ground. The height
// and normal functions are required; the zone function may be empty.
CWaterWavesRenderBlock::SGround CWaterWavesRenderBlock::TerrainGround()
{
    SGround ground;
    ground.height = [](float x, float z) { return GetTerrainHeight(CVector3f(x, 0.0f, z)); };
    ground.normal = [](float x, float z) { return GetTerrainNormal(CVector3f(x, 0.0f, z)); };
    ground.zone = [](float x, float z) { return GetGameZoneByte(CVector3f(x, 0.0f, z)); };
    return ground;
}

// Tests whether a wave fits at its position: shallow water, shore close behind, open sea ahead,
// the right zone and water at both ends. If all hold, it writes the 16 vertices.
void CWaterWavesRenderBlock::Place(CWaveObject& wave, SVertex* vertices, const SGround& ground) const
{
    const float sea = NWaterSurface::kSeaLevel;
    const float x = wave.position[0];
    const float z = wave.position[2];
    const float g = ground.height(x, z);
    float d = sea - g;
    if (d - 0.1f <= 0.0f)
        d = 0.1f;
    // Cleared first, so each early return leaves the wave inactive. Its old vertices may remain,
    // as Draw skips inactive waves.
    wave.active = false;
    if (g >= 199.9f)
        return;
    const CVector3f normal = ground.normal(x, z);
    // The level part of the terrain normal points downhill, away from the shore. The tiny y
    // prevents a division by zero on flat ground, where n becomes straight up, the shore test
    // samples the same spot and the wave is turned down.
    CVector3f n(normal.x, 0.0001f, normal.z);
    n = n / WaterLength(n);
    auto h = [&ground](const CVector3f& p) { return ground.height(p.x, p.z); };
    const CVector3f at(x, 0.0f, z);
    // The search distance shrinks with depth: 1 m of water looks 5 and 8 m back, 2 m only 2.5 and
    // 4 m. Waves therefore form further from the land where the sea floor is shallow.
    const bool shoreBehind = h(at - n * (5.0f / d)) > sea || h(at - n * (8.0f / d)) > sea;
    bool openAhead = true;
    for (float step : {50.0f, 100.0f, 150.0f, 200.0f})
        openAhead = openAhead && h(at + n * step) < sea;
    bool zone = true;
    // -1 accepts any zone; otherwise bits 2 to 5 of the zone byte must match. A byte of 44 gives
    // 11.
    if (m_requiredZone != -1 && ground.zone)
        zone = ((ground.zone(x, z) >> 2) & 15) == m_requiredZone;
    if (!shoreBehind || !openAhead || !zone)
        return;
    const CVector3f e = WaterCross(n, CVector3f(0.0f, 1.0f, 0.0f));
    wave.seaward[0] = n.x;
    wave.seaward[1] = n.y;
    wave.seaward[2] = n.z;
    wave.crest[0] = e.x;
    wave.crest[1] = e.y;
    wave.crest[2] = e.z;
    wave.position[1] = sea;
    // Land under either end would cut through the crest, so both points 3.6 m along it must be
    // over water.
    if (!(h(at - e * 3.6f) < sea && h(at + e * 3.6f) < sea))
        return;
    wave.active = true;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            const float f = float(i) / 3.0f;
            const float q = float(j) / 3.0f;
            // The patch is 12 m along the crest and 8 m across it. Row 0 lies 4 m out to sea and
            // row 3 lies 4 m towards the shore.
            const CVector3f p = at + n * 4.0f - e * 6.0f + e * (12.0f * q) - n * (8.0f * f);
            float y = 200.2f;
            // The two landward rows climb onto the beach, 5 cm above the terrain so that it does
            // not hide them. Terrain at 201 gives 201.05, while ground under water keeps 200.2.
            if (i >= 2)
            {
                const float terrain = h(p);
                y = terrain > sea ? terrain + 0.05f : 200.2f;
            }
            // Red holds the height above the sea at 51 steps per metre, so it is full at 5 m:
            // 200.2 gives 10 and 201.05 gives 53. Green grows towards the shore up to 182, and
            // blue runs along the crest.
            const uint32_t red = uint32_t(std::min((y - sea) * 51.0f, 255.0f));
            const uint32_t green = uint32_t(f / (0.4f + 1.0f) * 255.0f);
            const uint32_t blue = uint32_t(q * 255.0f);
            vertices[4 * i + j] = {p.x, p.z, (red << 16) | (green << 8) | blue};
        }
}

void CWaterWavesRenderBlock::Update(const CVector3f& camera, float frameTime, uint32_t frame, const SGround& ground)
{
    m_phase1 += 0.45f * frameTime;
    if (m_phase1 >= kWaterTwoPi)
        m_phase1 -= kWaterTwoPi;
    m_phase2 += 0.25f * frameTime;
    if (m_phase2 >= 1.0f)
        m_phase2 -= 1.0f;
    // The copies alternate with the frame count. Draw picks by its frame number less one, so with
    // matching counts it does not read the copy being written here.
    SCopy& copy = m_copies[frame & 1];
    SCopy& other = m_copies[(frame + 1) & 1];
    // When the last update wrote the other copy, this one lacks its changes.
    if (m_updated && ((m_lastFrame ^ frame) & 1) != 0)
        for (uint16_t index : other.changed)
        {
            copy.waves[index] = other.waves[index];
            std::copy_n(&other.vertices[size_t(index) * kVerticesPerWave], kVerticesPerWave,
                        &copy.vertices[size_t(index) * kVerticesPerWave]);
            // This copy has a vertex buffer of its own, so a change taken over from the other copy
            // has to be uploaded again.
            copy.pendingUpload.push_back(index);
        }
    // Cleared only after catching up; from here the list collects what this update changes, for
    // the other copy to take over.
    copy.changed.clear();
    const float r = m_radius;
    for (int index = 0; index < kWaves; ++index)
    {
        CWaveObject& wave = copy.waves[size_t(index)];
        bool changed = false;
        // Keeps a square of waves around the camera by moving those that fall out on one side to
        // the opposite side. With radius 150 and the camera at x = 100, a wave at -60 is below -50
        // and moves to 240. Only moved waves are placed again.
        for (int axis : {0, 2})
        {
            const float c = axis == 0 ? camera.x : camera.z;
            float& coordinate = wave.position[axis];
            bool moved = false;
            if (coordinate < c - r)
            {
                coordinate += 2.0f * r;
                moved = true;
            }
            else if (coordinate > c + r)
            {
                coordinate -= 2.0f * r;
                moved = true;
            }
            if (!moved)
                continue;
            changed = true;
            // After a long camera jump one move may not be enough. The wave then stays inactive
            // and takes another step at the next update of its copy.
            if (coordinate >= c - r && coordinate <= c + r)
                Place(wave, &copy.vertices[size_t(index) * kVerticesPerWave], ground);
            else
                wave.active = false;
        }
        if (changed)
        {
            copy.changed.push_back(uint16_t(index));
            copy.pendingUpload.push_back(uint16_t(index));
        }
    }
    m_lastFrame = frame;
    m_updated = true;
}

int CWaterWavesRenderBlock::GetActiveCount(uint32_t frame) const
{
    int count = 0;
    for (const auto& wave : m_copies[frame & 1].waves)
        count += wave.active ? 1 : 0;
    return count;
}

// Full strength up to 0.8 of the radius, then a straight fall to 0 at the edge: with 150 that is 1
// at 120 m and 0.5 at 135 m. Further out it goes negative, so Draw tests for 0 or less.
float CWaterWavesRenderBlock::Fade(float s, float radius)
{
    if (s <= 0.8f * radius)
        return 1.0f;
    return 1.0f - (s - 0.8f * radius) / (0.2f * radius);
}

// Expects an angle from 0 to two pi. A layer is dark for the first quarter turn, full until about
// 4.82 and dark again from about 5.34; at 5.0 it is 0.65.
float CWaterWavesRenderBlock::LayerIntensity(float phi)
{
    if (phi < kWaterPi / 2.0f)
        return 0.0f;
    return std::clamp(1.2f - ((phi - 1.5f * kWaterPi) / (kWaterPi / 2.0f)) * 3.0f, 0.0f, 1.0f);
}

void CWaterWavesRenderBlock::UploadCopy(SCopy& copy)
{
    NPlatform::CBuffer* buffer = copy.buffer ? copy.buffer->Buffer() : nullptr;
    if (!buffer || (!copy.uploadAll && copy.pendingUpload.empty()))
        return;
    void* bytes = nullptr;
    // On failure the pending list stays as it is, so the next draw tries again. The lock does not
    // discard, because a partial upload relies on the other waves' vertices still being there.
    if (buffer->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes)
        return;
    auto* out = static_cast<SVertex*>(bytes);
    if (copy.uploadAll)
        std::copy(copy.vertices.begin(), copy.vertices.end(), out);
    else
        for (uint16_t index : copy.pendingUpload)
            std::copy_n(&copy.vertices[size_t(index) * kVerticesPerWave], kVerticesPerWave,
                        out + size_t(index) * kVerticesPerWave);
    buffer->Unlock();
    copy.uploadAll = false;
    copy.pendingUpload.clear();
}

IRenderBlockType* CWaterWavesRenderBlock::GetType() const { return g_wavesType; }

void CWaterWavesRenderBlock::Draw(SPassContext& context, CRenderBlockInstance&)
{
    SDeviceContext* dc = context.deviceContext;
    CWaterWavesRenderBlockType* type = g_wavesType;
    m_lastDrawn = 0;
    if (!dc || !dc->device || !type || !m_indexBuffer || !type->vertexShader || !type->pixelShader)
        return;
    // The first frame wraps round to copy 1. UploadCopy then brings the buffer level with that
    // copy before it is drawn.
    SCopy& copy = m_copies[uint32_t(context.frameNumber - 1) & 1];
    UploadCopy(copy);
    if (!copy.buffer)
        return;
    CRenderDevice* device = dc->device;
    // The shaders and declaration are set here for each block; Bind only sets the samplers and
    // render states.
    SetVertexDeclaration(dc, type->declaration);
    SetVertexShader(dc, type->vertexShader);
    SetPixelShader(dc, type->pixelShader);
    for (int k = 0; k < 3; ++k)
        BindOrClearTexture(dc, k, m_textures[k].get());
    device->SetVertexShaderConstantF(0, &context.viewProjection.m[0][0], 4);
    const float cy = context.cameraPosition[1];
    const float c8[4] = {cy >= NWaterSurface::kSeaLevel ? 200.0f : 199.9f, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(8, c8, 1);
    const CCameraManager* cameras = CCameraManager::GetInstance();
    const CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    const float r = m_radius;
    for (const CWaveObject& wave : copy.waves)
    {
        if (!wave.active)
            continue;
        const CVector3f centre(wave.position[0], wave.position[1], wave.position[2]);
        // The sphere is far larger than the 12 by 8 m patch, so waves at the edge of the view do
        // not pop. Without a camera no wave is culled.
        if (camera && !camera->IsSphereVisible(centre, 30.0f))
            continue;
        const float dx = context.cameraPosition[0] - centre.x;
        // Height counts for only a fifth, so a camera 100 m above the sea adds 20 m and still sees
        // the shore waves.
        const float dy = 0.2f * cy - 0.2f * centre.y;
        const float dz = context.cameraPosition[2] - centre.z;
        const float fade = Fade(std::sqrt(dx * dx + dy * dy + dz * dz), r);
        if (fade <= 0.0f)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            // Three layers of one wave, 2 radians apart. The sum stays below 2 + two pi + 4, about
            // 12.28, so the loop below always brings it under two pi, as LayerIntensity needs.
            float phi = wave.phase + m_phase1 + 2.0f * float(k);
            for (int n = 0; n < 2 && phi >= kWaterTwoPi; ++n)
                phi -= kWaterTwoPi;
            const float intensity = LayerIntensity(phi);
            const float pk[4] = {0.0f, 0.0f, 0.0f, intensity * fade};
            const float vk[4] = {2.0f + 0.62f * std::sin(phi), -0.4f * wave.phase, 0.5f + 0.5f * std::sin(phi),
                                 0.0f};
            // The layers use pixel registers 1 to 3 and vertex registers 4 to 6. A fourth layer
            // would overwrite registers 7 and 8, which hold the wave's own values and the water
            // level.
            device->SetPixelShaderConstantF(uint32_t(k + 1), pk, 1);
            device->SetVertexShaderConstantF(uint32_t(k + 4), vk, 1);
        }
        const float c7[4] = {2.0f, wave.phase, m_phase2, 0.0f};
        device->SetVertexShaderConstantF(7, c7, 1);
        // The byte offset moves the stream to this wave's vertices, so one index buffer starting
        // at 0 serves all the waves.
        device->SetStreamSource(0, copy.buffer->Buffer(), uint32_t(wave.firstVertex) * sizeof(SVertex),
                                sizeof(SVertex));
        dc->stream0BaseVertex = 0;
        DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLESTRIP, 0, 26, copy.buffer);
        ++m_lastDrawn;
    }
}
} // namespace NGraphicsEngine
