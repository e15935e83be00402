/*
 * Instantiates the container template for the three combinations that PropertyContainer.h declares
 * extern, once per program.
 */
#include "Base/PropertyContainer.inl"

template class TPropertyContainer<uint32_t, new_allocator<uint32_t>, CFastHashFtor>;
template class TPropertyContainer<PropertyIdString, new_allocator<PropertyIdString>, CIDStringHash>;
template class TPropertyContainer<uint32_t, pc_allocator<uint32_t>, CFastHashFtor>;
