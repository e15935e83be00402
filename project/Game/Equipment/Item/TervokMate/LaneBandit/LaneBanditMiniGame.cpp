/*
 * Runs the game a frame at a time. While crashTimer is 0, Update scrolls the road, drops movers
 * that have left the screen, spawns traffic and events, moves everything and tests for collisions;
 * a crash starts the timer, which halts all that while the explosion plays. m_movers owns the
 * vehicles and animals, while police, truck and the lane lists merely refer to them, so code that
 * erases a mover has to clear those references too. Special events pass from a countdown through a
 * warning to a spawn, tracked by pendingEvent and activeEvent.
 */
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditMiniGame.h"

#include <algorithm>

using namespace NLaneBandit;

namespace
{
constexpr int32_t kPlayerType = 0;
constexpr int32_t kElkType = 5;
constexpr int32_t kPoliceType = 6;
constexpr int32_t kTruckType = 7;
constexpr int32_t kExplosionType = 8;
constexpr int32_t kJoyriderType = 3;

const SVehicleType& Type(int32_t index) { return VehicleTypes()[size_t(index)]; }
} // namespace

CLaneBanditMinigame::CLaneBanditMinigame(CTervokMate* gameOwner, SGpsDisplay& display)
    : CMiniGame(gameOwner, display, "Lane Bandit"), m_scoreDisplay(display, 4, false, 2), m_livesDisplay(display, 1, false, 2),
      m_highScoreDisplay(display, 4, false, 2)
{
    ResetLanes(lanes);
    LoadTextures();
    for (size_t i = 0; i < m_backgrounds.size(); ++i)
    {
        CImageQuad& background = m_backgrounds[i];
        background.LoadTexture("GPS\\LaneBanditsBackground.dds", false);
        background.layer = 0;
        background.visible = 1;
        background.SetSize(1.0f, 1.0f);
        background.SetPosition(backgroundPositions[i].x, backgroundPositions[i].y);
    }
    startScreen[1].LoadTexture("GPS\\LaneBanditSplash.dds", false);
    // The player is set up with a pointer to lanes, so ResetLanes has to run before this.
    player.Init(Type(kPlayerType), CVector2f(0.0f, 0.4f), 2, &lanes);
    for (CNumberDisplay* digits : {&m_scoreDisplay, &m_livesDisplay, &m_highScoreDisplay})
        digits->SetDigitSize(0.1f, 0.1f);
    // Padding to four digits is why this display is built with four copies of each digit: a score
    // of 0 shows as 0000 and needs the zero four times.
    m_scoreDisplay.minimumDigits = 4;
    m_highScoreDisplay.minimumDigits = 4;
    m_scoreDisplay.position = CVector2f(0.1f, 0.87f);
    m_livesDisplay.position = CVector2f(0.84f, 0.87f);
    m_highScoreDisplay.position = CVector2f(0.45f, 0.87f);
}

CLaneBanditMinigame::~CLaneBanditMinigame() { ClearMovers(); }

void CLaneBanditMinigame::LoadTextures()
{
    score = 0;
    lives = 3;
    distance = 0.0f;
    trafficRange = 0.5f;
    trafficMinimum = 0.5f;
    eventRange = 5.0f;
    eventMinimum = 15.0f;
}

void CLaneBanditMinigame::ClearMovers()
{
    m_movers.clear();
    police = nullptr;
    truck = nullptr;
    for (SLane& lane : lanes.lanes)
    {
        lane.movers.clear();
        lane.open = true;
    }
}

CMover& CLaneBanditMinigame::AddMover(std::unique_ptr<CMover> mover)
{
    m_movers.push_back(std::move(mover));
    return *m_movers.back();
}

// With keep true, distance, score and lives carry over, which is how play goes on after a crash;
// the road, movers and timers start afresh either way.
void CLaneBanditMinigame::Restart(bool keep)
{
    if (!keep)
    {
        distance = 0.0f;
        score = 0;
        lives = 3;
    }
    crashTimer = 0.0f;
    roadSpeed = 1.2f;
    backgroundPositions[0] = CVector2f(0.0f, 0.0f);
    backgroundPositions[1] = CVector2f(0.0f, 1.0f);
    ClearMovers();
    trafficTimer = 3.0f;
    pendingEvent = EVENT_NONE;
    activeEvent = EVENT_NONE;
    eventTimer = RandomUnitFloat() * eventRange + eventMinimum;
    player.Init(Type(kPlayerType), CVector2f(0.0f, 0.4f), 2, &lanes);
    // ClearMovers emptied the lane lists, the player's entry included, so the player has to be
    // entered again after it.
    AddToLane(player);
    m_channel2.StopAll();
}

