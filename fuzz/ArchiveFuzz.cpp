// An ".arc"/".tab" pair: every entry an opened table hands out lies inside
// its archive.
#include "Base/Archive.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "FuzzSupport/FuzzSupport.h"
#include "TestSupport/TempFolder.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data, size, 2);
    const std::string tabPath = folder.Write("fuzz.tab", std::string(parts[0]));
    const std::string arcPath = folder.Write("fuzz.arc", std::string(parts[1]));

    CArchive archive(folder / "none", folder / "none", folder / "none");
    if (!archive.OpenArchive(arcPath, tabPath))
        return 0;
    // The names of the seeds' entries, and a few more.
    for (const char* name : {"a", "b", "c", "x", "settings.xml", "palette.bmp", "text.csv"})
    {
        const SArchiveFind found = archive.FindEntry(name);
        if (!found.entry)
            continue;
        FUZZ_CHECK(uint64_t{found.entry->offset} + found.entry->size <= parts[1].size());
    }
    return 0;
}
