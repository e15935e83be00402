/*
 * Checks path text helpers, the table of named directories, folder scans and wildcard searches
 * against fixed expected results. The text helpers are pure calls compared with literals, while
 * CPathManager starts from built-in defaults that master roots and settings then change. The scan
 * and search tests build a small temporary folder and walk it, one through a callback whose return
 * values steer the scan, the other through a handle that must be closed after the last match.
 */
#include "Base/Path.h"
#include "Base/Directory.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <set>

// The extension starts after the last dot of the last path part, so the dot in "Models.v2\\Readme"
// belongs to the folder and the extension is empty. Extension and stem keep their case, while file
// name, directory and base name come back in lower case. For "dir/name." the stem loses the bare
// dot, but GetBaseNameLower keeps it.
TEST(PathFunctions, NamesExtensionsAndFolders)
{
    struct SCase
    {
        const char* path;
        const char* extension;
        const char* withoutExtension;
        const char* fileName; // neither flag
        const char* directory;
        const char* baseNameLower;
    };
    const SCase cases[] = {
        {"Data\\Models/Deer.MDL", "MDL", "Data\\Models/Deer", "deer", "data\\models", "deer.mdl"},
        {"Models.v2\\Readme", "", "Models.v2\\Readme", "readme", "models.v2", "readme"},
        {"dir/name.", "", "dir/name", "name", "dir", "name."},
        {"Shot.Final.PNG", "PNG", "Shot.Final", "shot.final", "", "shot.final.png"},
        {"plain", "", "plain", "plain", "", "plain"},
        {"", "", "", "", "", ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetExtension(c.path), c.extension);
        EXPECT_EQ(RemoveExtension(c.path), c.withoutExtension);
        EXPECT_EQ(GetFileName(c.path, false, false), c.fileName);
        EXPECT_EQ(GetDirectory(c.path), c.directory);
        EXPECT_EQ(GetBaseNameLower(c.path), c.baseNameLower);
    }
    // The first flag keeps the extension and the second keeps the directory. With the directory
    // kept, both kinds of separator stay as they were written.
    EXPECT_EQ(GetFileName("A\\B/C.Txt", true, false), "c.txt");
    EXPECT_EQ(GetFileName("A\\B/C.Txt", false, true), "a\\b/c");
    EXPECT_EQ(GetFileName("A.d\\B", false, true), "a.d\\b");
    EXPECT_EQ(ToBackslashes("a/b\\c/"), "a\\b\\c\\");
    // Lowering touches ASCII letters and leaves the bytes of Ä and Ö alone, so UTF-8 names stay
    // intact.
    EXPECT_EQ(ToLower("MiXeD-ÄÖ"), "mixed-ÄÖ");
    // StrToLower changes the text in place, so it needs a writable array and not a literal.
    char text[] = "KeyMap";
    StrToLower(text);
    EXPECT_STREQ(text, "keymap");
}

TEST(PathManager, DefaultsRootsAndSettings)
{
    CPathManager paths;
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("CharacterDirectory")), "Models\\Characters\\");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ScenarioDirectory")), "scenarios\\");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ProjectRoot")), ".\\");
    // An empty answer can mean a known entry with no value, as here, or an unknown key, as in the
    // next check. Callers can't tell the two apart from the text.
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ProjectFile")), "");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("NoSuchDirectory")), "");

    EXPECT_EQ(paths.GetFullPath("Settings/a.bin"), "Settings\\a.bin");
    // A second call adds a root and does not replace the first: two are held afterwards, and the
    // full path below is built on "/game\\", the one set first.
    paths.SetMasterRoot("/game\\");
    paths.SetMasterRoot("/game\\PC\\");
    EXPECT_EQ(paths.GetFullPath("Settings/a.bin"), "/game\\Settings\\a.bin");
    EXPECT_EQ(paths.GetFullPath(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(paths.GetMasterRoots().size(), 2u);

    std::vector<std::string> asked;
    // The reader is asked for one setting at a time. Returning nullopt keeps the present value,
    // which is why TextureDirectory still has its default while ModelDirectory changes.
    paths.ReadSettings([&](const char* key) -> std::optional<std::string> {
        asked.push_back(key);
        if (std::string(key) == "model_directory")
            return "Meshes\\";
        return std::nullopt;
    });
    // Pins the number of settings looked up. It is lower than the 29 names listed below, so some
    // directories can't be set this way; adding a setting means changing this number.
    EXPECT_EQ(asked.size(), 21u);
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ModelDirectory")), "Meshes\\");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("TextureDirectory")), "Textures\\");

    const char* names[] = {"EditorDirectory",
                           "AIDirectory",
                           "ModelDirectory",
                           "CharacterDirectory",
                           "AnimationDirectory",
                           "TextureDirectory",
                           "ParticleSystemDirectory",
                           "VegetationDirectory",
                           "RoadDirectory",
                           "SystemDirectory",
                           "SettingsDirectory",
                           "LocationDirectory",
                           "EntityDirectory",
                           "TempDirectory",
                           "RuleDirectory",
                           "WorldConstructionDirectory",
                           "AreaSetsDirectory",
                           "SequenceDirectory",
                           "MissionDirectory",
                           "MasterRoot",
                           "ProjectRoot",
                           "ProjectFile",
                           "DLCDirectory",
                           "CompiledDirectory",
                           "LogDirectory",
                           "ScreenshotsDirectory",
                           "IconsDirectory",
                           "ScenarioDirectory",
                           "ScenarioDownloadDirectory"};
    // Keys are hashes or numbers of 32 bits, so two names could share one. A set drops duplicates:
    // 29 names and the updates key must leave 30 entries, and one clash would leave 29.
    std::set<uint32_t> keys{CPathManager::UpdatesDirectoryKey()};
    for (const char* name : names)
        keys.insert(CPathManager::KeyOf(name));
    EXPECT_EQ(keys.size(), std::size(names) + 1);
}

TEST(PathManager, SettingsContainerReplacesOnlyTheDirectoriesItNames)
{
    CPathManager paths;
    CPropertyContainer settings;
    // Settings use the lower-case underscore names, whereas GetDirectory is asked with the key of
    // the directory's own name.
    settings.SetString(MakeKeyFromString("texture_directory"), "Tex\\");
    settings.SetInt(MakeKeyFromString("model_directory"), 5); // not a text: ignored
    paths.ReadSettings(settings);
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("TextureDirectory")), "Tex\\");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ModelDirectory")), "Models\\");
}

