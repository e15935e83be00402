// The player's aim assistance: the aim ray, the lock-on cone, the choice
// among targets, the target system's records and the aim's accuracy.
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/CameraItem.h"
#include "Game/Player/AimTarget.h"
#include "Game/Player/Player.h"
#include "Game/Player/PlayerAimControl.h"
#include "Game/World/TargetSystem.h"
#include "GameSystem/Settings/SettingsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float kAimTestRadians = 3.14159265f / 180.0f;

// Counts the sends of one event while it lives.
class CAimEventCount : public NEvent::CEventHandler
{
public:
    explicit CAimEventCount(const char* name)
    {
        m_event.Parse(name);
        m_event.Subscribe(this);
    }
    ~CAimEventCount() override { m_event.Unsubscribe(this); }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        if (!m_event.Contains(channel))
            return;
        ++m_count;
        m_data = data;
    }
    int Count() const { return m_count; }
    void* LastData() const { return m_data; }

private:
    CSendEvent m_event;
    int m_count = 0;
    void* m_data = nullptr;
};
} // namespace

// The camera at the origin looking down -z; targets placed by their angle
// off that view, 20 m out, registered by their own aim-target objects.
class PlayerAim : public testing::Test
{
protected:
    PlayerAim()
    {
        CTargetSystem::SetInstance(&targets);
        CPlayer::SetInstance(&player);
        projection.SetPerspectiveFov(1.1f, 1.5f, 0.5f, 1000.0f);
        hunter->SetSelfPointer(hunter);
        CPropertyContainer settings;
        settings.SetFloat(MakeKeyFromString("targetsystem_lock_on_angle_console"), 5.0f);
        settings.SetFloat(MakeKeyFromString("targetsystem_lock_on_release_angle_console"), 5.0f);
        Aim().LoadSettings(settings);
        LookAlong(0.0f);
    }
    ~PlayerAim() override
    {
        placed.clear();
        CPlayer::SetInstance(nullptr);
        CTargetSystem::SetInstance(nullptr);
    }

    CPlayerAimControl& Aim() { return player.GetAimControl(); }

    // The view turned by the angle about the up axis (positive to the right).
    void LookAlong(float degrees)
    {
        CMatrix4f world;
        world.SetRotationY(-degrees * kAimTestRadians);
        Aim().UpdateAimRay(world, projection);
    }

    STarget* Place(float degreesRight, int32_t kind = STarget::E_PLAIN, float distance = 20.0f)
    {
        auto target = std::make_shared<CAimTarget>();
        target->SetSelfPointer(target);
        CMatrix4f at;
        at.SetTranslation(
            CVector3f(std::sin(degreesRight * kAimTestRadians), 0.0f, -std::cos(degreesRight * kAimTestRadians)) * distance);
        target->SetTransform(at);
        target->PostLoad();
        placed.push_back(target);
        auto* record = const_cast<STarget*>(target->GetTarget());
        record->kind = kind;
        return record;
    }

    CTargetSystem targets;
    CPlayer player;
    CMatrix4f projection;
    std::shared_ptr<CCharacter> hunter = std::make_shared<CCharacter>();
    std::vector<std::shared_ptr<CAimTarget>> placed;
};

// The ray goes through the crosshair: the centre looks along the view, a
// crosshair to the right and up aims right and up.
TEST_F(PlayerAim, TheAimRayPassesThroughTheCrosshair)
{
    EXPECT_NEAR(Aim().GetAimDirection().z, -1.0f, 1e-5f);
    EXPECT_NEAR(Aim().GetAimPoint().z, -Aim().GetRange(), 1e-3f);
    Aim().SetCrosshairPosition(0.5f, 0.5f);
    LookAlong(0.0f);
    const CVector3f direction = Aim().GetAimDirection();
    EXPECT_GT(direction.x, 0.1f);
    EXPECT_GT(direction.y, 0.1f);
    EXPECT_LT(direction.z, 0.0f);
    EXPECT_NEAR(direction.Length(), 1.0f, 1e-5f);
}

