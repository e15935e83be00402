#pragma once
#include "Base/Hash.h"
#include "TestSupport/Bytes.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using NTest::CDiagnostics;
using NTest::CTempFolder;
using NTest::Le16;
using NTest::Le32;

struct STestEntry
{
    std::string name;
    std::string data;
};

// Writes <base>.arc and <base>.tab under folder; a version puts the version
// entry first, as downloaded content has it. Names are stored without folders. Entries are stored in reverse
// key order, since the loader must sort them itself.
inline void WriteTestArchive(const CTempFolder& folder, const std::string& base,
                             std::vector<STestEntry> entries, std::optional<uint32_t> version = std::nullopt)
{
    std::string arc, tab = Le32(0x54414221);
    if (version)
        tab += Le32(HashLittle("archive_version_number", 22, 0)) + Le32(*version) + Le32(0);
    std::vector<std::string> rows;
    for (const STestEntry& entry : entries)
    {
        std::string lower = entry.name.substr(entry.name.find_last_of("\\/") + 1);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        rows.push_back(Le32(HashLittle(lower.data(), lower.size(), 0)) +
                       Le32(static_cast<uint32_t>(arc.size())) +
                       Le32(static_cast<uint32_t>(entry.data.size())));
        arc += entry.data;
    }
    std::sort(rows.rbegin(), rows.rend());
    for (const std::string& row : rows)
        tab += row;
    folder.Write(base + ".arc", arc);
    folder.Write(base + ".tab", tab);
}
