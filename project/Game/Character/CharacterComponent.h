#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>

namespace NCharacterSystem
{
class CCharacterBase;

// What steps a character through the phases of its frame and names the
// controller of each of its states. One per character, created right after it.
class ICharacterComponent
{
public:
    virtual ~ICharacterComponent() = default;
    virtual void Init(CCharacterBase& character) { (void)character; }
    virtual void Update(float dt, int32_t phase, CCharacterBase& character) = 0;
    // The key of the controller that drives the state; 0 for none.
    virtual uint32_t GetControllerForState(const NAnimationSystem::StateIdString& state) const = 0;
    virtual bool IsActive() const = 0;
    // Whether phases 2 and 3 may run as jobs.
    virtual bool TakesPartialUpdateJobs(const CCharacterBase& character) const
    {
        (void)character;
        return true;
    }
};
} // namespace NCharacterSystem
