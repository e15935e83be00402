/*
 * Sends hits on a stub avatar through CAIHitReports and checks what reaches the stub listeners,
 * which only store what they are handed. A report reads the avatar's character and world matrix,
 * is offered to the hit listener's memory, and goes to the position listener whether or not the
 * memory takes it. The single test relies on the order of its four reports, since each is ranked
 * against the record left by those before it.
 */
#include "AI/AIHitReports.h"
#include "AI/AgentAvatar.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace NVumAI;

namespace NAIHitReportsTest
{
class CHitTestAvatar final : public CAgentAvatarBase
{
public:
    int GetBoneIndex(const std::string&) override { return -1; }
    void GetBoneTransform(int, CMatrix4f&) override {}
    const CMatrix4f* GetWorldMatrix() const override { return &world; }
    Input::CInputActionMap* GetInputActionMap() override { return nullptr; }
    void GetVelocity(CVector3f& velocity) const override { velocity = CVector3f(0.0f, 0.0f, 0.0f); }
    CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return nullptr; }
    IAISmartObjectInterface* GetSmartObjectInterface() override { return nullptr; }
    void GetCharacter(std::shared_ptr<CRtti>& out) const override { out = character; }
    bool AllowsProgressCheck() const override { return false; }

    CMatrix4f world;
    std::shared_ptr<CRtti> character = std::make_shared<CRtti>();
};

// Acts as its own hit memory, so the stored record and the notification count can be read from one
// object. Until the first hit GetHitRecord gives null, which leaves that hit nothing to beat.
class CHitTestListener final : public IAIHitListener, public IAIHitMemory
{
public:
    IAIHitMemory* GetHitMemory() override { return this; }
    const SAIHitRecord* GetHitRecord() const override { return record ? &*record : nullptr; }
    void SetHitRecord(const SAIHitRecord& value) override { record = value; }
    void OnHitRecordChanged() override { ++notified; }

    std::optional<SAIHitRecord> record;
    int notified = 0;
};

class CHitTestPositions final : public IAIHitPositionListener
{
public:
    void AddHitPosition(const CVector3f& position) override { positions.push_back(position); }
    std::vector<CVector3f> positions;
};

TEST(AIHitReports, AMemoryKeepsTheStrongestHitAndPositionsAreCollected)
{
    CAIHitReports reports;
    CHitTestAvatar avatar;
    // Row 3 of the matrix holds the translation, so 4 and -2 must come back as x and z of the
    // reported position.
    avatar.world.m[3][0] = 4.0f;
    avatar.world.m[3][2] = -2.0f;
    CHitTestListener listener, unregistered;
    CHitTestPositions positions;
    reports.RegisterListener(&listener);
    // Registering the same listener twice must not double its calls: the first hit below is
    // expected to notify it once.
    reports.RegisterListener(&listener);
    reports.RegisterListener(&unregistered);
    reports.UnregisterListener(&unregistered);
    reports.RegisterPositionListener(&positions);

    reports.ReportAvatarHit(avatar, SAIHitReport{{0x80000000u, 7}}, 100);
    ASSERT_TRUE(listener.record);
    EXPECT_EQ(listener.notified, 1);
    EXPECT_EQ(listener.record->kind, SAIHitRecord::kHit);
    EXPECT_EQ(listener.record->timeStamp, 100u);
    EXPECT_EQ(listener.record->object.lock(), avatar.character);
    EXPECT_EQ(listener.record->unused[0] | listener.record->unused[1] | listener.record->unused[2], 0u);
    EXPECT_FLOAT_EQ(listener.record->position.x, 4.0f);

    // Unsigned: a "negative" first word still ranks above 5; an equal one does not replace.
    for (uint32_t weaker : {5u, 0x80000000u})
        reports.ReportAvatarHit(avatar, SAIHitReport{{weaker, 1}}, 200);
    EXPECT_EQ(listener.notified, 1);
    reports.ReportAvatarHit(avatar, SAIHitReport{{0x90000000u, 2}}, 300);
    EXPECT_EQ(listener.notified, 2);
    EXPECT_EQ(listener.record->values[1], 2u);
    EXPECT_FALSE(unregistered.record);
    // All four reports count here, including the two that were too weak to replace the record.
    ASSERT_EQ(positions.positions.size(), 4u);
    EXPECT_FLOAT_EQ(positions.positions[3].z, -2.0f);
}
} // namespace NAIHitReportsTest
