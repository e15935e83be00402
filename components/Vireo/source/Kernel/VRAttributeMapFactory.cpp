/*
 * Creates a map whose concrete class is picked by a single class bit and takes such maps apart
 * again through their common base pointer.
 */
#include "Kernel/VRAttributeMapFactory.h"

#include "Kernel/VRAttributeMaps.h"

namespace Vireo
{
CAttributeMap* CAttributeMapFactory::Create(const uint64_t& classBit, CVariantHeap* heap) const
{
    switch (classBit)
    {
#define VR_MAP_CASE(name, base, Suffix)                                                                      \
    case NClassBit::name:                                                                                    \
        return VRCreateSized<CAttributeMap##Suffix>("CAttributeMap" #Suffix,                                 \
                                                    "Vireo::CAttributeMapFactory::Create", __LINE__, heap);
        VR_ELEMENT_CLASSES(VR_MAP_CASE)
#undef VR_MAP_CASE
    default:
        return nullptr;
    }
}

void DestroyAttributeMap(CAttributeMap* map)
{
    if (!map)
        return;
    // The virtual call reaches the generated class's destructor, which clears heap values; the
    // block can be returned only after that.
    map->~CAttributeMap();
    VRDeleteSized(map);
}
} // namespace Vireo
