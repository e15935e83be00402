/*
 * Tests the building blocks of a camera one at a time: smoothing, spring, look input, crosshair
 * and position filters. Apart from the spring, each is made by a create function from a type
 * number and then fed values directly. The input tests also need a player with an action map and a
 * settings manager, which the fixture installs. An input's kind is settled when it is created,
 * from the type and the game pad setting, while the look level is read again at each Read.
 */
#include "Base/Scalar.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Player/Player.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace NCameraPartsTest
{
constexpr uint32_t kLookUp = 1, kLookDown = 2, kLookLeft = 3, kLookRight = 4;

// A player whose action map the test drives, and the settings the parts read.
class CameraInputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSettingsManager::SetInstance(&m_settings);
        CPlayer::SetInstance(&m_player);
        m_map.SetEnabled(true);
        m_map.EnableAllActions();
        m_player.SetActionMap(&m_map);
        // Level 1 everywhere, a game pad (sensitivities 1).
        for (int index : {11, 12, 13})
            m_settings.StoreSetting(index, 1);
        // Off, so that crosshair type 1 is not replaced by the static one.
        m_settings.StoreSetting(14, 0);
        m_settings.StoreSetting(28, 1);
        // Settings 29 and 30 hold the vertical and horizontal sensitivity in tenths. They count
        // only without a game pad, where they come out as 2 and 4.
        m_settings.StoreSetting(29, 20);
        m_settings.StoreSetting(30, 40);
    }
    void TearDown() override
    {
        // The map belongs to the fixture, so the player lets go of it before the instances are
        // cleared.
        m_player.SetActionMap(nullptr);
        CPlayer::SetInstance(nullptr);
        CSettingsManager::SetInstance(nullptr);
    }
    // Writes the action's state straight into the map, as if a device had done so. The value stays
    // until it is written again, so a look is held over any number of reads.
    void Look(uint32_t action, float value, bool analog = true)
    {
        Input::SActionState* state = m_map.GetActionState(action, 0);
        state->value = value;
        state->analog = analog;
    }
    void ClearLook()
    {
        for (uint32_t action : {kLookUp, kLookDown, kLookLeft, kLookRight})
            Look(action, 0.0f);
    }

    CSettingsManager m_settings;
    CPlayer m_player;
    Input::CInputActionMap m_map{nullptr, "player", 94};
    SCameraSetup m_setup;
};

TEST(CameraSmoothing, RateLagLimitsAndTypes)
{
    struct SCase
    {
        const char* what;
        int32_t type;
        float rate, dt, limit;
        float expected; // x after one step from 0 toward 10
    };
    // One step covers rate x dt of the gap: 1 x 0.1 of 10 gives 1. At 10 x 0.2 the share would be
    // 2, so it is held at the whole gap and stops at 10. With a lag limit of 0.5 the step alone
    // would leave 9 to go, so the position is pulled up to 9.5.
    const SCase cases[] = {
        {"rate 10 at dt 0.2 reaches the target", 1, 10.0f, 0.2f, -1.0f, 10.0f},
        {"interpolation gives the same", 2, 10.0f, 0.2f, -1.0f, 10.0f},
        {"a lag limit of -1 never clamps", 1, 1.0f, 0.1f, -1.0f, 1.0f},
        {"lag limit 0.5 keeps within 0.5", 1, 1.0f, 0.1f, 0.5f, 9.5f},
        {"interpolation keeps the limit too", 2, 1.0f, 0.1f, 0.5f, 9.5f},
        {"other types follow at once", 0, 1.0f, 0.1f, -1.0f, 10.0f},
    };
    for (const SCase& c : cases)
    {
        auto smoothing = CreateCameraSmoothing(c.type, c.rate, false, CVector3f(c.limit, c.limit, c.limit));
        CVector3f position;
        // z runs the opposite way to x, so the limit is checked on both sides of the target.
        smoothing->Smooth(position, CVector3f(10.0f, 0.0f, -10.0f), c.dt);
        EXPECT_NEAR(position.x, c.expected, 1e-5f) << c.what;
        EXPECT_NEAR(position.z, -c.expected, 1e-5f) << c.what;
    }
}

TEST(CameraSpring, LongFramesAreCappedAtATenth)
{
    float slowVelocity = 0.0f, cappedVelocity = 0.0f;
    const float slow = DampedSpring(1.0f, 0.0f, slowVelocity, 10.0f, 10.0f, 0.1f);
    // A frame of 5 s must give the same result as one of 0.1 s, in position as well as velocity.
    const float capped = DampedSpring(1.0f, 0.0f, cappedVelocity, 10.0f, 10.0f, 5.0f);
    EXPECT_FLOAT_EQ(capped, slow);
    EXPECT_FLOAT_EQ(cappedVelocity, slowVelocity);
    // A single step moves from 1 towards 0 without passing it.
    EXPECT_LT(slow, 1.0f);
    EXPECT_GT(slow, 0.0f);
}

