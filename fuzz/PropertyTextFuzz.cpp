// Text property files through the XML parser: what loads must write out as
// text that loads to the same tree.
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/SimpleXMLParser.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"

namespace
{
using CNamedFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;
using CHashedFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// Returns the parser's last result instead of what LoadFromStream returns, so the caller can tell
// a parse that reached its end from one that stopped early.
template <class TFile, class TContainer> int LoadText(const void* data, size_t size, TContainer& root)
{
    NLibrary::CRamStream stream(data, size, "fuzz.xml");
    TFile file;
    file.LoadFromStream(0, stream, root);
    return file.GetLastParseResult();
}

std::string WriteText(const CPropertyContainerIdString& root)
{
    CNamedFile file;
    std::string text;
    FUZZ_CHECK(file.WriteXml(root, text, 0));
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer hashed;
    // The hashed container is only read; the round trip below uses the named one.
    LoadText<CHashedFile>(data, size, hashed);

    CPropertyContainerIdString named;
    if (LoadText<CNamedFile>(data, size, named) != CSimpleXMLParser::PARSE_FINISHED)
        return 0;
    // The input itself is no yardstick, since different texts can load to the same tree. The first
    // written text is therefore loaded and written again, and the two written texts must match
    // byte for byte.
    const std::string first = WriteText(named);
    CPropertyContainerIdString again;
    // Text the writer produced has to parse to the end, so here an unfinished parse is a failure,
    // whereas for the raw input it just ends the run.
    FUZZ_CHECK(LoadText<CNamedFile>(first.data(), first.size(), again) == CSimpleXMLParser::PARSE_FINISHED);
    FUZZ_CHECK(WriteText(again) == first);
    return 0;
}
