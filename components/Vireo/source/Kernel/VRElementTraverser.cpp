/*
 * Calls registered callbacks for the live elements of a list, one kind after another. Each class
 * key given at registration adds its own entry to a bucket picked by kind and key, and the entry
 * keeps the key because several keys can share a bucket. Registration creates buckets on demand
 * and the destructor frees them, while the triggers they point to stay with their registrants.
 */
#include "Kernel/VRElementTraverser.h"

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

#include <algorithm>

namespace Vireo
{
CElementTraverser::~CElementTraverser()
{
    for (TTriggerDataVector*& bucket : m_Buckets)
    {
        VRDestroy(bucket);
        bucket = nullptr;
    }
}

void CElementTraverser::RegisterTraverse(int32_t kind, std::span<const uint32_t> classKeys,
                                         CElementTraverseTriggers* trigger)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    for (const uint32_t key : classKeys)
    {
        TTriggerDataVector*& bucket = m_Buckets[BucketOf(kind, key)];
        if (!bucket)
            bucket = VRCreate<TTriggerDataVector>("TTriggerDataVector",
                                                  "Vireo::CElementTraverser::RegisterTraverse", __LINE__);
        if (bucket)
            bucket->push_back({key, trigger});
    }
}

void CElementTraverser::UnregisterTraverse(int32_t kind, std::span<const uint32_t> classKeys,
                                           CElementTraverseTriggers* trigger)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    for (const uint32_t key : classKeys)
    {
        TTriggerDataVector* bucket = m_Buckets[BucketOf(kind, key)];
        // No bucket means nothing was registered for this kind and key, so the remaining keys are
        // still tried.
        if (!bucket)
            continue;
        const auto found = std::find_if(bucket->begin(), bucket->end(), [trigger](const STriggerData& entry) {
            return entry.m_Trigger == trigger;
        });
        if (found != bucket->end())
            bucket->erase(found);
    }
}

void CElementTraverser::Traverse(const ELEMENTREF* elements, const CElementHub* hub) const
{
    if (!elements || !hub)
        return;
    // The kind is the outer loop, so every element finishes one pass before the next begins:
    // elements A and B are visited as A0, B0, A1, B1, A2, B2.
    for (int32_t kind = 0; kind < kKindCount; ++kind)
    {
        for (const ELEMENTREF* reference = elements; *reference != ELEMENTREF(-1); ++reference)
        {
            CElement* element = hub->GetElement(*reference);
            if (!element)
                continue; // deleted by an earlier callback
            const uint32_t key = element->GetClassRecord()->key;
            const TTriggerDataVector* bucket = m_Buckets[BucketOf(kind, key)];
            if (!bucket)
                continue;
            // The key test separates classes that share a bucket: keys 5 and 312 do, since 312 %
            // 307 is 5.
            for (const STriggerData& entry : *bucket)
                if (entry.m_ClassKey == key && entry.m_Trigger && entry.m_Trigger->m_Callback)
                    entry.m_Trigger->m_Callback(kind, element, entry.m_Trigger->m_UserData);
        }
    }
}
} // namespace Vireo
