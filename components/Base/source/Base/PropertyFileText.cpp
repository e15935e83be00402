/*
 * Converts property values to and from their text form, and saves files by way of a temporary one.
 * ParseValueText picks a reader by type name; AppendValueText goes the other way, taking the name
 * from GetTypeName and the data from AppendValueData. Only string values are escaped, by
 * AppendEscaped on the way out and Unescape on the way in. No state is kept between calls.
 * Malformed numbers are not reported: what cannot be read stays 0 or at its default.
 */
#include "Base/PropertyFileText.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Matrix.h"
#include "Base/PropertyValue.h"
#include "Base/Vector.h"
#include "platform/System/FileSystem.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace NPropertyFileText
{
namespace
{
// The leading integer as atoi reads it, held to the 32-bit range.
int32_t ReadLeadingInt(const char* text)
{
    // On overflow strtoll stops at its own limits, so the clamp gets a defined number:
    // "99999999999" gives 2147483647. "12abc" gives 12, and text without a leading number gives 0.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The leading number as atof reads it; strtof keeps huge values defined.
float ReadLeadingFloat(const char* text) { return std::strtof(text, nullptr); }

// Reads up to count comma-separated floats as sscanf("%f,%f,...") does:
// blanks before a number are skipped, the comma must follow at once, and
// the first failure ends the reading. strtof keeps out-of-range numbers
// defined (infinity), where sscanf's are not.
void ReadFloatSequence(const char* text, float* values, size_t count)
{
    // The caller fills values with defaults first, because entries from the first failure on are
    // left alone: "1,,3" over zeros gives 1, 0, 0.
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
        {
            // strtof skips blanks before a number but not after it, so "1, 2" yields both numbers
            // while "1 ,2" stops after the first.
            if (*text != ',')
                return;
            ++text;
        }
        char* end = nullptr;
        const float number = std::strtof(text, &end);
        if (end == text)
            return;
        values[i] = number;
        text = end;
    }
}

// Runs between commas from the start of the text; the first empty run ends
// the list.
template <class T, class TRead> std::vector<T> ReadItemList(const std::string& text, TRead read)
{
    std::vector<T> items;
    size_t start = 0;
    // "1, 2,,3" gives 1 and 2, because the run between the two commas is empty. A trailing comma
    // adds no item, and empty text gives an empty list.
    while (start < text.size())
    {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma == start)
            break;
        // The run is copied because read needs a terminated string. Its leading blank is skipped
        // by the number parser, so lists written with ", " read back whole.
        items.push_back(read(text.substr(start, comma - start).c_str()));
        start = comma + 1;
    }
    return items;
}

// Nine significant digits bring every float back bit for bit; ten are
// written, as the files always had them.
void AppendFloat(std::string& out, float value)
{
    // The longest finite results, such as -1.175494351e-38, take 16 characters and the terminator.
    char number[48];
    std::snprintf(number, sizeof number, "%.10g", static_cast<double>(value));
    out += number;
}

void AppendInt(std::string& out, int32_t value)
{
    // Room for -2147483648, which is 11 characters and the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    out += number;
}

// The separator goes between items only. With a count of 0 nothing is appended and values is not
// touched, so an empty list may pass a null pointer.
void AppendFloats(std::string& out, const float* values, size_t count, const char* separator)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
            out += separator;
        AppendFloat(out, values[i]);
    }
}

// One entity and the character it stands for. Unescape searches the table while AppendEscaped
// spells out the same three by hand, so a new entity has to go into both.
struct SEntity
{
    std::string_view text;
    char character;
};
constexpr SEntity kEntities[] = {{"&lt;", '<'}, {"&amp;", '&'}, {"&quot;", '"'}};
} // namespace

bool ParseKeyName(const std::string& name, uint32_t& key)
{
    // Exactly eight digits after the prefix fill the 32 bits, so the shifts below cannot push a
    // digit out. An upper-case "0X" is refused.
    if (name.size() != 10 || name[0] != '0' || name[1] != 'x')
        return false;
    uint32_t value = 0;
    for (size_t i = 2; i < name.size(); ++i)
    {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up four bits: the end of "0x0000001F" gives 1, then 1
        // * 16 + 15 = 31.
        value = value << 4 | uint32_t(digit);
    }
    // Stored only after every digit has passed, so a refused name leaves the caller's key as it
    // was.
    key = value;
    return true;
}

