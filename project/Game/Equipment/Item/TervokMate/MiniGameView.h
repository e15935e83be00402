#pragma once
#include "Game/Equipment/Item/TervokMate/TervokMateView.h"

#include <array>
#include <cstdint>
#include <memory>

class CMiniGame;

// The two controls as a game sees them: presses and releases, and a press
// on the start screen starts a run.
struct SMiniGameControls
{
    void Send(CMiniGame& game, bool left, bool right);

    bool previousLeft = false;
    bool previousRight = false;
};

// View 3: owns both games, feeds the selected one the two controls, runs
// it and reports the score of each run. Index 0 is the ball-and-paddle
// game, 1 the lane game; the index is the game id the service gets.
class CMiniGameView final : public CView
{
public:
    static constexpr int32_t kGameCount = 2;

    CMiniGameView(SGpsDisplay& display, CTervokMate& device);
    ~CMiniGameView() override;

    void Reset() override {}
    void Update(float dt, const CVector3f& cameraPosition, const CVector3f& cameraForward) override;
    void Leave() override { StopSelected(); }

    // Left and right held this frame.
    void HandleInput(bool left, bool right);
    void StopSelected();
    // The selected game waits on its start screen.
    void ShowStartScreen();
    CMiniGame* GetSelected() const;
    CMiniGame* GetGame(int32_t index) const;
    // Replaces a game (another build of the device may carry other games).
    void SetGame(int32_t index, std::unique_ptr<CMiniGame> game);

    struct SReport
    {
        int32_t count = 0;
        int32_t gameId = -1;
        int32_t score = 0;
    };
    // The scores reported since the device was made, and the last one.
    const SReport& GetReports() const { return m_reports; }

    // The run's end as the host handles it: the start screen and the score
    // report; split out for a game played without the device.
    static void EndRun(CMiniGame& game, int32_t gameId);

private:
    SMiniGameControls m_controls;
    std::array<std::unique_ptr<CMiniGame>, kGameCount> m_games;
    SReport m_reports;
};
