#include "GameSystem/World/WorldObject.h"

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr char kObjectIdSeparator = '\x07';

// atoi's reading (leading blanks, a sign, digits up to the first other
// character, 0 when there are none), but wide, then cut to 32 bits.
uint32_t ParseObjectIdField(const char* text)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(text, nullptr, 10)));
}
} // namespace

void MakeObjectIdName(const std::string& first, const std::string& second, uint32_t objectId,
                      uint32_t instanceId, std::string& out)
{
    char ids[32];
    std::snprintf(ids, sizeof(ids), "%i%c%i", static_cast<int32_t>(objectId), kObjectIdSeparator,
                  static_cast<int32_t>(instanceId));
    out = first;
    out += kObjectIdSeparator;
    out += second;
    out += kObjectIdSeparator;
    out += ids;
}

bool ParseObjectIdName(const std::string& text, uint32_t& objectId, uint32_t& instanceId)
{
    const size_t first = text.find(kObjectIdSeparator);
    if (first == std::string::npos)
        return false;
    const size_t second = text.find(kObjectIdSeparator, first + 1);
    if (second == std::string::npos)
        return false;
    const size_t third = text.find(kObjectIdSeparator, second + 1);
    if (third == std::string::npos)
        return false;
    // The object id field ends at the third separator, which no digit is.
    objectId = ParseObjectIdField(text.c_str() + second + 1);
    instanceId = ParseObjectIdField(text.c_str() + third + 1);
    return true;
}
