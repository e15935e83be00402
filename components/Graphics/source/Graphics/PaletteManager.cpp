/*
 * Turns bitmap files into flat colour lists and keeps them by name. LoadPalette reads the file,
 * ColoursOf converts it and FindPalette hands out the stored list. The width is not kept: the
 * colour at column x of row y in an image w wide is entry y * w + x. A bitmap that loads but
 * cannot be converted is stored as an empty list.
 */
#include "Graphics/PaletteManager.h"

#include "Base/Bitmap.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"

#include <cctype>
#include <cstdlib>

namespace NModelSystem
{
namespace
{
constexpr size_t kPaletteSuffixLength = 4; // ".bmp"

// Cuts four characters whatever they are, so the name must have at least that many; LoadPalette
// checks this first. "Skin.BMP" gives "skin".
std::string PaletteKey(const std::string& name)
{
    std::string key = name.substr(0, name.size() - kPaletteSuffixLength);
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}
} // namespace

CPaletteManager::TPalette CPaletteManager::ColoursOf(const SBitmap& bitmap)
{
    const uint32_t bits = bitmap.infoHeader.bitsPerPixel;
    if (bits != 8 && bits != 24 && bits != 32)
        return {};
    const int64_t width = bitmap.infoHeader.width;
    // Widened before llabs, since the lowest 32-bit value has no positive counterpart. The sign
    // only tells the row order.
    const int64_t height = std::llabs(int64_t(bitmap.infoHeader.height));
    const bool bottomUp = bitmap.infoHeader.height > 0;
    if (width <= 0 || height == 0)
        return {};
    // Rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes and occupy 12.
    const uint64_t rowBytes = (uint64_t(width) * bits / 8 + 3) / 4 * 4;
    if (rowBytes * uint64_t(height) > bitmap.pixels.size())
    {
        DebugPrintf("CPaletteManager: the pixels of %s are cut short\n", bitmap.name.c_str());
        return {};
    }
    TPalette colours;
    colours.reserve(size_t(width * height));
    for (int64_t y = 0; y < height; ++y)
    {
        const uint8_t* row = bitmap.pixels.data() + rowBytes * uint64_t(bottomUp ? height - 1 - y : y);
        for (int64_t x = 0; x < width; ++x)
        {
            SColorRGBA colour;
            colour.a = 255;
            if (bits == 8)
            {
                const uint8_t index = row[x];
                // An index past the colour table is not looked up, but still yields an entry, so
                // positions hold.
                if (index < bitmap.palette.size())
                {
                    colour.r = bitmap.palette[index].red;
                    colour.g = bitmap.palette[index].green;
                    colour.b = bitmap.palette[index].blue;
                }
            }
            else
            {
                // Stored blue, green, red; a fourth byte is ignored.
                const uint8_t* pixel = row + x * (bits / 8);
                colour.b = pixel[0];
                colour.g = pixel[1];
                colour.r = pixel[2];
            }
            colours.push_back(colour);
        }
    }
    return colours;
}

bool CPaletteManager::LoadPalette(const std::string& name)
{
    if (name.size() < kPaletteSuffixLength)
    {
        DebugPrintf("CPaletteManager: the palette name '%s' is too short\n", name.c_str());
        return false;
    }
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string root = paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : std::string();
    SBitmap bitmap;
    if (!LoadBitmap(bitmap, root + "Models\\Palettes\\" + name))
    {
        DebugPrintf("CPaletteManager: cannot load the palette %s\n", name.c_str());
        return false;
    }
    const std::string key = PaletteKey(name);
    // Reached only after a successful load, so a failed one keeps the earlier palette.
    TPalette& colours = m_palettes[key] = ColoursOf(bitmap);
    DebugPrintf("CPaletteManager: palette \"%s\" loaded, %zu colours\n", key.c_str(), colours.size());
    return true;
}

const CPaletteManager::TPalette* CPaletteManager::FindPalette(const std::string& key) const
{
    // The pointer stays valid while other palettes load, because map entries do not move.
    const auto it = m_palettes.find(key);
    return it == m_palettes.end() ? nullptr : &it->second;
}
} // namespace NModelSystem
