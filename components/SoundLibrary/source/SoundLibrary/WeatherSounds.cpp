/*
 * Queues lightning strikes, plays them as thunder once their delay has run out, and mixes the rain
 * loops to suit the listener's place. Load fills the settings, PlayThunder writes strikes into a
 * ring, and UpdateEx ages that ring before it fades the rain sets. A due strike leaves the ring
 * and, if its instance starts, joins the list of playing thunders. Disabling and pausing both
 * clear that list, but only disabling also drops the strikes that still wait.
 */
#include "SoundLibrary/WeatherSounds.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/EnvironmentWaterSounds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>

namespace NSoundLibrary::NDetail
{
namespace
{
uint32_t WeatherKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A hostile count must not reserve gigabytes.
constexpr int32_t kMaxPendingThunders = 1024;
// The zone ambience uses the same two slot numbers, for rain and for the value that drives it.
constexpr int32_t kConnectionRain = 1;
constexpr int32_t kConnectionGain = 5;
} // namespace

CWeatherSounds::CWeatherSounds(bool enabled, uint32_t pauseCount, CSMod_Environment& owner)
    : CSMod_Base("Weather", enabled, pauseCount), m_owner(owner)
{
}

CWeatherSounds::~CWeatherSounds() = default;

void CWeatherSounds::Load(const CPropertyContainer& settings, std::map<std::string, int32_t>& names)
{
    if (settings.GetEntryKind(WeatherKey("thunder")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& thunder = settings.GetChild(WeatherKey("thunder"));
        if (thunder.GetInt(WeatherKey("sound_bank_id"), m_thunderBankId))
            m_owner.RegisterSoundBank(m_thunderBankId);
        thunder.GetInt(WeatherKey("sound_id"), m_thunderSoundId);
        thunder.GetInt(WeatherKey("connection_setup"), m_thunderSetup);
        // A missing or negative count leaves the limits as they were, while zero is passed on.
        int32_t maxPlaying = 0;
        if (thunder.GetInt(WeatherKey("max_playing"), maxPlaying) && maxPlaying >= 0)
            m_thunders.SetLimits(uint32_t(maxPlaying), 1);
        int32_t maxPending = 0;
        if (thunder.GetInt(WeatherKey("max_pending"), maxPending))
        {
            if (maxPending < 0 || maxPending > kMaxPendingThunders)
                DebugPrintf("WEATHER: \"max_pending\" %d is out of range 0..%d\n", maxPending,
                            kMaxPendingThunders);
            else
            {
                const std::lock_guard<std::mutex> guard(m_thunderLock);
                m_pending.assign(size_t(maxPending), SPendingThunder());
                // A reload may shrink the ring, and an index kept from a larger one would point
                // past its end.
                m_writeIndex = 0;
            }
        }
        thunder.GetFloat(WeatherKey("distance_to_delay"), m_delayPerDistance);
        thunder.GetFloat(WeatherKey("max_distance"), m_maxDistance);
    }
    if (settings.GetEntryKind(WeatherKey("rain")) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& rain = settings.GetChild(WeatherKey("rain"));
    if (rain.GetEntryKind(WeatherKey("sound_sets")) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& sets = rain.GetChild(WeatherKey("sound_sets"));
    for (auto it = sets.FirstChild(); it != sets.End(); it = sets.NextChild(it))
    {
        const CPropertyContainer& entry = sets.ChildAt(it);
        std::string name;
        if (!entry.GetString(WeatherKey("name"), name))
            continue;
        SRainSoundSet set;
        entry.GetInt(WeatherKey("sound_bank_id"), set.bankId);
        entry.GetInt(WeatherKey("sound_id"), set.soundId);
        entry.GetInt(WeatherKey("connection_setup"), set.connectionSetup);
        // An entry without a bank or a sound is left out before it gets an index, so the indices
        // in names match places in m_rainSets. A name that comes twice ends up with the later set.
        if (set.bankId == -1 || set.soundId == -1)
            continue;
        names[name] = int32_t(m_rainSets.size());
        m_rainSets.push_back(set);
    }
}

void CWeatherSounds::PlayThunder(const CVector3f& position)
{
    if (!IsEnabled() || IsPaused())
        return;
    const float distance = GetDistanceToListener(position);
    // A strike at exactly the maximum distance is already dropped.
    if (distance >= m_maxDistance)
        return;
    const std::lock_guard<std::mutex> guard(m_thunderLock);
    // With no slots there is nothing to write to, and the modulo below would divide by zero.
    if (m_pending.empty())
        return;
    // The delay is fixed here and does not follow a listener who moves later: 300 m at 0.003 per
    // metre gives 0.9 s. The slot is taken even if its strike still waits, so with two slots a
    // third strike replaces the first.
    m_pending[m_writeIndex] = SPendingThunder{true, position, distance * m_delayPerDistance, 0.0f, distance};
    m_writeIndex = (m_writeIndex + 1) % uint32_t(m_pending.size());
}

std::vector<CWeatherSounds::SPendingThunder> CWeatherSounds::GetPendingThunders() const
{
    const std::lock_guard<std::mutex> guard(m_thunderLock);
    return m_pending;
}

size_t CWeatherSounds::GetPlayingThunderCount() const
{
    const std::lock_guard<std::mutex> guard(m_thunderLock);
    // Thunders that have ended count until the next update releases them.
    return m_thunders.GetSize();
}

void CWeatherSounds::OnEnabled(bool enabled)
{
    if (enabled)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_thunderLock);
        m_thunders.Clear();
        // Only the strikes go; the ring keeps its size for when the module is enabled again.
        for (SPendingThunder& thunder : m_pending)
            thunder.active = false;
    }
    for (SRainSoundSet& set : m_rainSets)
        if (set.instance)
            set.instance->Stop(true);
}

void CWeatherSounds::SetPaused(bool paused)
{
    if (paused)
    {
        // Waiting strikes stay in the ring. UpdateEx returns early while paused, so their elapsed
        // time stands still and they finish the rest of their delay afterwards.
        const std::lock_guard<std::mutex> guard(m_thunderLock);
        m_thunders.Clear();
    }
    for (SRainSoundSet& set : m_rainSets)
        if (set.instance)
            set.instance->SetPaused(paused);
}

void CWeatherSounds::UpdateEx(float dt)
{
    if (!IsEnabled() || IsPaused())
        return;
    PlayDueThunder(dt);
    UpdateRain(dt);
}

void CWeatherSounds::PlayDueThunder(float dt)
{
    const std::lock_guard<std::mutex> guard(m_thunderLock);
    bool played = false;
    for (SPendingThunder& thunder : m_pending)
    {
        if (!thunder.active)
            continue;
        // Every waiting strike ages, also after one has played in this update, so the
        // one-per-update rule does not lengthen the others' delays.
        thunder.elapsed += dt;
        // One per update, so that thunders due together roll one after another.
        if (played || !(thunder.delay < thunder.elapsed))
            continue;
        // The turn is used up and the strike dropped before the instance exists, so a failed
        // creation or start is not tried again.
        played = true;
        thunder.active = false;
        const std::shared_ptr<ISoundInstance> instance = m_owner.CreateInstance(m_thunderBankId, m_thunderSoundId);
        if (!instance)
            continue;
        SetSoundInstancePosition(instance, thunder.position);
        m_owner.GetConnectionSetups().Set(*instance, m_thunderSetup, kConnectionGain, m_focus);
        if (!instance->Start())
            continue;
        m_thunders.Add(instance);
        if (!m_thunderReported)
        {
            m_thunderReported = true;
            DebugPrintf("CWeatherSounds: thunder plays %.0f m away\n", double(thunder.distance));
        }
    }
    m_thunders.ReleaseStopped();
}

void CWeatherSounds::UpdateRain(float dt)
{
    const float rain = m_owner.GetInputValue(2);
    if (rain <= 0.0f)
    {
        // The instances and their gains are kept, so returning rain goes on from the old gain
        // instead of fading in from zero.
        for (SRainSoundSet& set : m_rainSets)
            if (set.instance)
                set.instance->Stop(false);
        return;
    }
    const CEnvironmentWaterSounds* water = m_owner.GetWaterSounds();
    // Standing in water takes precedence over the zone. An index outside the list starts nothing,
    // and the loop below then lowers all sets to half.
    const int32_t current =
        water && water->GetWaterDepth() > 0.0f ? water->GetRainSoundSet() : m_owner.GetCurrentZoneRainSet();
    if (current >= 0 && size_t(current) < m_rainSets.size())
    {
        SRainSoundSet& set = m_rainSets[size_t(current)];
        if (!set.instance)
        {
            // A new instance is not started yet: the loop below first gives it its gain and rain
            // values, and the next update starts it if the set is still current.
            set.instance = m_owner.CreateInstance(set.bankId, set.soundId);
            set.gain = 0.0f;
        }
        else
        {
            CVector3f listener;
            if (GetListenerPosition(listener))
                SetSoundInstancePosition(set.instance, m_owner.PlaceOnGround(listener));
            if (!set.instance->IsPlaying())
                set.instance->Start();
        }
    }
    const CConnectionSetups& setups = m_owner.GetConnectionSetups();
    for (size_t i = 0; i < m_rainSets.size(); ++i)
    {
        SRainSoundSet& set = m_rainSets[i];
        if (!set.instance)
            continue;
        // The other sets fall back to half: the rain does not go silent between zones.
        const float target = int32_t(i) == current ? m_focus : m_focus * 0.5f;
        // The gain moves by at most a quarter per second, so 0 to 1 takes four seconds and 1 down
        // to 0.5 takes two. With dt 0.1 a step is 0.025. A negative dt would swap the bounds,
        // which std::clamp does not allow.
        const float step = kRainFadePerSecond * dt;
        set.gain = std::clamp(target, set.gain - step, set.gain + step);
        setups.Set(*set.instance, set.connectionSetup, kConnectionGain, set.gain);
        setups.Set(*set.instance, set.connectionSetup, kConnectionRain, rain);
        if (!m_rainReported && int32_t(i) == current && set.gain >= target && set.instance->IsPlaying())
        {
            m_rainReported = true;
            DebugPrintf("CWeatherSounds: rain set %zu at gain %.2f\n", i, double(set.gain));
        }
    }
}
} // namespace NSoundLibrary::NDetail
