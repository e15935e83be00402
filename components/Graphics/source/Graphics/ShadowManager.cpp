/*
 * Draws shadow casters into two sun shadow maps and gives the shaders what they need to look them
 * up. InitializeSystem picks a depth format, then makes the passes, maps and sampler bindings. A
 * placement sets the focus, size, range and bias of each buffer, and Update turns it into light
 * cameras, texel-snapped matrices and culling planes, so it must be set before Update. Each
 * CShadowPass::Draw wraps the standard draw in BeginShadowPass and FinishShadowPass. These share a
 * counter that picks the buffer, and the shader constants go out after the second pass.
 */
#include "Graphics/ShadowManager.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Tried in this order; the first the device takes as a texture is used.
constexpr uint32_t kDepthFormats[] = {D3DFMT_D24S8, D3DFMT_DF24, D3DFMT_INTZ, D3DFMT_DF16};
// The light cameras look at their focus from 4/7 of the range back.
constexpr float kEyeBackFraction = 0.5714286f;
// Distance from the light's eye at which shadow depth begins: UpdateBuffer maps this distance to
// depth 0 and the full range to depth 1.
constexpr float kLightNear = 10.0f;

// Split normals by the sign pattern of the normal, as the cameras build them.
constexpr int32_t kShadowCornerSelectors[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1},
                                                  {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};

// Leaves out plane.w, since only the direction of the plane matters when it is compared with the
// light.
float NormalDot(const CVector4f& plane, const CVector3f& v)
{
    return plane.x * v.x + plane.y * v.y + plane.z * v.z;
}

// One rejecting plane is enough to drop the box, and with no planes it passes. A box near a corner
// of the volume can pass although it lies outside, which costs a draw but loses no shadow.
bool BoxPassesPlanes(const SShadowPlane* planes, int count, const float box[6])
{
    for (int k = 0; k < count; ++k)
        if (planes[k].Rejects(box))
            return false;
    return true;
}

CRenderDevice* ShadowDevice()
{
    const SRenderDevice* device = GetRenderDevice();
    return device ? device->device : nullptr;
}

// Whether the device answers the vertex-statistics query; when it does not,
// the shared colour target is a single texel.
bool HasVertexStatsQuery()
{
    CRenderDevice* device = ShadowDevice();
    if (!device)
        return false;
    // Made only to see whether the device accepts it, and released on return.
    std::unique_ptr<CQuery> query;
    return device->CreateQuery(D3DQUERYTYPE_VERTEXSTATS, query) == D3D_OK && query;
}

// Takes the pointer by reference and nulls it in either case, so a second call does nothing.
// HasPass is asked first because the engine owns the passes and may have destroyed this one.
void RemovePass(CShadowPass*& pass)
{
    if (!pass)
        return;
    IRenderEngine* engine = IRenderEngine::GetInstance();
    // A render engine that went first took its passes with it.
    if (engine && engine->HasPass(pass))
        engine->DestroyRenderPass(pass);
    pass = nullptr;
}
} // namespace

// ---------------------------------------------------------------- planes

SShadowPlane SShadowPlane::From(const CVector4f& p)
{
    SShadowPlane out;
    out.plane = p;
    const float normal[3] = {p.x, p.y, p.z};
    // One bit per positive component: x adds 1, y adds 2, z adds 4. A normal of (1, -1, 0) gives
    // pattern 1, whose selectors are {0, 1, 1}: x goes to the half that meets the box minimum, y
    // and z to the half that meets the maximum.
    const int pattern = (p.x > 0.0f ? 1 : 0) + (p.y > 0.0f ? 2 : 0) + (p.z > 0.0f ? 4 : 0);
    for (int a = 0; a < 3; ++a)
    {
        const int32_t selector = kShadowCornerSelectors[pattern][a];
        out.splitNormals[0][a] = selector == 0 ? normal[a] : 0.0f;
        out.splitNormals[1][a] = selector == 1 ? normal[a] : 0.0f;
    }
    out.negatedDistance = -p.w;
    return out;
}

