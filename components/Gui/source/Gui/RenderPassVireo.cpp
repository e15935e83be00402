/*
 * Gathers UI instances and lights between frames and draws them in one go. Draw publishes the
 * lights, sets up the camera, sorts the items if the pass is transparent, and then binds each
 * block type as it changes and draws the blocks. Once Draw is past its check for being enabled and
 * having a device, it leaves both lists empty, so they must be filled again for the next frame.
 * Instances and lights are held as plain pointers and have to outlive that draw.
 */
#include "Gui/RenderPassVireo.h"

#include "Graphics/Camera.h"
#include "Graphics/LightManager.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>

namespace
{
// Vertex registers the pass publishes its lights to: per slot the position
// with the range, then the colour.
constexpr uint32_t kRegLights = 64;

// An instance without render data sorts as if it stood at the origin.
CVector3f ItemPosition(const NGraphicsEngine::CRenderBlockInstance* item)
{
    const NGraphicsEngine::SRenderInstanceData* data = item->GetRenderData();
    return data ? data->world[0].GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

CRenderPassVireo::CRenderPassVireo(int16_t priority, bool transparent,
                                   std::shared_ptr<NGraphicsEngine::CCamera> camera)
    : CRenderPass(priority), m_uiCamera(std::move(camera)), m_transparent(transparent)
{
    SetEnabled(true);
    SetClearDepth(false);
    SetClearDepthValue(0.0f); // reversed depth: far is 0
    // Draw reads these slots as depth write (0), depth test (1), depth function (2) and alpha
    // blending (3). Transparent items are tested against depth but do not write it, so they cannot
    // hide one another.
    SetState(0, transparent ? 0 : 1);
    SetState(1, 1);
    // With reversed depth the nearer pixel has the greater value. Letting equal values pass allows
    // a later item at the same depth to draw over an earlier one.
    SetState(2, NPlatform::D3DCMP_GREATEREQUAL);
    SetState(3, transparent ? 1 : 0);
}

CRenderPassVireo::~CRenderPassVireo() = default;

// Null is ignored, but an instance added twice is drawn twice.
void CRenderPassVireo::AddInstanceToDrawList(NGraphicsEngine::CRenderBlockInstance* instance)
{
    if (instance)
        m_items.push_back(instance);
}

bool CRenderPassVireo::AddLight(NGraphicsEngine::SLight* light)
{
    for (NGraphicsEngine::SLight*& slot : m_lights)
        if (!slot)
        {
            slot = light;
            return true;
        }
    return false;
}

void CRenderPassVireo::ClearLights() { std::fill(std::begin(m_lights), std::end(m_lights), nullptr); }

// Depth is the distance from the item to the eye along the third row of the camera's world matrix.
// With the eye at z = 10 and that row (0, 0, 1), items at z = 0 and z = 4 get 10 and 6, so the one
// at 0 draws first.
void CRenderPassVireo::SortBackToFront(const NGraphicsEngine::CCamera& camera)
{
    const CVector3f eye = camera.world.GetTranslation();
    const CVector3f axis(camera.world.m[2][0], camera.world.m[2][1], camera.world.m[2][2]);
    auto depth = [&](const NGraphicsEngine::CRenderBlockInstance* item) {
        const CVector3f offset = eye - ItemPosition(item);
        return axis.x * offset.x + axis.y * offset.y + axis.z * offset.z;
    };
    // Stable, so items at equal depth keep the order in which they were added.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&](const auto* a, const auto* b) { return depth(a) > depth(b); });
}

void CRenderPassVireo::Draw()
{
    using namespace NPlatform;
    NGraphicsEngine::SPassContext& context = *GetContext();
    NGraphicsEngine::SDeviceContext* dc = context.deviceContext;
    CRenderDevice* device = dc ? dc->device : nullptr;
    if (!IsEnabled() || !device)
        return;
    // Starts as zeros and is sent whole, so an unused slot overwrites whatever light an earlier
    // pass left in its registers.
    float lights[kLightSlots * 2][4] = {};
    for (int slot = 0; slot < kLightSlots; ++slot)
        if (const NGraphicsEngine::SLight* light = m_lights[slot])
        {
            // Each slot takes two registers: slot 1 fills rows 2 and 3, which land in registers 66
            // and 67.
            lights[slot * 2][0] = light->position.x;
            lights[slot * 2][1] = light->position.y;
            lights[slot * 2][2] = light->position.z;
            lights[slot * 2][3] = light->range;
            std::copy(std::begin(light->lightColour), std::end(light->lightColour), lights[slot * 2 + 1]);
        }
    device->SetVertexShaderConstantF(kRegLights, &lights[0][0], kLightSlots * 2);

    if (m_items.empty())
    {
        // An empty pass returns before PrepareContext, so a requested depth clear is carried out
        // here. The value 0 is the far end of reversed depth.
        if (GetFlags() & E_CLEAR_DEPTH)
            device->Clear(D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
        ClearLights();
        return;
    }
    NGraphicsEngine::PrepareContext(context, this);
    if (m_uiCamera)
    {
        // The pass works on its own copy, allocated once and reused, so that reversing depth does
        // not alter the shared UI camera. The assignment overwrites the copy each frame, which is
        // why reversing has to follow it.
        if (!m_drawCamera)
            m_drawCamera = std::make_unique<NGraphicsEngine::CCamera>();
        *m_drawCamera = *m_uiCamera;
        m_drawCamera->EnableReversedDepth();
        NGraphicsEngine::SetCameraData(context, m_drawCamera.get());
        // Without a UI camera there is no eye to sort by, and transparent items draw in the order
        // they were added.
        if (m_transparent)
            SortBackToFront(*m_drawCamera);
    }
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
    {
        // Comes after the camera is set, so that the constants are written from this pass's
        // camera.
        engine->WriteCameraConstants(context);
        engine->UploadConstants(dc);
    }
    PreDraw(context);
    const NGraphicsEngine::IRenderBlockType* bound = nullptr;
    for (NGraphicsEngine::CRenderBlockInstance* item : m_items)
    {
        NGraphicsEngine::IRenderBlock* block = item->GetRenderBlock();
        // An item already marked for release stays in the list until the end of the draw but is
        // passed over.
        if (!block || (item->GetFlags() & NGraphicsEngine::CRenderBlockInstance::kReleaseBit))
            continue;
        NGraphicsEngine::IRenderBlockType* type = block->GetType();
        if (!type)
            continue;
        if (type != bound)
        {
            type->Bind(context);
            // Applied after Bind so that the pass, not the block type, has the last word on depth
            // and blending.
            device->SetRenderState(D3DRS_ZENABLE, GetState(1) ? 1 : 0);
            device->SetRenderState(D3DRS_ZWRITEENABLE, GetState(0) ? 1 : 0);
            device->SetRenderState(D3DRS_ZFUNC, uint32_t(GetState(2)));
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, GetState(3) ? 1 : 0);
            bound = type;
        }
        block->Draw(context, *item);
    }
    // Every apply refills the list: a presentation that stops running stops
    // being drawn.
    m_items.clear();
    ClearLights();
}
