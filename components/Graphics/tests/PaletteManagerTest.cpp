/*
 * Checks how BMP files become named colour palettes, and how colours are taken from a bitmap in
 * memory. Bmp24 builds file bytes, WritePalette puts them below the temporary master root,
 * LoadPalette reads them through the global path manager, and FindPalette or GetPalettes shows
 * what was kept. The path manager must therefore be installed before a load. ColoursOf needs none
 * of this and is tested without the fixture.
 */
#include "Graphics/PaletteManager.h"

#include "Base/Bitmap.h"
#include "Base/PathManager.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palette_manager_test
{
// A 24-bit bottom-up BMP of width x height pixels given top row first as RGB.
std::string Bmp24(int32_t width, int32_t height, const std::vector<SColorRGBA>& topRowFirst)
{
    // BMP rows are padded to a multiple of four bytes: width 1 gives (3 + 3) / 4 * 4 = 4, width 2
    // gives 8, and width 4 gives 12 with no padding.
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) / 4 * 4;
    std::string pixels;
    for (int32_t y = height - 1; y >= 0; --y)
    {
        std::string row;
        for (int32_t x = 0; x < width; ++x)
        {
            const SColorRGBA& c = topRowFirst[size_t(y * width + x)];
            row += char(c.b);
            row += char(c.g);
            row += char(c.r);
        }
        row.resize(rowBytes, '\0');
        pixels += row;
    }
    // The file header takes 14 bytes and the info header 40, so the pixels start at byte 54. A
    // 24-bit file has no colour table between them.
    const uint32_t headers = 14 + 40;
    return "BM" + NTest::Le32(headers + uint32_t(pixels.size())) + NTest::Le32(0) + NTest::Le32(headers) +
           NTest::Le32(40) + NTest::Le32(uint32_t(width)) + NTest::Le32(uint32_t(height)) + NTest::Le16(1) +
           NTest::Le16(24) + NTest::Le32(0) + NTest::Le32(uint32_t(pixels.size())) + NTest::Le32(2835) +
           NTest::Le32(2835) + NTest::Le32(0) + NTest::Le32(0) + pixels;
}

SColorRGBA Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    SColorRGBA c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = 255;
    return c;
}

class PaletteManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CPathManager::SetInstance(&paths);
        paths.SetMasterRoot(folder.Path() + "/");
    }
    // The path manager is a member of the fixture, so the global pointer is cleared before that
    // member is destroyed.
    void TearDown() override { CPathManager::SetInstance(nullptr); }
    void WritePalette(const std::string& name, const std::string& bytes)
    {
        folder.Write("Models/Palettes/" + name, bytes);
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    NModelSystem::CPaletteManager palettes;
};

TEST_F(PaletteManagerTest, PixelsBecomeColoursTopRowFirst)
{
    // Each colour is different, so a flipped row, a swapped column or red exchanged with blue
    // would make the comparison fail.
    const std::vector<SColorRGBA> colours = {Rgb(255, 0, 0),  Rgb(0, 255, 0),   Rgb(0, 0, 255),
                                             Rgb(1, 2, 3),    Rgb(4, 5, 6),     Rgb(7, 8, 9),
                                             Rgb(10, 11, 12), Rgb(200, 100, 50)};
    WritePalette("Wood.bmp", Bmp24(4, 2, colours));
    NTest::CDiagnostics diagnostics;
    ASSERT_TRUE(palettes.LoadPalette("Wood.bmp"));
    EXPECT_TRUE(diagnostics.Contains("CPaletteManager: palette \"wood\" loaded, 8 colours\n")) << diagnostics.Text();
    const NModelSystem::CPaletteManager::TPalette* loaded = palettes.FindPalette("wood");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, colours);
}

TEST_F(PaletteManagerTest, ASecondLoadUnderTheSameLowerCasedNameReplacesTheFirst)
{
    WritePalette("Red.bmp", Bmp24(1, 1, {Rgb(255, 0, 0)}));
    // Where file names ignore case, both names are one file holding two colours, and the
    // expectations below still hold.
    WritePalette("red.bmp", Bmp24(2, 1, {Rgb(9, 9, 9), Rgb(8, 8, 8)}));
    ASSERT_TRUE(palettes.LoadPalette("Red.bmp"));
    ASSERT_TRUE(palettes.LoadPalette("red.bmp"));
    ASSERT_EQ(palettes.GetPalettes().size(), 1u);
    EXPECT_EQ(palettes.GetPalettes().begin()->first, "red");
    EXPECT_EQ(palettes.GetPalettes().begin()->second, (std::vector{Rgb(9, 9, 9), Rgb(8, 8, 8)}));
}

TEST_F(PaletteManagerTest, UnusableNamesAndFilesAreReported)
{
    NTest::CDiagnostics diagnostics;
    EXPECT_FALSE(palettes.LoadPalette("bmp"));
    EXPECT_TRUE(diagnostics.Saw("too short"));
    EXPECT_FALSE(palettes.LoadPalette("absent.bmp"));
    EXPECT_TRUE(diagnostics.Saw("cannot load the palette absent.bmp"));
    EXPECT_TRUE(palettes.GetPalettes().empty());
}

TEST(PaletteColoursTest, DepthsAndShortPixelData)
{
    SBitmap bitmap;
    bitmap.infoHeader.width = 2;
    bitmap.infoHeader.height = -1; // top-down
    bitmap.infoHeader.bitsPerPixel = 8;
    bitmap.palette.resize(2);
    bitmap.palette[1].red = 77;
    // Two one-byte indices and two padding bytes make the row: index 1 gives red 77, index 0 the
    // untouched black entry.
    bitmap.pixels = {1, 0, 0, 0};
    const auto indexed = NModelSystem::CPaletteManager::ColoursOf(bitmap);
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_EQ(indexed[0], Rgb(77, 0, 0));
    EXPECT_EQ(indexed[1], Rgb(0, 0, 0));

    bitmap.infoHeader.bitsPerPixel = 16;
    EXPECT_TRUE(NModelSystem::CPaletteManager::ColoursOf(bitmap).empty()) << "other depths give no colours";

    // Width 2 at 32 bits needs 8 bytes a row, so two rows need 16, while the bitmap still holds 4.
    bitmap.infoHeader.bitsPerPixel = 32;
    bitmap.infoHeader.height = 2;
    NTest::CDiagnostics diagnostics;
    EXPECT_TRUE(NModelSystem::CPaletteManager::ColoursOf(bitmap).empty()) << "two rows of 8 bytes needed";
    EXPECT_TRUE(diagnostics.Saw("cut short"));
}
} // namespace palette_manager_test
