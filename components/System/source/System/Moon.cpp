/*
 * Hangs a textured quad in the sky around the camera, turns it with the hour and tints it by its
 * height. The constructor builds a pass, a block and an instance that points at the block and at a
 * shared set of matrices; Update rewrites the matrices and the block's colour and adds the
 * instance to the pass. The destructor hands them to ReleaseBody, which also undoes the reflection
 * entry made by MakeSkyBodyPass. The pass starts disabled, so nothing shows before
 * SetEnabled(true).
 */
#include "System/Moon.h"

#include "Base/Debug.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockOpen.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/TextureManager.h"
#include "System/Atmosphere.h"
#include "System/Landscape/WaterPatchManager.h"

#include <algorithm>
#include <cmath>

namespace NMoonDetail
{
using namespace NGraphicsEngine;

// The moon's path is tilted apart from the sun's.
const CVector3f kMoonAtNoon(0.0f, 0.77f, 0.85f);

// The quad is 12 units wide and lies 50 units along its local y axis, so from the origin it spans
// about 14 degrees: 2 x atan(6 / 50).
constexpr float kMoonQuad[6][5] = {{-6, 50, -6, 0, 0}, {6, 50, 6, 1, 1}, {-6, 50, 6, 0, 1},
                                   {-6, 50, -6, 0, 0}, {6, 50, -6, 1, 0}, {6, 50, 6, 1, 1}};
} // namespace NMoonDetail

using namespace NMoonDetail;

NGraphicsEngine::CRenderBlockOpen* MakeSkyQuadBlock(const float corners[6][5], const char* texture)
{
    CRenderBlockFactory* factory = CRenderBlockFactory::GetInstance();
    if (!factory)
        return nullptr;
    CGenericRenderBlock generic;
    generic.kindName = "Open";
    generic.vertices.resize(6);
    for (int i = 0; i < 6; ++i)
    {
        SGenericVertex& v = generic.vertices[i];
        v = SGenericVertex{};
        std::copy(corners[i], corners[i] + 3, v.position);
        v.uv0[0] = corners[i][3];
        v.uv0[1] = corners[i][4];
        std::fill(v.colour, v.colour + 4, 1.0f);
    }
    if (CTextureManager* textures = CTextureManager::GetInstance())
        generic.material.SetTexture(0, textures->GetTexture(texture));
    IRenderBlock* made = factory->CreateRenderBlockByName("Open");
    auto* open = dynamic_cast<CRenderBlockOpen*>(made);
    // A block of another type fails the cast, and one that rejects the data fails the second test.
    // In both cases "made" still holds it, so it can go back to the factory.
    if (!open || !open->CreateFromGeneric(generic))
    {
        if (made)
            factory->DestroyRenderBlock(made);
        return nullptr;
    }
    return open;
}

NGraphicsEngine::CRenderPass* MakeSkyBodyPass(int32_t id)
{
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
        return nullptr;
    CRenderPass* pass = engine->CreateRenderPass(id, true);
    pass->SetEnabled(false);
    pass->SetClearDepth(false);
    pass->SetState(0, 0);
    pass->SetState(1, 1);
    // The sea mirrors the moon and the rainbow too.
    CWaterPatchManager::AddReflectedPass(pass);
    return pass;
}

namespace NMoonDetail
{
// The matrices go in as a plain pointer, so the caller's shared pointer has to keep them alive. A
// null block is passed on as it is; Update tests for it before adding the instance.
CRenderBlockInstance* MakeBodyInstance(IRenderBlock* block, SRenderInstanceData* data)
{
    CRenderBlockInstance* instance = CRenderBlockInstance::Create();
    if (!instance)
        return nullptr;
    instance->SetRenderBlock(block);
    instance->SetRenderData(data);
    return instance;
}

void ReleaseBody(CRenderPass* pass, CRenderBlockInstance* instance, CRenderBlockOpen* block,
                 std::shared_ptr<SRenderInstanceData>& matrices)
{
    CWaterPatchManager::RemoveReflectedPass(pass);
    if (pass)
        pass->SetEnabled(false);
    if (instance)
        QueueInstanceRelease(instance);
    IRenderEngine* engine = IRenderEngine::GetInstance();
    if (!engine)
    {
        delete block;
        return;
    }
    if (block)
        engine->QueueRenderBlockRelease(block);
    // The move empties the caller's pointer, so destroying the moon does not free matrices the
    // queue still holds.
    std::shared_ptr<void> held = std::move(matrices);
    engine->QueueSharedRelease(held);
}

void WriteBodyMatrices(SRenderInstanceData* data, const CMatrix4f& frame)
{
    if (!data)
        return;
    data->world[0] = data->world[1] = frame;
    data->previousWorld = frame;
}
} // namespace NMoonDetail

CMoon::CMoon() : m_matrices(std::make_shared<SRenderInstanceData>())
{
    m_pass = MakeSkyBodyPass(kPassId);
    m_block = MakeSkyQuadBlock(kMoonQuad, kTextureName);
    if (m_block)
    {
        m_block->SetState(CRenderBlockOpen::E_DEPTH_TEST, true, 1);
        m_block->vertexFlag = 1;
    }
    m_instance = MakeBodyInstance(m_block, m_matrices.get());
}

CMoon::~CMoon() { ReleaseBody(m_pass, m_instance, m_block, m_matrices); }

void CMoon::SetEnabled(bool on)
{
    if (m_pass)
        m_pass->SetEnabled(on);
}

void CMoon::ColourForHeight(float y, float out[4])
{
    // At y = 0, f is 0.8 and g is 0, giving (0.7, 0.14, 0), a deep red. At y = 0.4, f is 0.2 and g
    // is 0.6, giving (0.7, 0.56, 0.42). From about 0.53 up f is 0 and the tint is an even grey.
    // The sign of y makes no difference.
    const float f = std::max(0.8f - 1.5f * std::fabs(y), 0.0f);
    const float g = std::max(1.0f - 2.0f * f, 0.0f);
    out[0] = 0.7f;
    out[1] = 0.7f * (1.0f - f);
    out[2] = 0.7f * g;
    out[3] = 1.0f;
}

const float* CMoon::GetColour() const { return m_colour; }

void CMoon::Update(float hours, const CVector3f& camera)
{
    m_frame = BuildSkyOrientation(hours - 12.0f, kMoonAtNoon);
    // Row 1 is where the quad's local y axis points, from the camera to the moon; negated, it is
    // the way the light travels.
    moonDirection = -m_frame.GetRow(1);
    m_frame.SetTranslation(camera);
    WriteBodyMatrices(m_matrices.get(), m_frame);
    if (m_pass && m_instance && m_block)
    {
        m_pass->AddInstanceToPass(m_instance);
        // Below the horizon the ground hides it: said once it is up.
        if (moonDirection.y < 0.0f && !m_drawnReported)
        {
            m_drawnReported = true;
            DebugPrintf("CMoon: drawn\n");
        }
    }
    ColourForHeight(moonDirection.y, m_colour);
    if (m_block)
        std::copy(m_colour, m_colour + 4, m_block->colour);
}
