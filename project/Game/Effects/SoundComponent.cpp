/*
 * Reads sound variations from property nodes and plays them as a chain of parts driven by a small
 * state machine. A description holds each variation once and hands it to its instances, which
 * thereby share one retrigger gate. Start either plays part 0 at once or leaves the instance
 * pending; Update then retries the gate, sends timed key-offs, moves on to the next part and
 * returns to idle when the sounds have ended. Position, velocity and inputs come from the owning
 * effect, and the sounds sit in a FIFO that is created with the first successful start.
 */
#include "Game/Effects/SoundComponent.h"

#include "Base/Debug.h"
#include "Base/MainThread.h"
#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectDescription.h"
#include "SoundLibrary/FocusSystem.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cstdio>

namespace
{
using NSoundLibrary::ISoundInstance;
using CSoundFIFO = NSoundLibrary::TSoundFIFO<ISoundInstance>;

uint32_t SoundKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Without a sound module root the default focus is used, so a sound can still be set up.
float EffectFocusValue(int32_t targetId)
{
    if (!NSoundLibrary::CSMod_Root::HasInstance())
        return NSoundLibrary::CFocusSystem::kDefaultFocus;
    return NSoundLibrary::CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(targetId);
}

// The listener's distance; 0 without a sound core (asking would make one).
float ListenerDistance(const CVector3f& position)
{
    return NSoundLibrary::CSoundSystemCore::HasInstance() ? NSoundLibrary::GetDistanceToListener(position) : 0.0f;
}


std::shared_ptr<ISoundInstance> UserModuleSound(int32_t bankId, int32_t soundId)
{
    return NSoundLibrary::CreateUserSound(bankId, soundId);
}
} // namespace

void SSoundEffectPart::Read(const CPropertyContainer& node)
{
    node.GetInt(SoundKey("bank_id"), bankId);
    node.GetInt(SoundKey("sound_id"), soundId);
    node.GetInt(SoundKey("var_id_cursor"), cursorParameter);
    node.GetInt(SoundKey("var_id_distance"), distanceParameter);
    node.GetInt(SoundKey("var_id_focus"), focusParameter);
    for (int i = 0; i < kRoutedInputs; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "%s%d", "var_id_input_", i);
        node.GetInt(SoundKey(name), inputParameters[size_t(i)]);
    }
    // Duration and key-offs are read only for a part with a cursor parameter. Without one,
    // duration stays 0 and Update never chains from this part to the next.
    if (cursorParameter < 0)
        return;
    node.GetFloat(SoundKey("duration"), duration);
    for (int i = 0; i < kKeyOffPoints; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "key_off_offset_%d", i);
        float offset = 0.0f;
        // Missing points leave no gap: with just offsets 0 and 2 given, the list has two entries.
        // The order is that of the keys, and Update walks it without sorting.
        if (node.GetFloat(SoundKey(name), offset))
            keyOffOffsets.push_back(offset);
    }
    node.GetBool(SoundKey("keyoff_on_stop"), keyOffOnStop);
}

// With inputParameters[3] = 12, input 3 sets parameter 12; with -1 there, it sets parameter 3. An
// input outside 0..9, such as 14, keeps its own index.
int32_t SSoundEffectPart::ParameterOfInput(int32_t inputId) const
{
    if (inputId >= 0 && inputId < kRoutedInputs && inputParameters[size_t(inputId)] >= 0)
        return inputParameters[size_t(inputId)];
    return inputId;
}

