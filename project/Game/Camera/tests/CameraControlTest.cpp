/*
 * Runs camera selection, blending and movement against settings built in memory instead of loaded
 * data. The fixture publishes its own render cameras, player and control manager as the global
 * instances and places one eye object and four targets in the world. A typical test fills m_root
 * through the Add helpers, calls LoadSettings, aims the targets, selects a camera and runs frames,
 * then reads the outcome from the active render camera. Cameras refer to world objects by names
 * made from ids, so PlaceObject and NameOf have to agree. The remaining tests step a transition, a
 * controller or a movement directly, with no settings.
 */
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraMovement.h"
#include "Game/Camera/CameraSetup.h"
#include "Game/Character/Character.h"
#include "Game/Character/SmartObjects/SmartObject.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/GameObjectFactory.h"
#include "GameSystem/World/WorldObject.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace NCameraControlTest
{
constexpr uint32_t kCameraIdKey = 0xc7a62efe;
constexpr uint32_t kFocusNameKey = 0x72f0eb45;
constexpr uint32_t kFocusIdKey = 0x3e727c53;
constexpr uint32_t kFocusOffsetKey = 0x15ed1fea;
constexpr uint32_t kAttachNameKey = 0x590a2878;
constexpr uint32_t kAttachIdKey = 0x0a4c2bdc;
constexpr uint32_t kAttachOffsetKey = 0x80cf2614;
constexpr uint32_t kStartOrientationKey = 0xa0a4ff07;
constexpr uint32_t kMovementTypeKey = 0xf2166f3a;
constexpr uint32_t kFromKey = 0x2552591e;
constexpr uint32_t kToKey = 0x122090c8;
constexpr uint32_t kTypeKey = 0xc21dce93;
constexpr uint32_t kDurationKey = 0xe380ec1d;
constexpr uint32_t kMaximumTurnKey = 0x27fa2873;
constexpr uint32_t kFovModeKey = 0x77fd4815;
// Radians in one degree: multiply to get radians (90 * kDegrees is about 1.571), divide to get
// degrees back.
constexpr float kDegrees = kPiF / 180.0f;

// An object placed at a matrix, findable by its id.
class CPlacedObject : public CGameObject
{
public:
    // Hands out the stored matrix on each call, so a test moves the object just by writing
    // transform between frames.
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = transform;
        return true;
    }
    CMatrix4f transform;
};

// The 1 passed along with the id is the same one NameOf passes, which is what lets a name lead
// back to this object.
std::shared_ptr<CPlacedObject> PlaceObject(uint32_t id, const CVector3f& position, float heading = 0.0f)
{
    auto object = std::make_shared<CPlacedObject>();
    object->SetSelfPointer(object);
    object->SetObjectId(id, 1);
    object->transform.SetRotationEuler(heading, 0.0f, 0.0f);
    object->transform.SetTranslation(position);
    return object;
}

// Builds the name a camera's settings carry for its attach or focus object. It does not need the
// object to exist: an id that was never placed still gives a well-formed name, which the test for
// a missing target relies on.
std::string NameOf(uint32_t id)
{
    std::string name;
    MakeObjectIdName("camera", "target", id, 1, name);
    return name;
}

// The heading the render camera looks along, in degrees.
float ViewHeading(const CMatrix4f& world)
{
    // The camera looks along its negative third row, so the row is turned round before the angle
    // is taken.
    const CVector3f forward = world.GetRow(2) * -1.0f;
    // With x first and z second, 0 lies along +z and 90 along +x, the same convention as Aim.
    // Height plays no part, so lifting the eye does not change the result. The range is -180 to
    // 180.
    return std::atan2(forward.x, forward.z) / kDegrees;
}

