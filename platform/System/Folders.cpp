#include "platform/System/Folders.h"

#include "platform/System/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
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

std::string GetEnvironmentText(const char* name) { return EnvOr(name, std::string()); }

std::string PathAppend(const std::string& path, const std::string& name)
{
    if (path.empty())
        return name;
    if (path.back() == '/')
        return path + name;
    return path + "/" + name;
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
    case EUserFolder::AppData:
        result = EnvOr("XDG_CONFIG_HOME", PathAppend(homePath, ".config"));
        break;
    case EUserFolder::LocalAppData:
        result = EnvOr("XDG_DATA_HOME", PathAppend(homePath, ".local/share"));
        break;
    case EUserFolder::Documents:
        result = PathAppend(homePath, "Documents");
        break;
    case EUserFolder::Pictures:
        result = PathAppend(homePath, "Pictures");
        break;
    }
    if (create && !CreateDirectories(result))
        return false;
    path = result;
    return true;
}

std::string GetRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return runtime;
    // The temporary folder is shared by every user: each gets a private
    // folder of its own there, so that one user's lock never stops another's
    // program and nobody else can plant or hold our lock files.
    std::error_code error;
    std::string temp = std::filesystem::temp_directory_path(error).string();
    if (temp.empty())
        temp = "/tmp";
    const std::string folder = PathAppend(temp, "tervok-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat status = {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
        (status.st_mode & 077) == 0)
        return folder;
    // Someone else took that name: fall back to the user's own cache folder.
    const char* home = std::getenv("HOME");
    const std::string cache = EnvOr("XDG_CACHE_HOME", PathAppend(home ? home : "", ".cache"));
    CreateDirectories(cache);
    return cache;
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
