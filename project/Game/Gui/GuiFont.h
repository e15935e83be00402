#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NGraphicsEngine
{
class ITextureBase;
}

// A bitmap font of the engine's windows: the ".abc" glyph file and its ".dds"
// atlas.
class CGuiFont
{
public:
    static constexpr uint32_t kVersion = 5;
    static constexpr size_t kHeaderSize = 22;
    static constexpr size_t kGlyphFileSize = 24;

    struct SGlyph
    {
        int16_t values[8] = {};
        int16_t extra = 0;
        uint8_t bytes[2] = {};
    };

    // Reads a whole ".abc" file image; false, with the font left empty, when
    // the version is not 5 or the counts need more bytes than there are.
    bool Read(const uint8_t* data, size_t size);

    const float* GetParameters() const { return m_parameters; }
    uint16_t GetCharacterCount() const { return m_characterCount; }
    const std::vector<uint16_t>& GetCharacterTable() const { return m_characters; }
    uint32_t GetGlyphCount() const { return uint32_t(m_glyphs.size()); }
    const std::vector<SGlyph>& GetGlyphs() const { return m_glyphs; }
    const std::shared_ptr<NGraphicsEngine::ITextureBase>& GetTexture() const { return m_texture; }
    void SetTexture(std::shared_ptr<NGraphicsEngine::ITextureBase> texture) { m_texture = std::move(texture); }

private:
    float m_parameters[4] = {};
    uint16_t m_characterCount = 0;
    std::vector<uint16_t> m_characters;
    uint8_t m_loaded = 0;
    std::vector<SGlyph> m_glyphs;
    std::shared_ptr<NGraphicsEngine::ITextureBase> m_texture;
};

// How the engine's windows write text: colour, scale and font.
struct CGuiTextStyle
{
    uint8_t colour[4] = {255, 255, 255, 255};
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    CGuiFont* font = nullptr;
};
