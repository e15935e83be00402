/*
 * Checks float to half conversion, by FloatToHalf on raw bits and FloatToHalfFast on a float, and
 * HalfToFloat back. The expected results come from a slow reference that searches a table of the
 * finite positive halves, built from the format's definition. Fixed values cover the special
 * cases, then two sweeps cover the float exponents at the rounding boundaries and all 65536
 * halves.
 */
#include "Base/HalfFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <vector>

namespace
{
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Values of the finite positive halves 0x0000..0x7bff, from the definition.
const std::vector<double>& PositiveHalfValues()
{
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (int h = 0; h <= 0x7bff; ++h)
        {
            const int exponent = h >> 10, mantissa = h & 0x3ff;
            v.push_back(exponent == 0 ? std::ldexp(mantissa, -24)
                                      : std::ldexp(1024 + mantissa, exponent - 25));
        }
        return v;
    }();
    return values;
}

// Nearest half, ties away from zero; magnitudes under 2^-25 become +0 and
// those from 65520 up become infinity.
uint16_t ReferenceHalf(float f)
{
    const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    const double magnitude = std::fabs(static_cast<double>(f));
    if (magnitude < std::ldexp(1.0, -25))
        return 0;
    if (magnitude >= 65520.0)
        return sign | 0x7c00;
    const std::vector<double>& values = PositiveHalfValues();
    const auto above = std::lower_bound(values.begin(), values.end(), magnitude);
    // Reached above 65504 but below 65520, the midpoint to the next step of 65536, so the largest
    // finite half is nearest.
    if (above == values.end())
        return sign | 0x7bff;
    size_t index = static_cast<size_t>(above - values.begin());
    // The strict comparison leaves a tie on the larger value. Reading index - 1 is valid because
    // magnitude is at least 2^-25 here, so the search has passed entry 0.
    if (*above != magnitude && magnitude - values[index - 1] < *above - magnitude)
        --index;
    return static_cast<uint16_t>(sign | index);
}
} // namespace

TEST(HalfFloat, StatedValues)
{
    EXPECT_EQ(FloatToHalf(FloatBits(65520.0f)), 0x7c00); // rounds past the largest half
    EXPECT_EQ(FloatToHalf(FloatBits(65504.0f)), 0x7bff);
    EXPECT_EQ(FloatToHalf(FloatBits(-1e-10f)), 0x0000); // sign dropped
    EXPECT_EQ(FloatToHalf(FloatBits(1.0f)), 0x3c00);
    EXPECT_EQ(FloatToHalf(FloatBits(-2.0f)), 0xc000);
    EXPECT_EQ(FloatToHalf(FloatBits(std::ldexp(1.0f, -24))), 0x0001);
    EXPECT_EQ(FloatToHalf(FloatBits(-INFINITY)), 0xfc00);
    EXPECT_EQ(FloatToHalfFast(65520.0f), 0x7c00);
    EXPECT_EQ(FloatToHalfFast(-0.0f), 0x0000);
}

TEST(HalfFloat, NaNStaysNaN)
{
    EXPECT_EQ(FloatToHalf(0x7fc00000u), 0x7e00); // quiet NaN keeps its top mantissa bits
    // The mantissa loses its low 13 bits: 0x400000 becomes 0x200. A payload of 1 would become 0,
    // which means infinity, hence the forced bit.
    EXPECT_EQ(FloatToHalf(0xff800001u), 0xfc01); // payload only in the low bits: forced to 1
    EXPECT_EQ(FloatToHalfFast(std::bit_cast<float>(0x7f800100u)), 0x7c01);
}

TEST(HalfFloat, OverflowRaisesTheFloatingPointFlag)
{
    // The flag is sticky, so it is cleared first; otherwise an earlier overflow could satisfy the
    // check.
    std::feclearexcept(FE_OVERFLOW);
    EXPECT_EQ(FloatToHalf(FloatBits(1e6f)), 0x7c00);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
}

TEST(HalfFloat, EveryExponentAtTheRoundingBoundaries)
{
    // Mantissas around the first dropped bit (0x1000), the last kept bit
    // (0x2000), and the carry into the exponent.
    const uint32_t mantissas[] = {0x000000, 0x000001, 0x000fff, 0x001000, 0x001001, 0x001fff, 0x002000,
                                  0x002fff, 0x003000, 0x003001, 0x400000, 0x400fff, 0x401000, 0x7fe000,
                                  0x7fefff, 0x7ff000, 0x7ff001, 0x7fffff, 0x123456, 0x555555};
    for (uint32_t sign : {0u, 0x80000000u})
        for (uint32_t exponent = 0; exponent < 255; ++exponent)
            for (uint32_t mantissa : mantissas)
            {
                const uint32_t bits = sign | (exponent << 23) | mantissa;
                const float f = std::bit_cast<float>(bits);
                const uint16_t half = FloatToHalf(bits);
                ASSERT_EQ(half, ReferenceHalf(f)) << std::hex << "bits 0x" << bits;
                ASSERT_EQ(FloatToHalfFast(f), half) << std::hex << "bits 0x" << bits;
            }
}

TEST(HalfFloat, EveryHalfSurvivesTheRoundTrip)
{
    for (uint32_t h = 0; h <= 0xffff; ++h)
    {
        const float f = HalfToFloat(static_cast<uint16_t>(h));
        if (std::isnan(f))
        {
            // NaN never equals itself, so the bits are compared instead; sign and payload must
            // come back unchanged.
            ASSERT_EQ(FloatToHalf(FloatBits(f)), h);
            continue;
        }
        const uint16_t expected = h == 0x8000 ? 0 : static_cast<uint16_t>(h); // -0 loses its sign
        ASSERT_EQ(FloatToHalf(FloatBits(f)), expected) << std::hex << h;
        ASSERT_EQ(FloatToHalfFast(f), expected) << std::hex << h;
        // The table has finite values only, so infinities are excluded here. Masking off the sign
        // gives the index.
        if ((h & 0x7fff) <= 0x7bff)
        {
            ASSERT_EQ(static_cast<double>(std::fabs(f)), PositiveHalfValues()[h & 0x7fff]) << std::hex << h;
        }
    }
}
