#pragma once

#include "Kernel/VRKernelSTL.h"

namespace Vireo
{
class CBGFDeserializer;
class CImportStream;
class CKernel;
class CPresentation;
class CXGFDeserializer;

// Loads a presentation file with the reader its extension names: the XML
// reader ("xgf") is asked first, then the binary one ("bgf").
class CPresentationLoader
{
public:
    explicit CPresentationLoader(CKernel* kernel);
    ~CPresentationLoader();
    CPresentationLoader(const CPresentationLoader&) = delete;
    CPresentationLoader& operator=(const CPresentationLoader&) = delete;

    bool Load(const TString& fileName, CPresentation* presentation);
    // The reader that takes the file, remembered as the chosen one; null when
    // none does.
    CImportStream* FindImporter(const TString& fileName);
    // Whether a token of the extension list (split at " ,;|") equals the
    // name's lower-cased text after its last dot.
    static bool CanImport(const char* extensions, const TString& fileName);
    // The chosen reader's error text; null when no reader was chosen.
    const TString* GetErrorString() const;

private:
    void SetupLoaders(CKernel* kernel);

    CXGFDeserializer* m_Xml = nullptr;
    CBGFDeserializer* m_Binary = nullptr;
    CImportStream* m_Chosen = nullptr;
};
} // namespace Vireo
