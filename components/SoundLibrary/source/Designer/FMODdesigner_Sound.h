#pragma once
#include "SoundLibrary/SoundInterfaces.h"

#include <cstdint>
#include <memory>

namespace NSoundLibrary
{
class CFMODdesigner_SoundBank;

// A sound of a bank: one event of its group, or one cue of a lookup bank.
// It holds what the bank gives it; playing it is not supported yet, so it
// makes no instances.
class CFMODdesigner_Sound final : public ISound
{
public:
    CFMODdesigner_Sound(CFMODdesigner_SoundBank& bank, int32_t id, const std::weak_ptr<IMixer>& mixer);

    void SetSelf(const std::weak_ptr<CFMODdesigner_Sound>& self) { m_self = self; }
    // A lookup cue's subsound and stream mode.
    void SetLookup(int32_t soundId, uint32_t mode);
    int32_t GetLookupSoundId() const { return m_lookupSoundId; }
    uint32_t GetLookupMode() const { return m_lookupMode; }
    uint32_t GetMemoryFigure() const { return 0; }
    const std::weak_ptr<IMixer>& GetMixer() const { return m_mixer; }

    int32_t GetId() const override { return m_id; }
    std::string GetName() const override;
    float GetParameterValue(int32_t index) const override;
    void SetParameterValue(int32_t index, float value) override;
    int32_t GetParameterIndex(const std::string& name) const override;
    std::string GetParameterName(int32_t index) const override;
    int32_t GetNumParameters() const override { return 0; }
    void GetParameterRange(int32_t index, float& minimum, float& maximum) const override;
    bool Play() override { return false; }
    bool Stop() override { return false; }
    bool IsPlaying() const override { return false; }
    std::weak_ptr<ISound2DInterface> Get2DInterface() override { return {}; }
    ISound2DInterface* Get2DInterfacePointer() override { return nullptr; }
    std::weak_ptr<ISound3DInterface> Get3DInterface() override { return {}; }
    ISound3DInterface* Get3DInterfacePointer() override { return nullptr; }
    std::shared_ptr<ISoundInstance> CreateInstance(const std::shared_ptr<IMixer>& mixer) override;
    int32_t GetNumPlaying() const override { return 0; }
    int32_t GetNumInstances() const override { return 0; }
    void SetMixer(const std::weak_ptr<IMixer>& mixer) override { m_mixer = mixer; }
    void SetIgnoreMixerModulation(bool ignore) override { m_ignoreMixerModulation = ignore; }
    void Reset() override {}
    void Update(float dt) override { (void)dt; }

private:
    CFMODdesigner_SoundBank& m_bank;
    const int32_t m_id;
    std::weak_ptr<IMixer> m_mixer;
    std::weak_ptr<CFMODdesigner_Sound> m_self;
    int32_t m_lookupSoundId = -1;
    uint32_t m_lookupMode = 0;
    bool m_ignoreMixerModulation = false;
};
} // namespace NSoundLibrary
