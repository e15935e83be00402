#pragma once
#include <string>

namespace NPlatform
{
// The user folders the program keeps its files in. They map to this system's
// folders under $HOME: application data -> $XDG_CONFIG_HOME (~/.config),
// local application data -> $XDG_DATA_HOME (~/.local/share), documents ->
// ~/Documents, pictures -> ~/Pictures.
enum class EUserFolder
{
    AppData,
    LocalAppData,
    Documents,
    Pictures,
};

// The folder's path without a trailing separator; false (and `path` untouched)
// when $HOME is not set. With `create`, the folder is created when missing and
// false is returned when it cannot be.
bool GetUserFolder(EUserFolder folder, std::string& path, bool create);

// The value of an environment variable, empty when unset.
std::string GetEnvironmentText(const char* name);

// Appends `name` to `path` with one separator between them.
std::string PathAppend(const std::string& path, const std::string& name);

// Where lock files live: $XDG_RUNTIME_DIR, else a folder of this user's own
// in the temporary folder ("tervok-<uid>", mode 0700).
std::string GetRuntimeFolder();

std::string GetCurrentDirectory();
std::string GetModulePath();
} // namespace NPlatform
