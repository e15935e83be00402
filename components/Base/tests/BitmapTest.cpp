/*
 * Builds small BMP files in memory and checks what ReadBitmap takes from them or refuses, then
 * loads one from disk through LoadBitmap. MakeBmp turns an SBmpShape into bytes, and the shape can
 * contradict itself so that the header fields promise more or less than the file holds. ReadFrom
 * feeds the bytes through a RAM stream, whose name appears in the reports.
 */
#include "Base/Bitmap.h"

#include "Base/Stream.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The defaults describe a valid 24-bit file without a palette. The cases fill the fields by
// position, so their order must not change.
struct SBmpShape
{
    uint16_t bits = 24;
    uint32_t compression = 0;
    // The number the header claims; paletteEntries is what is really written, so the two can
    // disagree.
    uint32_t coloursUsed = 0;
    uint32_t paletteEntries = 0; // written
    uint32_t pixelBytes = 12;
    // Signed and 64 bits wide, because cases use both negative values and one close to 4 GiB.
    int64_t sizeAdjust = 0; // added to the file size field
};

std::string MakeBmp(const SBmpShape& shape)
{
    // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry.
    const uint32_t offset = 14 + 40 + 4 * shape.paletteEntries;
    const uint32_t size = static_cast<uint32_t>(offset + shape.pixelBytes + shape.sizeAdjust);
    std::string bmp = "BM" + Le32(size) + Le32(0) + Le32(offset);
    bmp += Le32(40) + Le32(2) + Le32(2) + Le16(1) + Le16(shape.bits) + Le32(shape.compression) +
           Le32(shape.pixelBytes) + Le32(2835) + Le32(2835) + Le32(shape.coloursUsed) + Le32(0);
    // Entry i begins with the byte i, which is the blue component, so a misplaced palette is
    // noticed.
    for (uint32_t i = 0; i < shape.paletteEntries; ++i)
        bmp += Le32(i);
    for (uint32_t i = 0; i < shape.pixelBytes; ++i)
        bmp += static_cast<char>(i);
    return bmp;
}

bool ReadFrom(const std::string& bytes, SBitmap& bitmap)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.bmp");
    return ReadBitmap(bitmap, stream);
}
} // namespace

TEST(Bitmap, PaletteSizes)
{
    struct SCase
    {
        const char* name;
        SBmpShape shape;
        size_t palette;
    };
    // A colours-used value of 0 means the full palette for 4 and 8 bits (16 and 256 entries) and
    // none for 24; any other value here is taken as the count.
    const SCase cases[] = {
        {"24-bit without colours used", {24, 0, 0, 0}, 0}, {"8-bit takes 256", {8, 0, 0, 256}, 256},
        {"8-bit with colours used", {8, 0, 16, 16}, 16},   {"4-bit takes 16", {4, 0, 0, 16}, 16},
        {"32-bit with colours used", {32, 0, 2, 2}, 2},    {"compression 2 is read", {4, 2, 0, 16}, 16},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SBitmap bitmap;
        ASSERT_TRUE(ReadFrom(MakeBmp(c.shape), bitmap));
        EXPECT_EQ(bitmap.palette.size(), c.palette);
        EXPECT_EQ(bitmap.pixels.size(), 12u);
        // Pixel bytes count up from 0, so a last value of 11 shows that reading began right behind
        // the palette.
        EXPECT_EQ(bitmap.pixels[11], 11);
        EXPECT_EQ(bitmap.infoHeader.width, 2);
    }
    SBitmap bitmap;
    ASSERT_TRUE(ReadFrom(MakeBmp({8, 0, 0, 256}), bitmap));
    EXPECT_EQ(bitmap.palette[1].blue, 1);
}

