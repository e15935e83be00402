/*
 * Draws foliage with wind and distance fading in shadow, depth, velocity and colour passes. The
 * kind owns the vertex declarations and looks up the shaders, among them a table of pixel shaders
 * that blocks index; the blocks reach it through g_foliageType. A pass runs one of the binds, then
 * Setup or SetupDepth per block, then Draw or DrawDepth per instance. Colour passes up to
 * kFoliageLastOpaquePass accept only pixels of equal depth, so the depth draw has to come first.
 * Both draws therefore share the fade test, the opacity reference and the way the clip matrix is
 * made.
 */
#include "Graphics/RenderBlockFoliage.h"

#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockStates.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/VegetationFade.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace NGraphicsEngine
{
namespace
{
// Points to the first kind built, until that kind is destroyed. Setup and the draws test it for
// null, since a block can outlive its kind.
CRenderBlockFoliage::CRenderBlockFoliageType* g_foliageType = nullptr;

// The highest pass id in which Bind tests for equal depth and writes none.
constexpr int32_t kFoliageLastOpaquePass = 39;
// The pass in which DrawDepth also uploads last frame's clip matrix.
constexpr int32_t kFoliageVelocityPass = 2;
// The full declaration's 3 + 4 + 3 components of 4 bytes. The position-and-uv declaration reads
// the first five of them from the same vertices.
constexpr uint32_t kFoliageStride = 40;

// Returns a reference into the instance's render data, so it must not be kept beyond that data. Of
// the two world slots it takes the one the previous frame number selects: frame 8 reads world[1].
// Without data it gives the identity.
const CMatrix4f& FoliageDrawnWorld(const SPassContext& context, const CRenderBlockInstance& instance)
{
    static const CMatrix4f identity;
    const SRenderInstanceData* data = instance.GetRenderData();
    return data ? data->world[(context.frameNumber - 1) & 1] : identity;
}

// Copies the frame's lights into the layout the upload takes and lets it choose those for the
// block's sphere. Without a light manager the upload still runs, with a count of 0.
void FoliageUploadLights(SPassContext& context, const CMatrix4f& world, float radius)
{
    SPointLight lights[4 * 64];
    int count = 0;
    if (const CLightManager* manager = CLightManager::GetInstance())
    {
        const SFrameLight* frame = manager->GetFrameLights();
        // Lights past the 256 that the local array holds are ignored.
        const int total = std::min<int>(int(manager->GetFrameLightCount()), int(std::size(lights)));
        for (; count < total; ++count)
        {
            SPointLight& light = lights[count];
            light.position[0] = frame[count].position.x;
            light.position[1] = frame[count].position.y;
            light.position[2] = frame[count].position.z;
            light.radius = frame[count].range;
            std::memcpy(light.colour, frame[count].colour, sizeof(light.colour));
            light.unused = 0.0f;
        }
    }
    // Row 3 of the world matrix is its translation, so the sphere is centred on the instance's
    // origin.
    const float centre[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
    UploadLightsForSphere(context, lights, count, centre, radius);
}
} // namespace

CRenderBlockFoliage::CRenderBlockFoliageType* GetFoliageRenderBlockType() { return g_foliageType; }

std::unique_ptr<IRenderBlockType> MakeFoliageRenderBlockType()
{
    return std::make_unique<CRenderBlockFoliage::CRenderBlockFoliageType>();
}

// ---------------------------------------------------------------- the kind

const char* CRenderBlockFoliage::CRenderBlockFoliageType::PixelShaderName(int entry, char* buffer, size_t size)
{
    // Maps a table entry to the name of its pixel shader. Entries 0 and 32 to 40 share the general
    // one, the simple entries have fixed names, and the rest below 32 spell their flag bits out.
    // Null marks an entry without a shader, which the constructor leaves as it is.
    if (entry == 0 || (entry >= 32 && entry <= 40))
        return "VegetationFoliage";
    if (entry == kSimpleNoSnowEntry)
        return "FoliageSimpleNoSnow";
    if (entry == kSimpleEntry)
        return "VegetationFoliageSimple";
    if (entry == kSimpleWaterEntry)
        return "FoliageSimpleWater";
    if (entry < 0 || entry >= 32 || !(entry & E_NO_SNOW))
        return nullptr; // drawing always sets the no-snow bit
    // No-snow plus no-specular gives FoliageNoSpecNoSnow. With all the parts present the name has
    // 38 characters, which fits the constructor's 64-byte buffer.
    std::snprintf(buffer, size, "Foliage%s%sNoSnow%s%s", (entry & E_NO_SPECULAR) ? "NoSpec" : "",
                  (entry & E_NO_TRANSLUCENCY) ? "NoTran" : "", (entry & E_WATER) ? "Water" : "",
                  (entry & E_LOW_RES_SHADOW) ? "LRShadow" : "");
    // The name lives in the caller's buffer and is lost at the next call, so it has to be used
    // first, as the constructor's loop does.
    return buffer;
}

CRenderBlockFoliage::CRenderBlockFoliageType::CRenderBlockFoliageType() : CRenderBlockType("VegetationFoliage")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        // Serves the depth pass as well as the shadow pass; BindDepth pairs it with psDepth.
        vsShadow = shaders->GetVertexShader("VegetationFoliageShadow");
        vsVelocity = shaders->GetVertexShader("VegetationFoliageVelocity");
        psShadow = shaders->GetFragmentShader("VegetationFoliageShadow");
        psDepth = shaders->GetFragmentShader("VegetationFoliagePreZ");
        psVelocity = shaders->GetFragmentShader("RenderVelocityBufferOpacity");
        vsMain = shaders->GetVertexShader("VegetationFoliage");
        char name[64];
        for (int entry = 0; entry < kPixelShaderCount; ++entry)
            if (const char* shader = PixelShaderName(entry, name, sizeof(name)))
                pixelShaders[entry] = shaders->GetFragmentShader(shader);
        vsSimple = shaders->GetVertexShader("VegetationFoliageSimple");
    }
    using NPlatform::D3DDECLUSAGE_POSITION;
    using NPlatform::D3DDECLUSAGE_TEXCOORD;
    const SVertexElementCompact full[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                          {0, 4, 2, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 3, 2, D3DDECLUSAGE_TEXCOORD, 1}};
    fullDeclaration = CreateVertexDeclaration(full, 3);
    const SVertexElementCompact positionUv[] = {{0, 3, 2, D3DDECLUSAGE_POSITION, 0},
                                                {0, 2, 2, D3DDECLUSAGE_TEXCOORD, 0}};
    positionUvDeclaration = CreateVertexDeclaration(positionUv, 2);
    // Sampled when the kind is built; BindDepthWith and SetupDepth go by this value and not by the
    // display mode.
    multisampling = g_displayMode.multisample != 0;
    // A second kind does not take over from the first, and its destructor leaves the pointer
    // alone.
    if (!g_foliageType)
        g_foliageType = this;
}

