#include "Gui/GuiBGFDeserializer.h"

#include "Base/Stream.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
// Presentation files are small; anything larger is not one.
constexpr int64_t kMaxGuiFileBytes = 64 << 20;
std::atomic<uint32_t> g_guiStageCounter{0};

bool ReadAllGuiBytes(NLibrary::CStream& stream, std::vector<char>& bytes)
{
    if (!stream.IsOpen())
        return false;
    stream.SeekFromEnd(0);
    const int64_t size = stream.Tell();
    stream.Seek(0);
    if (size < 0 || size > kMaxGuiFileBytes)
        return false;
    bytes.resize(size_t(size));
    size_t got = 0;
    if (size > 0)
        stream.Read(bytes.data(), 1, bytes.size(), &got);
    return got == bytes.size();
}
} // namespace

bool CGuiBGFDeserializer::Deserialize(NLibrary::CStream& stream, Vireo::CPresentation* presentation,
                                      const std::string& sourceFolder)
{
    std::vector<char> bytes;
    if (!ReadAllGuiBytes(stream, bytes))
    {
        m_reader.SetErrorString(Vireo::TString("cannot read the stream ") + stream.GetName().c_str());
        return false;
    }
    std::filesystem::path folder =
        sourceFolder.empty() ? std::filesystem::path(".") : std::filesystem::path(sourceFolder);
    const std::filesystem::path staged =
        folder / (".stage" + std::to_string(g_guiStageCounter.fetch_add(1)) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)) + ".agui");
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
        {
            std::error_code ignored;
            std::filesystem::remove(staged, ignored);
            m_reader.SetErrorString(Vireo::TString("cannot stage the presentation in ") +
                                    folder.string().c_str());
            return false;
        }
    }
    const bool imported = m_reader.Import(Vireo::TString(staged.string().c_str()), presentation);
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    return imported;
}
