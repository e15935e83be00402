/*
 * Lists registry keys and block sizes as compile-time constants and stops the build when two
 * listed keys are equal. A constant goes as the template argument into TSymbolTableTag, a tag
 * derives from that, and idstring takes the tag as its parameter. Tables are looked up by key in
 * one process-wide registry, so a key has to mean one name space only. Adding a name space takes
 * two edits, the constant and its entry in All, because the check sees only what All holds.
 */
#pragma once
#include "Base/IdString.h"
#include "Base/Key.h"

#include <cstdint>

// Every name space the program interns, with its fixed registry key and its
// strings per block. The owners of the tags derive them from
// zvk::TSymbolTableTag<NSymbolNameSpace::...>, so that the keys stay distinct
// in one place.
namespace NSymbolNameSpace
{
using zvk::SSymbolNameSpace;
// Brace initialisation rejects a constant above 0x7fffffff for an int32_t, so the cast is spelled
// out here. The bits are kept: Key(0xdfa18e15) is -543060459.
constexpr int32_t Key(uint32_t key) { return static_cast<int32_t>(key); }

// The braces hold registryKey first, then stringsPerBlock. Both are int32_t, so swapped values
// would still compile.
inline constexpr SSymbolNameSpace PropertyContainer{1, 1000};
// The second number sets how many texts one block holds, not a limit on the table, which adds
// blocks as it grows.
inline constexpr SSymbolNameSpace EventType{2, 64};
inline constexpr SSymbolNameSpace Rtti{Key(0x22da57da), 1000};
inline constexpr SSymbolNameSpace AIFactoryKey{Key(0xdfa18e15), 300};
inline constexpr SSymbolNameSpace WorldStateKey{Key(0x63fe7ca2), 100};
inline constexpr SSymbolNameSpace AIInput{Key(0xbfa1513b), 100};
inline constexpr SSymbolNameSpace AnimalType{Key(0xf3621b07), 100};
inline constexpr SSymbolNameSpace AISoundEvent{Key(0xc886f3b2), 100};
inline constexpr SSymbolNameSpace AISoundGroup{Key(0xce712ab5), 100};
inline constexpr SSymbolNameSpace AISound{Key(0x1532a3fc), 100};
inline constexpr SSymbolNameSpace AISoundName{Key(0x1a952630), 100};
inline constexpr SSymbolNameSpace AnimationState{Key(0x501bfa3b), 100};
inline constexpr SSymbolNameSpace AnimationModifier{Key(0x33bdeda8), 100};
inline constexpr SSymbolNameSpace AnimationEvent{Key(0xea04539d), 100};
inline constexpr SSymbolNameSpace AnimationConditionType{Key(0x5c18b323), 100};
inline constexpr SSymbolNameSpace AnimationCondition{Key(0x6efa3e3d), 100};
inline constexpr SSymbolNameSpace AnimationTransition{Key(0xca10c87d), 100};
inline constexpr SSymbolNameSpace Animation{Key(0x2600bb53), 100};
inline constexpr SSymbolNameSpace RagdollBodyGroup{Key(0x09336c09), 100};
inline constexpr SSymbolNameSpace RagdollParameter{Key(0x505afc3b), 100};
inline constexpr SSymbolNameSpace CharacterInternalId{Key(0xb121497a), 100};
inline constexpr SSymbolNameSpace ScopeReticle{Key(0xb3c1487c), 100};
inline constexpr SSymbolNameSpace AmmunitionType{Key(0x60644af2), 100};

// Input of the distinctness check below; a constant left out of this array is not compared with
// the others.
inline constexpr SSymbolNameSpace All[] = {PropertyContainer,
                                           EventType,
                                           Rtti,
                                           AIFactoryKey,
                                           WorldStateKey,
                                           AIInput,
                                           AnimalType,
                                           AISoundEvent,
                                           AISoundGroup,
                                           AISound,
                                           AISoundName,
                                           AnimationState,
                                           AnimationModifier,
                                           AnimationEvent,
                                           AnimationConditionType,
                                           AnimationCondition,
                                           AnimationTransition,
                                           Animation,
                                           RagdollBodyGroup,
                                           RagdollParameter,
                                           CharacterInternalId,
                                           ScopeReticle,
                                           AmmunitionType};

// Compares each entry with the whole array, itself included. The quadratic cost, 23 x 23 = 529
// comparisons, falls on the build when static_assert evaluates it.
constexpr bool KeysDistinct()
{
    for (const SSymbolNameSpace& a : All)
    {
        int count = 0;
        for (const SSymbolNameSpace& b : All)
            count += a.registryKey == b.registryKey;
        // An entry matches itself once, so 1 means unique; a shared key, or the same entry listed
        // twice, gives 2.
        if (count != 1)
            return false;
    }
    return true;
}
static_assert(KeysDistinct(), "two name spaces share a registry key");
} // namespace NSymbolNameSpace

// The foundation's own two name spaces.
struct PropertyContainerIdStringTag : zvk::TSymbolTableTag<NSymbolNameSpace::PropertyContainer>
{
};

namespace NEvent
{
// A struct of its own rather than an alias, so idstring<EventTypeTag> is a type apart from the
// idstrings of other tags.
struct EventTypeTag : zvk::TSymbolTableTag<NSymbolNameSpace::EventType>
{
};
} // namespace NEvent

// Property names of the containers keyed by interned names.
using PropertyIdString = zvk::idstring<PropertyContainerIdStringTag>;

// The interned key of containers keyed by idstring; a null text gives id 0.
template <> PropertyIdString MakeKeyFromString<PropertyIdString>(const char* name);
