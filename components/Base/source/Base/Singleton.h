#pragma once

namespace Base
{
// The one instance of T, as CSingle keeps it, for the systems that name their
// holder CSingleton: whoever creates the object sets it, and the holder's
// destructor clears it so that a destroyed system is no longer reachable.
template <class T> class CSingleton
{
public:
    virtual ~CSingleton() { ms_instance = nullptr; }
    static T* GetInstance() { return ms_instance; }
    static void SetInstance(T* instance) { ms_instance = instance; }

protected:
    static inline T* ms_instance = nullptr;
};
} // namespace Base
