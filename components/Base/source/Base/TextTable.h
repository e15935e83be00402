#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace NLibrary
{
class CStream;
}

// Localised text by the key of its lower-cased text id.
using CTextTable = std::unordered_map<uint32_t, std::string>;

// Rows: three leading characters, the key field, then pairs of fields, all
// separated by "#D#"; language i's text is the second field of the i-th pair.
enum class ETextRow
{
    Row,     // a row; more may follow
    LastRow, // a row, and the stream ended with it
    End,     // no row; the table ends
};
ETextRow ReadTextRow(NLibrary::CStream& stream, int language, uint32_t& key, std::string& text);

// The key of a line (its first three characters already dropped) and where its
// fields begin; false for an empty key or a line without a separator.
bool ParseKeyField(std::string_view line, uint32_t& key, size_t& fieldsStart);
// Language i's raw text among the fields; empty when the line has too few.
std::string_view SelectLanguageColumn(std::string_view fields, int language);
// \" \\ \n \r; a backslash before anything else drops both, one at the end stays.
std::string DecodeEscapes(std::string_view text);

// Reads rows until one ends the table; the first row of a key wins.
CTextTable LoadTextTable(NLibrary::CStream& stream, int language);