// The box holds its minimum corner, then its maximum. The split normals pick the corner with the
// smallest distance along the normal, so the box is rejected only if it lies wholly on the
// positive side, which counts as outside. For the plane (1, 0, 0, -10) a box from x = 12 gives 12
// > 10 and is rejected, while one that starts at x = 10 still passes.
bool SShadowPlane::Rejects(const float box[6]) const
{
    const float s = splitNormals[0][0] * box[0] + splitNormals[0][1] * box[1] + splitNormals[0][2] * box[2] +
                    splitNormals[1][0] * box[3] + splitNormals[1][1] * box[4] + splitNormals[1][2] * box[5];
    return s > negatedDistance;
}

SShadowPlacement ComputeShadowPlacement(const CVector3f& p, const CVector3f& forward, float heightAboveGround,
                                        float distanceValue)
{
    // Both inputs are rounded down to multiples of 5, so the map sizes change in steps and not
    // with every small movement.
    const float e = std::floor(heightAboveGround * 0.2f);
    const float f = std::floor(distanceValue * 0.2f);
    SShadowPlacement out;
    // Maps 5 to 150 onto half sizes of 8 to 150. A distance of 52 rounds to 50 and gives 45 / 145
    // * 142 + 8, about 52.1.
    const float s0 = ((std::clamp(f * 5.0f, 5.0f, 150.0f) - 5.0f) / 145.0f) * 142.0f + 8.0f;
    // Maps 5 to 150 onto half sizes of 128 to 400. A height of 23 rounds to 20 and gives 15 / 145
    // * 272 + 128, about 156.1.
    const float s1 = ((std::clamp(e * 5.0f, 5.0f, 150.0f) - 5.0f) / 145.0f) * 272.0f + 128.0f;
    out.halfSize[0] = s0;
    out.halfSize[1] = s1;
    // The centre is pushed ahead by 0.6 of the half size, so most of the map lies in front of p
    // while p itself stays covered. The second focus starts from this one and goes half of its own
    // size further.
    out.focus[0] = CVector3f(p.x + s0 * 0.6f * forward.x, p.y + s0 * 0.00006f, p.z + s0 * 0.6f * forward.z);
    const CVector3f& f0 = out.focus[0];
    out.focus[1] =
        CVector3f(f0.x + s1 * 0.5f * forward.x, f0.y + s1 * 0.00005f, f0.z + s1 * 0.5f * forward.z);
    // Uses the rounded distance without the clamp, so the range goes on growing beyond 150. A
    // distance of 52 gives 50 * 2 + 1650 = 1750.
    out.range = f * 5.0f * 2.0f + 1650.0f;
    // The bias grows with the area a texel covers and is divided by the range to bring it to the
    // scale of the stored depth.
    out.depthBias[0] = s0 * 0.004f / out.range;
    out.depthBias[1] = s1 * 0.004f / out.range;
    return out;
}

// ---------------------------------------------------------------- pass

void CShadowPass::AddChildPass(IRenderPass* pass)
{
    if (!pass)
        return;
    std::vector<IRenderPass*>& children = ChildPasses();
    const int32_t id = pass->GetId();
    // Finds the first child with a greater id, so the list stays ascending and children with equal
    // ids keep the order in which they were added.
    const auto at = std::find_if(children.begin(), children.end(),
                                 [id](const IRenderPass* child) { return child->GetId() > id; });
    children.insert(at, pass);
}

