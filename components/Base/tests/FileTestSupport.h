#pragma once
#include "Base/Debug.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// A temporary folder removed again with everything in it.
class CTempFolder
{
public:
    CTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tervok-files-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~CTempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    void Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_path;
};

inline std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

inline std::string Le16(uint16_t value) { return Le32(value).substr(0, 2); }

// Collects every diagnostic line while it lives.
class CDiagnostics
{
public:
    CDiagnostics()
    {
        Lines().clear();
        SetDebugSink([](const char* text) { Lines().push_back(text); });
    }
    ~CDiagnostics() { SetDebugSink(nullptr); }

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    bool Saw(const std::string& text) const
    {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

#include "Base/Hash.h"

#include <algorithm>
#include <optional>
#include <utility>

struct STestEntry
{
    std::string name;
    std::string data;
};

// Writes <base>.arc and <base>.tab under folder; a version puts the version
// entry first, as downloaded content has it. Names are stored without folders. Entries are stored in reverse
// key order, since the loader must sort them itself.
inline void WriteTestArchive(const CTempFolder& folder, const std::string& base, std::vector<STestEntry> entries,
                             std::optional<uint32_t> version = std::nullopt)
{
    std::string arc, tab = Le32(0x54414221);
    if (version)
        tab += Le32(HashLittle("archive_version_number", 22, 0)) + Le32(*version) + Le32(0);
    std::vector<std::string> rows;
    for (const STestEntry& entry : entries)
    {
        std::string lower = entry.name.substr(entry.name.find_last_of("\\/") + 1);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        rows.push_back(Le32(HashLittle(lower.data(), lower.size(), 0)) + Le32(static_cast<uint32_t>(arc.size())) +
                       Le32(static_cast<uint32_t>(entry.data.size())));
        arc += entry.data;
    }
    std::sort(rows.rbegin(), rows.rend());
    for (const std::string& row : rows)
        tab += row;
    folder.Write(base + ".arc", arc);
    folder.Write(base + ".tab", tab);
}
