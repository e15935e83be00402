/*
 * Runs the device's selected minigame: passes it the two controls, updates it while it plays,
 * draws its start screen and reports the score when a run ends. The selection lives in the device,
 * so it is looked up afresh through GetSelected, which may give null. ShowStartScreen puts a game
 * on its start screen, a fresh press in Send starts play, and EndRun returns it to the start
 * screen once its Update gives false.
 */
#include "Game/Equipment/Item/TervokMate/MiniGameView.h"

#include "Base/Debug.h"
#include "Game/Equipment/Item/TervokMate/BustThrough.h"
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditMiniGame.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Online/QuilmClient.h"

CMiniGameView::CMiniGameView(SGpsDisplay& display, CTervokMate& device) : CView(display, device)
{
    m_games[0] = std::make_unique<CBustThrough>(&device, display);
    m_games[1] = std::make_unique<CLaneBanditMinigame>(&device, display);
    int32_t value = 0;
    // Without a client, or when the query fails, the games get 0.
    if (const CQuilmClient* client = CQuilmClient::GetInstance())
        if (!client->GetMiniGameHighScore(value))
            value = 0;
    for (auto& game : m_games)
        game->onlineValue = value;
}

CMiniGameView::~CMiniGameView() = default;

CMiniGame* CMiniGameView::GetGame(int32_t index) const
{
    // Null for an index out of range is how callers learn that no game is selected.
    return index >= 0 && index < kGameCount ? m_games[size_t(index)].get() : nullptr;
}

void CMiniGameView::SetGame(int32_t index, std::unique_ptr<CMiniGame> game)
{
    if (index < 0 || index >= kGameCount || !game)
        return;
    // Must precede the move, which destroys the old game and leaves pointers to it from GetGame
    // dangling.
    game->onlineValue = m_games[size_t(index)]->onlineValue;
    m_games[size_t(index)] = std::move(game);
}

CMiniGame* CMiniGameView::GetSelected() const { return GetGame(m_viewDevice->GetSelectedMiniGame()); }

void CMiniGameView::StopSelected()
{
    if (CMiniGame* game = GetSelected())
        game->Stop();
}

void CMiniGameView::ShowStartScreen()
{
    CMiniGame* game = GetSelected();
    if (!game)
        return;
    DebugPrintf("CMiniGameView: game %d, %s, on its start screen\n", m_viewDevice->GetSelectedMiniGame(),
                game->GetName());
    game->SetState(CMiniGame::STATE_START_SCREEN);
}

void SMiniGameControls::Send(CMiniGame& game, bool left, bool right)
{
    const bool leftDown = left && !previousLeft;
    const bool rightDown = right && !previousRight;
    switch (game.state)
    {
    case CMiniGame::STATE_START_SCREEN:
        if (leftDown || rightDown)
        {
            // The state changes first, so Start already runs as playing. The starting press is not
            // passed on, yet its release later reaches the game as a release without a press.
            game.SetState(CMiniGame::STATE_PLAYING);
            game.Start();
        }
        break;
    case CMiniGame::STATE_PLAYING:
        if (leftDown)
            game.OnLeftPressed();
        else if (!left && previousLeft)
            game.OnLeftReleased();
        if (rightDown)
            game.OnRightPressed();
        else if (!right && previousRight)
            game.OnRightReleased();
        break;
    default:
        break;
    }
    // Remembered in every state, so a button still held when a run ends must be released before it
    // can start the next.
    previousLeft = left;
    previousRight = right;
}

void CMiniGameView::HandleInput(bool left, bool right)
{
    // With none selected the last states stay as they were.
    if (CMiniGame* game = GetSelected())
        m_controls.Send(*game, left, right);
}

void CMiniGameView::EndRun(CMiniGame& game, int32_t gameId)
{
    // The state hook runs before the score is read, and Update reads it once more afterwards, so a
    // game must keep its score until the next Start. The base hook leaves sounds playing, as this
    // state is not idle.
    game.SetState(CMiniGame::STATE_START_SCREEN);
    const int32_t score = game.GetScore();
    if (CQuilmClient* client = CQuilmClient::GetInstance())
        client->ReportMiniGameScore(gameId, score);
    DebugPrintf("CMiniGameView: game %d ended with score %d\n", gameId, score);
}

void CMiniGameView::Update(float dt, const CVector3f&, const CVector3f&)
{
    m_viewDevice->SetSoftKeys(CTervokMate::QUAD_NONE, CTervokMate::QUAD_NONE);
    CMiniGame* game = GetSelected();
    if (!game)
    {
        m_viewDevice->PlayGuiSound(5);
        m_viewDevice->SwitchView(CTervokMate::VIEW_MAP);
        return;
    }
    switch (game->state)
    {
    case CMiniGame::STATE_PLAYING:
        if (!game->Update(dt))
        {
            const int32_t gameId = m_viewDevice->GetSelectedMiniGame();
            EndRun(*game, gameId);
            ++m_reports.count;
            m_reports.gameId = gameId;
            m_reports.score = game->GetScore();
        }
        break;
    case CMiniGame::STATE_START_SCREEN:
        game->DrawStartScreen(dt);
        break;
    default:
        break;
    }
}
