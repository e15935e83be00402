#pragma once

// The default (name-hash keyed) property container, by name only.
class CFastHashFtor;
template <class T> class new_allocator;
template <class TKey, class TAllocator, class THash> class TPropertyContainer;
using CPropertyContainer = TPropertyContainer<unsigned, new_allocator<unsigned>, CFastHashFtor>;
