#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Player/Player.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace NPlayerEyeCameraTest
{
std::string EyeSampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

// The sample data's player and cameras: the player made from its definition
// at its reserve's start, the camera settings read as the game reads them.
class PlayerEyeCameraTest : public testing::Test
{
protected:
    PlayerEyeCameraTest()
    {
        CEventSystem::SetInstance(&m_events);
        m_paths.SetMasterRoot(EyeSampleDataFolder() + "/");
        CPathManager::SetInstance(&m_paths);
        NAnimationSystem::IAnimationManager::SetInstance(&m_animations);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
    }
    ~PlayerEyeCameraTest() override
    {
        CCameraControlManager::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        NAnimationSystem::IAnimationManager::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // The player from its definition; empty when it cannot be made. The
    // manager is the test's, so that the player goes before what it used.
    static std::shared_ptr<NCharacterSystem::CCharacterBase> LoadPlayer(CCharacterManager& characters)
    {
        CPropertyContainer settings;
        settings.SetString(MakeKeyFromString("player_definition_file"), "settings\\player.bin");
        characters.InitializeSystem(&settings);
        std::shared_ptr<NCharacterSystem::CCharacterBase> body;
        if (characters.LoadPlayerDefinition() && CPlayer::GetInstance())
            CPlayer::GetInstance()->GetCharacter(body);
        return body;
    }

    // Camera 0, the player's eyes, as the game's settings have it.
    bool SelectEyes()
    {
        CCameraControlManager::SetInstance(&m_control);
        CPropertyContainer cameraSettings;
        cameraSettings.SetString(MakeKeyFromString("settings"), "settings\\cameras.bin");
        if (!m_control.InitializeSystem(&cameraSettings))
            return false;
        m_control.SelectCamera(0, false);
        return m_control.GetCurrentCameraId() == 0;
    }

    CEventSystem m_events;
    CPathManager m_paths;
    NAnimationSystem::IAnimationManager m_animations;
    NGraphicsEngine::CCameraManager m_cameras;
    CCameraControlManager m_control;
};

// Camera 0 of the sample settings rides the player's eye bone: across a
// walk that turns the player all the way round, the view sits on the bone
// and looks the way the player faces.
TEST_F(PlayerEyeCameraTest, TheEyeCameraSitsOnTheEyeBoneAndLooksWhereThePlayerFaces)
{
    CCharacterManager characters;
    const std::shared_ptr<void> forgetPlayer(nullptr, [](void*) { CPlayer::SetInstance(nullptr); });
    const std::shared_ptr<NCharacterSystem::CCharacterBase> body = LoadPlayer(characters);
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(SelectEyes());

    const CVector3f start = body->GetWorldTransform().GetTranslation();
    constexpr float kDt = 1.0f / 30.0f;
    for (int frame = 0; frame < 90; ++frame)
    {
        const float heading = 0.07f * float(frame);
        const CVector3f facing(std::sin(heading), 0.0f, std::cos(heading));
        const CVector3f at = start + facing * (0.05f * float(frame));
        body->SetWorldTransform(CPlayer::MakeStartTransform(facing, at));
        m_control.UpdateFrame(kDt);

        const CMatrix4f& view = m_cameras.GetActiveCamera().world;
        const CVector3f eye = body->GetBoneWorldTransform(71).GetTranslation();
        EXPECT_LT((view.GetTranslation() - eye).Length(), 0.05f) << "frame " << frame;
        const CVector3f looking = view.GetRow(2) * -1.0f;
        const CVector3f flat = CVector3f(looking.x, 0.0f, looking.z).Normalized();
        EXPECT_GT(CVector3f::Dot(flat, facing), std::cos(2.0f * kPiF / 180.0f)) << "frame " << frame;
    }
}

// The first-person controller's look down (a positive view pitch, turning
// the eye bone about its x axis) pitches the eye camera down by as much,
// whatever the spine's own pitch; a negative pitch looks up.
TEST_F(PlayerEyeCameraTest, AViewPitchedDownByAnAngleLooksDownByThatAngle)
{
    CCharacterManager characters;
    const std::shared_ptr<void> forgetPlayer(nullptr, [](void*) { CPlayer::SetInstance(nullptr); });
    const std::shared_ptr<NCharacterSystem::CCharacterBase> body = LoadPlayer(characters);
    ASSERT_NE(body, nullptr);
    CCharacter* human = CPlayer::GetInstance()->GetHumanCharacter();
    NCharacterSystem::CAnimationControl* animation = body->GetAnimationControl();
    ASSERT_TRUE(human && animation);
    ASSERT_TRUE(SelectEyes());
    const CVector3f facing(0.6f, 0.0f, -0.8f);
    body->SetWorldTransform(CPlayer::MakeStartTransform(facing, body->GetWorldTransform().GetTranslation()));
    constexpr float kDt = 1.0f / 30.0f;
    for (const float pitch : {0.0f, 0.3f, 0.77f, -0.5f})
    {
        SCharacterControlState& control = human->GetControl();
        SBoneControllerRequest& view = control.boneRequests[CCharacter::E_ATTACH_CAMERA_POS];
        view = {true, 1.0f, {}, {}};
        view.rotation.FromEuler(pitch, 0.0f, 0.0f);
        SBoneControllerRequest& spine = control.boneRequests[CCharacter::E_SPINE];
        spine = {true, 1.0f, {}, {}};
        spine.rotation.FromEuler(0.5f * pitch, 0.0f, 0.0f);
        // Held for a few frames: the turn is the asked one, not a sum.
        for (int frame = 0; frame < 3; ++frame)
        {
            human->UpdateBoneControllers(kDt);
            animation->UpdatePose(kDt);
            animation->ApplyPoseModifiers();
            m_control.UpdateFrame(kDt);
        }
        const CVector3f looking = (m_cameras.GetActiveCamera().world.GetRow(2) * -1.0f).Normalized();
        EXPECT_NEAR(std::asin(looking.y), -pitch, 0.02f) << pitch;
        const CVector3f flat = CVector3f(looking.x, 0.0f, looking.z).Normalized();
        EXPECT_GT(CVector3f::Dot(flat, facing), 0.999f) << pitch;
    }
}

// The player is seen from its own eyes only: its model draws in the
// first-person passes, always, and casts no shadow.
TEST_F(PlayerEyeCameraTest, ThePlayersModelDrawsInTheFirstPersonPassesWithoutShadow)
{
    CModelInstanceManager instances;
    CModelInstanceManager::SetInstance(&instances);
    const std::shared_ptr<void> forgetInstances(nullptr,
                                                [](void*) { CModelInstanceManager::SetInstance(nullptr); });
    CCharacterManager characters;
    const std::shared_ptr<void> forgetPlayer(nullptr, [](void*) { CPlayer::SetInstance(nullptr); });
    const std::shared_ptr<NCharacterSystem::CCharacterBase> body = LoadPlayer(characters);
    ASSERT_NE(body, nullptr);
    const SGameModelInstance* model = body->GetModelInstance();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->flags & SGameModelInstance::kFirstPerson);
    EXPECT_FALSE(model->flags & SGameModelInstance::kCastsShadow);
    EXPECT_TRUE(model->flags & SGameModelInstance::kVisible);
    ASSERT_TRUE(model->instance && model->instance->model);
    EXPECT_FLOAT_EQ(model->instance->model->lodDistanceScale, 1000.0f) << "the body keeps its finest detail";
}
} // namespace NPlayerEyeCameraTest