TEST(Bitmap, RefusedWithAReport)
{
    struct SCase
    {
        const char* name;
        std::string bytes;
        const char* report;
    };
    std::string notBmp = MakeBmp({});
    notBmp[0] = 'X';
    // The cuts fall inside a structure: 9 of the 14 file header bytes, 16 of the 40 info header
    // bytes, 446 of the 1024 palette bytes. The size field is offset 54 + 12 + adjustment: 1000
    // promises pixels that are not there, -20 gives 46, below the offset, and the last case gives
    // exactly 0xfffffff0.
    const std::vector<SCase> cases = {
        {"rle8", MakeBmp({8, 1, 0, 256}), "BMP file 'test.bmp' is rle encoded, format not supported yet"},
        {"empty", "", "Can't read BITMAPFILEHEADER from : test.bmp"},
        {"cut file header", MakeBmp({}).substr(0, 9), "Can't read BITMAPFILEHEADER from : test.bmp"},
        {"not a bitmap", notBmp, "test.bmp is not a bitmap file"},
        {"cut info header", MakeBmp({}).substr(0, 30), "Can't read BITMAPINFOHEADER from : test.bmp"},
        {"palette too large", MakeBmp({8, 0, 100000, 0}), "Error in palettedata in file : test.bmp"},
        {"colours used beyond 256", MakeBmp({24, 0, 0xffffffff, 0}),
         "Error in palettedata in file : test.bmp"},
        {"cut palette", MakeBmp({8, 0, 0, 256}).substr(0, 500), "Error in palettedata in file : test.bmp"},
        {"pixels beyond the file", MakeBmp({24, 0, 0, 0, 12, 1000}), "Error in pixeldata in file : test.bmp"},
        {"size field below the offset", MakeBmp({24, 0, 0, 0, 12, -20}),
         "Error in pixeldata in file : test.bmp"},
        {"size field of 4 GiB", MakeBmp({24, 0, 0, 0, 12, 0xfffffff0LL - 66}),
         "Error in pixeldata in file : test.bmp"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh one for each case, so a report from an earlier case cannot satisfy the check.
        CDiagnostics diagnostics;
        SBitmap bitmap;
        EXPECT_FALSE(ReadFrom(c.bytes, bitmap));
        EXPECT_TRUE(diagnostics.Saw(c.report));
    }
}

TEST(Bitmap, BigEndianFieldsAndLoadingByPath)
{
    CTempFolder folder;
    folder.Write("Sky/Gradient.BMP", MakeBmp({}));
    SBitmap bitmap;
    EXPECT_TRUE(LoadBitmap(bitmap, folder.Path() + "\\sky\\gradient.bmp"));
    // The name is kept as the caller wrote it, not as the file is spelled on disk.
    EXPECT_EQ(bitmap.name, folder.Path() + "\\sky\\gradient.bmp");
    EXPECT_EQ(bitmap.infoHeader.bitsPerPixel, 24);
    EXPECT_FALSE(LoadBitmap(bitmap, folder / "missing.bmp"));

    // While this global flag is set, loading by path fails even though the file exists. It is
    // cleared again for the tests that follow.
    NLibrary::g_syncLoadLock = true;
    EXPECT_FALSE(LoadBitmap(bitmap, folder / "Sky/Gradient.BMP"));
    NLibrary::g_syncLoadLock = false;

    // A big-endian file: the type reads "BM" only when swapped.
    std::string big = "MB";
    // Size 0x4a (74) and pixel offset 0x36 (54) leave 20 pixel bytes. Explicit lengths are needed
    // because the literals contain zero bytes.
    big += std::string("\0\0\0\x4a", 4) + std::string(4, '\0') + std::string("\0\0\0\x36", 4);
    big += std::string("\0\0\0\x28", 4) + std::string("\0\0\0\x02", 4) + std::string("\0\0\0\x02", 4) +
           std::string("\0\x01\0\x18", 4) + std::string(24, '\0') + std::string(20, 'p');
    NLibrary::g_readBigEndian = true;
    // The result is stored so that the global flag is reset before ASSERT_TRUE, which would leave
    // the test at once on failure.
    const bool read = ReadFrom(big, bitmap);
    NLibrary::g_readBigEndian = false;
    ASSERT_TRUE(read);
    EXPECT_EQ(bitmap.fileHeader.size, 0x4au);
    EXPECT_EQ(bitmap.infoHeader.bitsPerPixel, 24);
    EXPECT_EQ(bitmap.pixels.size(), 0x4au - 0x36u);
}
