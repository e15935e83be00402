/*
 * Plays a brick-breaking game in a playfield that runs from 0 to 1 both ways, with y upward. Start
 * begins a game through ResetBall; after that each Update moves ball and paddle, resolves walls,
 * paddle and bricks in that order, draws, and then checks for a lost ball. Collisions use boxes
 * that carry both their start and their current position, and CBox::Sweep yields the contact time
 * t as a share of the frame. Update returns false when the last life is gone. Playfield units
 * become screen units only in Draw.
 */
#include "Game/Equipment/Item/TervokMate/BustThrough.h"

#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const kRowTextures[CBustThrough::kRows] = {
    "GPS\\bt_brick_blue_dif.dds",   "GPS\\bt_brick_green_dif.dds", "GPS\\bt_brick_lightblue_dif.dds",
    "GPS\\bt_brick_orange_dif.dds", "GPS\\bt_brick_pink_dif.dds",  "GPS\\bt_brick_red_dif.dds",
};

constexpr float kBrickHalfWidth = 0.0540625f;
constexpr float kBrickHalfHeight = 0.015f;

// Playfield to the device's screen.
float MapX(float x) { return 0.82f * x + 0.09f; }
// Heights from 0 to 1 land on 0.05 to 0.83, as widths land on 0.09 to 0.91.
float MapY(float y) { return 0.78f * y + 0.05f; }

CVector2f Normalised(float x, float y)
{
    // A zero vector comes back as zero instead of being divided by its length.
    const float length = std::sqrt(x * x + y * y);
    return length > 0.0f ? CVector2f(x / length, y / length) : CVector2f(0.0f, 0.0f);
}

void SetUp(CImageQuad& quad, const char* texture, uint16_t layer)
{
    quad.LoadTexture(texture, false);
    quad.layer = layer;
    quad.visible = 1;
}
} // namespace

CBustThrough::CBustThrough(CTervokMate* gameOwner, SGpsDisplay& display)
    : CMiniGame(gameOwner, display, "Bust Through"), m_scoreDisplay(display, 4, false, 2), m_livesDisplay(display, 1, false, 2),
      m_highScoreDisplay(display, 4, false, 2)
{
    SetUp(m_ballQuad, "GPS\\bt_ball_dif.dds", 1);
    m_ballQuad.SetOffset(-kBallHalfSize, -kBallHalfSize);
    SetUp(m_paddleQuad, "GPS\\bt_ship_dif.dds", 1);
    SetUp(m_backgroundQuad, "GPS\\TervokMateMinigameBackground.dds", 0);
    m_backgroundQuad.SetSize(1.0f, 1.0f);
    m_backgroundQuad.SetPosition(0.0f, 0.0f);
    startScreen[1].LoadTexture("GPS\\BustThroughSplash.dds", false);
    secondScreen[1].LoadTexture("GPS\\BustThroughSplash.dds", false);
    for (CNumberDisplay* digits : {&m_scoreDisplay, &m_livesDisplay, &m_highScoreDisplay})
        digits->SetDigitSize(0.1f, 0.1f);
    m_scoreDisplay.minimumDigits = 4;
    m_highScoreDisplay.minimumDigits = 4;
    m_scoreDisplay.position = CVector2f(0.1f, 0.87f);
    m_livesDisplay.position = CVector2f(0.84f, 0.87f);
    m_highScoreDisplay.position = CVector2f(0.45f, 0.87f);
    // Lays out the first wall and gives the bricks their textures; the ball is placed later, by
    // ResetBall.
    ResetGame();
}

void CBustThrough::LayOutBricks()
{
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kColumns; ++c)
        {
            SBrick& brick = bricks[size_t(r * kColumns + c)];
            // Start and current position are equal, so a sweep sees the brick standing still.
            // Column 2 sits at 0.0690625 + 2 * 0.123125 = 0.3153125; row 0 is the topmost.
            brick.box.x = brick.box.startX = 0.0690625f + 0.123125f * float(c);
            brick.box.y = brick.box.startY = 0.915f - 0.045f * float(r);
            brick.box.halfWidth = kBrickHalfWidth;
            brick.box.halfHeight = kBrickHalfHeight;
            brick.alive = true;
        }
    bricksBroken = 0;
}

// Leaves the score and the ball alone: the score returns to 0 in ResetBall, when a new game
// begins.
void CBustThrough::ResetGame()
{
    paddlePosition = CVector2f(0.5f, 0.0325f);
    paddleVelocity = CVector2f(0.0f, 0.0f);
    lives = 3;
    level = 1;
    LayOutBricks();
    for (int32_t i = 0; i < kBrickCount; ++i)
        SetUp(m_brickQuads[size_t(i)], kRowTextures[i / kColumns], 1);
}

