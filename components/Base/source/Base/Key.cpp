/*
 * Turns names into keys through HashLittle, with seed 0 throughout: the overloads agree on the
 * same bytes, and another seed in one of them would break lookups.
 */
#include "Base/Key.h"

#include "Base/Hash.h"
#include "Base/Profiler.h"

#include <cstring>

uint32_t MakeKeyFromString(const char* name)
{
    PROFILE_SCOPE("MakeKeyFromString", "GAME");
    if (!name)
        return HashLittle("", 0, 0);
    return HashLittle(name, std::strlen(name), 0);
}

uint32_t MakeKeyFromString(const std::string& name)
{
    PROFILE_SCOPE("MakeKeyFromString", "GAME");
    return HashLittle(name.data(), name.size(), 0);
}

uint32_t HashStdString(const std::string& text) { return HashLittle(text.data(), text.size(), 0); }