// Owns everything the tests touch. m_eye is both the object the cameras sit on and the player's
// character; m_targets holds the objects they look at.
class CameraControlFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        CPlayer::SetInstance(&m_player);
        CCameraControlManager::SetInstance(&m_control);
        m_eye = PlaceObject(9001, CVector3f(0.0f, 2.0f, 0.0f));
        // Targets get the ids 9010 to 9013, and AddCamera adds its target index to the same 9010.
        // They start at the origin until Aim moves them.
        for (int i = 0; i < 4; ++i)
            m_targets[i] = PlaceObject(9010 + uint32_t(i), CVector3f());
        m_player.SetCharacter(m_eye);
    }
    void TearDown() override
    {
        // The instances are plain pointers to members of this fixture, so they are cleared before
        // those members are destroyed.
        CCameraControlManager::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    }

    // A camera on the eye object looking at target i.
    CPropertyContainer& AddCamera(int32_t id, int targetIndex)
    {
        // The running count gives each child a name of its own, even when two cameras share an id.
        // The test for duplicate ids depends on both reaching LoadSettings.
        CPropertyContainer& child =
            Cameras().CreateChild(MakeKeyFromString("camera_" + std::to_string(m_count++)));
        child.SetInt(kCameraIdKey, id);
        child.SetString(kAttachNameKey, NameOf(9001).c_str());
        child.SetString(kFocusNameKey, NameOf(9010 + uint32_t(targetIndex)).c_str());
        child.SetInt(kMovementTypeKey, 0);
        // Returned so that a test can add a setting or overwrite one of the values above in the
        // same statement.
        return child;
    }
    // Creates the "cameras" child on first use and finds it again later. Called on its own it
    // leaves that child empty, which is one of the failing cases.
    CPropertyContainer& Cameras()
    {
        const uint32_t key = MakeKeyFromString("cameras");
        if (m_root.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            return m_root.CreateChild(key);
        // Casting const away is sound because m_root, which owns the child, is not a const object.
        return const_cast<CPropertyContainer&>(m_root.GetChild(key));
    }
    // Describes a change between two camera ids taking duration seconds. The ids go into a pair
    // two levels down, below "Mapping", while the type and duration sit on the transition itself.
    // The transition is what is returned, so a test can add a limit such as the maximum turn.
    CPropertyContainer& AddTransition(int32_t from, int32_t to, int32_t type, float duration)
    {
        const uint32_t key = MakeKeyFromString("transitions");
        if (m_root.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            m_root.CreateChild(key);
        auto& transitions = const_cast<CPropertyContainer&>(m_root.GetChild(key));
        CPropertyContainer& child =
            transitions.CreateChild(MakeKeyFromString("transition_" + std::to_string(m_count++)));
        CPropertyContainer& pair = child.CreateChild(MakeKeyFromString("Mapping")).CreateChild(1);
        pair.SetInt(kFromKey, from);
        pair.SetInt(kToKey, to);
        child.SetInt(kTypeKey, type);
        child.SetFloat(kDurationKey, duration);
        child.SetInt(kFovModeKey, 0);
        return child;
    }
    // Puts the target on a circle of radius 10 round the eye, at the eye's own height of 2, so a
    // camera looking at it has exactly this heading. 0 gives (0, 2, 10) and 90 gives (10, 2, 0).
    void Aim(int targetIndex, float headingDegrees)
    {
        const float h = headingDegrees * kDegrees;
        m_targets[targetIndex]->transform.SetTranslation(
            CVector3f(10.0f * std::sin(h), 2.0f, 10.0f * std::cos(h)));
    }
    const CMatrix4f& View() { return m_cameras.GetActiveCamera().world; }

    NGraphicsEngine::CCameraManager m_cameras;
    CPlayer m_player;
    CCameraControlManager m_control;
    CPropertyContainer m_root;
    std::shared_ptr<CPlacedObject> m_eye;
    std::shared_ptr<CPlacedObject> m_targets[4];
    int m_count = 0;
};

// A camera's place in the table is its id, so gaps between ids have to be filled. Ids 0, 2 and 5
// give six entries, of which 1, 3 and 4 are disabled.
TEST_F(CameraControlFixture, TableIsIndexedByIdWithDisabledPlaceholders)
{
    AddCamera(0, 0);
    AddCamera(2, 1);
    AddCamera(5, 2);
    AddCamera(2, 3).SetInt(kStartOrientationKey, 7); // a second id 2: the first wins
    AddCamera(4000, 0);                              // beyond the id range: skipped
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    const auto& table = m_control.GetCameraTable();
    // The highest accepted id is 5, hence six entries; 4000 must not stretch the table.
    ASSERT_EQ(table.size(), 6u);
    for (int32_t id = 0; id < 6; ++id)
    {
        EXPECT_EQ(table[size_t(id)].cameraId, id);
        EXPECT_EQ(table[size_t(id)].disabled, id != 0 && id != 2 && id != 5) << id;
    }
    // 1 is the value without a setting. A 7 here would mean the second camera with id 2 had
    // replaced the first.
    EXPECT_EQ(table[2].startOrientation, 1);
    EXPECT_NEAR(table[0].fov, 50.0f * kDegrees, 1e-6f);

    // Id 3 is a placeholder inside the table and id 6 is one past its end. Both are refused, and
    // the current id stays at -1, meaning no selection.
    m_control.SelectCamera(3, false);
    EXPECT_EQ(m_control.GetCurrentCameraId(), -1);
    m_control.SelectCamera(6, false);
    EXPECT_EQ(m_control.GetCurrentCameraId(), -1);
    m_control.SelectCamera(2, false);
    EXPECT_EQ(m_control.GetCurrentCameraId(), 2);
    // The current id again changes nothing, even with a transition wished.
    AddTransition(2, 2, SCameraTransition::E_LINEAR, 1.0f);
    // Comparing addresses shows whether the same controller object is still the current one, which
    // equal ids alone would not.
    const CCameraController* running = &m_control.GetCurrentController();
    m_control.SelectCamera(2, true);
    EXPECT_EQ(&m_control.GetCurrentController(), running);
    EXPECT_FALSE(m_control.IsBlending());
}

TEST_F(CameraControlFixture, SettingsWithoutCamerasFail)
{
    // The first load finds no "cameras" child at all, the second an empty one. Both must fail and
    // leave a table in which even id 0 cannot be selected.
    EXPECT_FALSE(m_control.LoadSettings(m_root));
    Cameras();
    EXPECT_FALSE(m_control.LoadSettings(m_root));
    EXPECT_TRUE(m_control.GetCameraTable().empty());
    m_control.SelectCamera(0, false);
    EXPECT_EQ(m_control.GetCurrentCameraId(), -1);
    EXPECT_FALSE(m_control.IsActive());
}

TEST_F(CameraControlFixture, SelectedCameraDrivesTheRenderCamera)
{
    AddCamera(0, 0);
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    // The target stands at (10, 2, 0) and the eye at (0, 2, 0), so the view must sit at height 2
    // and look along 90 degrees. The camera sets no field of view, so 50 degrees is the default.
    Aim(0, 90.0f);
    m_control.SelectCamera(0, false);
    m_control.UpdateFrame(0.016f);
    EXPECT_NEAR(View().GetTranslation().y, 2.0f, 1e-5f);
    EXPECT_NEAR(ViewHeading(View()), 90.0f, 1e-3f);
    EXPECT_NEAR(m_cameras.GetActiveCamera().GetFov(), 50.0f * kDegrees, 1e-6f);
}

TEST_F(CameraControlFixture, DebugModePrintsTheEyeFocusAndAttachAxes)
{
    AddCamera(0, 0);
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    Aim(0, 0.0f);
    m_control.SelectCamera(0, false);
    // Captures the printed text from here on. The first frame runs with debug mode off and must
    // print no "Attach:" line, so whatever is counted later comes from the second frame.
    NTest::CDiagnostics diagnostics;
    m_control.UpdateFrame(0.016f);
    EXPECT_EQ(diagnostics.Text().find("Attach:"), std::string::npos);

    m_control.SetDebugEnabled(true);
    m_control.UpdateFrame(0.016f);
    // The eye is at (0, 2, 0) and Aim(0, 0) puts the focus at (0, 2, 10). The spacing and line
    // breaks count, since the whole text is compared.
    const std::string expected =
        "Attach: 0.00, 2.00, 0.00 \nFocus: 0.00, 2.00, 10.00\nAttach dir: 0.00, 1.00, "
        "0.00\nFocus dir: 0.00, 0.00, 1.00";
    EXPECT_EQ(m_control.GetCurrentController().GetDebugText(), expected);
    // One frame in debug mode prints the text once, with a line break added that GetDebugText does
    // not have.
    EXPECT_EQ(diagnostics.Count(expected + "\n"), 1u);
}

TEST_F(CameraControlFixture, SetUpWithoutFocusOrWithAMissingTargetIsRefused)
{
    AddCamera(0, 0);
    AddCamera(1, 1).SetString(kFocusNameKey, "");
    // No object with id 123456 was ever placed, so the name is well formed but leads nowhere.
    AddCamera(2, 1).SetString(kAttachNameKey, NameOf(123456).c_str());
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    m_control.SelectCamera(0, false);
    // Camera 0 is running when the refusals happen. Its controller has to stay current, so a
    // failed set-up never leaves the player without a view.
    const CCameraController* running = &m_control.GetCurrentController();
    for (int32_t id : {1, 2})
    {
        m_control.SelectCamera(id, false);
        EXPECT_EQ(&m_control.GetCurrentController(), running) << id;
    }
}

// One change of view: the headings in degrees of targets 0 and 1, and whether the change should
// blend or cut.
struct STurnCase
{
    float oldHeading, newHeading;
    bool blends;
};

TEST_F(CameraControlFixture, LargeTurnsCutAndSmallOnesBlend)
{
    // The limit is 90 degrees. A turn of 120 exceeds it and cuts, one of 60 blends. From -175 to
    // 175 is 350 by plain subtraction but only 10 the short way round, so it must blend; this case
    // guards the wrap at 180.
    const STurnCase cases[] = {{0.0f, 120.0f, false}, {0.0f, 60.0f, true}, {-175.0f, 175.0f, true}};
    for (const STurnCase& c : cases)
    {
        // The settings are rebuilt for each case. Without this the cameras and transitions of
        // earlier cases would pile up under the same ids.
        m_root.Clear();
        AddCamera(0, 0);
        // Blends move over the distance between the eyes: none ends at once.
        AddCamera(2, 1).SetVec3(kAttachOffsetKey, CVector3f(0.0f, 1.0f, 0.0f));
        AddTransition(0, 2, SCameraTransition::E_LINEAR, 0.5f).SetFloat(kMaximumTurnKey, 90.0f);
        // A new manager for each case starts with no camera selected and no blend under way, so no
        // case depends on the one before.
        CCameraControlManager control;
        CCameraControlManager::SetInstance(&control);
        ASSERT_TRUE(control.LoadSettings(m_root));
        Aim(0, c.oldHeading);
        Aim(1, c.newHeading);
        control.SelectCamera(0, false);
        // This frame puts the old view on screen, which gives the transition something to measure
        // the turn from.
        control.UpdateFrame(0.016f);
        control.SelectCamera(2, true);
        // Only 0.016 s of the 0.5 s blend has passed, so an accepted blend is still running when
        // it is checked.
        control.UpdateFrame(0.016f);
        EXPECT_EQ(control.IsBlending(), c.blends) << c.newHeading;
        if (!c.blends)
        {
            // After a cut the new camera's view is on screen in full within the first frame.
            EXPECT_NEAR(ViewHeading(View()), c.newHeading, 1e-3f);
        }
    }
    // The last case's manager went out of scope with the loop, so the instance must not go on
    // pointing at it.
    CCameraControlManager::SetInstance(&m_control);
}

TEST_F(CameraControlFixture, ChangeDuringABlendStartsFromTheScreen)
{
    // The three eyes stand 0, 1 and 2 units above the eye object. Without these offsets the
    // distance between them would be 0 and each blend would be over at once.
    AddCamera(0, 0);
    AddCamera(2, 1).SetVec3(kAttachOffsetKey, CVector3f(0.0f, 1.0f, 0.0f));
    AddCamera(3, 2).SetVec3(kAttachOffsetKey, CVector3f(0.0f, 2.0f, 0.0f));
    AddTransition(0, 2, SCameraTransition::E_LINEAR, 1.0f);
    AddTransition(2, 3, SCameraTransition::E_LINEAR, 1.0f);
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    Aim(0, 0.0f);
    Aim(1, 60.0f);
    Aim(2, 30.0f);
    m_control.SelectCamera(0, false);
    m_control.UpdateFrame(0.016f);
    m_control.SelectCamera(2, true);
    // 25 frames of 0.02 s make 0.5 s, half of the one-second blend, so the view is somewhere
    // between the headings 0 and 60.
    for (int i = 0; i < 25; ++i)
        m_control.UpdateFrame(0.02f);
    ASSERT_TRUE(m_control.IsBlending());
    const float onScreen = ViewHeading(View());
    // Wide bounds, since only a view well inside the blend matters. Staying below 55 also keeps it
    // more than 2 degrees away from camera 2's own 60, so the closing check can tell the two
    // starting points apart.
    EXPECT_GT(onScreen, 5.0f);
    EXPECT_LT(onScreen, 55.0f);
    m_control.SelectCamera(3, true);
    // One thousandth of the new one-second blend: long enough for a frame, too short for the view
    // to travel visibly.
    m_control.UpdateFrame(0.001f);
    // Barely moved on from the blended view, not from camera 2's own.
    EXPECT_NEAR(ViewHeading(View()), onScreen, 2.0f);
}

// AdvancePosition takes the distance to cover and the frame time, and returns how far along the
// blend is, from 0 to 1.
TEST(CameraTransition, BlendsTakeTheirDurationAndHoldForTheStartDelay)
{
    SCameraTransition linear;
    linear.duration = 0.5f;
    float t = 0.0f;
    int steps = 0;
    // The limit of 100 steps ends the loop if the position never gets to 1; the count then fails
    // the check instead of hanging the run.
    while (t < 1.0f && steps < 100)
    {
        t = linear.AdvancePosition(10.0f, 0.05f);
        ++steps;
    }
    // 0.5 s in steps of 0.05 s.
    EXPECT_EQ(steps, 10);

    SCameraTransition still;
    // With no distance to cover the blend is complete at the first step. This is why the blend
    // tests above keep their eyes apart.
    EXPECT_EQ(still.AdvancePosition(0.0f, 0.05f), 1.0f);

    SCameraTransition delayed;
    delayed.duration = 1.0f;
    delayed.startDelay = 0.3f;
    // Five steps of 0.05 s reach 0.25 s, still inside the delay of 0.3 s. The next step of 0.1 s
    // goes past it, and the blend starts to move.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(delayed.AdvancePosition(10.0f, 0.05f), 0.0f) << i;
    EXPECT_GT(delayed.AdvancePosition(10.0f, 0.1f), 0.0f);

    // The decelerating blend never moves slower than a unit per second.
    SCameraTransition slow;
    slow.type = SCameraTransition::E_DECELERATE;
    slow.duration = 100.0f;
    // Covering 2 units in 100 s would be far slower than the minimum. At one unit per second, 0.5
    // s covers 0.5 of the 2 units, which is 0.25.
    EXPECT_NEAR(slow.AdvancePosition(2.0f, 0.5f), 0.25f, 1e-6f);
}

// FadePhase takes the frame time and returns the phase reached. The old view is counted for as
// long as the phase is at most 1, and phase 4 ends the fade.
TEST(CameraTransition, FadeShowsTheOldViewThenHoldsBlack)
{
    SCameraTransition fade;
    fade.type = SCameraTransition::E_FADE;
    fade.duration = 2.0f;
    float oldViewTime = 0.0f, time = 0.0f;
    // Any value other than 4 would do; it only lets the loop start.
    int32_t phase = -1;
    const float dt = 0.01f;
    while (phase != 4 && time < 10.0f)
    {
        phase = fade.FadePhase(dt);
        time += dt;
        if (phase <= 1)
            oldViewTime += dt;
    }
    // The old view lasts the full duration of 2 s, and phase 4 comes one second after that. The
    // tolerance is two steps of 0.01 s, since the times are sums of whole steps.
    EXPECT_NEAR(oldViewTime, 2.0f, 0.02f);
    EXPECT_NEAR(time, 3.0f, 0.02f);
}

TEST_F(CameraControlFixture, ShakeKeepsTheLargerAmplitudeAndRecoilIsReplaced)
{
    m_control.AddShake(5.0f, 2.0f, 0.5f, -0.1f);
    m_control.AddShake(7.0f, 1.0f, 0.5f, -0.2f);
    EXPECT_FLOAT_EQ(m_control.GetShake().amplitude, 1.0f);
    // The speed comes from the later call.
    EXPECT_FLOAT_EQ(m_control.GetShake().speed, 7.0f);
    m_control.AddRecoil(CVector3f(0.0f, 2.0f, 0.0f), 10.0f, 3.0f, 2.0f, -1.0f);
    m_control.AddRecoil(CVector3f(0.0f, 2.0f, 0.0f), 10.0f, 1.0f, 2.0f, -1.0f);
    EXPECT_FLOAT_EQ(m_control.GetRecoil().strength, 2.0f);
    // The direction is kept at unit length: (0, 2, 0) was passed in and y is 1.
    EXPECT_FLOAT_EQ(m_control.GetRecoil().direction.y, 1.0f);

    // Both fade at their rates and never below 0.
    CMatrix4f output;
    // Ten seconds in all. The checks after the loop ask for exactly 0, which holds only if the
    // fade stops there instead of running on below it.
    for (int i = 0; i < 100; ++i)
    {
        m_control.ApplyShake(output, 0.1f);
        m_control.ApplyRecoil(output, 0.1f);
    }
    EXPECT_EQ(m_control.GetShake().amplitude, 0.0f);
    EXPECT_EQ(m_control.GetRecoil().strength, 0.0f);
}

TEST_F(CameraControlFixture, ControllerKeepsDistanceLimitsAndPicksTheNearPlane)
{
    // The focus is 10 units from the eye while the limits allow 2 to 5, so the controller has to
    // shorten the distance to 5.
    m_targets[0]->transform.SetTranslation(CVector3f(0.0f, 2.0f, 10.0f));
    SCameraSetup setup;
    setup.attachName = NameOf(9001);
    setup.focusName = NameOf(9010);
    setup.movementType = 0;
    setup.distanceLimit[0] = 2.0f;
    setup.distanceLimit[1] = 5.0f;
    // Driven directly, without a settings table or a selection. Init must succeed before Update,
    // and the same controller is set up again for each case below.
    CCameraController controller(&m_control);
    NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
    ASSERT_TRUE(controller.Init(setup, camera, nullptr));
    CMatrix4f out;
    controller.Update(out, &camera, 0.016f);
    EXPECT_NEAR((controller.GetEyePoint() - controller.GetFocusPoint()).Length(), 5.0f, 1e-4f);

    // Eye on the focus: the view runs along the attach target's forward axis.
    SCameraSetup same = setup;
    // The same object and equal offsets put eye and focus on one point, where the difference
    // between them gives no direction to look along.
    same.focusName = setup.attachName;
    // Replaces the limits of 2 and 5, whose minimum would itself push the eye away from the focus.
    same.distanceLimit[0] = 0.0f;
    same.distanceLimit[1] = -1.0f;
    same.focusOffset = CVector3f(0.0f, 0.0f, -2.0f);
    same.attachOffset = CVector3f(0.0f, 0.0f, -2.0f);
    // Turned so that the expected direction is the object's own forward axis and not simply a
    // world axis.
    m_eye->transform.SetRotationEuler(0.5f, 0.0f, 0.0f);
    m_eye->transform.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
    ASSERT_TRUE(controller.Init(same, camera, nullptr));
    controller.Update(out, &camera, 0.016f);
    const CVector3f along = controller.GetFocusPoint() - controller.GetEyePoint();
    // Both vectors have unit length, so a dot product of 1 means they point the same way. The
    // third row is negated as in ViewHeading.
    EXPECT_NEAR(CVector3f::Dot(along.Normalized(), m_eye->transform.GetRow(2) * -1.0f), 1.0f, 1e-4f);
    // Focus offset z of -2: near 0.1 within 3.5 of the focus, 0.5 beyond.
    EXPECT_FLOAT_EQ(camera.nearPlane, 0.1f);
    SCameraSetup far = setup;
    // The limits of 2 to 5 are back and the focus object is farther off than that, so the eye ends
    // up 5 from the focus. That is beyond 3.5 and selects the near plane of 0.5.
    far.focusOffset = CVector3f(0.0f, 0.0f, -2.0f);
    ASSERT_TRUE(controller.Init(far, camera, nullptr));
    controller.Update(out, &camera, 0.016f);
    EXPECT_FLOAT_EQ(camera.nearPlane, 0.5f);
}

TEST_F(CameraControlFixture, StartOrientationThreeKeepsTheRunningView)
{
    Aim(0, 0.0f);
    // Both cameras share the eye and the target, so they differ in nothing but their id.
    for (int32_t id : {0, 1})
    {
        CPropertyContainer& camera = AddCamera(id, 0);
        camera.SetInt(kStartOrientationKey, 3);
        // Replaces the movement type 0 that AddCamera writes.
        camera.SetInt(kMovementTypeKey, 1);
    }
    ASSERT_TRUE(m_control.LoadSettings(m_root));
    m_control.SelectCamera(0, false);
    // Set by hand to angles that do not come from the target, so finding them again in camera 1
    // proves they were handed over.
    m_control.GetCurrentController().GetMovement()->SetYaw(0.4f);
    m_control.GetCurrentController().GetMovement()->SetPitch(-0.2f);
    m_control.SelectCamera(1, false);
    // No frame runs between the selection and this check, so the angles are passed on by
    // SelectCamera itself.
    EXPECT_FLOAT_EQ(m_control.GetCurrentController().GetMovement()->GetYaw(), 0.4f);
    EXPECT_FLOAT_EQ(m_control.GetCurrentController().GetMovement()->GetPitch(), -0.2f);
}

TEST(CameraMovement, LimitsReturnAndFrozenFrames)
{
    SCameraSetup setup;
    // The default yaw limits (180, -180) never clamp; pitch (-45, 45) does.
    auto free = CreateCameraMovement(2, 0.0f, 0.0f, 0.0f, 0.0f, setup);
    CMatrix4f attach, focus;
    // Radians. A yaw of 3 is about 172 degrees and is kept whole; a pitch of 1 is about 57 degrees
    // and stops at 45. The yaw comes out as 3 after a frame of 0.016 s, so looks are not scaled by
    // the frame time here.
    const float turn[2] = {3.0f, 1.0f};
    free->Update(attach, focus, turn, 0.016f);
    EXPECT_FLOAT_EQ(free->GetYaw(), 3.0f);
    EXPECT_NEAR(free->GetPitch(), 45.0f * kDegrees, 1e-6f);

    // Delay 1, duration 3: back at rest 1 + 3 s after the last look.
    setup.returnDelay = 1.0f;
    setup.returnDuration = 3.0f;
    setup.autoReturn = true;
    auto returning = CreateCameraMovement(2, 0.0f, 0.0f, 0.0f, 0.0f, setup);
    returning->EnableReturn();
    const float look[2] = {1.0f, 0.0f};
    const float none[2] = {0.0f, 0.0f};
    // Turns the yaw to 1. Time towards the return counts from this frame.
    returning->Update(attach, focus, look, 0.1f);
    for (int i = 0; i < 9; ++i)
        returning->Update(attach, focus, none, 0.1f);
    // 0.9 s without a look, still within the delay of 1 s, so nothing has moved yet.
    EXPECT_FLOAT_EQ(returning->GetYaw(), 1.0f);
    for (int i = 0; i < 29; ++i)
        returning->Update(attach, focus, none, 0.1f);
    // 3.8 s after the look: the return has begun at 1 s but ends only at 4 s, so the yaw lies
    // between the two ends.
    EXPECT_GT(returning->GetYaw(), 0.0f);
    EXPECT_LT(returning->GetYaw(), 1.0f);
    for (int i = 0; i < 3; ++i)
        returning->Update(attach, focus, none, 0.1f);
    // 4.1 s after the look, just past the end.
    EXPECT_NEAR(returning->GetYaw(), 0.0f, 1e-6f);
    EXPECT_FALSE(returning->IsReturning());

    // Static: the first frame stays whatever the target does.
    auto still = CreateCameraMovement(4, 0.0f, 0.0f, 0.0f, 0.0f, setup);
    CMatrix4f first;
    first.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    CMatrix4f moving = first;
    // The matrix is both input and output. The first call takes (1, 2, 3) as the frame to keep,
    // and the second overwrites the target's new place with it.
    still->Update(moving, focus, none, 0.1f);
    moving.SetTranslation(CVector3f(5.0f, 5.0f, 5.0f));
    still->Update(moving, focus, none, 0.1f);
    EXPECT_EQ(moving.GetTranslation(), first.GetTranslation());

    // Parachute: its angles are reported, the frames never turn.
    auto parachute = CreateCameraMovement(3, 0.5f, 0.0f, 0.2f, 0.0f, setup);
    CMatrix4f frame;
    frame.SetRotationEuler(0.3f, 0.0f, 0.0f);
    const CMatrix4f before = frame;
    // The look asks for 3 radians of yaw, yet the forward row must come back exactly as it went
    // in.
    parachute->Update(frame, focus, turn, 0.1f);
    EXPECT_EQ(frame.GetRow(2), before.GetRow(2));
    EXPECT_FLOAT_EQ(parachute->GetYaw(), 0.3f);
}

TEST(CameraMovement, FreefallTiltFollowsTheFall)
{
    // The four results fit the input minus 0.5, with a floor of -0.4: 0.9 gives 0.4, 0.3 gives
    // -0.2, and 0 would give -0.5 but is held at -0.4.
    EXPECT_FLOAT_EQ(CCameraMovementFreefall::TargetTilt(0.9f), 0.4f);
    EXPECT_FLOAT_EQ(CCameraMovementFreefall::TargetTilt(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(CCameraMovementFreefall::TargetTilt(0.3f), -0.2f);
    EXPECT_FLOAT_EQ(CCameraMovementFreefall::TargetTilt(0.0f), -0.4f);
}
// Target 1 is the smart object of the running smart-object action (else the
// one in use), target 7 what holds that action's smart object; both fail
// without one.
TEST_F(CameraControlFixture, SmartObjectTargetsFollowTheRunningActionsObjectAndItsHolder)
{
    // Takes the place of the eye object as the player's character, because the action and the
    // smart object are set through a character's base.
    auto hunter = std::make_shared<CCharacter>();
    hunter->SetSelfPointer(hunter);
    m_player.SetCharacter(hunter);
    CGameObjectCreator<CSmartObject> creator;
    auto tower =
        std::dynamic_pointer_cast<CSmartObject>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
    ASSERT_TRUE(tower);
    CMatrix4f towerAt;
    // The tower stands at x = 6 and its holder at x = -4, so the eye's x alone tells which of the
    // two a target id led to.
    towerAt.SetTranslation(CVector3f(6.0f, 0.0f, 0.0f));
    tower->SetTransform(towerAt);
    auto holder = PlaceObject(9050, CVector3f(-4.0f, 0.0f, 0.0f));
    tower->SetRoot(holder);
    auto climb = std::make_shared<CSmartObjectAction>();
    climb->Link(tower, holder);

    NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
    CCameraController controller(&m_control);
    // Attaches a camera to target id and reports where the eye ends up. It returns false, leaving
    // x untouched, when Init refuses the target.
    const auto attachedAt = [&](int32_t id, float& x) {
        SCameraSetup setup;
        setup.attachId = id;
        setup.focusName = NameOf(9010);
        setup.movementType = 0;
        if (!controller.Init(setup, camera, nullptr))
            return false;
        CMatrix4f out;
        controller.Update(out, &camera, 0.016f);
        x = controller.GetEyePoint().x;
        return true;
    };
    float x = 0.0f;
    EXPECT_FALSE(attachedAt(1, x)) << "no action and no smart object";
    EXPECT_FALSE(attachedAt(7, x));

    hunter->GetBase().SetCurrentContextAction(climb);
    ASSERT_TRUE(attachedAt(1, x));
    EXPECT_NEAR(x, 6.0f, 1e-4f);
    ASSERT_TRUE(attachedAt(7, x));
    EXPECT_NEAR(x, -4.0f, 1e-4f);

    // The climb over, the tower in use still answers 1 but not 7.
    hunter->GetBase().SetCurrentContextAction(nullptr);
    // With no action running, target 1 falls back to this object. Target 7 has no such fallback,
    // although the tower still has its holder.
    hunter->GetBase().SetSmartObject(tower);
    ASSERT_TRUE(attachedAt(1, x));
    EXPECT_NEAR(x, 6.0f, 1e-4f);
    EXPECT_FALSE(attachedAt(7, x));
    // Drops the test's own pointer. The climb action linked to the tower is still in scope, so the
    // next check holds only as long as neither the action nor the character's base keeps the tower
    // alive.
    tower.reset();
    EXPECT_FALSE(attachedAt(1, x)) << "a smart object no longer alive";
}

} // namespace NCameraControlTest
