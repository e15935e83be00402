/*
 * Walks directory trees through a callback and serves wildcard searches by handle. A search takes
 * its whole listing at the start: FindFirstFile filters it, reports the first match and stores the
 * list under a new handle, and FindNextFile reports one more entry per call. The handle table is
 * shared between threads under one mutex, and a search stays there, even when exhausted, until
 * FindClose erases it.
 */
#include "Base/Directory.h"

#include "platform/System/FileSystem.h"

#include <map>
#include <mutex>
#include <vector>

namespace
{
struct SSearch
{
    std::vector<NPlatform::SDirectoryEntry> entries;
    // Index of the entry FindNextFile reports next; it starts at 1 because FindFirstFile reports
    // entry 0 itself.
    size_t next = 0;
};

std::mutex g_searchLock;
std::map<intptr_t, SSearch> g_searches;
intptr_t g_nextHandle = 1;

char FoldForMatch(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchWildcard(const char* pattern, const char* name)
{
    for (; *pattern; ++pattern, ++name)
    {
        if (*pattern == '*')
        {
            // Tries the rest of the pattern at each tail of the name, the empty one included:
            // "*.txt" on "a.txt" fails at "a.txt" and succeeds at ".txt".
            for (const char* rest = name;; ++rest)
            {
                if (MatchWildcard(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        // "name.*" also matches a name without extension, as the run-time's search does.
        if (*name == '\0' && pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0')
            return true;
        if (*name == '\0' || (*pattern != '?' && FoldForMatch(*pattern) != FoldForMatch(*name)))
            return false;
    }
    // The pattern is used up, so leftover characters in the name mean no match: "a" rejects "ab".
    return *name == '\0';
}

void FillRecord(const NPlatform::SDirectoryEntry& entry, SFindRecord& record)
{
    record.name = entry.name.substr(0, 255);
    record.isDirectory = entry.isDirectory;
    record.size = static_cast<uint32_t>(entry.size);
}
} // namespace

bool ScanDirectory(CCallback& callback, const std::string& folder)
{
    std::vector<NPlatform::SDirectoryEntry> entries;
    if (!NPlatform::ListDirectory(folder, entries))
        return true;
    for (const NPlatform::SDirectoryEntry& entry : entries)
    {
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        const std::string fullPath = folder + "\\" + entry.name;
        if (entry.isDirectory)
        {
            const int result = callback.OnDirectory(folder, entry.name, fullPath);
            // A false from a nested scan is passed up through each level, so one callback result
            // ends the whole walk.
            if (result == 0 && !ScanDirectory(callback, fullPath))
                return false;
            if (result != 0 && result != 1)
                return false;
            continue;
        }
        const int result = callback.OnFile(folder, entry.name, fullPath);
        if (result != 0 && result != 1)
            return false;
    }
    return true;
}

intptr_t FindFirstFile(SFindRecord& record, const std::string& pattern)
{
    const size_t separator = pattern.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? "." : pattern.substr(0, separator);
    const std::string namePattern = separator == std::string::npos ? pattern : pattern.substr(separator + 1);

    std::vector<NPlatform::SDirectoryEntry> entries;
    if (!NPlatform::ListDirectory(folder, entries))
        return -1;
    SSearch search;
    for (NPlatform::SDirectoryEntry& entry : entries)
        if (MatchWildcard(namePattern.c_str(), entry.name.c_str()))
            search.entries.push_back(std::move(entry));
    if (search.entries.empty())
        return -1;
    FillRecord(search.entries[0], record);
    search.next = 1;

    // Locked only now, since listing and matching use locals and need not hold up other searches.
    std::lock_guard lock(g_searchLock);
    const intptr_t handle = g_nextHandle++;
    g_searches.emplace(handle, std::move(search));
    return handle;
}

int FindNextFile(intptr_t handle, SFindRecord& record)
{
    std::lock_guard lock(g_searchLock);
    auto it = g_searches.find(handle);
    // An unknown or closed handle gives the same -1 as an exhausted search, and the record is left
    // untouched.
    if (it == g_searches.end() || it->second.next >= it->second.entries.size())
        return -1;
    FillRecord(it->second.entries[it->second.next++], record);
    return 0;
}

void FindClose(intptr_t handle)
{
    std::lock_guard lock(g_searchLock);
    g_searches.erase(handle);
}
