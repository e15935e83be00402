#pragma once
#include <cstdint>

namespace NPaperDoll
{
// 1, 2, 4, 8 or 16 by the size x: the first step whose threshold is not
// below x (1, 3, 6, 12), else 16. Road pieces use it when their file gives
// no explicit count.
uint32_t SelectPowerOfTwoCount(float x);
} // namespace NPaperDoll