int ClassifyElement(const std::string& tag)
{
    if (tag == "object")
        return ELEMENT_OBJECT;
    if (tag == "value")
        return ELEMENT_VALUE;
    if (tag == "subobject")
        return ELEMENT_SUBOBJECT;
    return ELEMENT_OTHER;
}

int GetFormatFromExtension(std::string_view name)
{
    // Only the last dot counts: "a.bin.xml" gives 0. A name without a dot has an empty extension
    // and gives 3, as does the mixed-case "a.Xml".
    const size_t dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (extension == "xml" || extension == "XML")
        return 0;
    if (extension == "bin" || extension == "BIN")
        return 2;
    return 3;
}

void ParseValueText(const std::string& typeName, const std::string& text, CPropertyValue& value)
{
    // Cleared before the type is looked at, so a name that matches no branch leaves an empty value
    // and not the previous one.
    value.Clear();
    const char* chars = text.c_str();
    if (typeName == "int")
        value.SetInt(ReadLeadingInt(chars));
    else if (typeName == "float")
        value.SetFloat(ReadLeadingFloat(chars));
    else if (typeName == "string")
        value.SetString(Unescape(text));
    else if (typeName == "vec2")
    {
        float items[2] = {};
        ReadFloatSequence(chars, items, 2);
        value.SetVec2(CVector2f(items[0], items[1]));
    }
    else if (typeName == "vec")
    {
        float items[3] = {};
        ReadFloatSequence(chars, items, 3);
        value.SetVec3(CVector3f(items[0], items[1], items[2]));
    }
    else if (typeName == "vec4")
    {
        float items[4] = {};
        ReadFloatSequence(chars, items, 4);
        value.SetVec4(CVector4f(items[0], items[1], items[2], items[3]));
    }
    else if (typeName == "mat")
    {
        // Rows 0 to 3, columns 0 to 2, over the identity.
        CMatrix4f matrix;
        // Loaded with the matrix's own elements first, so numbers missing from the text keep their
        // defaults when all twelve are copied back. Item 7 is row 2, column 1.
        float items[12];
        for (int i = 0; i < 12; ++i)
            items[i] = matrix.m[i / 3][i % 3];
        ReadFloatSequence(chars, items, 12);
        for (int i = 0; i < 12; ++i)
            matrix.m[i / 3][i % 3] = items[i];
        value.SetMatrix(matrix);
    }
    else if (typeName == "vec_int")
        value.SetIntList(ReadItemList<int32_t>(text, ReadLeadingInt));
    else if (typeName == "vec_float")
        value.SetFloatList(ReadItemList<float>(text, ReadLeadingFloat));
}

const char* GetTypeName(int type)
{
    // These names must equal the ones ParseValueText compares with; a value saved under another
    // name would load as empty.
    switch (type)
    {
    case CPropertyValue::kTypeInt:
        return "int";
    case CPropertyValue::kTypeFloat:
        return "float";
    case CPropertyValue::kTypeString:
        return "string";
    case CPropertyValue::kTypeVec2:
        return "vec2";
    case CPropertyValue::kTypeVec3:
        return "vec";
    case CPropertyValue::kTypeVec4:
        return "vec4";
    case CPropertyValue::kTypeMat3x3:
        return "mat3x3";
    case CPropertyValue::kTypeMatrix:
        return "mat";
    case CPropertyValue::kTypeIntList:
        return "vec_int";
    case CPropertyValue::kTypeFloatList:
        return "vec_float";
    default:
        return nullptr;
    }
}

