#include "Game/Sound/SoundDescription.h"

#include "Base/PropertyContainer.h"

namespace NGameSoundLibrary
{
void LoadSoundDescription(const CPropertyContainer& container, SSoundDescription& out)
{
    container.GetInt(CPropertyContainer::MakeKey("sound_id"), out.soundId);
    container.GetInt(CPropertyContainer::MakeKey("soundbank_id"), out.soundBankId);
    container.GetInt(CPropertyContainer::MakeKey("focus_var_id"), out.focusVariableId);
    container.GetInt(CPropertyContainer::MakeKey("focus_target_id"), out.focusTargetId);
}
} // namespace NGameSoundLibrary