// With 5 degree cones a target 4 degrees off is taken and kept; one 6
// degrees off is neither.
TEST_F(PlayerAim, TheConeDecidesWhatIsAcquiredAndKept)
{
    const struct
    {
        float degrees;
        bool inside;
    } cases[] = {{4.0f, true}, {-4.0f, true}, {6.0f, false}, {-6.0f, false}};
    for (const auto& c : cases)
    {
        STarget* target = Place(c.degrees);
        EXPECT_EQ(Aim().BestTarget(targets, nullptr) == target, c.inside) << c.degrees;
        const float kept = Aim().ScoreTarget(target, nullptr, false, false);
        EXPECT_EQ(kept >= 0.0f, c.inside) << c.degrees;
        if (!c.inside)
        {
            EXPECT_EQ(kept, CPlayerAimControl::kOutsideCone);
        }
        targets.RemoveTarget(target);
    }
    EXPECT_EQ(Aim().ScoreTarget(nullptr, nullptr, true, false), CPlayerAimControl::kNoTarget);
}

// A wider release cone keeps a locked target that a fresh search would not
// take; past it the target is dropped into the history.
TEST_F(PlayerAim, ALockedTargetIsKeptUntilItLeavesTheReleaseCone)
{
    CPropertyContainer settings;
    settings.SetFloat(MakeKeyFromString("targetsystem_lock_on_release_angle_console"), 8.0f);
    Aim().LoadSettings(settings);
    STarget* target = Place(0.0f);
    Aim().Update(hunter.get(), 0.0f);
    ASSERT_EQ(Aim().GetCurrentTarget(), target);

    LookAlong(-6.0f);
    Aim().Update(hunter.get(), 0.0f);
    EXPECT_EQ(Aim().GetCurrentTarget(), target) << "6 degrees off: kept";
    EXPECT_EQ(Aim().BestTarget(targets, hunter.get()), nullptr) << "but not acquired afresh";

    LookAlong(-10.0f);
    Aim().Update(hunter.get(), 0.0f);
    EXPECT_EQ(Aim().GetCurrentTarget(), nullptr);
    ASSERT_EQ(Aim().GetDroppedTargetCount(), 1u);
    EXPECT_EQ(Aim().GetDroppedTarget(0), target);
    // Where the aim ray passed nearest to it as it left.
    const float along = 20.0f * std::cos(10.0f * kAimTestRadians);
    EXPECT_NEAR(Aim().GetDroppedTargetPosition().z, -along * std::cos(10.0f * kAimTestRadians), 1e-3f);
}

// Kind 4 is never the lock-on nor is the player's own record; of two
// equal scores the one registered first wins.
TEST_F(PlayerAim, TheChoiceSkipsKindFourAndTheOwnRecordAndKeepsTheFirstOfATie)
{
    Place(0.0f, STarget::E_NO_LOCK);
    STarget* first = Place(3.0f);
    STarget* mirrored = Place(-3.0f);
    EXPECT_EQ(Aim().BestTarget(targets, nullptr), first);
    targets.RemoveTarget(first);
    EXPECT_EQ(Aim().BestTarget(targets, nullptr), mirrored);

    // The player's own record, dead centre, is passed over.
    hunter->SetTargetKind(CCharacter::kPlayerTargetKind);
    hunter->Activate();
    ASSERT_TRUE(hunter->GetTarget());
    EXPECT_EQ(Aim().BestTarget(targets, hunter.get()), mirrored);
    hunter->Deactivate();
}

