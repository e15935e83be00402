#pragma once

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CVariantHeap;

// Builds a free-standing attribute map (a template) of one class.
class CAttributeMapFactory
{
public:
    // The class bit must be exactly one class's bit; anything else gives null
    // and allocates nothing. The caller owns the map: destroy it with
    // DestroyAttributeMap.
    CAttributeMap* Create(const uint64_t& classBit, CVariantHeap* heap) const;
};

// Runs the destructor and returns the sized block.
void DestroyAttributeMap(CAttributeMap* map);
} // namespace Vireo