void CLaneBanditMinigame::OnStateChanged()
{
    switch (state)
    {
    case STATE_IDLE:
        StopChannels();
        break;
    case STATE_PLAYING:
        PlaySound3(7);
        break;
    case STATE_START_SCREEN:
        m_channel3.StopAll();
        m_channel2.StopAll();
        PlaySound1(0);
        break;
    default:
        break;
    }
}

bool CLaneBanditMinigame::Update(float dt)
{
    if (crashTimer == 0.0f)
    {
        ScrollRoad(dt);
        RemoveOffscreen();
        UpdateTraffic(dt);
        UpdateEvents(dt);
        UpdateMovers(dt);
        CheckCollisions();
        distance += dt;
        score = int32_t(distance);
    }
    else
    {
        explosion.Update(dt);
        if (CImageQuad* quad = explosion.GetQuad())
            Display().Append(quad);
        crashTimer = std::max(crashTimer - dt, 0.0f);
        // The crash has played out. If it took the last life, lives is still 0 after this restart,
        // and the return value below then reports the end of the game.
        if (crashTimer == 0.0f)
            Restart(true);
    }
    Draw();
    return !(lives == 0 && crashTimer == 0.0f);
}

void CLaneBanditMinigame::ScrollRoad(float dt)
{
    for (CVector2f& where : backgroundPositions)
        where.y -= roadSpeed * dt;
    // Both copies show the same picture, so moving them up by one screen is invisible. Positions
    // -1.01 and -0.01 become -0.01 and 0.99, which keeps the overshoot and so avoids a jerk.
    if (backgroundPositions[0].y < -1.0f)
        for (CVector2f& where : backgroundPositions)
            where.y += 1.0f;
}

void CLaneBanditMinigame::RemoveOffscreen()
{
    for (auto it = m_movers.begin(); it != m_movers.end();)
    {
        CMover* mover = it->get();
        if (!IsOffscreen(*mover))
        {
            ++it;
            continue;
        }
        if (mover == police)
        {
            police = nullptr;
            activeEvent = EVENT_NONE;
        }
        // The truck closed two lanes when it spawned; its departure is what opens them to traffic
        // again.
        if (mover == truck)
        {
            for (SLane& lane : lanes.lanes)
                lane.open = true;
            activeEvent = EVENT_NONE;
            truck = nullptr;
        }
        // Elk and the truck are in no lane list. Any other mover must leave its list before the
        // erase below destroys it.
        if (mover->lane != kNoLane)
            RemoveFromLane(*mover);
        it = m_movers.erase(it);
    }
}

void CLaneBanditMinigame::UpdateTraffic(float dt)
{
    trafficTimer = std::max(trafficTimer - dt, 0.0f);
    // If no lane can take a car, the timer stays at 0 and the spawn is tried again next frame.
    if (trafficTimer != 0.0f || !SpawnCar())
        return;
    // A random draw of 0.5 gives 0.75 s to the next car with the default settings, 2.25 s during a
    // police event and 1.05 s during a truck event.
    trafficTimer = RandomUnitFloat() * trafficRange + trafficMinimum;
    if (activeEvent == EVENT_POLICE)
        trafficTimer *= 3.0f;
    else if (activeEvent == EVENT_TRUCK)
        trafficTimer *= 1.4f;
}

