#include "Designer/FMODdesigner_Sound.h"

#include "Designer/FMODdesigner_SoundBank.h"

namespace NSoundLibrary
{
CFMODdesigner_Sound::CFMODdesigner_Sound(CFMODdesigner_SoundBank& bank, int32_t id,
                                         const std::weak_ptr<IMixer>& mixer)
    : m_bank(bank), m_id(id), m_mixer(mixer)
{
}

void CFMODdesigner_Sound::SetLookup(int32_t soundId, uint32_t mode)
{
    m_lookupSoundId = soundId;
    m_lookupMode = mode;
}

std::string CFMODdesigner_Sound::GetName() const { return m_bank.GetEventName(m_id); }

float CFMODdesigner_Sound::GetParameterValue(int32_t index) const
{
    (void)index;
    return 0.0f;
}

void CFMODdesigner_Sound::SetParameterValue(int32_t index, float value)
{
    (void)index;
    (void)value;
}

int32_t CFMODdesigner_Sound::GetParameterIndex(const std::string& name) const
{
    (void)name;
    return -1;
}

std::string CFMODdesigner_Sound::GetParameterName(int32_t index) const
{
    (void)index;
    return {};
}

void CFMODdesigner_Sound::GetParameterRange(int32_t index, float& minimum, float& maximum) const
{
    (void)index;
    minimum = 0.0f;
    maximum = 0.0f;
}

std::shared_ptr<ISoundInstance> CFMODdesigner_Sound::CreateInstance(const std::shared_ptr<IMixer>& mixer)
{
    (void)mixer;
    return nullptr;
}
} // namespace NSoundLibrary
