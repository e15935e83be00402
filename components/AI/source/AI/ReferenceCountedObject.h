#pragma once
#include <atomic>

namespace NVumAI
{
// The AI library's intrusive reference base, held through TIntrusivePointer.
// The count is atomic: agents and waypoints are shared with character and
// world-object code on threads this library does not choose. The last
// Release deletes the object through its virtual destructor, so each class's
// own operator delete (its pool) takes the memory back.
class CReferenceCountedObject
{
public:
    CReferenceCountedObject() = default;
    CReferenceCountedObject(const CReferenceCountedObject&) = delete;
    CReferenceCountedObject& operator=(const CReferenceCountedObject&) = delete;
    virtual ~CReferenceCountedObject() = default;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (DropReference())
            delete this;
    }
    // Drops one reference; true when it was the last. A class whose count is
    // not its first base deletes itself through its own pointer instead of
    // calling Release, so the memory freed is the object's own start.
    bool DropReference() { return m_references.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    // Drops one reference without ever deleting (a holder known not to be
    // the last).
    void ReleaseNoDelete() { m_references.fetch_sub(1, std::memory_order_acq_rel); }
    int GetReferenceCount() const { return m_references.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_references{0};
};
} // namespace NVumAI
