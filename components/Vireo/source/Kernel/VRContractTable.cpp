/*
 * Files element handles in fixed buckets that stay packed from the front, so the first zero handle
 * ends a walk. File takes the first free slot, and Unfile closes the gaps it makes to keep that
 * rule.
 */
#include "Kernel/VRContractTable.h"

namespace Vireo
{
CContractTable::CContractTable() = default;

bool CContractTable::File(const ELEMENTREF& element, uint32_t key)
{
    if (element == 0 || element == ELEMENTREF(-1))
        return false;
    SFiling* bucket = m_Buckets[BucketOf(key)];
    for (uint32_t i = 0; i < kFilingsPerBucket; ++i)
    {
        if (bucket[i].m_Element != 0)
            continue;
        bucket[i] = {element, key};
        ++m_FiledCount;
        return true;
    }
    return false;
}

bool CContractTable::Unfile(const ELEMENTREF& element)
{
    if (element == 0)
        return false;
    const ELEMENTREF wanted = element; // the argument may live in the table
    bool removed = false;
    // The bucket follows from the key, which is not given here, so every bucket is searched.
    for (SFiling* bucket : m_Buckets)
    {
        // Filings stay packed at the front: a free word ends every walk.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < kFilingsPerBucket && bucket[i].m_Element != 0; ++i)
        {
            if (bucket[i].m_Element == wanted)
            {
                removed = true;
                --m_FiledCount;
                continue;
            }
            bucket[kept++] = bucket[i];
        }
        // Clears the leftover tail: taking B out of A, B, C moves C to slot 1, and its old entry
        // in slot 2 must go.
        for (uint32_t i = kept; i < kFilingsPerBucket && bucket[i].m_Element != 0; ++i)
            bucket[i] = {};
    }
    return removed;
}
} // namespace Vireo
