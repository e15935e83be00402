#pragma once
#include "SoundLibrary/SoundModule.h"

#include <cstdint>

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

} // namespace NSoundLibrary
