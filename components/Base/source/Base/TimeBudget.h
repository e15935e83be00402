#pragma once
#include <cstdint>

// A short budget measured with the high-resolution counter. Belongs to the one
// caller that started it.
class CTimeBudget
{
public:
    void Start(int64_t microseconds);
    bool IsExhausted();

private:
    int64_t m_frequency = 0;
    int64_t m_last = 0;
    int64_t m_remaining = 0;
};

void QueryCounterFrequency(int64_t& frequency);
