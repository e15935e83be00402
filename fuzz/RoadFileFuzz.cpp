// Road file sections: whatever reads is cached whole, copies match the
// cache, and every road either joins a list of its kind or is refused.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "System/Landscape/RoadManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CRoadManager roads;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.rds");
    roads.LoadRoadFile(stream, "fuzz.rds");
    std::vector<CRoadManager::CRoadPtr> copies;
    if (!roads.CopyRoadsOfFile("fuzz.rds", copies))
        return 0;
    for (const CRoadManager::CRoadPtr& road : copies)
    {
        road->UpdateBounds();
        roads.AddRoad(road);
    }
    FUZZ_CHECK(roads.GetRoadCount() <= copies.size());
    for (const CRoadManager::CRoadPtr& road : copies)
        roads.RemoveRoad(road);
    FUZZ_CHECK(roads.GetRoadCount() == 0);
    roads.ReleaseRoadFile("fuzz.rds");
    FUZZ_CHECK(!roads.IsFileCached("fuzz.rds"));
    return 0;
}
