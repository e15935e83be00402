/*
 * Moves the vehicles, elk and explosions of the lane game and keeps the record of who is in which
 * lane. Init copies a mover's shape and speed from its type, and Update then advances position,
 * collision box and quads together. The lanes are shared state: movers join and leave through
 * AddToLane and RemoveFromLane, and the lane tests read those lists. ResetLanes has to run before
 * Init, which takes the lane centres from it. Init does not enter a mover into its lane, and the
 * lists hold plain pointers, so a mover must be removed before it is destroyed.
 */
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditCar.h"

#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace NLaneBandit
{
namespace
{
// Colour and tilt are not parameters and keep the defaults of SVehicleType.
SVehicleType MakeType(std::vector<const char*> textures, uint16_t layer, float vx, float vy, float width,
                      float height, float boxWidth, float boxHeight, float spring, float tolerance, int32_t kind,
                      bool special, float timerMinimum, float timerRange)
{
    SVehicleType type;
    type.textures = std::move(textures);
    type.layer = layer;
    type.velocityX = vx;
    type.velocityY = vy;
    type.quadWidth = width;
    type.quadHeight = height;
    type.boxWidthFactor = boxWidth;
    type.boxHeightFactor = boxHeight;
    type.spring = spring;
    type.settleTolerance = tolerance;
    type.kind = kind;
    type.special = special ? 1 : 0;
    type.laneTimerMinimum = timerMinimum;
    type.laneTimerRange = timerRange;
    return type;
}

std::array<SVehicleType, 9> BuildTypes()
{
    const char* car = "GPS\\car.dds";
    const char* commuter = "GPS\\commuter_car.dds";
    const char* joyrider = "GPS\\joyrider_car.dds";
    return {
        MakeType({car}, 1, 0.0f, 0.0f, 0.09f, 0.13f, 0.4f, 0.36f, 10.0f, 0.03f, KIND_PLAYER, true, 0.0f, 0.0f),
        MakeType({commuter}, 1, 0.0f, -0.55f, 0.09f, 0.13f, 0.4f, 0.36f, 5.0f, 0.01f, KIND_TRAFFIC, false,
                 999999.0f, 0.0f),
        MakeType({commuter}, 1, 0.0f, -0.35f, 0.09f, 0.13f, 0.4f, 0.36f, 5.0f, 0.01f, KIND_TRAFFIC, false,
                 999999.0f, 0.0f),
        MakeType({joyrider}, 1, 0.0f, -0.55f, 0.09f, 0.13f, 0.4f, 0.36f, 5.0f, 0.01f, KIND_TRAFFIC, false, 1.0f,
                 1.0f),
        MakeType({joyrider}, 1, 0.0f, -0.35f, 0.09f, 0.13f, 0.4f, 0.36f, 5.0f, 0.01f, KIND_TRAFFIC, false, 1.0f,
                 1.0f),
        MakeType({"GPS\\elk_run1.dds", "GPS\\elk_run2.dds"}, 1, -0.2f, -0.25f, 0.17f, 0.11f, 0.33f, 0.4f, 10.0f,
                 0.0f, KIND_ELK, true, 0.0f, 0.0f),
        MakeType({"GPS\\police_car.dds", "GPS\\police_car2.dds"}, 1, 0.0f, 0.03f, 0.09f, 0.13f, 0.4f, 0.36f, 5.0f,
                 0.01f, KIND_POLICE, true, 999999.0f, 0.0f),
        MakeType({"GPS\\truck.dds"}, 1, 0.0f, -0.05f, 0.24f, 0.9f, 0.4f, 0.5f, 5.0f, 0.01f, KIND_TRUCK, true,
                 999999.0f, 0.0f),
        MakeType({"GPS\\explosion.dds", "GPS\\explosion2.dds", "GPS\\explosion3.dds"}, 2, 0.0f, 0.0f, 0.1f, 0.1f,
                 0.4f, 0.36f, 10.0f, 0.03f, KIND_EXPLOSION, true, 0.0f, 0.0f),
    };
}

// Also turns away kNoLane, which is 6 while valid lanes are 0 to 4.
bool ValidLane(int32_t lane) { return lane >= 0 && lane < kLaneCount; }
} // namespace

// Built once, on the first call. Movers keep pointers into this array, which therefore has to live
// as long as the program.
const std::array<SVehicleType, 9>& VehicleTypes()
{
    static const std::array<SVehicleType, 9> types = BuildTypes();
    return types;
}

int32_t NextRandom(uint32_t& state)
{
    state = NPlatform::NextRandState(state);
    return NPlatform::RandBits(state);
}

void CMover::Init(const SVehicleType& vehicleType, const CVector2f& where, int32_t laneIndex, SLanes* allLanes)
{
    type = &vehicleType;
    lanes = allLanes;
    lane = laneIndex;
    frames.assign(vehicleType.textures.size(), CImageQuad());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        CImageQuad& quad = frames[i];
        quad.LoadTexture(vehicleType.textures[i], false);
        quad.layer = vehicleType.layer;
        std::copy(std::begin(vehicleType.colour), std::end(vehicleType.colour), quad.colour);
        quad.visible = 1;
        quad.SetSize(vehicleType.quadWidth, vehicleType.quadHeight);
        // Half the size as offset puts the quad's centre on the mover's position and makes it tilt
        // about its middle.
        quad.SetOffset(-0.5f * vehicleType.quadWidth, -0.5f * vehicleType.quadHeight);
    }
    velocity = CVector2f(vehicleType.velocityX, vehicleType.velocityY);
    position = where;
    // In a real lane the lane centre replaces the x passed in; only y is taken from the caller.
    if (lane != kNoLane && lanes && ValidLane(lane))
        position.x = lanes->lanes[size_t(lane)].centreX;
    // Target and spring both start at the current x, so a new mover counts as settled and does not
    // slide.
    target = position;
    spring = SSpringStep{vehicleType.spring, 1.0f, 0.0f, 0.0f, position.x};
    // The factors turn the full quad size into half extents: 0.4 times 0.09 gives 0.036, a box
    // 0.072 wide inside a quad of 0.09.
    halfWidth = vehicleType.boxWidthFactor * vehicleType.quadWidth;
    halfHeight = vehicleType.boxHeightFactor * vehicleType.quadHeight;
    x = startX = position.x;
    y = startY = position.y;
    PlaceFrames(position.x, position.y);
}

