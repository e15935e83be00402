#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Graphics/RenderObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class CRenderPass;
class IRenderEngine;
class ITextureBase;
} // namespace NGraphicsEngine

// The clue indicators take their colour from the key "color" followed by
// this index.
inline int g_clueIndicatorColor = 0;

// One floating quad over a clue or a spotted animal. The renderer draws the
// previous frame while the main thread writes the next, so the transform is
// kept per frame parity with a spare copy.
struct SClueIndicator
{
    struct SVertex
    {
        CVector3f position;
        float u = 0.0f;
        float v = 0.0f;
        uint8_t colour[4] = {255, 255, 255, 255};
    };

    // Clearing it releases the entry.
    bool inUse = false;
    bool initialised = false;
    std::array<CMatrix4f, 3> transforms{};
    uint8_t opacity = 0;
    std::array<SVertex, 4> vertices{};
    std::array<uint16_t, 6> indices{};
    std::string textureName;
    std::shared_ptr<NGraphicsEngine::ITextureBase> texture;
    // The render frame whose parity picks the current transform.
    const uint32_t* renderFrame = nullptr;
    // The quad's block (texture 0 and the alpha tint) and the instance that
    // hands it to the indicator pass; empty without a render-block factory.
    NGraphicsEngine::SRenderObject render;

    CMatrix4f& Current();
    void SetPosition(const CVector3f& position);
    void SetPositionFromCurrent(const CVector3f& position);
    void SetOpacity(float value);
    void SetTexture(const std::string& name);
    void SetSize(float size);
    void BuildQuad(const float colour[4]);
};

// The 64 quads that clues and spotted animals share.
class CClueIndicatorPool
{
public:
    static constexpr int32_t kIndicatorCount = 64;

    CClueIndicatorPool();
    ~CClueIndicatorPool();
    CClueIndicatorPool(const CClueIndicatorPool&) = delete;
    CClueIndicatorPool& operator=(const CClueIndicatorPool&) = delete;
    // Reads "indicator_settings" once and builds the quads.
    void ReadSettings(const CPropertyContainer& settings);
    // Null when all are in use.
    SClueIndicator* Acquire();
    // The entries in use, unless the scope overlay is up or the markers are
    // hidden; the render list holds them until the next call. Each goes to
    // the indicator pass facing the camera, at its transform of the frame's
    // parity.
    void Draw(bool scopeOverlayShown, bool markersHidden);
    // Frees every entry; the blocks stay for the next use.
    void Release();
    // Hands the pass, the blocks and their instances back to the engine
    // (at shut-down, before the engine goes).
    void ReleaseDrawing();

    bool IsBuilt() const { return m_built; }
    float GetSize() const { return m_size; }
    const std::string& GetActiveTexture() const { return m_activeTexture; }
    const std::string& GetPassiveTexture() const { return m_passiveTexture; }
    const std::array<float, 4>& GetOutlineColour() const { return m_outlineColour; }
    const std::array<float, 4>& GetIndicatorColour() const { return m_indicatorColour; }
    const std::vector<const SClueIndicator*>& GetRenderList() const { return m_renderList; }
    SClueIndicator& GetEntry(int32_t index) { return m_entries[size_t(index)]; }
    int32_t CountInUse() const;
    // Entries handed to the indicator pass by the last Draw.
    int32_t CountDrawn() const { return m_drawn; }
    // The frame counter whose parity the transforms follow.
    void SetRenderFrame(uint32_t frame) { m_renderFrame = frame; }

private:
    // The pass and every entry's block, once an engine and a factory exist.
    bool PrepareDrawing();
    void BuildBlock(SClueIndicator& entry) const;

    bool m_built = false;
    float m_size = 1.0f;
    std::string m_activeTexture = "indicators\\indicator_clue1_active_dif.dds";
    std::string m_passiveTexture = "indicators\\indicator_clue1_passive_dif.dds";
    // Held while the pool lives: an indicator taking its texture later finds
    // it loaded and reads no file (a synchronous read is refused while the
    // streamer is busy, as after a long teleport).
    std::array<std::shared_ptr<NGraphicsEngine::ITextureBase>, 2> m_heldTextures;
    std::array<float, 4> m_outlineColour{1.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> m_indicatorColour{0.75f, 0.14f, 0.11f, 1.0f};
    std::vector<const SClueIndicator*> m_renderList;
    uint32_t m_renderFrame = 0;
    NGraphicsEngine::IRenderEngine* m_engine = nullptr;
    NGraphicsEngine::CRenderPass* m_pass = nullptr;
    int32_t m_drawn = 0;
    std::array<SClueIndicator, kIndicatorCount> m_entries{};
};
