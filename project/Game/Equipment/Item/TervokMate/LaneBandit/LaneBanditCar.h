#pragma once
#include "Base/Random.h"
#include "Game/Equipment/Item/ItemMath.h"
#include "Game/Equipment/Item/TervokMate/MiniGame.h"

#include <array>
#include <cstdint>
#include <vector>

// The movers of the lane traffic game: the player's car, computer traffic,
// the police car, the truck, elk and the explosion.
namespace NLaneBandit
{
constexpr int32_t kLaneCount = 5;
// The lane of a mover that keeps to none.
constexpr int32_t kNoLane = 6;

enum EKind : int32_t
{
    KIND_PLAYER = 0,
    KIND_TRAFFIC = 1,
    KIND_ELK = 2,
    KIND_POLICE = 3,
    KIND_TRUCK = 4,
    KIND_EXPLOSION = 5,
};

struct SVehicleType
{
    std::vector<const char*> textures;
    uint16_t layer = 1;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float tilt = 20.0f;
    float quadWidth = 0.0f;
    float quadHeight = 0.0f;
    float boxWidthFactor = 0.0f;
    float boxHeightFactor = 0.0f;
    float spring = 10.0f;
    float settleTolerance = 0.0f;
    int32_t kind = KIND_PLAYER;
    uint8_t special = 0;
    float laneTimerMinimum = 0.0f;
    float laneTimerRange = 0.0f;
};

// The nine types: player, two commuters, two joyriders, elk, police, truck,
// explosion.
const std::array<SVehicleType, 9>& VehicleTypes();

class CMover;

struct SLane
{
    std::vector<CMover*> movers;
    float centreX = 0.0f;
    float trafficSpeed = 0.0f;
    bool open = true;
};

struct SLanes
{
    std::array<SLane, kLaneCount> lanes;
    // The lane the police chase: the last lane a special mover joined.
    int32_t chaseLane = 2;
    float left = 0.1f;
    float width = 0.16f;
};

// The C run-time generator over a state of its own.
int32_t NextRandom(uint32_t& state);

class CMover : public CMiniGame::CBox
{
public:
    virtual ~CMover() = default;

    virtual void Init(const SVehicleType& vehicleType, const CVector2f& where, int32_t laneIndex, SLanes* allLanes);
    virtual void Update(float dt) = 0;
    // The quad that shows the mover now.
    virtual CImageQuad* GetQuad() { return GetFrameQuad(); }
    CImageQuad* GetFrameQuad();

    std::vector<CImageQuad> frames;
    CVector2f position{0.0f, 0.0f};
    CVector2f target{0.0f, 0.0f};
    SSpringStep spring{10.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    CVector2f velocity{0.0f, 0.0f};
    const SVehicleType* type = nullptr;
    int32_t lane = kNoLane;
    SLanes* lanes = nullptr;
    float timer = 0.0f;
    // Computer cars: their generator; police: the lights frame; elk and
    // explosion: the frame index.
    int32_t extra = 0;

protected:
    void PlaceFrames(float x, float y);
};

class CCar : public CMover
{
public:
    void Update(float dt) override;
    CImageQuad* GetQuad() override { return frames.empty() ? nullptr : &frames.front(); }
};

class CAICar : public CCar
{
public:
    void Init(const SVehicleType& vehicleType, const CVector2f& where, int32_t laneIndex, SLanes* allLanes) override;
    void Update(float dt) override;
};

class CAIPoliceCar final : public CCar
{
public:
    CAIPoliceCar() { timer = 0.3f; }
    void Update(float dt) override;
    CImageQuad* GetQuad() override { return GetFrameQuad(); }

    // Stopped by the traffic it ran into; it no longer chases at its own
    // speed.
    bool stopped = false;
};

class CDeer final : public CMover
{
public:
    CDeer() { timer = 0.3f; }
    void Update(float dt) override;
};

class CExplosion final : public CMover
{
public:
    CExplosion() { timer = 0.2f; }
    void Update(float dt) override;
};

void ResetLanes(SLanes& lanes);
bool IsSettled(const CMover& mover);
void AddToLane(CMover& mover);
void RemoveFromLane(CMover& mover);
bool IsLaneBusy(const SLanes& lanes, int32_t lane);
bool IsLaneClearForChange(const SLanes& lanes, const CMover& car, int32_t lane);
bool IsLaneClear(const SLanes& lanes, int32_t lane, const CMiniGame::CBox& box);
bool IsOffscreen(const CMover& mover);
// Leaves its lane for the neighbour lane + step; false when unsettled or at
// the road's edge.
bool ChangeLane(CMover& mover, int32_t step);
} // namespace NLaneBandit