CImageQuad* CMover::GetFrameQuad()
{
    if (frames.empty())
        return nullptr;
    // The clamp keeps the index in range whatever extra holds, since computer cars use that field
    // for their random state.
    return &frames[size_t(std::clamp<int32_t>(extra, 0, int32_t(frames.size()) - 1))];
}

void CMover::PlaceFrames(float px, float py)
{
    for (CImageQuad& quad : frames)
        quad.SetPosition(px, py);
}

void CCar::Update(float dt)
{
    const float before = position.x;
    // Sideways movement comes from the spring alone; velocity.x plays no part for cars.
    position.x = spring.Step(target.x, dt);
    position.y += velocity.y * dt;
    // Tilt follows the sideways distance covered in this step: 0.01 times a tilt of 20 gives 0.2,
    // an angle of about 0.197 radians.
    const float d = (position.x - before) * type->tilt;
    const float angle = std::atan(d);
    for (CImageQuad& quad : frames)
    {
        quad.SetRotation(angle);
        quad.SetPosition(position.x, position.y);
    }
    // The box keeps where it was before the step as well as where it is now, so the old values
    // must be saved before x and y change.
    startX = x;
    startY = y;
    x = position.x;
    y = position.y;
}

void CAICar::Init(const SVehicleType& vehicleType, const CVector2f& where, int32_t laneIndex, SLanes* allLanes)
{
    CMover::Init(vehicleType, where, laneIndex, allLanes);
    // The first wait uses only a quarter of the minimum. A joyrider starts with 0.25 to 1.25
    // seconds and later waits 1 to 2, while a commuter's wait of about 250000 seconds means that
    // in practice it stays in its lane.
    timer = vehicleType.laneTimerRange * RandomUnitFloat() + vehicleType.laneTimerMinimum * 0.25f;
}

