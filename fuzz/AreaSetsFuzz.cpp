// Area-set files (both forms; the first byte picks) and the area map they
// name, through the manager's start-up, then a walk over the world.
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "GameSystem/World/AreaSetLocations.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "TestSupport/TempFolder.h"

#include <filesystem>

namespace
{
// Each input becomes a bitmap and an area-set file in a temporary folder, and a fresh manager
// loads them by name through a path manager shared by the whole process. The location stub accepts
// every load, so no location data has to exist. The world walk runs only when InitializeSystem
// succeeds.
class CFuzzLocations final : public IAreaSetLocationService
{
public:
    bool LoadLocation(const std::string&) override { return true; }
    void ReleaseLocation(const std::string&) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    if (size == 0)
        return 0;
    static const NTest::CTempFolder folder;
    static CPathManager paths;
    static const bool installed = [] {
        std::filesystem::create_directories(folder / "AreaSets");
        paths.SetMasterRoot(folder / "");
        CPathManager::SetInstance(&paths);
        return true;
    }();
    (void)installed;
    // The first byte is spent on choosing the file form, so the split starts at data + 1; the
    // check for empty input above keeps size - 1 from wrapping.
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data + 1, size - 1, 2);
    // The seeds' files name their map one of these.
    folder.Write("AreaSets/map.bmp", std::string(parts[0]));
    folder.Write("AreaSets/area_map.bmp", std::string(parts[0]));
    // An odd first byte gives the binary name and an even one the XML name: 3 writes AreaSets.bin,
    // 4 writes AreaSets.xml.
    const std::string name = data[0] & 1 ? "AreaSets.bin" : "AreaSets.xml";
    folder.Write(name, std::string(parts[1]));

    CFuzzLocations locations;
    CAreaSetsManager manager;
    manager.SetLocationService(&locations);
    CPropertyContainer settings;
    settings.SetString(CPropertyContainer::MakeKey("area_sets_file_name"), name.c_str());
    if (!manager.InitializeSystem(&settings))
        return 0;
    // Nine positions on a diagonal, from (-20000, 0, 20000) through the origin to (20000, 0,
    // -20000).
    for (float x = -20000.0f; x <= 20000.0f; x += 5000.0f)
    {
        const CVector3f position(x, 0.0f, -x);
        manager.Update(position);
        SAreaSet set;
        manager.GetAreaSetAt(position, set);
        manager.GetUniformAreaSetAround(position, 300.0f, set);
        manager.GetColourAt(position);
    }
    return 0;
}
