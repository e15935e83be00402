#pragma once
#include <cstdint>

namespace NCharacterSystem
{
class CCharacterBase;

// What steps a character through the phases of its frame.
class ICharacterComponent
{
public:
    virtual ~ICharacterComponent() = default;
    virtual void Update(float dt, int32_t phase, CCharacterBase& character) = 0;
    // Whether phases 2 and 3 may run as jobs.
    virtual bool TakesPartialUpdateJobs(const CCharacterBase& character) const
    {
        (void)character;
        return true;
    }
};
} // namespace NCharacterSystem
