// Terrain patch files: a layout that is accepted lies inside the file.
#include "FuzzSupport/FuzzSupport.h"

#include "System/Landscape/StreamPatch.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    SPatchFileLayout layout;
    std::string reason;
    if (size > UINT32_MAX || !NPatchFile::Split(data, static_cast<uint32_t>(size), layout, reason))
        return 0;
    for (const SPatchFileLayout::SExtent& section : layout.sections)
        FUZZ_CHECK(uint64_t{section.offset} + section.size <= size);
    return 0;
}
