/*
 * Tests CLocator: loading comma-separated and binary text tables, choosing the language column,
 * falling back to the key, expanding escapes, reading button icons, and its text helpers. The
 * helper functions build table bytes in memory, while CLocaleFolder puts files under a temporary
 * master root for start-up tests, in which a settings file names the tables to load. The
 * command-line language is static and is read by InitializeSystem, so a test sets it first. The
 * fixture clears it before and after a test, along with the stream flags afterwards.
 */
#include "GameSystem/Text/Locator.h"

#include "Base/Clock.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "StreamTestSupport.h"
#include "TestSupport/Bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One row of a comma-separated table: three leading characters, the key, then
// a (marker, text) pair per language.
std::string CsvRow(const std::string& key, const std::vector<std::string>& texts)
{
    // The separator is "#D#", so key "[k]" with the text "v" gives "00;[k]#D#-#D#v#D#" and a line
    // end.
    std::string row = "00;" + key + "#D#";
    for (const std::string& text : texts)
        row += "-#D#" + text + "#D#";
    return row + "\r\n";
}

// One record of a binary table: the key hash and eight texts.
std::string BinRecord(const std::string& key, const std::vector<std::string>& texts)
{
    // The file holds the hash and not the key text, so a reader can find a text by key but cannot
    // list the keys.
    std::string record = NTest::Le32(CLocator::HashKey(key));
    for (int column = 0; column < CLocator::E_LANGUAGE_COUNT; ++column)
    {
        // Missing columns are written as empty texts. A record has no length of its own, so
        // leaving a column out would shift the reader into the next record.
        const std::string text = column < static_cast<int>(texts.size()) ? texts[column] : std::string();
        record += NTest::Le16(static_cast<uint16_t>(text.size())) + text;
    }
    return record;
}

int LoadLocatorText(CLocator& locator, const std::string& bytes, const std::string& name)
{
    return locator.LoadTextFromMemory(bytes.data(), bytes.size(), name);
}

// A temporary master root, installed as the path manager's.
class CLocaleFolder
{
public:
    CLocaleFolder()
    {
        m_paths.SetMasterRoot(m_folder.Path() + "/");
        CPathManager::SetInstance(&m_paths);
    }
    // The path manager is a member of this object, so the global pointer must be cleared before it
    // is destroyed.
    ~CLocaleFolder() { CPathManager::SetInstance(nullptr); }
    // Copying is off because the installed instance points into this object, and a copy's
    // destructor would clear it too early.
    CLocaleFolder(const CLocaleFolder&) = delete;
    CLocaleFolder& operator=(const CLocaleFolder&) = delete;

    void Write(const std::string& relative, const std::string& bytes) const
    {
        m_folder.Write(relative, bytes);
    }

private:
    NTest::CTempFolder m_folder;
    CPathManager m_paths;
};

std::string LocatorSettings(const std::vector<std::string>& textFiles, const std::string& escapeFile)
{
    std::string xml = "<object name=\"locator_settings\"><object name=\"text_files\">";
    for (size_t i = 0; i < textFiles.size(); ++i)
        xml += "<value name=\"file" + std::to_string(i) + "\" type=\"string\">" + textFiles[i] + "</value>";
    xml += "</object>";
    // Without an escape file the value is left out altogether, not written as an empty string.
    if (!escapeFile.empty())
        xml += "<value name=\"escape_sequence_file_pc\" type=\"string\">" + escapeFile + "</value>";
    return xml + "</object>\n";
}

// Builds the start-up node for InitializeSystem, which finds the path of the settings file in it.
CPropertyContainer SystemNode(const char* settingsFile)
{
    CPropertyContainer node;
    node.SetString(CPropertyContainer::MakeKey("settings_file"), settingsFile);
    return node;
}
} // namespace

class LocatorTest : public ::testing::Test
{
protected:
    LocatorTest() { CLocator::SetCommandLineLanguage(""); }
    ~LocatorTest() override
    {
        CLocator::SetCommandLineLanguage("");
        // Reset here too, so that a test that ends early cannot change how later tests read
        // streams.
        NLibrary::g_readBigEndian = false;
        NLibrary::g_syncLoadLock = false;
    }

    // Declared before the locator, so it exists before the locator is built and until after it is
    // destroyed.
    CStreamDiagnostics diagnostics;
    CLocator locator;
};

