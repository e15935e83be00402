/*
 * Acts as the template and the register of a sound's instances. Parameter values and 2D or 3D
 * placement set here are stored and copied into each instance when it is created. Play uses one
 * instance the sound owns itself; those from CreateInstance belong to the caller and are only
 * watched through weak pointers. Update has to run regularly: it drives the instances, drops the
 * finished single one and clears out expired entries.
 */
#include "Designer/FMODdesigner_Sound.h"

#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_SoundInstance.h"
#include "platform/Sound/SoundEvent.h"
#include "platform/Sound/SoundEventSystem.h"

#include <algorithm>

namespace NSoundLibrary
{
CFMODdesigner_Sound::CFMODdesigner_Sound(CFMODdesigner_SoundBank& bank, int32_t id,
                                         const std::weak_ptr<IMixer>& mixer)
    : m_bank(bank), m_id(id), m_mixer(mixer)
{
}

// Callers may hold instances longer than the sound lives, so their events are dropped here and not
// left to the instances.
CFMODdesigner_Sound::~CFMODdesigner_Sound() { DropInstanceEvents(); }

void CFMODdesigner_Sound::SetLookup(int32_t soundId, uint32_t mode)
{
    m_lookupSoundId = soundId;
    m_lookupMode = mode;
}

int32_t CFMODdesigner_Sound::GetId() const
{
    // In a lookup bank the id answered is the one given to SetLookup; names and event data are
    // still found by m_id.
    return m_bank.GetDescription().type == SSoundBankDescription::E_TYPE_LOOKUP ? m_lookupSoundId : m_id;
}

const NPlatform::SSoundEventDesc* CFMODdesigner_Sound::EventInfo() const
{
    NPlatform::CSoundEventGroup* group = m_bank.GetGroup();
    // Null without a group, so the parameter queries built on this answer -1, an empty name, 0 or
    // a zero range.
    return group ? group->GetEventInfo(m_id) : nullptr;
}

std::string CFMODdesigner_Sound::GetName() const { return m_bank.GetEventName(m_id); }

float CFMODdesigner_Sound::GetParameterValue(int32_t index) const
{
    return index >= 0 && size_t(index) < m_parameterValues.size() ? m_parameterValues[size_t(index)] : 0.0f;
}

void CFMODdesigner_Sound::SetParameterValue(int32_t index, float value)
{
    if (index < 0)
        return;
    // Setting index 3 on an empty list makes four values, the first three 0. Those zeros count as
    // set and are copied into new instances too.
    if (size_t(index) >= m_parameterValues.size())
        m_parameterValues.resize(size_t(index) + 1, 0.0f);
    m_parameterValues[size_t(index)] = value;
}

int32_t CFMODdesigner_Sound::GetParameterIndex(const std::string& name) const
{
    const NPlatform::SSoundEventDesc* info = EventInfo();
    if (!info)
        return -1;
    for (size_t i = 0; i < info->parameters.size(); ++i)
        if (info->parameters[i].name == name)
            return int32_t(i);
    return -1;
}

std::string CFMODdesigner_Sound::GetParameterName(int32_t index) const
{
    const NPlatform::SSoundEventDesc* info = EventInfo();
    if (!info || index < 0 || size_t(index) >= info->parameters.size())
        return {};
    return info->parameters[size_t(index)].name;
}

int32_t CFMODdesigner_Sound::GetNumParameters() const
{
    const NPlatform::SSoundEventDesc* info = EventInfo();
    return info ? int32_t(info->parameters.size()) : 0;
}

void CFMODdesigner_Sound::GetParameterRange(int32_t index, float& minimum, float& maximum) const
{
    minimum = 0.0f;
    maximum = 0.0f;
    const NPlatform::SSoundEventDesc* info = EventInfo();
    if (!info || index < 0 || size_t(index) >= info->parameters.size())
        return;
    minimum = info->parameters[size_t(index)].minimum;
    maximum = info->parameters[size_t(index)].maximum;
}

uint32_t CFMODdesigner_Sound::GetMemoryFigure() const
{
    uint32_t total = 0;
    auto add = [&total](const CFMODdesigner_SoundInstance* instance) {
        // The locked pointer made in the loop below lives until the call ends, so the plain
        // pointer is valid in here. An instance without an event adds nothing.
        if (instance && instance->GetEvent())
            total += instance->GetEvent()->GetMemoryUsed();
    };
    add(m_singleInstance.get());
    for (const auto& weak : m_instances)
        add(weak.lock().get());
    return total;
}

void CFMODdesigner_Sound::CopySettingsInto(CFMODdesigner_SoundInstance& instance) const
{
    // Runs over the values set on this sound, not over the event's parameters, so a parameter
    // beyond the list keeps the instance's own value.
    for (size_t i = 0; i < m_parameterValues.size(); ++i)
        instance.SetParameterValue(int32_t(i), m_parameterValues[i]);
    instance.SetIgnoreMixerModulation(m_ignoreMixerModulation);
    // The template exists only once someone has asked for the interface; without it the instance's
    // placement is left as it is.
    if (m_2dTemplate)
    {
        ISound2DInterface& placement = *instance.Get2DInterfacePointer();
        placement.SetGain(m_2dTemplate->GetGain());
        placement.SetPan(m_2dTemplate->GetPan());
    }
    if (m_3dTemplate)
    {
        ISound3DInterface& placement = *instance.Get3DInterfacePointer();
        placement.SetScale(m_3dTemplate->GetScale());
        placement.SetPosition(m_3dTemplate->GetPosition());
        placement.SetVelocity(m_3dTemplate->GetVelocity());
        placement.SetVector(m_3dTemplate->GetVector());
        placement.SetDirectOcclusion(m_3dTemplate->GetDirectOcclusion());
        placement.SetReverbOcclusion(m_3dTemplate->GetReverbOcclusion());
    }
}

std::shared_ptr<CFMODdesigner_SoundInstance>
CFMODdesigner_Sound::CreateInstanceEx(const std::shared_ptr<IMixer>& mixer, bool single)
{
    // A mixer passed in wins over the sound's own. If that one has expired as well, the instance
    // gets null.
    const std::shared_ptr<IMixer> chosen = mixer ? mixer : m_mixer.lock();
    auto instance = std::make_shared<CFMODdesigner_SoundInstance>(m_bank.GetCore(), m_self, chosen);
    if (single)
        m_singleInstance = instance;
    else
        m_instances.push_back(instance);
    CopySettingsInto(*instance);
    return instance;
}

std::shared_ptr<ISoundInstance> CFMODdesigner_Sound::CreateInstance(const std::shared_ptr<IMixer>& mixer)
{
    return CreateInstanceEx(mixer, false);
}

bool CFMODdesigner_Sound::Play()
{
    // The single instance is reused while it exists. Parameters set on the sound after its
    // creation reach playback only once Update has dropped it and Play makes a new one.
    if (!m_singleInstance)
        CreateInstanceEx(nullptr, true);
    return m_singleInstance->Start();
}

// With nothing to stop, the answer is true. Instances made by CreateInstance are not touched.
bool CFMODdesigner_Sound::Stop() { return m_singleInstance ? m_singleInstance->Stop(false) : true; }

bool CFMODdesigner_Sound::IsPlaying() const
{
    return (m_singleInstance && m_singleInstance->IsPlaying()) || !m_instances.empty();
}

std::weak_ptr<ISound2DInterface> CFMODdesigner_Sound::Get2DInterface()
{
    // Creates the template if needed; without this call the first request would return an expired
    // pointer.
    Get2DInterfacePointer();
    return m_2dTemplate;
}

ISound2DInterface* CFMODdesigner_Sound::Get2DInterfacePointer()
{
    if (!m_2dTemplate)
        m_2dTemplate = std::make_shared<CFMODdesigner_Sound2DInterface>(nullptr);
    return m_2dTemplate.get();
}

std::weak_ptr<ISound3DInterface> CFMODdesigner_Sound::Get3DInterface()
{
    Get3DInterfacePointer();
    return m_3dTemplate;
}

ISound3DInterface* CFMODdesigner_Sound::Get3DInterfacePointer()
{
    // Made on first request, with no instance behind it: values set here wait for
    // CopySettingsInto.
    if (!m_3dTemplate)
        m_3dTemplate = std::make_shared<CFMODdesigner_Sound3DInterface>(nullptr);
    return m_3dTemplate.get();
}

int32_t CFMODdesigner_Sound::GetNumInstances() const
{
    // Expired entries stay in the list until the next Update, so they are left out of the count
    // here.
    return int32_t(std::count_if(m_instances.begin(), m_instances.end(),
                                 [](const auto& weak) { return !weak.expired(); })) +
           (m_singleInstance ? 1 : 0);
}

void CFMODdesigner_Sound::Reset()
{
    m_parameterValues.clear();
    // Destroys the single instance unless it is held elsewhere. Instances held by callers live on
    // but are no longer updated or counted by this sound; the placement templates are kept.
    m_singleInstance.reset();
    m_instances.clear();
}

void CFMODdesigner_Sound::Update(float dt)
{
    int32_t playing = 0;
    if (m_singleInstance)
    {
        m_singleInstance->Update(dt);
        // Tested after the update, so an instance that ends in this step is dropped in the same
        // step and not counted.
        if (m_singleInstance->IsPlaying())
            playing = 1;
        else
            m_singleInstance.reset();
    }
    std::erase_if(m_instances, [](const auto& weak) { return weak.expired(); });
    // An update may release other instances of this sound: work on a copy.
    const std::vector<std::weak_ptr<CFMODdesigner_SoundInstance>> instances = m_instances;
    for (const auto& weak : instances)
        if (const std::shared_ptr<CFMODdesigner_SoundInstance> instance = weak.lock())
        {
            // The lock keeps the instance alive during its own update, even if that update gives
            // up the last other reference to it.
            instance->Update(dt);
            if (instance->IsPlaying() && instance->HasEvent())
                ++playing;
        }
    m_playingCount = playing;
}

void CFMODdesigner_Sound::DropInstanceEvents()
{
    // Handles both kinds of instance, since either may still have an event. The instances
    // themselves are not released here.
    if (m_singleInstance)
        m_singleInstance->DropEvent();
    for (const auto& weak : m_instances)
        if (const std::shared_ptr<CFMODdesigner_SoundInstance> instance = weak.lock())
            instance->DropEvent();
}
} // namespace NSoundLibrary
