/*
 * Turns flow events into changes of the process-wide game state and runs the frame around it. The
 * constructor binds the event handles, HandleEvent accepts or ignores an event depending on the
 * current state, and ChangeState calls the exit and enter bodies from the flow's table. Update
 * prepares the clock and input, runs the current state's body, then the graphics and GUI hooks,
 * and last delivers the queued events, so a change they cause is in place before EndFrame.
 */
#include "GameSystem/Game.h"

#include "Base/Stream.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/MemoryManager.h"
#include "Base/Profiler.h"
#include "GameSystem/Certification/AttractMode.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "platform/System/Memory.h"
#include "platform/System/Random.h"

#include <cstdio>
#include <mutex>

int32_t g_gameState = E_GAME_START;
int32_t g_previousGameState = E_GAME_START;

CGame* CGame::ms_instance = nullptr;

namespace
{
void RunAction(void (*action)())
{
    if (action)
        action();
}
} // namespace

// START has no bodies: the first update leaves it for INIT.
const SGameStateActions* CGame::ActionsOf(int32_t state) const
{
    // Null for START and for numbers outside the table; callers take that as nothing to run.
    return state > E_GAME_START && state < kGameStateCount ? &m_flow.states[state] : nullptr;
}

const char* CGame::TraceStateName(int32_t state)
{
    // Indexed by the state number, so the order must match EGameState.
    static const char* const names[kGameStateCount] = {"E_GAME_START", "E_GAME_INIT",  "E_GAME_LOAD",
                                                       "E_GAME_RUN",   "E_GAME_PAUSE", "E_GAME_PDA"};
    return state >= 0 && state < kGameStateCount ? names[state] : "E_GAME_?";
}

// The flow is copied, so the caller's struct may go away afterwards; the host it points to is not
// owned and must outlive its use by the attract mode.
CGame::CGame(const SGameFlow& flow)
    : m_flow(flow), m_attractMode(std::make_unique<CAttractMode>(flow.attractModeHost))
{
    struct SNamedHandle
    {
        CSendEvent* handle;
        const char* name;
    };
    // Ties each handle to its event name. A new event needs a member, a row here and a branch in
    // HandleEvent.
    const SNamedHandle handles[] = {
        {&m_newGame, "new_game"},
        {&m_pauseGame, "pause_game"},
        {&m_resumeGame, "resume_game"},
        {&m_exitGame, "exit_game"},
        {&m_continueGame, "continue_game"},
        {&m_pdaGameState, "pda_game_state"},
        {&m_reloadWorld, "__reload_world"},
        {&m_loadGame, "load_game"},
        {&m_abortFileUpload, "gui_abort_file_upload"},
    };
    for (const SNamedHandle& named : handles)
    {
        named.handle->Unsubscribe(this);
        named.handle->Parse(named.name, "", true);
        // Subscribing follows Parse because Parse gives the handle its event name.
        named.handle->Subscribe(this);
    }
}

CGame::~CGame()
{
    // Another game may have been made the instance since; its pointer must survive this
    // destructor.
    if (ms_instance == this)
        ms_instance = nullptr;
    // Leaving LOAD closes synchronous opens; once the game is gone, nothing
    // streams and tools or a next game in this process may open again.
    NLibrary::g_syncLoadLock = false;
}

void CGame::ChangeState(int32_t state)
{
    DebugPrintf("CGame: %s -> %s\n", TraceStateName(g_gameState), TraceStateName(state));
    if (g_gameState != E_GAME_START)
        if (const SGameStateActions* current = ActionsOf(g_gameState))
            RunAction(current->exit);
    // Updated between the two bodies: exit still sees the old state as current, while enter sees
    // the new one and finds the old one in g_previousGameState.
    g_previousGameState = g_gameState;
    g_gameState = state;
    if (state != E_GAME_START)
        if (const SGameStateActions* next = ActionsOf(state))
            RunAction(next->enter);
}