void CShadowPass::Draw()
{
    if (m_shadows.IsEnabled())
    {
        m_shadows.BeginShadowPass(GetDeviceContext());
        // Passes start with the sorted flag on, so it is turned off here before each draw, for
        // children added since the last one too.
        for (IRenderPass* child : ChildPasses())
            child->SetSorted(false);
        SetSorted(false);
        CRenderPass::Draw();
        // True only after the second of the two passes, when both lookup matrices belong to this
        // frame. The shadow flag set by BeginShadowPass stays on until then.
        if (m_shadows.FinishShadowPass())
        {
            IRenderEngine* engine = IRenderEngine::GetInstance();
            if (engine)
                engine->SetShadowFlag(false);
            m_shadows.SetShaderConstants();
            // Four registers per buffer, one per matrix row: row 2 of buffer 1 goes to
            // kMatrixRegister + 6.
            for (int b = 0; b < CShadowManager::kBufferCount && engine; ++b)
                for (int row = 0; row < 4; ++row)
                    engine->SetVertexConstant(CShadowManager::kMatrixRegister + b * 4 + row,
                                              m_shadows.GetLookupMatrix(b).m[row]);
        }
    }
    // Runs with shadows off too, so that the shaders are told about it and do not go on with the
    // previous value.
    if (CRenderDevice* device = ShadowDevice())
    {
        const int32_t enabled[4] = {m_shadows.IsEnabled() ? 1 : 0, 0, 0, 0};
        device->SetPixelShaderConstantB(CShadowManager::kEnabledBoolRegister, enabled, 1);
    }
}

// ---------------------------------------------------------------- manager

CShadowManager::CShadowManager()
{
    for (CCamera& camera : m_lightCameras)
        camera.nearPlane = 0.1f;
    // The origin is only a starting point. UpdateBuffer moves the reference to the camera once it
    // falls outside the map.
    for (int b = 0; b < kBufferCount; ++b)
        m_snapReference[b] = CVector3f(0.0f, 0.0f, 0.0f);
}

CShadowManager::~CShadowManager() { ReleaseResources(); }

const char* CShadowManager::GetDepthFormatName(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_D24S8:
        return "D24S8";
    case D3DFMT_DF24:
        return "DF24";
    case D3DFMT_INTZ:
        return "INTZ";
    case D3DFMT_DF16:
        return "DF16";
    default:
        return "none";
    }
}

bool CShadowManager::InitializeSystem(const CPropertyContainer* settings)
{
    // Drops earlier maps and passes first, so this can be called again, for instance with another
    // map size.
    ReleaseResources();
    int32_t side = 0;
    // A missing or non-positive tex_side falls back to g_shadowMapSize.
    if (settings)
        settings->GetInt(CPropertyContainer::MakeKey("tex_side"), side);
    if (side <= 0)
        side = g_shadowMapSize;
    m_mapWidth = m_mapHeight = side;

    m_depthFormat = 0;
    for (uint32_t format : kDepthFormats)
        if (IsTextureFormatSupported(format))
        {
            m_depthFormat = format;
            break;
        }
    if (!m_depthFormat)
    {
        m_enabled = m_wantedEnabled = false;
        DebugPrintf("CShadowManager: no depth format for shadow maps; shadows off\n");
        return false;
    }
    // The first call makes the passes with shadows off, the second the maps.
    m_enabled = true;
    // SetEnabled returns at once if the state does not change, so m_enabled is set to the opposite
    // value before each of the two calls.
    SetEnabled(false);
    m_enabled = false;
    SetEnabled(true);
    // The render engine's own line gives the pass counts, the two shadow passes among the ordered.
    DebugPrintf("CShadowManager: %s shadow maps of %d x %d, %s\n", GetDepthFormatName(m_depthFormat),
                m_mapWidth, m_mapHeight, m_enabled ? "on" : "off");
    // True means a depth format was found. If a map could not be made, m_enabled is off all the
    // same.
    return true;
}

