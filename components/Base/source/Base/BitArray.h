#pragma once
#include <cstdint>
#include <vector>

namespace NLibrary
{
class CStream;
}

// A packed array of elements of 2^shift bits (shift 0 to 5) in 32-bit words.
class CBitArray
{
public:
    explicit CBitArray(uint32_t shift = 0);

    // Nothing when the count is unchanged; otherwise the contents start over at 0.
    void Resize(uint32_t count);
    // An element count (4 bytes, never swapped) and then the words. False, with
    // the array left empty, when the stream holds fewer words than the count asks.
    bool Load(NLibrary::CStream& stream);

    uint32_t Get(uint32_t index) const;
    void Set(uint32_t index, uint32_t value);

    uint32_t GetCount() const { return m_count; }
    uint32_t GetWordCount() const { return m_wordCount; }
    uint32_t GetShift() const { return m_shift; }
    const uint32_t* GetWords() const { return m_words.data(); }

    static uint32_t WordCountFor(uint32_t count, uint32_t shift);

private:
    uint32_t m_count = 0;
    uint32_t m_wordCount = 0;
    uint32_t m_shift = 0;
    uint32_t m_mask = 0;
    std::vector<uint32_t> m_words;
};
