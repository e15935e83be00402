#pragma once
#include "SoundLibrary/Mixer.h"

#include <memory>

namespace NSoundLibrary
{
// The mixer the designer core hands out: the plain mixer under a type of its own.
class CFMODdesigner_Mixer final : public CMixer
{
public:
    ~CFMODdesigner_Mixer() override = default;

    static std::shared_ptr<CFMODdesigner_Mixer> Create()
    {
        auto mixer = std::make_shared<CFMODdesigner_Mixer>();
        mixer->SetSelf(mixer);
        return mixer;
    }
};
} // namespace NSoundLibrary
