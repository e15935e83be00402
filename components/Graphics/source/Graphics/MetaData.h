#pragma once
// Per-instance drawing data the shared render blocks cannot hold. Instances
// count their references; the last release hands the object to the deferred
// lists, so a draw still naming it finishes first.
#include <cstdint>
#include <memory>

namespace NModelSystem
{
class CMetaAnimateUV;
class CMetaDataDeform;

// GetMetaDataType answers; the same bits the kinds report through GetFlags.
constexpr uint32_t kMetaTwoTone = 0x04;
constexpr uint32_t kMetaDeform = 0x08;
constexpr uint32_t kMetaDeformLight = 0x0A;
constexpr uint32_t kMetaAttach = 0x10;
constexpr uint32_t kMetaPaperDoll = 0x20;
// A value of its own, so no other kind's type test matches it.
constexpr uint32_t kMetaAnimateUV = 0x40;

class IMetaDataBase
{
public:
    virtual ~IMetaDataBase() = default;
    // New records with no references yet; null when allocation fails.
    static CMetaDataDeform* CreateMetaDeform();
    static CMetaAnimateUV* CreateMetaAnimateUV();
};

class IReferencable
{
public:
    virtual ~IReferencable() = default;
    uint32_t referenceCount = 0;
};

class IMetaData : public IMetaDataBase, public IReferencable
{
public:
    virtual void Slot1(void*, void*) {}
    virtual uint32_t GetMetaDataType() const = 0;
};

// The metadata of an instance record when it is of that type, else null.
template <class T> T* MetaDataAs(void* metadata, uint32_t type)
{
    auto* meta = static_cast<IMetaData*>(metadata);
    return meta && meta->GetMetaDataType() == type ? static_cast<T*>(meta) : nullptr;
}

// Objects a draw may still use, dropped a few frames later: frames left 2
// when queued; each tick lowers it and drops the object once it goes below 0.
void QueueForDrop(std::shared_ptr<void> object, int framesLeft = 2);
// Once per frame, by the graphics engine's draw.
void TickDropList();
size_t GetDropListSize();
} // namespace NModelSystem
