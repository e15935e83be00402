/*
 * Keeps one process-wide table of entry points by library path and name. Loading copies a
 * library's entries, so a loaded library keeps working when its path is registered again or
 * unregistered.
 */
#include "platform/Input/Library.h"

namespace NPlatform
{
namespace
{
std::map<std::string, std::map<std::string, LibraryEntry>>& RegisteredLibraries()
{
    static std::map<std::string, std::map<std::string, LibraryEntry>> libraries;
    return libraries;
}
} // namespace

std::unique_ptr<CDynamicLibrary> CDynamicLibrary::Load(const std::string& path)
{
    const auto found = RegisteredLibraries().find(path);
    if (found == RegisteredLibraries().end())
        return nullptr;
    return std::make_unique<CDynamicLibrary>(found->second);
}

LibraryEntry CDynamicLibrary::FindEntry(const char* name) const
{
    // A null name must not reach the map, which would build a std::string key from it.
    const auto found = m_entries.find(name ? name : "");
    return found == m_entries.end() ? nullptr : found->second;
}

void RegisterLibrary(const std::string& path, std::map<std::string, LibraryEntry> entries)
{
    RegisteredLibraries()[path] = std::move(entries);
}

void UnregisterLibrary(const std::string& path) { RegisteredLibraries().erase(path); }
} // namespace NPlatform
