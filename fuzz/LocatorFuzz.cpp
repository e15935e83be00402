// The localiser's tables, both forms (the first byte picks the name).
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/Text/Locator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    static const char* const names[] = {"Text\\table.csv", "Text\\table.bintxt", "TABLE.CSV", "table.BINTXT"};
    CLocator locator;
    locator.LoadTextFromMemory(data + 1, size - 1, names[data[0] % 4]);
    return 0;
}
