// Physics data files: header, then the payload in the byte order its format
// names; a payload that reads writes out and reads back to the same bytes,
// and a breakable's part keys check against its list without harm.
#include "FuzzSupport/FuzzSupport.h"
#include "Physics/PfxFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    SPfxHeader header;
    if (!ParsePfxHeader(data, size, header) || size < kPfxHeaderSize)
        return 0;
    const EPfxPayloadOrder order = GetPfxPayloadOrder(header.format);
    if (order == EPfxPayloadOrder::None)
        return 0;
    const bool big = order == EPfxPayloadOrder::Big;
    SPfxContents contents;
    std::string error;
    if (!ReadPfxPayload(data + kPfxHeaderSize, size - kPfxHeaderSize, big, contents, error))
        return 0;
    // A breakable's keys are checked against its body's list before it is built.
    std::string keyError;
    CheckPfxPartKeys(contents, keyError);
    const std::vector<uint8_t> first = WritePfxPayload(contents, big);
    SPfxContents again;
    FUZZ_CHECK(ReadPfxPayload(first.data(), first.size(), big, again, error));
    FUZZ_CHECK(WritePfxPayload(again, big) == first);
    return 0;
}
