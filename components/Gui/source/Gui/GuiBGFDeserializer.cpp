/*
 * Reads a binary presentation from a stream or a file: Import records the path, opens the file and
 * passes it to Deserialize, which runs the runtime's reader and takes over its error text.
 */
#include "Gui/GuiBGFDeserializer.h"

#include "Gui/GuiBufferedInputStream.h"

bool CGuiBGFDeserializer::Deserialize(Vireo::IStream& stream, Vireo::CPresentation* presentation)
{
    // The folder stays what Import last set (empty otherwise).
    const bool read = m_reader.Import(stream, m_reader.GetSourceFolder(), presentation);
    SetErrorString(read ? Vireo::TString() : m_reader.GetErrorString());
    return read;
}

bool CGuiBGFDeserializer::Import(const Vireo::TString& path, Vireo::CPresentation* presentation)
{
    // Set before reading, because Deserialize passes on the folder the reader holds.
    m_reader.SetSourcePath(path);
    CGuiBufferedInputStream stream(path.c_str(), CGuiBufferedInputStream::kDefaultBufferSize);
    if (!stream.IsOpen())
    {
        SetErrorString(Vireo::TString("Failed to open ") + path);
        return false;
    }
    return Deserialize(stream, presentation);
}