TEST_F(LocatorTest, LanguageFromTheCommandLineText)
{
    struct SCase
    {
        const char* text;
        int language;
        const char* code;
        uint32_t clockValue;
    };
    // The text must match exactly: "en_US", "jp" and "DE" fall back to English. The clock value
    // does not follow the language index; Polish is language 2 but has clock value 0.
    const SCase cases[] = {
        {"de", 1, "de", 2}, {"en", 0, "en", 0}, {"en_US", 0, "en", 0}, {"fr", 3, "fr", 2},
        {"pl", 2, "pl", 0}, {"ru", 6, "ru", 0}, {"it", 4, "it", 2},    {"sp", 5, "sp", 2},
        {"jp", 0, "en", 0}, {"", 0, "en", 0},   {"DE", 0, "en", 0},
    };
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);
    for (const SCase& c : cases)
    {
        // No case expects 99, so a value of 0 afterwards proves that InitializeSystem wrote it.
        clock.SetLanguageValue(99);
        CLocator::SetCommandLineLanguage(c.text);
        EXPECT_TRUE(locator.InitializeSystem(nullptr));
        EXPECT_EQ(locator.GetLanguage(), c.language) << c.text;
        EXPECT_STREQ(locator.GetLanguageCode(), c.code) << c.text;
        EXPECT_EQ(clock.GetLanguageValue(), c.clockValue) << c.text;
    }
    // The clock is a local, so the global pointer must not outlive this function.
    Base::CClock::SetInstance(nullptr);
}

TEST_F(LocatorTest, TextsOfTheChosenLanguageWithTheKeyAsFallback)
{
    locator.SetLanguage("de");
    // The third row repeats the first key in lower case, to show which of the two is kept.
    const int first =
        LoadLocatorText(locator,
                        CsvRow("[Greeting]", {"Hello", "Hallo"}) + CsvRow("[hidden]", {"shown", ""}) +
                            CsvRow("[greeting]", {"again", "nochmal"}),
                        "Text\\first.csv");
    const int second = LoadLocatorText(
        locator, CsvRow("[hidden]", {"later", "spaeter"}) + CsvRow("[only]", {"o", "nur"}), "second");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    EXPECT_EQ(locator.GetText("[GREETING]"), "Hallo"); // keys ignore case; the first row wins
    EXPECT_EQ(locator.GetText("[only]"), "nur");
    EXPECT_EQ(locator.GetText("[SPACE]"), "[SPACE]");
    // An empty text in an earlier table hides the key in later ones.
    EXPECT_EQ(locator.GetText("[hidden]"), "[hidden]");
    std::string text = "untouched";
    // A text hidden by an empty one counts as not found, and the output string is left alone.
    EXPECT_FALSE(locator.FindText(CLocator::HashKey("[hidden]"), text));
    EXPECT_EQ(text, "untouched");

    locator.UnloadTable(first);
    // With the first table gone, its empty text no longer hides the row in the second table.
    EXPECT_EQ(locator.GetText("[hidden]"), "spaeter");
    EXPECT_EQ(locator.GetText("[greeting]"), "[greeting]");
    // The emptied slot is the next one filled.
    EXPECT_EQ(LoadLocatorText(locator, CsvRow("[new]", {"n", "neu"}), "third.CSV"), first);
    EXPECT_EQ(locator.GetText("[new]"), "neu");
    // Slot numbers that name no table are ignored. The count stays at 2 because the third table
    // reused the freed slot.
    locator.UnloadTable(7);
    locator.UnloadTable(-1);
    locator.UnloadTable(CLocator::kInvalidTable);
    EXPECT_EQ(locator.GetTableSlotCount(), 2u);
}

TEST_F(LocatorTest, CommaSeparatedRowsEndAtAnEmptyLineAndDropUnknownEscapes)
{
    // The doubled backslashes put a real backslash and letter in the file. The reader turns \n and
    // \" into characters and drops \t as unknown, so a\tb becomes "ab".
    const int table = LoadLocatorText(locator,
                                      CsvRow("one", {"a\\tb"}) + CsvRow("two", {"say \\\"x\\\"\\n"}) +
                                          "\r\n" + CsvRow("three", {"c"}),
                                      "rows.csv");
    ASSERT_NE(table, CLocator::kInvalidTable);
    EXPECT_EQ(locator.GetText("one"), "ab");
    EXPECT_EQ(locator.GetText("two"), "say \"x\"\n");
    // This row comes after the empty line, so it was never read and the key itself is returned.
    EXPECT_EQ(locator.GetText("three"), "three");
}