void CShadowManager::SetEnabled(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = m_wantedEnabled = enable;
    // Passes are made once and handed to the engine, which owns them from then on; m_passes only
    // refers to them. This has to come before CreateMaps, which attaches targets to the passes
    // that exist.
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        for (int b = 0; b < kBufferCount; ++b)
            if (!m_passes[b])
            {
                auto pass = std::make_unique<CShadowPass>(b == 0 ? kHighResPassId : kLowResPassId, *this);
                m_passes[b] = pass.release();
                engine->AddRenderPass(m_passes[b]);
            }
    // The flag is set before the attempt, so a failed creation is not repeated until
    // ReleaseResources clears it.
    if (m_mapWidth != 0 && enable && !m_mapsCreated)
    {
        m_mapsCreated = true;
        CreateMaps();
    }
    // Shadows need both maps. The wanted state is cleared as well, otherwise Update would try to
    // switch them on every frame.
    if (!m_maps[0] || !m_maps[1])
        m_enabled = m_wantedEnabled = false;
}

bool CShadowManager::CreateMaps()
{
    if (!ShadowDevice())
        return false;
    const bool full = HasVertexStatsQuery();
    m_colourTexture = CreateTexture(full ? m_mapWidth : 1, full ? m_mapHeight : 1, D3DFMT_R5G6B5,
                                    D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 1, nullptr);
    m_colourSurface = GetTextureSurface(m_colourTexture, 0);
    for (int b = 0; b < kBufferCount; ++b)
    {
        STextureResource* map = CreateTexture(m_mapWidth, m_mapHeight, m_depthFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DPOOL_DEFAULT, 1, nullptr);
        if (!map || !map->Texture())
        {
            DebugPrintf("CShadowManager: shadow map %d of %d x %d not made\n", b, m_mapWidth, m_mapHeight);
            ReleaseGpuResourceAlt(map);
            // The other buffer is still tried. A map that was made stays until ReleaseResources,
            // even though one alone leaves shadows off.
            continue;
        }
        m_maps[b] = map;
        m_mapSurfaces[b] = GetTextureSurface(map, 0);
        if (CShadowPass* pass = m_passes[b])
        {
            pass->SetRenderTargetSet(
                CreateRenderTargetSet(m_mapSurfaces[b], m_colourSurface, nullptr, nullptr, nullptr, 0xF));
            pass->SetEnabled(true);
            pass->SetClearColour(false);
            pass->SetClearDepth(true);
            pass->SetClearStencil(false);
            pass->SetState(0, 1);
            pass->SetState(1, 1);
            // Goes with the clear depth of 1, the far end of the light's range: the first caster
            // at a texel passes the test, and nearer ones then replace it.
            pass->SetState(2, D3DCMP_LESS);
            pass->SetClearDepthValue(1.0f);
            pass->SetClearStencilValue(0);
        }
        RegisterSampler(b);
    }
    return m_maps[0] && m_maps[1];
}

void CShadowManager::RegisterSampler(int buffer)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
        return;
    SSamplerBinding binding;
    binding.texture = m_maps[buffer];
    // Buffer 0 takes kFirstSampler and buffer 1 the one after it, the same two that
    // BeginShadowPass unbinds.
    binding.sampler = uint8_t(kFirstSampler + uint32_t(buffer));
    binding.addressU = binding.addressV = binding.addressW = D3DTADDRESS_CLAMP;
    binding.minFilter = 1;
    binding.magFilter = 1;
    binding.borderColour = 0xFFFFFFFFu;
    engine->GetGlobalSamplerBindings().push_back(binding);
}

// Has to run before the map is released, because the engine's bindings hold the raw pointer and
// are found by comparing it. A null map is ignored.
void CShadowManager::UnregisterSampler(const STextureResource* map)
{
    if (IRenderEngine* engine = IRenderEngine::GetInstance(); engine && map)
        std::erase_if(engine->GetGlobalSamplerBindings(),
                      [map](const SSamplerBinding& binding) { return binding.texture == map; });
}

