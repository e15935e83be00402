#include "Kernel/VRTimeContextClock.h"

#include <cmath>
#include <limits>

namespace Vireo
{
namespace
{
// Times are 32-bit values that wrap like the kernel's integer arithmetic.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Truncates toward zero; out of range saturates and NaN gives 0, so that an
// odd rate never turns into undefined behaviour.
int32_t TruncateToTime(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}
} // namespace

void STimeClock::Init(const int32_t& loopLength, int32_t loopCount, bool pingPong)
{
    m_LoopLength = loopLength;
    m_LoopCount = loopCount;
    m_PingPong = pingPong;
    m_Rate = 1.0f;
    m_Offset = 0;
    m_PendingSet = false;
    m_LocalTime = 0;
    m_InRange = true;
}

void STimeClock::SetLocalTime(const int32_t& time)
{
    m_Offset = time;
    m_PendingSet = true;
}

void STimeClock::Calculate(const int32_t& time)
{
    if (m_PendingSet)
    {
        const int32_t negated = int32_t(0u - uint32_t(time));
        m_Offset = WrappingAdd(TruncateToTime(double(m_Offset) / double(m_Rate)), negated);
        m_PendingSet = false;
    }
    int32_t local = WrappingAdd(m_Offset, time);
    if (m_Rate != 1.0f)
        local = TruncateToTime(double(local) * double(m_Rate));

    m_InRange = true;
    if (local < 0)
    {
        m_InRange = false;
        m_LocalTime = 0;
        return;
    }
    // A negative loop length or count (bad data) counts as none.
    const int64_t length = m_LoopLength > 0 ? m_LoopLength : 0;
    const int64_t end = int64_t(m_LoopCount) * length;
    const bool bounded = m_LoopCount > 0 && length != 0;
    if (bounded && local > end)
    {
        m_InRange = false;
        local = int32_t(end);
    }
    if (length == 0)
    {
        m_LocalTime = local;
        return;
    }
    if (!m_PingPong)
    {
        // The end of the last loop shows the loop's end, not its start.
        m_LocalTime = bounded && local == end ? int32_t(length) : int32_t(local % length);
        return;
    }
    const int64_t loop = local / length;
    const int64_t within = local % length;
    m_LocalTime = int32_t(loop % 2 != 0 ? length - within : within);
}

const int32_t& STimeClock::GetLocalTime(const int32_t& time)
{
    Calculate(time);
    return m_LocalTime;
}
} // namespace Vireo
