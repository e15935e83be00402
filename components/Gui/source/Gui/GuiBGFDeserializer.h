#pragma once
#include "Framework/VRBGFDeserializer.h"

#include <string>

namespace NLibrary
{
class CStream;
}

// Reads a binary presentation from one of the game's streams with the
// runtime's reader, so both apply the same steps and checks. The
// presentation's buffer files are looked for in sourceFolder.
class CGuiBGFDeserializer
{
public:
    explicit CGuiBGFDeserializer(Vireo::CKernel* kernel) : m_reader(kernel) {}

    // False with the error text set when the stream cannot be read or the
    // presentation is refused.
    bool Deserialize(NLibrary::CStream& stream, Vireo::CPresentation* presentation,
                     const std::string& sourceFolder);
    const Vireo::TString& GetErrorString() const { return m_reader.GetErrorString(); }

private:
    Vireo::CBGFDeserializer m_reader;
};
