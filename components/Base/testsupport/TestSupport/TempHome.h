#pragma once
#include "TestSupport/TempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NTest
{
// A temporary folder that is $HOME while it lives, with the user folders
// ($XDG_CONFIG_HOME = config/, $XDG_DATA_HOME = data/) and the runtime folder
// (the home itself, for lock files) inside it; the process's own values come
// back when it ends, so the next test in the same process finds them unchanged.
class CTempHome
{
public:
    CTempHome()
    {
        Point("HOME", m_folder.Path());
        Point("XDG_CONFIG_HOME", Config());
        Point("XDG_DATA_HOME", Data());
        Point("XDG_RUNTIME_DIR", m_folder.Path());
    }
    ~CTempHome()
    {
        for (auto it = m_previous.rbegin(); it != m_previous.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;

    const std::string& Path() const { return m_folder.Path(); }
    std::string operator/(const std::string& relative) const { return m_folder / relative; }
    std::string Config() const { return m_folder / "config"; }
    std::string Data() const { return m_folder / "data"; }
    const CTempFolder& Folder() const { return m_folder; }

private:
    void Point(const char* name, const std::string& value)
    {
        const char* previous = std::getenv(name);
        m_previous.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    CTempFolder m_folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_previous;
};
} // namespace NTest
