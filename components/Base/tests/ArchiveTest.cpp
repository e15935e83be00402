/*
 * Exercises the archive system against real files in a temporary folder. A test usually writes
 * .arc and .tab pairs first and then calls Build, whose constructor call scans the folders and
 * whose result becomes the process-wide instance that CFile, FileExists and GetFileTime consult.
 * The files therefore have to exist before Build runs. Reports are caught by a CDiagnostics
 * object, which has to be created before the step whose messages it should see.
 */
#include "Base/Archive.h"

#include "Base/AsyncFile.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

using namespace NLibrary;

// A game folder with the three archive folders, and the archive system built
// over it installed as the process's one.
class ArchiveFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The instance pointer is cleared before the object is destroyed, so nothing can reach a
        // dead archive through it and the next test starts without one.
        CArchive::SetInstance(nullptr);
        m_archive.reset();
    }

    CArchive& Build()
    {
        // The folders are passed explicitly, so no path manager is needed; their order is game
        // archives, updates, downloaded content.
        m_archive = std::make_unique<CArchive>(m_root / "archives", m_root / "updates",
                                               m_root / "downloaded_content");
        CArchive::SetInstance(m_archive.get());
        return *m_archive;
    }

    // Opens in CFile's default mode, which looks in the installed archives before the disk. A
    // failed open returns a marker text, which keeps it apart from an empty file.
    std::string ReadAll(const std::string& path)
    {
        CFile file(path);
        if (!file.IsOpen())
            return "<not open>";
        std::string data(static_cast<size_t>(file.GetSize()), '\0');
        size_t read = 0;
        file.Read(data.data(), 1, data.size(), &read);
        // Cut to the bytes that really arrived, so a short read shows as a shorter string and not
        // as trailing zeros.
        data.resize(read);
        return data;
    }

    // Declared ahead of m_archive, so the folder outlives the archive that reads from it.
    CTempFolder m_root;
    std::unique_ptr<CArchive> m_archive;
};

TEST_F(ArchiveFixture, NameResolvesInAnyCaseAndUnderAnyFolder)
{
    WriteTestArchive(m_root, "archives/data",
                     {{"Models\\Deer.mdl", "deer"}, {"textures/grass.dds", "grass"}});
    CArchive& archive = Build();
    ASSERT_EQ(archive.GetArchiveCount(), 1u);
    EXPECT_EQ(archive.GetTableHeader(), 0x54414221u);
    CDiagnostics diagnostics;
    // Only the last path component counts, in any case and after either kind of slash: the entry
    // stored as "Models\Deer.mdl" answers to a bare name and to a folder it was never in.
    EXPECT_EQ(ReadAll("deer.mdl"), "deer");
    EXPECT_EQ(ReadAll("Other\\Folder/DEER.MDL"), "deer");
    EXPECT_EQ(ReadAll("c:\\Textures\\Grass.DDS"), "grass");
    EXPECT_TRUE(diagnostics.Lines().empty());
    const SArchiveFind found = archive.FindEntry("x/deer.mdl");
    ASSERT_NE(found.entry, nullptr);
    EXPECT_EQ(found.entry->size, 4u);
    EXPECT_NE(found.asyncFile, nullptr);
    EXPECT_EQ(archive.FindEntry("elk.mdl").entry, nullptr);
}

TEST_F(ArchiveFixture, SearchOrderByFolderVersionAndScan)
{
    // Game archives: the one found later in the name-sorted scan wins.
    WriteTestArchive(m_root, "archives/a_base", {{"shared.txt", "game-a"}, {"game.txt", "game-a"}});
    // game.txt is in both game archives and b_patch sorts later, so "game-b" is expected. Its
    // update.txt must still lose to the updates folder.
    WriteTestArchive(m_root, "archives/b_patch", {{"game.txt", "game-b"}, {"update.txt", "game-b"}});
    // Updates: by version, highest first, whatever the names say.
    WriteTestArchive(m_root, "updates/u1", {{"update.txt", "update-7"}, {"dlc.txt", "update-7"}}, 7);
    // u2 is found after u1, so by scan order it would win; version 7 against 2 puts u1 in front.
    WriteTestArchive(m_root, "updates/u2", {{"update.txt", "update-2"}}, 2);
    // Downloaded content: above everything, highest version first.
    WriteTestArchive(m_root, "downloaded_content/pack_z", {{"dlc.txt", "dlc-2"}, {"shared.txt", "dlc-2"}}, 2);
    // dlc.txt also exists in update version 7, yet version 3 here wins: versions are compared
    // within a folder, and the folder decides first.
    WriteTestArchive(m_root, "downloaded_content/pack_a", {{"dlc.txt", "dlc-3"}}, 3);
    CArchive& archive = Build();
    EXPECT_EQ(archive.GetArchiveCount(), 6u);
    EXPECT_EQ(ReadAll("game.txt"), "game-b");
    EXPECT_EQ(ReadAll("update.txt"), "update-7");
    EXPECT_EQ(ReadAll("dlc.txt"), "dlc-3");
    EXPECT_EQ(ReadAll("shared.txt"), "dlc-2");
}

