#pragma once

struct SGameFlow;

// The bodies of the game states. The game flow (CGame) calls them; a state
// changes to another through CGame::ChangeState.
class CGameStateInit
{
public:
    static void Enter();
    static void Update();
    static void Exit();
    // Creating or initialising the game systems.
    static bool IsBusy();
};

// The state bodies below only drive the resource streamer and its budgets so
// far; the rest of each state comes with the game world.
class CGameStateLoad
{
public:
    static void Enter();
    static void Update();
    static void Exit();
};

class CGameStateRun
{
public:
    static void Enter();
    static void Update();
    static void Exit() {}
};

class CGameStatePause
{
public:
    static void Enter();
    static void Update();
    static void Exit();
};

class CGameStatePda
{
public:
    static void Enter() {}
    static void Update() {}
    static void Exit() {}
};

// Puts the state bodies into the game flow that CGame is built with.
void AddGameStates(SGameFlow& flow);
