#pragma once

// The default (name-hash keyed) property container, by name only.
class CFastHashFtor;
template <class T> class new_allocator;
template <class TKey, class TAllocator, class THash> class TPropertyContainer;
using CPropertyContainer = TPropertyContainer<unsigned, new_allocator<unsigned>, CFastHashFtor>;

// Containers keyed by interned property names (Base/SymbolTableTags.h).
namespace zvk
{
template <class Tag> class idstring;
}
struct PropertyContainerIdStringTag;
