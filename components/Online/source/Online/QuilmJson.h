#pragma once
#include <json/value.h>

#include <cstdint>
#include <string>

// Reads of service replies. Replies come from the network, so every read
// checks the value's type and range first: a value of the wrong type reads
// as null, 0 or empty, and nothing here throws.
namespace NQuilm
{
// The member of an object; null for a missing member or a value that is not
// an object.
const Json::Value& Member(const Json::Value& value, const char* name);
// Element i of an array; null past its end or for a value that is not one.
const Json::Value& Element(const Json::Value& value, int64_t index);
// The elements of an array; 0 for any other value.
int32_t ElementCount(const Json::Value& value);

// A JSON integer within the 32-bit signed range; 0 otherwise.
int32_t AsInt(const Json::Value& value);
// A JSON integer within the 32-bit unsigned range; 0 otherwise.
uint32_t AsUInt(const Json::Value& value);
// A JSON string's text; empty otherwise.
std::string AsText(const Json::Value& value);
// True when the value is the JSON integer `number` (no other type equals).
bool IsInteger(const Json::Value& value, int64_t number);

// The compact text of a value, as the service reads it: members in ascending
// byte order of their names, no spaces, a line feed at the end.
std::string CompactText(const Json::Value& value);

// Parses JSON text from the network. The reader throws when nesting passes
// its limit, so this catches that and reports it in `errors`; nesting is
// kept well under what the reader's recursion can take on a worker's stack.
bool ParseText(const char* begin, const char* end, Json::Value& out, std::string* errors,
               bool allowComments = false);
constexpr int kMaxNesting = 256;
} // namespace NQuilm
