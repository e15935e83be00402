// Animal navigation patches (".aipatch" entries of patch files): the entry as
// the streamer's creator hands it to the patch manager, then the input as the
// start of a whole patch around the player, with the path, line and
// free-cell queries on the map it makes.
#include "AI/TerrainTests.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AI/AIPatchGrid.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AI/AIPatchResource.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The height depends on x alone, rising 0.01 per unit: x = 150.2 gives about 211.5. The normal
// stays straight up, whatever the patch data says.
class CFuzzTerrain final : public IAITerrain
{
public:
    float GetTerrainHeight(const CVector3f& p) const override { return 210.0f + 0.01f * p.x; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
};

// Height is ignored and the edges count as inside. A NaN coordinate fails the comparisons, so it
// is reported as off the map.
bool Inside(const CAIPatchManager::SLocalMap& map, const CVector3f& p)
{
    return p.x >= map.boundsMin.x && p.x <= map.boundsMax.x && p.z >= map.boundsMin.z &&
           p.z <= map.boundsMax.z;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static const CFuzzTerrain terrain;
    // A new manager for each input, so no patch carries over from the last one; the terrain it
    // points to is static and outlives it.
    CAIPatchManager manager(&terrain);
    manager.SetReserve(1);

    const std::shared_ptr<IResource> resource =
        CAIPatchResource::CreateResource("fuzz.aipatch", data, uint32_t(size));
    const auto* patch = dynamic_cast<const CAIPatchResource*>(resource.get());
    // The manager's answer must agree with the length: shorter than kFileSize is refused, equal or
    // longer is accepted. If no patch resource was made, the check is skipped.
    if (patch && manager.InsertPatch(31, 31, patch->GetData().data(), patch->GetData().size()) !=
                     (size >= CAIPatchManager::kFileSize))
        NFuzz::Fail("a patch of every length but the short ones reads", __FILE__, __LINE__);

    // Zeros fill up a short input and a long one is cut, so even an empty input gives patches of
    // full size.
    std::vector<uint8_t> whole(CAIPatchManager::kFileSize, 0);
    std::copy_n(data, std::min(size, whole.size()), whole.begin());
    for (int pz = 31; pz <= 32; ++pz)
        for (int px = 31; px <= 32; ++px)
            if (!manager.InsertPatch(px, pz, whole.data(), whole.size()))
                NFuzz::Fail("a whole patch is refused", __FILE__, __LINE__);
    const CAIPatchManager::SLocalMap& map = manager.BuildLocalMap(0, CVector3f());
    if (map.IsEmpty())
        NFuzz::Fail("four resident patches leave the map empty", __FILE__, __LINE__);
    for (int i = 0; i < NAIPatchGrid::kSize; ++i)
        if (!NAIPatchGrid::IsBlocked(map.cells, i, 0) || !NAIPatchGrid::IsBlocked(map.cells, 0, i))
            NFuzz::Fail("an open border cell", __FILE__, __LINE__);

    std::vector<SAIPathPoint> path;
    const CVector3f from(-100.3f, 210.0f, -80.6f);
    const CVector3f to(150.2f, 210.0f, 120.9f);
    // Finding no path is a valid result, since the input may block the way; only a path that was
    // found is checked.
    if (manager.FindPath(0, from, to, path))
    {
        if (path.size() < 2 || path.back().length != 0.0f)
            NFuzz::Fail("a path without its ends", __FILE__, __LINE__);
        for (const SAIPathPoint& point : path)
            if (!Inside(map, point.position))
                NFuzz::Fail("a path point off the map", __FILE__, __LINE__);
        // Starts at 1, so the leg from the start point to the first turn is not tested. With four
        // points it tests 1-2 and 2-3; with two, nothing.
        for (size_t i = 1; i + 1 < path.size(); ++i)
            if (!manager.IsLineFree(0, path[i].position, path[i + 1].position))
                NFuzz::Fail("a pulled path crosses a blocked cell", __FILE__, __LINE__);
    }
    CVector3f position(3.0f, 0.0f, 4.0f);
    // The position is both the starting point and the result, so it is checked only after success.
    if (manager.FindFreePosition(1, position, 441) && !Inside(map, position))
        NFuzz::Fail("a free position off the map", __FILE__, __LINE__);
    return 0;
}
