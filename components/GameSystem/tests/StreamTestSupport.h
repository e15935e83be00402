#pragma once
#include "Base/Debug.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

// Collects every diagnostic line while it lives.
class CStreamDiagnostics
{
public:
    CStreamDiagnostics()
    {
        Lines().clear();
        SetDebugSink([](const char* text) { Lines().push_back(text); });
    }
    ~CStreamDiagnostics() { SetDebugSink(nullptr); }
    CStreamDiagnostics(const CStreamDiagnostics&) = delete;
    CStreamDiagnostics& operator=(const CStreamDiagnostics&) = delete;

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    bool Contains(const std::string& line) const
    {
        for (const std::string& l : Lines())
            if (l == line)
                return true;
        return false;
    }
};

// Bytes that compress, but not to nothing.
inline std::string StreamTestBytes(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 214013 + 2531011;
        bytes[i] = static_cast<char>('a' + ((state >> 16) % 7) + (i / 64) % 3);
    }
    return bytes;
}

inline std::string Deflate(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

// A temporary folder removed again with everything in it.
class CStreamTempFolder
{
public:
    CStreamTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tervok-stream-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~CStreamTempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CStreamTempFolder(const CStreamTempFolder&) = delete;
    CStreamTempFolder& operator=(const CStreamTempFolder&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(*this / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return *this / name;
    }

private:
    std::string m_path;
};
