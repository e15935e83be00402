/*
 * Packs small folders made under a temporary root and reads them back through CFile, the tool's
 * functions and the tool's command line. Tests that read entries by name first install a local
 * CArchive as the shared instance, which ReadEntry depends on and TearDown clears.
 */
#include "ArcPack.h"

#include "Base/Archive.h"
#include "Base/File.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace
{
// Opens by name and not by disk path, so the installed CArchive gets to resolve it. The marker
// text keeps an entry that is missing apart from one that is empty.
std::string ReadEntry(const std::string& name)
{
    NLibrary::CFile file(name);
    if (!file.IsOpen())
        return "<not open>";
    std::string data(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    file.Read(data.data(), 1, data.size(), &read);
    return data.substr(0, read);
}

// Reads a plain file; one that cannot be opened gives an empty string.
std::string ReadDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

class ArcTool : public ::testing::Test
{
protected:
    // The archive is a local of the test body and is gone by now, so the shared pointer must not
    // outlive it into the next test.
    void TearDown() override { CArchive::SetInstance(nullptr); }
    CTempFolder m_root;
};

TEST_F(ArcTool, PackedEntriesResolveByNameInAnyCaseAndWithEitherSlash)
{
    m_root.Write("src/Models/Deer.MDL", "deer model");
    m_root.Write("src/Settings/keymap_keyboard.bin", "keys");
    m_root.Write("src/empty.txt", "");
    std::string error;
    ASSERT_TRUE(NArcTool::PackFolder(m_root / "src", m_root / "game/archives/data.arc", std::nullopt, error))
        << error;

    CArchive archive(m_root / "game/archives", {}, {});
    CArchive::SetInstance(&archive);
    ASSERT_EQ(archive.GetArchiveCount(), 1u);
    CDiagnostics diagnostics;
    // The last name has folders that were never packed: the base name alone decides.
    for (const char* name : {"Models\\Deer.MDL", "models/deer.mdl", "DEER.mdl", "x\\y/Deer.Mdl"})
        EXPECT_EQ(ReadEntry(name), "deer model") << name;
    EXPECT_EQ(ReadEntry("Settings\\KEYMAP_KEYBOARD.BIN"), "keys");
    EXPECT_EQ(ReadEntry("settings/keymap_keyboard.bin"), "keys");
    // An empty file must still open as an entry, or ReadEntry would return its marker.
    EXPECT_EQ(ReadEntry("Empty.TXT"), "");
    EXPECT_TRUE(diagnostics.Lines().empty());

    std::ostringstream listing;
    ASSERT_TRUE(NArcTool::ListArchive(m_root / "game/archives/data.tab", listing, error));
    const std::string lines = listing.str();
    // Three files were packed without a version, so the listing is the header line and three rows,
    // four line ends in all.
    EXPECT_EQ(lines.substr(0, 16), "header 00000003\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);

    ASSERT_TRUE(NArcTool::ExtractEntry(m_root / "game/archives/data.arc", "MODELS\\deer.mdl",
                                       m_root / "out.mdl", error));
    EXPECT_EQ(ReadDisk(m_root / "out.mdl"), "deer model");
    EXPECT_FALSE(NArcTool::ExtractEntry(m_root / "game/archives/data.arc", "elk.mdl", m_root / "x", error));
}

TEST_F(ArcTool, VersionEntryOrdersDownloadedContent)
{
    m_root.Write("v2/item.txt", "version 2");
    m_root.Write("v10/item.txt", "version 10");
    std::string error;
    // Version 10 goes into a.arc and version 2 into b.arc, so neither the order of the archive
    // names nor comparing the versions as text would favour the same archive as comparing them as
    // numbers.
    ASSERT_TRUE(NArcTool::PackFolder(m_root / "v10", m_root / "dlc/a.arc", 10, error)) << error;
    ASSERT_TRUE(NArcTool::PackFolder(m_root / "v2", m_root / "dlc/b.arc", 2, error)) << error;
    CArchive archive({}, {}, m_root / "dlc");
    CArchive::SetInstance(&archive);
    EXPECT_EQ(ReadEntry("item.txt"), "version 10");

    std::ostringstream listing;
    ASSERT_TRUE(NArcTool::ListArchive(m_root / "dlc/a.tab", listing, error));
    EXPECT_NE(listing.str().find("version 10\n"), std::string::npos);
}

TEST_F(ArcTool, RefusesWhatOneArchiveCannotHold)
{
    std::string error;
    m_root.Write("clash/a/Same.txt", "1");
    // Folder and case are the sole differences between the two names, and neither is part of the
    // key.
    m_root.Write("clash/b/same.TXT", "2");
    EXPECT_FALSE(NArcTool::PackFolder(m_root / "clash", m_root / "clash.arc", std::nullopt, error));
    EXPECT_NE(error.find("same key"), std::string::npos);
    // The refusal comes from the planning step, before the archive is created.
    EXPECT_FALSE(std::filesystem::exists(m_root / "clash.arc"));

    // The key is made from the lower-case name, so the capitals do not get it past the reserved
    // version key.
    m_root.Write("reserved/Archive_Version_Number", "x");
    EXPECT_FALSE(NArcTool::PackFolder(m_root / "reserved", m_root / "reserved.arc", 1, error));

    // This folder was never made, so the scan finds no files to pack.
    EXPECT_FALSE(NArcTool::PackFolder(m_root / "nothing", m_root / "nothing.arc", std::nullopt, error));

    // Sparse files: 2 GiB of size, no disk space.
    m_root.Write("big/a.bin", "");
    m_root.Write("big/b.bin", "");
    // Each file is 1 GiB. Together they make 0x80000000 bytes, one more than kMaxArchiveBytes,
    // while either alone would fit.
    ASSERT_EQ(truncate((m_root / "big/a.bin").c_str(), 0x40000000), 0);
    ASSERT_EQ(truncate((m_root / "big/b.bin").c_str(), 0x40000000), 0);
    EXPECT_FALSE(NArcTool::PackFolder(m_root / "big", m_root / "big.arc", std::nullopt, error));
    EXPECT_NE(error.find("2 GiB"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_root / "big.arc"));
}

TEST_F(ArcTool, CommandLine)
{
    m_root.Write("src/Textures/Grass.dds", "grass");
    const std::string tool = ARC_TOOL_PATH;
    const std::string arc = m_root / "data.arc";
    // The / operator binds tighter than +, so each path is joined first and then put into the
    // command.
    EXPECT_EQ(std::system((tool + " pack " + m_root / "src" + " " + arc + " --version 4").c_str()), 0);
    EXPECT_EQ(std::system((tool + " list " + arc + " > " + m_root / "list.txt").c_str()), 0);
    EXPECT_NE(ReadDisk(m_root / "list.txt").find("version 4"), std::string::npos);
    EXPECT_EQ(std::system((tool + " extract " + arc + " TEXTURES/GRASS.DDS " + m_root / "g.dds").c_str()), 0);
    EXPECT_EQ(ReadDisk(m_root / "g.dds"), "grass");
    // The redirection is part of the joined string: the shell sees the output path m and drops the
    // expected error text.
    EXPECT_NE(std::system((tool + " extract " + arc + " missing.dds " + m_root / "m 2>/dev/null").c_str()),
              0);
    EXPECT_NE(std::system((tool + " pack 2>/dev/null").c_str()), 0);
}
