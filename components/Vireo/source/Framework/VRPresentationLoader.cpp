/*
 * Picks a reader for a presentation file from the extension of its name and hands the import to
 * it. The constructor creates both readers. Load asks FindImporter for one, which keeps its choice
 * in m_Chosen, and GetErrorString later fetches the text from that same reader, so it speaks for
 * the latest Load or FindImporter call.
 */
#include "Framework/VRPresentationLoader.h"

#include "Framework/VRBGFDeserializer.h"
#include "Framework/VRXGFDeserializer.h"
#include "Kernel/VRMemoryPool.h"

#include <cctype>

namespace Vireo
{
CPresentationLoader::CPresentationLoader(CKernel* kernel) { SetupLoaders(kernel); }

CPresentationLoader::~CPresentationLoader()
{
    VRDestroy(m_Xml);
    VRDestroy(m_Binary);
}

void CPresentationLoader::SetupLoaders(CKernel* kernel)
{
    m_Xml = VRCreate<CXGFDeserializer>("CXGFDeserializer", "Vireo::CPresentationLoader::SetupLoaders",
                                       __LINE__, kernel);
    m_Binary = VRCreate<CBGFDeserializer>("CBGFDeserializer", "Vireo::CPresentationLoader::SetupLoaders",
                                          __LINE__, kernel);
}

bool CPresentationLoader::Load(const TString& fileName, CPresentation* presentation)
{
    CImportStream* reader = FindImporter(fileName);
    return reader && reader->Import(fileName, presentation);
}

CImportStream* CPresentationLoader::FindImporter(const TString& fileName)
{
    m_Chosen = nullptr;
    if (m_Xml && CanImport(m_Xml->GetExtension(), fileName))
        m_Chosen = m_Xml;
    else if (m_Binary && CanImport(m_Binary->GetExtension(), fileName))
        m_Chosen = m_Binary;
    return m_Chosen;
}

// Only the file name is lower-cased, so the tokens in the list must already be lower case to
// match. "Menu.XGF" gives "xgf"; "ui.v2/menu" gives "v2/menu", which equals no plain extension.
bool CPresentationLoader::CanImport(const char* extensions, const TString& fileName)
{
    TStringVector tokens;
    SplitString(TString(extensions ? extensions : ""), TString(" ,;|"), tokens);
    if (tokens.empty())
        return false;
    const size_t dot = fileName.rfind('.');
    if (dot == TString::npos)
        return false;
    TString extension = fileName.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const TString& token : tokens)
        if (token == extension)
            return true;
    return false;
}

const TString* CPresentationLoader::GetErrorString() const
{
    // With no reader chosen and m_Xml null the two pointers compare equal, so the second test
    // keeps a null reader from being used.
    if (m_Chosen == m_Xml && m_Xml)
        return &m_Xml->GetErrorString();
    if (m_Chosen == m_Binary && m_Binary)
        return &m_Binary->GetErrorString();
    return nullptr;
}
} // namespace Vireo
