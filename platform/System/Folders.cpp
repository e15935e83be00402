#include "platform/System/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace NPlatform
{
namespace
{
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}
} // namespace

std::string PathAppend(const std::string& path, const std::string& name)
{
    if (path.empty())
        return name;
    if (path.back() == '/')
        return path + name;
    return path + "/" + name;
}

bool CreateDirectories(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

bool GetUserFolder(EUserFolder folder, std::string& path, bool create)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return false;
    const std::string homePath(home);
    std::string result;
    switch (folder)
    {
    case EUserFolder::AppData: result = EnvOr("XDG_CONFIG_HOME", PathAppend(homePath, ".config")); break;
    case EUserFolder::LocalAppData: result = EnvOr("XDG_DATA_HOME", PathAppend(homePath, ".local/share")); break;
    case EUserFolder::Documents: result = PathAppend(homePath, "Documents"); break;
    case EUserFolder::Pictures: result = PathAppend(homePath, "Pictures"); break;
    }
    if (create && !CreateDirectories(result))
        return false;
    path = result;
    return true;
}

std::string GetRuntimeFolder()
{
    std::error_code error;
    const std::string fallback = std::filesystem::temp_directory_path(error).string();
    return EnvOr("XDG_RUNTIME_DIR", fallback.empty() ? std::string("/tmp") : fallback);
}

std::string GetCurrentDirectory()
{
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

std::string GetModulePath()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}
} // namespace NPlatform
