/*
 * Compares packed floats with sums worked out by hand. In a packed normal the first component's
 * byte lies in the fraction, the second in the units and the third in the 256s, so the expected
 * values show the layout directly.
 */
#include "Base/VertexPacking.h"

#include <gtest/gtest.h>

#include <limits>

TEST(VertexPackingTest, PackedValuesHoldTheirBytes)
{
    // bytes 0, 127 and 254 for -1, 0 and 1
    EXPECT_FLOAT_EQ(PackNormalToFloat(-1, 0, 1), 0.0f + 127.0f + 254.0f * 256.0f);
    EXPECT_FLOAT_EQ(PackNormalToFloat(0, -1, -1), 127.0f / 256.0f);
    // Each value is scaled by 63 and cut to a whole number: 0.5 gives 31.5, stored as 31.
    EXPECT_FLOAT_EQ(PackUnitFloatsTo6Bit(1, 0, 0.5f, 1), 63.0f / 64.0f + 0 + 31 * 64.0f + 63 * 4096.0f);
    EXPECT_FLOAT_EQ(PackUnitFloatsTo6Bit(0, 0, 0, 0), 0.0f);

    float x = 0, y = 0, z = 0;
    UnpackNormalFromFloat(-128.5f, x, y, z); // the sign is ignored
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 2.0f * (128.5f / 256.0f) - 1.0f);
    EXPECT_FLOAT_EQ(z, 2.0f * (128.5f / 65536.0f) - 1.0f);
}

TEST(VertexPackingTest, NonFiniteAndHugeComponentsPackWithoutOverflow)
{
    // Damaged model files reach the packing with such values.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {inf, -inf, nan, 1e30f, -1e30f})
    {
        const float packed = PackNormalToFloat(bad, 0, 0);
        // The bad x can only move the fraction, so the result must stay from 32639 up to, but not
        // including, 32640. A NaN result would fail both comparisons.
        EXPECT_GE(packed, 127.0f + 127.0f * 256.0f) << bad; // y and z stay byte 127
        EXPECT_LT(packed, 128.0f + 127.0f * 256.0f) << bad;
    }
}
