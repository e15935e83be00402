/*
 * Tests what the shell does for its process as a whole: the single-instance lock, the handover on
 * a relaunch, the recorded folders, crash dumps, and the uploader and browser it starts. The tests
 * use real files, child processes and signals under the fixture's m_root, and judge mostly by what
 * is left on disk. Where another program would be started, a small shell script takes its place
 * and writes down its arguments, so a test waits for that child before reading them. Current
 * directory and environment belong to the whole process, so a test that changes them here also has
 * to put them back.
 */
#include "ShellFixture.h"

#include "Base/PathManager.h"
#include "GameSystem/Project.h"
#include "platform/Crash/CrashDump.h"
#include "platform/System/Crash.h"
#include "platform/System/Folders.h"
#include "platform/System/NamedMutex.h"

#include <csignal>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
// Both names have to equal the ones the shell itself locks. The tests reach the same mutexes from
// the other side through them, and with a different name they would meet no rival.
const char kInstanceName[] = "Local\\TERVOK-39291D0A-900F-4c8d-B051-E0EDF94517A6";
const char kHandoverName[] = "Local\\TERVOK-B2ACCCF6-58AF-4554-BB95-ED92A088847F";

// A file that cannot be opened reads as an empty string, with no error. Opened() relies on that to
// say that no page was opened.
std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string BuildVersion()
{
    char text[512];
    GetBuildVersionText(text, sizeof text);
    return text;
}

// Looks at the folder itself and not below it. The order of the entries is unspecified, so callers
// first assert that there is exactly one dump and then take found[0].
std::vector<std::filesystem::path> DumpsIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".dmp")
            dumps.push_back(entry.path());
    return dumps;
}

using ProcessServicesTest = ShellTest;

TEST_F(ProcessServicesTest, OneInstanceHoldsTheLockAtATime)
{
    ASSERT_TRUE(CMain::AcquireSingleInstance());
    NPlatform::CNamedMutex other;
    // Create succeeds on a name that is already held, even when ownership is asked for.
    // AlreadyExists and IsOwned tell the two cases apart, so a caller must look at them and not
    // just at the result.
    ASSERT_TRUE(other.Create(kInstanceName, true));
    EXPECT_TRUE(other.AlreadyExists());
    EXPECT_FALSE(other.IsOwned());
    EXPECT_TRUE(std::filesystem::exists(NPlatform::CNamedMutex::LockFilePath(kInstanceName)));

    // Once the first lets go, the other takes it, and the shell cannot.
    CMain::ReleaseSingleInstance();
    EXPECT_TRUE(other.Wait());
    EXPECT_FALSE(CMain::AcquireSingleInstance());
    // Closing gives up the ownership that Wait obtained; without it the last acquire would be
    // refused like the one before.
    other.Close();
    EXPECT_TRUE(CMain::AcquireSingleInstance());
}