// Three cases: a lost ball puts only the ball back and returns early, so lostBall outweighs
// newGame; with both false the next level gets a full wall while score and lives carry on; newGame
// also restores lives, level, score and paddle.
void CBustThrough::ResetBall(bool lostBall, bool newGame)
{
    launchDelay = 1.0f;
    speedBonus = 0.0f;
    speed = kBaseSpeed;
    ballPosition = CVector2f(0.5f, 0.2f);
    // A random value from 0 to 32767 maps to -1 to 1; against an upward part of 1 the launch leans
    // at most 45 degrees to either side.
    const float r = float(NPlatform::Rand()) / 32767.0f * 2.0f - 1.0f;
    const CVector2f direction = Normalised(r, 1.0f);
    ballVelocity = CVector2f(direction.x * kBaseSpeed, direction.y * kBaseSpeed);
    if (lostBall)
    {
        PlaySound1(14);
        return;
    }
    if (newGame)
    {
        lives = 3;
        paddlePosition = CVector2f(0.5f, 0.0325f);
        level = 1;
        score = 0;
        paddleVelocity = CVector2f(0.0f, 0.0f);
    }
    LayOutBricks();
}

void CBustThrough::Start() { ResetBall(false, true); }

void CBustThrough::OnLeftReleased()
{
    // Only leftward motion is stopped: if right was pressed in the meantime, letting go of left
    // must not halt the paddle.
    if (paddleVelocity.x < 0.0f)
        paddleVelocity.x = 0.0f;
}

void CBustThrough::OnRightReleased()
{
    if (paddleVelocity.x > 0.0f)
        paddleVelocity.x = 0.0f;
}

void CBustThrough::OnStateChanged()
{
    switch (state)
    {
    case STATE_IDLE:
        StopChannels();
        break;
    case STATE_PLAYING:
        PlaySound3(17);
        break;
    case STATE_START_SCREEN:
        m_channel3.StopAll();
        PlaySound1(11);
        break;
    default:
        break;
    }
}

