/*
 * Packs small unsigned numbers into 32-bit words, each element taking 1 << shift bits. Widths are
 * powers of two up to 32, so an element never straddles two words, and Get and Set touch just one.
 */
#include "Base/BitArray.h"

#include "Base/Debug.h"
#include "Base/Stream.h"

#include <algorithm>

namespace
{
const uint32_t kMaxShift = 5;
const size_t kLoadChunkWords = 1 << 18;
} // namespace

CBitArray::CBitArray(uint32_t shift) : m_shift(std::min(shift, kMaxShift))
{
    const uint32_t bits = 1u << m_shift;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own mask. A shift of 2
    // gives 4 bits and mask 15.
    m_mask = bits == 32 ? 0xffffffffu : (1u << bits) - 1;
}

uint32_t CBitArray::WordCountFor(uint32_t count, uint32_t shift)
{
    // Ten 4-bit elements take 40 bits, so 2 words; eight fill one word exactly and still get 2.
    // Load expects that spare word in the stream.
    return static_cast<uint32_t>(((uint64_t(count) << shift) >> 5) + 1);
}

void CBitArray::Resize(uint32_t count)
{
    // The same count keeps the contents; any other count zeroes every element.
    if (count == m_count)
        return;
    m_count = count;
    m_wordCount = WordCountFor(count, m_shift);
    m_words.assign(count ? m_wordCount : 0, 0);
}

bool CBitArray::Load(NLibrary::CStream& stream)
{
    uint32_t count = 0;
    size_t read = 0;
    stream.Read(&count, 4, 1, &read);
    // Emptied before the checks, so a failed load leaves an empty array, not the old contents.
    m_words.clear();
    m_count = 0;
    m_wordCount = 0;
    if (read != 4)
    {
        DebugPrintf("CBitArray: can't read the element count from %s\n", stream.GetName().c_str());
        return false;
    }
    const uint32_t wordCount = WordCountFor(count, m_shift);
    // Read in chunks: a lying count must not allocate more than the stream holds.
    if (count)
    {
        while (m_words.size() < wordCount)
        {
            const size_t start = m_words.size();
            const size_t chunk = std::min<size_t>(kLoadChunkWords, wordCount - start);
            m_words.resize(start + chunk);
            stream.Read(m_words.data() + start, 4, chunk, &read);
            if (read != chunk * 4)
            {
                m_words.clear();
                DebugPrintf("CBitArray: %s holds fewer than %u words\n", stream.GetName().c_str(), wordCount);
                return false;
            }
        }
    }
    m_count = count;
    m_wordCount = wordCount;
    return true;
}

uint32_t CBitArray::Get(uint32_t index) const
{
    if (index >= m_count)
        return 0;
    // With a shift of 2, index 9 starts at bit 36: word 1, bit 4.
    const uint64_t bit = uint64_t(index) << m_shift;
    return (m_words[bit >> 5] >> (bit & 31)) & m_mask;
}

void CBitArray::Set(uint32_t index, uint32_t value)
{
    if (index >= m_count)
        return;
    const uint64_t bit = uint64_t(index) << m_shift;
    uint32_t& word = m_words[bit >> 5];
    word = (word & ~(m_mask << (bit & 31))) | ((value & m_mask) << (bit & 31));
}
