/*
 * Converts between tightly packed 8-bit pixel arrays, top row first, and image files or encoded
 * memory blocks, by way of FreeImage bitmaps. The two writers differ only in format and alpha and
 * share Save, which has BitmapOf build the bitmap, then saves and frees it. The two readers detect
 * the format from the data, convert to 32 bits and copy the rows out, one as RGBA and the other as
 * BGRA. Failure is a false return, and when loading or converting fails the outputs stay as they
 * were.
 */
#include "platform/Render/RenderDevice.h"

#include <FreeImage.h>

#include <cstring>

namespace NPlatform
{
namespace
{
// FreeImage keeps rows bottom-up in BGRA order.
FIBITMAP* BitmapOf(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha)
{
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), alpha ? 32 : 24);
    if (!bitmap)
        return nullptr;
    // A 24-bit bitmap has no alpha byte, so the row steps by 3 bytes per pixel while the source
    // still steps by 4.
    const uint32_t bytes = alpha ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y)
    {
        // Turns the rows over: with height 4, source row 0 goes to scanline 3 and row 3 to
        // scanline 0. Each scanline is asked for by number because FreeImage pads rows to a
        // multiple of 4 bytes.
        uint8_t* row = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        const uint8_t* source = rgba + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x)
        {
            row[x * bytes + FI_RGBA_RED] = source[x * 4];
            row[x * bytes + FI_RGBA_GREEN] = source[x * 4 + 1];
            row[x * bytes + FI_RGBA_BLUE] = source[x * 4 + 2];
            if (alpha)
                row[x * bytes + FI_RGBA_ALPHA] = source[x * 4 + 3];
        }
    }
    return bitmap;
}

bool Save(FREE_IMAGE_FORMAT format, const std::string& path, const uint8_t* rgba, uint32_t width,
          uint32_t height, bool alpha)
{
    if (!rgba || width == 0 || height == 0)
        return false;
    FIBITMAP* bitmap = BitmapOf(rgba, width, height, alpha);
    if (!bitmap)
        return false;
    const bool saved = FreeImage_Save(format, bitmap, path.c_str(), 0) != 0;
    // BitmapOf hands the bitmap over to this function, which frees it whether or not the save
    // worked.
    FreeImage_Unload(bitmap);
    return saved;
}
} // namespace

bool WriteImagePng(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    return Save(FIF_PNG, path, rgba, width, height, true);
}

bool WriteImageBmp(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height)
{
    return Save(FIF_BMP, path, rgba, width, height, false);
}

bool ReadImageFile(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN)
        return false;
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
    if (!loaded)
        return false;
    // The conversion makes a second bitmap, so the loaded one is released before the check and
    // only the converted one has to be freed below.
    FIBITMAP* bitmap = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!bitmap)
        return false;
    width = FreeImage_GetWidth(bitmap);
    height = FreeImage_GetHeight(bitmap);
    // Widened before multiplying, since width times height times 4 can pass 32 bits.
    rgba.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        uint8_t* target = rgba.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x)
        {
            target[x * 4] = row[x * 4 + FI_RGBA_RED];
            target[x * 4 + 1] = row[x * 4 + FI_RGBA_GREEN];
            target[x * 4 + 2] = row[x * 4 + FI_RGBA_BLUE];
            target[x * 4 + 3] = row[x * 4 + FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(bitmap);
    return true;
}

bool DecodeImageBgra(const void* data, size_t size, std::vector<uint8_t>& bgra, uint32_t& width,
                     uint32_t& height)
{
    if (!data || size == 0 || size > 0x7fffffffu)
        return false;
    // FreeImage's memory handle never writes into a buffer it was given.
    FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), DWORD(size));
    if (!memory)
        return false;
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
    // An unknown format gives null here instead of returning, so that the memory handle is closed
    // on both paths.
    FIBITMAP* loaded = format == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(format, memory, 0);
    FreeImage_CloseMemory(memory);
    if (!loaded)
        return false;
    FIBITMAP* bitmap = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!bitmap)
        return false;
    width = FreeImage_GetWidth(bitmap);
    height = FreeImage_GetHeight(bitmap);
    bgra.assign(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = FreeImage_GetScanLine(bitmap, int(height - 1 - y));
        uint8_t* target = bgra.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x)
        {
            target[x * 4] = row[x * 4 + FI_RGBA_BLUE];
            target[x * 4 + 1] = row[x * 4 + FI_RGBA_GREEN];
            target[x * 4 + 2] = row[x * 4 + FI_RGBA_RED];
            target[x * 4 + 3] = row[x * 4 + FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(bitmap);
    return width > 0 && height > 0;
}
} // namespace NPlatform
