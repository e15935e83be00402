#include "Graphics/PowerOfTwoCount.h"

namespace NPaperDoll
{
namespace
{
struct SSizeStep
{
    float threshold;
    uint32_t value;
};
// The last row's threshold is never compared: anything above 12 gives 16.
constexpr SSizeStep kSizeSteps[] = {{1.0f, 1}, {3.0f, 2}, {6.0f, 4}, {12.0f, 8}, {24.0f, 16}};
} // namespace

uint32_t SelectPowerOfTwoCount(float x)
{
    for (int row = 0; row < 4; ++row)
        if (!(kSizeSteps[row].threshold < x))
            return kSizeSteps[row].value;
    return kSizeSteps[4].value;
}
} // namespace NPaperDoll
