#pragma once
// Per-instance drawing data the shared render blocks cannot hold. Instances
// count their references; the last release hands the object to the deferred
// lists, so a draw still naming it finishes first.
#include <cstdint>

namespace NModelSystem
{
class CMetaAnimateUV;

class IMetaDataBase
{
public:
    virtual ~IMetaDataBase() = default;
    // A new UV-animation record with no references yet.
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
} // namespace NModelSystem
