/*
 * Reads a localised text table from a stream, one byte at a time, and keeps a single language.
 * LoadTextTable calls ReadTextRow until a row ends the table; each row is read as a line, loses
 * its prefix, gives its key, and has one column picked out and unescaped. A malformed line is not
 * skipped: it ends the table, and the rows read before it are kept.
 */
#include "Base/TextTable.h"

#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/Stream.h"

namespace
{
const std::string_view kSeparator = "#D#";
const size_t kDroppedPrefix = 3;
// The dropped prefix plus at least one character. A blank line, just "\n", is shorter and so ends
// the table.
const size_t kShortestLine = 4;

enum class ELine
{
    Complete,
    AtEnd, // the stream ended while the line was read
    Error,
};

// The newline stays in the line and counts towards its length. Text read before the stream ended
// is kept, so a last line without a newline is still usable.
ELine ReadLine(NLibrary::CStream& stream, std::string& line)
{
    line.clear();
    for (;;)
    {
        char c = 0;
        size_t read = 0;
        const int status = stream.Read(&c, 1, 1, &read);
        if (read == 1)
            line += c;
        // The final byte can arrive together with READ_END, so the status is looked at even when
        // the line is complete.
        if (read == 1 && c == '\n')
            return status == NLibrary::READ_END ? ELine::AtEnd : ELine::Complete;
        if (status == NLibrary::READ_END)
            return ELine::AtEnd;
        if (status != NLibrary::READ_OK || read != 1)
            return ELine::Error;
    }
}
} // namespace

bool ParseKeyField(std::string_view line, uint32_t& key, size_t& fieldsStart)
{
    const size_t separator = line.find(kSeparator);
    if (separator == std::string_view::npos || separator == 0)
        return false;
    // The hash is taken over the lower-cased id with seed 0, so a lookup must prepare its id the
    // same way to match.
    const std::string name = ToLower(line.substr(0, separator));
    key = HashLittle(name.data(), name.size(), 0);
    fieldsStart = separator + kSeparator.size();
    return true;
}

std::string_view SelectLanguageColumn(std::string_view fields, int language)
{
    if (language < 0)
        return {};
    // Only fields closed by a separator count; the line's tail is not a field.
    const size_t wanted = 2 * static_cast<size_t>(language) + 1;
    // With fields "a#D#b#D#c#D#d#D#", language 0 wants index 1, "b", and language 1 wants index 3,
    // "d".
    size_t start = 0;
    for (size_t index = 0;; ++index)
    {
        const size_t end = fields.find(kSeparator, start);
        if (end == std::string_view::npos)
            return {};
        if (index == wanted)
            return fields.substr(start, end - start);
        start = end + kSeparator.size();
    }
}

std::string DecodeEscapes(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\' || i + 1 == text.size())
        {
            result += text[i];
            continue;
        }
        // Advancing here consumes the escaped character too, so two backslashes followed by n give
        // a backslash and an n, not a newline.
        switch (text[++i])
        {
        case '"':
            result += '"';
            break;
        case '\\':
            result += '\\';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        default:
            break;
        }
    }
    return result;
}

ETextRow ReadTextRow(NLibrary::CStream& stream, int language, uint32_t& key, std::string& text)
{
    std::string line;
    const ELine state = ReadLine(stream, line);
    if (state == ELine::Error || line.size() < kShortestLine)
        return ETextRow::End;
    const std::string_view content = std::string_view(line).substr(kDroppedPrefix);
    size_t fieldsStart = 0;
    if (!ParseKeyField(content, key, fieldsStart))
        return ETextRow::End;
    // A row without the wanted column still counts as a row and yields an empty text.
    text = DecodeEscapes(SelectLanguageColumn(content.substr(fieldsStart), language));
    return state == ELine::AtEnd ? ETextRow::LastRow : ETextRow::Row;
}

CTextTable LoadTextTable(NLibrary::CStream& stream, int language)
{
    CTextTable table;
    for (;;)
    {
        uint32_t key = 0;
        std::string text;
        const ETextRow row = ReadTextRow(stream, language, key, text);
        if (row == ETextRow::End)
            break;
        table.emplace(key, std::move(text));
        // Tested after the insertion, because LastRow carries a valid row.
        if (row == ETextRow::LastRow)
            break;
    }
    return table;
}
