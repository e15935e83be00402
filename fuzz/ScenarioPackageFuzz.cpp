// A downloaded scenario package: unpacking writes only plain names inside
// the target folder, and never more than one entry's largest size a file.
#include "FuzzSupport/FuzzSupport.h"
#include "Game/World/Scenario/ScenarioPackage.h"
#include "TestSupport/TempFolder.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const NTest::CTempFolder folder;
    std::error_code code;
    std::filesystem::remove_all(folder / "out", code);
    std::filesystem::create_directories(folder / "out", code);
    const std::string package = folder.Write("in.scn", std::string(reinterpret_cast<const char*>(data), size));
    ExtractScenarioPackage(folder / "out/", package);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
    {
        const std::filesystem::path relative = std::filesystem::relative(entry.path(), folder.Path());
        FUZZ_CHECK(relative == "in.scn" || relative == "out" || relative.parent_path() == "out");
        if (relative.parent_path() == "out")
            FUZZ_CHECK(entry.is_regular_file() && entry.file_size() <= NScenario::kPackageEntryMaxBytes);
    }
    (void)ComputeFileCrc32(package);
    return 0;
}