CRenderBlockFoliage::CRenderBlockFoliageType::~CRenderBlockFoliageType()
{
    FreeGpuResource(fullDeclaration);
    FreeGpuResource(positionUvDeclaration);
    if (g_foliageType == this)
        g_foliageType = nullptr;
}

IRenderBlock* CRenderBlockFoliage::CRenderBlockFoliageType::CreateRenderBlock()
{
    return new CRenderBlockFoliage();
}

void CRenderBlockFoliage::CRenderBlockFoliageType::SetWindConstant(SPassContext& context) const
{
    // The second component grows with the wind up to a cap: a windFactor of 5 gives 2 * 0.003 =
    // 0.006, and from 15 upwards it stays at 4 * 0.003 = 0.012.
    const float wind[4] = {windPhase, std::min(windFactor * 0.2f + 1.0f, 4.0f) * 0.003f, 0.0f, 40.0f};
    PassDevice(context)->SetVertexShaderConstantF(0, wind, 1);
}

// Built from the same vegetation distances and zoom as ComputeFade, so a change to the inputs of
// one belongs in the other as well.
void CRenderBlockFoliage::CRenderBlockFoliageType::SetDistanceConstant(SPassContext& context) const
{
    float distance[4];
    VegetationFadeConstant(context.vegetation[4], context.vegetation[5], VegetationZoom(context.fieldOfView),
                           distance);
    PassDevice(context)->SetVertexShaderConstantF(5, distance, 1);
}

