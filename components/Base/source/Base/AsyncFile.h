#pragma once
#include <string>

namespace NLibrary
{
// Overlapped reads of a whole file. For now it only records a file that can
// be opened; the reads themselves come with the streamer.
class CAsyncFile
{
public:
    bool Open(const std::string& path);
    bool IsOpen() const { return m_open; }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    bool m_open = false;
};
} // namespace NLibrary
