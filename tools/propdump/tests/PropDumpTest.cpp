/*
 * Checks the property dump at two levels: the function's exact output for a text and a binary
 * file, and the command line program's exit codes. Each test creates its own temporary folder and
 * input. The binary input is written with the project's own writer, so that test covers writing,
 * form detection, reading and printing in one go.
 */
#include "PropDump.h"

#include "Base/File.h"
#include "Base/PropertyFile.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

TEST(PropDump, TextFilesPrintNames)
{
    CTempFolder folder;
    // One file covers the special cases: entities and a line break inside a string, a list, a type
    // attribute on an object, which comes back as _CLASS, and a matrix without data, which prints
    // as empty.
    folder.Write("settings.bin", "<value name=\"volume\" type=\"int\">5</value>\n"
                                 "<object name=\"player\" type=\"SPlayer\">\n"
                                 "\t<value name=\"label\" type=\"string\">a &quot;b&quot;\nc</value>\n"
                                 "\t<value name=\"items\" type=\"vec_int\">1, 2</value>\n"
                                 "\t<value name=\"odd\" type=\"mat3x3\"></value>\n"
                                 "</object>\n");
    std::string out;
    ASSERT_TRUE(DumpPropertyFile(folder / "settings.bin", EPropertyForm::Detect, out));
    // Interned names come in order of first use, and so does the printing.
    EXPECT_EQ(out, "volume: int = 5\n"
                   "player {\n"
                   "    _CLASS: string = \"SPlayer\"\n"
                   "    label: string = \"a \\\"b\\\"\\nc\"\n"
                   "    items: vec_int = [1, 2]\n"
                   "    odd: empty\n"
                   "}\n");
}

TEST(PropDump, BinaryFilesPrintKeys)
{
    CTempFolder folder;
    CPropertyContainer root;
    root.SetFloat(CPropertyContainer::MakeKey("speed"), 2.5f);
    root.CreateChild(CPropertyContainer::MakeKey("child"))
        .SetString(CPropertyContainer::MakeKey("name"), "x");
    {
        // The inner scope destroys the file object before the dump opens the same path, so reading
        // does not compete with an open writer.
        NLibrary::CFile file;
        ASSERT_TRUE(file.OpenOnDisk(folder / "data.bin", 1));
        ASSERT_TRUE((
            TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(
                file, root)));
    }
    char speed[64], child[64], name[64];
    // The expected text uses MakeKey too, so the test does not depend on particular hash values.
    std::snprintf(speed, sizeof speed, "0x%08x: float = 2.5\n", CPropertyContainer::MakeKey("speed"));
    std::snprintf(child, sizeof child, "0x%08x {\n", CPropertyContainer::MakeKey("child"));
    std::snprintf(name, sizeof name, "    0x%08x: string = \"x\"\n", CPropertyContainer::MakeKey("name"));
    // The dump sorts by key, and with hashed keys the names do not tell which comes first. The
    // comparison picks the matching order, with the child's three lines kept together.
    const bool speedFirst = CPropertyContainer::MakeKey("speed") < CPropertyContainer::MakeKey("child");
    const std::string childText = std::string(child) + name + "}\n";
    const std::string expected = speedFirst ? speed + childText : childText + speed;

    std::string out;
    ASSERT_TRUE(DumpPropertyFile(folder / "data.bin", EPropertyForm::Detect, out));
    EXPECT_EQ(out, expected);
    // Naming the form has to give the same text as detecting it, which shows that detection chose
    // binary.
    ASSERT_TRUE(DumpPropertyFile(folder / "data.bin", EPropertyForm::Binary, out));
    EXPECT_EQ(out, expected);
}

// Runs the real program through the shell and looks only at its exit code; both output streams are
// discarded. The single quotes keep a path with blanks in one argument.
TEST(PropDump, ToolExitCodes)
{
    CTempFolder folder;
    folder.Write("a.xml", "<value name=\"v\" type=\"int\">1</value>");
    const auto run = [](const std::string& arguments) {
        const std::string command = std::string(PROPDUMP_TOOL_PATH) + " " + arguments + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // A run ended by a signal gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The codes are 0 for a printed file, 1 for one that cannot be opened and 2 when no file is
    // named.
    EXPECT_EQ(run("'" + (folder / "a.xml") + "'"), 0);
    EXPECT_EQ(run("--text '" + (folder / "missing.xml") + "'"), 1);
    EXPECT_EQ(run(""), 2);
}