// Sets the state shared by the blocks of a shadow or colour pass. The colour path leaves the
// vertex and pixel shaders to Setup and Draw, because they depend on the block's flags.
void CRenderBlockFoliage::CRenderBlockFoliageType::Bind(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    const uint32_t anisotropy = AnisotropyLevel(context);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 1, anisotropy, 0.0f, 7, 7);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (context.flags & kContextShadow)
    {
        SetVertexDeclaration(dc, positionUvDeclaration);
        SetVertexShader(dc, vsShadow);
        SetPixelShader(dc, psShadow);
        device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        SetWindConstant(context);
        SetAlphaTest(dc, D3DCMP_GREATEREQUAL, 64);
        // The depth pass uses this same vertex shader with the distance constant in c5, so the
        // register is zeroed here to keep an earlier pass's values out.
        const float zero[4] = {0, 0, 0, 0};
        device->SetVertexShaderConstantF(5, zero, 1);
        return;
    }
    if (context.passId <= kFoliageLastOpaquePass)
    {
        // The depth pass has already settled which pixels are visible, alpha cut included, so
        // equality is enough and the alpha test can stay off.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        SetAlphaTestEnable(dc, false);
    }
    else
        SetAlphaTestEnable(dc, true);
    // Blending is on even in the opaque passes; Draw makes it a plain overwrite for instances that
    // are nearly or fully opaque.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    SetupSampler(dc, 1, D3DTADDRESS_WRAP, 0, anisotropy, 0.0f, 7, 7);
    SetupSampler(dc, 2, D3DTADDRESS_WRAP, 0, 1, 0.0f, 4, 2);
    SetVertexDeclaration(dc, fullDeclaration);
    SetWindConstant(context);
    SetDistanceConstant(context);
    // The wind bends across the view: the camera's forward crossed with its
    // quarter turn in xz.
    const float* f = context.cameraWorld.m[2];
    // A level view along +z, f = (0, 0, 1), gives a = (-1, 0, 0) and the axis (0, 1, 0).
    float a[3] = {-f[2], 0.0f, f[0]};
    const float length = std::sqrt(a[0] * a[0] + a[2] * a[2]);
    // Looking straight up or down leaves a at zero length; skipping the division keeps NaNs out of
    // the constant, and the axis is then zero.
    if (length > 0.0f)
        for (float& c : a)
            c /= length;
    const float axis[4] = {a[1] * f[2] - a[2] * f[1], a[2] * f[0] - a[0] * f[2], a[0] * f[1] - a[1] * f[0], 0.0f};
    device->SetVertexShaderConstantF(7, axis, 1);
}

// Common part of the two depth binds, which differ only in their shaders. Unlike the shadow path
// it uploads the real distance constant.
void CRenderBlockFoliage::CRenderBlockFoliageType::BindDepthWith(SPassContext& context, SShaderResource* vertex,
                                                                 SShaderResource* pixel)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device)
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    SetVertexDeclaration(dc, positionUvDeclaration);
    SetVertexShader(dc, vertex);
    SetPixelShader(dc, pixel);
    // Starting values for the pass: DrawDepth sets the comparison and reference again from each
    // drawn instance's opacity, while SetupDepth switches the test on or off per block.
    SetAlphaTest(dc, multisampling ? D3DCMP_ALWAYS : D3DCMP_GREATEREQUAL, 128);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
    SetupSampler(dc, 0, D3DTADDRESS_WRAP, 0, AnisotropyLevel(context), 0.0f, 7, 7);
    SetWindConstant(context);
    SetDistanceConstant(context);
}

void CRenderBlockFoliage::CRenderBlockFoliageType::BindDepth(SPassContext& context)
{
    BindDepthWith(context, vsShadow, psDepth);
}

void CRenderBlockFoliage::CRenderBlockFoliageType::BindDepthVelocity(SPassContext& context)
{
    BindDepthWith(context, vsVelocity, psVelocity);
}

// ---------------------------------------------------------------- the block

IRenderBlockType* CRenderBlockFoliage::GetType() const { return g_foliageType; }

// The stream holds the version, five floats, the flags, the material with its sort key, the
// vertices and the indices. Indices come last because their reader is given the vertex count. A
// false return can leave the block partly filled.
bool CRenderBlockFoliage::Read(NLibrary::CStream& stream)
{
    if (!ReadVersion(stream, "Foliage"))
        return false;
    if (NLibrary::ReadFloatArray(stream, parameters, 5) != sizeof(parameters) ||
        NLibrary::ReadInt32(stream, flags) != 4 || !ReadMaterialAndSortKey(stream))
        return false;
    if (ReadVertexBuffer(stream, kVertex40, m_vertexBuffer, &m_readPositions) < 0 ||
        !ReadIndexBuffer(stream, GetVertexCount()))
        return false;
    // Kept in a member because the draws use it and Setup passes its raw bits to the simple vertex
    // shader.
    indexCount = GetIndexCount();
    // Forced whatever the stream says, because PixelShaderName builds flag-based names only for
    // entries with this bit.
    flags |= E_NO_SNOW;
    return true;
}

