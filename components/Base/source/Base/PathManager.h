#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Directory texts by key; full paths are the master root plus a relative path.
class CPathManager : public CSingle<CPathManager>
{
public:
    CPathManager();

    // The key of a directory name ("ModelDirectory", "MasterRoot", ...).
    static uint32_t KeyOf(std::string_view name);
    // The updates folder has a key of its own without a name of its own.
    static uint32_t UpdatesDirectoryKey();

    // The text registered under the key, or an empty string.
    const std::string& GetDirectory(uint32_t key) const;
    void SetDirectory(uint32_t key, std::string directory);
    // The folder other data folders are found under: MasterRoot's text, or
    // for editor data ProjectRoot's and EditorDirectory's texts joined as they stand.
    std::string GetRootDirectory(bool editorData) const;
    // MasterRoot's directory + the relative path with "/" turned into "\".
    std::string GetFullPath(std::string_view relativePath) const;
    std::string GetFullPath(const char* relativePath) const;
    // The first call sets MasterRoot; every call adds to the list of roots.
    void SetMasterRoot(const std::string& path);
    const std::vector<std::string>& GetMasterRoots() const { return m_masterRoots; }

    // Each settings key ("model_directory", ...) for which the lookup gives a
    // text replaces that directory.
    using SettingLookup = std::function<std::optional<std::string>(const char* settingsKey)>;
    void ReadSettings(const SettingLookup& lookup);
    // The project's settings container; the container's reader hooks in here.
    void ReadSettings(const CPropertyContainer& settings);

private:
    std::unordered_map<uint32_t, std::string> m_directories;
    std::vector<std::string> m_masterRoots;
};
