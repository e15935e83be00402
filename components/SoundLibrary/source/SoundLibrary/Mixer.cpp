/*
 * Works out the gain at which attached sounds play and pushes it to them. A mixer multiplies its
 * own volume by its parent's gain, and the wet figure also takes in its fader and envelopes.
 * Changes of volume, mute, fader or envelope value end in Apply, which sets the sounds of this
 * mixer and then walks down the children. SetParent and AddChild only record a link, so gains
 * follow it at the next Apply. Links between mixers are weak, so the tree keeps no node alive.
 */
#include "SoundLibrary/Mixer.h"

#include "SoundLibrary/SoundInterfaces.h"

#include <algorithm>

namespace NSoundLibrary
{
float CMixerFader::GetValue() const { return envelope ? envelope->Evaluate(time) : 1.0f; }

float CMixerFader::GetDuration() const { return envelope ? envelope->GetLength() : 0.0f; }

// --- envelopes ------------------------------------------------------------------

CMixerEnvelope::CMixerEnvelope(std::weak_ptr<IMixer> mixer) : m_mixer(std::move(mixer)) {}

void CMixerEnvelope::ApplyMixer() const
{
    if (std::shared_ptr<IMixer> mixer = m_mixer.lock())
        mixer->Apply();
}

void CMixerEnvelope::SetValue(float value)
{
    m_value = value;
    ApplyMixer();
}

// The fixed value and the running curve multiply: 0.5 with a curve at 0.4 gives 0.2.
float CMixerEnvelope::GetValue() const { return m_state ? m_value * m_state->GetValue() : m_value; }

void CMixerEnvelope::SetEnvelope(const std::shared_ptr<IEnvelope>& envelope)
{
    // A new fader starts again from time zero. With a null envelope it has length 0 and factor 1,
    // so the next Advance drops it.
    m_state = std::make_shared<CMixerFader>();
    m_state->envelope = envelope;
    ApplyMixer();
}

bool CMixerEnvelope::IsRunning() const { return m_state && m_state->time < m_state->GetDuration(); }

void CMixerEnvelope::Advance(float dt)
{
    if (!m_state)
        return;
    // The step that crosses the end still only adds time. A 1.0 s curve in 0.4 s steps reaches 1.2
    // on the third call and is dropped on the fourth.
    if (m_state->time < m_state->GetDuration())
        m_state->time += dt;
    else
        m_state.reset();
}

// --- mixer ----------------------------------------------------------------------

std::shared_ptr<CMixer> CMixer::Create()
{
    auto mixer = std::make_shared<CMixer>();
    // CreateEnvelope hands this self reference on; without it an envelope could not reach its
    // mixer to apply a change.
    mixer->SetSelf(mixer);
    return mixer;
}

CMixer::~CMixer()
{
    m_children.clear();
    std::lock_guard<std::mutex> lock(m_soundsLock);
    for (IMixerSound* sound : m_sounds)
        sound->SetMixerGains(1.0f, 1.0f);
}

void CMixer::AddChild(int32_t uid, const std::shared_ptr<IMixer>& child)
{
    if (child)
        m_children[uid] = child;
}

std::weak_ptr<IMixer> CMixer::GetChild(int32_t uid) const
{
    const auto found = m_children.find(uid);
    return found == m_children.end() ? std::weak_ptr<IMixer>() : found->second;
}

void CMixer::AddSound(IMixerSound* sound)
{
    if (!sound)
        return;
    std::lock_guard<std::mutex> lock(m_soundsLock);
    m_sounds.insert(sound);
}

void CMixer::RemoveSound(IMixerSound* sound)
{
    if (!sound)
        return;
    {
        std::lock_guard<std::mutex> lock(m_soundsLock);
        m_sounds.erase(sound);
    }
    sound->SetMixerGains(1.0f, 1.0f);
}

void CMixer::RemoveAllSounds()
{
    std::lock_guard<std::mutex> lock(m_soundsLock);
    for (IMixerSound* sound : m_sounds)
        sound->SetMixerGains(1.0f, 1.0f);
    m_sounds.clear();
}

size_t CMixer::GetSoundCount() const
{
    std::lock_guard<std::mutex> lock(m_soundsLock);
    return m_sounds.size();
}

void CMixer::SetVolume(float volume)
{
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    if (clamped == m_volume)
        return;
    m_volume = clamped;
    Apply();
}

float CMixer::GetGain(bool dry) const
{
    if (m_muted)
        return 0.0f;
    float gain = m_volume;
    // A missing or expired parent counts as factor 1. A volume of 0.5 under a parent at 0.8 gives
    // 0.4.
    if (std::shared_ptr<IMixer> parent = m_parent.lock())
        gain *= parent->GetGain(dry);
    if (dry)
        return gain;
    if (m_fader)
        gain *= m_fader->GetValue();
    for (const std::weak_ptr<CMixerEnvelope>& entry : m_envelopes)
        if (std::shared_ptr<CMixerEnvelope> envelope = entry.lock())
            gain *= envelope->GetValue();
    return gain;
}

void CMixer::SetMuted(bool muted)
{
    // The flag is copied down the tree and overwrites what each child had, so unmuting a parent
    // also unmutes a child muted by itself.
    m_muted = muted;
    for (const auto& [uid, entry] : m_children)
        if (std::shared_ptr<IMixer> child = entry.lock())
            child->SetMuted(muted);
    Apply();
}

void CMixer::SetFader(const std::shared_ptr<IEnvelope>& envelope)
{
    m_fader = std::make_shared<CMixerFader>();
    m_fader->envelope = envelope;
    Apply();
}

std::shared_ptr<IMixerEnvelope> CMixer::CreateEnvelope()
{
    auto envelope = std::make_shared<CMixerEnvelope>(m_self);
    m_envelopes.push_back(envelope);
    return envelope;
}

void CMixer::Update(float dt)
{
    bool changed = false;
    if (m_fader)
    {
        if (m_fader->time < m_fader->GetDuration())
        {
            m_fader->time += dt;
            changed = true;
        }
        else
            m_fader.reset();
    }
    for (auto entry = m_envelopes.begin(); entry != m_envelopes.end();)
    {
        std::shared_ptr<CMixerEnvelope> envelope = entry->lock();
        if (!envelope)
        {
            // An expired envelope takes its factor out of the product, so the sounds need new
            // gains.
            entry = m_envelopes.erase(entry);
            changed = true;
            continue;
        }
        // Asked before Advance, so the step that finishes the curve still gets applied.
        if (envelope->IsRunning())
            changed = true;
        envelope->Advance(dt);
        ++entry;
    }
    if (changed)
        Apply();
}

void CMixer::Apply()
{
    const float dry = GetGain(true);
    const float wet = GetGain(false);
    {
        std::lock_guard<std::mutex> lock(m_soundsLock);
        for (IMixerSound* sound : m_sounds)
            sound->SetMixerGains(dry, wet);
    }
    for (const auto& [uid, entry] : m_children)
        if (std::shared_ptr<IMixer> child = entry.lock())
            child->Apply();
}
} // namespace NSoundLibrary