// Only the size matters here: it becomes the radius used to choose lights and goes to the simple
// vertex shader.
void CRenderBlockFoliage::SetModelExtent(float size, float lowestY)
{
    (void)lowestY;
    lightRadius = size;
}

// Returns 1 minus the distance ramp. Draw and DrawDepth skip an instance unless the result is
// above the kind's DrawnThreshold.
float CRenderBlockFoliage::ComputeFade(const SPassContext& context, const CMatrix4f& world)
{
    const float far = (context.vegetation[4] + kFarOffset) / VegetationZoom(context.fieldOfView);
    return 1.0f - VegetationFadeRamp(VegetationDistance(context, world), far, context.vegetation[5]);
}

void CRenderBlockFoliage::Setup(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !Drawable())
        return;
    SDeviceContext* dc = context.deviceContext;
    m_material.BindTexture(dc, 0, 0);
    if (context.flags & kContextShadow)
    {
        // Cut-out leaves need the test to cast shadows in their own shape; blocks with the flag
        // set go without it.
        SetAlphaTestEnable(dc, (flags & E_NO_DEPTH_ALPHA_TEST) == 0);
        return;
    }
    m_material.BindTexture(dc, 1, 1);
    m_material.BindTexture(dc, 2, 2);
    float bits = 0.0f;
    // Copies the bit pattern, not the number: flags of 3 arrive in c1.w as the bits 0x00000003 and
    // not as 3.0.
    std::memcpy(&bits, &flags, 4);
    const float pixel[8] = {parameters[0], parameters[1], 0.0f, 0.0f, parameters[2], parameters[3], parameters[4],
                            bits};
    device->SetPixelShaderConstantF(0, pixel, 2);
    CRenderBlockFoliageType* type = g_foliageType;
    if (!type)
        return;
    // Simple blocks get both shaders here, once per block. The others get their vertex shader here
    // and their pixel shader in Draw.
    if (flags & E_SIMPLE)
    {
        SetVertexShader(dc, type->vsSimple);
        SetPixelShader(dc, type->pixelShaders[PixelShaderEntry()]);
        float count = 0.0f;
        std::memcpy(&count, &indexCount, 4);
        // Fills c8 and c9, just below the clip matrix that Draw puts in c10. The index count
        // travels as raw bits, like the flags above.
        const float simple[8] = {simpleParameters[0], simpleParameters[1], simpleParameters[2],
                                 simpleParameters[3], simpleParameters[3], simpleParameters[4],
                                 lightRadius,         count};
        device->SetVertexShaderConstantF(8, simple, 2);
    }
    else
        SetVertexShader(dc, type->vsMain);
}

void CRenderBlockFoliage::SetupDepth(SPassContext& context)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    if (!device || !Drawable())
        return;
    SDeviceContext* dc = context.deviceContext;
    const bool alphaTest = (flags & E_NO_DEPTH_ALPHA_TEST) == 0;
    const CRenderBlockFoliageType* type = g_foliageType;
    // Set to match the block's flag in both directions, so that one block's coverage mode does not
    // carry over to the next.
    if (type && type->multisampling)
        SetAlphaToCoverage(dc, alphaTest);
    SetAlphaTestEnable(dc, alphaTest);
    m_material.BindTexture(dc, 0, 0);
    // A default for c0; DrawDepth replaces it with the instance's fade.
    const float pixel[4] = {0, 0, 0, 1};
    device->SetPixelShaderConstantF(0, pixel, 1);
}