bool CBustThrough::Update(float dt)
{
    launchDelay -= dt;
    // Play speeds up with time, and more so at higher levels: 10 seconds at level 3 add 0.3 to the
    // base speed. ResetBall takes the bonus back to 0.
    speedBonus += dt * float(level) * 0.01f;
    speed = speedBonus + kBaseSpeed;
    const CVector2f direction = Normalised(ballVelocity.x, ballVelocity.y);
    ballVelocity = CVector2f(direction.x * speed, direction.y * speed);

    const CVector2f ballStart = ballPosition;
    const CVector2f paddleStart = paddlePosition;
    // The ball rests until the delay set by ResetBall has run out, while the paddle can already
    // move.
    if (launchDelay <= 0.0f)
    {
        ballPosition.x += ballVelocity.x * dt;
        ballPosition.y += ballVelocity.y * dt;
        launchDelay = 0.0f;
    }

    const float h = kBallHalfSize;
    // Right, left and top reflect, and the ball is set back to touch the edge. The bottom has no
    // wall, as passing it costs a life further down.
    if (ballPosition.x + h > 1.0f)
    {
        ballPosition.x = 1.0f - h;
        ballVelocity.x = -ballVelocity.x;
        PlaySound1(16);
    }
    if (ballPosition.x - h < 0.0f)
    {
        ballPosition.x = h;
        ballVelocity.x = -ballVelocity.x;
        PlaySound1(16);
    }
    if (ballPosition.y + h > 1.0f)
    {
        ballPosition.y = 1.0f - h;
        ballVelocity.y = -ballVelocity.y;
        PlaySound1(16);
    }

    paddlePosition.x += paddleVelocity.x * dt;
    paddlePosition.y += paddleVelocity.y * dt;
    paddlePosition.x = std::clamp(paddlePosition.x, kPaddleHalfWidth, 1.0f - kPaddleHalfWidth);

    // The bricks meet the ball as it moved before any paddle bounce.
    const CBox ballBox{ballPosition.x, ballPosition.y, ballStart.x, ballStart.y, h, h};
    const CBox paddleBox{paddlePosition.x, paddlePosition.y, paddleStart.x,
                         paddleStart.y,    kPaddleHalfWidth, kPaddleHalfHeight};
    CVector2f normal;
    float t = 0.0f;
    if (CBox::Sweep(ballBox, paddleBox, normal, t))
    {
        // Back to the point of contact: t = 0.25 puts the ball a quarter of the frame's path from
        // its start.
        ballPosition.x = ballStart.x + ballVelocity.x * dt * t;
        ballPosition.y = ballStart.y + ballVelocity.y * dt * t;
        ballVelocity.y = -ballVelocity.y;
        // Where the ball lands steers it: u runs from 0 at the paddle's left end to 1 at its
        // right. The middle sends it straight up; u = 0.75 with an upward velocity of 0.5 gives
        // (0.5, 0.5), 45 degrees to the right. The velocity must be flipped first, as its y goes
        // into the new direction.
        const float u = std::clamp((ballPosition.x - (paddlePosition.x - kPaddleHalfWidth)) / 0.15f, 0.0f, 1.0f);
        const CVector2f leave = Normalised(2.0f * u - 1.0f, ballVelocity.y);
        ballVelocity = CVector2f(leave.x * speed, leave.y * speed);
        PlaySound1(12);
    }

    for (SBrick& brick : bricks)
    {
        // Broken bricks stay in the array and are skipped, so brick i keeps matching quad i in
        // Draw.
        if (!brick.alive || !CBox::Sweep(brick.box, ballBox, normal, t))
            continue;
        brick.alive = false;
        ballPosition.x = ballStart.x + ballVelocity.x * dt * t;
        ballPosition.y = ballStart.y + ballVelocity.y * dt * t;
        ++bricksBroken;
        ++score;
        // Mirrors the velocity about the face that was hit: (0.3, 0.4) against the normal (0, -1)
        // gives along = -0.4 and leaves as (0.3, -0.4). The normal's sign does not matter, but its
        // unit length does.
        const float along = ballVelocity.x * normal.x + ballVelocity.y * normal.y;
        ballVelocity.x -= 2.0f * along * normal.x;
        ballVelocity.y -= 2.0f * along * normal.y;
        // ResetBall also sets bricksBroken back to 0, through LayOutBricks.
        if (bricksBroken >= kBrickCount)
        {
            ++level;
            ResetBall(false, false);
        }
        PlaySound1(13);
    }

    // Drawn before the loss check, so the frame shows the ball where it left the field, not
    // already back at its start.
    Draw();

    if (ballPosition.y - h < 0.0f)
    {
        --lives;
        if (lives <= 0)
        {
            // Neither reset below clears the score, so the final result stays readable until
            // Start.
            if (uint32_t(score) > highScore)
                highScore = uint32_t(score);
            ResetGame();
            ResetBall(true, false);
            return false;
        }
        ResetBall(true, false);
    }
    return true;
}

void CBustThrough::Draw()
{
    Display().Append(&m_backgroundQuad);
    for (int32_t i = 0; i < kBrickCount; ++i)
    {
        const SBrick& brick = bricks[size_t(i)];
        if (!brick.alive)
            continue;
        CImageQuad& quad = m_brickQuads[size_t(i)];
        // Sizes take the scale of MapX and MapY without the offset: a brick 0.108125 wide covers
        // 0.108125 * 0.82 = 0.0886625 of the screen.
        quad.SetSize(2.0f * brick.box.halfWidth * 0.82f, 2.0f * brick.box.halfHeight * 0.78f);
        // A quad is placed by its low corner, so the half sizes come off the brick's centre before
        // mapping.
        quad.SetPosition(MapX(brick.box.x - brick.box.halfWidth), MapY(brick.box.y - brick.box.halfHeight));
        Display().Append(&quad);
    }
    m_ballQuad.SetSize(0.026f * 0.82f, 0.026f * 0.78f);
    m_ballQuad.SetPosition(MapX(ballPosition.x - kBallHalfSize), MapY(ballPosition.y - kBallHalfSize));
    Display().Append(&m_ballQuad);
    m_paddleQuad.SetSize(0.15f * 0.82f, 0.035f * 0.78f);
    m_paddleQuad.SetPosition(MapX(paddlePosition.x - kPaddleHalfWidth), MapY(paddlePosition.y - kPaddleHalfHeight));
    Display().Append(&m_paddleQuad);
    m_scoreDisplay.value = score;
    m_livesDisplay.value = lives;
    m_highScoreDisplay.value = int32_t(highScore);
    m_scoreDisplay.Draw();
    m_livesDisplay.Draw();
    m_highScoreDisplay.Draw();
}
