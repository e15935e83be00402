/*
 * Builds the sound-effect group from a settings file and passes game inputs down to its modules.
 * InitEx reads the file, fetches the group's mixer and, for each name that has a path under
 * "sub_modules", creates the module in its slot and initialises it from that path. A module that
 * fails leaves its slot empty again while the rest of the group stays. The slots are indexed by
 * ESubModule throughout, so the enum, kSubModuleNames and the factory's switch must agree.
 */
#include "SoundLibrary/SModGroups.h"

#include "Base/Debug.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SModCharacters.h"
#include "SoundLibrary/SModCrowds.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SModVehicle.h"
#include "SoundLibrary/SModWeapon.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"

namespace NSoundLibrary
{
namespace
{
// The core mixer every sound effect plays under.
constexpr int32_t kSfxMixerUid = 3;

CSMod_Base* CreateSfxSubModule(CSMod_SFX& sfx, int32_t index)
{
    switch (index)
    {
    case CSMod_SFX::E_ENVIRONMENT:
        return CreateChildModule<CSMod_Environment>(sfx, size_t(index));
    case CSMod_SFX::E_WEAPON:
        return CreateChildModule<CSMod_Weapon>(sfx, size_t(index));
    case CSMod_SFX::E_VEHICLE:
        return CreateChildModule<CSMod_Vehicle>(sfx, size_t(index));
    case CSMod_SFX::E_CHARACTERS:
    {
        // The character module hears events whose sender the game reads.
        const CSoundSystem* system = CSoundSystem::GetInstance();
        // Built here and not through CreateChildModule because of its third constructor argument,
        // which is null when there is no sound system. The raw pointer is taken before the move:
        // afterwards the local shared pointer is empty and the slot owns the module.
        auto characters = std::make_shared<CSMod_Characters>(sfx.IsEnabled(), sfx.GetPauseCount(),
                                                             system ? system->GetEventSenderReader() : nullptr);
        CSMod_Characters* made = characters.get();
        sfx.SetChildModule(size_t(index), std::move(characters));
        return made;
    }
    case CSMod_SFX::E_CROWDS:
        return CreateChildModule<CSMod_Crowds>(sfx, size_t(index));
    case CSMod_SFX::E_USER:
        return CreateChildModule<CSMod_User>(sfx, size_t(index));
    default:
        return nullptr;
    }
}
} // namespace

bool GroupSettingsLoad(const std::string& path)
{
    CPropertyContainer root;
    return LoadModuleSettings(path, root);
}

const char* const CSMod_SFX::kSubModuleNames[E_SUB_MODULE_COUNT] = {"environment", "weapon", "vehicle",
                                                                    "characters",  "crowds", "user"};

CSMod_SFX::CSMod_SFX(bool enabled, uint32_t pauseCount) : CSMod_Base("SFX", enabled, pauseCount)
{
    // The empty slots exist from the start, so an ESubModule value is a valid index before InitEx
    // has created anything.
    m_children.resize(E_SUB_MODULE_COUNT);
}

bool CSMod_SFX::InitEx(const std::string& path)
{
    CPropertyContainer root;
    if (!LoadModuleSettings(path, root))
        return false;
    const uint32_t settingsKey = CPropertyContainer::MakeKey("smod_settings");
    if (root.GetEntryKind(settingsKey) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CSMod_SFX: \"%s\" holds no \"smod_settings\"\n", path.c_str());
        return false;
    }
    if (CSoundSystemCore* core = CSoundSystemCore::GetInstance())
        core->GetMixer(kSfxMixerUid, m_mixer);
    const CPropertyContainer& subModules =
        root.GetChild(settingsKey).GetChild(CPropertyContainer::MakeKey("sub_modules"));
    for (int32_t index = 0; index < E_SUB_MODULE_COUNT; ++index)
    {
        std::string modulePath;
        const uint32_t key = CPropertyContainer::MakeKey(kSubModuleNames[index]);
        if (!subModules.Contains(key) || !subModules.GetString(key, modulePath))
            continue;
        CSMod_Base* module = CreateSfxSubModule(*this, index);
        if (module && !module->Initialize(modulePath))
        {
            DebugPrintf("CSMod_SFX: \"%s\" did not load from \"%s\"\n", kSubModuleNames[index],
                        modulePath.c_str());
            // Without this the module that failed to initialise would stay in its slot and go on
            // receiving SetInputValue. One failure does not fail the group, as InitEx still
            // returns true.
            ResetChildModule(size_t(index));
        }
    }
    return true;
}

void CSMod_SFX::SetInputValue(int32_t id, float value)
{
    if (id != 0 && id != 1)
        return;
    for (const std::shared_ptr<CSMod_Base>& child : m_children)
        if (child)
            child->SetInputValue(id, value);
}

} // namespace NSoundLibrary