void CRenderBlockFoliage::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    CRenderBlockFoliageType* type = g_foliageType;
    if (!device || !data || !type || !Drawable())
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    const CMatrix4f& world = FoliageDrawnWorld(context, instance);
    const float fade = ComputeFade(context, world);
    // Written as a negated comparison so that a NaN fade is skipped too.
    if (!(fade > type->DrawnThreshold()))
        return;
    // Vertex registers on the colour path: c0 wind, c1 to c4 world, c5 distance, c6 opacity, c7
    // wind axis, c8 and c9 simple parameters, c10 to c13 clip. They lie side by side, so a longer
    // upload would overwrite its neighbour.
    device->SetVertexShaderConstantF(1, &world.m[0][0], 4);
    CMatrix4f clip;
    if (context.flags & kContextShadow)
    {
        clip = world * context.viewProjection;
        const float white[4] = {1, 1, 1, 1};
        device->SetPixelShaderConstantF(0, white, 1);
    }
    else
    {
        // Has to be the same calculation as in DrawDepth: the slightest difference in depth would
        // fail the equal test of the opaque passes.
        clip = MakeCameraRelativeClipMatrix(world, context.cameraPosition, context.view, context.projection);
        float colour[4];
        ColourBytesToFloats(data->colour2, colour);
        device->SetPixelShaderConstantF(3, colour, 1);
        if (!(flags & E_SIMPLE))
            SetPixelShader(dc, type->pixelShaders[PixelShaderEntry()]);
        const float pixel2[4] = {1, 0, 0, fade};
        device->SetPixelShaderConstantF(2, pixel2, 1);
        const float opacity = float(data->colour0[2]) / 255.0f;
        const float vertex6[4] = {opacity, 0, 0, 0};
        device->SetVertexShaderConstantF(6, vertex6, 1);
        // The reference shrinks with the opacity so that a fading instance is not cut away whole:
        // byte 255 gives 128, byte 204 gives 0.8 and 102.
        SetAlphaTest(dc, D3DCMP_GREATEREQUAL, uint32_t(opacity * 128.0f));
        // Byte 230 (0.902) overwrites the target, byte 229 (0.898) blends with it.
        if (opacity >= 0.9f)
            SetBlendFactors(dc, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ONE);
        else
            SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, D3DBLEND_ONE);
    }
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kFoliageStride);
    dc->stream0BaseVertex = 0;
    device->SetVertexShaderConstantF(10, &clip.m[0][0], 4);
    FoliageUploadLights(context, world, lightRadius);
    DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLELIST, 0, indexCount / 3, m_vertexBuffer);
}

// Skips the same instances as Draw. One dropped only here would have no depth for the opaque
// passes to match and would vanish from them.
void CRenderBlockFoliage::DrawDepth(SPassContext& context, CRenderBlockInstance& instance)
{
    NPlatform::CRenderDevice* device = PassDevice(context);
    const SRenderInstanceData* data = instance.GetRenderData();
    CRenderBlockFoliageType* type = g_foliageType;
    if (!device || !data || !type || !Drawable())
        return;
    using namespace NPlatform;
    SDeviceContext* dc = context.deviceContext;
    const CMatrix4f& world = FoliageDrawnWorld(context, instance);
    const float fade = ComputeFade(context, world);
    if (!(fade > type->DrawnThreshold()))
        return;
    const CMatrix4f clip =
        MakeCameraRelativeClipMatrix(world, context.cameraPosition, context.view, context.projection);
    const float opacity = float(data->colour0[2]) / 255.0f;
    // Uses the same reference as Draw, so that both cut the leaves along the same edge.
    SetAlphaTest(dc, D3DCMP_GREATEREQUAL, uint32_t(opacity * 128.0f));
    device->SetVertexShaderConstantF(1, &world.m[0][0], 4);
    device->SetVertexShaderConstantF(10, &clip.m[0][0], 4);
    // The previous matrix takes c6 to c9, which the colour path uses for opacity, wind axis and
    // simple parameters; Bind, Setup and Draw write those again. It combines last frame's world
    // with last frame's camera, so movement of either one counts.
    if (context.passId == kFoliageVelocityPass)
    {
        const CMatrix4f previous = MakeCameraRelativeClipMatrix(
            data->previousWorld, context.previousCameraPosition, context.previousView, context.previousProjection);
        device->SetVertexShaderConstantF(6, &previous.m[0][0], 4);
    }
    // The fade goes in the fourth component of c0 here; on the colour path it travels in c2.
    const float pixel0[4] = {1, 1, 1, fade};
    device->SetPixelShaderConstantF(0, pixel0, 1);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, kFoliageStride);
    dc->stream0BaseVertex = 0;
    DrawIndexed(dc, m_indexBuffer, D3DPT_TRIANGLELIST, 0, indexCount / 3, m_vertexBuffer);
}
} // namespace NGraphicsEngine
