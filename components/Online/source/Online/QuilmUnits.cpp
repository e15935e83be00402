/*
 * Turns floating-point values into 32-bit integers; ScaleToInt multiplies in float and leaves the
 * range checks to TruncateToInt.
 */
#include "Online/QuilmUnits.h"

#include <cmath>
#include <limits>

namespace NQuilm
{
int32_t TruncateToInt(double value)
{
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    // 3e9 gives 2147483647, while -2.9 passes through to the cast and gives -2.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t ScaleToInt(float value, float factor) { return TruncateToInt(double(value * factor)); }
} // namespace NQuilm
