#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>

namespace NSoundLibrary
{
class ISoundInstance;
}

// What the population's call and death sounds need of the sound layer.
class IAnimalSoundPlayer
{
public:
    virtual ~IAnimalSoundPlayer() = default;
    // Neither placed nor started; empty when the bank cannot give it.
    virtual std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t soundId,
                                                                       int32_t soundBankId) = 0;
    virtual float GetFocusValue(int32_t focusTargetId) const = 0;
    // False without a listener.
    virtual bool GetListenerPosition(CVector3f& position) const = 0;
    virtual void SetPosition(const std::shared_ptr<NSoundLibrary::ISoundInstance>& instance,
                             const CVector3f& position) = 0;
};

// The user sound module, the focus system and the listener.
IAnimalSoundPlayer& GetGameAnimalSoundPlayer();
