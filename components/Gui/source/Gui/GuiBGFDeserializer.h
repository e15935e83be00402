#pragma once
#include "Framework/VRBGFDeserializer.h"

#include <string>

namespace Vireo
{
class IStream;
}

// The game's reader of binary presentations: the runtime's reader, fed from
// the game's streams. Presentations read through Deserialize look their
// buffer files up as stored (relative to the working folder); Import looks
// them up beside the presentation file.
class CGuiBGFDeserializer : public Vireo::CImportStream, public Vireo::CImportExportBaseStream
{
public:
    explicit CGuiBGFDeserializer(Vireo::CKernel* kernel) : m_reader(kernel) {}

    // False, with the error text set, when the presentation is refused
    // (its header included).
    bool Deserialize(Vireo::IStream& stream, Vireo::CPresentation* presentation);
    // Reads a presentation file through the game's file layer.
    bool Import(const Vireo::TString& path, Vireo::CPresentation* presentation) override;
    void SetSourcePath(const Vireo::TString& path) { m_reader.SetSourcePath(path); }
    const Vireo::TString& GetSourceFolder() const { return m_reader.GetSourceFolder(); }
    const char* GetExtension() const { return "bgf"; }

private:
    Vireo::CBGFDeserializer m_reader;
};
