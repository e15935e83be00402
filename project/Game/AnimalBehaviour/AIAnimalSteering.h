#pragma once
#include "AI/IntrusivePointer.h"
#include "AI/Steering.h"
#include "Base/Vector.h"
#include "Game/AI/AIPatchManager.h"

#include <array>
#include <cstdint>
#include <vector>

class CAnimalCharacter;
namespace NVumAI
{
class CAgent;
class CBBVariantBase;
class IAgentAvatar;
} // namespace NVumAI

// The steering of every animal: takes the target its action left in the
// blackboard, follows a path over the navigation patches when the target
// moved, or heads for it while it feels ahead for obstacles, limits its
// turn while it runs, notices when it is stuck, and presses the body's
// movement inputs.
class CAIAnimalSteering final : public NVumAI::CAISteering
{
    RTTI_CLASS_IDENTITY("CAIAnimalSteering", NVumAI::CAISteering)

public:
    // Path status.
    static constexpr int32_t kPathNone = 0;
    static constexpr int32_t kPathFollowing = 1;
    static constexpr int32_t kPathLost = 2;

    CAIAnimalSteering();
    ~CAIAnimalSteering() override;

    void Init(NVumAI::CAgent& agent) override;
    void Activate(NVumAI::CAgent& agent) override;
    void Update(float dt, NVumAI::CAgent& agent) override;

    int32_t GetPathStatus() const { return m_pathStatus; }
    const std::vector<SAIPathPoint>& GetPath() const { return m_path; }
    const CVector3f& GetFacing() const { return m_facing; }
    const CVector3f& GetDesiredDirection() const { return m_desiredDirection; }
    int32_t GetAvoidanceSide() const { return m_avoidanceSide; }
    float GetProbeLength() const { return m_probeLength; }
    bool IsStuck() const { return m_stuck; }
    float GetStuckTimer() const { return m_stuckTimer; }
    bool IsNoAvoid() const { return m_noAvoid; }
    // The three switches: trees and avoid objects, water, slope.
    const std::array<bool, 3>& GetProbeSwitches() const { return m_probeSwitches; }
    int32_t GetPathRequests() const { return m_pathRequests; }
    // How often the obstacle ahead changed since activation.
    int32_t GetObstacleChanges() const { return m_obstacleChanges; }

private:
    struct SObstacle
    {
        int32_t side = 0;
        CVector3f point;
        float radius = 0.0f;
        uintptr_t identity = 0;
    };

    void TakeTarget(NVumAI::CAgent& agent, const CAnimalCharacter& body, const CVector3f& position);
    void FollowPath(float dt, NVumAI::IAgentAvatar& avatar, CAnimalCharacter& body, float speed, bool walk);
    bool CanPlaceUnseen(const CAnimalCharacter& body, const CVector3f& point) const;
    void PlaceBody(CAnimalCharacter& body, const CVector3f& point, const CVector3f& facePoint) const;
    int32_t FilterSide(const SObstacle& result);
    const NVumAI::SMovementParameters& MovementParameters() const;

    CVector3f m_facing;
    int32_t m_avoidanceSide = 0;
    float m_probeLength = 0.0f;
    float m_bodyWidth = 0.0f;
    float m_activationValue = 0.0f;
    uintptr_t m_lastObstacle = 0;
    uintptr_t m_previousObstacle = 0;
    bool m_repeat = false;
    float m_sameSideTime = 0.0f;
    float m_noAvoidTime = 0.0f;
    bool m_noAvoid = false;
    float m_sameSideLimit = 0.0f;
    float m_noAvoidDuration = 0.0f;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_movementParameters;
    CVector3f m_target;
    // The stored target is unset until the first Update takes one.
    bool m_hasTarget = false;
    CVector3f m_desiredDirection{0.0f, 0.0f, -1.0f};
    std::vector<SAIPathPoint> m_path;
    int32_t m_pathCursor = 0;
    uint32_t m_segment = 0;
    float m_unseenPathTime = 0.0f;
    float m_pathTime = 0.0f;
    int32_t m_pathStatus = kPathNone;
    float m_windowMovement = 0.0f;
    float m_windowTime = 0.0f;
    float m_stuckTimer = 3.0f;
    CVector3f m_lastPosition;
    bool m_stuck = false;
    int32_t m_stuckSide = 0;
    std::array<bool, 3> m_probeSwitches{true, true, true};
    int32_t m_obstacleChanges = 0;
    float m_unchangedTimeWalk = 0.0f;
    float m_unchangedTimeRun = 0.0f;
    float m_noAvoidTimeWalk = 0.0f;
    float m_noAvoidTimeRun = 0.0f;
    float m_waterDistMultiplier = 0.0f;
    float m_terrainDistMultiplier = 0.0f;
    float m_maxWaterDepth = 0.0f;
    int32_t m_pathRequests = 0;
};

// The path status of the agent's animal steering; 0 without one.
int32_t GetAnimalSteeringPathStatus(const NVumAI::CAgent& agent);
// The nearest free cell of the layer among the first (2 rings + 1)^2 cells
// around the position; on success the steering is sent there. out is the
// position itself otherwise.
bool FindFreeNavPosition(NVumAI::CAgent& agent, const CVector3f& position, int32_t layer, int32_t rings,
                         CVector3f& out);
// The obstacle-change counter of the agent's animal steering; 0 without one.
int32_t GetAnimalSteeringObstacleChanges(const NVumAI::CAgent& agent);
