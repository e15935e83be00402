/*
 * Draws the interface's render block instances in ascending key order, after clearing whichever
 * targets are switched on. Depth testing and writing are off, so a later entry covers an earlier
 * one and the sort alone decides what is on top. Render states are reset and the block type bound
 * only when the type changes from one drawn entry to the next.
 */
#include "Graphics/GuiPass.h"

#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <functional>

using namespace NPlatform;

namespace NGraphicsEngine
{
// Gives each newly bound block type the same starting point, whatever the previous type left
// behind. Blending starts disabled, so a type that needs it has to enable it after this call. The
// depth switches are left to the caller.
void ApplyGuiRenderState(SDeviceContext& dc)
{
    CRenderDevice& device = *dc.device;
    SetAlphaTestEnable(&dc, false);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device.SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    device.SetRenderState(D3DRS_MULTISAMPLEMASK, 0xFFFF);
    device.SetRenderState(D3DRS_DEPTHBIAS, 0);
    device.SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    device.SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
    device.SetRenderState(D3DRS_SRGBWRITEENABLE, 1);
    for (uint32_t sampler = 0; sampler < 16; ++sampler)
    {
        device.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device.SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        device.SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
        device.SetSamplerState(sampler, D3DSAMP_SRGBTEXTURE, 0);
        device.SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
    }
}
} // namespace NGraphicsEngine

using namespace NGraphicsEngine;

void CGuiPass::SetClearColourValue(float r, float g, float b, float a)
{
    m_clearColourValue[0] = r;
    m_clearColourValue[1] = g;
    m_clearColourValue[2] = b;
    m_clearColourValue[3] = a;
}

// Compares addresses only and removes the first match; an instance that is not listed changes
// nothing.
void CGuiPass::RemoveEntry(const CRenderBlockInstance* instance)
{
    const auto at = std::find_if(m_entries.begin(), m_entries.end(),
                                 [instance](const SEntry& entry) { return entry.instance == instance; });
    if (at != m_entries.end())
        m_entries.erase(at);
}

void CGuiPass::Clear(SDeviceContext& dc) const
{
    uint32_t flags = 0;
    if (m_clearColour)
        flags |= D3DCLEAR_TARGET;
    if (m_clearDepth)
        flags |= D3DCLEAR_ZBUFFER;
    if (m_clearStencil)
        flags |= D3DCLEAR_STENCIL;
    if (flags)
        dc.device->Clear(flags, 0, m_clearDepthValue, uint32_t(m_clearStencilValue));
}

void CGuiPass::Draw()
{
    SDeviceContext* dc = m_context.deviceContext ? m_context.deviceContext : GetDeviceContext();
    if (!m_enabled || !dc || !dc->device)
        return;
    // Stored back because Bind and the blocks' Draw receive m_context, which may have come without
    // a device context.
    m_context.deviceContext = dc;
    Clear(*dc);
    // Equal keys fall back to the instance address, which keeps their order the same between
    // frames instead of letting them swap and flicker. std::less is used because plain < on
    // unrelated pointers has no guaranteed order.
    std::sort(m_entries.begin(), m_entries.end(), [](const SEntry& a, const SEntry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return std::less<const CRenderBlockInstance*>()(a.instance, b.instance);
    });
    const IRenderBlockType* previous = nullptr;
    for (const SEntry& entry : m_entries)
    {
        CRenderBlockInstance* instance = entry.instance;
        IRenderBlock* block =
            instance && !instance->IsQueuedForRelease() ? instance->GetRenderBlock() : nullptr;
        IRenderBlockType* type = block ? block->GetType() : nullptr;
        if (!type)
            continue;
        // Sorting is by key and not by type, so types A, A, B, A bind three times. Skipped entries
        // leave previous alone.
        if (type != previous)
        {
            previous = type;
            ApplyGuiRenderState(*dc);
            dc->device->SetRenderState(D3DRS_ZENABLE, 0);
            dc->device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
            // The interface's draws count apart from the world's.
            dc->device->SetDrawTag("gui");
            type->Bind(m_context);
        }
        block->Draw(m_context, *instance);
    }
    dc->device->SetDrawTag(nullptr);
}
