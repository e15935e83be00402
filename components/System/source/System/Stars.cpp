/*
 * Generates a fixed field of stars and draws it as additive point sprites centred on the camera.
 * CStars creates the type, block, matrices, instance and pass, then fills the block with vertices
 * from BuildStarField. In each Update it queues the instance and stores a new orientation, which
 * Draw later reads from one of two matrix copies. Brightness reaches the drawing code through the
 * type: Bind turns it into an alpha and Draw skips the field when it is 0.
 */
#include "System/Stars.h"

#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/VertexStream.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/Atmosphere.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace NGraphicsEngine
{
namespace
{
// Set by the first type constructed and cleared only by that same one. The block's GetType and
// Draw both go through it, so without a type nothing is drawn.
CStarsRenderBlock::CStarsRenderBlockType* g_starsType = nullptr;

// The run-time library's generator: x = x * 214013 + 2531011, 15 bits out.
class CStarRandom
{
public:
    explicit CStarRandom(uint32_t seed) : m_state(seed) {}
    // Uniform in [-1, 1].
    float Next()
    {
        // The 15-bit draw runs from 0 to 32767: 0 gives -1 and 32767 gives exactly 1.
        return float(LcgDraw(m_state)) / 16383.5f - 1.0f;
    }

private:
    uint32_t m_state;
};
} // namespace

std::vector<SStarVertex> BuildStarField(int count)
{
    std::vector<SStarVertex> stars;
    stars.reserve(size_t(std::max(count, 0)));
    // The constant seed makes the same sky on every run.
    CStarRandom random(1);
    for (int i = 0; i < count; ++i)
    {
        float u[7];
        // All seven numbers are drawn up front, which fixes their order. Drawing more or fewer per
        // star would shift the sequence and change every star after the first.
        for (float& value : u)
            value = random.Next();
        // No component can be exactly 0, because 16383.5 is not a whole number, so there is no
        // zero vector to normalise.
        const CVector3f direction = CVector3f(u[2], u[1], u[0]).Normalized();
        // Distances lie between 100 and 500 and gather around 300, as a product of two uniform
        // numbers is usually small. With 0.5 and -0.5 the distance is 250. The fourth vertex value
        // below has the same bias towards its low end: 0.5 and -0.5 give 0.25 x 20 + 0.1 = 5.1.
        const float distance = 300.0f + 200.0f * u[3] * u[4];
        stars.push_back({direction.x * distance, direction.y * distance, direction.z * distance,
                         std::fabs(u[5] * u[6]) * 20.0f + 0.1f});
    }
    return stars;
}

CStarsRenderBlock::CStarsRenderBlockType* GetStarsRenderBlockType() { return g_starsType; }

CStarsRenderBlock::CStarsRenderBlockType::CStarsRenderBlockType() : CRenderBlockType("Stars")
{
    if (!g_starsType)
        g_starsType = this;
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        vertexShader = shaders->GetVertexShader("StarsShader");
        pixelShader = shaders->GetFragmentShader("StarsShader");
    }
    // One four-float element covers the whole vertex, the position and the extra value behind it.
    const SVertexElementCompact element = {0, 4, 2, NPlatform::D3DDECLUSAGE_POSITION, 0};
    declaration = CreateVertexDeclaration(&element, 1);
}

CStarsRenderBlock::CStarsRenderBlockType::~CStarsRenderBlockType()
{
    FreeGpuResource(declaration);
    if (g_starsType == this)
        g_starsType = nullptr;
}

IRenderBlock* CStarsRenderBlock::CStarsRenderBlockType::CreateRenderBlock()
{
    return new CStarsRenderBlock();
}

