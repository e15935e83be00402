#include "Graphics/PaletteManager.h"

#include "Base/Bitmap.h"
#include "Base/Debug.h"

namespace NModelSystem
{
bool CPaletteManager::LoadPalette(const std::string& name)
{
    SBitmap bitmap;
    if (!LoadBitmap(bitmap, name + ".bmp"))
    {
        DebugPrintf("CPaletteManager: cannot load the palette %s\n", name.c_str());
        return false;
    }
    TPalette& palette = m_palettes[name];
    palette.clear();
    for (const SBitmap::SPaletteEntry& entry : bitmap.palette)
        palette.push_back(SColor{entry.blue, entry.green, entry.red, entry.reserved});
    return true;
}

const CPaletteManager::TPalette* CPaletteManager::FindPalette(const std::string& name) const
{
    const auto it = m_palettes.find(name);
    return it == m_palettes.end() ? nullptr : &it->second;
}
} // namespace NModelSystem
