/*
 * Carries the process from start to exit. WinMain reads settings and options and creates the
 * window, Run builds the project, the core systems and the game, the message loop then plays
 * frames through Update, and Shutdown takes everything down. The long-lived objects sit in one
 * static owner, while CMain::State() holds the window and activation state that the loop and the
 * window procedure share. Losing focus switches the window procedure to its inactive handler,
 * silences sound and input, and after some passes makes the loop idle until focus returns.
 * Settings must precede the window, and the window must precede Run.
 */
#include "Main/Main.h"

#include "Base/Archive.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/MemoryManager.h"
#include "Base/Profiler.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/Character.h"
#include "Game/Flow/GameStates.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Player/Player.h"
#include "Game/Steering/SteeringUtil.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/BuildEnvironment.h"
#include "GameSystem/CommandLineOptions.h"
#include "GameSystem/Game.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Project.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/SkinnedMergeModel.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"
#include "Main/FrameCounter.h"
#include "Main/RunScript.h"
#include "Main/RunScriptGame.h"
#include "Main/SettingsTargets.h"
#include "Online/QuilmClient.h"
#include "Online/ServiceUrl.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Crash/CrashDump.h"
#include "platform/Input/InputDevices.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/AsyncIo.h"
#include "platform/System/Crash.h"
#include "platform/System/Folders.h"
#include "platform/System/Process.h"
#include "platform/System/Time.h"

#include <exception>
#include <memory>
#include <vector>

using namespace NPlatform;
using NGraphicsEngine::CGraphicsEnginePC_D3D;
using NGraphicsEngine::g_displaySettings;
using NGraphicsEngine::SDisplaySettings;

namespace
{
const char kWindowClass[] = "theTervok";
const char kWindowTitle[] = "theTervok";

// What the shell creates and owns until the process ends.
struct SShellObjects
{
    // Whatever Shutdown leaves behind is destroyed at exit in reverse order of declaration, so an
    // object belongs below those it uses.
    std::unique_ptr<CArchive> archives;
    std::unique_ptr<CSettingsManager> settings;
    std::unique_ptr<CProjectManager> projects;
    std::unique_ptr<CGameSystemManager> manager;
    std::unique_ptr<CGame> game;
    std::unique_ptr<CFrameCounter> frameCounter;
    std::unique_ptr<CRunScript> runScript;
};

SShellObjects& Objects()
{
    static SShellObjects objects;
    return objects;
}

CGame* Game() { return CGame::GetInstance(); }

void ReportOutOfMemory(size_t blockSize)
{
    DebugPrintf("ERROR: out of memory (a block of %zu bytes)\n", blockSize);
}

CGraphicsEnginePC_D3D* GraphicsEngine() { return CGraphicsEnginePC_D3D::GetInstance(); }

// Only sets a flag. CMain::Update sees it at the end of the frame and returns false, which ends
// the message loop.
void RequestQuit()
{
    if (CGame* game = Game())
        game->SetQuit(true);
}

// Overlapped file reads complete while the main thread sleeps alertably.
// Completions of overlapped reads run here, on the main thread.
void SleepAlertable() { NPlatform::SleepEx(0, true); }

void PostUiEvent(const char* name)
{
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->PostEvent(name);
}

// Works the chat from key-down messages. Letters do not come through here; they arrive as WM_CHAR.
void OnChatKey(uintptr_t key, intptr_t lParam)
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    if (!client)
        return;
    CQuilmChat& chat = client->GetChat();
    // The low bits of lParam count how often a held key repeated since the last message. Only the
    // low 8 are used, so one message moves by at most 255.
    const int repeat = int(lParam & 0xFF);
    const bool open = chat.IsOpen();
    switch (key)
    {
    case VK_UP:
        if (open)
            chat.ScrollHistory(repeat);
        break;
    case VK_DOWN:
        if (open)
            chat.ScrollHistory(-repeat);
        break;
    case VK_LEFT:
        chat.MoveCursor(-repeat);
        break;
    case VK_RIGHT:
        chat.MoveCursor(repeat);
        break;
    case VK_HOME:
        chat.MoveCursor(-1023);
        break;
    case VK_END:
        chat.MoveCursor(1024);
        break;
    case VK_DELETE:
        if (open)
            for (int i = 0; i < repeat; ++i)
                chat.DeleteCharacter();
        break;
    case VK_BACK:
        if (open)
            for (int i = 0; i < repeat; ++i)
                chat.Backspace();
        break;
    case VK_RETURN:
    {
        // Enter sends the line when the chat is open and otherwise opens it.
        if (open)
        {
            chat.SubmitInput();
            break;
        }
        // Opening needs the RUN state and no active scenario. Without a scenario manager only the
        // state is checked.
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        if ((scenarios && scenarios->IsScenarioActive()) || g_gameState != E_GAME_RUN)
            break;
        chat.Open();
        break;
    }
    case VK_TAB:
        PostUiEvent("chat_toggle_window");
        break;
    case VK_ESCAPE:
        chat.Close();
        break;
    default:
        break;
    }
}