void CStarsRenderBlock::CStarsRenderBlockType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, vertexShader);
    SetPixelShader(dc, pixelShader);
    dc->device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Points of light far off: they hide nothing drawn after them.
    dc->device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // Light is added in proportion to its alpha, so overlapping stars grow brighter and their
    // drawing order does not matter.
    SetBlendFactors(dc, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    dc->device->SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    // The render state takes a 32-bit integer, so the float's bits are passed unchanged; a numeric
    // conversion would send the integer 1 instead.
    dc->device->SetRenderState(D3DRS_POINTSIZE, std::bit_cast<uint32_t>(1.0f));
    SetSamplerAddress(dc, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    SetSamplerMaxAnisotropy(dc, 0, 1);
    SetSamplerFilter(dc, 0, 0.0f, 3, 2);
    // Brightness 64 gives alpha 0.5, and 128 or more gives full strength. The value is read at
    // Bind, so a change shows from the next Bind on.
    const float alpha[4] = {1.0f, 1.0f, 1.0f, std::min(float(brightness) / 128.0f, 1.0f)};
    dc->device->SetPixelShaderConstantF(0, alpha, 1);
}

CStarsRenderBlock::~CStarsRenderBlock() = default;

IRenderBlockType* CStarsRenderBlock::GetType() const { return g_starsType; }

void CStarsRenderBlock::Setup(SPassContext& context) { m_material.BindTexture(context.deviceContext, 0, 0); }

void CStarsRenderBlock::SetStarVertices(const SStarVertex* data, int count)
{
    // The old buffer goes first, so null data, a count of zero or less, or a failed creation all
    // leave an empty block that Draw skips. The count is set only once a buffer exists.
    ReleaseGpuResource(m_vertexBuffer);
    m_vertexBuffer = nullptr;
    m_starCount = 0;
    if (!data || count <= 0)
        return;
    m_vertexBuffer =
        CreateVertexBuffer(NPlatform::D3DPOOL_MANAGED, int32_t(sizeof(SStarVertex)), count, 0, data);
    if (m_vertexBuffer)
        m_starCount = count;
}

void CStarsRenderBlock::Draw(SPassContext& context, CRenderBlockInstance& instance)
{
    SDeviceContext* dc = context.deviceContext;
    NPlatform::CRenderDevice* device = dc ? dc->device : nullptr;
    if (!device || !m_vertexBuffer || !g_starsType || g_starsType->brightness == 0)
        return;
    const SRenderInstanceData* data = instance.GetRenderData();
    // The parity of the frame number picks the matrix copy, so frame 7 reads copy 0 and frame 8
    // copy 1. This has to stay in step with the copy that Update writes.
    CMatrix4f world = data ? data->world[(context.frameNumber - 1) & 1] : CMatrix4f();
    // Only the rotation of the stored matrix is kept. Using the camera position of this very draw
    // keeps the stars centred on the viewer, so moving about never brings them closer.
    for (int i = 0; i < 3; ++i)
        world.m[3][i] = context.cameraPosition[i];
    const CMatrix4f clip = world * context.viewProjection;
    device->SetVertexShaderConstantF(0, &clip.m[0][0], 4);
    SetVertexDeclaration(dc, g_starsType->declaration);
    device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, sizeof(SStarVertex));
    dc->stream0BaseVertex = 0;
    device->SetRenderState(NPlatform::D3DRS_POINTSPRITEENABLE, 1);
    device->DrawPrimitive(NPlatform::D3DPT_POINTLIST, 0, uint32_t(m_starCount));
    // Switched off again so that later point draws do not inherit sprite texturing.
    device->SetRenderState(NPlatform::D3DRS_POINTSPRITEENABLE, 0);
}
} // namespace NGraphicsEngine

using namespace NGraphicsEngine;

CStars::CStars()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    auto type = std::make_unique<CStarsRenderBlock::CStarsRenderBlockType>();
    // Kept as a plain pointer because ownership moves away below, either to the engine or to
    // m_ownType. A refused type leaves it null, and SetBrightness then reaches no type.
    m_type = type.get();
    if (engine && CRenderBlockFactory::GetInstance())
    {
        if (!engine->RegisterRenderBlockType(std::move(type)))
            m_type = nullptr;
    }
    else
        m_ownType = std::move(type);
    m_block = new CStarsRenderBlock();
    m_matrices = std::make_shared<SRenderInstanceData>();
    m_instance = CRenderBlockInstance::Create();
    if (m_instance)
    {
        m_instance->SetRenderBlock(m_block);
        m_instance->SetRenderData(m_matrices.get());
    }
    if (engine)
    {
        m_pass = engine->CreateRenderPass(kStarsPassId, true);
        m_pass->SetEnabled(true);
    }
    const std::vector<SStarVertex> stars = BuildStarField(kStarCount);
    m_block->SetStarVertices(stars.data(), int(stars.size()));
    if (CTextureManager* textures = CTextureManager::GetInstance())
        m_block->GetMaterial().SetTexture(0, textures->GetTexture("Atmosphere\\star_dif.dds"));
    m_block->SetSortKey(7);
}

CStars::~CStars()
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (m_pass)
        m_pass->SetEnabled(false);
    if (m_instance)
        QueueInstanceRelease(m_instance);
    // The block and matrices may still be in use by a queued draw, so the engine releases them
    // later. The type is unregistered only if the engine took it; otherwise m_ownType frees it.
    if (engine)
    {
        engine->QueueRenderBlockRelease(m_block);
        std::shared_ptr<void> held = std::move(m_matrices);
        engine->QueueSharedRelease(held);
        if (m_type && m_type != m_ownType.get())
            engine->UnregisterRenderBlockType(m_type);
    }
    else
        delete m_block;
}

void CStars::SetEnabled(bool on)
{
    if (m_pass)
        m_pass->SetEnabled(on);
}

void CStars::SetBrightness(uint8_t brightness)
{
    m_brightness = brightness;
    // The cast yields null for a null m_type, so the call is harmless then. The member copy serves
    // the log message in Update, the type's copy the drawing.
    if (auto* type = dynamic_cast<CStarsRenderBlock::CStarsRenderBlockType*>(m_type))
        type->brightness = brightness;
}

void CStars::Update(float hours, const CVector3f& camera)
{
    if (m_pass && m_instance)
    {
        // Queued even at brightness 0, since Draw does the skipping; only the one-time log message
        // waits for a visible sky.
        m_pass->AddInstanceToPass(m_instance);
        if (m_brightness > 0 && !m_drawnReported)
        {
            m_drawnReported = true;
            DebugPrintf("CStars: drawn, brightness %d\n", int(m_brightness));
        }
    }
    // The clock is passed on half a day ahead, so midnight goes in as 12 and hour 20 as 32.
    m_orientation = BuildSkyOrientation(hours + 12.0f, CVector3f(0.0f, 1.0f, 1.0f));
    m_orientation.SetTranslation(camera);
    // The copy the draw of this frame will read; the other may be in a draw now.
    m_matrices->world[GetGraphicsFrameCounter() & 1] = m_orientation;
}