// Sampler bindings go before the textures they point to, and the surfaces before their textures.
// Pointers are nulled, so a repeated call is harmless. m_wantedEnabled is left as it was: if
// shadows were wanted, the next Update switches them on again and makes new passes and maps.
void CShadowManager::ReleaseResources()
{
    m_enabled = false;
    ReleaseSurface(m_colourSurface);
    ReleaseGpuResourceAlt(m_colourTexture);
    m_colourSurface = nullptr;
    m_colourTexture = nullptr;
    for (int b = 0; b < kBufferCount; ++b)
    {
        UnregisterSampler(m_maps[b]);
        ReleaseSurface(m_mapSurfaces[b]);
        ReleaseGpuResourceAlt(m_maps[b]);
        m_mapSurfaces[b] = nullptr;
        m_maps[b] = nullptr;
        RemovePass(m_passes[b]);
    }
    m_mapsCreated = false;
}

void CShadowManager::SetPlacement(int buffer, const CVector3f& focus, float halfSize, float range,
                                  float depthBias)
{
    // Keeps the index within the two buffers: 2 becomes 0 and 3 becomes 1.
    const int b = buffer & 1;
    m_focus[b] = focus;
    m_halfSizes[b] = halfSize;
    m_ranges[b] = range;
    m_depthBiases[b] = depthBias;
}

void CShadowManager::ApplyPlacement(const SShadowPlacement& placement)
{
    for (int b = 0; b < kBufferCount; ++b)
        SetPlacement(b, placement.focus[b], placement.halfSize[b], placement.range, placement.depthBias[b]);
}

void CShadowManager::Update()
{
    // A wanted change is applied here, at the start of the update, so the rest of it sees one
    // state.
    if (m_wantedEnabled != m_enabled)
        SetEnabled(m_wantedEnabled);
    if (!m_enabled)
        return;
    // Without a light manager the light shines straight down.
    CVector3f direction(0.0f, -1.0f, 0.0f);
    if (const CLightManager* lights = CLightManager::GetInstance())
        direction = lights->GetSun().direction;
    // Limits how flat the light may get, since a low sun would stretch the shadows very far.
    // Changing y alters the length, so the vector is normalised afterwards.
    if (direction.y > m_maxLightHeight)
        direction.y = m_maxLightHeight;
    direction.Normalize();
    m_lightDirection = direction;
    // Both light cameras must be up to date before BuildCasterPlanes reads their planes.
    for (int b = 0; b < kBufferCount; ++b)
        UpdateBuffer(b);
    BuildCasterPlanes();
    for (int b = 0; b < kBufferCount; ++b)
    {
        // Takes light clip space to texture space: x and y from -1..1 to 0..1, with y flipped
        // because v runs downwards. The extra 0.5 / size moves the lookup to texel centres, so on
        // a map 1024 wide x = -1 becomes 0.5 / 1024, the centre of the first texel. The bias is
        // subtracted from the depth, so a surface does not shadow itself.
        CMatrix4f& t = m_textureMatrices[b];
        t = CMatrix4f();
        t.m[0][0] = 0.5f;
        t.m[1][1] = -0.5f;
        t.m[2][2] = 1.0f;
        t.m[3][0] = 0.5f + 0.5f / float(std::max(m_mapWidth, 1));
        t.m[3][1] = 0.5f + 0.5f / float(std::max(m_mapHeight, 1));
        t.m[3][2] = -m_depthBiases[b];
        t.m[3][3] = 1.0f;
    }
    m_matricesValid = true;
}

