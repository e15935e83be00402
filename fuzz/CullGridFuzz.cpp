// Cull grids: the bytes go through the collection's reader. A grid it takes
// keeps every cell inside its index list and every index inside the
// instances, and a point query walks it without reaching past either.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstanceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NLibrary::CRamStream stream(data, size, "fuzz.cgd");
    CModelCollection collection;
    if (!CModelCollection::Read(stream, collection))
    {
        FUZZ_CHECK(collection.GetRecords().empty());
        return 0;
    }
    const SCullGrid& grid = collection.GetGrid();
    FUZZ_CHECK(grid.nx > 0 && grid.nz > 0);
    FUZZ_CHECK(grid.cells.size() == size_t(grid.nx) * size_t(grid.nz));
    for (const SCullGridCell& cell : grid.cells)
        FUZZ_CHECK(size_t(cell.first) + cell.count[0] + cell.count[1] + cell.count[2] <=
                   grid.indexList.size());
    for (uint16_t index : grid.indexList)
        FUZZ_CHECK(index < collection.GetInstanceCount());
    for (uint16_t model : collection.GetModelIndices())
        FUZZ_CHECK(model < collection.GetModels().size());
    CModelInstanceManager manager;
    std::vector<SGameModelInstance*> hits;
    const CVector3f centre((grid.gridMin[0] + grid.gridMax[0]) * 0.5f, grid.gridMin[1],
                           (grid.gridMin[2] + grid.gridMax[2]) * 0.5f);
    manager.ForEachDecalTarget(collection, centre, hits);
    FUZZ_CHECK(hits.empty()); // nothing is created without a model manager
    return 0;
}
