#pragma once

#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CElementHub;

// Builds elements by class bit: one sized block holds the element, its
// attribute map and the map's value record.
class CElementFactory
{
public:
    // The template's values are merged in; it stays the caller's.
    CElement* Create(const uint64_t& classBit, CElementHub* hub, const CAttributeMap& templateMap,
                     const ELEMENTREF& id, int32_t userData) const;
    CElement* Create(const uint64_t& classBit, CElementHub* hub, const ELEMENTREF& id,
                     int32_t userData) const;
};

// Runs the destructor and returns the sized block.
void DestroyElement(CElement* element);
} // namespace Vireo
