#pragma once
#include "Base/AppSystem.h"
#include "Base/Debug.h"

#include <memory>
#include <new>

// Creates and destroys one application system.
class IAppSystemCreator
{
public:
    virtual ~IAppSystemCreator() = default;
    virtual IAppSystem* Create() = 0;
    virtual void Destroy(IAppSystem* system) = 0;
};

// The creator of system T, whose one pointer is kept by CSingle<TSingle>
// (TSingle differs from T where a game subclass stands in for its base).
template <class T, class TSingle = T> class CAppSystemCreator : public IAppSystemCreator
{
public:
    IAppSystem* Create() override
    {
        if (CSingle<TSingle>::GetInstance())
        {
            DebugPrintf("\n* ERROR\n* ERROR AppSystem's singleton is already created!!!!\n* ERROR\n");
            return nullptr;
        }
        std::unique_ptr<T> system;
        try
        {
            system = std::make_unique<T>();
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        T* created = system.release();
        CSingle<TSingle>::SetInstance(created);
        return static_cast<IAppSystem*>(created);
    }

    void Destroy(IAppSystem* system) override
    {
        std::unique_ptr<IAppSystem> owned(system);
        owned.reset();
        CSingle<TSingle>::SetInstance(nullptr);
    }
};
