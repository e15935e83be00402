#pragma once
#include "Base/AppSystem.h"
#include "Base/Debug.h"

#include <functional>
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
    // Makes the system with its constructor's arguments (its upward seams);
    // without one, the default constructor.
    using Maker = std::function<std::unique_ptr<T>()>;

    CAppSystemCreator() = default;
    explicit CAppSystemCreator(Maker make) : m_make(std::move(make)) {}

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
            system = m_make ? m_make() : std::make_unique<T>();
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

private:
    Maker m_make;
};
