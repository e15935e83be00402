/*
 * Exercises path lookup, directory listing and creation, safe file replacement, wildcard matching
 * and the executable check against real files. Each test that touches the disk builds its own
 * temporary folder, fills it through Write and compares what the platform functions return or
 * leave behind. The folder removes itself when the test ends, so tests share no files.
 */
#include "platform/System/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// A temporary folder removed again with everything in it.
class CPlatformTempFolder
{
public:
    // mkdtemp fills in the X's inside the string's own buffer, then m_path takes the finished
    // name.
    CPlatformTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tervok-platform-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~CPlatformTempFolder()
    {
        // Taking an error code keeps remove_all from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    // A copy would delete the same folder a second time, and while the other object still uses it.
    CPlatformTempFolder(const CPlatformTempFolder&) = delete;
    CPlatformTempFolder& operator=(const CPlatformTempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

    // Creates missing parent folders first, so a test can name a nested file directly. The
    // temporary stream closes at the end of the statement, so the bytes are on file when Write
    // returns.
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}
} // namespace

// Paths may use backslashes and any letter case; the result has forward slashes and the case found
// on disk.
TEST(FileSystem, DataNamesResolveOnThisFileSystem)
{
    CPlatformTempFolder folder;
    folder.Write("Settings/KeyMap_Keyboard.bin", "keys");
    folder.Write("settings2/x.txt", "x");
    const std::string wanted = folder.Path() + "/Settings/KeyMap_Keyboard.bin";
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\Settings\\keymap_keyboard.bin"), wanted);
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "/SETTINGS/KEYMAP_KEYBOARD.BIN"), wanted);
    // A new name keeps its own case, in the folder that matched.
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\settings\\New.bin"),
              folder.Path() + "/Settings/New.bin");
    // With no match, the rest of the path keeps its spelling, and the closing separator survives
    // as a slash.
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\nothing\\Here\\"), folder.Path() + "/nothing/Here/");

    std::vector<NPlatform::SDirectoryEntry> entries;
    folder.Write("b.txt", "bb");
    folder.Write("a.txt", "a");
    ASSERT_TRUE(NPlatform::ListDirectory(folder.Path(), entries));
    // Two folders and two files. Capitals sort before small letters, so "Settings" leads and
    // "settings2" comes last.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "Settings");
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "a.txt");
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[2].size, 2u);
    EXPECT_FALSE(NPlatform::ListDirectory(folder / "missing", entries));
}

// Unlike ResolvePath, creation does not look for a folder that differs only in case.
TEST(FileSystem, CreateDirectoriesTakesThePathAsWritten)
{
    CPlatformTempFolder folder;
    folder.Write("Saves/keep.txt", "x");
    // A differently cased folder beside an existing one is a folder of its own.
    ASSERT_TRUE(NPlatform::CreateDirectories(folder / "saves/deep/er"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saves/deep/er"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Saves/keep.txt"));
    EXPECT_TRUE(NPlatform::CreateDirectories(folder / "saves/deep"));      // already there
    EXPECT_FALSE(NPlatform::CreateDirectories(folder / "Saves/keep.txt")); // a file is in the way
}

// The writer fills the temporary name, and only a complete file takes over the real one. Whatever
// goes wrong, the old contents stay and no temporary is left.
TEST(FileSystem, SaveReplacingSwapsInTheWholeFileOrNothing)
{
    CPlatformTempFolder folder;
    folder.Write("save.bin", "old");
    const std::string path = folder / "save.bin";
    const std::string temporary = folder / ".save.bin.tmp";

    ASSERT_TRUE(NPlatform::SaveFileReplacing(
        path, temporary, [](const std::string& name) { return WriteText(name, "new contents"); }));
    EXPECT_EQ(folder.Read("save.bin"), "new contents");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A writer that fails halfway: the old file stays and the half-written
    // temporary goes.
    EXPECT_FALSE(NPlatform::SaveFileReplacing(path, temporary, [](const std::string& name) {
        WriteText(name, "half");
        return false;
    }));
    EXPECT_EQ(folder.Read("save.bin"), "new contents");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A temporary that cannot take the place of the path (a folder is there).
    std::filesystem::create_directories(folder / "blocked/inside");
    // Here the writer succeeds and the swap itself fails, because a file cannot replace a folder
    // that has contents.
    EXPECT_FALSE(NPlatform::SaveFileReplacing(folder / "blocked", folder / "blocked.tmp",
                                              [](const std::string& name) { return WriteText(name, "x"); }));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "blocked/inside"));
    EXPECT_FALSE(std::filesystem::exists(folder / "blocked.tmp"));
}

TEST(FileSystem, WildcardsMatchWholeNamesAndSpareHiddenOnes)
{
    struct SCase
    {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A pattern must cover the whole name, so "*.sav" does not match "profile.sav.bak", and '?'
    // stands for exactly one character, which rules out "slot12.sav". Letter case counts, and a
    // leading dot is matched only by a dot written in the pattern.
    const SCase cases[] = {
        {"*", "profile.sav", true},
        {"*.sav", "profile.sav", true},
        {"*.sav", "profile.sav.bak", false},
        {"slot?.sav", "slot1.sav", true},
        {"slot?.sav", "slot12.sav", false},
        {"slot[0-3].sav", "slot2.sav", true},
        {"slot[0-3].sav", "slot7.sav", false},
        {"*", ".profile.sav.tmp", false}, // the save's own temporary stays unseen
        {".*", ".profile.sav.tmp", true},
        {"PROFILE.SAV", "profile.sav", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(NPlatform::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(FileSystem, OnlyRunnableFilesAreExecutable)
{
    CPlatformTempFolder folder;
    folder.Write("tool", "#!/bin/sh\n");
    folder.Write("data", "x");
    // The modes are set outright so that the umask has no say: 0700 lets the owner run the file,
    // 0600 gives nobody that right.
    ASSERT_EQ(::chmod((folder / "tool").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((folder / "data").c_str(), 0600), 0);
    EXPECT_TRUE(NPlatform::IsExecutable(folder / "tool"));
    EXPECT_FALSE(NPlatform::IsExecutable(folder / "data"));
    // A missing file answers false, the same as one that cannot be run.
    EXPECT_FALSE(NPlatform::IsExecutable(folder / "missing"));
}
