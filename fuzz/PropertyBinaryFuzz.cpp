// Binary property files: what loads must write out and read back the same.
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "TestSupport/MemoryStream.h"

namespace
{
template <class TContainer> std::vector<uint8_t> WriteOut(const TContainer& container)
{
    NTest::CMemoryWriteStream out;
    FUZZ_CHECK(
        (TPropertyFile<TContainer, NullPropertyExtender<TContainer>>::WriteBinaryContainer(out, container)));
    return out.bytes;
}

template <class TContainer> void LoadAndRoundTrip(const uint8_t* data, size_t size, bool roundTrip)
{
    using TFile = TPropertyFile<TContainer, NullPropertyExtender<TContainer>>;
    TContainer loaded;
    {
        NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.bin");
        TFile file;
        if (!file.LoadBinary(stream, loaded))
            return;
    }
    if (!roundTrip)
        return;
    const std::vector<uint8_t> first = WriteOut(loaded);
    TContainer again;
    NLibrary::CRamStream stream(static_cast<const void*>(first.data()), first.size(), "again.bin");
    TFile file;
    FUZZ_CHECK(file.LoadBinary(stream, again));
    FUZZ_CHECK(WriteOut(again) == first);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    LoadAndRoundTrip<CPropertyContainer>(data, size, true);
    // Named keys cannot hold the hashed keys most files carry (they collapse),
    // so the named container is only read.
    LoadAndRoundTrip<CPropertyContainerIdString>(data, size, false);
    return 0;
}
