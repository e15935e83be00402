#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/ColorRGBA.h"

#include <map>
#include <string>
#include <vector>

struct SBitmap;

namespace NModelSystem
{
// Keeps the colour palettes: small bitmaps under "Models\Palettes\" whose
// pixels, top row first, become a list of colours.
class CPaletteManager : public IAppSystem, public CSingle<CPaletteManager>
{
public:
    using TPalette = std::vector<SColorRGBA>;

    const char* GetName() const override { return "CPaletteManager"; }

    // Loads "Models\Palettes\" + name (ending in ".bmp") under the master root
    // and keeps it under the lower-cased name without ".bmp", replacing an
    // earlier one. False, with a diagnostic, when the name or file is unusable.
    bool LoadPalette(const std::string& name);
    // By the lower-cased name without ".bmp"; null until loaded.
    const TPalette* FindPalette(const std::string& key) const;
    const std::map<std::string, TPalette>& GetPalettes() const { return m_palettes; }

    // The pixels of an 8, 24 or 32 bit bitmap, top row first, alpha full;
    // empty for other depths or pixel data shorter than the image.
    static TPalette ColoursOf(const SBitmap& bitmap);

private:
    std::map<std::string, TPalette> m_palettes;
};
} // namespace NModelSystem