bool CLaneBanditMinigame::SpawnCar()
{
    // The table sets the odds by repetition: types 1 and 2 fill three of the eight slots each,
    // types 3 and 4 one each. The draw is made even when a police event overrides it, so the
    // random sequence advances alike in both cases.
    int32_t typeIndex = trafficTable[size_t(NextRandom(trafficRandom) % int32_t(trafficTable.size()))];
    if (activeEvent == EVENT_POLICE)
        typeIndex = kJoyriderType;
    const SVehicleType& type = Type(typeIndex);
    int32_t candidates[kLaneCount];
    int32_t count = 0;
    for (int32_t i = 0; i < kLaneCount; ++i)
    {
        const SLane& lane = lanes.lanes[size_t(i)];
        // A busy lane is accepted only if its traffic moves at exactly this type's speed, so that
        // the new car neither catches up with the others nor falls back.
        if (lane.open && (!IsLaneBusy(lanes, i) || lane.trafficSpeed == type.velocityY))
            candidates[count++] = i;
    }
    if (count == 0)
        return false;
    const int32_t laneIndex = candidates[NextRandom(laneRandom) % count];
    auto car = std::make_unique<CAICar>();
    car->Init(type, CVector2f(0.0f, 1.0f), laneIndex, &lanes);
    AddToLane(*car);
    m_movers.push_back(std::move(car));
    return true;
}

void CLaneBanditMinigame::UpdateEvents(float dt)
{
    // The herd counts as gone only once it has spawned. During the warning there are no elk yet,
    // and without the pendingEvent test the event would end at once.
    if (activeEvent == EVENT_ELK && pendingEvent == EVENT_NONE)
    {
        const bool elkLeft = std::any_of(m_movers.begin(), m_movers.end(),
                                         [](const auto& mover) { return mover->type->kind == KIND_ELK; });
        if (!elkLeft)
        {
            activeEvent = EVENT_NONE;
            m_channel2.StopAll();
        }
    }
    if (activeEvent != EVENT_NONE && pendingEvent == EVENT_NONE)
        return;
    if (pendingEvent == EVENT_NONE)
    {
        eventTimer = std::max(eventTimer - dt, 0.0f);
        if (eventTimer == 0.0f)
        {
            warningDelay = 3.0f;
            // activeEvent is set along with pendingEvent, so the traffic rules of a police or
            // truck event already apply during the three-second warning.
            pendingEvent = activeEvent = NextRandom(eventRandom) % 3;
        }
        return;
    }
    warningDelay = std::max(warningDelay - dt, 0.0f);
    if (warningDelay != 0.0f)
        return;
    bool spawned = false;
    switch (pendingEvent)
    {
    case EVENT_ELK:
        spawned = SpawnElkHerd();
        break;
    case EVENT_POLICE:
        spawned = SpawnPolice();
        break;
    case EVENT_TRUCK:
        spawned = SpawnTruck();
        break;
    default:
        break;
    }
    // SpawnPolice can fail for want of a clear lane. The delay then stays at 0 and the spawn is
    // retried every frame.
    if (!spawned)
        return;
    // This holds new cars back for 16 seconds while the herd crosses.
    if (pendingEvent == EVENT_ELK)
        trafficTimer = 16.0f;
    pendingEvent = EVENT_NONE;
    eventTimer = RandomUnitFloat() * eventRange + eventMinimum;
}

bool CLaneBanditMinigame::SpawnElkHerd()
{
    const int32_t count = 8 + (NextRandom(elkRandom) & 1);
    float heights[4] = {0.8f, 1.1f, 1.4f, 1.7f};
    for (int32_t k = 0; k < count; ++k)
    {
        // The pick covers the first three heights, and the swap then parks the used one in the
        // fourth slot, out of reach of the next pick, so no two successive elk share a height.
        // Picking index 0 first gives 0.8 and leaves 1.7, 1.1, 1.4, 0.8.
        const int32_t pick = NextRandom(elkRandom) % 3;
        const float y = heights[pick];
        std::swap(heights[pick], heights[3]);
        auto elk = std::make_unique<CDeer>();
        elk->Init(Type(kElkType), CVector2f(1.0f + 0.3f * float(k), y), kNoLane, &lanes);
        m_movers.push_back(std::move(elk));
    }
    PlaySound2(2);
    return true;
}