void CGame::HandleEvent(CEventChannel* channel, void*)
{
    const int32_t state = g_gameState;
    const bool runOrPause = state == E_GAME_RUN || state == E_GAME_PAUSE;
    if (m_newGame.Contains(channel) || m_reloadWorld.Contains(channel) || m_loadGame.Contains(channel))
    {
        // Starting, loading or reloading is accepted from RUN and PAUSE only; in other states the
        // event is dropped.
        if (runOrPause)
            ChangeState(E_GAME_LOAD);
    }
    else if (m_pauseGame.Contains(channel))
    {
        // Leaving INIT while it creates the systems would abandon the creation
        // halfway; INIT goes to PAUSE by itself when it is done.
        const SGameStateActions* init = ActionsOf(E_GAME_INIT);
        // ActionsOf never gives null for INIT, so init needs no check of its own. An INIT without
        // an isBusy hook counts as not busy.
        const bool initBusy = state == E_GAME_INIT && init->isBusy && init->isBusy();
        if ((state == E_GAME_INIT && !initBusy) || state == E_GAME_RUN)
            ChangeState(E_GAME_PAUSE);
    }
    else if (m_continueGame.Contains(channel))
    {
        if (runOrPause)
            ChangeState(E_GAME_LOAD);
    }
    else if (m_resumeGame.Contains(channel))
    {
        // Accepted in LOAD as well, so the event that ends a pause can also start play after
        // loading.
        if (state == E_GAME_LOAD || state == E_GAME_PAUSE || state == E_GAME_PDA)
            ChangeState(E_GAME_RUN);
    }
    else if (m_abortFileUpload.Contains(channel))
    {
        m_uploadAborted = true;
    }
    else if (m_exitGame.Contains(channel))
    {
        // Only sets a flag for IsQuitRequested; no state is left here.
        m_quit = true;
    }
    else if (m_pdaGameState.Contains(channel))
    {
        if (state == E_GAME_RUN)
            ChangeState(E_GAME_PDA);
    }
}

std::string CGame::FormatMemStats(uint64_t physicalFreeBytes, int64_t managerFreeBytes)
{
    constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
    char text[128];
    // 1572864 bytes print as "1.50 MB". snprintf cuts the text at the buffer's size rather than
    // running past it.
    std::snprintf(text, sizeof text, "%2.2f MB free memory (Physical)\n %2.2f MB free memory (MemoryManager)",
                  double(physicalFreeBytes) / kBytesPerMegabyte,
                  double(managerFreeBytes) / kBytesPerMegabyte);
    return text;
}

void CGame::OutputMemStats()
{
    PROFILE_SCOPE("CGame::OutputMemStats", "GAME");
    // A missing hook counts as no root window; m_memStats then keeps its last text.
    if (!m_flow.services.guiHasRootWindow || !m_flow.services.guiHasRootWindow())
        return;
    int64_t managerFree = 0;
    {
        CMemoryManager& heap = CMemoryManager::GetInstance();
        // Both heap figures are read under one lock, so another thread's allocation cannot fall
        // between them and skew the difference.
        std::lock_guard guard(heap);
        managerFree = heap.GetReservedBytes() - heap.GetBytesInUse();
    }
    m_memStats = FormatMemStats(NPlatform::GetFreePhysicalMemory(), managerFree);
}

void CGame::PreUpdate()
{
    // The game pad in use changed during the last frame's apply.
    if (CSettingsManager* settings = CSettingsManager::GetInstance();
        settings && settings->IsRebindRequested())
    {
        // Cleared before applying, so a request raised during ApplyRebind survives until the next
        // frame.
        settings->ClearRebindRequest();
        settings->ApplyRebind();
    }
    if (Base::CClock* clock = Base::CClock::GetInstance())
    {
        // Set again each frame, so a fixed step switched on elsewhere lasts no longer than the
        // next PreUpdate.
        clock->SetFixedStep(false);
        clock->Update();
    }
    if (Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance())
        input->Update();
}

void CGame::Update()
{
    OutputMemStats();
    // Comes before the state body so that the body works with this frame's time and input.
    PreUpdate();
    // The first frame only enters INIT; its update body runs from the next frame on.
    if (g_gameState == E_GAME_START)
        ChangeState(E_GAME_INIT);
    else if (const SGameStateActions* current = ActionsOf(g_gameState))
        RunAction(current->update);
    RunAction(m_flow.services.graphicsUpdate);
    RunAction(m_flow.services.guiUpdate);
    if (CEventSystem* events = CEventSystem::GetInstance())
        events->DispatchQueued();
}

void CGame::EndFrame()
{
    // The scene is drawn in RUN and START; the other states, PAUSE and PDA among them, switch it
    // off.
    if (m_flow.services.setRenderScene)
        m_flow.services.setRenderScene(g_gameState == E_GAME_RUN || g_gameState == E_GAME_START);
    RunAction(m_flow.services.graphicsEndFrame);
}

void CGame::Shutdown() { RunAction(m_flow.services.shutdownOnline); }

float CRandom::NextFloat()
{
    seed = static_cast<int32_t>(NPlatform::NextRandState(static_cast<uint32_t>(seed)));
    const int32_t bits = NPlatform::RandBits(static_cast<uint32_t>(seed));
    // For bits of 32767 the product 32767 x 32769 is 1073741823, one below the divisor, and
    // narrowing to float rounds the quotient up to 1.0.
    return float(double(bits) * (32769.0 / 1073741824.0));
}
