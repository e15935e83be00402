/*
 * Holds the state of one run, with ball, paddle, bricks, score and lives in public members and the
 * quads and number displays kept private. The press handlers store only a direction in the
 * paddle's velocity and move nothing themselves, while Update receives the time step. Bricks and
 * brick quads are two arrays of the same length, both sized by the row and column counts.
 */
#pragma once
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/MiniGame.h"

#include <array>
#include <cstdint>

// The ball-and-paddle game: a paddle at the bottom of a square playfield
// sends a ball against a wall of 48 bricks; three balls per run.
class CBustThrough final : public CMiniGame
{
public:
    static constexpr int32_t kRows = 6;
    static constexpr int32_t kColumns = 8;
    static constexpr int32_t kBrickCount = kRows * kColumns;
    static constexpr float kBallHalfSize = 0.013f;
    static constexpr float kPaddleHalfWidth = 0.075f;
    static constexpr float kPaddleHalfHeight = 0.0175f;
    static constexpr float kBaseSpeed = 0.7f;

    struct SBrick
    {
        CBox box;
        bool alive = true;
    };

    CBustThrough(CTervokMate* owner, SGpsDisplay& display);

    void Start() override;
    bool Update(float dt) override;
    // A press overwrites the velocity, so with both buttons held the later press decides the
    // direction.
    void OnLeftPressed() override { paddleVelocity.x = -1.0f; }
    void OnRightPressed() override { paddleVelocity.x = 1.0f; }
    void OnLeftReleased() override;
    void OnRightReleased() override;
    int32_t GetScore() const override { return score; }
    void OnStateChanged() override;

    void ResetBall(bool lostBall, bool newGame);

    CVector2f ballPosition{0.5f, 0.2f};
    CVector2f ballVelocity{0.0f, 0.0f};
    float speedBonus = 0.0f;
    float speed = kBaseSpeed;
    // With a half height of 0.0175 the paddle spans y 0.015 to 0.05.
    CVector2f paddlePosition{0.5f, 0.0325f};
    CVector2f paddleVelocity{0.0f, 0.0f};
    uint16_t bricksBroken = 0;
    float launchDelay = 1.0f;
    uint32_t highScore = 0;
    int32_t score = 0;
    int32_t lives = 3;
    int32_t level = 1;
    std::array<SBrick, kBrickCount> bricks;

private:
    void ResetGame();
    void LayOutBricks();
    void Draw();

    std::array<CImageQuad, kBrickCount> m_brickQuads;
    CImageQuad m_paddleQuad;
    CImageQuad m_ballQuad;
    CImageQuad m_backgroundQuad;
    CNumberDisplay m_scoreDisplay;
    CNumberDisplay m_livesDisplay;
    CNumberDisplay m_highScoreDisplay;
};
