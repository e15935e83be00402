/*
 * Checks how a scenario package is unpacked into a folder and how a file's CRC-32 is computed.
 * Packages are built in memory, written to a temporary folder and passed to
 * ExtractScenarioPackage; the tests then compare its result, the files on disk and their bytes.
 * Malformed packages come from a table of cases made with the raw builders, because those can
 * declare counts, tags and sizes that don't fit the data. The CRC tests need nothing from the
 * table.
 */
#include "Game/World/Scenario/ScenarioPackage.h"

#include "ScnPack.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <zlib.h>

namespace scenario_package_test
{
// Every file below root, relative to it.
std::set<std::string> FilesBelow(const std::string& root)
{
    // A set makes the comparison independent of the order in which the directory iterator visits
    // files.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), root).string());
    return files;
}

struct SExtractCase
{
    const char* what;
    std::string package;
    // False can go with a non-empty `unpacked`: entries ahead of the bad one are still written.
    bool result;
    std::set<std::string> unpacked; // below out/, besides the package in in/
};

// The declared size matches the data, so a refusal can only come from the name or size chosen by
// the case, or from a later cut.
std::string GoodPackageEntry(const char* name, size_t size) { return NScnPack::BuildRawEntry(name, NScnPack::kEntryTag, uint32_t(size), std::string(size, 'q')); }

std::string PackageHeader(uint32_t count)
{
    // No entries go in, only their declared number; cases append entries themselves, so the count
    // may disagree with what follows.
    return NScnPack::BuildRawPackage({}, count);
}

std::vector<SExtractCase> ExtractCases()
{
    const std::string max = GoodPackageEntry("max.bin", NScnPack::kMaxEntryBytes);
    // The cut cases count bytes within one entry: 264 precede the data, so `264 + 5` leaves 5 of
    // the 10 data bytes, while 100 ends before the data begins. The wrong package tag needs an
    // explicit length of 8, or its string would stop at the first zero byte.
    return {
        {"an empty package", PackageHeader(0), true, {}},
        {"an empty entry", PackageHeader(1) + GoodPackageEntry("empty.bin", 0), true, {"empty.bin"}},
        {"an entry of the largest size", PackageHeader(1) + max, true, {"max.bin"}},
        {"an entry one byte over", PackageHeader(1) + GoodPackageEntry("over.bin", NScnPack::kMaxEntryBytes + 1), false, {}},
        {"a wrong entry tag after good entries",
         PackageHeader(3) + GoodPackageEntry("a.bin", 3) + GoodPackageEntry("b.bin", 4) + NScnPack::BuildRawEntry("c.bin", 0x1234u, 2, "cc"),
         false, {"a.bin", "b.bin"}},
        {"a wrong package tag", std::string("\x01\x02\x03\x04\x00\x00\x00\x00", 8), false, {}},
        {"a parent folder with backslashes", PackageHeader(1) + GoodPackageEntry("..\\x", 2), false, {}},
        {"a parent folder", PackageHeader(1) + GoodPackageEntry("../x", 2), false, {}},
        {"a whole path", PackageHeader(1) + GoodPackageEntry("/x", 2), false, {}},
        {"a drive letter", PackageHeader(1) + GoodPackageEntry("c:x", 2), false, {}},
        {"a dot", PackageHeader(1) + GoodPackageEntry(".", 2), false, {}},
        {"an empty name", PackageHeader(2) + GoodPackageEntry("a.bin", 1) + GoodPackageEntry("", 2), false, {"a.bin"}},
        {"an unterminated name", PackageHeader(1) + NScnPack::BuildRawEntry(std::string(256, 'n'), NScnPack::kEntryTag, 2, "xx"),
         false, {}},
        {"data cut short", PackageHeader(2) + GoodPackageEntry("a.bin", 1) + GoodPackageEntry("b.bin", 10).substr(0, 264 + 5), false, {"a.bin"}},
        {"a header cut short", PackageHeader(2) + GoodPackageEntry("a.bin", 1) + GoodPackageEntry("b.bin", 1).substr(0, 100), false, {"a.bin"}},
        {"fewer entries than counted", PackageHeader(2) + GoodPackageEntry("a.bin", 1), false, {"a.bin"}},
    };
}
} // namespace scenario_package_test
using namespace scenario_package_test;

// Every case unpacks into out/ alone: refused names and damaged entries
// write nothing, and what came before a failure stays.
TEST(ScenarioPackage, UnpacksOnlyWhatIsWholeAndPlainIntoTheFolder)
{
    for (const SExtractCase& test : ExtractCases())
    {
        SCOPED_TRACE(test.what);
        NTest::CTempFolder root;
        // The package lies beside out/, inside the same root, so a file that "../x" put next to
        // out/ would show up in the comparison.
        const std::string package = root.Write("in/hunt.scn", test.package);
        std::filesystem::create_directories(root / "out");
        EXPECT_EQ(ExtractScenarioPackage(root / "out/", package), test.result);
        std::set<std::string> expected{"in/hunt.scn"};
        for (const std::string& name : test.unpacked)
            expected.insert("out/" + name);
        EXPECT_EQ(FilesBelow(root.Path()), expected);
    }
}

TEST(ScenarioPackage, WritesTheEntriesBytesAndReplacesOldFiles)
{
    NTest::CTempFolder root;
    // The old text is longer than the new one: writing without truncating would leave "new and
    // longer".
    root.Write("out/web_hunt_settings.bin", "old and longer");
    std::string package, error;
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    ASSERT_TRUE(NScnPack::BuildPackage({{"web_hunt_settings.bin", "new"}, {"web_hunt.blz", std::string("\0z", 2)}},
                                       package, error));
    EXPECT_TRUE(ExtractScenarioPackage(root / "out/", root.Write("hunt.scn", package)));
    std::string bytes;
    ASSERT_TRUE(NScnPack::ReadFile(root / "out/web_hunt_settings.bin", bytes));
    EXPECT_EQ(bytes, "new");
    ASSERT_TRUE(NScnPack::ReadFile(root / "out/web_hunt.blz", bytes));
    EXPECT_EQ(bytes, std::string("\0z", 2));
    EXPECT_FALSE(ExtractScenarioPackage(root / "out/", root / "missing.scn"));
}

// The file's CRC-32 as zlib computes it over the bytes; an empty file and a
// missing one both give 0.
TEST(ScenarioPackage, ComputesTheFilesCrc32AcrossBlocks)
{
    NTest::CTempFolder root;
    // The extra 17 bytes make the size odd, so reading in blocks of any even size ends on a
    // partial block.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) >> 3);
    const uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(large.data()), uInt(large.size()));
    EXPECT_EQ(ComputeFileCrc32(root.Write("large.bin", large)), uint32_t(expected));
    // A fixed value, so this check doesn't depend on the zlib call above.
    EXPECT_EQ(ComputeFileCrc32(root.Write("abc.bin", "abc")), 0x352441c2u);
    EXPECT_EQ(ComputeFileCrc32(root.Write("empty.bin", "")), 0u);
    EXPECT_EQ(ComputeFileCrc32(root / "missing.bin"), 0u);
}
