#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRtti;

namespace NVumAI
{
class IAgentAvatar;

// What a projectile hit tells the AI: two words, the first ranking reports.
struct SAIHitReport
{
    uint32_t values[2] = {0, 0};
};

// One remembered hit. The three unused words stay zero.
struct SAIHitRecord
{
    static constexpr int32_t kHit = 1;

    int32_t kind = kHit;
    CVector3f position{0.0f, 0.0f, 0.0f};
    uint32_t unused[3] = {0, 0, 0};
    uint32_t values[2] = {0, 0};
    uint32_t timeStamp = 0;
    std::weak_ptr<CRtti> object;
};

// Where a listener keeps its strongest hit.
class IAIHitMemory
{
public:
    virtual ~IAIHitMemory() = default;
    // Null while nothing is remembered.
    virtual const SAIHitRecord* GetHitRecord() const = 0;
    virtual void SetHitRecord(const SAIHitRecord& record) = 0;
    virtual void OnHitRecordChanged() = 0;
};

class IAIHitListener
{
public:
    virtual ~IAIHitListener() = default;
    // Null for a listener without a memory.
    virtual IAIHitMemory* GetHitMemory() = 0;
};

class IAIHitPositionListener
{
public:
    virtual ~IAIHitPositionListener() = default;
    virtual void AddHitPosition(const CVector3f& position) = 0;
};

// The listeners told of hit avatars; not owned, each unregisters itself
// before it goes. Main thread.
class CAIHitReports
{
public:
    void RegisterListener(IAIHitListener* listener);
    void UnregisterListener(IAIHitListener* listener);
    void RegisterPositionListener(IAIHitPositionListener* listener);
    void UnregisterPositionListener(IAIHitPositionListener* listener);

    // A memory takes the hit when it holds none yet or a weaker one (first
    // value, unsigned); every position listener gets the avatar's position.
    void ReportAvatarHit(IAgentAvatar& avatar, const SAIHitReport& report, uint32_t now);

private:
    std::vector<IAIHitListener*> m_listeners;
    std::vector<IAIHitPositionListener*> m_positionListeners;
};
} // namespace NVumAI
