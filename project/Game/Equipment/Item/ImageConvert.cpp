/*
 * Loads an image, makes it 24-bit, optionally rescales it and saves it in another format, printing
 * a diagnostic at whichever step fails. The bitmap in hand is owned by a TBitmap, so an early
 * return frees it.
 */
#include "Game/Equipment/Item/ImageConvert.h"

#include "Base/Debug.h"

#include <FreeImage.h>

#include <filesystem>
#include <memory>

namespace
{
struct SBitmapRelease
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using TBitmap = std::unique_ptr<FIBITMAP, SBitmapRelease>;
} // namespace

bool ConvertImageFile(const std::string& source, const std::string& destination, int32_t width,
                      int32_t height)
{
    FREE_IMAGE_FORMAT inputFormat = FreeImage_GetFileType(source.c_str(), 0);
    // The file's content decides first and its name is only the fallback: a PNG named .jpg is
    // still loaded as a PNG.
    if (inputFormat == FIF_UNKNOWN)
        inputFormat = FreeImage_GetFIFFromFilename(source.c_str());
    if (inputFormat == FIF_UNKNOWN)
    {
        DebugPrintf("Unknown input format (%s)\n", source.c_str());
        return false;
    }
    const FREE_IMAGE_FORMAT outputFormat = FreeImage_GetFIFFromFilename(destination.c_str());
    if (outputFormat == FIF_UNKNOWN)
    {
        DebugPrintf("Unknown output format (%s)\n", destination.c_str());
        return false;
    }
    TBitmap image;
    {
        const TBitmap loaded(FreeImage_Load(inputFormat, source.c_str(), 0));
        if (!loaded)
        {
            DebugPrintf("Unable to load source bitmap %s\n", source.c_str());
            return false;
        }
        // The conversion returns a new bitmap, so the loaded one is still ours and is freed at the
        // end of this block.
        image.reset(FreeImage_ConvertTo24Bits(loaded.get()));
    }
    if (!image)
    {
        DebugPrintf("Error converting %s to 24-bit format\n", source.c_str());
        return false;
    }
    if (width > 0 && height > 0)
    {
        // Rescaling also makes a new bitmap; reset frees the old one only after the call has read
        // it.
        image.reset(FreeImage_Rescale(image.get(), width, height, FILTER_BICUBIC));
        if (!image)
        {
            DebugPrintf("Error rescaling %s to %dx%d\n", source.c_str(), width, height);
            return false;
        }
    }
    if (!FreeImage_Save(outputFormat, image.get(), destination.c_str(), JPEG_QUALITYGOOD | JPEG_OPTIMIZE))
    {
        std::error_code code;
        // The error_code overload does not throw when there is no file to delete.
        std::filesystem::remove(destination, code);
        DebugPrintf("Error converting %s to %s\n", source.c_str(), destination.c_str());
        return false;
    }
    return true;
}
