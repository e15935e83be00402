#pragma once

#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
// The contract elements of one presentation, filed by the id of their
// contract name. A bucket is chosen by the id's low 7 bits and holds at most
// six filings; each filing keeps its full id, so contracts whose ids share a
// bucket never reach each other's elements.
class CContractTable
{
public:
    static constexpr uint32_t kBucketCount = 128;
    static constexpr uint32_t kFilingsPerBucket = 6;

    struct SFiling
    {
        ELEMENTREF m_Element; // 0: free; handles are never 0
        uint32_t m_Key;
    };

    CContractTable();

    static uint32_t BucketOf(uint32_t key) { return key & (kBucketCount - 1); }

    // False when the bucket is full: the element is then not filed.
    bool File(const ELEMENTREF& element, uint32_t key);
    // Takes every filing of the element out, keeping the order of the rest.
    bool Unfile(const ELEMENTREF& element);

    // Calls visit(element) for the elements filed under key, in filing order.
    template <class TVisit> void ForEachFiled(uint32_t key, TVisit visit) const
    {
        const SFiling* bucket = m_Buckets[BucketOf(key)];
        for (uint32_t i = 0; i < kFilingsPerBucket && bucket[i].m_Element != 0; ++i)
        {
            if (bucket[i].m_Key == key)
                visit(bucket[i].m_Element);
        }
    }

    uint32_t GetFiledCount() const { return m_FiledCount; }

private:
    SFiling m_Buckets[kBucketCount][kFilingsPerBucket] = {};
    uint32_t m_FiledCount = 0;
};
} // namespace Vireo
