/*
 * Wraps JsonCpp so that reading a reply of unexpected shape gives a default value instead of an
 * exception. ParseText builds the value tree, Member and Element step through it, and the As
 * functions turn a leaf into a plain type. Because a failed step returns the shared null value,
 * lookups can be chained without a check after each one.
 */
#include "Online/QuilmJson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

#include <limits>

namespace NQuilm
{
namespace
{
// JsonCpp's isInt also accepts a real such as 3.0, so the stored type is tested as well.
bool IsJsonInteger(const Json::Value& value)
{
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}
} // namespace

const Json::Value& Member(const Json::Value& value, const char* name)
{
    if (!value.isObject())
        return Json::Value::nullSingleton();
    // The result refers into `value`, so it must not outlive it.
    const Json::Value* member = value.find(name, name + std::char_traits<char>::length(name));
    return member ? *member : Json::Value::nullSingleton();
}

const Json::Value& Element(const Json::Value& value, int64_t index)
{
    // The comparison is made in 64 bits before the cast; otherwise index 4294967296 would wrap to
    // element 0.
    if (!value.isArray() || index < 0 || index >= static_cast<int64_t>(value.size()))
        return Json::Value::nullSingleton();
    return value[static_cast<Json::ArrayIndex>(index)];
}

int32_t ElementCount(const Json::Value& value)
{
    // size() also counts an object's members, hence the array test.
    if (!value.isArray())
        return 0;
    const Json::ArrayIndex size = value.size();
    return size > static_cast<Json::ArrayIndex>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(size);
}

// 3000000000 reads as 0 here but in full through AsUInt.
int32_t AsInt(const Json::Value& value) { return IsJsonInteger(value) && value.isInt() ? value.asInt() : 0; }

uint32_t AsUInt(const Json::Value& value)
{
    return IsJsonInteger(value) && value.isUInt() ? value.asUInt() : 0;
}

std::string AsText(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

bool IsInteger(const Json::Value& value, int64_t number)
{
    return IsJsonInteger(value) && value.isInt64() && value.asInt64() == number;
}

std::string CompactText(const Json::Value& value)
{
    // The service was written against this writer's exact output (the
    // trailing line feed included); its replacement formats differently.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

bool ParseText(const char* begin, const char* end, Json::Value& out, std::string* errors, bool allowComments)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = allowComments;
    builder["stackLimit"] = kMaxNesting;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try
    {
        return reader->parse(begin, end, &out, errors);
    }
    catch (const std::exception& error)
    {
        if (errors)
            *errors = error.what();
        // A throw can leave `out` partly filled, so it is reset to null.
        out = Json::Value();
        return false;
    }
}
} // namespace NQuilm