TEST_F(ProcessServicesTest, RelaunchedProcessWaitsForItsPredecessorToEnd)
{
    // The pipe carries one byte from child to parent, saying that the child has tried for the
    // handover lock and whether it got it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::filesystem::path marker = m_root / "predecessor-ended";
    const pid_t predecessor = ::fork();
    ASSERT_GE(predecessor, 0);
    if (predecessor == 0)
    {
        // The child never releases this mutex itself: the end of the process has to free it, which
        // is the case the test is about.
        NPlatform::CNamedMutex handover;
        const bool owned = handover.Create(kHandoverName, true) && handover.IsOwned();
        const char byte = owned ? 1 : 0;
        (void)::write(ready[1], &byte, 1);
        ::usleep(100 * 1000);
        // The temporary stream closes, and so flushes, at the end of this statement. It has to, as
        // _exit runs no destructors; _exit also keeps the child from going on into the test
        // runner.
        std::ofstream(marker) << "ended";
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has the lock. Without this the parent could reach the handover first,
    // find it free and pass without having waited.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    CMain::WaitForRelaunchHandover();
    // The child writes the marker about 100 ms after it took the lock, just before it ends. If the
    // marker exists here, the wait lasted until then.
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(CMain::AcquireSingleInstance());
    int status = 0;
    ::waitpid(predecessor, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(ProcessServicesTest, FoundationRecordsMasterRootsAndUserFolders)
{
    // The process keeps the first foundation, made in whatever folder the
    // first test ran in: make it afresh in this one.
    CPathManager::SetInstance(nullptr);
    InitFoundation();
    const CPathManager* shared = CPathManager::GetInstance();
    ASSERT_NE(shared, nullptr);
    ASSERT_GE(shared->GetMasterRoots().size(), 2u);
    // Roots end in a backslash even on this platform, and the PC root is the first root with
    // "PC\\" added, so the order of the two matters.
    const std::string root = NPlatform::GetCurrentDirectory() + "\\";
    EXPECT_EQ(shared->GetMasterRoots()[0], root);
    EXPECT_EQ(shared->GetMasterRoots()[1], root + "PC\\");

    // With XDG_DATA_HOME unset the data folders fall back to .local/share under the home folder,
    // which is what the cases below expect.
    unsetenv("XDG_DATA_HOME");
    // A separate manager takes the user folders, so the shared one checked above keeps its own
    // entries.
    CPathManager paths;
    RecordUserFolders(paths, "/game\\");
    const std::string home = m_root.string();
    struct SCase
    {
        uint32_t key;
        std::string directory;
    };
    const SCase cases[] = {
        {CPathManager::KeyOf("DLCDirectory"), "/game\\downloaded_content"},
        {CPathManager::UpdatesDirectoryKey(), "/game\\updates"},
        {CPathManager::KeyOf("ScreenshotsDirectory"), home + "/Pictures\\theTervok\\Screenshots\\"},
        {CPathManager::KeyOf("IconsDirectory"), home + "/.local/share\\theTervok\\Icons\\"},
        {CPathManager::KeyOf("ScenarioDownloadDirectory"), home + "/.local/share\\theTervok\\Scenarios\\"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(paths.GetDirectory(c.key), c.directory);
    // The recorded names mix slashes and backslashes, while the folders on disk are ordinary
    // nested ones: "/Pictures\\theTervok" is found as Pictures/theTervok.
    EXPECT_TRUE(std::filesystem::is_directory(m_root / "Pictures/theTervok/Screenshots"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / ".local/share/theTervok/Icons"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root / ".local/share/theTervok/Scenarios"));
}

TEST_F(ProcessServicesTest, MissingUserFoldersLeaveOnlyTheirKeysUnset)
{
    // A file where the pictures folder should be: no screenshots folder.
    std::filesystem::remove_all(m_root / "Pictures");
    // With a plain file of that name in the way, no folder can be created below it, while the data
    // folders do not pass through it.
    std::ofstream(m_root / "Pictures") << "not a folder";
    CPathManager paths;
    RecordUserFolders(paths, "/game\\");
    EXPECT_EQ(paths.GetDirectory(CPathManager::KeyOf("ScreenshotsDirectory")), "");
    EXPECT_NE(paths.GetDirectory(CPathManager::KeyOf("IconsDirectory")), "");
    EXPECT_NE(paths.GetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory")), "");

    // No home at all: only the folders under the current directory.
    unsetenv("HOME");
    CPathManager homeless;
    RecordUserFolders(homeless, "/game\\");
    EXPECT_EQ(homeless.GetDirectory(CPathManager::KeyOf("DLCDirectory")), "/game\\downloaded_content");
    EXPECT_EQ(homeless.GetDirectory(CPathManager::KeyOf("IconsDirectory")), "");
    EXPECT_EQ(homeless.GetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory")), "");
    // HOME belongs to the process, so it is put back for whatever runs next.
    setenv("HOME", m_root.c_str(), 1);
}

using ProcessServicesDeathTest = ShellTest;

TEST_F(ProcessServicesDeathTest, CrashLeavesADumpNamedForTheProcessAndEndsNonZero)
{
    const std::filesystem::path dumps = m_root / "cwd";
    std::filesystem::create_directories(dumps);
    NPlatform::SetExitHook(nullptr);
    // The statement runs in a child process, so the changed PATH, directory and crash filter never
    // reach this one. Only the dump file and the exit code come back: 128 plus the signal number,
    // so 139 for SIGSEGV as signal 11.
    EXPECT_EXIT(
        {
            // No browser to open here.
            setenv("PATH", m_root.c_str(), 1);
            std::filesystem::current_path(dumps);
            NPlatform::SetCrashDumpType(NPlatform::kCrashDumpWithProcessThreadData);
            NPlatform::SetCrashFilter(&CMain::UnhandledExceptionFilter);
            int* volatile target = nullptr;
            *target = 1;
        },
        testing::ExitedWithCode(128 + SIGSEGV), "");

    const std::vector<std::filesystem::path> found = DumpsIn(dumps);
    ASSERT_EQ(found.size(), 1u);
    // The last two groups are compared with the text of the dump: a name ending in
    // _1_1234_1235.dmp must go with "process: 1234" and "thread: 1235".
    const std::regex shape(R"(tervok_tervok_v\d{8}_t\d{6}_(\d+)_(\d+)_(\d+)\.dmp)");
    std::smatch name;
    const std::string fileName = found[0].filename().string();
    ASSERT_TRUE(std::regex_match(fileName, name, shape)) << fileName;
    const std::string text = ReadWholeFile(found[0]);
    EXPECT_NE(text.find("version: " + BuildVersion() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dump type: 0x100\n"), std::string::npos);
    EXPECT_NE(text.find("signal: 11 SIGSEGV\n"), std::string::npos);
    EXPECT_NE(text.find("process: " + name[2].str() + "\n"), std::string::npos);
    EXPECT_NE(text.find("thread: " + name[3].str() + "\n"), std::string::npos);
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
}

TEST_F(ProcessServicesTest, GuardedCrashReportWritesTheDumpIntoTheCurrentDirectory)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    const bool reported = CMain::ReportCrash("broken state");
    // The directory is put back before the first check, so a failed assertion cannot leave later
    // tests in m_root.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(reported);
    const std::vector<std::filesystem::path> found = DumpsIn(m_root);
    ASSERT_EQ(found.size(), 1u);
    const std::string text = ReadWholeFile(found[0]);
    // A report made from a message and not from a signal carries signal number 0, and its text
    // goes into the "what" line.
    EXPECT_NE(text.find("signal: 0 exception\n"), std::string::npos) << text;
    EXPECT_NE(text.find("what: broken state\n"), std::string::npos);
}

// The uploader here records its argument vector.
class CrashUploaderTest : public ShellTest
{
protected:
    // Writes a script that puts its argument count on the first line of "arguments" and then one
    // argument to a line, so a single argument a.dmp#v gives "1\na.dmp#v\n". The permissions are a
    // parameter so that a test can leave out the execute bit.
    void InstallUploader(std::filesystem::perms permissions)
    {
        const std::filesystem::path program = m_root / kCrashUploaderName;
        std::ofstream(program)
            << "#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/arguments\"\n"
               "printf '%s\\n' \"$#\" > \"$out\"\n"
               "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$out\"; done\n";
        std::filesystem::permissions(program, permissions);
    }
};

TEST_F(CrashUploaderTest, DumpNameAndVersionArriveAsOneArgumentNoShellSees)
{
    InstallUploader(std::filesystem::perms::owner_all);
    // A shell that parsed this name would split it at the spaces and run the touch commands,
    // creating pwned or pwned2. Passed straight on as one argument, it arrives unchanged.
    const std::string hostile = (m_root / "dump; touch pwned $(touch pwned2) `x` 'q'.dmp").string();
    long child = 0;
    ASSERT_TRUE(StartCrashUploader(m_root.string(), hostile, &child));
    int status = 0;
    // The script writes its file while it runs, so the file is complete only once the child has
    // ended.
    ASSERT_EQ(::waitpid(pid_t(child), &status, 0), pid_t(child));
    EXPECT_EQ(ReadWholeFile(m_root / "arguments"), "1\n" + hostile + "#" + BuildVersion() + "\n");
    EXPECT_FALSE(std::filesystem::exists(m_root / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "pwned2"));
    EXPECT_EQ(GetCrashUploaderArguments("a.dmp", "Build_version_820330"),
              std::vector<std::string>{"a.dmp#Build_version_820330"});
}

TEST_F(CrashUploaderTest, MissingOrNonExecutableUploaderIsNotStarted)
{
    EXPECT_FALSE(StartCrashUploader(m_root.string(), "a.dmp"));
    InstallUploader(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(StartCrashUploader(m_root.string(), "a.dmp"));
    EXPECT_FALSE(std::filesystem::exists(m_root / "arguments"));
}

// The browser opener here appends its argument vector to a file.
class TroubleshootingPageTest : public ShellTest
{
protected:
    // The base SetUp comes first because m_root is used right after it. The script's folder goes
    // to the front of PATH so that it is found before an installed xdg-open, and the rest of PATH
    // stays for the tools the script needs.
    void SetUp() override
    {
        ShellTest::SetUp();
        const std::filesystem::path opener = m_root / "bin" / "xdg-open";
        std::filesystem::create_directories(opener.parent_path());
        std::ofstream(opener) << "#!/bin/sh\n"
                                 "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '"
                              << (m_root / "opened").string() << "'; done\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        setenv("PATH", ((m_root / "bin").string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        ShellTest::TearDown();
    }

    // Opens the page and waits for the opener to finish.
    bool OpenAndWait(const std::string& address)
    {
        long child = 0;
        if (!OpenTroubleshootingPage(address, &child))
            return false;
        int status = 0;
        EXPECT_EQ(::waitpid(pid_t(child), &status, 0), pid_t(child));
        return true;
    }
    std::string Opened() const { return ReadWholeFile(m_root / "opened"); }

    std::string m_savedPath;
};

TEST_F(TroubleshootingPageTest, OnlyAWebAddressIsOpened)
{
    for (const char* refused : {"", "file:///etc/passwd", "--help", "javascript:alert(1)", "/usr/bin/xterm"})
        EXPECT_FALSE(OpenAndWait(refused)) << refused;
    EXPECT_EQ(Opened(), "");
    const std::string address = "https://help.example/tervok?crash=1;x=$(touch pwned)";
    EXPECT_TRUE(OpenAndWait(address));
    // The scheme is matched without regard to case, and the address is handed on as written: the
    // file shows HTTP and not http.
    EXPECT_TRUE(OpenAndWait("HTTP://help.example/"));
    EXPECT_EQ(Opened(), address + "\nHTTP://help.example/\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

// The crash filter opens the project's page, and nothing without one: the
// crash then only writes its dump.
TEST_F(TroubleshootingPageTest, CrashFilterOpensThePageOnlyWhenTheProjectNamesOne)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    NPlatform::SCrashInfo crash;
    crash.what = "test crash";
    CMain::UnhandledExceptionFilter(crash);
    // A later open shows whether the filter started one before it.
    EXPECT_TRUE(OpenAndWait("https://marker.example/"));
    EXPECT_EQ(Opened(), "https://marker.example/\n");
    // The opener has run once, for the marker, yet there is a dump: writing it does not depend on
    // a page.
    EXPECT_EQ(DumpsIn(m_root).size(), 1u);

    CMain::State().troubleshootingUrl = "https://help.example/";
    CMain::UnhandledExceptionFilter(crash);
    std::filesystem::current_path(previous);
    // The opener is the only child left to wait for.
    ::waitpid(-1, nullptr, 0);
    EXPECT_EQ(Opened(), "https://marker.example/\nhttps://help.example/\n");
}

// The address comes from the project file's project information; the
// sample project leaves it empty.
TEST_F(TroubleshootingPageTest, AddressIsReadFromTheProjectFile)
{
    // The stream is a temporary, so the file is closed and complete before InitProject reads it.
    std::ofstream(m_root / "Tervok.qzproj")
        << "<object name=\"kolvenard_engine_project\">\n"
           "\t<object name=\"project_info\">\n"
           "\t\t<value name=\"project_name\" type=\"string\">Tervok</value>\n"
           "\t\t<value name=\"troubleshooting_url\" type=\"string\">https://help.example/</value>\n"
           "\t</object>\n"
           "</object>\n";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    CMain::InitProject();
    std::filesystem::current_path(previous);
    EXPECT_EQ(CMain::State().troubleshootingUrl, "https://help.example/");

#ifdef TERVOK_SAMPLE_DATA_DIR
    CMain::ResetState();
    std::filesystem::current_path(TERVOK_SAMPLE_DATA_DIR);
    CMain::InitProject();
    std::filesystem::current_path(previous);
    // An empty address would also follow from a project that failed to load, so the test first
    // makes sure that one is loaded.
    EXPECT_TRUE(CSingle<CProjectManager>::GetInstance()->HasCurrentProject());
    EXPECT_EQ(CMain::State().troubleshootingUrl, "");
#endif
}
} // namespace
