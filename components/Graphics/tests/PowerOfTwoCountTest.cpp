/*
 * Pins a stepped mapping from float to count: 3.0 still gives 2 while 3.0001 gives 4, negative
 * input gives 1, and 100 stops at 16.
 */
#include "Graphics/PowerOfTwoCount.h"

#include <gtest/gtest.h>

namespace power_of_two_count_test
{
TEST(PowerOfTwoCountTest, SizesMapToTheFirstStepNotBelowThem)
{
    const struct
    {
        float x;
        uint32_t count;
    } cases[] = {{-5.0f, 1}, {1.0f, 1},  {1.0001f, 2}, {3.0f, 2},   {3.0001f, 4},
                 {6.0f, 4},  {12.0f, 8}, {12.5f, 16},  {100.0f, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(NPaperDoll::SelectPowerOfTwoCount(c.x), c.count) << c.x;
}
} // namespace power_of_two_count_test
