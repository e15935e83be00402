#pragma once

#include <cstdint>

namespace Vireo
{
class CElement;

// Whether the two elements hold the same value at the attribute, reading
// their own values only; an absent value reads as the 32-bit zero. Values of
// up to four bytes compare as their raw 32 bits, whatever their types;
// strings, vectors, matrices and arrays compare type and content.
bool IsSameParameter(const CElement* first, const CElement* second, int32_t attribute);

// Whether a logic rule fires for an event that its (target, name) filing
// found: the same "name" and "param1" texts, the same "param2" value, and an
// "activeelementid" that is -1 or names a globally active element.
bool DoesRuleFire(CElement* rule, const CElement* event);
} // namespace Vireo
