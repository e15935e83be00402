#pragma once
// The capture harness's frame counter: "FRAME n" in the sample font at the
// top left of every frame, so that a saved frame tells which frame it is.
// Glyphs are laid out by the text geometry and drawn through a Font block in
// an overlay pass of its own. Main thread only.
#include <memory>

class CGuiPass;

namespace NGraphicsEngine
{
class CRenderBlockFont;
class CRenderBlock3DText;
class CRenderBlockInstance;
} // namespace NGraphicsEngine

class CFrameCounter
{
public:
    static constexpr const char* kFontName = "sample";

    CFrameCounter();
    ~CFrameCounter();
    CFrameCounter(const CFrameCounter&) = delete;
    CFrameCounter& operator=(const CFrameCounter&) = delete;

    // Lays out the frame's number and writes its glyph quads.
    void Update(int frame);

private:
    std::unique_ptr<CGuiPass> m_pass;
    std::unique_ptr<NGraphicsEngine::CRenderBlockFont> m_block;
    std::unique_ptr<NGraphicsEngine::CRenderBlock3DText> m_text;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    bool m_reported = false;
};
