/*
 * Interns a property name from a C string, timed by a profiling scope.
 */
#include "Base/SymbolTableTags.h"

template <> PropertyIdString MakeKeyFromString<PropertyIdString>(const char* name)
{
    PROFILE_SCOPE("MakeKeyFromString", "GAME");
    return PropertyIdString(name);
}
