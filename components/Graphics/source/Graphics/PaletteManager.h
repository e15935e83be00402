#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NModelSystem
{
// Keeps the models' colour palettes.
class CPaletteManager : public IAppSystem, public CSingle<CPaletteManager>
{
public:
    struct SColor
    {
        uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    };
    using TPalette = std::vector<SColor>;

    const char* GetName() const override { return "CPaletteManager"; }

    // Loads the palette of the bitmap `name` + ".bmp" at once; false, with a
    // diagnostic, when the file is missing or not a bitmap.
    bool LoadPalette(const std::string& name);
    // Null until the palette is loaded.
    const TPalette* FindPalette(const std::string& name) const;

private:
    std::map<std::string, TPalette> m_palettes;
};
} // namespace NModelSystem