bool AppendValueData(std::string& out, const CPropertyValue& value)
{
    switch (value.GetType())
    {
    case CPropertyValue::kTypeInt:
    {
        int32_t number = 0;
        value.GetInt(number);
        AppendInt(out, number);
        return true;
    }
    case CPropertyValue::kTypeFloat:
    {
        float number = 0.0f;
        value.GetFloat(number);
        AppendFloat(out, number);
        return true;
    }
    case CPropertyValue::kTypeString:
        out += value.GetText();
        return true;
    case CPropertyValue::kTypeVec2:
    {
        CVector2f vector;
        value.GetVec2(vector);
        const float items[] = {vector.x, vector.y};
        AppendFloats(out, items, 2, ",");
        return true;
    }
    case CPropertyValue::kTypeVec3:
    {
        CVector3f vector;
        value.GetVec3(vector);
        const float items[] = {vector.x, vector.y, vector.z};
        AppendFloats(out, items, 3, ",");
        return true;
    }
    case CPropertyValue::kTypeVec4:
    {
        CVector4f vector;
        value.GetVec4(vector);
        const float items[] = {vector.x, vector.y, vector.z, vector.w};
        AppendFloats(out, items, 4, ",");
        return true;
    }
    case CPropertyValue::kTypeMatrix:
    {
        CMatrix4f matrix;
        value.GetMatrix(matrix);
        // Rows of three numbers, in the order the "mat" branch of ParseValueText reads them. The
        // blank after the comma between rows is skipped there by strtof. The fourth column is not
        // written.
        for (int row = 0; row < 4; ++row)
        {
            if (row)
                out += ", ";
            AppendFloats(out, matrix.m[row], 3, ",");
        }
        return true;
    }
    case CPropertyValue::kTypeIntList:
    {
        const CPropertyValue::IntList* list = value.GetIntList();
        // A null list counts as empty: nothing is appended and the result is still true.
        for (size_t i = 0; list && i < list->size(); ++i)
        {
            if (i)
                out += ", ";
            AppendInt(out, (*list)[i]);
        }
        return true;
    }
    case CPropertyValue::kTypeFloatList:
    {
        const CPropertyValue::FloatList* list = value.GetFloatList();
        if (list)
            AppendFloats(out, list->data(), list->size(), ", ");
        return true;
    }
    default:
        return false;
    }
}

bool AppendValueText(std::string& out, const CPropertyValue& value)
{
    // Built apart from out, so that a type without a text form leaves out unchanged. Success also
    // means the type is one GetTypeName knows, so the name appended below is not null.
    std::string data;
    if (!AppendValueData(data, value))
        return false;
    out += "type=\"";
    out += GetTypeName(value.GetType());
    out += "\">";
    // Numbers, commas and blanks contain none of the escaped characters, so only strings take the
    // slower path.
    if (value.GetType() == CPropertyValue::kTypeString)
        AppendEscaped(out, data);
    else
        out += data;
    out += "</value>\n";
    return true;
}

void AppendEscaped(std::string& out, std::string_view text)
{
    // Each source character is looked at once, so the "&" of an entity just written is not escaped
    // again.
    for (const char c : text)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // A single pass that does not look at its own output: "&amp;lt;" becomes "&lt;" and stays so,
    // which is what returns text that held an entity before escaping.
    while (i < text.size())
    {
        bool replaced = false;
        if (text[i] == '&')
        {
            for (const SEntity& entity : kEntities)
            {
                // Near the end of the text substr returns a shorter piece, which cannot match, so
                // a cut-off "&am" is copied as it stands.
                if (text.substr(i, entity.text.size()) == entity.text)
                {
                    out += entity.character;
                    i += entity.text.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

bool SaveReplacing(const std::string& path, const std::function<bool(NLibrary::CStream&)>& write)
{
    if (path.empty())
        return false;
    const std::string target = NPlatform::ResolvePath(path);
    const std::string temporary = target + ".tmp";
    // Set by the callback to choose the message below. It starts true, so a failure before the
    // callback runs is reported as a failed save.
    bool opened = true;
    const bool saved = NPlatform::SaveFileReplacing(target, temporary, [&](const std::string& name) {
        NLibrary::CFile file;
        opened = file.OpenOnDisk(name, 1);
        if (!opened)
            return false;
        bool written = write(file);
        // Buffered bytes may fail only when flushed, so the error flag is read after the flush,
        // and before Close while the file pointer is still valid.
        file.Flush();
        written = written && std::ferror(file.GetFilePointer()) == 0;
        file.Close();
        return written;
    });
    if (saved)
        return true;
    if (!opened)
        DebugPrintf("TPropertyFile: cannot write \"%s\"\n", temporary.c_str());
    else
        DebugPrintf("TPropertyFile: saving \"%s\" failed, the old file stays\n", target.c_str());
    return false;
}
} // namespace NPropertyFileText
