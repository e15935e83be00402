#pragma once
#include "Base/PropertyContainer.h"

// Copies a tree keyed by interned names into a name-hash tree: every name
// becomes its MakeKeyFromString key, except that a name of "0x" and eight hex
// digits is the key itself, as the text form reads it. Entries the destination already holds
// under other keys stay; an entry under the same key is replaced.
void ConvertToHashedKeys(const CPropertyContainerIdString& source, CPropertyContainer& destination);