TEST_F(CameraInputFixture, WithoutAGamePadEveryReadingInputIsLinear)
{
    m_settings.StoreSetting(28, 0);
    const auto linear = CreateCameraInput(1, m_setup);
    EXPECT_NE(dynamic_cast<CCameraInputLinear*>(linear.get()), nullptr);
    EXPECT_FLOAT_EQ(linear->GetHorizontalSensitivity(), 4.0f) << "settings value 30 x 0.1";
    EXPECT_FLOAT_EQ(linear->GetVerticalSensitivity(), 2.0f) << "settings value 29 x 0.1";
    // The movie camera's input is the exception: type 3 keeps its own class without a game pad.
    EXPECT_NE(dynamic_cast<CCameraInputMovieCam*>(CreateCameraInput(3, m_setup).get()), nullptr);
    const auto none = CreateCameraInput(0, m_setup);
    EXPECT_EQ(dynamic_cast<CCameraInputLinear*>(none.get()), nullptr);

    // The input has to be created again to see the change, because the class is picked at
    // creation.
    m_settings.StoreSetting(28, 1);
    const auto nonlinear = CreateCameraInput(1, m_setup);
    EXPECT_NE(dynamic_cast<CCameraInputNonlinear*>(nonlinear.get()), nullptr);
    EXPECT_FLOAT_EQ(nonlinear->GetHorizontalSensitivity(), 1.0f);
}

TEST_F(CameraInputFixture, NonlinearLookFollowsTheLevelAndOutOfRangeLevelsAreClamped)
{
    const auto input = CreateCameraInput(1, m_setup);
    Look(kLookLeft, 1.0f);
    // Filled with 9 so that the checks show Read overwrites both values instead of adding to them
    // or leaving one alone.
    float delta[2] = {9.0f, 9.0f};
    input->Read(delta, 0.1f);
    // k = 3 at level 1, w = 1 at full deflection.
    EXPECT_FLOAT_EQ(delta[0], 3.0f * 0.5f * 0.1f);
    EXPECT_FLOAT_EQ(delta[1], 0.0f);

    // A stored level past 2 reads as 2 rather than past the table.
    m_settings.StoreSetting(11, 13);
    // The same input object as before, so the level takes effect without creating a new one. The
    // multiplier is 2, 3 or 4 at levels 0, 1 and 2; 13 is taken as 2 and -5 as 0.
    input->Read(delta, 0.1f);
    EXPECT_FLOAT_EQ(delta[0], 4.0f * 0.5f * 0.1f);
    m_settings.StoreSetting(11, -5);
    input->Read(delta, 0.1f);
    EXPECT_FLOAT_EQ(delta[0], 2.0f * 0.5f * 0.1f);

    input->SetEnabled(false);
    // A disabled input writes zeros, so the caller never turns by the values of the frame before.
    input->Read(delta, 0.1f);
    EXPECT_FLOAT_EQ(delta[0], 0.0f);
}

TEST_F(CameraInputFixture, HeldEdgeRampsToTheTopAndADirectionChangeRestarts)
{
    const auto input = CreateCameraInput(2, m_setup);
    auto* accel = dynamic_cast<CCameraInputNonlinearAccel*>(input.get());
    ASSERT_NE(accel, nullptr);
    constexpr float dt = 0.01f;
    Look(kLookRight, 1.0f);
    float delta[2];
    // The ramp at level 1 is 0.86 s.
    for (int frame = 0; frame < 100; ++frame)
        input->Read(delta, dt);
    // 100 frames of 0.01 s last 1 s, longer than the ramp. Looking right is negative, looking left
    // positive.
    EXPECT_FLOAT_EQ(delta[0], -8.5f * 0.5f * dt) << "the top multiplier at level 1";

    // Right has to be released first, or the look would be a diagonal. From right to up is a
    // quarter turn, with a dot product of 0, far below 0.98.
    ClearLook();
    Look(kLookUp, 1.0f);
    input->Read(delta, dt);
    EXPECT_FLOAT_EQ(accel->GetEdgeTime(), 0.0f) << "a turn beyond the 0.98 dot product";
    EXPECT_FLOAT_EQ(delta[1], -3.0f * 0.5f * dt) << "back to the plain multiplier";

    input->Read(delta, dt);
    // The frame that changes direction counts as 0, and time builds up only from the next one.
    EXPECT_FLOAT_EQ(accel->GetEdgeTime(), dt);
    Look(kLookUp, 0.9f);
    input->Read(delta, dt);
    EXPECT_FLOAT_EQ(accel->GetEdgeTime(), 0.0f) << "a deflection below 0.98";
    input->Reset();
    EXPECT_FLOAT_EQ(accel->GetEdgeTime(), 0.0f);
}

TEST_F(CameraInputFixture, LinearDigitalLooksTurnByAFixedStep)
{
    const auto input = CreateCameraInput(4, m_setup);
    Look(kLookRight, 1.0f, false);
    Look(kLookDown, 0.5f, true);
    Look(kLookUp, 0.0f, true);
    float delta[2];
    input->Read(delta, 0.5f);
    // A digital look gives the fixed step of 0.03 whatever the frame time, here 0.5 s. The
    // analogue one beside it gives 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(delta[0], -0.03f);
    EXPECT_FLOAT_EQ(delta[1], 0.25f) << "an analogue look scales with the frame time";

    m_player.SetActionMap(nullptr);
    input->Read(delta, 0.5f);
    EXPECT_FLOAT_EQ(delta[0], 0.0f) << "no map, no look";
}

