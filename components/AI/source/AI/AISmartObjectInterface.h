#pragma once

namespace NVumAI
{
// An avatar's face toward the world's smart objects. The library knows it
// only as a handle: what a smart object is, and how the body reaches and
// uses one, the game defines in a derived interface.
class IAISmartObjectInterface
{
public:
    virtual ~IAISmartObjectInterface() = default;
};
} // namespace NVumAI