// Crosshair mode 0 stops the target work: nothing is locked, nothing
// offered. Without the crosshair setting the mode stays 1 and nothing is said.
TEST_F(PlayerAim, CrosshairModeFollowsTheSettingAndModeZeroStopsTheTargetWork)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    CSettingsManager settings;
    CSettingsManager::SetInstance(&settings);
    auto hidden = std::make_unique<CAimEventCount>("gui.aim.hide");
    auto shown = std::make_unique<CAimEventCount>("gui.aim.show");
    Place(0.0f);

    settings.StoreSetting(28, 0);
    Aim().SetCrosshairMode(0);
    EXPECT_EQ(Aim().GetCrosshairMode(), 1);
    EXPECT_EQ(hidden->Count(), 0);

    settings.StoreSetting(28, 1);
    Aim().SetCrosshairMode(0);
    EXPECT_EQ(Aim().GetCrosshairMode(), 0);
    EXPECT_EQ(hidden->Count(), 1);
    Aim().SetCrosshairMode(0);
    EXPECT_EQ(hidden->Count(), 1) << "no change, no event";
    Aim().Update(hunter.get(), 0.0f);
    EXPECT_EQ(Aim().GetCurrentTarget(), nullptr);

    Aim().SetCrosshairMode(1);
    EXPECT_EQ(shown->Count(), 1);
    Aim().Update(hunter.get(), 0.0f);
    EXPECT_NE(Aim().GetCurrentTarget(), nullptr);
    hidden.reset();
    shown.reset();
    CSettingsManager::SetInstance(nullptr);
    CEventSystem::SetInstance(nullptr);
}

// A camera's crosshair movement sets the aim's one crosshair mode from its
// set-up when it is made: with no weapon in hand nothing sets it back.
TEST_F(PlayerAim, ACrosshairMovementSetsTheAimsModeFromItsSetup)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    CSettingsManager settings;
    CSettingsManager::SetInstance(&settings);
    auto hidden = std::make_unique<CAimEventCount>("gui.aim.hide");
    Place(0.0f);
    SCameraSetup setup;
    SCameraCrosshair crosshair;

    settings.StoreSetting(28, 1);
    setup.crosshairMode = 0;
    CreateCrosshairMovement(1, setup, &crosshair);
    EXPECT_EQ(Aim().GetCrosshairMode(), 0);
    EXPECT_EQ(hidden->Count(), 1);
    Aim().Update(hunter.get(), 0.0f);
    EXPECT_EQ(Aim().GetCrosshairMode(), 0) << "no weapon sets a mode of its own";
    EXPECT_EQ(Aim().GetCurrentTarget(), nullptr) << "mode 0 stops the aim work";

    setup.crosshairMode = 7;
    CreateCrosshairMovement(0, setup, &crosshair);
    EXPECT_EQ(Aim().GetCrosshairMode(), 3) << "modes other than 0 and 1 give 3";

    settings.StoreSetting(28, 0);
    setup.crosshairMode = 0;
    CreateCrosshairMovement(5, setup, &crosshair);
    EXPECT_EQ(Aim().GetCrosshairMode(), 1) << "without the crosshair setting the mode is 1";
    EXPECT_EQ(hidden->Count(), 1);
    hidden.reset();
    CSettingsManager::SetInstance(nullptr);
    CEventSystem::SetInstance(nullptr);
}

// Settings come in degrees and are kept as cosines; absent keys keep theirs.
TEST_F(PlayerAim, SettingsKeepTheirValuesWhenAbsent)
{
    CPropertyContainer settings;
    settings.SetFloat(MakeKeyFromString("targetsystem_lock_on_angle_console"), 60.0f);
    settings.SetFloat(MakeKeyFromString("targetsystem_hold_target_time"), 3.5f);
    Aim().LoadSettings(settings);
    EXPECT_NEAR(Aim().GetLockOnCosine(), 0.5f, 1e-6f);
    EXPECT_NEAR(Aim().GetReleaseCosine(), std::cos(5.0f * kAimTestRadians), 1e-6f);
    EXPECT_FLOAT_EQ(Aim().GetHoldTime(), 3.5f);
    EXPECT_FLOAT_EQ(Aim().GetMaxAutoTargetDistance(), 50.0f);
}