void CShadowManager::UpdateBuffer(int b)
{
    const CVector3f& focus = m_focus[b];
    const float range = m_ranges[b];
    const float halfSize = m_halfSizes[b];
    // With a range of 1750 the eye is 1000 units back from the focus, which leaves 750 units
    // beyond it.
    const CVector3f eye = focus - m_lightDirection * (range * kEyeBackFraction);
    // A sun straight overhead has no side to take "up" from: north stands in.
    const CVector3f& l = m_lightDirection;
    const bool overhead = l.x * l.x + l.z * l.z < 1e-8f;
    CMatrix4f view;
    CMatrix4f::SetLookAt(focus, view, eye,
                         overhead ? CVector3f(0.0f, 0.0f, 1.0f) : CVector3f(0.0f, 1.0f, 0.0f));
    CMatrix4f projection;
    // An orthographic projection: halfSize units to either side of the focus reach the map edge at
    // 1. Points in front of the light have negative view z, so -kLightNear gives depth 0 and
    // -range gives depth 1.
    projection.m[0][0] = projection.m[1][1] = 1.0f / halfSize;
    projection.m[2][2] = -1.0f / (range - kLightNear);
    projection.m[3][2] = -kLightNear / (range - kLightNear);
    projection.m[3][3] = 1.0f;
    const CMatrix4f viewProjection = view * projection;

    // Texel snapping: the reference point lands on a texel corner, so the
    // edges keep still while the focus moves.
    const CVector4f reference = CVector4f::Transform(
        CVector4f(m_snapReference[b].x, m_snapReference[b].y, m_snapReference[b].z, 1.0f), viewProjection);
    const float w = reference.w != 0.0f ? reference.w : 1.0f;
    const float x = reference.x / w;
    const float y = reference.y / w;
    const float halfWidth = float(std::max(m_mapWidth, 1)) * 0.5f;
    const float halfHeight = float(std::max(m_mapHeight, 1)) * 0.5f;
    // The position in texels from the map centre. On a map 1024 wide, x = 0.3 gives u = 153.6, and
    // the snap shifts everything by -0.6 / 512, which puts the reference at 153.
    const float u = x * halfWidth;
    const float v = y * halfHeight;
    CMatrix4f snap;
    snap.m[3][0] = -(u - std::floor(u)) / halfWidth;
    snap.m[3][1] = -(v - std::floor(v)) / halfHeight;
    // The snap comes last because its shift is in clip space. It is always less than one texel.
    m_lightViewProjections[b] = viewProjection * snap;
    // The reference has left the map, so it moves to the active camera. This frame's matrix is
    // already built, so the new point counts from the next update.
    if (std::fabs(x) > 1.0f || std::fabs(y) > 1.0f)
    {
        if (const CCameraManager* cameras = CCameraManager::GetInstance())
            m_snapReference[b] = cameras->GetActiveCamera().world.GetTranslation();
    }

    CCamera& camera = m_lightCameras[b];
    // The view matrix takes world to light space, so the camera's own world matrix is its inverse,
    // with identity as the fallback.
    CMatrix4f world = view;
    if (!world.Invert())
        world.SetIdentity();
    camera.liveWorld = camera.world = world;
    // The camera gets the projection without the snap, so its culling planes may differ from the
    // drawn matrix by less than a texel.
    camera.liveProjection = camera.projection = projection;
    camera.projectionDirty = false;
    camera.Update();
}

// Collects at most nine planes per buffer for rejecting casters. A view plane is kept only if the
// light travels along its outward normal or parallel to it, because a caster beyond it then throws
// its shadow away from the view. With the light straight down, the bottom plane of a level camera
// is kept and the top one dropped, since casters above can still shadow what is seen.
void CShadowManager::BuildCasterPlanes()
{
    const CCameraManager* cameras = CCameraManager::GetInstance();
    const CCamera* view = cameras ? &cameras->GetActiveCamera() : nullptr;
    const CVector3f& light = m_lightDirection;
    for (int b = 0; b < kBufferCount; ++b)
    {
        const CCamera& lightCamera = m_lightCameras[b];
        int count = 0;
        auto add = [&](const CVector4f& plane) { m_casterPlanes[b][count++] = SShadowPlane::From(plane); };
        if (view)
            for (int plane : {CCamera::E_LEFT, CCamera::E_RIGHT, CCamera::E_BOTTOM, CCamera::E_TOP})
                if (NormalDot(view->planes[plane], light) >= 0.0f)
                    add(view->planes[plane]);
        // These four limit the casters to the area of the map and are used even without a camera
        // manager. The light's near plane is left out here and appears only in the light volume
        // below.
        for (int plane : {CCamera::E_LEFT, CCamera::E_RIGHT, CCamera::E_TOP, CCamera::E_BOTTOM})
            add(lightCamera.planes[plane]);
        if (view && NormalDot(view->planes[CCamera::E_NEAR], light) >= 0.0f)
            add(view->planes[CCamera::E_NEAR]);
        m_casterPlaneCounts[b] = count;
        const int volume[kLightVolumePlanes] = {CCamera::E_LEFT, CCamera::E_RIGHT, CCamera::E_TOP,
                                                CCamera::E_BOTTOM, CCamera::E_NEAR};
        for (int k = 0; k < kLightVolumePlanes; ++k)
            m_lightVolumePlanes[b][k] = SShadowPlane::From(lightCamera.planes[volume[k]]);
    }
}

