#pragma once
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>

class CPropertyValue;
namespace NLibrary
{
class CStream;
}

// The text form of property values and the escaping of the text property
// files, shared by every property-file instance.
namespace NPropertyFileText
{
enum EElementClass : int
{
    ELEMENT_OTHER = 0,
    ELEMENT_OBJECT = 1,
    ELEMENT_VALUE = 2,
    ELEMENT_SUBOBJECT = 3,
};

// 1 "object", 2 "value", 3 "subobject", 0 for every other tag (exact case).
int ClassifyElement(const std::string& tag);

// A name written as "0x" and eight hex digits is a key whose text the data
// does not know (hash-only keys of objects): true with the key.
bool ParseKeyName(const std::string& name, uint32_t& key);

// 0 for "xml"/"XML", 2 for "bin"/"BIN", 3 otherwise: the text after the
// last "." of the name, compared exactly.
int GetFormatFromExtension(std::string_view name);

// Builds a value from its text form; an unknown type name gives an empty
// value. Components the text does not supply read as 0 (a matrix keeps the
// identity's elements).
void ParseValueText(const std::string& typeName, const std::string& text, CPropertyValue& value);

// The text form's name of a value type; null for types outside 1 to 10.
const char* GetTypeName(int type);

// Appends the value's text form unescaped (the element text without the
// tags); false for types 0 and 7, which have none.
bool AppendValueData(std::string& out, const CPropertyValue& value);

// Appends ` type="...">text</value>` for a value with a text form; false
// (nothing appended) for types 0 and 7, which have none.
bool AppendValueText(std::string& out, const CPropertyValue& value);

// "<", "&" and '"' as entities, so that any text survives as element text
// or attribute value.
void AppendEscaped(std::string& out, std::string_view text);
// Undoes AppendEscaped; any other "&" stays as it stands, so files written
// before escaping read as they did.
std::string Unescape(std::string_view text);

// Writes a file through write() into a temporary file beside path and
// renames it over path only when every byte reached the disk, so that a
// crash or a failed write never leaves a truncated file. False (the old
// file untouched) when anything failed.
bool SaveReplacing(const std::string& path, const std::function<bool(NLibrary::CStream&)>& write);
} // namespace NPropertyFileText