TEST(CrosshairMovement, DynamicBoxAbsorbsSmallLooksAndPassesTheRest)
{
    SCameraSetup setup;
    setup.crosshairMode = 7;
    SCameraCrosshair crosshair;
    const auto movement = CreateCrosshairMovement(1, setup, &crosshair);

    float small[2] = {0.1f, 0.1f};
    // The whole look goes into moving the crosshair, so nothing is left to turn the camera. The x
    // axis runs the other way: a look of 0.1 moves the crosshair to -0.1.
    movement->Apply(small, true);
    EXPECT_FLOAT_EQ(small[0], 0.0f);
    EXPECT_FLOAT_EQ(small[1], 0.0f);
    EXPECT_FLOAT_EQ(crosshair.position[0], -0.1f);
    EXPECT_FLOAT_EQ(crosshair.position[1], 0.1f);

    // Puts the crosshair back at 0, so the second look does not start from where the first one
    // ended.
    movement->Reset();
    float turn[2] = {0.2f, 0.0f};
    // The look would carry x to -0.2, but the box ends at -0.15, so 0.05 is passed on. y has no
    // look at all, yet lifting it from 0 to the bottom at 0.05 leaves -0.05 for the camera.
    movement->Apply(turn, true);
    EXPECT_NEAR(turn[0], 0.05f, 1e-6f) << "what passes the box's edge turns the camera";
    EXPECT_NEAR(turn[1], -0.05f, 1e-6f) << "y starts below the box and is pulled to its bottom";
    EXPECT_FLOAT_EQ(crosshair.position[0], -0.15f);
    EXPECT_FLOAT_EQ(crosshair.position[1], 0.05f);
}

TEST(CrosshairMovement, StaticScalesAndOtherTypesCentreLow)
{
    SCameraSetup setup;
    setup.crosshairMode = 0;
    // Only the x scale is set; y keeps its factor of 1, so 1 stays 1.
    setup.staticCrosshairScale[0] = 0.5f;
    setup.staticCrosshairPosition[1] = 0.2f;
    SCameraCrosshair crosshair;
    const auto fixed = CreateCrosshairMovement(0, setup, &crosshair);
    float delta[2] = {1.0f, 1.0f};
    fixed->Apply(delta, true);
    EXPECT_FLOAT_EQ(delta[0], 0.5f);
    EXPECT_FLOAT_EQ(delta[1], 1.0f);
    EXPECT_FLOAT_EQ(crosshair.position[1], 0.2f);

    const auto plain = CreateCrosshairMovement(5, setup, &crosshair);
    // The second argument tells whether this is the render camera. When it is false the crosshair
    // keeps the 0.2 written by the static movement.
    plain->Apply(delta, false);
    EXPECT_FLOAT_EQ(crosshair.position[1], 0.2f) << "nothing written without the render camera";
    plain->Apply(delta, true);
    EXPECT_FLOAT_EQ(crosshair.position[0], 0.0f);
    EXPECT_FLOAT_EQ(crosshair.position[1], 0.1f);
}

TEST_F(CameraInputFixture, StaticCrosshairSettingReplacesTheBox)
{
    m_settings.StoreSetting(14, 1);
    const auto movement = CreateCrosshairMovement(1, m_setup);
    // Type 1 would be the moving box; with setting 14 on, the static movement is made in its
    // place.
    EXPECT_NE(dynamic_cast<CCrosshairMovementStatic*>(movement.get()), nullptr);
}

TEST(CameraPositionFilter, WaterLiftsTheFocusAndTheEyeAlike)
{
    const auto water = CreateCameraPositionFilter(4, SCameraSetup());
    CVector3f eye(1.0f, 202.0f, 3.0f), focus(1.0f, 200.0f, 0.0f);
    water->Filter(eye, focus, CVector3f(0.0f, 1.0f, 0.0f), 0.1f);
    // Eye and focus both rise by 0.75, so the distance and the direction between them stay the
    // same.
    EXPECT_FLOAT_EQ(focus.y, 200.75f);
    EXPECT_FLOAT_EQ(eye.y, 202.75f);

    CVector3f high(0.0f, 250.0f, 0.0f), above(0.0f, 240.0f, 0.0f);
    water->Filter(high, above, CVector3f(0.0f, 1.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(above.y, 240.0f) << "a focus above the surface stays";
    EXPECT_FLOAT_EQ(high.y, 250.0f);

    // Without a player the run filter changes nothing.
    const auto run = CreateCameraPositionFilter(1, SCameraSetup());
    // This test installs no player instance, so the filter has nobody to follow and must leave the
    // eye where it is.
    CVector3f runEye(0.0f, 0.0f, 5.0f), runFocus;
    run->Filter(runEye, runFocus, CVector3f(0.0f, 1.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(runEye.z, 5.0f);
}
} // namespace NCameraPartsTest