// False when shadows are off or the buffer index is out of range, so callers can skip the caster
// without a check of their own.
bool CShadowManager::IsBoxInShadowBuffer(const float box[6], int buffer) const
{
    if (!m_enabled || buffer < 0 || buffer >= kBufferCount)
        return false;
    return BoxPassesPlanes(m_casterPlanes[buffer], m_casterPlaneCounts[buffer], box);
}

bool CShadowManager::IsBoxInLightVolume(const float box[6], int buffer) const
{
    if (!m_enabled || buffer < 0 || buffer >= kBufferCount)
        return false;
    return BoxPassesPlanes(m_lightVolumePlanes[buffer], kLightVolumePlanes, box);
}

// Tests buffer 0 only; the other overload takes the buffer index.
bool CShadowManager::IsBoxInLightVolume(const CVector3f& min, const CVector3f& max) const
{
    const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    return IsBoxInLightVolume(box, 0);
}

void CShadowManager::BeginShadowPass(SDeviceContext* context)
{
    if (!m_enabled)
        return;
    // The counter stays at 2 after a full pair and is wrapped only here, when the next pair
    // begins. The buffer follows from the number of draws and not from the pass itself, so the
    // pass of buffer 0 must be drawn first.
    if (m_passIndex == 2)
        m_passIndex = 0;
    const int b = m_passIndex & 1;
    // Joins world to light clip space with clip to texture space. It is taken when the pass draws,
    // and CShadowPass::Draw uploads both once the pair is done.
    m_lookupMatrices[b] = m_lightViewProjections[b] * m_textureMatrices[b];
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
        engine->SetShadowFlag(true);
    // Both maps are unbound from their samplers, because Direct3D 9 does not allow a texture to be
    // sampled while it is the depth target.
    if (context && context->device)
        for (uint32_t sampler = kFirstSampler; sampler < kFirstSampler + kBufferCount; ++sampler)
            SetTexture(context, int32_t(sampler), nullptr);
}

bool CShadowManager::FinishShadowPass()
{
    // The first pass of a pair makes this 1 and returns false, the second makes it 2 and returns
    // true.
    ++m_passIndex;
    return m_passIndex >= 2;
}

void CShadowManager::SetShaderConstants()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
        return;
    // With the factor 0.05 beside it, a distance d gives d * 0.05 - fadeStart, which is 0 at 20
    // units inside the half size of buffer 1 and 1 at that half size. A half size of 128 gives
    // 5.4.
    const float fadeStart = (m_halfSizes[1] - 20.0f) * 0.05f;
    float parameters[4] = {1.0f, 0.0f, fadeStart, 0.05f};
    if (m_depthFormat != D3DFMT_D24S8)
    {
        parameters[0] = 100001.0f;
        parameters[1] = 100000.0f;
    }
    const float focus0[4] = {m_focus[0].x, m_focus[0].y, m_focus[0].z, 0.0f};
    // The fourth component carries m_depthBias, a value separate from the per-buffer biases
    // already built into the texture matrices.
    const float focus1[4] = {m_focus[1].x, m_focus[1].y, m_focus[1].z, m_depthBias};
    engine->SetPixelConstant(kParameterRegister, parameters);
    engine->SetPixelConstant(kParameterRegister + 1, focus0);
    engine->SetPixelConstant(kParameterRegister + 2, focus1);
}
} // namespace NGraphicsEngine
