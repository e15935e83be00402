// The display settings file.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/DisplaySettings.h"
#include "Main/Main.h"
#include "TestSupport/TempFolder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    // A file of another version ends the game at start-up (with a message
    // box), so only files of this version go on to the reader.
    if (std::strtol(std::string(reinterpret_cast<const char*>(data), size).c_str(), nullptr, 10) !=
        CMain::kDisplaySettingsVersion)
        return 0;
    static const NTest::CTempFolder folder;
    const std::string path =
        folder.Write("display.cfg", std::string(reinterpret_cast<const char*>(data), size));
    NGraphicsEngine::SDisplaySettings display;
    CMain::ReadDisplaySettingsFile(path, display);
    return 0;
}
