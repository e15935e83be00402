// Key-map files: what loads saves and loads again to the same map.
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "TestSupport/TempFolder.h"

// Passes the input through a temporary file and, if it loads, saves and reloads it twice. Each
// save after the first overwrites the same file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    const std::string path =
        folder.Write("keymap.bin", std::string(reinterpret_cast<const char*>(data), size));
    TKeyMap loaded;
    // Only a negative result means failure; zero goes on to the round trip.
    if (NActionMap::LoadKeyMapFile(path, loaded) < 0)
        return 0;
    const std::string again = folder / "again.bin";
    FUZZ_CHECK(NActionMap::SaveKeyMapFile(again, loaded));
    TKeyMap first;
    FUZZ_CHECK(NActionMap::LoadKeyMapFile(again, first) >= 0);
    FUZZ_CHECK(NActionMap::SaveKeyMapFile(again, first));
    TKeyMap second;
    FUZZ_CHECK(NActionMap::LoadKeyMapFile(again, second) >= 0);
    // Compares the maps after one and after two saves, not the map first loaded.
    FUZZ_CHECK(first == second);
    return 0;
}
