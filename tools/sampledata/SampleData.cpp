#include "SampleData.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Input/TrackIR.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
using CNamedContainer = CPropertyContainerIdString;
using CNamedFile = TPropertyFile<CNamedContainer, NullPropertyExtender<CNamedContainer>>;

PropertyIdString Key(const char* name)
{
    return CNamedContainer::MakeKey(name);
}

void FillProjectInfo(CNamedContainer& info)
{
    info.SetInt(Key("project_file_version"), 1);
    info.SetString(Key("project_name"), "Tervok");
}

// The head tracker's program identity, as its maker issued it.
void FillInputDeviceSettings(CNamedContainer& params)
{
    Input::CTrackIR::ReadProgramIdentity(nullptr);
    uint32_t keyHigh = 0;
    uint32_t keyLow = 0;
    Input::CTrackIR::GetDataKey(keyHigh, keyLow);
    char key[17];
    std::snprintf(key, sizeof(key), "%08X%08X", keyHigh, keyLow);
    params.SetInt(Key("trackir_profile_id"), Input::CTrackIR::GetProfileNumber());
    params.SetString(Key("trackir_data_key"), key);
}

// One child per game system: its registration name, on, and its settings.
void FillSystemList(CNamedContainer& list)
{
    for (const std::string& name : NSampleData::GetGameSystemNames())
    {
        CNamedContainer& system = list.CreateChild(Key(name.c_str()));
        system.SetString(Key("name"), name.c_str());
        system.SetInt(Key("enabled"), 1);
        CNamedContainer& params = system.CreateChild(Key("params"));
        if (name == "CInputDeviceManager")
            FillInputDeviceSettings(params);
    }
}

// The key maps the player steering loads, in the binary form.
bool WriteKeyMaps(const std::filesystem::path& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder / "Settings", code);
    const std::pair<const char*, TKeyMap> maps[] = {
        {"keymap_keyboard.bin", NActionMap::GetBuiltInKeyboardKeyMap()},
        {"keymap_gamepad.bin", NActionMap::GetBuiltInGamePadKeyMap()},
    };
    for (const auto& [name, map] : maps)
    {
        const std::string path = (folder / "Settings" / name).string();
        if (!NActionMap::SaveKeyMapFile(path, map))
        {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

// The defaults, spelled out so that the file shows where each folder lives.
void FillPaths(CNamedContainer& paths)
{
    paths.SetString(Key("model_directory"), "Models\\");
    paths.SetString(Key("texture_directory"), "Textures\\");
    paths.SetString(Key("settings_directory"), "Settings\\");
}
} // namespace

namespace NSampleData
{
const std::vector<std::string>& GetGameSystemNames()
{
    static const std::vector<std::string> names = {
        "CConstraintFactory",
        "CContextActionFactory",
        "CInputDeviceManager",
        "CSoundSystem",
        "CWorldTime",
        "CLandscapeManager",
        "CLocator",
        "CSpawnSystem",
        "CItemManager",
        "CPaletteManager",
        "CParticleManager",
        "IAnimationManager",
        "CAnimatedSkeletonManager",
        "CAnimationSetManager",
        "CAnimationInstanceManager",
        "CAISystem",
        "CPDManager",
        "CCharacterManager",
        "CCameraControlManager",
        "CAmmunitionManager",
        "CExportedEntityManager",
        "CTargetSystem",
        "CRoadManager",
        "CMotionBlur",
        "CCloudShadowManager",
        "CStorageDeviceManager",
        "CAreaSetsManager",
        "CEffectSystem",
        "CRuleSystem",
        "CFactionHandler",
        "CSaveManager",
        "CCreatureManager",
        "CScenarioManager",
        "CAnimalPopulationManager",
    };
    return names;
}

bool WriteSampleData(const std::string& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code)
    {
        error = "cannot make " + folder + ": " + code.message();
        return false;
    }
    CNamedContainer root;
    CNamedContainer& project = root.CreateChild(Key("kolvenard_engine_project"));
    FillProjectInfo(project.CreateChild(Key("project_info")));
    // The registry reads the first child of "systems".
    FillSystemList(project.CreateChild(Key("systems")).CreateChild(Key("system_list")));
    FillPaths(project.CreateChild(Key("paths")));

    const std::string path = (std::filesystem::path(folder) / "Tervok.qzproj").string();
    CNamedFile file;
    if (!file.Save(path, root))
    {
        error = "cannot write " + path;
        return false;
    }
    return WriteKeyMaps(folder, error);
}
} // namespace NSampleData
