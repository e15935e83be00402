#include "Gui/GuiBGFDeserializer.h"

#include "Base/Stream.h"
#include "Framework/VRBufferedInputStream.h"

#include <vector>

namespace
{
// Presentation files are small; anything larger is not one.
constexpr int64_t kMaxGuiFileBytes = 64 << 20;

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
    // RGF files lie in the source folder; the reader finds them beside this name.
    const std::string folder = sourceFolder.empty() ? std::string(".") : sourceFolder;
    Vireo::CMemoryInputStream memory(bytes.data(), int64_t(bytes.size()));
    return m_reader.Import(memory, Vireo::TString((folder + "/presentation").c_str()), presentation);
}
