#pragma once
#include "SoundLibrary/SoundModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class ISoundBank;
class ISoundInstance;

// Plays sounds on request: the game names a bank and a sound and gets an
// instance it places, starts and stops itself. The module provides the
// banks its settings list and pauses or silences what it handed out.
class CSMod_User : public CSMod_Base
{
public:
    CSMod_User(bool enabled, uint32_t pauseCount);

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void StopAll() override;
    void UpdateEx(float dt) override;

    // Empty when disabled, for a bank the settings do not list, or when the
    // core cannot make the sound. Neither placed nor started.
    std::shared_ptr<ISoundInstance> CreateSound(int32_t bankId, int32_t soundId);
    bool HasSoundBank(int32_t bankId) const { return m_banks.count(bankId) != 0; }
    size_t GetHandedOutCount() const { return m_instances.size(); }

private:
    std::map<int32_t, std::weak_ptr<ISoundBank>> m_banks;
    std::vector<std::weak_ptr<ISoundInstance>> m_instances;
};

// A single looping sound at the listener whose parameters follow how many
// vehicles are heard and how far they are on average.
class CSMod_Traffic : public CSMod_Base
{
public:
    enum EInput
    {
        E_INPUT_VEHICLE_COUNT = 0,
        E_INPUT_MEAN_DISTANCE = 1,
        E_INPUT_FOCUS = 2,
    };

    CSMod_Traffic(bool enabled, uint32_t pauseCount);

    // The settings container (a file's "sound_module_settings", or the
    // vehicle module's "traffic_module").
    void Load(const CPropertyContainer& settings);
    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;

    void SetVehicles(uint32_t count, float meanDistance);
    int32_t GetSoundBankId() const { return m_soundBankId; }
    int32_t GetSoundId() const { return m_soundId; }
    const std::vector<int32_t>& GetConnections() const { return m_connections; }
    const std::shared_ptr<ISoundInstance>& GetInstance() const { return m_instance; }

private:
    void SetInput(int32_t input, float value);

    int32_t m_soundBankId = -1;
    int32_t m_soundId = -1;
    std::vector<int32_t> m_connections = std::vector<int32_t>(3, 0);
    std::shared_ptr<ISoundInstance> m_instance;
    uint32_t m_vehicleCount = 0;
    float m_meanVehicleDistance;
};

// The user module of the root's sfx group, or null.
CSMod_User* GetUserSoundModule();
// The game's way to a one-off sound; empty without the user module.
std::shared_ptr<ISoundInstance> CreateUserSound(int32_t bankId, int32_t soundId);
} // namespace NSoundLibrary
