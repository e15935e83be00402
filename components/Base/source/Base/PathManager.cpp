/*
 * Keeps directory texts in a map under the hash of their names and joins them into paths. The
 * constructor loads the defaults from kDirectories, and ReadSettings replaces those for which the
 * settings give a text, through the same SetDirectory that callers use. Joining is plain
 * concatenation, so a directory text has to bring its own trailing separator. An unknown key reads
 * as an empty text, so while MasterRoot is unset a full path is just the relative part.
 */
#include "Base/PathManager.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"

#include "Base/Hash.h"
#include "Base/Path.h"

namespace
{
// One row per known directory: the constructor reads name and directory, ReadSettings reads name
// and settingsKey.
struct SDirectoryDefault
{
    const char* name;
    const char* directory;   // null: no default
    const char* settingsKey; // null: not read from the settings
};

// The developer's project root was an absolute drive path; here it is the game's folder.
const SDirectoryDefault kDirectories[] = {
    {"EditorDirectory", "Intermediate\\", "editor_directory"},
    {"AIDirectory", "AI\\", "ai_directory"},
    {"ModelDirectory", "Models\\", "model_directory"},
    {"CharacterDirectory", "Models\\Characters\\", "character_directory"},
    {"AnimationDirectory", "Animations\\", "animation_directory"},
    {"TextureDirectory", "Textures\\", "texture_directory"},
    {"ParticleSystemDirectory", "ParticleSystems\\", "particle_system_directory"},
    {"VegetationDirectory", "Models\\Vegetation\\", "vegetation_directory"},
    {"RoadDirectory", "Roads\\", "road_directory"},
    {"SystemDirectory", "System\\", "system_directory"},
    {"SettingsDirectory", "Settings\\", "settings_directory"},
    {"LocationDirectory", "Locations\\", "location_directory"},
    {"EntityDirectory", "Entities\\", "entity_directory"},
    {"TempDirectory", "Temp\\", "temp_directory"},
    {"RuleDirectory", "Rules\\", "rule_directory"},
    {"WorldConstructionDirectory", "WorldConstruction\\", "worldconstruction_directory"},
    {"AreaSetsDirectory", "AreaSets\\", "areaset_directory"},
    {"SequenceDirectory", "Sequences\\", "sequence_directory"},
    {"MissionDirectory", "Missions\\", "mission_directory"},
    {"MasterRoot", nullptr, nullptr},
    {"ProjectRoot", ".\\", nullptr},
    {"ProjectFile", nullptr, nullptr},
    {"DLCDirectory", nullptr, nullptr},
    {"CompiledDirectory", "Compiled\\", "compiled_directory"},
    {"LogDirectory", "Logs\\", "log_directory"},
    {"ScreenshotsDirectory", "", nullptr},
    {"IconsDirectory", "", nullptr},
    {"ScenarioDirectory", "scenarios\\", nullptr},
    {"ScenarioDownloadDirectory", nullptr, nullptr},
};

// GetDirectory returns a reference, so the not-found case needs a string that outlives the call.
const std::string g_noDirectory;
} // namespace

CPathManager::CPathManager()
{
    // An empty default still makes an entry, while a null one makes none; GetDirectory returns an
    // empty text in both cases.
    for (const SDirectoryDefault& entry : kDirectories)
        if (entry.directory)
            m_directories[KeyOf(entry.name)] = entry.directory;
}

uint32_t CPathManager::KeyOf(std::string_view name) { return HashLittle(name.data(), name.size(), 0); }

uint32_t CPathManager::UpdatesDirectoryKey()
{
    // This name has no row in kDirectories, so its directory is empty until SetDirectory is called
    // with this key.
    static const uint32_t key = KeyOf("UpdatesDirectory");
    return key;
}

// The reference stays valid when other keys are added, but its text changes when SetDirectory is
// called for the same key.
const std::string& CPathManager::GetDirectory(uint32_t key) const
{
    auto it = m_directories.find(key);
    return it == m_directories.end() ? g_noDirectory : it->second;
}

void CPathManager::SetDirectory(uint32_t key, std::string directory)
{
    m_directories[key] = std::move(directory);
}

std::string CPathManager::GetRootDirectory(bool editorData) const
{
    if (!editorData)
        return GetDirectory(KeyOf("MasterRoot"));
    // With the defaults this gives ".\" + "Intermediate\" = ".\Intermediate\".
    return GetDirectory(KeyOf("ProjectRoot")) + GetDirectory(KeyOf("EditorDirectory"));
}

std::string CPathManager::GetFullPath(std::string_view relativePath) const
{
    // Only the relative part has its slashes turned; the root is used as stored. "Data\" and
    // "Models/a.x" give "Data\Models\a.x".
    return GetDirectory(KeyOf("MasterRoot")) + ToBackslashes(relativePath);
}

std::string CPathManager::GetFullPath(const char* relativePath) const
{
    // Null gives an empty string without the root, whereas an empty text gives the root itself.
    return relativePath ? GetFullPath(std::string_view(relativePath)) : std::string();
}

void CPathManager::SetMasterRoot(const std::string& path)
{
    // The list has to be tested before the path is added; afterwards it would never be empty and
    // MasterRoot would stay unset.
    if (m_masterRoots.empty())
        SetDirectory(KeyOf("MasterRoot"), path);
    m_masterRoots.push_back(path);
}

void CPathManager::ReadSettings(const SettingLookup& lookup)
{
    for (const SDirectoryDefault& entry : kDirectories)
    {
        if (!entry.settingsKey)
            continue;
        // A text that is present but empty still replaces the default; only nullopt leaves the
        // directory as it was.
        if (std::optional<std::string> directory = lookup(entry.settingsKey))
            SetDirectory(KeyOf(entry.name), std::move(*directory));
    }
}

void CPathManager::ReadSettings(const CPropertyContainer& settings)
{
    // Adapts the container to the lookup form, turning a failed GetString into nullopt. The return
    // type is spelled out because the two return statements have different types. Capturing by
    // reference is enough, since the lookup is used only during this call.
    ReadSettings([&settings](const char* settingsKey) -> std::optional<std::string> {
        std::string directory;
        if (!settings.GetString(MakeKeyFromString(settingsKey), directory))
            return std::nullopt;
        return directory;
    });
}
