/*
 * Lets paths written with backslashes or in the wrong letter case work on a case-sensitive file
 * system, and wraps the common file operations around that. ResolvePath is the centre: opening,
 * listing, testing, dating and removing pass their paths through it, while creating folders,
 * saving and the executable test take them literally. Resolving and listing call each other, which
 * ends because the folder to be listed already exists as spelled. Failures come back as false,
 * null, zero or an empty string.
 */
#include "platform/System/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NPlatform
{
namespace
{
namespace fs = std::filesystem;

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A case-insensitive match of name in folder, the first by name; empty when none.
std::string FindNameIgnoringCase(const std::string& folder, std::string_view name)
{
    std::vector<SDirectoryEntry> entries;
    if (!ListDirectory(folder.empty() ? "." : folder, entries))
        return {};
    // The entries are sorted by byte value, so with both "README" and "readme" present the former
    // wins every time.
    for (const SDirectoryEntry& entry : entries)
        if (SameNameIgnoringCase(entry.name, name))
            return entry.name;
    return {};
}
} // namespace

std::string NormalizePath(std::string_view path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// An exact match wins at once; otherwise the path is rebuilt component by component, correcting
// the case where needed. With data/maps on disk, "Data\Maps\New.txt" becomes "data/maps/New.txt":
// the folders take their real spelling and the missing name stays as given, so a file created
// there lands in the existing folder.
std::string ResolvePath(std::string_view path)
{
    const std::string normalized = NormalizePath(path);
    if (normalized.empty() || PathExists(normalized))
        return normalized;

    std::string resolved = normalized.front() == '/' ? "/" : "";
    size_t start = 0;
    bool matching = true;
    // Empty components from doubled or trailing slashes are skipped; a trailing slash is put back
    // after the loop.
    while (start <= normalized.size())
    {
        size_t end = normalized.find('/', start);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string_view component(normalized.data() + start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        // Taken before the separator is added; it is empty for the first part of a relative path,
        // which FindNameIgnoringCase reads as the current folder.
        std::string folder = resolved;
        if (!resolved.empty() && resolved.back() != '/')
            resolved += '/';
        std::string candidate = resolved + std::string(component);
        if (matching && !PathExists(candidate))
        {
            const std::string match = FindNameIgnoringCase(folder, component);
            // From here on the remaining components are appended as written, without searching
            // folders that do not exist.
            if (match.empty())
                matching = false; // the rest cannot exist either
            else
                candidate = resolved + match;
        }
        resolved = std::move(candidate);
    }
    if (normalized.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

FILE* OpenFile(std::string_view path, const char* mode)
{
    if (path.empty())
        return nullptr;
    return std::fopen(ResolvePath(path).c_str(), mode);
}

bool ListDirectory(std::string_view folder, std::vector<SDirectoryEntry>& entries)
{
    entries.clear();
    std::error_code error;
    fs::directory_iterator it(ResolvePath(folder), error);
    if (error)
        return false;
    for (const fs::directory_entry& entry : it)
    {
        SDirectoryEntry item;
        item.name = entry.path().filename().string();
        item.isDirectory = entry.is_directory(error);
        if (!item.isDirectory)
        {
            const uintmax_t size = entry.file_size(error);
            // An entry whose size cannot be read, such as a dangling link, is still listed, with
            // size 0.
            item.size = error ? 0 : size;
        }
        entries.push_back(std::move(item));
    }
    std::sort(entries.begin(), entries.end(),
              [](const SDirectoryEntry& a, const SDirectoryEntry& b) { return a.name < b.name; });
    return true;
}

bool IsDirectory(std::string_view path)
{
    std::error_code error;
    return fs::is_directory(ResolvePath(path), error);
}

bool CreateDirectories(std::string_view path)
{
    std::error_code error;
    const fs::path folder(path);
    fs::create_directories(folder, error);
    // Asks for the outcome rather than the call's result, since create_directories returns false
    // when the folder was already there.
    return fs::is_directory(folder, error);
}

int64_t GetModificationTime(std::string_view path)
{
    struct stat info;
    if (path.empty() || ::stat(ResolvePath(path).c_str(), &info) != 0)
        return 0;
    return static_cast<int64_t>(info.st_mtime);
}

bool RemoveFile(std::string_view path)
{
    std::error_code error;
    // False also when there was nothing to remove.
    return fs::remove(ResolvePath(path), error);
}

namespace
{
// The file's data on the disk; the file may already be closed.
bool SyncToDisk(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && synced;
}
} // namespace

bool SaveFileReplacing(const std::string& path, const std::string& temporary,
                       const std::function<bool(const std::string& temporary)>& writeTemporary)
{
    // The order matters: the new contents reach the disk before the rename puts them under the
    // real name, so a failure up to then leaves the old file as it was. Both names must lie on the
    // same file system, or rename fails.
    if (writeTemporary(temporary) && SyncToDisk(temporary) &&
        std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // Saved first, because remove may overwrite errno.
    const int error = errno;
    std::remove(temporary.c_str());
    errno = error; // the caller's diagnostic names the first failure
    return false;
}

bool MatchesWildcard(const std::string& pattern, const std::string& name)
{
    // With FNM_PERIOD a leading dot must be matched explicitly: "*" does not match ".hidden", but
    // ".*" does.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }
} // namespace NPlatform
