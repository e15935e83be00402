/*
 * Keeps what the instances of one sound have in common: the mixer, the starting settings, the
 * lookup cue and a list of the instances themselves. The bank creates a sound in its map, calls
 * SetSelf at once and, for a lookup cue, SetLookup as well. Instances point back to their sound
 * only weakly, so an instance can outlive it and has to cope with that.
 */
#pragma once
#include "SoundLibrary/SoundInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NPlatform
{
struct SSoundEventDesc;
}

namespace NSoundLibrary
{
class CFMODdesigner_SoundBank;
class CFMODdesigner_SoundInstance;
class CFMODdesigner_Sound2DInterface;
class CFMODdesigner_Sound3DInterface;

// A sound of a bank: one event of its group, or one cue of a lookup bank.
// It holds the settings every new instance starts with, and weak references
// to its instances (one shared one for Play).
class CFMODdesigner_Sound final : public ISound
{
public:
    CFMODdesigner_Sound(CFMODdesigner_SoundBank& bank, int32_t id, const std::weak_ptr<IMixer>& mixer);
    ~CFMODdesigner_Sound() override;

    // Needs the shared_ptr that owns this sound, so the creator calls it right after make_shared;
    // until then m_self locks to null.
    void SetSelf(const std::weak_ptr<CFMODdesigner_Sound>& self) { m_self = self; }
    // A lookup cue's subsound and stream mode.
    void SetLookup(int32_t soundId, uint32_t mode);
    int32_t GetLookupSoundId() const { return m_lookupSoundId; }
    uint32_t GetLookupMode() const { return m_lookupMode; }
    // What the live instances' events cost.
    uint32_t GetMemoryFigure() const;
    const std::weak_ptr<IMixer>& GetMixer() const { return m_mixer; }
    CFMODdesigner_SoundBank& GetBank() const { return m_bank; }
    int32_t GetEventId() const { return m_id; }
    std::shared_ptr<CFMODdesigner_SoundInstance> CreateInstanceEx(const std::shared_ptr<IMixer>& mixer,
                                                                  bool single);
    // The bank goes: every instance lets go of its event.
    void DropInstanceEvents();

    int32_t GetId() const override;
    std::string GetName() const override;
    float GetParameterValue(int32_t index) const override;
    void SetParameterValue(int32_t index, float value) override;
    int32_t GetParameterIndex(const std::string& name) const override;
    std::string GetParameterName(int32_t index) const override;
    int32_t GetNumParameters() const override;
    void GetParameterRange(int32_t index, float& minimum, float& maximum) const override;
    bool Play() override;
    bool Stop() override;
    bool IsPlaying() const override;
    std::weak_ptr<ISound2DInterface> Get2DInterface() override;
    ISound2DInterface* Get2DInterfacePointer() override;
    std::weak_ptr<ISound3DInterface> Get3DInterface() override;
    ISound3DInterface* Get3DInterfacePointer() override;
    std::shared_ptr<ISoundInstance> CreateInstance(const std::shared_ptr<IMixer>& mixer) override;
    // Returns the stored count and does not ask the instances.
    int32_t GetNumPlaying() const override { return m_playingCount; }
    int32_t GetNumInstances() const override;
    // Stores the mixer and nothing more; instances that already exist are not moved to it here.
    void SetMixer(const std::weak_ptr<IMixer>& mixer) override { m_mixer = mixer; }
    void SetIgnoreMixerModulation(bool ignore) override { m_ignoreMixerModulation = ignore; }
    void Reset() override;
    void Update(float dt) override;

private:
    const NPlatform::SSoundEventDesc* EventInfo() const;
    void CopySettingsInto(CFMODdesigner_SoundInstance& instance) const;

    // A plain reference, so a sound kept alive by a locked pointer must not be used once its bank
    // is gone.
    CFMODdesigner_SoundBank& m_bank;
    // The event's index in its group, or the cue's sound id in a lookup bank.
    const int32_t m_id;
    std::weak_ptr<IMixer> m_mixer;
    // Weak, since a strong reference to itself would keep the sound alive for good.
    std::weak_ptr<CFMODdesigner_Sound> m_self;
    bool m_ignoreMixerModulation = false;
    std::shared_ptr<CFMODdesigner_Sound2DInterface> m_2dTemplate;
    std::shared_ptr<CFMODdesigner_Sound3DInterface> m_3dTemplate;
    // Strong, unlike m_instances: this instance lives as long as the sound holds it.
    std::shared_ptr<CFMODdesigner_SoundInstance> m_singleInstance;
    // Entries may have expired, so lock each one before use.
    std::vector<std::weak_ptr<CFMODdesigner_SoundInstance>> m_instances;
    int32_t m_playingCount = 0;
    std::vector<float> m_parameterValues;
    // Stays -1 until SetLookup is called.
    int32_t m_lookupSoundId = -1;
    uint32_t m_lookupMode = 0;
};
} // namespace NSoundLibrary
