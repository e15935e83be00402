#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace NTest
{
// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
class CTempFolder
{
public:
    CTempFolder()
    {
        // Parallel test processes share the temporary folder: a random name,
        // taken only if nobody made it first.
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do
            m_path = (base / ("tervok-test-" + std::to_string(random()) + std::to_string(random()))).string();
        while (!std::filesystem::create_directory(m_path));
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

    // Writes bytes to a file below the folder, making its folders; returns its path.
    std::string Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_path;
};

// Works in a folder for its lifetime, then goes back: a test that leaves the
// process in a removed temporary folder breaks every later one.
class CWorkingFolder
{
public:
    explicit CWorkingFolder(const std::string& path) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CWorkingFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
    }
    CWorkingFolder(const CWorkingFolder&) = delete;
    CWorkingFolder& operator=(const CWorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};
} // namespace NTest