namespace
{
// Logs visits in order and answers with preset results. As the scans below show, 0 goes on, 1 from
// a directory skips its contents, 1 from a file goes on, and 2 from a file or 5 from a directory
// ends the scan.
class CRecordingCallback : public CCallback
{
public:
    int OnDirectory(const std::string&, const std::string& name, const std::string& fullPath) override
    {
        // Cuts the temporary folder's varying prefix and keeps the separator with the name: for
        // "sub" the last 3 + 1 characters give "\\sub". This needs a full path that ends in the
        // name, with no separator after it.
        visited.push_back("dir " + fullPath.substr(fullPath.size() - name.size() - 1));
        return directoryResult;
    }
    int OnFile(const std::string&, const std::string& name, const std::string&) override
    {
        visited.push_back(name);
        return name == stopAt ? fileStopResult : fileResult;
    }
    std::vector<std::string> visited;
    int directoryResult = 0;
    int fileResult = 0;
    int fileStopResult = 2;
    std::string stopAt;
};
} // namespace

TEST(ScanDirectory, OrderDescentAndResults)
{
    CTempFolder folder;
    // Written out of name order on purpose, so that the sorted result can't come from the order of
    // creation.
    folder.Write("b.txt", "");
    folder.Write("a.txt", "");
    folder.Write(".hidden", "");
    folder.Write("sub/c.txt", "");
    folder.Write("z.txt", "");

    CRecordingCallback all;
    EXPECT_TRUE(ScanDirectory(all, folder.Path()));
    // Files and folders share one name order, and a folder's contents follow straight after it.
    // The name with a leading dot is not reported.
    EXPECT_EQ(all.visited, (std::vector<std::string>{"a.txt", "b.txt", "dir \\sub", "c.txt", "z.txt"}));

    CRecordingCallback skip;
    skip.directoryResult = 1;
    skip.fileResult = 1;
    EXPECT_TRUE(ScanDirectory(skip, folder.Path()));
    EXPECT_EQ(skip.visited, (std::vector<std::string>{"a.txt", "b.txt", "dir \\sub", "z.txt"}));

    CRecordingCallback stop;
    stop.stopAt = "c.txt";
    // The stop comes from inside the subfolder and must end the outer level too, otherwise z.txt
    // would be last.
    EXPECT_FALSE(ScanDirectory(stop, folder.Path()));
    EXPECT_EQ(stop.visited.back(), "c.txt");

    CRecordingCallback end;
    end.directoryResult = 5;
    EXPECT_FALSE(ScanDirectory(end, folder.Path()));

    CRecordingCallback missing;
    // A folder that does not exist counts as an empty scan that ran to its end, not as a stopped
    // one.
    EXPECT_TRUE(ScanDirectory(missing, folder / "none"));
    EXPECT_TRUE(missing.visited.empty());
}

TEST(FindFile, PatternsInNameOrder)
{
    CTempFolder folder;
    // The names differ in case from the pattern and one has no dot, yet "*.*" must match all
    // three. Their order does depend on case: capital T sorts before small t, which puts
    // THETERVOKSAVE00.sav first.
    folder.Write("theTervokSave01.sav", "123");
    folder.Write("THETERVOKSAVE00.sav", "");
    folder.Write("theTervokSave", "");
    folder.Write("other.sav", "");

    std::vector<std::string> names;
    SFindRecord record;
    const intptr_t handle = FindFirstFile(record, folder.Path() + "\\thetervoksave*.*");
    ASSERT_NE(handle, -1);
    // FindFirstFile has already filled the record with the first match, so it is stored before
    // asking for the next. Zero from FindNextFile means another match was found.
    do
        names.push_back(record.name);
    while (FindNextFile(handle, record) == 0);
    FindClose(handle);
    EXPECT_EQ(names,
              (std::vector<std::string>{"THETERVOKSAVE00.sav", "theTervokSave", "theTervokSave01.sav"}));
    // The call that finds no more matches leaves the record alone, so it still holds the last file
    // with its 3 bytes, "123".
    EXPECT_EQ(record.size, 3u);

    EXPECT_EQ(FindFirstFile(record, folder.Path() + "\\*.dmp"), -1);
    EXPECT_EQ(FindFirstFile(record, folder.Path() + "\\missing\\*.*"), -1);
    EXPECT_EQ(FindNextFile(handle, record), -1);
}