TEST_F(LocatorTest, BinaryTablesTakeTheLanguageColumn)
{
    locator.SetLanguage("ru");
    // Russian is language 6, so the seventh text is taken. "[b]" and "[B]" have the same hash, as
    // keys ignore case.
    const std::string bytes = BinRecord("[a]", {"en", "de", "pl", "fr", "it", "sp", "russian", "jp"}) +
                              BinRecord("[b]", {"", "", "", "", "", "", "first"}) +
                              BinRecord("[B]", {"", "", "", "", "", "", "second"});
    ASSERT_NE(LoadLocatorText(locator, bytes, "Text\\table.bintxt"), CLocator::kInvalidTable);
    EXPECT_EQ(locator.GetText("[a]"), "russian");
    EXPECT_EQ(locator.GetText("[b]"), "second"); // a later record replaces the text

    // A record cut short is dropped with a diagnostic; the ones before stay.
    CLocator cut;
    cut.SetLanguage("ru");
    // Nine bytes hold the hash (4), the first length (2), "x" (1) and the second length (2), so
    // the record ends just before "y".
    const std::string truncated = bytes + BinRecord("[c]", {"x", "y"}).substr(0, 9);
    ASSERT_NE(LoadLocatorText(cut, truncated, "cut.bintxt"), CLocator::kInvalidTable);
    EXPECT_EQ(cut.GetText("[a]"), "russian");
    EXPECT_EQ(cut.GetText("[c]"), "[c]");
    EXPECT_TRUE(diagnostics.Contains("CLocator: cut.bintxt ends inside a record\n"));
}

TEST_F(LocatorTest, BinaryTablesSwapWithTheBigEndianFlag)
{
    std::string record;
    const uint32_t key = CLocator::HashKey("[k]");
    // Writes the hash with its highest byte first, shifting by 24, 16, 8 and 0 bits.
    for (int i = 3; i >= 0; --i)
        record += static_cast<char>(key >> (8 * i));
    // The length 4 is given because the literal starts with a zero byte, which would otherwise end
    // it. The first two bytes are the text length, 2, in big-endian order.
    record += std::string("\0\2hi", 4);
    for (int column = 1; column < CLocator::E_LANGUAGE_COUNT; ++column)
        record += std::string(2, '\0');
    NLibrary::g_readBigEndian = true;
    LoadLocatorText(locator, record, "big.bintxt");
    NLibrary::g_readBigEndian = false;
    EXPECT_EQ(locator.GetText("[k]"), "hi");
}

TEST_F(LocatorTest, OnlyKnownExtensionsAndOpenStreamsLoad)
{
    const std::string row = CsvRow("[k]", {"v"});
    EXPECT_EQ(LoadLocatorText(locator, row, "Text\\table.txt"), CLocator::kInvalidTable);
    EXPECT_EQ(LoadLocatorText(locator, row, "no_extension"), 0); // read as comma-separated
    // A memory stream over a null pointer counts as not open, so the load is refused despite the
    // known extension.
    NLibrary::CRamStream closed(static_cast<const void*>(nullptr), 0, "closed.csv");
    EXPECT_EQ(locator.LoadTextFile(closed, "closed.csv"), CLocator::kInvalidTable);
    // Refused loads take no slot; the one table is the file without an extension.
    EXPECT_EQ(locator.GetTableSlotCount(), 1u);
}

