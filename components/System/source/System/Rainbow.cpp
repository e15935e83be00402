/*
 * Draws a rainbow as one additive quad on the side of the camera opposite the sun. The constructor
 * builds the pass, block and instance once; Update then turns the frame to the light, samples the
 * weather in that direction and queues the instance only when Strength gives a visible result. The
 * instance is given raw pointers to the block and the matrices, so with an engine present the
 * destructor passes them to release queues instead of freeing them at once.
 */
#include "System/Rainbow.h"

#include "Base/Debug.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "System/Moon.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Weather.h"

#include <algorithm>
#include <cmath>

using namespace NGraphicsEngine;

CRainbow::CRainbow() : m_matrices(std::make_shared<SRenderInstanceData>())
{
    m_pass = MakeSkyBodyPass(kPassId);
    const float W = halfSize, D = distance;
    // With the default sizes the quad reaches 2000 units sideways at 1500 away, about 53 degrees
    // off its axis. The sizes are read once here, so changing halfSize later does not resize the
    // quad.
    const float quad[6][5] = {{-W, -W, -D, 0, 0}, {W, W, -D, 2, 2}, {-W, W, -D, 0, 2},
                              {-W, -W, -D, 0, 0}, {W, -W, -D, 2, 0}, {W, W, -D, 2, 2}};
    m_block = MakeSkyQuadBlock(quad, kTextureName);
    if (m_block)
    {
        // Light added onto the sky behind it.
        m_block->SetState(CRenderBlockOpen::E_ALPHA_BLEND, true, 1);
        m_block->SetState(CRenderBlockOpen::E_SOURCE_BLEND, true, NPlatform::D3DBLEND_SRCALPHA);
        m_block->SetState(CRenderBlockOpen::E_DEST_BLEND, true, NPlatform::D3DBLEND_ONE);
        m_block->SetState(CRenderBlockOpen::E_DEPTH_TEST, true, 1);
        m_block->addressMode = 2;
        m_block->vertexFlag = 0;
    }
    m_instance = CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_block);
        m_instance->SetRenderData(m_matrices.get());
    }
}

CRainbow::~CRainbow()
{
    CWaterPatchManager::RemoveReflectedPass(m_pass);
    if (m_pass)
        m_pass->SetEnabled(false);
    if (m_instance)
        QueueInstanceRelease(m_instance);
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
    {
        delete m_block;
        return;
    }
    if (m_block)
        engine->QueueRenderBlockRelease(m_block);
    // The void pointer drops the type but keeps the original deleter, so the engine can hold the
    // matrices without knowing what they are.
    std::shared_ptr<void> held = std::move(m_matrices);
    engine->QueueSharedRelease(held);
}

void CRainbow::SetEnabled(bool on)
{
    if (m_pass)
        m_pass->SetEnabled(on);
}

float CRainbow::Strength(float lightY, float amount, float overcast)
{
    // Downward light has a negative y, so the ramp is full once lightY reaches -0.0625. With
    // lightY -0.03125, amount 1 and overcast 0 the result is 0.15 x 0.5 = 0.075. For a positive
    // amount, overcast of 0.75 or more brings it to zero or below, which Update treats as hidden.
    const float sunUp = std::clamp(-16.0f * lightY, 0.0f, 1.0f);
    return (0.15f - 0.2f * overcast) * amount * sunUp;
}

void CRainbow::Update(const CVector3f& light, const CWeather* weather, const CVector3f& camera)
{
    m_shown = 0.0f;
    const float length = light.Length();
    const CVector3f L = length > 0.0f ? light / length : CVector3f(0.0f, -1.0f, 0.0f);
    // The quad's z axis points back at the sun, so the bow at -z stands opposite it.
    const CVector3f z = -L;
    CVector3f x = CVector3f::Cross(CVector3f(0.0f, 1.0f, 0.0f), z);
    // Vertical light is parallel to the up axis and leaves a zero cross product, so a fixed x axis
    // stands in.
    x = x.Length() > 1e-6f ? x.Normalized() : CVector3f(1.0f, 0.0f, 0.0f);
    const CVector3f y = CVector3f::Cross(z, x);
    const CVector3f rows[3] = {x, y, z};
    m_frame = CMatrix4f();
    for (int r = 0; r < 3; ++r)
        m_frame.SetRow(r, rows[r], 0.0f);
    m_frame.SetTranslation(camera);
    if (m_matrices)
        m_matrices->world[0] = m_matrices->world[1] = m_frame;
    if (!weather)
        return;
    const float flat = std::sqrt(L.x * L.x + L.z * L.z);
    const CVector3f along = flat > 0.0f ? CVector3f(L.x / flat, 0.0f, L.z / flat) : CVector3f();
    float amount = 0.0f;
    weather->ComputeSkyAmounts(camera + along * distance, amount);
    const float a = Strength(L.y, amount, weather->overcast);
    if (a <= 0.001f)
        return;
    m_shown = a;
    if (m_block)
    {
        const float colour[4] = {a, a, a, 1.0f};
        std::copy(colour, colour + 4, m_block->colour);
    }
    if (m_pass && m_instance && m_block)
    {
        m_pass->AddInstanceToPass(m_instance);
        if (!m_drawnReported)
        {
            m_drawnReported = true;
            DebugPrintf("CRainbow: drawn, alpha %.4f\n", double(a));
        }
    }
}
