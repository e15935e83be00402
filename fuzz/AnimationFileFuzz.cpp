// Animation files: a container that reads writes out and reads back the same.
#include "FuzzSupport/FuzzSupport.h"
#include "platform/Animation/AnimationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NPlatform::SAnimContainer container;
    size_t consumed = 0;
    std::string error;
    if (!NPlatform::ReadAnimContainer(data, size, container, consumed, error))
        return 0;
    // Less than the whole input may be used, so bytes after the container are allowed.
    FUZZ_CHECK(consumed <= size);
    const std::vector<uint8_t> first = NPlatform::WriteAnimContainer(container, error);
    FUZZ_CHECK(!first.empty());
    NPlatform::SAnimContainer again;
    FUZZ_CHECK(NPlatform::ReadAnimContainer(first.data(), first.size(), again, consumed, error));
    // The second writing is compared with the first, not with the input, whose bytes may differ
    // from what the writer produces.
    FUZZ_CHECK(NPlatform::WriteAnimContainer(again, error) == first);
    return 0;
}
