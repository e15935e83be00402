#include "platform/System/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace NPlatform
{
namespace
{
namespace fs = std::filesystem;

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

std::string ResolvePath(std::string_view path)
{
    const std::string normalized = NormalizePath(path);
    if (normalized.empty() || PathExists(normalized))
        return normalized;

    std::string resolved = normalized.front() == '/' ? "/" : "";
    size_t start = 0;
    bool matching = true;
    while (start <= normalized.size())
    {
        size_t end = normalized.find('/', start);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string_view component(normalized.data() + start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        std::string folder = resolved;
        if (!resolved.empty() && resolved.back() != '/')
            resolved += '/';
        std::string candidate = resolved + std::string(component);
        if (matching && !PathExists(candidate))
        {
            const std::string match = FindNameIgnoringCase(folder, component);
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
    const std::string resolved = ResolvePath(path);
    fs::create_directories(resolved, error);
    return fs::is_directory(resolved, error);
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
    return fs::remove(ResolvePath(path), error);
}
} // namespace NPlatform
