#pragma once

#include "Kernel/VRAttributeMaps.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

namespace Vireo
{
// The element class of one attribute-map class; element, map and values
// are one object.
template <class TMap> class CElementImpl final : public CElement
{
public:
    CElementImpl(CElementHub* hub, const CAttributeMap& templateMap, const ELEMENTREF& id, int32_t userData)
        : CElementImpl(hub, id, userData)
    {
        m_Map.CopyFrom(templateMap);
    }
    CElementImpl(CElementHub* hub, const ELEMENTREF& id, int32_t userData)
        : CElement(&Vireo::GetClassRecord(TMap::kClass), &m_Map, hub, id, userData),
          m_Map(&hub->GetVariantHeap())
    {
    }

private:
    TMap m_Map;
};
} // namespace Vireo