bool CLaneBanditMinigame::SpawnPolice()
{
    const SVehicleType& type = Type(kPoliceType);
    CBox probe;
    probe.halfWidth = type.boxWidthFactor * type.quadWidth;
    // The probe uses four times the quad's height, so a lane counts as clear only with room well
    // beyond the car itself.
    probe.halfHeight = type.boxHeightFactor * 4.0f * type.quadHeight;
    auto clearAt = [&](int32_t lane) {
        probe.x = probe.startX = lanes.lanes[size_t(lane)].centreX;
        probe.y = probe.startY = 0.0f;
        return IsLaneClear(lanes, lane, probe);
    };
    // The chase lane is preferred if it is valid and clear; otherwise the lowest-numbered clear
    // lane is taken.
    int32_t chosen = -1;
    if (lanes.chaseLane >= 0 && lanes.chaseLane < kLaneCount && clearAt(lanes.chaseLane))
        chosen = lanes.chaseLane;
    for (int32_t i = 0; chosen < 0 && i < kLaneCount; ++i)
        if (clearAt(i))
            chosen = i;
    if (chosen < 0)
        return false;
    auto car = std::make_unique<CAIPoliceCar>();
    car->Init(type, CVector2f(0.0f, -0.07f), chosen, &lanes);
    AddToLane(*car);
    police = car.get();
    m_movers.push_back(std::move(car));
    PlaySound2(3);
    return true;
}

bool CLaneBanditMinigame::SpawnTruck()
{
    const bool right = (NextRandom(laneRandom) & 1) != 0;
    // The truck takes lanes 0 and 1 or lanes 3 and 4, so it leaves lane 2 open. It sits midway
    // between its two lanes and joins neither list.
    const int32_t first = right ? 3 : 0;
    lanes.lanes[size_t(first)].open = false;
    lanes.lanes[size_t(first + 1)].open = false;
    const float x = 0.5f * (lanes.lanes[size_t(first)].centreX + lanes.lanes[size_t(first + 1)].centreX);
    auto car = std::make_unique<CAICar>();
    car->Init(Type(kTruckType), CVector2f(x, 0.9f * 0.5f + 1.0f), kNoLane, &lanes);
    truck = car.get();
    m_movers.push_back(std::move(car));
    PlaySound2(6);
    return true;
}

void CLaneBanditMinigame::UpdateMovers(float dt)
{
    for (auto& mover : m_movers)
        mover->Update(dt);
    player.Update(dt);
}

void CLaneBanditMinigame::CheckCollisions()
{
    for (auto& mover : m_movers)
    {
        CVector2f point;
        // The player's crash is tested first and ends the check, so a police stop is not handled
        // in the same frame.
        if (CBox::Contact(*mover, player, point))
        {
            Crash(point);
            return;
        }
    }
    auto* chaser = static_cast<CAIPoliceCar*>(police);
    // Once stopped it drifts with the traffic it met; meeting it again each
    // frame is not a new stop.
    if (!chaser || chaser->stopped)
        return;
    for (auto& mover : m_movers)
    {
        if (mover.get() == chaser || !CBox::Overlaps(*mover, *chaser))
            continue;
        // The stopped car takes on its lane's traffic speed and stays in m_movers until it leaves
        // the screen, although its event ends here.
        const float laneSpeed = chaser->lane >= 0 && chaser->lane < kLaneCount
                                    ? lanes.lanes[size_t(chaser->lane)].trafficSpeed
                                    : 0.0f;
        chaser->velocity = CVector2f(0.0f, laneSpeed);
        chaser->stopped = true;
        activeEvent = EVENT_NONE;
        m_channel2.StopAll();
        PlaySound1(1);
        return;
    }
}

void CLaneBanditMinigame::Crash(const CVector2f& point)
{
    PlaySound1(1);
    lives -= 1;
    // The high score is compared only when the last life goes, since the score carries over
    // between lives.
    if (lives == 0 && uint32_t(score) > uint32_t(highScore))
        highScore = score;
    explosion.Init(Type(kExplosionType), point, kNoLane, &lanes);
    crashTimer = 2.0f;
}

void CLaneBanditMinigame::Draw()
{
    for (size_t i = 0; i < m_backgrounds.size(); ++i)
    {
        m_backgrounds[i].SetPosition(backgroundPositions[i].x, backgroundPositions[i].y);
        Display().Append(&m_backgrounds[i]);
    }
    if (CImageQuad* quad = player.GetQuad())
        Display().Append(quad);
    for (auto& mover : m_movers)
        if (CImageQuad* quad = mover->GetQuad())
            Display().Append(quad);
    m_scoreDisplay.value = score;
    m_livesDisplay.value = lives;
    m_highScoreDisplay.value = highScore;
    m_scoreDisplay.Draw();
    m_livesDisplay.Draw();
    m_highScoreDisplay.Draw();
}
