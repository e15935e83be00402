#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>

namespace NGameSoundLibrary
{
// Which sound of which bank, and the focus parameter that drives it.
struct SSoundDescription
{
    int32_t soundId = -1;
    int32_t soundBankId = -1;
    int32_t focusVariableId = -1;
    int32_t focusTargetId = -1;

    bool IsUsable() const { return soundId != -1 && soundBankId != -1; }
};

// "sound_id", "soundbank_id", "focus_var_id", "focus_target_id"; a missing
// key leaves its field as it was.
void LoadSoundDescription(const CPropertyContainer& container, SSoundDescription& out);
} // namespace NGameSoundLibrary
