#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

// A BMP file as read: its headers, its palette and its pixel bytes.
struct SBitmap
{
    struct SFileHeader
    {
        uint16_t type = 0;
        uint32_t size = 0;
        uint16_t reserved1 = 0;
        uint16_t reserved2 = 0;
        uint32_t pixelOffset = 0;
    };
    struct SInfoHeader
    {
        uint32_t headerSize = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint16_t planes = 0;
        uint16_t bitsPerPixel = 0;
        uint32_t compression = 0;
        uint32_t imageSize = 0;
        int32_t xPixelsPerMeter = 0;
        int32_t yPixelsPerMeter = 0;
        uint32_t coloursUsed = 0;
        uint32_t coloursImportant = 0;
    };
    struct SPaletteEntry
    {
        uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    };

    std::string name;
    std::vector<uint8_t> pixels;
    SFileHeader fileHeader;
    SInfoHeader infoHeader;
    std::vector<SPaletteEntry> palette; // at most 256
};

// Refused while the synchronous-load lock is set; false when the file does not open.
bool LoadBitmap(SBitmap& bitmap, const std::string& path);
// False, with a diagnostic, for anything that is not a readable BMP.
bool ReadBitmap(SBitmap& bitmap, NLibrary::CStream& stream);
