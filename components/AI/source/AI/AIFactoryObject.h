#pragma once
#include "AI/AIMemory.h"
#include "AI/Factory.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"

#include <memory>

class CIDStringHash;
using CPropertyContainerIdString =
    TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;

namespace NVumAI
{
// Everything the AI library makes by name: registered in the AI factory
// under its key, it answers what it produces. Lives in the AI object pool.
class CAIFactoryObject : public CRtti
{
    RTTI_CLASS_IDENTITY("CAIFactoryObject", CRtti)

public:
    CAIFactoryObject() = default;
    CAIFactoryObject(const CAIFactoryObject&) = delete;
    CAIFactoryObject& operator=(const CAIFactoryObject&) = delete;
    ~CAIFactoryObject() override = default;

    // The product: any AI class (a world-state key is no factory object). The
    // base gives itself, while registered or wrapped; empty once the self
    // pointer expired.
    virtual std::shared_ptr<CRtti> Create();
    // The text of the class id.
    virtual TFactoryKey GetFactoryKey() const;
    virtual void SetSelf(const std::shared_ptr<CAIFactoryObject>& self);

    // Null when the object pool is exhausted: the constructor then never runs.
    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

protected:
    std::weak_ptr<CAIFactoryObject> m_self;
};

// A factory object or product that reads its parameters from property
// containers and names the factory object that made it, so that a saved
// object can be made again.
class CAIPersistentObject : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CAIPersistentObject", CAIFactoryObject)

public:
    virtual void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory);
    // Derived classes call this first, for "_factory_key".
    virtual void SaveProperties(CPropertyContainer& properties) const;
    virtual void SaveExposedProperties(CPropertyContainerIdString& properties) const;
    virtual void SetFactory(const std::shared_ptr<CAIFactoryObject>& factory);

    std::shared_ptr<CAIFactoryObject> GetFactory() const { return m_factory.lock(); }

protected:
    std::weak_ptr<CAIFactoryObject> m_factory;
};

// A persistent object some of whose parameters spawn or team data may
// override after creation.
class CExposedPersistentObject : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CExposedPersistentObject", CAIPersistentObject)

public:
    virtual void LoadExposedParams(const CPropertyContainer& properties);
    virtual void SaveExposedParams(CPropertyContainerIdString& properties) const;
};

// A new object in the AI object pool, owned by the pointer returned; empty
// when the pool is exhausted.
template <class T, class... TArgs> std::shared_ptr<T> NewFactoryObject(TArgs&&... args)
{
    T* object = new T(std::forward<TArgs>(args)...);
    if (!object)
        return {};
    return std::shared_ptr<T>(object);
}
} // namespace NVumAI
