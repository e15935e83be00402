/*
 * Stores the boxes of one script in a single block that hands out byte offsets, with texts, curve
 * keys and reports in vectors beside it. The block is created by the first allocation and grows no
 * further; Shrink later trims it and ends allocation. Callers keep handles and indices, because
 * pointers and references go stale when the block or a vector moves.
 */
#include "Game/Animation/Constraints/BoxMemory.h"

#include "Base/Debug.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace NAnimationSystem
{
float EvaluateCurve(const SCurveKey* keys, size_t count, float time)
{
    if (count == 0)
        return 0.0f;
    // A NaN time compares false both ways; it takes the first key.
    if (count == 1 || std::isnan(time) || time <= keys[0].time)
        return keys[0].value;
    if (time >= keys[count - 1].time)
        return keys[count - 1].value;
    // Four keys at a time: curves are short, and most lookups land early.
    size_t next = 1;
    // Bounded by the count as well: a file's keys need not be in time order.
    while (next + 4 < count && keys[next + 3].time < time)
        next += 4;
    // For key times 0 to 5 and time 3.5 this stops at next = 4, so the value lies halfway between
    // keys 3 and 4.
    while (next < count - 1 && keys[next].time < time)
        ++next;
    const SCurveKey& a = keys[next - 1];
    const SCurveKey& b = keys[next];
    const float span = b.time - a.time;
    // Keys that share a time leave no span to divide by.
    if (!(span > 0.0f))
        return b.value;
    return a.value + (b.value - a.value) * ((time - a.time) / span);
}

int32_t CBoxMemory::Allocate(size_t bytes)
{
    if (m_block.empty() && !m_shrunk)
        m_block.resize(kCapacity / kAlignment);
    // Rounds up to whole slices: 20 bytes take 32.
    const size_t rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    // A refusal leaves m_used alone, so a smaller request may still fit.
    if (m_used + rounded > GetBlockBytes())
        return kNoHandle;
    const size_t handle = m_used;
    m_used += rounded;
    return static_cast<int32_t>(handle);
}

void CBoxMemory::Shrink()
{
    const size_t slices = m_used == 0 ? 1 : m_used / kAlignment;
    std::vector<SSlice> shrunk(slices);
    if (m_used > 0)
        std::memcpy(shrunk.data(), m_block.data(), m_used);
    m_block.swap(shrunk);
    m_shrunk = true;
}

int32_t CBoxMemory::AddText(std::string_view text)
{
    m_texts.emplace_back(text);
    return static_cast<int32_t>(m_texts.size() - 1);
}

const std::string& CBoxMemory::GetText(int32_t index) const
{
    static const std::string empty;
    if (index < 0 || static_cast<size_t>(index) >= m_texts.size())
        return empty;
    return m_texts[static_cast<size_t>(index)];
}

// Growing the outer vector can move the arrays, so pointers from GetKeys must be fetched again
// afterwards.
int32_t CBoxMemory::AddKeys()
{
    m_keys.emplace_back();
    return static_cast<int32_t>(m_keys.size() - 1);
}

std::vector<SCurveKey>* CBoxMemory::GetKeys(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_keys.size())
        return nullptr;
    return &m_keys[static_cast<size_t>(index)];
}

const std::vector<SCurveKey>* CBoxMemory::GetKeys(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_keys.size())
        return nullptr;
    return &m_keys[static_cast<size_t>(index)];
}

float CBoxMemory::EvaluateKeys(int32_t index, float time) const
{
    const std::vector<SCurveKey>* keys = GetKeys(index);
    return keys ? EvaluateCurve(keys->data(), keys->size(), time) : 0.0f;
}

void CBoxMemory::Report(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 511 characters.
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    DebugPrintf("%s\n", line);
    m_reports.emplace_back(line);
}
} // namespace NAnimationSystem
