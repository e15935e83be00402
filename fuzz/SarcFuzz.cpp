// SARC tables: the table of a file that reads lies inside the first block.
// (Entries may lie beyond the bytes given: the loader hands over the first
// block only.)
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/Resources/SarcFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CSarcTable table;
    if (!table.Read(data, size, "fuzz.sarc"))
        return 0;
    FUZZ_CHECK(table.GetTableEnd() <= size);
    for (const auto& [name, entry] : table.GetEntries())
    {
        FUZZ_CHECK(!name.empty() && name.size() <= kSarcMaxNameLength);
        // The loader inflates one block at a time: no entry may cross one.
        FUZZ_CHECK(entry.size == 0 || entry.offset / kSarcBlockSize ==
                                          (uint64_t{entry.offset} + entry.size - 1) / kSarcBlockSize);
    }
    return 0;
}
