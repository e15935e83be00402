/*
 * Places two camera-centred textured quads along the sun's direction and derives the scene's main
 * light from the same orientation. Init makes the pass and both blocks. In a frame, UpdateLight
 * comes first: it turns the orientation to the hour, mixes the colours for cloud, glare and water,
 * and writes the light. Submit then copies the matrices into the render data, queues the instances
 * and tints the quads by the height UpdateLight left in m_lightDirection. The render side may
 * still be reading matrices and blocks, so matrices exist in two copies and the destructor hands
 * everything to deferred release.
 */
#include "System/Sun.h"

#include "Graphics/GenericRenderBlock.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Atmosphere.h"
#include "System/Landscape/WaterPatchManager.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace NGraphicsEngine;

const CVector3f kSunAtNoon(0.0f, 0.98f, 1.0f);

float SunSaturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

float SunLerp(float a, float b, float t) { return a + (b - a) * t; }

// Copies exactly four floats, so both arrays must hold at least four, even where only the RGB part
// matters.
void SunCopy(float* out, const float* in) { std::copy(in, in + 4, out); }

// Writes the copy the coming draw reads; the other may be drawn right now.
void WriteSunMatrix(SRenderInstanceData* data, const CMatrix4f& matrix)
{
    // The frame counter's lowest bit picks the copy: frame 6 writes world[0], frame 7 writes
    // world[1].
    if (data)
        data->world[GetGraphicsFrameCounter() & 1] = matrix;
}

// Returns null when no instance can be made, so users of the result test it first. The block may
// be null here; Init sets it once the blocks exist.
CRenderBlockInstance* MakeSunInstance(IRenderBlock* block, SRenderInstanceData* data)
{
    CRenderBlockInstance* instance = CRenderBlockInstance::Create();
    if (!instance)
        return nullptr;
    instance->SetRenderBlock(block);
    instance->SetRenderData(data);
    return instance;
}

void SetSunVertex(SGenericVertex& vertex, float x, float y, float z, float u, float v)
{
    vertex = SGenericVertex{};
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.uv0[0] = u;
    vertex.uv0[1] = v;
    std::fill(vertex.colour, vertex.colour + 4, 1.0f);
}
} // namespace

// The light gets provisional values here, so it is usable before the first UpdateLight replaces
// its direction and colours. Without a light manager m_light stays null and the sun only computes
// its values.
CSun::CSun(float hours)
    : m_discMatrices(std::make_shared<SRenderInstanceData>()),
      m_haloMatrices(std::make_shared<SRenderInstanceData>())
{
    m_discInstance = MakeSunInstance(nullptr, m_discMatrices.get());
    m_haloInstance = MakeSunInstance(nullptr, m_haloMatrices.get());
    if (CLightManager* lights = CLightManager::GetInstance())
    {
        m_light = &lights->GetSun();
        m_light->direction = CVector3f(1.0f, -1.0f, 1.0f).Normalized();
        m_light->position = CVector3f(0.0f, 0.0f, 0.0f);
        m_light->range = m_light->GetAttenuationDistance(0.25f);
        const float second[4] = {0.5f, 0.5f, 0.5f, 0.0f};
        SunCopy(m_light->colour0, second);
        m_light->kind = 1;
        m_light->priority = 100;
        m_light->active = true;
    }
    m_orientation = BuildSkyOrientation(hours, kSunAtNoon);
    m_haloOrientation = m_orientation;
    m_lightDirection = (-m_orientation.GetRow(1)).Normalized();
    m_shadingDirection = m_lightDirection;
    for (auto& colour : m_applied)
        std::fill(colour, colour + 4, 1.0f);
}

// The pass leaves the water's reflection list and is switched off before the things it draws are
// released. Without an engine the blocks are deleted at once and the matrices go with their
// members.
CSun::~CSun()
{
    CWaterPatchManager::RemoveReflectedPass(m_pass);
    if (m_pass)
        m_pass->SetEnabled(false);
    for (CRenderBlockInstance* instance : {m_discInstance, m_haloInstance})
        if (instance)
            QueueInstanceRelease(instance);
    IRenderEngine* engine = IRenderEngine::GetInstance();
    for (CRenderBlockOpen* block : {m_disc, m_halo})
    {
        if (!block)
            continue;
        if (engine)
            engine->QueueRenderBlockRelease(block);
        else
            delete block;
    }
    if (engine)
        for (auto* data : {&m_discMatrices, &m_haloMatrices})
        {
            // Converting to shared_ptr<void> keeps the original deleter, so the engine can hold
            // the matrices without knowing their type.
            std::shared_ptr<void> held = std::move(*data);
            engine->QueueSharedRelease(held);
        }
}

