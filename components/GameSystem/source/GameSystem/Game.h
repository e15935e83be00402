#pragma once
#include "Base/EventSystem.h"

#include <cstdint>
#include <memory>
#include <string>

class CAttractMode;
class IAttractModeHost;

// The game states. The current state and its predecessor are process-wide.
enum EGameState : int32_t
{
    E_GAME_START = 0,
    E_GAME_INIT = 1,
    E_GAME_LOAD = 2,
    E_GAME_RUN = 3,
    E_GAME_PAUSE = 4,
    E_GAME_PDA = 5,
};
constexpr int32_t kGameStateCount = 6;

extern int32_t g_gameState;
extern int32_t g_previousGameState;

// The bodies of one state, which belong to the game world. `isBusy` tells
// whether the state is in the middle of work that an event must not cut.
struct SGameStateActions
{
    void (*enter)() = nullptr;
    void (*update)() = nullptr;
    void (*exit)() = nullptr;
    bool (*isBusy)() = nullptr;
};

// What a frame calls in the subsystems above the framework; each hook does
// nothing when its system does not exist.
struct SGameServices
{
    void (*graphicsUpdate)() = nullptr;
    void (*guiUpdate)() = nullptr;
    void (*setRenderScene)(bool render) = nullptr;
    void (*graphicsEndFrame)() = nullptr;
    void (*shutdownOnline)() = nullptr;
    bool (*guiHasRootWindow)() = nullptr;
};

// Everything the game flow calls above the framework: the game world's state
// bodies and the frame's hooks. The shell builds it; tests hand in fakes.
struct SGameFlow
{
    SGameStateActions states[kGameStateCount];
    SGameServices services;
    // The front end's fade and sound for the game's attract mode (not owned;
    // none leaves the mode without them).
    IAttractModeHost* attractModeHost = nullptr;
};

// The game flow: turns the flow events into state changes and runs one frame
// per pass of the main loop.
class CGame : public NEvent::CEventHandler
{
public:
    explicit CGame(const SGameFlow& flow = {});
    ~CGame() override;

    static CGame* GetInstance() { return ms_instance; }
    static void SetInstance(CGame* game) { ms_instance = game; }
    static const char* TraceStateName(int32_t state);

    void HandleEvent(CEventChannel* channel, void* data) override;
    void Update();
    void EndFrame();
    void Shutdown();
    void ChangeState(int32_t state);
    void PreUpdate();
    // Formats the memory line while the engine GUI has its root window. Where
    // it is shown is the overlay's business; the last line is kept for it.
    void OutputMemStats();
    const std::string& GetMemStatsText() const { return m_memStats; }
    static std::string FormatMemStats(uint64_t physicalFreeBytes, int64_t managerFreeBytes);

    bool IsQuitRequested() const { return m_quit; }
    void SetQuit(bool quit) { m_quit = quit; }
    bool IsRestartRequested() const { return m_restart; }
    void SetRestart(bool restart) { m_restart = restart; }
    bool IsUploadAborted() const { return m_uploadAborted; }
    // The one attract mode, made with the flow's host; INIT's last step
    // drives it.
    CAttractMode& GetAttractMode() { return *m_attractMode; }

private:
    const SGameStateActions* ActionsOf(int32_t state) const;

    static CGame* ms_instance;

    SGameFlow m_flow;
    std::unique_ptr<CAttractMode> m_attractMode;

    CSendEvent m_newGame;
    CSendEvent m_continueGame;
    CSendEvent m_pauseGame;
    CSendEvent m_resumeGame;
    CSendEvent m_exitGame;
    CSendEvent m_pdaGameState;
    CSendEvent m_reloadWorld;
    CSendEvent m_loadGame;
    bool m_uploadAborted = false;
    CSendEvent m_abortFileUpload;
    bool m_restart = false;
    bool m_quit = false;
    std::string m_memStats;
};

// The small linear-congruential generator that several subsystems embed.
struct CRandom
{
    int32_t seed = 0;
    // 0 to 1, both ends possible.
    float NextFloat();
};