// The history holds 50; the 51st overwrites the last place.
TEST_F(PlayerAim, TheDroppedHistoryOverwritesItsLastPlace)
{
    std::vector<STarget> records(CPlayerAimControl::kDroppedTargets + 1,
                                 STarget(std::weak_ptr<CGameObject>(), STarget::E_PLAIN, nullptr));
    for (STarget& record : records)
        Aim().AppendDroppedTarget(&record);
    EXPECT_EQ(Aim().GetDroppedTargetCount(), CPlayerAimControl::kDroppedTargets);
    EXPECT_EQ(Aim().GetDroppedTarget(0), &records[0]);
    EXPECT_EQ(Aim().GetDroppedTarget(CPlayerAimControl::kDroppedTargets - 1), &records.back());
}

// The system keeps each record once, in order, finds records by their live
// owner, and its removal lets go of the player's lock at once.
TEST_F(PlayerAim, TargetSystemRecordsAndTheLockOn)
{
    STarget* a = Place(0.0f);
    STarget* b = Place(20.0f);
    targets.AddTarget(a);
    EXPECT_EQ(targets.GetTargetCount(), 2u) << "added twice, kept once";
    EXPECT_EQ(targets.First(), a);
    EXPECT_EQ(targets.Next(), b);
    EXPECT_EQ(targets.Next(), nullptr);
    EXPECT_EQ(targets.FindTargetByObject(placed[1].get()), b);

    Aim().Update(hunter.get(), 0.0f);
    ASSERT_EQ(Aim().GetCurrentTarget(), a);
    targets.RemoveTarget(a);
    EXPECT_EQ(Aim().GetCurrentTarget(), nullptr);

    // A record whose owner is gone is found by no object and has no body.
    const CGameObject* gone = placed[1].get();
    STarget orphan(std::weak_ptr<CGameObject>(placed[1]), STarget::E_PLAIN, nullptr);
    placed.pop_back();
    EXPECT_EQ(targets.FindTargetByObject(gone), nullptr);
    EXPECT_EQ(orphan.GetNearestBodyPoint(CVector3f(1.0f, 2.0f, 3.0f)), CVector3f(0.0f, 0.0f, 0.0f));
}

// After a shot the accuracy climbs back at the player's rate up to the
// character's maximum; the character asks its avatar every frame.
TEST_F(PlayerAim, AccuracyRecoversAtTheIncreaseRateUpToItsMaximum)
{
    player.SetHumanCharacter(hunter);
    hunter->SetAvatar(&player);
    hunter->AddAccuracy(-0.6f);
    ASSERT_FLOAT_EQ(hunter->GetAccuracy(), 0.4f);
    hunter->UpdateAccuracy(0.5f);
    EXPECT_FLOAT_EQ(hunter->GetAccuracy(), 0.65f) << "0.5 per second by default";
    hunter->SetMaxAccuracy(0.8f);
    hunter->UpdateAccuracy(1.0f);
    EXPECT_FLOAT_EQ(hunter->GetAccuracy(), 0.8f);
    hunter->SetAvatar(nullptr);
}

// The interface reads the view events' data as the item whose view opens.
TEST(PlayerAimZoom, TheViewEventsCarryTheItem)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    {
        CAimEventCount on("gui.sniper.on");
        CAimEventCount off("gui.sniper.off");
        CCameraItem camera;
        CPlayer player;
        SAimZoomItem item;
        item.source = &camera;
        item.zoom = 2.0f;
        item.aiming = true;
        for (int i = 0; i < 60 && on.Count() == 0; ++i)
            player.UpdateAimZoom(0.1f, &item);
        ASSERT_EQ(on.Count(), 1);
        EXPECT_EQ(on.LastData(), static_cast<void*>(static_cast<CItem*>(&camera)));
        item.aiming = false;
        player.UpdateAimZoom(0.1f, &item);
        ASSERT_EQ(off.Count(), 1);
        EXPECT_EQ(off.LastData(), static_cast<void*>(static_cast<CItem*>(&camera)));
    }
    CEventSystem::SetInstance(nullptr);
}
