/*
 * Loads small text tables from memory and checks which column, row and escape rules decide the
 * result. Rows become entries keyed by a hash of the lower-cased key, so lookups must hash the
 * same way.
 */
#include "Base/TextTable.h"

#include "Base/Hash.h"
#include "Base/Stream.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The name must already be lower case, as nothing here converts it.
uint32_t TextKey(const char* lowerName) { return HashLittle(lowerName, std::strlen(lowerName), 0); }

CTextTable LoadFromText(const std::string& text, int language)
{
    NLibrary::CRamStream stream(text.data(), text.size());
    return LoadTextTable(stream, language);
}
} // namespace

TEST(TextTable, LanguageColumns)
{
    // After the key, fields come in pairs and language n reads field 2 + 2n, counting the key as
    // 0. Language 2 would need field 6, so its entry exists but is empty.
    const std::string row = "xx;Greeting#D#x0#D#English#D#x1#D#German#D#\r\n";
    EXPECT_EQ(LoadFromText(row, 0).at(TextKey("greeting")), "English");
    EXPECT_EQ(LoadFromText(row, 1).at(TextKey("greeting")), "German");
    EXPECT_EQ(LoadFromText(row, 2).at(TextKey("greeting")), "");
    // The tail after the last separator is not a field.
    EXPECT_EQ(LoadFromText("xx;k#D#a#D#Text\n", 0).at(TextKey("k")), "");
}

TEST(TextTable, Escapes)
{
    struct SCase
    {
        const char* stored;
        const char* text;
    };
    // Raw strings keep the backslashes as stored. An unknown escape vanishes with its letter,
    // while a lone backslash at the end stays.
    const SCase cases[] = {
        {R"(say \"hi\")", "say \"hi\""},
        {R"(a\\b)", "a\\b"},
        {R"(one\ntwo)", "one\ntwo"},
        {R"(cr\r)", "cr\r"},
        {R"(drop\xthis)", "dropthis"},
        {R"(end\)", "end\\"},
        {"", ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(DecodeEscapes(c.stored), c.text) << c.stored;
    EXPECT_EQ(LoadFromText("xx;k#D#-#D#a\\nb#D#\n", 0).at(TextKey("k")), "a\nb");
}

TEST(TextTable, RowsAndEndsOfTable)
{
    // "FIRST" has the same key as "First" and the earlier row wins. The line "abc" ends the table,
    // so "third" is not loaded.
    const std::string text = "..;First#D#-#D#one#D#\n"
                             "..;FIRST#D#-#D#again#D#\n"
                             "..;second#D#-#D#two#D#\n"
                             "abc\n"
                             "..;third#D#-#D#three#D#\n";
    const CTextTable table = LoadFromText(text, 0);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(TextKey("first")), "one");
    EXPECT_EQ(table.at(TextKey("second")), "two");

    struct SCase
    {
        const char* name;
        std::string text;
        size_t rows;
    };
    const std::vector<SCase> cases = {
        {"a 3-character line ends the table", "..;a#D#-#D#1#D#\nabc\n..;b#D#-#D#2#D#\n", 1},
        {"an empty key ends the table", "..;#D#-#D#x#D#\n..;b#D#-#D#2#D#\n", 0},
        {"a line without separator ends the table", "..;key only\n..;b#D#-#D#2#D#\n", 0},
        {"the last row without line feed still counts", "..;a#D#-#D#1#D#\n..;b#D#-#D#2#D#", 2},
        {"nothing at all", "", 0},
        {"short first line", "ab", 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(LoadFromText(c.text, 0).size(), c.rows) << c.name;
}
