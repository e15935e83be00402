/*
 * Turns the frame number into textured quads on the screen. The text geometry lays out the glyphs,
 * Update scales them into a fixed-size quad buffer, and an instance of that block is queued in an
 * overlay pass registered with the render engine. Update has to run for each frame that should
 * show the number.
 */
#include "Main/FrameCounter.h"

#include "Base/Debug.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GuiPass.h"
#include "Graphics/RenderBlock3DText.h"
#include "Graphics/RenderBlockFont.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextGeometry.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <string>

namespace
{
// The text has at most 17 characters: "FRAME " and up to 11 for an int.
constexpr uint32_t kMaxQuads = 24;
// Top-left corner in back-buffer pixels, and pixels per font texel.
constexpr float kLeft = 8.0f;
constexpr float kTop = 8.0f;
constexpr float kScale = 2.0f;
} // namespace

CFrameCounter::CFrameCounter()
    : m_pass(std::make_unique<CGuiPass>()), m_block(std::make_unique<NGraphicsEngine::CRenderBlockFont>()),
      m_text(std::make_unique<NGraphicsEngine::CRenderBlock3DText>())
{
    m_pass->SetClearDepth(false);
    m_block->CreateQuadBuffer(kMaxQuads);
    const uint8_t yellow[4] = {255, 230, 80, 255};
    std::copy(std::begin(yellow), std::end(yellow), m_block->colour);
    m_instance = NGraphicsEngine::CRenderBlockInstance::Create();
    if (m_instance)
        m_instance->SetRenderBlock(m_block.get());
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->AddOverlayPass(m_pass.get());
}

// The engine was given a plain pointer to the pass, so the pass is taken out before m_pass frees
// it. The instance goes while its block still exists.
CFrameCounter::~CFrameCounter()
{
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->RemoveOverlayPass(m_pass.get());
    delete m_instance;
}

void CFrameCounter::Update(int frame)
{
    NGraphicsEngine::STextRequest request;
    request.text = "FRAME " + std::to_string(frame);
    request.fontName = kFontName;
    NGraphicsEngine::BuildTextGeometry(*m_text, request);
    const NGraphicsEngine::SVertexBufferResource* glyphs = m_text->GetVertexBuffer(0);
    // Cleared first, so that an early return draws nothing instead of the previous number.
    m_block->quadCount = 0;
    if (!m_text->font || !glyphs || !glyphs->Buffer() || m_text->glyphCount <= 0)
        return;
    m_block->GetMaterial().SetTexture(0, m_text->GetMaterial().GetTexture(0));
    float* out = m_block->LockQuads();
    if (!out)
        return;
    // The layout's y grows upward; the screen's downward, as fractions.
    const float width = float(std::max(1, NGraphicsEngine::g_displayMode.width));
    // The lower bound of 1 avoids a division by zero while no display mode is set.
    const float height = float(std::max(1, NGraphicsEngine::g_displayMode.height));
    const uint32_t quads = std::min(uint32_t(m_text->glyphCount), kMaxQuads);
    const auto* in = reinterpret_cast<const float*>(glyphs->Buffer()->GetCopy());
    for (uint32_t i = 0; i < quads * NGraphicsEngine::CRenderBlockFont::kVerticesPerQuad; ++i)
    {
        // With a width of 1280, a layout x of 10 becomes (8 + 2 * 10) / 1280, about 0.022 of the
        // screen.
        out[i * 4] = (kLeft + kScale * in[i * 4]) / width;
        out[i * 4 + 1] = (kTop - kScale * in[i * 4 + 1]) / height;
        out[i * 4 + 2] = in[i * 4 + 2];
        out[i * 4 + 3] = in[i * 4 + 3];
    }
    m_block->UnlockQuads();
    m_block->quadCount = quads;
    // The engine empties its passes' lists every frame.
    m_pass->ClearDrawList();
    if (m_instance)
        m_pass->AddEntry(0, m_instance);
    // The log line is written once, for the first number drawn.
    if (m_reported)
        return;
    m_reported = true;
    DebugPrintf("CFrameCounter: \"%s\" drawn in font %s, %u glyphs\n", request.text.c_str(), kFontName,
                unsigned(quads));
}
