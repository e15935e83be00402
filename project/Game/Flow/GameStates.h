#pragma once
#include "Base/Vector.h"
#include "Game/World/FrameTime.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct SGameFlow;
namespace NGraphicsEngine
{
struct SLight;
}

// The night light's settings ("Settings/GameStateRun.bin", object
// "night_light"): times of day in hours, distances in metres.
struct SNightLightSettings
{
    float dawnStart = 5.0f;
    float dawnEnd = 6.0f;
    float duskStart = 18.0f;
    float duskEnd = 19.0f;
    float aboveCam = 0.0f;
    float infrontCam = 0.0f;
    CVector4f color = CVector4f(1.0f, 1.0f, 1.0f, 1.0f);
    float range = 3.0f;
};

// The light that follows the camera at night (light kind 99).
struct SNightLight
{
    static constexpr int32_t kLightKind = 99; // the light manager's camera light
    CVector3f position;
    CVector4f color;
    float range = 0.0f;
    float factor = 0.0f;
    bool on = false;
    // The light manager's record (a listed light it owns); null without one.
    NGraphicsEngine::SLight* light = nullptr;
};

// 1 through the night, 0 through the day, a linear fade between.
float NightLightFactor(const SNightLightSettings& settings, float timeOfDay);

// The process-wide data of the states.
class CEffect;

struct SGameStateData
{
    int32_t initSubState = 0;
    int32_t initWaitCounter = 0;
    // The first-person hand and body textures INIT chose.
    int32_t handTexture = -1;
    int32_t bodyTexture = -1;
    int32_t loadSubState = 0;
    int32_t loadSettleCounter = 0;
    bool loadEntered = false;
    bool runEntered = false;
    bool pauseEntered = false;
    bool pdaEntered = false;
    int64_t periodStart = 0; // performance-counter ticks
    int32_t fadeInCountdown = -1;
    int32_t fadeState = 0;
    float inputGateTimer = 0.0f;
    bool inputGateOpen = true;
    int32_t inputResets = 0; // times every input device was reset
    bool scenarioStartRequested = false;
    bool keepMuted = true;
    bool settingsSavedOnce = false;
    bool attractModeReported = false;
    int32_t runEnterCount = 0;
    int32_t runFrames = 0;
    // A modal message box holds the input; once it closes, the release timer
    // (seconds) runs down before the devices are read afresh.
    bool modalInput = false;
    float modalReleaseTimer = 0.0f;
    std::string webHost; // named in the session-error text; a setting
    SNightLightSettings nightLightSettings;
    SNightLight nightLight;
    // Made on first use and kept: the effects the pause and PDA screens play.
    std::shared_ptr<CEffect> pauseEffect;
    std::shared_ptr<CEffect> pdaEffect;
};

SGameStateData& GetGameStateData();
// Back to the start of a process (tests).
void ResetGameStateData();

// Where and how an expedition the service set up starts.
struct SExpeditionStart
{
    CVector3f position;
    CVector3f direction;
    float startMinutes = 0.0f;
    float weather = 0.0f;
    int32_t reserve = 0;
    // 0 the service's item list, 1 a scenario.
    int32_t mode = 0;
    // The service's first-person textures, when it has them.
    int32_t handTexture = 0;
    int32_t bodyTexture = 0;
    bool texturesFound = false;
};

// The online service's expedition start, read under the client's lock; false
// when there is none.
bool GetServiceExpeditionStart(SExpeditionStart& start);

// The bodies of the game states. The game flow (CGame) calls them; a state
// changes to another through CGame::ChangeState.
class CGameStateInit
{
public:
    static void Enter();
    static void Update();
    static void Exit();
    static constexpr int32_t kDefaultHandTexture = 22;
    static constexpr int32_t kDefaultBodyTexture = 28;
    // The service's expedition start, if any, then the given one (null: none).
    static void Finish(float dt);
    static void Finish(float dt, const SExpeditionStart* start);
    // Before the systems are initialised (sub-states 0 to 2) events that
    // change the state are ignored.
    static bool IsBusy();
    // The scenario steps: the check (and download) of a scenario expedition's
    // package, and the poll that loads it once unpacked (false while it runs).
    static void InitCheckScenario();
    static bool InitPollScenario();
};

class CGameStateLoad
{
public:
    static constexpr int32_t kSettleFrames = 30;
    static void Enter();
    static void Update();
    static void Exit();
};

class CGameStateRun
{
public:
    static constexpr int32_t kFadeInFrames = 10;
    static void Enter();
    static void Update();
    static void Exit();
    // Registers "do_ai_job", creates the night light and reads its settings.
    static void LoadSettings();
    static void ProcessCollisions();
    // Runs "do_ai_job" on the main-thread queue (directly before its type is
    // registered) and waits for it.
    static void RunAIJob();

    // The frame, in order; a step whose system is missing does nothing.
    struct SStep
    {
        const char* name;
        void (*run)(float dt);
    };
    static std::span<const SStep> GetSteps();
    // RUN frames since the game started.
    static int32_t GetFrameCount();
    // 0 before the first RUN, 1 from entering RUN until its first frame has
    // started the world, then 2. Any thread.
    static int32_t GetStartupPhase();
};

class CGameStatePause
{
public:
    static constexpr int64_t kFramePeriodUs = 5000;
    static void Enter();
    static void Update();
    static void Exit();
};

class CGameStatePda
{
public:
    static void Enter();
    static void Update();
    static void Exit();
};

// Puts the state bodies into the game flow that CGame is built with; the
// status block takes its build number from buildVersion.
void AddGameStates(SGameFlow& flow, int32_t (*buildVersion)() = nullptr);
