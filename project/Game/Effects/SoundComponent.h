#pragma once
#include "Game/Effects/EffectComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class ISoundInstance;
template <class T> class TSoundFIFO;
} // namespace NSoundLibrary

// One sound of a sound variation; later parts follow the earlier ones.
struct SSoundEffectPart
{
    static constexpr int kRoutedInputs = 10;
    static constexpr int kKeyOffPoints = 5;

    int32_t bankId = -1;
    int32_t soundId = -1;
    int32_t cursorParameter = -1;
    int32_t distanceParameter = -1;
    int32_t focusParameter = -1;
    // Parameter of effect input 0..9; -1: the parameter of the input's own index.
    std::array<int32_t, kRoutedInputs> inputParameters;
    float duration = 0.0f;
    std::vector<float> keyOffOffsets;
    bool keyOffOnStop = false;

    SSoundEffectPart() { inputParameters.fill(-1); }
    void Read(const CPropertyContainer& node);
    bool IsValid() const { return bankId >= 0 && soundId >= 0; }
    // The parameter effect input inputId sets.
    int32_t ParameterOfInput(int32_t inputId) const;
};

// One sound variation. Its last trigger time is shared by every instance of
// the variation, so a description holds it once.
struct SSoundEffectVariation
{
    static constexpr uint32_t kApplyInputs = 1u << 0;
    static constexpr uint32_t kPlace3D = 1u << 1;

    std::vector<SSoundEffectPart> parts;
    int32_t focusTargetId = -1;
    bool bypassPostEffects = false;
    uint32_t flags = kApplyInputs | kPlace3D;
    int32_t retriggerMode = 0;
    float minDelta = 0.0f;
    float minDeltaDeviation = 0.0f;
    float minDeltaVelocity = 0.0f;
    float maxDelta = 0.0f;
    // Seconds of the performance counter; none yet, so the first start passes.
    double lastTriggerTime = -1.0e300;

    // False (not stored) without a valid part.
    bool Read(const CPropertyContainer& node);
    // Whether a sound of the variation may start at now (seconds).
    bool AllowsTrigger(double now) const;
};

using SoundEffectFactory = std::function<std::shared_ptr<NSoundLibrary::ISoundInstance>(int32_t, int32_t)>;

// Plays a variation's sound parts through the sound library: key-offs,
// chaining, inputs, distance and focus parameters, 3D placement and the
// retrigger gate. Sounds start only on the main thread; a start elsewhere
// waits as pending for the next update.
class CECI_Sound final : public CEffectComponentInstance
{
public:
    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_PENDING = 1,
        STATE_PLAYING = 2,
        STATE_RELEASING = 3,
    };

    CECI_Sound(std::shared_ptr<SSoundEffectVariation> variation, SoundEffectFactory factory);
    ~CECI_Sound() override;

    bool Start() override;
    void Signal(int32_t signal) override;
    void SetPaused(bool paused) override;
    bool IsPlaying() const override { return m_state != STATE_IDLE; }
    void OnInputChanged(int32_t inputId) override;
    void RefreshPlacement() override;
    void SetTransform() override;
    void SetVelocity() override;
    void Update(float frameTime) override;
    void SetEnabled(bool enabled) override;

    int32_t GetState() const { return m_state; }
    int32_t GetCurrentPart() const { return m_currentPart; }
    float GetTimeInState() const { return m_time; }
    size_t GetSoundCount() const;
    std::shared_ptr<NSoundLibrary::ISoundInstance> GetSound(size_t index) const;

    // Seconds of the performance counter.
    static double Now();

private:
    bool PlayPart(int32_t index);
    bool Is3D() const { return (m_variation->flags & SSoundEffectVariation::kPlace3D) != 0; }
    const SSoundEffectPart* CurrentPart() const;
    void Place();
    void SetDistanceParameters();
    void SetFocusParameters();
    void StopSounds(bool immediate);
    void BecomePending();

    std::shared_ptr<SSoundEffectVariation> m_variation;
    SoundEffectFactory m_factory;
    int32_t m_currentPart = -1;
    size_t m_nextKeyOff = 0;
    bool m_distanceSet = false;
    int32_t m_state = STATE_IDLE;
    float m_time = 0.0f;
    std::unique_ptr<NSoundLibrary::TSoundFIFO<NSoundLibrary::ISoundInstance>> m_sounds;
};

class CECD_Sound final : public CEffectComponentDescription
{
public:
    explicit CECD_Sound(int32_t uid);

    std::shared_ptr<CEffectComponentInstance> CreateInstance(CEffectImplementation& effect,
                                                             int32_t variationUid) override;
    void ReadVariation(int32_t variationUid, const CPropertyContainer& node) override;

    const SSoundEffectVariation* FindVariation(int32_t variationUid) const;
    // Where new sounds come from; the user sound module by default.
    void SetSoundFactory(SoundEffectFactory factory) { m_factory = std::move(factory); }

private:
    std::map<int32_t, std::shared_ptr<SSoundEffectVariation>> m_variations;
    SoundEffectFactory m_factory;
};
