/*
 * Looks after the process around the game: base singletons and data folders, the single-instance
 * and relaunch mutexes, the version file, and crash reporting. InitFoundation creates the path
 * manager and the event system where none exist and registers ShutdownFoundation to run at exit.
 * On a crash, UnhandledExceptionFilter writes a dump through ReportCrash, which then starts the
 * uploader, and afterwards disconnects the online client and opens the troubleshooting page. The
 * mutexes and the foundation sit in function-local statics, so they are built on first use.
 */
#include "Main/Main.h"
#include "Main/SystemWiring.h"

#include "Base/Archive.h"
#include "Base/BuildVersion.h"
#include "Base/CrashDumpName.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/Path.h"
#include "Base/PathManager.h"
#include "GameSystem/CommandLineOptions.h"
#include "Online/QuilmClient.h"
#include "platform/Crash/CrashDump.h"
#include "platform/System/Crash.h"
#include "platform/System/FileSystem.h"
#include "platform/System/Folders.h"
#include "platform/System/NamedMutex.h"
#include "platform/System/Process.h"
#include "platform/System/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

const char kCrashUploaderName[] = "TervokCrashUploader";

namespace
{
const char kSingleInstanceMutex[] = "Local\\TERVOK-39291D0A-900F-4c8d-B051-E0EDF94517A6";
const char kRelaunchMutex[] = "Local\\TERVOK-B2ACCCF6-58AF-4554-BB95-ED92A088847F";
// The system's own text for a system too old to run the program.
const char kOldSystemText[] = "The specified program requires a newer version of Windows.";

NPlatform::CNamedMutex& SingleInstance()
{
    static NPlatform::CNamedMutex mutex;
    return mutex;
}

NPlatform::CNamedMutex& RelaunchHandover()
{
    // A static, because Relaunch must keep the mutex after it returns, until the process ends.
    static NPlatform::CNamedMutex mutex;
    return mutex;
}

// What InitFoundation creates and ShutdownFoundation deletes.
struct SFoundation
{
    // Empty when the singleton already existed at InitFoundation; ShutdownFoundation then leaves
    // that foreign instance registered.
    std::unique_ptr<CPathManager> paths;
    std::unique_ptr<CEventSystem> events;
};

SFoundation& Foundation()
{
    static SFoundation foundation;
    return foundation;
}

struct SUserFolder
{
    NPlatform::EUserFolder folder;
    const char* subfolder;
    const char* key;
};

// Each row gives the system folder, the part below it and the path manager key that
// RecordUserFolders files the result under.
const SUserFolder kUserFolders[] = {
    {NPlatform::EUserFolder::Pictures, "theTervok\\Screenshots\\", "ScreenshotsDirectory"},
    {NPlatform::EUserFolder::LocalAppData, "theTervok\\Icons\\", "IconsDirectory"},
    {NPlatform::EUserFolder::LocalAppData, "theTervok\\Scenarios\\", "ScenarioDownloadDirectory"},
};

// Appends with one "\" between, as the data names are written.
std::string AppendDataPath(const std::string& path, const char* name)
{
    // An empty path gets no separator, so the name stays relative. For example "/home/u" and
    // "Icons\" give "/home/u\Icons\", while "/home/u/" gets no second separator.
    if (path.empty() || path.back() == '\\' || path.back() == '/')
        return path + name;
    return path + "\\" + name;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/opt/game/Main" gives "/opt/game"; a bare "Main" gives ".", the current directory.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

void GetBuildVersionText(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    // Cuts the text to fit and still ends it with a zero. Build 1234 reads "Build_version_1234".
    std::snprintf(buffer, size, "Build_version_%d", GetBuildVersion());
}

void RecordUserFolders(CPathManager& paths, const std::string& root)
{
    // The root must already end in a separator, since the names are joined on directly.
    paths.SetDirectory(CPathManager::KeyOf("DLCDirectory"), root + "downloaded_content");
    paths.SetDirectory(CPathManager::UpdatesDirectoryKey(), root + "updates");
    for (const SUserFolder& entry : kUserFolders)
    {
        std::string folder;
        // A folder that cannot be found or created leaves its key unset here, and the remaining
        // entries are still tried.
        if (!NPlatform::GetUserFolder(entry.folder, folder, true))
            continue;
        const std::string path = AppendDataPath(folder, entry.subfolder);
        // The directory is created under the normalized path, but the path manager is given the
        // data form with its "\" separators.
        if (NPlatform::CreateDirectories(NPlatform::NormalizePath(path)))
            paths.SetDirectory(CPathManager::KeyOf(entry.key), path);
    }
}

void InitFoundation()
{
    // Touched before std::atexit below, so the static is destroyed after the exit handler has run
    // and the handler still finds it whole.
    SFoundation& foundation = Foundation();
    if (!CPathManager::GetInstance())
    {
        foundation.paths = std::make_unique<CPathManager>();
        CPathManager::SetInstance(foundation.paths.get());
        const std::string root = NPlatform::GetCurrentDirectory() + "\\";
        foundation.paths->SetMasterRoot(root);
        foundation.paths->SetMasterRoot(root + "PC\\");
        RecordUserFolders(*foundation.paths, root);
    }
    if (!CEventSystem::GetInstance())
    {
        foundation.events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(foundation.events.get());
    }
    // Registered once, however often InitFoundation runs. If atexit refuses, the flag stays false
    // and the next call tries again.
    static bool registered = false;
    if (!registered)
        registered = std::atexit(&ShutdownFoundation) == 0;
}

void ShutdownFoundation()
{
    SFoundation& foundation = Foundation();
    // The instance pointer is cleared before the object goes, and just when it still points at
    // ours. A second run, by hand and then at exit, finds both pointers empty and skips these
    // steps.
    if (foundation.events && CEventSystem::GetInstance() == foundation.events.get())
        CEventSystem::SetInstance(nullptr);
    foundation.events.reset();
    if (foundation.paths && CPathManager::GetInstance() == foundation.paths.get())
        CPathManager::SetInstance(nullptr);
    foundation.paths.reset();
    // The shell owns the archive system and has freed it by now.
    CArchive::SetInstance(nullptr);
    StopAIMemory();
}

void CMain::WriteVersionFile()
{
    const CCommandLine options;
    if (!options.HasOption("version"))
        return;
    FILE* file = std::fopen("exe_version", "w");
    if (!file)
        return;
    char text[512];
    GetBuildVersionText(text, sizeof text);
    std::fputs(text, file);
    std::fclose(file);
}

// Every system this program builds for is new enough.
bool CMain::CheckWindowsVersion() { return true; }

void CMain::ShowOldWindowsMessage() { NPlatform::MessageBox(nullptr, kOldSystemText); }

void CMain::WaitForRelaunchHandover()
{
    NPlatform::CNamedMutex handover;
    // If the mutex cannot be made there is nothing to wait on, and startup goes on. It waits just
    // when the name already exists, which is the case while a relaunching process holds it.
    if (!handover.Create(kRelaunchMutex, true))
        return;
    if (handover.AlreadyExists())
        handover.Wait();
    handover.Close();
}

bool CMain::AcquireSingleInstance()
{
    NPlatform::CNamedMutex& mutex = SingleInstance();
    // An existing name means another instance runs, and counts as a refusal just like a failed
    // create. The handle is closed so that the refused process does not keep the name.
    if (!mutex.Create(kSingleInstanceMutex, true) || mutex.AlreadyExists())
    {
        mutex.Close();
        return false;
    }
    return true;
}

void CMain::ReleaseSingleInstance() { SingleInstance().Close(); }

// No keyboard state to change on this system.
void CMain::ReleaseCapsLock() {}

bool CMain::Relaunch()
{
    // Held until this process ends, so the new one waits for it.
    RelaunchHandover().Create(kRelaunchMutex, true);
    // The new process gets the same program and working directory but no arguments. A failed start
    // is logged.
    const SShellState& state = State();
    if (!NPlatform::StartProcess(state.modulePath, {}, state.currentDirectory))
        DebugPrintf("CMain: relaunch of %s failed\n", state.modulePath.c_str());
    return true;
}

std::vector<std::string> GetCrashUploaderArguments(const std::string& dumpName, const char* buildVersion)
{
    // One argument, name and version joined by "#": "a.dmp" and "Build_version_7" give
    // "a.dmp#Build_version_7". A null version leaves the part after "#" empty.
    return {dumpName + "#" + (buildVersion ? buildVersion : "")};
}

bool StartCrashUploader(const std::string& folder, const std::string& dumpName, long* processId)
{
    const std::string program = NPlatform::PathAppend(folder, kCrashUploaderName);
    // Without an uploader beside the program no process is started.
    if (!NPlatform::IsExecutable(program))
        return false;
    char version[512];
    GetBuildVersionText(version, sizeof version);
    return NPlatform::StartProcess(program, GetCrashUploaderArguments(dumpName, version), std::string(),
                                   processId);
}

bool WriteCrashDump(const std::string& folder, const NPlatform::SCrashInfo& crash, std::string& dumpName)
{
    // The name keeps its "\" separator; the file lands where the file layer
    // puts such a name.
    dumpName = NPlatform::NormalizePath(MakeCrashDumpPath(folder));
    char version[512];
    GetBuildVersionText(version, sizeof version);
    return NPlatform::WriteCrashDumpFile(dumpName.c_str(), crash, version);
}

bool CMain::ReportCrash(const NPlatform::SCrashInfo& crash)
{
    std::string dumpName;
    // dumpName is filled in even when writing fails, so the message below can name the file.
    const bool written = WriteCrashDump(NPlatform::GetCurrentDirectory(), crash, dumpName);
    if (!written)
    {
        DebugPrintf("CMain: the crash dump %s could not be written\n", dumpName.c_str());
        return false;
    }
    const std::string& module = State().modulePath;
    // Once the dump is on disk the report counts as done, whether or not the uploader starts.
    StartCrashUploader(FolderOf(module.empty() ? NPlatform::GetModulePath() : module), dumpName);
    return true;
}

bool CMain::ReportCrash(const char* what)
{
    NPlatform::SCrashInfo crash;
    crash.what = what;
    crash.threadId = static_cast<long>(NPlatform::GetCurrentThreadId());
    return ReportCrash(crash);
}

void CMain::UnhandledExceptionFilter(const NPlatform::SCrashInfo& crash)
{
    // The dump comes first, while the state is closest to the crash. Its result is not looked at,
    // so the disconnect and the page follow even when no dump was written.
    ReportCrash(crash);
    if (CQuilmClient* client = CQuilmClient::GetInstance())
        client->Disconnect();
    OpenTroubleshootingPage(State().troubleshootingUrl);
}

bool OpenTroubleshootingPage(const std::string& address, long* processId)
{
    if (address.empty())
        return false;
    // Anything but a web address could make the opener run or show a local
    // file.
    const std::string lower = ToLower(address);
    if (lower.rfind("https://", 0) != 0 && lower.rfind("http://", 0) != 0)
    {
        DebugPrintf("CMain: the troubleshooting address \"%s\" is not a web address; nothing opened\n",
                    address.c_str());
        return false;
    }
    return NPlatform::StartProcess("xdg-open", {address}, std::string(), processId);
}
