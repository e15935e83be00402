#pragma once
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditCar.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/MiniGame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The lane traffic game: the player's car drives up a five-lane road,
// dodging traffic, elk, the police and a truck; three lives, the score is
// the whole seconds driven.
class CLaneBanditMinigame final : public CMiniGame
{
public:
    enum EEvent : int32_t
    {
        EVENT_ELK = 0,
        EVENT_POLICE = 1,
        EVENT_TRUCK = 2,
        EVENT_NONE = 3,
    };

    CLaneBanditMinigame(CTervokMate* owner, SGpsDisplay& display);
    ~CLaneBanditMinigame() override;

    void Start() override { Restart(false); }
    bool Update(float dt) override;
    void OnLeftPressed() override { NLaneBandit::ChangeLane(player, -1); }
    void OnRightPressed() override { NLaneBandit::ChangeLane(player, 1); }
    int32_t GetScore() const override { return score; }
    void OnStateChanged() override;

    void Restart(bool keep);
    bool SpawnCar();
    bool SpawnElkHerd();
    bool SpawnPolice();
    bool SpawnTruck();
    void Crash(const CVector2f& point);

    const std::vector<std::unique_ptr<NLaneBandit::CMover>>& GetMovers() const { return m_movers; }
    // Places a mover as the game's own spawns do (tests set up a road).
    NLaneBandit::CMover& AddMover(std::unique_ptr<NLaneBandit::CMover> mover);

    NLaneBandit::SLanes lanes;
    NLaneBandit::CCar player;
    std::array<int32_t, 8> trafficTable{1, 1, 1, 2, 2, 2, 3, 4};
    NLaneBandit::CMover* police = nullptr;
    NLaneBandit::CMover* truck = nullptr;
    NLaneBandit::CExplosion explosion;
    float roadSpeed = 1.2f;
    CVector2f backgroundPositions[2] = {{0.0f, 0.0f}, {0.0f, 1.0f}};
    float crashTimer = 0.0f;
    float trafficTimer = 3.0f;
    float trafficRange = 0.5f;
    float trafficMinimum = 0.5f;
    float eventTimer = 15.0f;
    float eventRange = 5.0f;
    float eventMinimum = 15.0f;
    float warningDelay = 0.0f;
    int32_t pendingEvent = EVENT_NONE;
    int32_t activeEvent = EVENT_NONE;
    float distance = 0.0f;
    int32_t score = 0;
    int32_t lives = 3;
    int32_t highScore = 0;
    // Traffic type, lane and truck side, elk herd, event kind; fixed seeds
    // so that a run replays.
    uint32_t trafficRandom = 1;
    uint32_t laneRandom = 2;
    uint32_t elkRandom = 3;
    uint32_t eventRandom = 4;

private:
    void LoadTextures();
    void ScrollRoad(float dt);
    void RemoveOffscreen();
    void UpdateTraffic(float dt);
    void UpdateEvents(float dt);
    void UpdateMovers(float dt);
    void CheckCollisions();
    void ClearMovers();
    void Draw();

    std::vector<std::unique_ptr<NLaneBandit::CMover>> m_movers;
    std::array<CImageQuad, 2> m_backgrounds;
    CNumberDisplay m_scoreDisplay;
    CNumberDisplay m_livesDisplay;
    CNumberDisplay m_highScoreDisplay;
};
