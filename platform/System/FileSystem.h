#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace NPlatform
{
// Data names use "\" and any case. On this file system the separator is "/"
// and names are case-sensitive, so every path goes through ResolvePath.

// "\" becomes "/"; nothing else changes.
std::string NormalizePath(std::string_view path);

// The normalised path; when it does not exist as written, each missing
// component is replaced by a case-insensitive match in its folder (the first
// by name). Components that match nothing are kept as written, so the result
// also serves to create a file.
std::string ResolvePath(std::string_view path);

// fopen on the resolved path.
FILE* OpenFile(std::string_view path, const char* mode);

struct SDirectoryEntry
{
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
};

// The folder's entries (without "." and ".."), sorted by name so that every
// machine sees the same order. False when the folder cannot be listed.
bool ListDirectory(std::string_view folder, std::vector<SDirectoryEntry>& entries);

bool IsDirectory(std::string_view path);
// Creates the folder and any missing parents, as written (a data name goes
// through ResolvePath first); true when it exists afterwards.
bool CreateDirectories(std::string_view path);
// Seconds since 1970 of the last change; 0 when the file cannot be found.
int64_t GetModificationTime(std::string_view path);
bool RemoveFile(std::string_view path);

// Saves `path` whole or not at all: `writeTemporary` writes and closes the
// file `temporary` (beside `path`), whose data then reaches the disk before it
// takes the place of `path`. On any failure the temporary goes and the old
// file stays. Both paths as written.
bool SaveFileReplacing(const std::string& path, const std::string& temporary,
                       const std::function<bool(const std::string& temporary)>& writeTemporary);

// Shell wildcards ("*", "?", "[...]") over a whole name; a leading "." is only
// matched by a leading "." in the pattern.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

// True when this process may run the file at `path` (as written).
bool IsExecutable(const std::string& path);
} // namespace NPlatform
