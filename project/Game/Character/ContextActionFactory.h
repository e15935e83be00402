#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <memory>

namespace NCharacterSystem
{
class CContextAction;

// Makes one concrete kind of context action.
class IContextActionCreatror
{
public:
    virtual ~IContextActionCreatror() = default;
    virtual std::shared_ptr<CContextAction> Create() const = 0;
    // The size of the object Create makes.
    virtual int32_t GetSize() const = 0;
};

template <class TAction> class CContextActionCreator final : public IContextActionCreatror
{
public:
    std::shared_ptr<CContextAction> Create() const override { return std::make_shared<TAction>(); }
    int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TAction)); }
};

// Creates context actions by their type key.
class CContextActionFactory : public IAppSystem, public CSingle<CContextActionFactory>
{
public:
    const char* GetName() const override { return "CContextActionFactory"; }
    // Drops every creator.
    void ShutdownSystem() override { m_creators.clear(); }

    // A creator already under the key is replaced.
    void RegisterCreator(uint32_t typeKey, std::unique_ptr<IContextActionCreatror> creator)
    {
        m_creators[typeKey] = std::move(creator);
    }
    // Empty for a key without a creator.
    std::shared_ptr<CContextAction> CreateAction(uint32_t typeKey) const
    {
        const auto found = m_creators.find(typeKey);
        return found == m_creators.end() ? nullptr : found->second->Create();
    }
    size_t GetCreatorCount() const { return m_creators.size(); }
    // Null for a key without a creator.
    const IContextActionCreatror* FindCreator(uint32_t typeKey) const
    {
        const auto found = m_creators.find(typeKey);
        return found == m_creators.end() ? nullptr : found->second.get();
    }

private:
    std::map<uint32_t, std::unique_ptr<IContextActionCreatror>> m_creators;
};
} // namespace NCharacterSystem
