/*
 * Reads the settings of interval-limited sounds and creates positioned instances of them.
 * CreateSound is const: it checks the timer but neither restarts it nor stores the instance, so
 * the owner has to do both after a successful call.
 */
#include "Game/Sound/TimerBasedSounds.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"

namespace NGameSoundLibrary
{
bool CTimerBasedSounds::Load(const CPropertyContainer& node)
{
    node.GetFloat(CPropertyContainer::MakeKey("min_dt"), m_minDt);
    node.GetFloat(CPropertyContainer::MakeKey("min_dt_deviation"), m_minDtDeviation);
    node.GetInt(CPropertyContainer::MakeKey("sound_id"), m_soundId);
    node.GetInt(CPropertyContainer::MakeKey("soundbank_id"), m_soundBankId);
    node.GetInt(CPropertyContainer::MakeKey("var_id_focus"), m_focusParameter);
    node.GetInt(CPropertyContainer::MakeKey("focus_target_id"), m_focusTarget);
    int32_t slots = 0;
    node.GetInt(CPropertyContainer::MakeKey("max_sounds"), slots);
    if (slots > kMaxSlots)
    {
        DebugPrintf("CTimerBasedSounds: \"max_sounds\" %d is more than %d; %d slots\n", slots, kMaxSlots,
                    kMaxSlots);
        slots = kMaxSlots;
    }
    // Zero, negative or missing counts leave the ring as it is; the check also keeps a negative
    // number from becoming a huge size_t.
    if (slots >= 1)
        m_items.resize(size_t(slots));
    return true;
}

std::shared_ptr<NSoundLibrary::ISoundInstance> CTimerBasedSounds::CreateSound(const CVector3f& position) const
{
    // A timer of exactly 0 passes, so the first sound needs no wait. Both ids start at -1, so
    // nothing is made before they are loaded.
    if (m_timer > 0.0f || m_soundBankId < 0 || m_soundId < 0)
        return nullptr;
    std::shared_ptr<NSoundLibrary::ISoundInstance> instance =
        NSoundLibrary::CreateUserSound(m_soundBankId, m_soundId);
    if (!instance)
        return nullptr;
    // A negative parameter skips focus altogether; with a parameter but no target, the value is a
    // full 1.
    if (m_focusParameter >= 0)
    {
        const float focus =
            m_focusTarget < 0
                ? 1.0f
                : NSoundLibrary::CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(m_focusTarget);
        instance->SetParameterValue(m_focusParameter, focus);
    }
    NSoundLibrary::SetSoundInstancePosition(instance, position);
    return instance;
}
} // namespace NGameSoundLibrary