TEST_F(LocatorTest, StartupLoadsTablesEscapesAndButtonIcons)
{
    CLocaleFolder folder;
    // The list mixes two good files with a missing one and an empty name, neither of which may
    // stop the start-up.
    folder.Write(
        "Text/locator.xml",
        LocatorSettings({"Text/main.csv", "Text/missing.csv", "Text/extra.bintxt", ""}, "Text/escapes.csv"));
    folder.Write("Text/main.csv", CsvRow("[jump]", {"Jump {button_a}!", "Springen {button_a}!"}));
    folder.Write("Text/extra.bintxt", BinRecord("[bin]", {"binary", "binaer"}));
    folder.Write("Text/escapes.csv", CsvRow("button_a", {"{pad_a}", "{pad_a}"}));
    // Covers a normal pair, a name without digits, a name without a comma, and a repeat of the
    // first name in lower case.
    folder.Write("Text/button_icons.csv", "\"PAD_A\",12\n\"pad_b\",\n\"dropped\" 3\n\"pad_a\",99\n");

    CLocator::SetCommandLineLanguage("de");
    const CPropertyContainer node = SystemNode("Text/locator.xml");
    ASSERT_TRUE(locator.InitializeSystem(&node));

    // The four listed names are kept as they are, but just the two files that could be read become
    // start-up tables.
    EXPECT_EQ(locator.GetTextFiles().size(), 4u);
    EXPECT_EQ(locator.GetStartupTables().size(), 2u);
    EXPECT_EQ(locator.GetText("[bin]"), "binaer");
    // "{button_a}" expands to "{pad_a}", which is no escape itself and so stays in braces.
    EXPECT_EQ(locator.ExpandEscapes(locator.GetText("[jump]")), "Springen {pad_a}!");
    // The later 99 for the same name is ignored; the first number stays.
    EXPECT_EQ(locator.GetButtonIcon("pad_a"), 12);
    EXPECT_EQ(locator.GetButtonIcon("PAD_B"), 0);
    EXPECT_EQ(locator.GetButtonIcon("dropped"), 0);

    // A second start-up replaces its own tables and leaves the others.
    const int streamed = LoadLocatorText(locator, CsvRow("[streamed]", {"s", "gestreamt"}), "streamed.csv");
    ASSERT_TRUE(locator.InitializeSystem(&node));
    EXPECT_EQ(locator.GetStartupTables().size(), 2u);
    EXPECT_EQ(locator.GetText("[streamed]"), "gestreamt");
    EXPECT_EQ(locator.GetText("[jump]"), "Springen {button_a}!");
    // Two start-up tables and the streamed one. Had the restart not freed its old slots, there
    // would be five.
    EXPECT_EQ(locator.GetTableSlotCount(), 3u);
    locator.UnloadTable(streamed);
}

TEST_F(LocatorTest, MissingFilesLeaveEmptyTablesWithDiagnostics)
{
    CLocaleFolder folder;
    // Named for what is missing: this folder has no button icon file.
    folder.Write("Text/no_icons.xml", LocatorSettings({"Text/main.csv"}, "Text/escapes.csv"));
    folder.Write("Text/no_escapes.xml", LocatorSettings({"Text/main.csv"}, "Text/none.csv"));
    folder.Write("Text/other.xml", "<object name=\"something_else\"/>\n");
    folder.Write("Text/main.csv", CsvRow("[k]", {"value"}));
    folder.Write("Text/escapes.csv", CsvRow("e", {"escaped"}));

    const CPropertyContainer noIcons = SystemNode("Text/no_icons.xml");
    EXPECT_TRUE(locator.InitializeSystem(&noIcons));
    EXPECT_EQ(locator.GetText("[k]"), "value");
    EXPECT_EQ(locator.ExpandEscapes("{e}"), "escaped");
    EXPECT_TRUE(diagnostics.Contains("No button sequences will be available, file not found!\n"));

    // A new locator, so that the escapes loaded above cannot hide the missing file.
    CLocator noEscapes;
    const CPropertyContainer noEscapesNode = SystemNode("Text/no_escapes.xml");
    EXPECT_TRUE(noEscapes.InitializeSystem(&noEscapesNode));
    EXPECT_EQ(noEscapes.ExpandEscapes("{e}"), "{e}");
    EXPECT_TRUE(diagnostics.Contains("No escape sequences will be available, file not found!\n"));

    // One file has the wrong object name and the other does not exist. Start-up still succeeds,
    // with no tables.
    for (const char* file : {"Text/other.xml", "Text/absent.xml"})
    {
        CLocator empty;
        const CPropertyContainer node = SystemNode(file);
        EXPECT_TRUE(empty.InitializeSystem(&node));
        EXPECT_EQ(empty.GetTableSlotCount(), 0u);
        EXPECT_EQ(empty.GetText("[k]"), "[k]");
    }

    // Direct file reading locked: the text files are skipped.
    CLocator locked;
    NLibrary::g_syncLoadLock = true;
    const CPropertyContainer lockedNode = SystemNode("Text/no_icons.xml");
    locked.InitializeSystem(&lockedNode);
    NLibrary::g_syncLoadLock = false;
    // The same settings gave "value" above, so the lock is what kept the table from loading.
    EXPECT_EQ(locked.GetText("[k]"), "[k]");
}