void CAICar::Update(float dt)
{
    // Stopping at exactly zero makes the equality test below work, and a car that finds no free
    // lane tries again on each update.
    timer = std::max(timer - dt, 0.0f);
    if (timer == 0.0f && ValidLane(lane) && lanes && IsSettled(*this))
    {
        int32_t candidates[2];
        int32_t count = 0;
        for (const int32_t next : {lane + 1, lane - 1})
        {
            if (!ValidLane(next))
                continue;
            const SLane& neighbour = lanes->lanes[size_t(next)];
            // A busy lane is still acceptable if its traffic runs at this car's own speed, but
            // there must be room beside the car in either case.
            if ((!IsLaneBusy(*lanes, next) || neighbour.trafficSpeed == velocity.y) &&
                IsLaneClearForChange(*lanes, *this, next))
                candidates[count++] = next;
        }
        if (count > 0)
        {
            // The generator's state lives in extra, so it is copied out, advanced by the draw and
            // stored back.
            uint32_t state = uint32_t(extra);
            const int32_t pick = candidates[NextRandom(state) % count];
            extra = int32_t(state);
            // Removal looks the car up by its lane field, so it has to come before that field
            // changes, and AddToLane after it.
            RemoveFromLane(*this);
            lane = pick;
            target.x = lanes->lanes[size_t(lane)].centreX;
            AddToLane(*this);
            timer = type->laneTimerRange * RandomUnitFloat() + type->laneTimerMinimum;
        }
    }
    CCar::Update(dt);
}

void CAIPoliceCar::Update(float dt)
{
    // Moves one lane at a time toward the chase lane, and only once the last change has settled.
    if (lanes && ValidLane(lane) && lanes->chaseLane != lane && IsSettled(*this))
        ChangeLane(*this, lanes->chaseLane > lane ? 1 : -1);
    timer -= dt;
    if (timer <= 0.0f)
    {
        timer = 0.3f;
        extra = extra == 0 ? 1 : 0;
    }
    CCar::Update(dt);
}

void CDeer::Update(float dt)
{
    startX = x;
    startY = y;
    // The box's x moves from the start, but the drawn position follows only from x = 1 on. An elk
    // starting at 1.4 with velocity -0.2 waits two seconds.
    x += velocity.x * dt;
    // Off to the right it waits at its height until it comes into view.
    if (x <= 1.0f)
    {
        position.x = x;
        y += velocity.y * dt;
        position.y = y;
    }
    timer -= dt;
    if (timer <= 0.0f)
    {
        timer = 0.3f;
        extra = extra == 0 ? 1 : 0;
    }
    PlaceFrames(position.x, position.y);
}

void CExplosion::Update(float dt)
{
    timer -= dt;
    if (timer <= 0.0f)
    {
        // Wraps after the last frame, so three textures show as 0, 1, 2, 0. The first change comes
        // after the constructor's 0.2 seconds, later ones after 0.3.
        extra = extra + 1 >= int32_t(frames.size()) ? 0 : extra + 1;
        timer = 0.3f;
    }
    PlaceFrames(position.x, position.y);
}

void ResetLanes(SLanes& lanes)
{
    for (int32_t i = 0; i < kLaneCount; ++i)
    {
        SLane& lane = lanes.lanes[size_t(i)];
        lane.movers.clear();
        // With left 0.1 and width 0.16 the centres run from 0.18 for lane 0 through 0.5 to 0.82
        // for lane 4.
        lane.centreX = lanes.left + lanes.width * float(i) + 0.5f * lanes.width;
        lane.trafficSpeed = 0.0f;
        lane.open = true;
    }
    lanes.chaseLane = 2;
}

