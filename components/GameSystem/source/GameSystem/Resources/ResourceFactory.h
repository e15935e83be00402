#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Base of every resource; resources are held by shared pointers.
class IResource
{
public:
    virtual ~IResource() = default;
};

class IResourceCreator
{
public:
    virtual ~IResourceCreator() = default;
    // Empty on failure. The type id is not passed on to the class.
    virtual std::shared_ptr<IResource> Create(const std::string& name, int32_t typeId, const void* data,
                                              uint32_t size, int32_t flags) = 0;
};

// Calls T's creation function: T::CreateResource(name, data, size), or, for a
// class that takes them (the model), T::CreateResource(name, data, size, flags).
template <class T> class CResourceCreator final : public IResourceCreator
{
public:
    std::shared_ptr<IResource> Create(const std::string& name, int32_t, const void* data, uint32_t size,
                                      int32_t flags) override
    {
        if constexpr (requires { T::CreateResource(name, data, size, flags); })
            return T::CreateResource(name, data, size, flags);
        else
            return T::CreateResource(name, data, size);
    }
};

using ResourceCreatorMaker = std::unique_ptr<IResourceCreator> (*)();
template <class T> std::unique_ptr<IResourceCreator> MakeResourceCreator()
{
    return std::make_unique<CResourceCreator<T>>();
}

// The resource classes live in the subsystems above this one: each declares
// its class here (by its class name) before the factory's RegisterCreators
// runs. A later declaration of the same name replaces the earlier one.
void DeclareResourceClass(const std::string& className, ResourceCreatorMaker maker);
void ForgetResourceClass(const std::string& className);

class IResourceFactory : public CSingle<IResourceFactory>
{
public:
    // Registers the creator of every declared resource class.
    virtual void RegisterCreators() = 0;
    // The type id of a resource class name (exact match); 0 for any other.
    virtual int32_t GetTypeId(const std::string& className) const = 0;
    // Null when no creator serves the id.
    virtual IResourceCreator* FindCreator(int32_t typeId) const = 0;
};

class CResourceFactory final : public IResourceFactory
{
public:
    // Becomes the factory that CreateResource uses.
    CResourceFactory();
    ~CResourceFactory() override;
    CResourceFactory(const CResourceFactory&) = delete;
    CResourceFactory& operator=(const CResourceFactory&) = delete;

    void RegisterCreators() override;
    int32_t GetTypeId(const std::string& className) const override;
    IResourceCreator* FindCreator(int32_t typeId) const override;

    // Replaces the creator of an id.
    void SetCreator(int32_t typeId, std::unique_ptr<IResourceCreator> creator);
    size_t GetCreatorCount() const { return m_creators.size(); }

private:
    std::map<int32_t, std::unique_ptr<IResourceCreator>> m_creators;
};

// Creates a resource through the factory. Without a creator for the id:
// "Unable to create resource %s\n" and an empty pointer.
std::shared_ptr<IResource> CreateResource(const std::string& name, int32_t typeId, const void* data,
                                          uint32_t size, int32_t flags);

// The resource type that a file name's extension selects (the text from the
// last "." on, compared case-sensitively); 0 for none or an unlisted one.
int32_t GetResourceTypeFromExtension(const std::string& name);