TEST_F(LocatorTest, ExpandEscapes)
{
    EXPECT_EQ(locator.ExpandEscapes("no {braces} without a table"), "no {braces} without a table");

    CLocaleFolder folder;
    folder.Write("Text/l.xml", LocatorSettings({}, "Text/escapes.csv"));
    // "outer" contains another escape, "inner" an unknown one, "loop" itself, and "empty" has no
    // text.
    folder.Write("Text/escapes.csv", CsvRow("Name", {"Tervok"}) + CsvRow("outer", {"<{name}>"}) +
                                         CsvRow("inner", {"{nothing}"}) + CsvRow("loop", {"{loop}x"}) +
                                         CsvRow("empty", {""}));
    const CPropertyContainer node = SystemNode("Text/l.xml");
    locator.InitializeSystem(&node);

    struct SCase
    {
        const char* text;
        const char* expanded;
    };
    // Names ignore case, and the result is expanded again: "{outer}" becomes "<{name}>" and then
    // the inner name is replaced. Unknown and empty escapes stay as written, an unclosed brace
    // drops the rest of the text, and a closing brace on its own is kept.
    const SCase cases[] = {
        {"plain text", "plain text"},
        {"Hi {NAME}!", "Hi Tervok!"},
        {"{outer}", "<Tervok>"},
        {"{inner}", "{nothing}"},
        {"{unknown} and {empty}", "{unknown} and {empty}"},
        {"cut {name", "cut "},
        {"{name}{name}", "TervokTervok"},
        {"}{name}", "}Tervok"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(locator.ExpandEscapes(c.text), c.expanded) << c.text;
    EXPECT_EQ(locator.GetEscapeText("NAME"), "Tervok");
    // Unlike GetText, which returns the key, an unknown escape gives an empty string.
    EXPECT_EQ(locator.GetEscapeText("unknown"), "");
    // An escape naming itself ends instead of running the stack out.
    EXPECT_NE(locator.ExpandEscapes("{loop}").find('x'), std::string::npos);
}

TEST_F(LocatorTest, ButtonIconFileScan)
{
    // The scan skips text outside quotes. "A" takes 7, "b" has no digits, the later "B" is
    // ignored, and "c" is followed by a line end and not a comma. The digits of "D" end at the
    // letter r, giving 42.
    locator.ReadButtonIcons(std::string("junk \"A\",7 \"b\",x \"B\",5 \"c\"\n,\"D\",42rest") + '\0' +
                            "\"after\",1");
    EXPECT_EQ(locator.GetButtonIcon("a"), 7);
    EXPECT_EQ(locator.GetButtonIcon("B"), 0); // no digits: 0, and the first number stays
    EXPECT_EQ(locator.GetButtonIcon("c"), 0);
    EXPECT_EQ(locator.GetButtonIcon("d"), 42);
    EXPECT_EQ(locator.GetButtonIcon("after"), 0); // a zero byte ends the scan
    EXPECT_EQ(locator.GetButtonIcon("missing"), 0);
    // The number has twenty digits, too many for an int, and must not wrap to zero or below. The
    // name without a closing quote has to end the scan.
    locator.ReadButtonIcons("\"big\",99999999999999999999 \"unclosed,3");
    EXPECT_GT(locator.GetButtonIcon("big"), 0);
}

TEST(LocatorText, DecodeUtf8Char)
{
    struct SCase
    {
        std::string bytes;
        int32_t character;
        int length;
    };
    // The bytes C3 A4 give 3 * 64 + 0x24 = 0xE4. A sequence that is cut short or has an invalid
    // first byte returns that byte as a signed value, so 0xE2 becomes -30, with length 1.
    const SCase cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA4", 0xE4, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xE2\x82", static_cast<int8_t>(0xE2), 1}, // too few bytes left
        {"\xF8\x80\x80\x80\x80", static_cast<int8_t>(0xF8), 1},
    };
    for (const SCase& c : cases)
    {
        const SUtf8Char decoded = CLocator::DecodeUtf8Char(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.character, c.character) << c.bytes;
        EXPECT_EQ(decoded.length, c.length) << c.bytes;
    }
    // With no bytes left the length is 0, so a loop that moves on by the length has to check for
    // the end itself.
    EXPECT_EQ(CLocator::DecodeUtf8Char("x", 0).length, 0);
}

TEST(LocatorText, PathRootAndSplit)
{
    // The root is the text between the first "//" and the next slash, or the end of the string if
    // there is none.
    EXPECT_EQ(CLocator::ExtractPathRoot("//depot/main/build"), "depot");
    EXPECT_EQ(CLocator::ExtractPathRoot("$Rev: //branch"), "branch");
    EXPECT_EQ(CLocator::ExtractPathRoot("no root"), "");

    std::vector<std::string> parts{"kept"};
    // Parts are appended, so "kept" stays in front. Separators in a row, or at either end, produce
    // no empty parts.
    CLocator::SplitText(",,a, b,,c;", ",; ", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"kept", "a", "b", "c"}));
    parts.clear();
    CLocator::SplitText(",;", ",;", parts);
    EXPECT_TRUE(parts.empty());
}
