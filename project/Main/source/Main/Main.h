#pragma once
#include "GameSystem/Game.h"
#include "GameSystem/GameSystemManager.h"
#include "platform/Window/Window.h"

#include <cstdint>
#include <string>
#include <vector>

class CCommandLine;
class CPathManager;
namespace NPlatform
{
struct SCrashInfo;
}
namespace NGraphicsEngine
{
struct SDisplaySettings;
}

// The process-wide values of the shell.
struct SShellState
{
    NPlatform::WindowHandle mainWindow = nullptr;
    std::string currentDirectory;
    std::string modulePath;
    bool inactive = false;
    int inactivePasses = 0;
    bool soundPausedByDeactivation = false;
    bool maximized = false;
    int lastClientWidth = 0;
    int lastClientHeight = 0;
    NPlatform::SRect sizeMoveClientRect;
    // Empty: the localised text system's default.
    std::string language;
    // The page a crash opens, from the project file; empty: none.
    std::string troubleshootingUrl;
};

// The shell of the process: entry, window, message loop and the way out.
// It has no instance data; everything runs on the main thread.
class CMain
{
public:
    static int WinMain(int showCommand);

    static bool Run();
    static uintptr_t RunMessageLoop();
    // Plays the commands of the file TERVOK_SCRIPT names, once per frame.
    static void StartRunScript();
    static bool Update();

    static void InitSettings();
    // Deletes the archive system when it found no archive: files are then
    // looked up on disk alone.
    static void DropEmptyArchiveSystem();
    static void InitProject();
    static void CreateGame();
    static void ReadConnectOptions();
    static bool RegisterWindowClass();
    // Creates the main window for the display record and shows it.
    static NPlatform::WindowHandle CreateMainWindow(const NGraphicsEngine::SDisplaySettings& display,
                                                    int showCommand);
    static intptr_t WindowProc(NPlatform::WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
    static void OnActivate();
    static void OnDeactivate();
    static void OnDisplaySizeChanged();
    // Ends the process through the system manager; returns only when no
    // manager exists.
    static void Shutdown(int runResult);

    // The per-build display settings file and the options.
    static const char* GetDisplaySettingsFileName(int buildEnvironment);
    // False when the file does not open. A version other than 127 stops the
    // process with a message and a non-zero exit code.
    static bool ReadDisplaySettingsFile(const std::string& path, NGraphicsEngine::SDisplaySettings& display);
    static void ApplyOptions(const CCommandLine& options, NGraphicsEngine::SDisplaySettings& display);
    static void PrintHelp();

    // Process services.
    static void WriteVersionFile();
    static bool CheckWindowsVersion();
    static void ShowOldWindowsMessage();
    static void WaitForRelaunchHandover();
    static bool AcquireSingleInstance();
    static void ReleaseSingleInstance();
    static void ReleaseCapsLock();
    static bool Relaunch();
    // The crash filter: the report, the online session closed, the
    // troubleshooting page opened when the project names one. The platform layer then ends the process
    // with a non-zero code.
    static void UnhandledExceptionFilter(const NPlatform::SCrashInfo& crash);
    // Writes the crash dump into the current directory and starts the
    // uploader with its name; returns the dump writer's result.
    static bool ReportCrash(const NPlatform::SCrashInfo& crash);
    static bool ReportCrash(const char* what);

    static SShellState& State();
    // Forgets the shell's values and owned objects (tests).
    static void ResetState();

    static constexpr int kDisplaySettingsVersion = 127;
    static constexpr int kInactiveFrames = 10;
    static constexpr int kMinimumClientSize = 256;
};

// "Build_version_%d" for the build's compile date and hour.
void GetBuildVersionText(char* buffer, size_t size);

// Start-up before the entry: the path manager with the master roots and the
// user folders, and the event system, which every handler needs. Registers
// ShutdownFoundation to run at a normal process exit.
void InitFoundation();
void ShutdownFoundation();
// Records the downloaded-content and updates folders under `root` (the
// current directory and "\") and creates and records the user folders.
void RecordUserFolders(CPathManager& paths, const std::string& root);

// The crash-report uploader: a program beside the executable that takes the
// dump's name, "#" and the build version text as its only argument.
extern const char kCrashUploaderName[];
// Opens the troubleshooting page in the user's browser. Only a web address
// (http or https) is opened, and nothing when it is empty; false when
// nothing was started.
bool OpenTroubleshootingPage(const std::string& address, long* processId = nullptr);
std::vector<std::string> GetCrashUploaderArguments(const std::string& dumpName, const char* buildVersion);
// Starts the uploader from `folder` when it is there; false otherwise.
bool StartCrashUploader(const std::string& folder, const std::string& dumpName, long* processId = nullptr);
// Writes a dump of the crash into `folder`; its name goes to `dumpName`.
bool WriteCrashDump(const std::string& folder, const NPlatform::SCrashInfo& crash, std::string& dumpName);

// The upward seams (SystemTable.cpp): what the registry and the game flow
// are built with.
CGameSystemManager::SHooks InstallSystemTable();
SGameFlow InstallGameFlow();