// Builds a flat square of two triangles at local y = height, the axis that points to the sun. The
// apparent size follows from halfSize / height: the disc's 8 / 150 is about 3 degrees to each
// side, the halo's 80 / 50 about 58. The caller gets null on any failure.
CRenderBlockOpen* CSun::MakeBlock(float halfSize, float height, const char* texture)
{
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    if (!factory)
        return nullptr;
    CGenericRenderBlock generic;
    generic.kindName = "Open";
    generic.vertices.resize(6);
    const float s = halfSize;
    SetSunVertex(generic.vertices[0], -s, height, -s, 0.0f, 0.0f);
    SetSunVertex(generic.vertices[1], s, height, s, 1.0f, 1.0f);
    SetSunVertex(generic.vertices[2], -s, height, s, 0.0f, 1.0f);
    SetSunVertex(generic.vertices[3], -s, height, -s, 0.0f, 0.0f);
    SetSunVertex(generic.vertices[4], s, height, -s, 1.0f, 0.0f);
    SetSunVertex(generic.vertices[5], s, height, s, 1.0f, 1.0f);
    if (CTextureManager* textures = CTextureManager::GetInstance())
        generic.material.SetTexture(0, textures->GetTexture(texture));
    IRenderBlock* made = factory->CreateRenderBlockByName("Open");
    auto* open = dynamic_cast<CRenderBlockOpen*>(made);
    if (!open || !open->CreateFromGeneric(generic))
    {
        // The factory made this block, so the factory also destroys it, whether the cast or the
        // creation failed.
        if (made)
            factory->DestroyRenderBlock(made);
        return nullptr;
    }
    // Added onto the sky; hidden by what stands in front, never hiding anything.
    open->SetState(CRenderBlockOpen::E_ALPHA_BLEND, true, 1);
    open->SetState(CRenderBlockOpen::E_SOURCE_BLEND, true, NPlatform::D3DBLEND_SRCALPHA);
    open->SetState(CRenderBlockOpen::E_DEST_BLEND, true, NPlatform::D3DBLEND_ONE);
    open->SetState(CRenderBlockOpen::E_DEPTH_WRITE, true, 0);
    open->SetState(CRenderBlockOpen::E_DEPTH_TEST, true, 1);
    open->addressMode = 0;
    return open;
}

void CSun::Init()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
        return;
    m_pass = engine->CreateRenderPass(kSunPassId, true);
    m_pass->SetEnabled(true);
    // The sea mirrors the sun.
    CWaterPatchManager::AddReflectedPass(m_pass);
    m_halo = MakeBlock(80.0f, 50.0f, "Atmosphere\\sun_gradient_dif.dds");
    m_disc = MakeBlock(8.0f, 150.0f, "Atmosphere\\sun_dif.dds");
    if (m_haloInstance)
        m_haloInstance->SetRenderBlock(m_halo);
    if (m_discInstance)
        m_discInstance->SetRenderBlock(m_disc);
    // Both copies are filled, so whichever one the first draw reads holds a valid matrix even
    // before Submit has run.
    m_haloMatrices->world[0] = m_haloMatrices->world[1] = m_haloOrientation;
    m_discMatrices->world[0] = m_discMatrices->world[1] = m_orientation;
}

void CSun::SetEnabled(bool on)
{
    if (m_pass)
        m_pass->SetEnabled(on);
}