bool IsSettled(const CMover& mover)
{
    return std::fabs(mover.target.x - mover.position.x) <= mover.type->settleTolerance;
}

// Does not look for an earlier entry: a mover added twice would also count twice in IsLaneBusy.
void AddToLane(CMover& mover)
{
    if (!mover.lanes || !ValidLane(mover.lane))
        return;
    SLane& lane = mover.lanes->lanes[size_t(mover.lane)];
    lane.movers.push_back(&mover);
    // An ordinary mover sets the lane's traffic speed to its type's; a special one leaves it alone
    // and marks the chase lane instead.
    if (mover.type->special)
        mover.lanes->chaseLane = mover.lane;
    else
        lane.trafficSpeed = mover.type->velocityY;
}

// Leaves the mover's lane field and the lane's traffic speed as they were; only the list changes.
void RemoveFromLane(CMover& mover)
{
    if (!mover.lanes || !ValidLane(mover.lane))
        return;
    std::vector<CMover*>& movers = mover.lanes->lanes[size_t(mover.lane)].movers;
    movers.erase(std::remove(movers.begin(), movers.end(), &mover), movers.end());
}

bool IsLaneBusy(const SLanes& lanes, int32_t lane)
{
    const std::vector<CMover*>& movers = lanes.lanes[size_t(lane)].movers;
    // A single special mover does not make a lane busy, but any two movers do.
    return movers.size() >= 2 || (movers.size() == 1 && !movers.front()->type->special);
}

bool IsLaneClearForChange(const SLanes& lanes, const CMover& car, int32_t lane)
{
    const SLane& target = lanes.lanes[size_t(lane)];
    if (!target.open)
        return false;
    if (target.movers.empty())
        return true;
    CMiniGame::CBox probe;
    probe.x = probe.startX = target.centreX;
    // The probe reaches five half heights below the car and three above it. For a car of half
    // height 0.0468 at y 0.5 that is 0.266 to 0.6404.
    probe.y = probe.startY = car.y - car.halfHeight;
    probe.halfWidth = car.halfWidth;
    probe.halfHeight = 4.0f * car.halfHeight;
    return IsLaneClear(lanes, lane, probe);
}

// The lane index is not checked here, so callers must pass a valid one. A closed lane is never
// clear, even when empty.
bool IsLaneClear(const SLanes& lanes, int32_t lane, const CMiniGame::CBox& box)
{
    const SLane& target = lanes.lanes[size_t(lane)];
    if (!target.open)
        return false;
    for (const CMover* mover : target.movers)
        if (CMiniGame::CBox::Overlaps(*mover, box))
            return false;
    return true;
}

// Only the left and bottom edges count, so a mover still waiting to the right or above is not
// taken as gone. The extra tenth of the half size adds a margin: a truck 0.9 high is off below y =
// -0.495.
bool IsOffscreen(const CMover& mover)
{
    return mover.x + 1.1f * 0.5f * mover.type->quadWidth < 0.0f ||
           mover.y + 1.1f * 0.5f * mover.type->quadHeight < 0.0f;
}

// Tests only the road's edge and whether the mover has settled. Whether the neighbour lane is open
// or has room is for the caller to ask.
bool ChangeLane(CMover& mover, int32_t step)
{
    const int32_t next = mover.lane + step;
    if (!mover.lanes || !ValidLane(mover.lane) || !ValidLane(next) || !IsSettled(mover))
        return false;
    RemoveFromLane(mover);
    mover.lane = next;
    // Only the target jumps to the new lane; the spring carries the car across in later updates,
    // although the lists already count it there.
    mover.target.x = mover.lanes->lanes[size_t(next)].centreX;
    AddToLane(mover);
    return true;
}
} // namespace NLaneBandit
