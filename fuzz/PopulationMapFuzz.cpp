// The forbidden map (".apm"): a map that reads holds every bit its header
// promises, and lookups anywhere stay inside the data.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/BinaryMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CBinaryMap2D map;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.apm");
    const bool read = map.Read(stream, "fuzz.apm");
    if (read && map.GetBits().size() < size_t(map.GetBytesPerLayer()) * map.GetHeight())
        NFuzz::Fail("fewer bits than the header promises", __FILE__, __LINE__);
    if (!read && !map.IsBlocked(0.5f, 0.5f, 0))
        NFuzz::Fail("a refused map lets a position through", __FILE__, __LINE__);
    for (float u : {0.0f, 0.5f, 0.999f})
        for (uint32_t layer = 0; layer < 3; ++layer)
            map.IsBlocked(u, 1.0f - u, layer);
    int32_t row = 0;
    int32_t column = 0;
    map.FindFreeCell(int32_t(map.GetRows() / 2), int32_t(map.GetColumns() / 2), row, column);
    return 0;
}
