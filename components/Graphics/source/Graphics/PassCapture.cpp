#include "Graphics/PassCapture.h"

#include "Base/Debug.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace NGraphicsEngine
{
void CPassCapture::BeginFrame()
{
    if (m_pending.empty())
        return;
    m_prefix = std::move(m_pending);
    m_pending.clear();
    m_active = true;
    m_failed = false;
    // A prefix such as "passes/start" keeps the pictures together; a folder
    // that cannot be made shows as the first picture's failed write.
    const std::filesystem::path folder = std::filesystem::path(m_prefix).parent_path();
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    m_index = 0;
    m_written = 0;
}

void CPassCapture::EndFrame()
{
    if (!m_active)
        return;
    m_active = false;
    if (!m_failed)
        DebugPrintf("CPassCapture: %d pictures of the frame written as \"%s_NN_*.png\"\n", m_written,
                    m_prefix.c_str());
}

void CPassCapture::AfterPass(IRenderPass& pass)
{
    if (!m_active || m_failed)
        return;
    auto* drawn = dynamic_cast<CRenderPass*>(&pass);
    // A pass with nothing to draw left the picture as it was.
    if (!drawn || !drawn->IsEnabled() || !drawn->HasWork())
        return;
    const SRenderTargetSet* target = drawn->GetRenderTargetSet();
    if (!target)
        if (const SRenderDevice* device = GetRenderDevice())
            target = device->currentSet;
    Capture(GetRenderPassName(pass.GetId()), target,
            drawn->GetDrawList().CountInstances(GetRenderBlockTypeCount()));
}

void CPassCapture::Capture(const char* name, const SRenderTargetSet* target, int32_t instances)
{
    if (!m_active || m_failed)
        return;
    const SDeviceContext* context = GetDeviceContext();
    NPlatform::CRenderDevice* device = context ? context->device : nullptr;
    const SSurfaceResource* colour = target ? target->colour[0] : nullptr;
    const NPlatform::CSurface* surface = colour ? colour->Surface() : nullptr;
    // Depth-only targets (the shadow maps) have no picture.
    if (!device || !surface)
        return;
    std::vector<uint8_t> rgba;
    if (!device->ReadSurface(*surface, rgba))
        return;
    // Passes keep values of their own in the target's alpha; the picture
    // shows the colours as the frame does.
    for (size_t k = 3; k < rgba.size(); k += 4)
        rgba[k] = 255;
    char file[64];
    std::snprintf(file, sizeof file, "_%02d_%s.png", m_index, name);
    const std::string path = m_prefix + file;
    const uint32_t width = surface->GetDesc().width;
    const uint32_t height = surface->GetDesc().height;
    if (!NPlatform::WriteImagePng(path, rgba.data(), width, height))
    {
        // Said once; the frame and the run go on.
        DebugPrintf("CPassCapture: cannot write \"%s\"; the frame's other pictures are skipped\n", path.c_str());
        m_failed = true;
        return;
    }
    ++m_index;
    ++m_written;
    if (instances >= 0)
        DebugPrintf("CPassCapture: \"%s\": %s, %d instances, %u x %u\n", path.c_str(), name, instances, width,
                    height);
    else
        DebugPrintf("CPassCapture: \"%s\": %s, %u x %u\n", path.c_str(), name, width, height);
}
} // namespace NGraphicsEngine
