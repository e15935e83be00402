/*
 * Turns a class bit into a concrete element through a switch generated from the class table, and
 * tears elements down again. Both Create overloads forward their arguments to the same switch, and
 * DestroyElement must be used for the result, since it pairs the destructor with the release of
 * the sized block.
 */
#include "Kernel/VRElementFactory.h"

#include "Kernel/VRElementImpl.h"

namespace Vireo
{
namespace
{
template <class... TArgs> CElement* CreateElementOfBit(uint64_t classBit, TArgs&&... args)
{
    switch (classBit)
    {
#define VR_ELEMENT_CASE(name, base, Suffix)                                                                  \
    case NClassBit::name:                                                                                    \
        return VRCreateSized<CElementImpl<CAttributeMap##Suffix>>(                                           \
            "CElement" #Suffix, "Vireo::CElementFactory::Create", __LINE__, std::forward<TArgs>(args)...);
        VR_ELEMENT_CLASSES(VR_ELEMENT_CASE)
#undef VR_ELEMENT_CASE
    default:
        // Only a single class's bit matches a case; zero or a mix of bits ends here.
        return nullptr;
    }
}
} // namespace

CElement* CElementFactory::Create(const uint64_t& classBit, CElementHub* hub,
                                  const CAttributeMap& templateMap, const ELEMENTREF& id,
                                  int32_t userData) const
{
    return CreateElementOfBit(classBit, hub, templateMap, id, userData);
}

CElement* CElementFactory::Create(const uint64_t& classBit, CElementHub* hub, const ELEMENTREF& id,
                                  int32_t userData) const
{
    return CreateElementOfBit(classBit, hub, id, userData);
}

void DestroyElement(CElement* element)
{
    if (!element)
        return;
    // The block starts at the whole object.
    void* block = dynamic_cast<void*>(element);
    // The block address is taken before this call because dynamic_cast needs a live object.
    element->~CElement();
    VRDeleteSized(block);
}
} // namespace Vireo
