#pragma once
#include "Base/PropertyContainerFwd.h"

// The base of every named application system.
class IAppSystem
{
public:
    IAppSystem() = default;
    virtual ~IAppSystem() = default;
    virtual const char* GetName() const = 0;
    virtual bool InitializeSystem(const CPropertyContainer* settings)
    {
        (void)settings;
        return true;
    }
    virtual bool PostInitializeSystem(const CPropertyContainer* settings)
    {
        (void)settings;
        return true;
    }
    virtual void ShutdownSystem() {}

    bool IsInitialized() const { return m_initialized; }
    void SetInitialized(bool initialized) { m_initialized = initialized; }

private:
    bool m_initialized = false;
};

// Keeps T's one process-wide pointer; whoever creates the object sets it, the
// destructor clears it.
template <class T> class CSingle
{
public:
    virtual ~CSingle() { ms_instance = nullptr; }

    static T* GetInstance() { return ms_instance; }
    static void SetInstance(T* instance) { ms_instance = instance; }

protected:
    static inline T* ms_instance = nullptr;
};
