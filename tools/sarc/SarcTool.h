#pragma once
#include <ostream>
#include <string>

namespace NSarcTool
{
// Every file under folder becomes an entry named by its path below the
// folder, with "\" between folder names. level: zlib's 0 (stored) to 9.
bool PackFolder(const std::string& folder, const std::string& output, int level, std::string& error);
// The inflated content of a streamed resource file.
bool InflateFile(const std::string& path, std::string& content, std::string& error);
// One line per entry, in name order: offset, size, name.
bool ListFile(const std::string& path, std::ostream& out, std::string& error);
bool ExtractEntry(const std::string& path, const std::string& name, const std::string& output,
                  std::string& error);
} // namespace NSarcTool
