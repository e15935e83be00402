#pragma once
#include <cstdint>

namespace NAnimationSystem
{
class IPoseProducer;

// The object a pose modifier works on.
class IPoseModifierTarget
{
public:
    virtual ~IPoseModifierTarget() = default;
    virtual uint32_t GetId() const = 0;
    virtual void Apply(IPoseProducer& pose) = 0;
};

class IPoseModifier
{
public:
    virtual ~IPoseModifier() = default;
    virtual IPoseModifierTarget* GetTarget() const = 0;
    virtual void Reset(int how) = 0;
};
} // namespace NAnimationSystem
