/*
 * Reads the sound, bank, focus and interval settings of a timed sound and sets its timer back to
 * zero on every load. The result is true whichever keys are present, so it does not tell a
 * complete node from an empty one.
 */
#include "SoundLibrary/TimerBasedSounds.h"

#include "Base/PropertyContainer.h"

namespace NGameSoundLibrary
{
bool CTimerBasedSounds::Load(const CPropertyContainer& node)
{
    node.GetInt(CPropertyContainer::MakeKey("sound_id"), m_soundId);
    node.GetInt(CPropertyContainer::MakeKey("soundbank_id"), m_soundBankId);
    node.GetInt(CPropertyContainer::MakeKey("focus_var_id"), m_focusParameter);
    node.GetInt(CPropertyContainer::MakeKey("focus_target_id"), m_focusTarget);
    node.GetFloat(CPropertyContainer::MakeKey("min_dt"), m_minDt);
    node.GetFloat(CPropertyContainer::MakeKey("min_dt_deviation"), m_minDtDeviation);
    m_timer = 0.0f;
    return true;
}
} // namespace NGameSoundLibrary