// Works on local copies of the colours, so the public inputs stay as they were written and the
// mixing never accumulates from frame to frame.
void CSun::UpdateLight(const SSunView& view)
{
    m_orientation = BuildSkyOrientation(view.hours, kSunAtNoon);
    m_orientation.SetTranslation(view.cameraPosition);
    float a[4];
    float b[4];
    float c2[4];
    SunCopy(a, ambientColour);
    SunCopy(b, sunColour);
    for (int i = 0; i < 4; ++i)
        c2[i] = 2.0f * specularColour[i];
    // Brightness of the ambient colour, held at 0.2 or more so that the cloud greys below don't go
    // black at night. With ambient 0.5 in each channel and cloudDimming 1, ambient becomes (0.65,
    // 0.7, 0.75) and sun (0.9, 0.95, 1.0) before glare.
    const float lum = std::max(0.2125f * a[0] + 0.7154f * a[1] + 0.0721f * a[2], 0.2f);
    const bool underwater = view.terrainLoaded && view.cameraPosition.y < kWaterLevel;
    if (!underwater)
    {
        const float k = cloudDimming;
        const float ambientGrey[3] = {1.3f, 1.4f, 1.5f};
        const float sunGrey[3] = {1.8f, 1.9f, 2.0f};
        // Glare from looking into last frame's sun.
        const float g = std::max(CVector3f::Dot(m_shadingDirection, view.cameraDirection), 0.0f);
        // Cubing keeps weak glare almost unnoticed. With glare at 20 or more, g = 0.5 gives m =
        // 0.3 and s = 0.973, while g = 1 gives m = 0.6 and s = 0.784, the strongest dimming for
        // unit vectors.
        const float m = g * 0.6f * std::min(view.glare / 20.0f, 1.0f);
        const float s = 1.0f - m * m * m;
        for (int i = 0; i < 3; ++i)
        {
            a[i] = SunLerp(a[i], lum * ambientGrey[i], k);
            b[i] = s * SunLerp(b[i], lum * sunGrey[i], k);
        }
        b[3] *= s;
    }
    // Stored before the underwater mix, so these colours and the above-water sum carry no water
    // tint; m_combined further down does.
    SunCopy(m_applied[0], a);
    SunCopy(m_applied[1], b);
    SunCopy(m_applied[2], c2);
    for (int i = 0; i < 4; ++i)
        m_aboveWaterCombined[i] = SunSaturate(a[i] + b[i]);
    if (underwater)
    {
        // The tint grows with depth and is complete 100 units down: a camera at y = 150 gives w =
        // 0.5. The sun colour heads for half the fog colour, the ambient for all of it.
        const float w = std::min((kWaterLevel - view.cameraPosition.y) * 0.01f, 1.0f);
        for (int i = 0; i < 3; ++i)
        {
            a[i] = SunLerp(a[i], view.underwaterColour[i], w);
            b[i] = SunLerp(b[i], view.underwaterColour[i] * 0.5f, w);
        }
    }
    m_lightDirection = -m_orientation.GetRow(1);
    CVector3f shading = m_lightDirection;
    // Far below the horizon the sun lights from the other side, and never
    // from under the ground.
    if (shading.y > 0.15f)
        shading = -shading;
    // Between 0.01 and 0.15 the direction is flattened to almost level rather than flipped, so y =
    // 0.1 becomes 0.01 and y = 0.5 becomes -0.5. Changing y breaks the unit length, hence the
    // normalising below. m_lightDirection keeps the unflipped value, which Submit needs for the
    // sun's real height.
    shading.y = std::min(shading.y, 0.01f);
    m_shadingDirection = shading.Normalized();
    if (m_light)
    {
        m_light->direction = m_shadingDirection;
        SunCopy(m_light->colour0, a);
        SunCopy(m_light->lightColour, b);
        SunCopy(m_light->colour2, c2);
    }
    for (int i = 0; i < 4; ++i)
        m_combined[i] = SunSaturate(a[i] + b[i]);
    if (IRenderEngine* engine = IRenderEngine::GetInstance())
    {
        engine->SetColourA(shaderColours[0]);
        engine->SetColourB(shaderColours[1]);
    }
    m_haloOrientation = m_orientation;
}

// Runs after UpdateLight, whose orientation and light direction it uses. The matrices are written
// even when there is no pass or block to queue.
void CSun::Submit()
{
    WriteSunMatrix(m_haloMatrices.get(), m_haloOrientation);
    WriteSunMatrix(m_discMatrices.get(), m_orientation);
    if (m_pass && m_haloInstance && m_halo)
        m_pass->AddInstanceToPass(m_haloInstance);
    if (m_pass && m_discInstance && m_disc)
        m_pass->AddInstanceToPass(m_discInstance);
    // c is 0.9 with the sun on the horizon and reaches 0 once |y| is 0.6, so the tint fades out as
    // the sun climbs.
    const float c = std::max(0.9f - 1.5f * std::fabs(m_lightDirection.y), 0.0f);
    // Near the horizon the sun turns orange-red.
    if (m_disc)
    {
        // Red stays fixed while green and blue drop. At the horizon the disc is (2.0, 0.65, 0.2)
        // and the halo below (0.2, 0.164, 0.02); with c = 0 both are neutral.
        const float disc[4] = {2.0f, 2.0f * (1.0f - 0.75f * c), 2.0f * (1.0f - c), 1.0f};
        SunCopy(m_disc->colour, disc);
    }
    if (m_halo)
    {
        const float halo[4] = {0.2f, 0.2f * (1.0f - 0.2f * c), 0.2f * (1.0f - c), 1.0f};
        SunCopy(m_halo->colour, halo);
    }
}

// Points into the live block, so the values change with the next Submit; null while there is no
// disc.
const float* CSun::GetDiscColour() const { return m_disc ? m_disc->colour : nullptr; }

const float* CSun::GetHaloColour() const { return m_halo ? m_halo->colour : nullptr; }
