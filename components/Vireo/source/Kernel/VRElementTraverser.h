#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>
#include <span>

namespace Vireo
{
class CElement;
class CElementHub;

// A traversal callback, owned by its registrant, which keeps it alive while
// it is registered.
struct CElementTraverseTriggers
{
    void (*m_Callback)(int32_t kind, CElement* element, void* userData);
    int32_t m_Order; // registrants pass 0x7fffffff; never read
    void* m_UserData;
};

// Calls registered triggers over a presentation's list of live elements in
// three passes (kinds 0, 1, 2). Matching is by exact class: a trigger for
// "node" is not called for a "group".
class CElementTraverser
{
public:
    static constexpr int32_t kKindCount = 3;
    static constexpr uint32_t kBucketCount = 307;

    struct STriggerData
    {
        uint32_t m_ClassKey;
        CElementTraverseTriggers* m_Trigger;
    };
    using TTriggerDataVector = TVector<STriggerData>;

    CElementTraverser() = default;
    virtual ~CElementTraverser();
    CElementTraverser(const CElementTraverser&) = delete;
    CElementTraverser& operator=(const CElementTraverser&) = delete;

    // No duplicate check: registered twice, called twice.
    void RegisterTraverse(int32_t kind, std::span<const uint32_t> classKeys,
                          CElementTraverseTriggers* trigger);
    // Per key, the first entry of that trigger in the key's bucket goes.
    void UnregisterTraverse(int32_t kind, std::span<const uint32_t> classKeys,
                            CElementTraverseTriggers* trigger);
    // The list ends at the first -1.
    void Traverse(const ELEMENTREF* elements, const CElementHub* hub) const;

private:
    static uint32_t BucketOf(int32_t kind, uint32_t classKey)
    {
        return uint32_t(kind) * kBucketCount + classKey % kBucketCount;
    }

    TTriggerDataVector* m_Buckets[kKindCount * kBucketCount] = {};
};
} // namespace Vireo
