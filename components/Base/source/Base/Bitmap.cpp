/*
 * Reads a BMP from a stream in file order: a 14-byte file header, a 40-byte info header, the
 * palette, then the pixel bytes at the offset the header gives. LoadBitmap opens a file by path
 * and passes it to ReadBitmap, which decodes the headers through CFieldReader and fetches the
 * pixels through ReadPixels. A failure stops the read where it happens, so fields decoded before
 * it stay in the SBitmap. Pixel bytes are kept as stored, with no row flipping or conversion.
 */
#include "Base/Bitmap.h"

#include "Base/Debug.h"
#include "Base/File.h"

#include <algorithm>
#include <new>

namespace
{
const uint16_t kBitmapType = 19778; // "BM"
const size_t kFileHeaderRest = 12;
const size_t kInfoHeaderBytes = 40;
const size_t kMaxPalette = 256;
const uint32_t kRle8 = 1;
const size_t kPixelChunk = 1 << 20;

// Fields in file order; swapped when the read-side big-endian flag is set.
class CFieldReader
{
public:
    explicit CFieldReader(const uint8_t* bytes) : m_bytes(bytes) {}
    template <class T> void operator()(T& value)
    {
        uint8_t raw[sizeof(T)];
        std::copy(m_bytes, m_bytes + sizeof(T), raw);
        if (!NLibrary::g_readBigEndian)
            std::reverse(raw, raw + sizeof(T)); // build from the most significant byte
        // With the flag clear, the bytes 42 4D are reversed to 4D 42 and add up to 0x4D42, which
        // is 19778.
        uint64_t bits = 0;
        for (uint8_t byte : raw)
            bits = bits << 8 | byte;
        // Signed fields go through the same unsigned bits, so a stored FFFFFFFF becomes -1 in an
        // int32_t.
        value = static_cast<T>(bits);
        m_bytes += sizeof(T);
    }

private:
    const uint8_t* m_bytes;
};

bool ReadExactly(NLibrary::CStream& stream, void* buffer, size_t bytes)
{
    size_t read = 0;
    stream.Read(buffer, 1, bytes, &read);
    return read == bytes;
}

// Grows with the bytes that actually arrive, so a lying header cannot make
// us allocate more than the file holds.
bool ReadPixels(NLibrary::CStream& stream, std::vector<uint8_t>& pixels, size_t bytes)
{
    pixels.clear();
    while (pixels.size() < bytes)
    {
        // The last chunk is cut to what remains, so the vector ends at exactly the requested size.
        const size_t chunk = std::min(kPixelChunk, bytes - pixels.size());
        const size_t start = pixels.size();
        pixels.resize(start + chunk);
        if (!ReadExactly(stream, pixels.data() + start, chunk))
            return false;
    }
    return true;
}

// Counts entries, not bytes. Up to 8 bits per pixel, a zero colour count means the full table, so
// 4 bits give 16 entries; at higher depths zero means no palette.
size_t PaletteSize(const SBitmap::SInfoHeader& info)
{
    if (info.bitsPerPixel <= 8)
        return info.coloursUsed ? info.coloursUsed : size_t(1) << info.bitsPerPixel;
    return info.coloursUsed;
}
} // namespace

bool ReadBitmap(SBitmap& bitmap, NLibrary::CStream& stream)
{
    const char* name = bitmap.name.empty() ? stream.GetName().c_str() : bitmap.name.c_str();
    uint8_t fileBytes[2 + kFileHeaderRest];
    if (!ReadExactly(stream, fileBytes, 2))
    {
        DebugPrintf("Can't read BITMAPFILEHEADER from : %s", name);
        return false;
    }
    SBitmap::SFileHeader& file = bitmap.fileHeader;
    CFieldReader{fileBytes}(file.type);
    if (!ReadExactly(stream, fileBytes + 2, kFileHeaderRest))
    {
        DebugPrintf("Can't read BITMAPFILEHEADER from : %s", name);
        return false;
    }
    if (file.type != kBitmapType)
    {
        DebugPrintf("%s is not a bitmap file", name);
        return false;
    }
    CFieldReader fileFields(fileBytes + 2);
    fileFields(file.size), fileFields(file.reserved1), fileFields(file.reserved2),
        fileFields(file.pixelOffset);

    uint8_t infoBytes[kInfoHeaderBytes];
    if (!ReadExactly(stream, infoBytes, sizeof infoBytes))
    {
        DebugPrintf("Can't read BITMAPINFOHEADER from : %s", name);
        return false;
    }
    SBitmap::SInfoHeader& info = bitmap.infoHeader;
    CFieldReader infoFields(infoBytes);
    infoFields(info.headerSize), infoFields(info.width), infoFields(info.height), infoFields(info.planes);
    infoFields(info.bitsPerPixel), infoFields(info.compression), infoFields(info.imageSize);
    infoFields(info.xPixelsPerMeter), infoFields(info.yPixelsPerMeter), infoFields(info.coloursUsed);
    infoFields(info.coloursImportant);

    const size_t paletteSize = PaletteSize(info);
    bitmap.palette.clear();
    // Checked before the resize, because the count comes straight from the file.
    if (paletteSize > kMaxPalette)
    {
        DebugPrintf("Error in palettedata in file : %s", name);
        return false;
    }
    bitmap.palette.resize(paletteSize);
    // Entries are four single bytes each, so they are read straight into the vector without byte
    // swapping.
    if (paletteSize && !ReadExactly(stream, bitmap.palette.data(), paletteSize * 4))
    {
        bitmap.palette.clear();
        DebugPrintf("Error in palettedata in file : %s", name);
        return false;
    }

    // Keeps the unsigned subtraction below from wrapping to a huge pixel size; equal values pass
    // and give no pixels.
    if (file.pixelOffset > file.size)
    {
        DebugPrintf("Error in pixeldata in file : %s", name);
        return false;
    }
    // The header's offset decides where the pixels begin, whatever position the palette read ended
    // at.
    stream.Seek(file.pixelOffset);
    if (info.compression == kRle8)
    {
        DebugPrintf("BMP file '%s' is rle encoded, format not supported yet", name);
        return false;
    }
    try
    {
        if (!ReadPixels(stream, bitmap.pixels, file.size - file.pixelOffset))
        {
            bitmap.pixels.clear();
            DebugPrintf("Error in pixeldata in file : %s", name);
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        bitmap.pixels.clear();
        DebugPrintf("Out of memory while reading : %s", name);
        return false;
    }
    return true;
}

bool LoadBitmap(SBitmap& bitmap, const std::string& path)
{
    if (NLibrary::g_syncLoadLock)
        return false;
    NLibrary::CFile file;
    if (!file.Open(path, 0, false))
        return false;
    // ReadBitmap can fail before it reaches the pixels, so those of an earlier load are dropped
    // here.
    bitmap.pixels.clear();
    bitmap.name = path;
    return ReadBitmap(bitmap, file);
}
