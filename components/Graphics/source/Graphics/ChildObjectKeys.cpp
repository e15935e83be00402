/*
 * Turns a base name and its numbered variants into a table of keys; both accessors return the same
 * function-local static table for the child-object name.
 */
#include "Graphics/ChildObjectKeys.h"

#include "Base/Key.h"

#include <cstdio>

namespace NPaperDoll
{
TChildObjectKeys MakeNumberedKeys(const char* baseName)
{
    TChildObjectKeys keys{};
    keys[0] = MakeKeyFromString(baseName);
    for (uint32_t i = 1; i < kChildObjectKeyCount; ++i)
    {
        // The child-object name needs at most 14 characters, three digits and the terminator, 18
        // bytes; snprintf would cut a base name too long for the buffer.
        char name[96];
        std::snprintf(name, sizeof(name), "%s%u", baseName, i);
        keys[i] = MakeKeyFromString(name);
    }
    return keys;
}

const TChildObjectKeys& BuildChildObjectKeys() { return GetChildObjectKeys(); }

const TChildObjectKeys& GetChildObjectKeys()
{
    static const TChildObjectKeys keys = MakeNumberedKeys("_child_objects");
    return keys;
}
} // namespace NPaperDoll
