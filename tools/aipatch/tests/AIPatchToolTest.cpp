/*
 * Checks the patch tool in memory, without files: descriptions are drawn into an image, and its
 * bits are read back directly, from the serialised bytes and from the printed region. The second
 * test covers rejected input.
 */
#include "AIPatchTool.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace NAIPatchTool;

TEST(AIPatchTool, DescriptionSetsTheBitsOfTheChosenLayers)
{
    CPatchImage image;
    std::string error;
    // Mask 5 draws on layers 0 and 2 and then frees the middle cell; mask 2 puts the ring on layer
    // 1 alone.
    ASSERT_TRUE(ParseDescription(
        "# wall\nlayers 5\nblock 10 20 12 20\nfree 11 20 11 20\nlayers 2\nring 100 100 1\n", image, error))
        << error;
    EXPECT_TRUE(image.IsBlocked(0, 10, 20));
    EXPECT_FALSE(image.IsBlocked(0, 11, 20));
    EXPECT_TRUE(image.IsBlocked(2, 12, 20));
    EXPECT_FALSE(image.IsBlocked(1, 10, 20));
    EXPECT_TRUE(image.IsBlocked(1, 101, 100));
    EXPECT_FALSE(image.IsBlocked(1, 101, 101));

    const std::string bytes = image.ToBytes(32, 33);
    ASSERT_EQ(bytes.size(), kPatchBytes);
    // Cell (10, 20) of layer 0: bit 2 of byte 64 * 20 + 1 after the header.
    EXPECT_EQ(uint8_t(bytes[kHeaderBytes + 64 * 20 + 1]) & 0x04, 0x04);
    std::ostringstream out;
    ASSERT_TRUE(PrintRegion(bytes, 0, 9, 19, 13, 20, out, error)) << error;
    // Row 20 comes first: of cells 9 to 13 only 10 and 12 are blocked. Row 19 is empty.
    EXPECT_EQ(out.str(), ".#.#.\n.....\n");
}

TEST(AIPatchTool, FaultsAreReported)
{
    CPatchImage image;
    std::string error;
    EXPECT_FALSE(ParseDescription("block 1 2 3\n", image, error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(ParseDescription("\nlayers 16\n", image, error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    std::ostringstream out;
    EXPECT_FALSE(PrintRegion(std::string(100, '\0'), 0, 0, 0, 1, 1, out, error));
    EXPECT_FALSE(PrintRegion(image.ToBytes(0, 0), 0, 0, 0, 512, 1, out, error));
}
