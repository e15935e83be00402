/*
 * Holds the process-wide counts of live states and conditions, each starting at zero on first use.
 */
#include "Game/Animation/States/StateClass.h"

namespace NAnimationSystem
{
std::atomic<int32_t>& LiveAnimationStateCounter()
{
    static std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& LiveAnimationConditionCounter()
{
    static std::atomic<int32_t> count{0};
    return count;
}
} // namespace NAnimationSystem
