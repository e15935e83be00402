#pragma once
#include <map>
#include <memory>
#include <string>

namespace NPlatform
{
// Libraries loaded at run time by path and their entry points by name. The
// only libraries here are simulated ones that tests register under a path;
// a path that no registered library has fails to load, as a missing file
// does.
using LibraryEntry = void (*)();

class CDynamicLibrary
{
public:
    // Null when nothing is registered under the path.
    static std::unique_ptr<CDynamicLibrary> Load(const std::string& path);

    explicit CDynamicLibrary(std::map<std::string, LibraryEntry> entries) : m_entries(std::move(entries)) {}
    // Null when the library has no entry of that name.
    LibraryEntry FindEntry(const char* name) const;

    template <class TFunction> TFunction Find(const char* name) const
    {
        return reinterpret_cast<TFunction>(FindEntry(name));
    }

private:
    std::map<std::string, LibraryEntry> m_entries;
};

void RegisterLibrary(const std::string& path, std::map<std::string, LibraryEntry> entries);
void UnregisterLibrary(const std::string& path);
} // namespace NPlatform