// Works on a copy of the settings and stores it only after the engine has switched.
void ToggleFullscreen()
{
    CGraphicsEnginePC_D3D* engine = GraphicsEngine();
    if (!engine)
        return;
    SDisplaySettings display = g_displaySettings;
    const bool fullscreen = !display.fullscreen;
    // When the switch is refused, the global settings still describe the mode in use.
    if (!engine->SetFullscreen(fullscreen))
        return;
    display.fullscreen = fullscreen ? 1 : 0;
    g_displaySettings = display;
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->SetAspectRatio(float(display.fullscreenWidth) / float(display.fullscreenHeight));
    if (CGuiSystem* gui = CGuiSystem::GetInstance())
        gui->SetScreenSize(uint16_t(display.fullscreenWidth), uint16_t(display.fullscreenHeight));
}

// Widens or heightens the rectangle being dragged until its client area has the minimum size. The
// edge under the cursor moves back and the opposite one stays, so the window does not slide along.
void KeepMinimumSize(WindowHandle window, uintptr_t edge, SRect& dragged)
{
    SRect outer, client;
    GetWindowRect(window, outer);
    GetClientRect(window, client);
    // The dragged rectangle includes the frame while the minimum applies to the client area. With
    // 16 pixels of border, the width is held at the minimum plus 16.
    const int borderWidth = outer.Width() - client.Width();
    const int borderHeight = outer.Height() - client.Height();
    const int minimum = CMain::kMinimumClientSize;
    if (dragged.Width() - borderWidth < minimum)
    {
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            dragged.left = dragged.right - (borderWidth + minimum);
        else
            dragged.right = dragged.left + borderWidth + minimum;
    }
    if (dragged.Height() - borderHeight < minimum)
    {
        // The same for the height: only the three top handles move the top edge, the others move
        // the bottom.
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            dragged.top = dragged.bottom - (borderHeight + minimum);
        else
            dragged.bottom = dragged.top + borderHeight + minimum;
    }
}

// Records a new client size and applies the display when the window is maximised or comes back
// from it. Returns 0 for those two cases and 1 otherwise.
intptr_t OnSize(WindowHandle window, uintptr_t kind, intptr_t lParam)
{
    SShellState& state = CMain::State();
    // CreateMainWindow stores the handle after showing the window, so sizes sent during creation
    // end here.
    if (window != state.mainWindow)
        return 1;
    const int width = LowWord(lParam);
    const int height = HighWord(lParam);
    if (width != state.lastClientWidth || height != state.lastClientHeight)
    {
        // A full-screen size is not the size to come back to.
        if (!(GetWindowStyle(window) & WS_POPUP))
        {
            // Kept in the global settings, so a size set by dragging is what the windowed mode has
            // from then on.
            g_displaySettings.windowedWidth = width;
            g_displaySettings.windowedHeight = height;
        }
        state.lastClientWidth = width;
        state.lastClientHeight = height;
    }
    // The flag changes before the display is applied: applying it shows the
    // window again, which sends a WM_SIZE of its own.
    if (kind == SIZE_MAXIMIZED)
    {
        state.maximized = true;
        if (GraphicsEngine())
            CMain::OnDisplaySizeChanged();
        return 0;
    }
    // Windows also sends SIZE_RESTORED for ordinary resizing. The maximized flag picks out the
    // real return from maximised; a drag is applied at WM_EXITSIZEMOVE instead.
    if (kind == SIZE_RESTORED && state.maximized)
    {
        state.maximized = false;
        if (GraphicsEngine())
            CMain::OnDisplaySizeChanged();
        return 0;
    }
    return 1;
}

