#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundModule.h"

#include <cstdint>
#include <memory>

// The group modules of the root and the sound-effect modules of the SFX
// group. Those without behaviour of their own yet keep the base's.
namespace NSoundLibrary
{
// A group whose own settings are not read yet: its file must still load.
bool GroupSettingsLoad(const std::string& path);

// The root's "sfx" group: up to six sound-effect modules, created from its
// settings file, which hear the game's inputs 0 and 1.
class CSMod_SFX : public CSMod_Base
{
public:
    enum ESubModule
    {
        E_ENVIRONMENT = 0,
        E_WEAPON = 1,
        E_VEHICLE = 2,
        E_CHARACTERS = 3,
        E_CROWDS = 4,
        E_USER = 5,
        E_SUB_MODULE_COUNT = 6,
    };
    static const char* const kSubModuleNames[E_SUB_MODULE_COUNT];

    CSMod_SFX(bool enabled, uint32_t pauseCount);
    bool InitEx(const std::string& path) override;
    void SetInputValue(int32_t id, float value) override;
};

class CSMod_VoiceOver : public CSMod_Base
{
public:
    CSMod_VoiceOver(bool enabled, uint32_t pauseCount) : CSMod_Base("VoiceOver", enabled, pauseCount) {}
    bool InitEx(const std::string& path) override { return GroupSettingsLoad(path); }
};

class CSMod_Music : public CSMod_Base
{
public:
    CSMod_Music(bool enabled, uint32_t pauseCount) : CSMod_Base("Music", enabled, pauseCount) {}
    bool InitEx(const std::string& path) override { return GroupSettingsLoad(path); }
};

class CSMod_GUI : public CSMod_Base
{
public:
    CSMod_GUI(bool enabled, uint32_t pauseCount) : CSMod_Base("GUI", enabled, pauseCount) {}
    bool InitEx(const std::string& path) override { return GroupSettingsLoad(path); }
};

class CSMod_Weapon : public CSMod_Base
{
public:
    CSMod_Weapon(bool enabled, uint32_t pauseCount) : CSMod_Base("Weapon", enabled, pauseCount) {}
};

class CSMod_Vehicle : public CSMod_Base
{
public:
    CSMod_Vehicle(bool enabled, uint32_t pauseCount) : CSMod_Base("Vehicle", enabled, pauseCount) {}
};

class CSMod_Characters : public CSMod_Base
{
public:
    // One character's sounds: its mode, the surface under it, its inputs,
    // speed and place. Holds the values until the module plays from them.
    class CController
    {
    public:
        static constexpr int32_t kInputCount = 4;

        explicit CController(const void* owner) : m_owner(owner) {}
        void SetMode(int32_t mode) { m_mode = mode; }
        // A changed material restarts the surface sounds.
        void SetMaterial(int32_t material);
        void SetInput(int32_t input, float value);
        // The speed input is the velocity's length.
        void SetVelocity(const CVector3f& velocity);
        void SetPosition(const CVector3f& position) { m_position = position; }

        const void* GetOwner() const { return m_owner; }
        int32_t GetMode() const { return m_mode; }
        int32_t GetMaterial() const { return m_material; }
        int32_t GetSurfaceRestarts() const { return m_surfaceRestarts; }
        float GetInput(int32_t input) const;
        float GetSpeed() const { return m_speed; }
        const CVector3f& GetPosition() const { return m_position; }

    private:
        const void* m_owner;
        int32_t m_mode = 0;
        int32_t m_material = -1;
        int32_t m_surfaceRestarts = 0;
        float m_inputs[kInputCount] = {};
        float m_speed = 0.0f;
        CVector3f m_position;
    };

    CSMod_Characters(bool enabled, uint32_t pauseCount) : CSMod_Base("Characters", enabled, pauseCount) {}
    std::shared_ptr<CController> CreateController(const void* owner) const
    {
        return std::make_shared<CController>(owner);
    }
};

} // namespace NSoundLibrary