TEST_F(ArchiveFixture, TableWithoutVersionKeepsTheOrderFound)
{
    // Sorted by version, a would win with 9. Getting "c-1" shows that one table without a version
    // leaves the whole folder in scan order, where the last one found is searched first.
    WriteTestArchive(m_root, "downloaded_content/a", {{"x.txt", "a-9"}}, 9);
    WriteTestArchive(m_root, "downloaded_content/b", {{"x.txt", "b-none"}});
    WriteTestArchive(m_root, "downloaded_content/c", {{"x.txt", "c-1"}}, 1);
    Build();
    // b stops the pass: opened a, b, c as found, so c is searched first.
    EXPECT_EQ(ReadAll("x.txt"), "c-1");
}

TEST_F(ArchiveFixture, GameScanTakesOnlyArcFilesDirectlyInTheFolder)
{
    WriteTestArchive(m_root, "archives/data", {{"a.txt", "a"}});
    // The extension only begins with ".arc", so this catches a scan that matches by prefix.
    // Skipped files must not cause a report either.
    m_root.Write("archives/notes.arcade", "not an archive");
    m_root.Write("archives/readme.txt", "nor this");
    // A valid archive one folder down: it would raise the count to 2 if the scan went into
    // subfolders.
    WriteTestArchive(m_root, "archives/sub/deep", {{"b.txt", "b"}});
    CDiagnostics diagnostics;
    CArchive& archive = Build();
    EXPECT_EQ(archive.GetArchiveCount(), 1u);
    EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST_F(ArchiveFixture, NoArchiveReadsTheDiskWithoutReports)
{
    m_root.Write("Data/Settings/Keymap.bin", "keys");
    EXPECT_EQ(Build().GetArchiveCount(), 0u);
    // With no instance installed, opening goes straight to the disk. The name still resolves there
    // despite backslashes and different case.
    CArchive::SetInstance(nullptr);
    CDiagnostics diagnostics;
    EXPECT_EQ(ReadAll(m_root.Path() + "\\data\\settings\\KEYMAP.BIN"), "keys");
    EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST_F(ArchiveFixture, MissingFromTheArchivesFallsBackToTheDisk)
{
    WriteTestArchive(m_root, "archives/data", {{"a.txt", "a"}});
    m_root.Write("loose.txt", "loose");
    m_root.Write("SFX/boom.wav", "boom");
    Build();
    {
        CDiagnostics diagnostics;
        // A loose file outside the archives is read, but draws two reports: missing from the
        // archive, and present on disk only.
        EXPECT_EQ(ReadAll(m_root / "loose.txt"), "loose");
        EXPECT_TRUE(diagnostics.Saw("loose.txt is missing from archive file"));
        EXPECT_TRUE(diagnostics.Saw("!!! WTF !!! file on disk but not in arc"));
    }
    {
        CDiagnostics diagnostics;
        EXPECT_EQ(ReadAll(m_root.Path() + "\\SFX\\boom.wav"), "boom");
        EXPECT_TRUE(diagnostics.Saw("is missing from archive file"));
        // For the file under SFX the second report is left out, while the first one still appears.
        EXPECT_FALSE(diagnostics.Saw("WTF"));
    }
    EXPECT_FALSE(FileExists(m_root / "nowhere.txt"));
    // Exists only as an archive entry, so the answer comes from the archive, again in any case.
    EXPECT_TRUE(FileExists("A.TXT"));
    EXPECT_EQ(GetFileTime("a.txt"), 0); // inside an archive only
    EXPECT_GT(GetFileTime(m_root / "loose.txt"), 0);
}

TEST_F(ArchiveFixture, WritingModesNeverConsultTheArchives)
{
    WriteTestArchive(m_root, "archives/data", {{"a.txt", "archived"}});
    Build();
    // The path ends in the name of an archived entry, so a mode that looked in the archives would
    // find 8 bytes ("archived") and not the 4 written here.
    const std::string path = m_root / "a.txt";
    {
        // The scope closes the file, so its 4 bytes are on disk before the next opens measure it.
        CFile out(path, 1);
        ASSERT_TRUE(out.IsOpen());
        size_t written = 0;
        EXPECT_EQ(out.Write("disk", 1, 4, &written), 0);
    }
    CFile append(path, 2);
    EXPECT_TRUE(append.IsOpen());
    EXPECT_EQ(append.GetSize(), 4);
    CFile update(path, 3);
    EXPECT_EQ(update.GetSize(), 4);
    // Reading the very same path gives the archived text: for reads the entry hides the file on
    // disk.
    EXPECT_EQ(ReadAll(path), "archived");
}

TEST_F(ArchiveFixture, EntryPositionsStayInsideTheEntry)
{
    // Each byte holds its own position, so the first byte of a read tells where the read began.
    std::string hundred(100, '\0');
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<char>(i);
    // Neighbours on both sides make a position that leaks out of the entry return foreign bytes.
    WriteTestArchive(m_root, "archives/data",
                     {{"before.bin", "0123456789"}, {"entry.bin", hundred}, {"after.bin", "zz"}});
    Build();
    CFile file("entry.bin");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetName(), "entry.bin");
    EXPECT_EQ(file.GetSize(), 100);
    file.Seek(40);
    file.Skip(10);
    EXPECT_EQ(file.Tell(), 50);
    uint8_t buffer[64] = {};
    size_t read = 0;
    EXPECT_EQ(file.Read(buffer, 1, 4, &read), READ_OK);
    EXPECT_EQ(buffer[0], 50);

    // Seeking past the end is accepted; the position then counts as the end and a read delivers
    // nothing.
    file.Seek(120);
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.Read(buffer, 1, 4, &read), READ_END);
    EXPECT_EQ(read, 0u);

    file.Seek(90);
    // Only bytes 90 to 99 are left, so 30 requested bytes become 10 and the result is READ_END
    // although data arrived.
    EXPECT_EQ(file.Read(buffer, 1, 30, &read), READ_END);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(buffer[9], 99);

    file.SeekFromEnd(-4);
    EXPECT_EQ(file.Tell(), 96);
    file.Skip(-200); // before the entry: refused
    EXPECT_EQ(file.Tell(), 96);
    // Writing to an archive entry is refused with 1; a successful write returns 0.
    EXPECT_EQ(file.Write("x", 1, 1, &read), 1);

    // Two handles on one archive share its FILE but keep their own places.
    CFile other("after.bin");
    EXPECT_EQ(other.Read(buffer, 1, 2, &read), READ_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "zz");
    file.Seek(0);
    EXPECT_EQ(file.Read(buffer, 1, 1, &read), READ_OK);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(ArchiveFixture, TableSizeGivesTheEntryCount)
{
    WriteTestArchive(m_root, "archives/data", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    // The lambda runs before Write is entered, so the old table is read completely before the file
    // is replaced. An entry takes 12 bytes, so the 5 extra ones form no fourth entry and are
    // ignored.
    m_root.Write("archives/data.tab", [&] {
        std::ifstream in(m_root / "archives/data.tab", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) + "12345";
    }());
    CArchive& archive = Build();
    ASSERT_EQ(archive.GetArchiveCount(), 1u);
    EXPECT_EQ(ReadAll("c"), "3");
}

TEST_F(ArchiveFixture, HostileOrBrokenArchivesAreRefused)
{
    struct SCase
    {
        const char* base;
        std::string arc;
        std::string tab;
        const char* report;
    };
    // A table is a 4-byte header followed by entries of hash, offset and size. The cases cut it
    // short (11 bytes is one less than an entry) or point outside the 4 bytes of "data": offset 2
    // plus size 3 ends at 5, and 0xfffffff0 + 0x20 wraps to 0x10 in 32 bits.
    const std::vector<SCase> cases = {
        {"no_entries", "data", Le32(0), "Read error on"},
        {"short_header", "data", "ab", "Read error on"},
        {"partial_entry", "data", Le32(0) + "12345678901", "Read error on"},
        {"past_the_end", "data", Le32(0) + Le32(HashLittle("x", 1, 0)) + Le32(2) + Le32(3), "outside"},
        {"huge_size", "data", Le32(0) + Le32(HashLittle("x", 1, 0)) + Le32(0) + Le32(0xffffffff), "outside"},
        {"huge_offset", "data", Le32(0) + Le32(HashLittle("x", 1, 0)) + Le32(0xfffffff0) + Le32(0x20),
         "outside"},
    };
    for (const SCase& c : cases)
    {
        m_root.Write(std::string("archives/") + c.base + ".arc", c.arc);
        m_root.Write(std::string("archives/") + c.base + ".tab", c.tab);
    }
    m_root.Write("archives/no_table.arc", "data");
    // Created before Build because the reports are made during the scan.
    CDiagnostics diagnostics;
    CArchive& archive = Build();
    EXPECT_EQ(archive.GetArchiveCount(), 0u);
    for (const SCase& c : cases)
        EXPECT_TRUE(diagnostics.Saw(std::string(c.base) + ".tab")) << c.base;
    EXPECT_TRUE(diagnostics.Saw("outside"));
    // The scan joins folder and file name with a backslash, hence the mixed slashes; OpenArchive
    // below reports its path just as it was given.
    EXPECT_TRUE(diagnostics.Saw("Table file " + m_root.Path() + "/archives\\no_table.tab is not ok"));
    EXPECT_FALSE(archive.OpenArchive(m_root / "missing.arc", m_root / "missing.tab"));
    EXPECT_TRUE(diagnostics.Saw("Archive file " + m_root.Path() + "/missing.arc is not ok"));
}

TEST_F(ArchiveFixture, ChecksumsCoverBothFilesWhenAsked)
{
    // Folder x is not scanned, so Build opens nothing and the two OpenArchive calls below get the
    // indices 0 and 1.
    WriteTestArchive(m_root, "x/data", {{"a", "abc"}});
    CArchive& archive = Build();
    EXPECT_TRUE(archive.OpenArchive(m_root / "x/data.arc", m_root / "x/data.tab"));
    EXPECT_EQ(archive.GetChecksum(0), 0u);
    archive.SetComputeChecksums(true);
    EXPECT_TRUE(archive.OpenArchive(m_root / "x/data.arc", m_root / "x/data.tab"));
    // The high half hashes the .arc contents, with 3 as both the length and the start value; the
    // low half is the checksum of the table file.
    EXPECT_EQ(archive.GetChecksum(1) >> 32, HashLittle("abc", 3, 3));
    CFile tab;
    ASSERT_TRUE(tab.OpenOnDisk(m_root / "x/data.tab"));
    EXPECT_EQ(archive.GetChecksum(1) & 0xffffffffu, CArchive::ComputeChecksum(tab));
}

TEST_F(ArchiveFixture, DefaultFoldersComeFromThePathManager)
{
    WriteTestArchive(m_root, "archives/data", {{"a.txt", "game"}});
    WriteTestArchive(m_root, "downloaded_content/p", {{"a.txt", "dlc"}}, 1);
    CPathManager paths;
    CPathManager::SetInstance(&paths);
    // The master root carries a trailing backslash and the directory below does not; both forms
    // have to lead to the right folder.
    paths.SetMasterRoot(m_root.Path() + "\\");
    paths.SetDirectory(CPathManager::KeyOf("DLCDirectory"), m_root.Path() + "\\downloaded_content");
    m_archive = std::make_unique<CArchive>();
    CArchive::SetInstance(m_archive.get());
    // Only the constructor needs the path manager. The local object is uninstalled before it goes
    // out of scope, and the later read works without it.
    CPathManager::SetInstance(nullptr);
    EXPECT_EQ(m_archive->GetArchiveCount(), 2u);
    EXPECT_EQ(ReadAll("a.txt"), "dlc");
}