// Handles messages while the window is in the background: no chat, no key handling and no size
// tracking.
intptr_t InactiveWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message)
    {
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        if (lParam == ENDSESSION_CLOSEAPP)
        {
            RequestQuit();
            // Answering 1 to the query lets the session end go ahead; the end message itself is
            // answered with 0.
            return message == WM_QUERYENDSESSION ? 1 : 0;
        }
        break;
    case WM_EXITSIZEMOVE:
        // No start rectangle is recorded while inactive, so the display is applied after each move
        // or resize without comparing sizes.
        if (GraphicsEngine())
            CMain::OnDisplaySizeChanged();
        return 0;
    case WM_DESTROY:
        CMain::State().inactive = false;
        PostQuitMessage(0);
        break;
    // Focus is the only message that leads to OnActivate; input and sound stay off until it comes.
    case WM_SETFOCUS:
        CMain::OnActivate();
        break;
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Handles messages while the window is in front. Cases that return keep the message from the
// default handling, those that break pass it on.
intptr_t ActiveWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    SShellState& state = CMain::State();
    switch (message)
    {
    case WM_SIZE:
        return OnSize(window, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    // Losing the window can bring both this message and WM_KILLFOCUS. The first sets the inactive
    // flag, so the second goes to InactiveWindowProc and OnDeactivate runs once.
    case WM_ACTIVATE:
        if (wParam == WA_INACTIVE)
            CMain::OnDeactivate();
        break;
    case WM_KILLFOCUS:
        CMain::OnDeactivate();
        break;
    case WM_PAINT:
        // Windows repeats WM_PAINT until the window is validated. The picture itself comes from
        // the frame loop.
        ValidateRect(window);
        return 0;
    // The default handling then destroys the window, WM_DESTROY posts the quit message, and the
    // loop ends with code 0.
    case WM_CLOSE:
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->Disconnect();
        break;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
        if (lParam == ENDSESSION_CLOSEAPP)
        {
            RequestQuit();
            return message == WM_QUERYENDSESSION ? 1 : 0;
        }
        break;
    case WM_KEYDOWN:
        OnChatKey(wParam, lParam);
        break;
    case WM_CHAR:
        // Printable ASCII only. Backspace and Enter also produce characters, 8 and 13, but have
        // been handled as keys.
        if (wParam >= 32 && wParam <= 126)
            if (CQuilmClient* client = CQuilmClient::GetInstance())
                client->GetChat().InsertCharacter(char(wParam));
        return 0;
    // Alt+Enter arrives as a system key, not as WM_KEYDOWN, so it never reaches OnChatKey.
    case WM_SYSKEYDOWN:
        if ((lParam & KF_ALTDOWN_BIT) && wParam == VK_RETURN)
            ToggleFullscreen();
        break;
    case WM_SIZING:
        // lParam points to the rectangle Windows is about to use, so changing it in place is what
        // limits the drag.
        if (SRect* dragged = reinterpret_cast<SRect*>(lParam))
            KeepMinimumSize(window, wParam, *dragged);
        return 1;
    // Remembered so that the end of the drag can tell a resize from a plain move, which needs no
    // new back buffer.
    case WM_ENTERSIZEMOVE:
        GetClientRect(window, state.sizeMoveClientRect);
        break;
    case WM_EXITSIZEMOVE:
    {
        SRect client;
        GetClientRect(window, client);
        if ((client.Width() != state.sizeMoveClientRect.Width() ||
             client.Height() != state.sizeMoveClientRect.Height()) &&
            GraphicsEngine())
            CMain::OnDisplaySizeChanged();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Checks the device; false when the pass must wait for a reset. Without a
// device the frame goes on.
bool DeviceReady()
{
    CGraphicsEnginePC_D3D* engine = GraphicsEngine();
    if (!engine || !engine->HasDevice() || engine->TestCooperativeLevel())
        return true;
    // The lost callback must run before the first reset attempt. Clearing the usable flag keeps it
    // from running again on each failed pass.
    if (engine->IsDeviceUsable())
    {
        if (CGraphicsEnginePC_D3D::DeviceCallback lost = engine->GetDeviceLostCallback())
            lost();
        engine->SetDeviceUsable(false);
    }
    // Tried once per pass; on false the loop sleeps 100 ms, handles messages and asks again.
    return engine->TryResetDevice();
}
} // namespace

SShellState& CMain::State()
{
    static SShellState state;
    return state;
}

// Takes a run down without ending the process, so that another can start in it. The game goes
// before the systems it runs on, and the states and shell state return to their start values.
void CMain::ResetState()
{
    SShellObjects& objects = Objects();
    if (objects.game)
    {
        // Cleared before the game is destroyed, so that nothing called from its destructor finds
        // it through GetInstance.
        CGame::SetInstance(nullptr);
        objects.game.reset();
    }
    if (objects.manager)
    {
        // Its destructor ends the process: destroy its systems and keep it
        // where no destructor runs, not even at exit (which would end the
        // process again, with code 0).
        objects.manager->ShutdownSystems();
        // The retired manager stays in memory, so the global pointer has to be cleared by hand.
        CSingle<IGameSystemManager>::SetInstance(nullptr);
        struct SRetired
        {
            // A union does not destroy its members by itself, and the empty destructor below
            // leaves the list alone too. The constructor has to build the list for the same
            // reason.
            union
            {
                std::vector<std::unique_ptr<CGameSystemManager>> list;
            };
            SRetired() : list() {}
            ~SRetired() {}
        };
        static SRetired retired;
        retired.list.push_back(std::move(objects.manager));
    }
    objects.projects.reset();
    objects.settings.reset();
    State() = SShellState();
    g_gameState = E_GAME_START;
    g_previousGameState = E_GAME_START;
    // The states' shared data too: a run stopped inside RUN leaves the
    // input gate closed.
    ResetGameStateData();
    CProject::ResetSteps();
    // Without this the next WinMain in this process would take itself for a second instance and
    // exit.
    ReleaseSingleInstance();
}

// Creates the archives and the settings manager and publishes each through its SetInstance, since
// later code reaches them only that way.
void CMain::InitSettings()
{
    PROFILE_SCOPE("CMain::InitSettings", "GAME");
    SShellObjects& objects = Objects();
    objects.archives = std::make_unique<CArchive>();
    CArchive::SetInstance(objects.archives.get());
    DropEmptyArchiveSystem();
    objects.settings = std::make_unique<CSettingsManager>();
    CSettingsManager::SetInstance(objects.settings.get());
    InstallSettingsTargets(*objects.settings);
    objects.settings->InitializeSystem(nullptr);
}

// Removes an archive system that holds no archives. CArchive then has no instance, so code after
// InitSettings cannot count on one.
void CMain::DropEmptyArchiveSystem()
{
    SShellObjects& objects = Objects();
    if (!objects.archives || objects.archives->GetArchiveCount() != 0)
        return;
    objects.archives.reset();
    CArchive::SetInstance(nullptr);
}

// Finds the language early, as the locator needs it before the settings are read.
void CMain::ReadConnectOptions()
{
    const CCommandLine options;
    SShellState& state = State();
    if (options.HasOption("connect"))
    {
        std::string host;
        std::string sessionId;
        std::string scheme;
        // Only the language is kept from the address; the other parts are dropped here, and
        // ApplyOptions stores the whole text later. With /connect present, /lang is not looked at.
        ParseServiceUrl(options.GetOption("connect"), host, sessionId, scheme, state.language);
        return;
    }
    if (options.HasOption("lang"))
        state.language = options.GetOption("lang");
}

// CreateMainWindow names this class, so it has to be registered first. From then on all messages
// of the window go to WindowProc.
bool CMain::RegisterWindowClass()
{
    SWindowClass windowClass;
    windowClass.name = kWindowClass;
    windowClass.proc = &CMain::WindowProc;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.icon = 32512;
    windowClass.cursor = 32512;
    return RegisterClass(windowClass);
}

// Creates and shows the main window; on failure it returns null and leaves mainWindow null as
// well.
WindowHandle CMain::CreateMainWindow(const SDisplaySettings& display, int showCommand)
{
    WindowHandle window = nullptr;
    if (display.fullscreen)
    {
        // A popup has no frame, so the window size is the client size. OnSize recognises full
        // screen by this style.
        window = CreateWindow(kWindowClass, kWindowTitle, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                              display.fullscreenWidth, display.fullscreenHeight);
    }
    else
    {
        const uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        // The settings give the client size, and AdjustWindowRect grows the rectangle by the
        // frame. With a frame of 16 by 39 pixels, 1280x720 becomes 1296x759.
        SRect rect{0, 0, display.windowedWidth, display.windowedHeight};
        AdjustWindowRect(rect, style);
        SRect work;
        GetWorkArea(work);
        // Centred in the area the taskbar leaves free. For a work area 1920 wide from 0, a 1296
        // wide window starts at (1920 - 1296) / 2 = 312.
        const int left = work.left + (work.Width() - rect.Width()) / 2;
        const int top = work.top + (work.Height() - rect.Height()) / 2;
        window = CreateWindow(kWindowClass, kWindowTitle, style, left, top, rect.Width(), rect.Height());
    }
    if (!window)
        return nullptr;
    ShowWindow(window, showCommand);
    // Stored after ShowWindow, so the first WM_SIZE does not overwrite the configured window size.
    State().mainWindow = window;
    Input::SetInputWindow(window);
    return window;
}

// Returns 0 after printing the help, otherwise 1 or 0 from Run, or -1 after an exception. Once a
// system manager exists, Shutdown ends the process itself and this value is not used.
int CMain::WinMain(int showCommand)
{
    WriteVersionFile();
    if (!CheckWindowsVersion())
        ExitProcess(0);
    ReadConnectOptions();
    CLocator::SetCommandLineLanguage(State().language);
    // Has to come before the instance check: a process started by Relaunch could otherwise meet
    // its predecessor and exit.
    WaitForRelaunchHandover();
    SShellState& state = State();
    state.currentDirectory = GetCurrentDirectory();
    state.modulePath = GetModulePath();
    if (!AcquireSingleInstance())
    {
        DebugPrintf("CMain: another instance is running\n");
        ExitProcess(0);
    }
    ReleaseCapsLock();
    RegisterWindowClass();
    CMemoryManager::GetInstance().SetOutOfMemoryCallback(&ReportOutOfMemory);
    InitSettings();

    // A working copy. The file changes it first and the options second, so an option overrides the
    // file for this run.
    SDisplaySettings display = g_displaySettings;
    // Created here: the first pause writes the settings file into it.
    std::string folder;
    // Without a user folder neither settings file is read, and the run starts from the defaults
    // and the options.
    if (GetUserFolder(EUserFolder::AppData, folder, true))
    {
        CSettingsManager* settings = CSettingsManager::GetInstance();
        settings->SetSettingsFileName(folder);
        settings->LoadSettingsFile();
        const std::string path = PathAppend(folder, GetDisplaySettingsFileName(kBuildEnvironment));
        if (ReadDisplaySettingsFile(path, display))
            DebugPrintf("CMain: display settings read from %s\n", path.c_str());
    }

    const CCommandLine options;
    ApplyOptions(options, display);
    // Tested after the options are applied but before a window exists, so asking for help shows no
    // window.
    if (options.HasOption("h"))
    {
        PrintHelp();
        return 0;
    }

    WindowHandle window = CreateMainWindow(display, showCommand);
    display.window = window;
    // Published in one step with the window handle, before Run creates the systems that read it.
    g_displaySettings = display;
    DebugPrintf("CMain: window %dx%d %s\n",
                display.fullscreen ? display.fullscreenWidth : display.windowedWidth,
                display.fullscreen ? display.fullscreenHeight : display.windowedHeight,
                display.fullscreen ? "fullscreen" : "windowed");

    SetCrashDumpType(kCrashDumpWithProcessThreadData);
    SetCrashFilter(&CMain::UnhandledExceptionFilter);
    int result = 0;
    // An exception from the run is reported and becomes -1, and the shutdown below still takes
    // place.
    try
    {
        // The quit message carries 0 when the window is destroyed, and a quit asked for by the
        // game leaves the code at 0, so both give 0 here.
        result = Run() ? 1 : 0;
    }
    catch (const std::exception& error)
    {
        ReportCrash(error.what());
        result = -1;
    }
    catch (...)
    {
        ReportCrash("unknown exception");
        result = -1;
    }
    ReleaseCapsLock();
    Shutdown(result);
    // Reached only when there was no system manager, for example when Run failed before creating
    // one.
    ReleaseSingleInstance();
    return result;
}

// Makes the system manager from the table of systems but creates none of them yet; that is left to
// CreateGame. The project is loaded in between.
void CMain::InitProject()
{
    PROFILE_SCOPE("CMain::InitProject", "GAME");
    SShellObjects& objects = Objects();
    objects.manager = std::make_unique<CGameSystemManager>(InstallSystemTable());
    CSingle<IGameSystemManager>::SetInstance(objects.manager.get());
    objects.projects = std::make_unique<CProjectManager>();
    CProjectManager::SetInstance(objects.projects.get());
    objects.projects->LoadProject("Tervok.qzproj");
    // Stays empty when no project is current, and is stored that way.
    std::string troubleshootingUrl;
    if (const std::shared_ptr<CProject>& project = objects.projects->GetCurrentProject())
        project->GetProjectInfo().GetStringByName("troubleshooting_url", troubleshootingUrl);
    State().troubleshootingUrl = troubleshootingUrl;
}

// The core systems come first, as the game is built on them.
void CMain::CreateGame()
{
    SShellObjects& objects = Objects();
    if (objects.manager)
    {
        objects.manager->CreateAndInitializeCoreSystems();
        DebugPrintf("CGameSystemManager: %zu core systems created\n", objects.manager->GetCreated().size());
    }
    // A game that is already installed is kept, and the shell then owns none.
    if (Game())
        return;
    objects.game = std::make_unique<CGame>(InstallGameFlow());
    CGame::SetInstance(objects.game.get());
}

// Returns whether the loop ended with a non-zero quit code. The engine is looked up after
// CreateGame, once the core systems are there.
bool CMain::Run()
{
    InitProject();
    CreateGame();
    // The run harness: TERVOK_CAPTURE names a PNG file for the last presented frame.
    // The captured frames carry their frame number.
    if (CGraphicsEnginePC_D3D* engine = GraphicsEngine())
    {
        // The frame counter needs both an engine and a file name, so ordinary runs show no number.
        const std::string capture = NPlatform::GetEnvironmentText("TERVOK_CAPTURE");
        engine->SetCapturedFrameFile(capture);
        if (!capture.empty())
            Objects().frameCounter = std::make_unique<CFrameCounter>();
    }
    StartRunScript();
    return RunMessageLoop() != 0;
}

namespace
{
// The first attached device of the type, as the input device manager sees them.
bool FindSimulatedDevice(uint32_t type, NPlatform::SInputGuid& found)
{
    // A missing manager or input system counts as no device. When false is returned, found has not
    // been written.
    const Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance();
    const NPlatform::CInputSystem* input = devices ? devices->GetInputSystem() : nullptr;
    if (!input)
        return false;
    for (const NPlatform::SInputDeviceInstance& device : input->EnumDevices())
        if (device.type == type)
        {
            found = device.instance;
            return true;
        }
    return false;
}

// A key of the player's key table on the simulated keyboard or mouse.
bool PressScriptKey(const std::string& name, bool down)
{
    // Names are looked up in the same table the player's keys use, so a script writes them as the
    // key settings do. An unknown name returns false and presses nothing.
    CSteeringUtil::TKeyNameMap keys;
    CSteeringUtil::BuildKeyNameMap(keys);
    const auto key = keys.find(name);
    if (key == keys.end())
        return false;
    const NActionMap::SKeyInput input = NActionMap::GetKeyInput(key->second);
    NPlatform::SInputGuid device;
    if (input.deviceKind == Input::E_DEVICE_KEYBOARD &&
        FindSimulatedDevice(NPlatform::kInputDeviceTypeKeyboard, device))
    {
        NPlatform::SetKeyDown(device, uint8_t(input.element), down);
        return true;
    }
    // Of the mouse only buttons can be pressed; an axis or wheel key falls through to false.
    // Movement has its own hook.
    if (input.deviceKind == Input::E_DEVICE_MOUSE && input.elementClass == Input::E_CLASS_BUTTON &&
        FindSimulatedDevice(NPlatform::kInputDeviceTypeMouse, device))
    {
        NPlatform::SetMouseButton(device, uint32_t(input.element), down);
        return true;
    }
    return false;
}
} // namespace

// The run harness: TERVOK_SCRIPT names the commands the run plays.
void CMain::StartRunScript()
{
    // No variable means no script, and the run is played from the real input.
    const std::string path = NPlatform::GetEnvironmentText("TERVOK_SCRIPT");
    if (path.empty())
        return;
    // The hooks look up the player, engine and devices each time they are called, because these
    // may not exist yet when the script is loaded.
    CRunScript::SHooks hooks;
    hooks.spawnedAnimals = []() {
        const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
        return populations ? int32_t(populations->GetSpawnedAnimals().size()) : 0;
    };
    hooks.teleport = [](float x, float z) {
        if (CPlayer* player = CPlayer::GetInstance())
        {
            CMatrix4f transform;
            // Puts the player on the ground: the height is taken from the terrain at the same x
            // and z.
            transform.SetTranslation(CVector3f(x, GetTerrainHeight(CVector3f(x, 0.0f, z)), z));
            player->Teleport(transform, 0, nullptr);
            // A fresh stance: the view level again (face_sun or a look at a
            // body may have pitched it).
            if (const auto character = std::dynamic_pointer_cast<CCharacter>(player->GetCharacter()))
                character->GetControl().targetViewPitch = 0.0f;
        }
    };
    hooks.quit = []() {
        // Whether the player's effects kept pace with the RUN frames.
        if (const CPlayer* player = CPlayer::GetInstance())
        {
            // The counts are totals: 300 updates in 300 RUN frames are reported as one in each
            // frame, 299 as a mismatch.
            const int32_t frames = CGameStateRun::GetFrameCount();
            const int32_t updates = player->GetEffectsUpdateCount();
            if (updates == frames)
                DebugPrintf("CPlayer: effects updated in each of the %d RUN frames\n", frames);
            else
                DebugPrintf("CPlayer: effects updated %d times in %d RUN frames\n", updates, frames);
            // And whether its feet bent the grass in each of them.
            const int32_t bends = player->GetGrassBendsAdded();
            if (bends == frames)
                DebugPrintf("CPlayer: grass bent at the player's feet in each of the %d RUN frames\n",
                            frames);
            else
                DebugPrintf("CPlayer: grass bent at the player's feet in %d of %d RUN frames (%d asked)\n",
                            bends, frames, player->GetGrassBendSteps());
            DebugPrintf("CPlayer: %.1f m travelled\n", double(player->GetDistanceTravelled()));
        }
        // The report comes first, while the player still exists. The flag takes effect at the end
        // of the current frame.
        if (CGame* game = CGame::GetInstance())
            game->SetQuit(true);
    };
    hooks.runFrames = []() { return CGameStateRun::GetFrameCount(); };
    hooks.key = &PressScriptKey;
    hooks.mouse = [](float dx, float dy) {
        NPlatform::SInputGuid mouse;
        // The casts cut toward zero, so a step of 0.9 does not move the mouse and -1.7 moves it by
        // -1.
        if (FindSimulatedDevice(NPlatform::kInputDeviceTypeMouse, mouse))
            NPlatform::MoveMouse(mouse, int32_t(dx), int32_t(dy), 0);
    };
    hooks.capture = [](const std::string& file) {
        CGraphicsEnginePC_D3D* engine = GraphicsEngine();
        NPlatform::CRenderDevice* device = engine ? engine->GetDevice() : nullptr;
        // The false tells the script that no picture will be written.
        if (!device)
            return false;
        device->CaptureNextPresent(file);
        return true;
    };
    hooks.capturePasses = [](const std::string& prefix) {
        // A debugging aid: only where the diagnostics can say what was written.
        NGraphicsEngine::CRenderEngine* renderer = NGraphicsEngine::CRenderEngine::GetInstance();
        if (!renderer || !GraphicsEngine() || NPlatform::GetEnvironmentText("TERVOK_DEBUG").empty())
            return false;
        renderer->GetPassCapture().Request(prefix);
        return true;
    };
    // The game's own hooks are added before the set is moved into the script; afterwards hooks is
    // empty.
    AddRunScriptGameHooks(hooks);
    auto script = std::make_unique<CRunScript>(std::move(hooks));
    // A script that does not load is dropped, and the run goes on without it.
    if (script->Load(path))
        Objects().runScript = std::move(script);
}

// Each pass empties the message queue, then either idles or plays one frame. Returns the code of
// the quit message, or 0 when the game ended the loop.
uintptr_t CMain::RunMessageLoop()
{
    SShellState& state = State();
    bool quit = false;
    uintptr_t exitCode = 0;
    while (!quit)
    {
        SMessage message;
        while (PeekMessage(message))
        {
            if (message.message == WM_QUIT)
            {
                // The rest of the queue is still emptied before the loop ends, but no further
                // frame is played.
                quit = true;
                exitCode = message.wParam;
                continue;
            }
            TranslateMessage(message);
            DispatchMessage(message);
        }
        if (quit)
            break;

        if (state.inactive)
        {
            // The first passes in the background still play full frames. The count restarts at 0
            // each time the window is activated or deactivated.
            if (state.inactivePasses < kInactiveFrames)
            {
                ++state.inactivePasses;
            }
            else
            {
                // No game update runs now, so the connection is kept going from here. 0.01 s
                // matches the 10 ms sleep below.
                if (CQuilmClient* client = CQuilmClient::GetInstance())
                    client->UpdatePing(0.01f);
                NPlatform::Sleep(10);
                continue;
            }
        }
        else if (state.mainWindow && GetActiveWindow() == state.mainWindow)
        {
            // The hidden cursor is put back to the window's middle on each pass, so it cannot
            // wander out while the player turns. Another active window keeps its cursor.
            SRect rect;
            GetWindowRect(state.mainWindow, rect);
            SetCursorPos(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
            SetCursor(nullptr);
            ShowCursor(false);
        }

        if (!DeviceReady())
        {
            // Waits between attempts instead of spinning; messages are still handled on each pass.
            NPlatform::Sleep(100);
            continue;
        }

        if (!Update())
        {
            // Relaunch runs before this process shuts down, which is why WinMain waits for the
            // handover.
            if (Game() && Game()->IsRestartRequested())
                Relaunch();
            quit = true;
        }
        SleepAlertable();
    }
    return exitCode;
}

// Plays one frame. Returns false when there is no game or when it asked to quit or restart, and
// the frame in which it asked is still finished.
bool CMain::Update()
{
    CGame* game = Game();
    if (!game)
        return false;
    // CountFrame runs after the frame, so the one about to be drawn is the count plus one.
    if (CFrameCounter* counter = Objects().frameCounter.get())
        counter->Update(GetFrameCount(State().mainWindow) + 1);
    if (CRunScript* script = Objects().runScript.get())
    {
        // The script runs before the game, so the keys it presses are there for this frame's
        // update. Without a clock its time stands still.
        const Base::CClock* clock = Base::CClock::GetInstance();
        script->Update(clock ? clock->GetFrameTime() : 0.0f);
    }
    game->Update();
    game->EndFrame();
    SleepAlertable();
    // Counted after EndFrame, so the total covers finished frames only.
    CountFrame(State().mainWindow);
    return !game->IsQuitRequested() && !game->IsRestartRequested();
}

// Chooses between the two handlers. The deactivation checks come first, so the message that causes
// a change already goes to the inactive one.
intptr_t CMain::WindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    SShellState& state = State();
    if (message == WM_SYSCOMMAND && !state.inactive &&
        (wParam == SC_SCREENSAVE || (wParam == SC_MONITORPOWER && lParam != 0)))
        OnDeactivate();
    if ((message == WM_POWER || (message == WM_SYSCOMMAND && wParam == PWR_SUSPENDREQUEST)) &&
        !state.inactive)
        OnDeactivate();
    if (state.inactive)
        return InactiveWindowProc(window, message, wParam, lParam);
    return ActiveWindowProc(window, message, wParam, lParam);
}

// Puts the shell in the background state. The callers in this file reach it only while active, so
// the sound flag is not reset by a second call.
void CMain::OnDeactivate()
{
    SShellState& state = State();
    state.inactivePasses = 0;
    state.inactive = true;
    state.soundPausedByDeactivation = false;
    if (NSoundLibrary::CSoundSystem::GetInstance())
    {
        if (NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance())
            root->Pause(true);
        // Notes that OnActivate has to resume the sound; without a sound system it stays false and
        // nothing is resumed.
        state.soundPausedByDeactivation = true;
    }
    if (Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance())
        input->SetEnabled(false);
}

// Undoes OnDeactivate. The root sound is resumed only if deactivation had paused it.
void CMain::OnActivate()
{
    SShellState& state = State();
    state.inactivePasses = 0;
    state.inactive = false;
    if (state.soundPausedByDeactivation && NSoundLibrary::CSoundSystem::GetInstance())
        if (NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance())
            root->Pause(false);
    if (Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance())
        input->SetEnabled(true);
}

void CMain::OnDisplaySizeChanged()
{
    CGraphicsEnginePC_D3D* engine = GraphicsEngine();
    if (!engine)
        return;
    engine->ApplyDisplaySettings();
    // Read back after applying, since the GUI has to match the real back buffer and not the
    // requested size.
    const int width = engine->GetBackBufferWidth();
    const int height = engine->GetBackBufferHeight();
    // A minimised window can have a height of 0, which would make the ratio a division by zero.
    if (CQZGui* gui = CQZGui::GetInstance(); gui && height != 0)
        gui->SetAspectRatio(float(width) / float(height));
    if (CGuiSystem* gui = CGuiSystem::GetInstance())
        gui->SetScreenSize(uint16_t(width), uint16_t(height));
}

// Takes the objects down in the order of their dependence, users first. With a system manager this
// does not return; run results 0 and 1 end the process with code 0, and -1 with code 1.
void CMain::Shutdown(int runResult)
{
    SShellObjects& objects = Objects();
    // The counter's destructor removes its pass from the render engine, so it goes while the
    // systems still exist.
    objects.frameCounter.reset();
    objects.runScript.reset();
    if (objects.game)
    {
        // The game shuts down while GetInstance still finds it; the pointer is cleared just before
        // it is destroyed.
        objects.game->Shutdown();
        CGame::SetInstance(nullptr);
        objects.game.reset();
    }
    NGraphicsEngine::ClearSkinnedMergeModels();
    // Without a manager there is nothing left to end here, and WinMain returns normally.
    if (!objects.manager)
        return;
    // A failed run is not a success: the process ends with a non-zero code.
    CGameSystemManager::SetExitCode(runResult < 0 ? 1 : 0);
    DebugPrintf("CMain: shutdown after %d frames\n", GetFrameCount(State().mainWindow));
    // The frame has to be saved while the engine and its device are still there.
    if (const CGraphicsEnginePC_D3D* engine = GraphicsEngine(); engine && engine->SaveCapturedFrame())
        DebugPrintf("CMain: last frame saved\n");
    // The manager's destructor ends the process with the code set above, so nothing placed after
    // this line would run.
    objects.manager.reset();
}
