// The model buffer data the UI renderer turns into its blocks, in both byte
// orders: what it accepts names only vertices that are there.
#include "FuzzSupport/FuzzSupport.h"
#include "Gui/RenderBlockVireo.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    std::vector<SVireoSubset> subsets;
    for (bool bigEndian : {false, true})
    {
        if (!ParseVireoModelData(data, size, bigEndian, subsets))
            continue;
        for (const SVireoSubset& subset : subsets)
            for (uint16_t index : subset.indices)
                if (index >= subset.vertices.size())
                    __builtin_trap();
    }
    return 0;
}
