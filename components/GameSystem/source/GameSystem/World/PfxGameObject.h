#pragma once
#include <cstdint>

// The physics layer's view of the game object that owns an instance: the
// instance keeps a pointer to it and reaches the object through it. Kept
// below the physics layer, since the framework's collision handler passes it
// on too. The game world's physics objects implement it.
class IPfxGameObject
{
public:
    virtual ~IPfxGameObject() = default;
    // Two notifications no object of the game fills; kept so that the
    // operations of the classes above keep their places.
    virtual void PfxNotify(uintptr_t argument) { (void)argument; }
    virtual void PfxNotify(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e, uintptr_t f)
    {
        (void)a;
        (void)b;
        (void)c;
        (void)d;
        (void)e;
        (void)f;
    }
};
