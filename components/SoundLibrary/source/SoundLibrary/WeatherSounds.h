#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundModule.h"

#include <cfloat>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NSoundLibrary
{
class CSMod_Environment;
class ISoundInstance;

namespace NDetail
{
// The environment's weather: thunder heard later the farther the lightning
// struck, and one rain loop per rain set, fading between them as the
// listener moves from zone to zone.
class CWeatherSounds : public CSMod_Base
{
public:
    struct SPendingThunder
    {
        bool active = false;
        CVector3f position;
        float delay = 0.0f;
        float elapsed = 0.0f;
        // From the listener when the strike was queued.
        float distance = 0.0f;
    };

    struct SRainSoundSet
    {
        int32_t bankId = -1;
        int32_t soundId = -1;
        int32_t connectionSetup = -1;
        float gain = 0.0f;
        std::shared_ptr<ISoundInstance> instance;
    };

    static constexpr float kRainFadePerSecond = 0.25f;

    CWeatherSounds(bool enabled, uint32_t pauseCount, CSMod_Environment& owner);
    ~CWeatherSounds() override;

    // Rain sets are entered in names by their index.
    void Load(const CPropertyContainer& settings, std::map<std::string, int32_t>& names);
    // Any thread: only writes the ring under the thunder lock.
    void PlayThunder(const CVector3f& position);
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;
    virtual void UpdateRain(float dt);

    void SetFocusValue(float focus) { m_focus = focus; }
    float GetFocusValue() const { return m_focus; }
    float GetDelayPerDistance() const { return m_delayPerDistance; }
    std::vector<SPendingThunder> GetPendingThunders() const;
    size_t GetPlayingThunderCount() const;
    const std::vector<SRainSoundSet>& GetRainSets() const { return m_rainSets; }

private:
    void PlayDueThunder(float dt);

    CSMod_Environment& m_owner;
    float m_focus = 1.0f;
    int32_t m_thunderBankId = -1;
    int32_t m_thunderSoundId = -1;
    int32_t m_thunderSetup = -1;
    TSoundFIFO<ISoundInstance> m_thunders;
    std::vector<SPendingThunder> m_pending;
    uint32_t m_writeIndex = 0;
    mutable std::mutex m_thunderLock;
    float m_delayPerDistance = 0.0f;
    float m_maxDistance = FLT_MAX;
    std::vector<SRainSoundSet> m_rainSets;
    // The first thunder and the first rain set faded in are said once.
    bool m_thunderReported = false;
    bool m_rainReported = false;
};
} // namespace NDetail
} // namespace NSoundLibrary