bool SSoundEffectVariation::Read(const CPropertyContainer& node)
{
    const uint32_t partsKey = SoundKey("parts");
    // A child "parts" holds a list of parts; otherwise the node itself describes a single part.
    // Invalid parts are dropped, which moves later ones forward in the chain.
    if (node.GetEntryKind(partsKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = node.GetChild(partsKey);
        for (auto entry = list.FirstChild(); entry != list.End(); entry = list.NextChild(entry))
        {
            SSoundEffectPart part;
            part.Read(list.ChildAt(entry));
            if (part.IsValid())
                parts.push_back(std::move(part));
        }
    }
    else
    {
        SSoundEffectPart part;
        part.Read(node);
        if (part.IsValid())
            parts.push_back(std::move(part));
    }
    if (parts.empty())
        return false;
    node.GetInt(SoundKey("focus_target_id"), focusTargetId);
    int32_t value = 0;
    if (node.GetInt(SoundKey("bypass_posteffects"), value))
        bypassPostEffects = value != 0;
    flags = kApplyInputs;
    // 3D is the default: only a present, nonzero value leaves the flag out. The short circuit
    // keeps a value left from the key before from being tested.
    if (!node.GetInt(SoundKey("perception_mode_2d"), value) || value == 0)
        flags |= kPlace3D;
    const bool hasMin = node.GetFloat(SoundKey("min_delta"), minDelta);
    const bool hasDeviation = node.GetFloat(SoundKey("min_delta_deviation"), minDeltaDeviation);
    const bool hasVelocity = node.GetFloat(SoundKey("min_delta_velocity"), minDeltaVelocity);
    const bool hasMax = node.GetFloat(SoundKey("max_delta"), maxDelta);
    // The mode follows from which keys are present, not from their values. Without min_delta there
    // is no gate; velocity counts only together with max_delta, so min, deviation and velocity
    // without max give mode 2, and min with max alone gives mode 1.
    if (!hasMin)
        retriggerMode = 0;
    else if (hasDeviation && hasVelocity && hasMax)
        retriggerMode = 4;
    else if (hasDeviation)
        retriggerMode = 2;
    else if (hasVelocity && hasMax)
        retriggerMode = 3;
    else
        retriggerMode = 1;
    return true;
}

// Compares the time since the variation's last start with a threshold. In modes 2 and 4 the random
// part is drawn anew on each call, so a pending sound that asks every update faces a changing
// threshold.
bool SSoundEffectVariation::AllowsTrigger(double now) const
{
    const double e = now - lastTriggerTime;
    switch (retriggerMode)
    {
    case 1:
        return e >= minDelta;
    case 2:
        return e >= minDelta + minDeltaDeviation * RandomUnitFloat();
    case 3:
        // The threshold grows with the elapsed time itself. With minDelta 1, velocity 0.5 and
        // maxDelta 5, 1.5 seconds fail against 1.75 and 2 seconds pass against 2. At a velocity of
        // 1 or more with a positive minDelta, the growing term is never reached and maxDelta opens
        // the gate.
        return e >= std::min(double(maxDelta), minDelta + e * minDeltaVelocity);
    case 4:
        return e >= std::min(double(maxDelta), minDelta + e * minDeltaVelocity + minDeltaDeviation * RandomUnitFloat());
    default:
        return true;
    }
}

CECD_Sound::CECD_Sound(int32_t uid) : CEffectComponentDescription(uid), m_factory(&UserModuleSound) {}

void CECD_Sound::ReadVariation(int32_t variationUid, const CPropertyContainer& node)
{
    auto variation = std::make_shared<SSoundEffectVariation>();
    // A node without a valid part leaves an earlier variation of the same uid in place.
    if (variation->Read(node))
        m_variations[variationUid] = std::move(variation);
}

const SSoundEffectVariation* CECD_Sound::FindVariation(int32_t variationUid) const
{
    const auto found = m_variations.find(variationUid);
    return found == m_variations.end() ? nullptr : found->second.get();
}

std::shared_ptr<CEffectComponentInstance> CECD_Sound::CreateInstance(CEffectImplementation& effect,
                                                                     int32_t variationUid)
{
    // An unknown uid gets an empty variation, which is stored for later instances too. Its gate is
    // open but it has no part, so PlayPart fails and Start returns false. Instances share
    // ownership, so they keep their variation if the map entry is replaced.
    std::shared_ptr<SSoundEffectVariation>& variation = m_variations[variationUid];
    if (!variation)
        variation = std::make_shared<SSoundEffectVariation>();
    // The instance takes its own copy of the factory; a later SetSoundFactory affects instances
    // created after it.
    auto instance = std::make_shared<CECI_Sound>(variation, m_factory);
    instance->Bind(effect, GetUid(), variationUid);
    return instance;
}

CECI_Sound::CECI_Sound(std::shared_ptr<SSoundEffectVariation> variation, SoundEffectFactory factory)
    : CEffectComponentInstance(EFFECT_COMPONENT_SOUND), m_variation(std::move(variation)),
      m_factory(std::move(factory))
{
}

// A sound still playing when its effect goes would play on unowned.
CECI_Sound::~CECI_Sound() { StopSounds(true); }

double CECI_Sound::Now()
{
    const int64_t frequency = NPlatform::QueryPerformanceFrequency();
    return frequency > 0 ? double(NPlatform::QueryPerformanceCounter()) / double(frequency) : 0.0;
}

size_t CECI_Sound::GetSoundCount() const { return m_sounds ? m_sounds->GetSize() : 0; }

std::shared_ptr<ISoundInstance> CECI_Sound::GetSound(size_t index) const
{
    return m_sounds && index < m_sounds->GetSize() ? m_sounds->GetAt(index) : nullptr;
}

// Null while no part is current (-1) or the index lies past the list. The pointer goes into the
// shared variation's vector.
const SSoundEffectPart* CECI_Sound::CurrentPart() const
{
    if (m_currentPart < 0 || size_t(m_currentPart) >= m_variation->parts.size())
        return nullptr;
    return &m_variation->parts[size_t(m_currentPart)];
}

void CECI_Sound::BecomePending()
{
    m_state = STATE_PENDING;
    m_time = 0.0f;
}

bool CECI_Sound::Start()
{
    if (!IsEnabled())
        return false;
    // Off the main thread the gate is not asked here; Update asks it before it plays the pending
    // sound.
    if (!IsMainThread())
    {
        BecomePending();
        return true;
    }
    if (m_variation->AllowsTrigger(Now()))
        return PlayPart(0);
    // With the gate closed, a looping effect waits and reports success, while any other effect
    // gives up this start.
    const CEffectImplementation* effect = GetEffect();
    if (effect && effect->GetDescription()->IsLooping())
    {
        BecomePending();
        return true;
    }
    return false;
}

// Creates the sound of one part, sets its parameters and placement, then starts it and adds it to
// the FIFO. Setting up before Start lets the sound begin with the effect's current values. Without
// a part, factory, effect or created sound the instance falls back to idle.
bool CECI_Sound::PlayPart(int32_t index)
{
    CEffectImplementation* effect = GetEffect();
    m_currentPart = index;
    m_nextKeyOff = 0;
    const SSoundEffectPart* part = CurrentPart();
    std::shared_ptr<ISoundInstance> sound = part && m_factory && effect ? m_factory(part->bankId, part->soundId)
                                                                        : nullptr;
    if (!sound)
    {
        m_currentPart = -1;
        m_state = STATE_IDLE;
        return false;
    }
    if (part->focusParameter >= 0)
        sound->SetParameterValue(part->focusParameter, EffectFocusValue(m_variation->focusTargetId));
    // Post-effects work on the mixers' wet gain; a bypassing sound follows
    // the dry gain.
    if (m_variation->bypassPostEffects)
        sound->SetIgnoreMixerModulation(true);
    if (m_variation->flags & SSoundEffectVariation::kApplyInputs)
        for (const auto& [id, value] : effect->GetInputs())
            sound->SetParameterValue(id, value);
    if (Is3D())
    {
        const CVector3f position = effect->GetPosition();
        if (NSoundLibrary::ISound3DInterface* placement = sound->Get3DInterfacePointer())
        {
            placement->SetPosition(position);
            placement->SetVelocity(effect->GetVelocity());
        }
        if (NSoundLibrary::CSoundSystemCore::HasInstance())
            NSoundLibrary::SetSoundInstancePosition(sound, position);
        if (part->distanceParameter >= 0)
            sound->SetParameterValue(part->distanceParameter, ListenerDistance(position));
    }
    if (!sound->Start())
        return false;
    if (!m_sounds)
    {
        m_sounds = std::make_unique<CSoundFIFO>();
        m_sounds->SetLimits(1, 1);
    }
    m_sounds->Add(sound);
    // Stamped only after a successful start. The variation is shared, so this also holds back
    // other instances, and chained parts renew the time as well.
    m_variation->lastTriggerTime = Now();
    if (effect->TakeFirstReport(GetComponentUid()))
        DebugPrintf("CECI_Sound: effect %d plays bank %d sound %d (%s, %zu parts)\n", effect->GetDescription()->GetUid(),
                    part->bankId, part->soundId, Is3D() ? "3D" : "2D", m_variation->parts.size());
    // The clock restarts on entry to the playing state. When chaining, the state is already
    // playing and Update has reset the clock itself.
    if (m_state != STATE_PLAYING)
        m_time = 0.0f;
    m_state = STATE_PLAYING;
    return true;
}

// The sounds stay in the FIFO after the call; callers that want them gone at once clear it
// themselves.
void CECI_Sound::StopSounds(bool immediate)
{
    if (!m_sounds)
        return;
    for (size_t i = 0; i < m_sounds->GetSize(); ++i)
        if (const std::shared_ptr<ISoundInstance>& sound = m_sounds->GetAt(i))
            sound->Stop(immediate);
}

// Signal 0 releases: sounds get a soft stop or key-offs, and Update goes idle once they have
// ended. Signal 1 cuts them off and goes idle at once. Other values do nothing.
void CECI_Sound::Signal(int32_t signal)
{
    if (signal == 0)
    {
        if (m_sounds && m_sounds->GetSize() > 0)
        {
            const SSoundEffectPart* part = CurrentPart();
            if (!part || !part->keyOffOnStop)
                StopSounds(false);
            else if (const std::shared_ptr<ISoundInstance>& first = m_sounds->GetAt(0))
            {
                const size_t points = part->keyOffOffsets.size();
                // One key-off for each point not yet passed, plus one more: with 3 points and 1
                // passed, that makes 3. Without points it is a single key-off. The comparison
                // keeps the unsigned subtraction from wrapping.
                const size_t remaining = points >= m_nextKeyOff ? points - m_nextKeyOff + 1 : 1;
                for (size_t i = 0; i < remaining; ++i)
                    first->KeyOff(part->cursorParameter);
            }
            // Leaving the playing state also ends timed key-offs and chaining, which Update does
            // only while playing.
            m_state = STATE_RELEASING;
            m_time = 0.0f;
        }
        else if (m_state == STATE_PENDING)
        {
            // Nothing started yet: a release must not start it later.
            m_state = STATE_IDLE;
        }
        return;
    }
    if (signal == 1)
    {
        StopSounds(true);
        if (m_sounds)
            m_sounds->Clear();
        m_currentPart = -1;
        m_state = STATE_IDLE;
    }
}

void CECI_Sound::SetPaused(bool paused)
{
    if (m_sounds)
        m_sounds->SetPaused(paused);
}

void CECI_Sound::OnInputChanged(int32_t inputId)
{
    const CEffectImplementation* effect = GetEffect();
    if (!IsEnabled() || !m_sounds || !effect || !(m_variation->flags & SSoundEffectVariation::kApplyInputs))
        return;
    const auto input = effect->GetInputs().find(inputId);
    if (input == effect->GetInputs().end())
        return;
    for (size_t i = 0; i < m_sounds->GetSize(); ++i)
    {
        const std::shared_ptr<ISoundInstance>& sound = m_sounds->GetAt(i);
        if (!sound)
            continue;
        // Slot 0 is taken as the newest sound: with part 2 current, slot 0 belongs to part 2 and
        // slot 1 to part 1. A slot that maps to no part uses the input's own index as the
        // parameter.
        const int32_t partIndex = m_currentPart - int32_t(i);
        const bool hasPart = partIndex >= 0 && size_t(partIndex) < m_variation->parts.size();
        const int32_t parameter =
            hasPart ? m_variation->parts[size_t(partIndex)].ParameterOfInput(inputId) : inputId;
        sound->SetParameterValue(parameter, input->second);
    }
}

void CECI_Sound::RefreshPlacement()
{
    SetTransform();
    SetVelocity();
}

// Shared by the transform and velocity callbacks; it pushes both values each time, along with the
// distance, to the sounds held.
void CECI_Sound::Place()
{
    const CEffectImplementation* effect = GetEffect();
    if (!IsEnabled() || !m_sounds || !effect || !Is3D())
        return;
    for (size_t i = 0; i < m_sounds->GetSize(); ++i)
    {
        const std::shared_ptr<ISoundInstance>& sound = m_sounds->GetAt(i);
        if (!sound)
            continue;
        if (NSoundLibrary::ISound3DInterface* placement = sound->Get3DInterfacePointer())
        {
            placement->SetPosition(effect->GetPosition());
            placement->SetVelocity(effect->GetVelocity());
        }
    }
    SetDistanceParameters();
}

void CECI_Sound::SetTransform() { Place(); }

void CECI_Sound::SetVelocity() { Place(); }

void CECI_Sound::SetDistanceParameters()
{
    const CEffectImplementation* effect = GetEffect();
    if (!m_sounds || !effect || !Is3D())
        return;
    const float distance = ListenerDistance(effect->GetPosition());
    for (size_t i = 0; i < m_sounds->GetSize(); ++i)
    {
        const int32_t partIndex = m_currentPart - int32_t(i);
        const std::shared_ptr<ISoundInstance>& sound = m_sounds->GetAt(i);
        if (!sound || partIndex < 0 || size_t(partIndex) >= m_variation->parts.size())
            continue;
        const int32_t parameter = m_variation->parts[size_t(partIndex)].distanceParameter;
        if (parameter >= 0)
            sound->SetParameterValue(parameter, distance);
    }
    // Tells the next Update that the distance is already fresh, so it is not computed again there.
    m_distanceSet = true;
}

// Uses the current part's parameter for all held sounds. It runs on each enabled update, because
// the focus can change without any callback to this component.
void CECI_Sound::SetFocusParameters()
{
    const SSoundEffectPart* part = CurrentPart();
    if (!m_sounds || !part || part->focusParameter < 0)
        return;
    const float focus = EffectFocusValue(m_variation->focusTargetId);
    for (size_t i = 0; i < m_sounds->GetSize(); ++i)
        if (const std::shared_ptr<ISoundInstance>& sound = m_sounds->GetAt(i))
            sound->SetParameterValue(part->focusParameter, focus);
}

void CECI_Sound::Update(float frameTime)
{
    // Time stands still while disabled, so a pending start also waits until the component is
    // enabled again.
    if (!IsEnabled())
        return;
    m_time += frameTime;
    // PlayPart runs only once the gate opens; until then the instance stays pending. A failed
    // start ends in idle rather than being tried again.
    if (m_state == STATE_PENDING && m_variation->AllowsTrigger(Now()) && !PlayPart(0))
        m_state = STATE_IDLE;
    if (m_state == STATE_PLAYING)
        if (const SSoundEffectPart* part = CurrentPart())
        {
            // At most one key-off goes out per update. With offsets 0.5 and 1.0 and a long frame
            // that ends at 1.2, the first is sent now and the second on the next update.
            if (part->cursorParameter >= 0 && m_nextKeyOff < part->keyOffOffsets.size() &&
                m_time > part->keyOffOffsets[m_nextKeyOff])
            {
                if (m_sounds && m_sounds->GetSize() > 0 && m_sounds->GetAt(0))
                    m_sounds->GetAt(0)->KeyOff(part->cursorParameter);
                ++m_nextKeyOff;
            }
            const size_t next = size_t(m_currentPart) + 1;
            // A duration of 0 means the part never hands over by time. The clock starts again at
            // 0, so an overshoot is dropped: at 2.03 with duration 2.0, the 0.03 is not carried
            // into the next part.
            if (part->duration > 0.0f && next < m_variation->parts.size() && m_time > part->duration)
            {
                m_time = 0.0f;
                PlayPart(int32_t(next));
            }
        }
    if (m_sounds)
    {
        // The listener can move while the effect stands still, so the distance is set here unless
        // a placement callback has done it since the last update.
        if (!m_distanceSet)
            SetDistanceParameters();
        SetFocusParameters();
        // A pending start keeps its sounds of before until it plays again.
        if (m_state != STATE_PENDING && !m_sounds->IsPlaying())
        {
            m_sounds->Clear();
            m_currentPart = -1;
            m_state = STATE_IDLE;
        }
    }
    m_distanceSet = false;
}

void CECI_Sound::SetEnabled(bool enabled)
{
    const bool wasEnabled = IsEnabled();
    CEffectComponentInstance::SetEnabled(enabled);
    // Only the change from enabled to disabled has work to do; repeated calls and enabling end
    // here.
    if (!wasEnabled || enabled)
        return;
    StopSounds(true);
    if (m_sounds)
        m_sounds->Clear();
    // A playing sound becomes pending, so after enabling it begins again at part 0 once the gate
    // allows. One already releasing was on its way out and goes idle instead.
    if (m_state == STATE_PLAYING)
        BecomePending();
    else if (m_state == STATE_RELEASING)
        m_state = STATE_IDLE;
}
